// The simulated phone's OBEX server: CONNECT with targets, folder browsing over
// an in-memory copy of a host folder, the inbox, and the faults phones show.
// Brands add targets, stores and faults through the tables here. Stands on simengine.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/simengine.h"
#include "sim/simfamily.h"

// One OBEX request as the phone has gathered it from all its packets.
struct SimObexRequest {
    int opcode = 0; // final bit removed
    int flags = 0;  // SETPATH flags
    bool hasName = false;
    std::string name; // UTF-8
    std::string type; // without a trailing NUL
    bool hasBody = false;
    std::string body;
    int64_t length = -1;
    std::vector<std::pair<int, std::string>> headers; // every header in order (value bytes as sent)
    std::vector<int> packets; // the size of each packet the request came in
};

// The phone's answer: a response code (final bit added by the server) and
// headers; a body is split over as many packets as the host's size needs.
struct SimObexAnswer {
    int code = 0xA0;
    std::vector<std::pair<int, std::string>> headers;
    bool hasBody = false;
    std::string body;
};

class SimObex;
// A service reached by a CONNECT Target ("" for the inbox, no target).
struct SimObexService {
    std::string name;
    std::string target;
    bool connId = true; // the CONNECT answer carries a Connection Id
    bool who = true;    // and a Who header repeating the target
    std::function<SimObexAnswer(SimObex &, const SimObexRequest &)> handle;
};

// Faults, counted in requests from when they are set (1: the next one).
struct SimObexFaults {
    int failAt = 0, failCode = 0; // answer that request with failCode
    int closeAt = 0;              // hang up instead of answering it (mid-exchange)
    int silentAt = 0;             // never answer it (-1: none from now on)
    int smallWrites = 0;          // answers go out in writes of this many bytes
    int badPktLenAt = 0;          // that answer announces more bytes than it has
    int badHdrLenAt = 0;          // that answer's first header has length 1
    int shortPktAt = 0, shortBy = 2; // that answer's length field counts shortBy bytes fewer than it sends
    // Armed from that request on, each fires once on the first answer that
    // ends an object (Success with End-of-Body):
    int extraAt = 0;    // one more Continue packet with the last piece again follows it at once
    int repeatAt = 0;   // the final packet goes out twice
    int afterEobAt = 0; // a Body header with afterEob follows its End-of-Body
    std::string afterEob = "trailing bytes!";
    int lengthAt = 0, lengthBy = 0; // its Length header (first packet) is off by lengthBy
    std::string listingPrefix;    // bytes before "<folder-listing" (a BOM, junk)
    bool upperAttrs = false;      // listing attributes as "NAME", "SIZE"
    bool datesWithoutTime = false;
    // The next PUT is refused at that packet (1: its first) with putFailCode,
    // as a phone whose store fills up mid-way: nothing of it is stored.
    int putFailPacket = 0, putFailCode = 0;
    // Entries every listing carries beside the tree's, with names no file of
    // the tree can have (CR LF, "..", "a/b", empty), sent as the phone would.
    std::vector<std::string> extraNames;
    int bulkEntries = 0;    // that many more entries in every listing,
    bool bulkNamed = false; // named "f0000001" on (else bare ones without a name)
    // Stray bytes still to come on the line, one at a time on the phone's own
    // clock (-1: without end); see SimObex::babble.
    int babbleLeft = 0;
};

// One file or folder of the phone's tree.
struct SimObexNode {
    bool dir = false;
    std::string data;
    time_t modified = 0;
    std::map<std::string, std::unique_ptr<SimObexNode>> kids;
};

class SimObex {
public:
    explicit SimObex(SimEngine &e);
    // Bytes from the host; answers go out through the engine.
    void input(std::string &in);
    // A new link: not connected, nothing half-read.
    void reset();
    // A phone that puts a zero byte on the line every ms milliseconds, count
    // of them (0: without end), whatever the host sends, and answers requests
    // as ever; ms 0 stops it. false when the transport keeps no time.
    bool babble(int ms, int count);

    SimEngine &engine;
    SimObexFaults faults;
    int maxPacket = 255; // the phone's own receive size (profile key obex-mtu)
    int sendMax = 0xFFFF; // its largest answer packet, within the host's size (key obex-send-max)
    SimObexNode root;
    std::vector<std::string> cwd;
    std::vector<SimObexService> services;
    // The inbox: objects pushed without a target, by name.
    std::map<std::string, std::string> inbox;
    // Every push to the inbox in order: name, bytes and the packets it came in.
    struct Push {
        std::string name;
        size_t bytes = 0;
        std::vector<int> packets;
    };
    std::vector<Push> pushes;
    int requests = 0; // requests answered or faulted since the faults were set
    // Where answers go: the link itself unless a framing layer (the Symbian
    // agent's packet mode) carries them.
    std::function<void(const std::string &)> out;

    // For services: the folder the client is in, and nodes by name there.
    SimObexNode &current();
    // The folder-listing object of the current folder (or of name below it).
    bool listing(const std::string &name, std::string &xml);

private:
    void handlePacket(const std::string &pkt);
    void answer(const SimObexAnswer &a);
    void sendPacket(const std::string &pkt, size_t fixed = 3);
    void afterRequest(const SimObexAnswer &a);
    void emit(const std::string &bytes);
    bool armed(int at) const;
    bool fires(int &at);
    bool challengeMet(const std::string &seed);

    bool connected_ = false;
    uint32_t connId_ = 0;
    uint32_t nextConnId_ = 1;
    int hostMax_ = 255;
    const SimObexService *service_ = nullptr;
    SimObexRequest req_;
    bool inRequest_ = false;
    // A GET answer still being sent: the rest of its body goes out with each continuation.
    bool getPending_ = false;
    SimObexAnswer pending_;
    size_t sentBody_ = 0;
    std::string nonce_; // the last challenge's nonce, empty once answered
};

// Registers the OBEX service with the engine (family kind "obex"; brands
// whose phones speak OBEX name it beside their own, "nokia;obex"): the state lives in e.state["obex"]; with
// profile key link = obex the whole link speaks OBEX from its first byte (as
// over IrDA TinyTP or TCP). Keys: obex-mtu, obex-send-max (phones on a cable
// that answer in packets no larger than their own buffer), fsroot,
// obex-inbox-connid (0: the inbox answers CONNECT without a Connection Id),
// obex-challenge (a seed: every
// CONNECT is refused with 0x4D and a 16-byte nonce until it carries the MD5 of
// the seed and that nonce), obex-nononce 1 (the refusal comes without a nonce),
// obex-ren 1 (a PUT of application parameters 0x21 "ren", 0x22 from, 0x22 to
// renames a path given from the top), obex-type-nul 1 (a GET whose Type
// header lacks its terminating NUL is refused with 0xC0), obex-flat 1 (a flat
// store of files by name in the top folder behind the target "ROZA\0" and
// behind no target: PUT stores or deletes, GET fetches). Keys are read at each request, so
// "set KEY VALUE" changes them on a live link.
void SimObex_register(SimEngine &e);
// The server of an engine; nullptr when the family has none.
SimObex *SimObex_of(SimEngine &e);
// Called when a link opens: the server starts fresh and, for link = obex,
// takes the link.
void SimObex_linkOpened(SimEngine &e);
// The folder-browsing service's answer to a request (for brands whose own
// targets serve the same tree).
SimObexAnswer SimObex_browse(SimObex &o, const SimObexRequest &r);
// Loads a copy of a host folder as the tree; false with the reason in err.
bool SimObex_load(SimObex &o, const std::string &dir, std::string &err);
// A file by its path from the root ("/a/b.txt"); false when there is none.
bool SimObex_readFile(SimObex &o, const std::string &path, std::string &data);
bool SimObex_writeFile(SimObex &o, const std::string &path, const std::string &data);
// The file or folder at a path ("/" the root); nullptr when there is none.
SimObexNode *SimObex_find(SimObex &o, const std::string &path);
// Removes a file (not a folder); false when there is none.
bool SimObex_removeFile(SimObex &o, const std::string &path);
// Text control ("obex fail N CODE", "obex close N", "obex silent N",
// "obex small N", "obex badlen N", "obex badhdr N", "obex short N [BYTES]",
// "obex extra N", "obex repeat N", "obex babble MS [COUNT]" (SimObex::babble;
// "obex babble" alone answers the stray bytes still to come, -1 without end),
// "obex aftereob N [TEXT]", "obex length N
// DELTA", "obex prefix TEXT",
// "obex upper 0|1", "obex notime 0|1", "obex mtu N", "obex putfail N CODE"
// (the next PUT refused at its Nth packet), "obex entry NAME" (one more
// listed entry, written with the control line's escapes such as \r and \n;
// none for an empty name), "obex bulk N [named]" (N more entries),
// "obex tree" lists every path, "obex inbox" every push as "NAME BYTES
// PACKETS LARGEST" lines, "obex requests" counts the request packets
// received so far): 0 done, -1 unknown.
int SimObex_control(SimObex &o, const std::string &args, std::string &out);

// The family module (kind "obex").
extern const SimFamily SimFamily_obex;

// The flat store's target: "ROZA" and a zero byte.
extern const std::string SimObex_roza;
// The Folder Browsing target F9EC7BC4-953C-11D2-984E-525400DC9E09.
extern const std::string SimObex_folderBrowsing;
