/*
 * Tests the simulated handset's OBEX service over a raw socket pair, building every request byte
 * by byte from the OBEX packet and header layout. The fixture starts a "obex-phone" simulation,
 * and its helpers send a packet and read back one whole answer by trusting the answer's own length
 * field. The get helper keeps sending bare GET packets while the phone answers Continue (0x90),
 * and joins the Body and End-of-Body data into one string. Faults are switched on through
 * HandsetSim_control text commands before the request they should change.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

// The OBEX service as a host sees it on the wire, written from the OBEX
// packet format alone.
namespace {
std::string be16(size_t v) { return std::string{(char)(v >> 8), (char)v}; }
// Packet length counts the opcode and its own two bytes, so pkt(0x81, kId) is 0x81 0x00 0x08
// followed by the five Connection Id bytes.
std::string pkt(int op, const std::string &rest) { return std::string(1, (char)op) + be16(3 + rest.size()) + rest; }
std::string hdr(int hi, const std::string &v) { return std::string(1, (char)hi) + be16(3 + v.size()) + v; }
std::string name(const std::string &ascii) {
    std::string u;
    // The Name header value is big-endian UTF-16 with a two-byte NUL terminator; an empty name
    // sends a bare 3-byte header, which SetPath treats as the root.
    for (char c : ascii) u += std::string{0, c};
    return hdr(0x01, ascii.empty() ? std::string() : u + std::string(2, '\0'));
}
const std::string kFb("\xF9\xEC\x7B\xC4\x95\x3C\x11\xD2\x98\x4E\x52\x54\x00\xDC\x9E\x09", 16);
// Connection Id header (0xCB, a four-byte value with no length field) holding 1, the Id the first
// successful CONNECT is expected to hand out.
const std::string kId = std::string("\xCB\x00\x00\x00\x01", 5);

struct ObexHost : ::testing::Test {
    HandsetSim *sim = HandsetSim_new("obex-phone");
    RawHost host;
    void SetUp() override {
        ASSERT_NE(sim, nullptr);
        host.fd = HandsetSim_startSocketPair(sim);
    }
    void TearDown() override {
        close(host.fd);
        HandsetSim_delete(sim);
    }
    // One answer packet, whole.
    std::string answer() {
        std::string head = host.exact(3);
        if (head.size() < 3) return "<timeout>";
        // The big-endian length at bytes 1 and 2 covers the whole packet, so only len - 3 more
        // bytes are read after the head.
        size_t len = (uint8_t)head[1] << 8 | (uint8_t)head[2];
        return head + host.exact(len - 3);
    }
    std::string ask(const std::string &p) {
        host.put(p);
        return answer();
    }
    std::string control(const std::string &c) {
        char out[4096];
        // A nonzero return fails the test and names the command; the reply is read as a
        // NUL-terminated string.
        EXPECT_EQ(HandsetSim_control(sim, c.c_str(), out, sizeof out), 0) << c;
        return out;
    }
    // CONNECT with a host size and target; the answer.
    std::string connect(int max, const std::string &target) {
        // 0x10 is OBEX version 1.0 and the next byte is the flags, followed by the host's maximum
        // packet size; a Target header is added only when one is given.
        return ask(pkt(0x80, std::string{0x10, 0x00} + be16(max) + (target.empty() ? "" : hdr(0x46, target))));
    }
    // A whole GET answer's body, following Continue with bare GET packets.
    std::string get(const std::string &hdrs, int *packets = nullptr, int *last = nullptr) {
        std::string a = ask(pkt(0x83, kId + hdrs)), body;
        int n = 1;
        for (;;) {
            // Headers start right after the 3-byte packet head; each one carries a length at i+1
            // and i+2 unless its top two bits are set.
            for (size_t i = 3; i + 3 <= a.size();) {
                size_t l = (uint8_t)a[i + 1] << 8 | (uint8_t)a[i + 2];
                if (a[i] == 0x48 || a[i] == 0x49) body += a.substr(i + 3, l - 3);
                // Headers with 0xC0 bits set are a fixed 5 bytes (id plus four-byte value), so
                // bytes i+1 and i+2 are data and not a length.
                if ((a[i] & 0xC0) == 0xC0) l = 5;
                i += l;
            }
            // Any code other than Continue ends the loop and is reported through last.
            if ((uint8_t)a[0] != 0x90) break;
            a = ask(pkt(0x83, "")); // continuation without the Connection Id, as some hosts send it
            ++n;
        }
        if (packets) *packets = n;
        if (last) *last = (uint8_t)a[0];
        return body;
    }
};
} // namespace

TEST_F(ObexHost, FolderBrowsingConnectGivesWhoAndIdWithinTheHostsSize) {
    std::string a = connect(100, kFb);
    // Length 0x1F is 31: 7 bytes of CONNECT fields, 5 of Connection Id and 19 of the Who header
    // echoing the target.
    EXPECT_EQ(a, std::string("\xA0\x00\x1F\x10\x00\x00\x64", 7) + kId + hdr(0x4A, kFb)); // 255 cut to the host's 100
    EXPECT_EQ(ask(pkt(0x81, kId)), pkt(0xA0, ""));
    // An unknown target is refused; no target is the inbox.
    EXPECT_EQ((uint8_t)connect(255, "NOSUCH")[0], 0xC3);
    // This answer has no Who header and carries Connection Id 2, so length 0x0C is 7 + 5.
    EXPECT_EQ(connect(255, ""), std::string("\xA0\x00\x0C\x10\x00\x00\xFF", 7) + kId.substr(0, 4) + "\x02");
}

TEST_F(ObexHost, ListingIsAnEscapedXmlDocumentSplitToTheHostsSize) {
    HandsetSim_fsWrite(sim, "/a&b <c>.txt", "12345", 5);
    connect(100, kFb);
    int packets = 0, last = 0;
    // The Type value includes its terminating NUL (21 characters plus one); the later request
    // sends it without, and both are accepted.
    std::string xml = get(hdr(0x42, std::string("x-obex/folder-listing\0", 22)), &packets, &last);
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\n<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n", 0),
              0u);
    EXPECT_NE(xml.find("<folder name=\"Pictures\" modified=\""), std::string::npos);
    EXPECT_NE(xml.find("<file name=\"a&amp;b &lt;c&gt;.txt\" size=\"5\" modified=\""), std::string::npos);
    EXPECT_NE(xml.find("user-perm=\"RWD\"/>"), std::string::npos);
    EXPECT_EQ(xml.find("<parent-folder/>"), std::string::npos); // not at the root
    // A host size of 100 forces the listing across several Continue packets.
    EXPECT_GT(packets, 3);
    EXPECT_EQ(last, 0xA0);
    // Faults: bytes in front, upper-case attributes, dates without time.
    control("obex prefix \\xEF\\xBB\\xBF");
    control("obex upper 1");
    control("obex notime 1");
    xml = get(hdr(0x42, "x-obex/folder-listing"));
    EXPECT_EQ(xml.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
    EXPECT_NE(xml.find("<folder NAME=\"Pictures\" MODIFIED=\""), std::string::npos);
    EXPECT_EQ(xml.find("T"), xml.find("TYPE")) << "no time part in any date";
}

TEST_F(ObexHost, PutStoresReplacesAndDeletesAndSetPathWalksTheTree) {
    connect(255, kFb);
    struct Step {
        std::string what, packet;
        int code;
    } steps[] = {
        {"up at the top", pkt(0x85, std::string{0x03, 0x00} + kId), 0xC4},
        {"into a missing folder", pkt(0x85, std::string{0x02, 0x00} + kId + name("New")), 0xC4},
        {"create and enter", pkt(0x85, std::string{0x00, 0x00} + kId + name("New")), 0xA0},
        {"store", pkt(0x82, kId + name("f.txt") + hdr(0x49, "data")), 0xA0},
        {"store in two packets", pkt(0x02, kId + name("g.txt") + hdr(0x48, "ab")), 0x90},
        {"second packet", pkt(0x82, kId + hdr(0x49, "cd")), 0xA0},
        {"back up", pkt(0x85, std::string{0x03, 0x00} + kId), 0xA0},
        {"a folder with files stays", pkt(0x82, kId + name("New")), 0xC3},
        {"into it again", pkt(0x85, std::string{0x02, 0x00} + kId + name("New")), 0xA0},
        {"delete", pkt(0x82, kId + name("f.txt")), 0xA0},
        {"delete a missing one", pkt(0x82, kId + name("f.txt")), 0xC4},
        {"an empty name is the root", pkt(0x85, std::string{0x02, 0x00} + kId + name("")), 0xA0},
    };
    // Steps run in order and each depends on the folder left by the one before, for example
    // "delete a missing one" follows "delete".
    for (const Step &s : steps) EXPECT_EQ((uint8_t)ask(s.packet)[0], s.code) << s.what;
    char buf[16];
    EXPECT_EQ(HandsetSim_fsRead(sim, "/New/g.txt", buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(HandsetSim_fsRead(sim, "/New/f.txt", buf, sizeof buf), -1);
    // The earlier empty-name SetPath left the session at the root, where readme.txt lives.
    EXPECT_EQ(get(name("readme.txt")), "Hello from the phone.\n");
    EXPECT_EQ((uint8_t)ask(pkt(0x83, kId + name("nothere")))[0], 0xC4);
}

TEST_F(ObexHost, FaultsAnswerCloseOrStayQuietOnTheChosenRequest) {
    connect(255, kFb);
    // The second request from here is answered with 0xD0; the first, entering Pictures, still
    // succeeds.
    control("obex fail 2 0xD0");
    EXPECT_EQ((uint8_t)ask(pkt(0x85, std::string{0x02, 0x00} + kId + name("Pictures")))[0], 0xA0);
    EXPECT_EQ(ask(pkt(0x85, std::string{0x03, 0x00} + kId)), pkt(0xD0, ""));
    control("obex badlen 1");
    host.put(pkt(0x85, std::string{0x02, 0x00} + kId + name("")));
    std::string a = host.exact(3);
    // The low length byte claims 16 more bytes than the empty answer has.
    EXPECT_EQ((uint8_t)a[2], 3 + 16); // announces bytes that never come
    control("obex silent 1");
    host.put(pkt(0x85, std::string{0x02, 0x00} + kId + name("")));
    EXPECT_EQ(host.exact(1, 200), "");
    control("obex close 1");
    host.put(pkt(0x85, std::string{0x02, 0x00} + kId + name("")));
    EXPECT_EQ(host.exact(1, 2000), "");
    // Waits up to 1000 × 10 ms for the phone to drop the link after answering.
    for (int i = 0; i < 1000 && HandsetSim_isOpen(sim); ++i) usleep(10000);
    EXPECT_EQ(HandsetSim_isOpen(sim), 0);
}

// A babbling phone puts zero bytes on the line on its own clock, as many as
// it was told or until told to stop, and answers a request between them whole.
TEST_F(ObexHost, ABabblingPhoneSendsStrayBytesOnItsOwnClockAndStillAnswers) {
    connect(255, kFb);
    control("obex babble 20 6");
    EXPECT_EQ(host.exact(2, 5000), std::string(2, '\0'));
    host.put(pkt(0x85, std::string{0x02, 0x00} + kId + name("Pictures")));
    std::string wire = host.until(pkt(0xA0, ""), 5000);
    ASSERT_GE(wire.size(), 3u);
    // The first nonzero byte is the answer's opcode, so every byte in front of the 3-byte answer
    // is a stray zero.
    EXPECT_EQ(wire.find_first_not_of('\0'), wire.size() - 3) << "only stray bytes before the answer";
    // Once the phone has none left to send, all of them are on the line.
    for (int i = 0; i < 1000 && control("obex babble") != "0"; ++i) usleep(10000);
    EXPECT_EQ(control("obex babble"), "0");
    while (host.fill(0)) {}
    // Of 6 stray bytes, 2 were read first and wire.size() - 3 came before the answer; with one
    // stray before it, 3 remain.
    const long rest = 6 - 2 - long(wire.size() - 3);
    ASSERT_GE(rest, 0) << "more stray bytes than told";
    EXPECT_EQ(host.pending, std::string(size_t(rest), '\0'));
    host.pending.clear();
    control("obex babble 10");
    // Without a count the phone babbles until stopped, and reports -1 as its remaining count.
    EXPECT_EQ(control("obex babble"), "-1");
    EXPECT_EQ(host.exact(3, 5000), std::string(3, '\0'));
    control("obex babble 0");
    host.pending.clear();
    while (host.fill(100)) host.pending.clear();
    EXPECT_EQ(host.exact(1, 200), "");
}

// Faults around a GET's final answer, byte for byte: what follows it on the
// line, what it carries past its End-of-Body, a Length that is off, a length
// field short of the packet. Each fires once.
TEST_F(ObexHost, FaultsAroundTheFinalAnswerOfAGet) {
    connect(255, kFb);
    const std::string text = "Hello from the phone.\n";
    // Length header 0xC3 with its four-byte big-endian value built from two be16 halves.
    auto length = [](uint32_t n) { return std::string("\xC3", 1) + be16(n >> 16) + be16(n & 0xFFFF); };
    const std::string final = pkt(0xA0, length(22) + hdr(0x49, text));
    std::string shortened = final;
    // final is 3 + 5 + 25 = 33 bytes, so the length field now claims 31, two short.
    shortened[2] = (char)(final.size() - 2);
    struct Case {
        const char *fault;
        std::string wire;
    } cases[] = {
        {"obex extra 1", final + pkt(0x90, hdr(0x48, text))},
        {"obex repeat 1", final + final},
        {"obex aftereob 1 XYZ", pkt(0xA0, length(22) + hdr(0x49, text) + hdr(0x48, "XYZ"))},
        {"obex length 1 15", pkt(0xA0, length(37) + hdr(0x49, text))},
        {"obex length 1 -2", pkt(0xA0, length(20) + hdr(0x49, text))},
        {"obex short 1", shortened},
    };
    for (const Case &c : cases) {
        control(c.fault);
        host.put(pkt(0x83, kId + name("readme.txt")));
        // Each fault changes only this GET's answer, which is compared whole, including any bytes
        // that follow it.
        EXPECT_EQ(host.exact(c.wire.size()), c.wire) << c.fault;
        EXPECT_EQ(host.exact(1, 100), "") << c.fault;
        // A second identical GET gets the plain answer, which shows the fault fired only once.
        EXPECT_EQ(ask(pkt(0x83, kId + name("readme.txt"))), final) << c.fault << ": once only";
    }
}
