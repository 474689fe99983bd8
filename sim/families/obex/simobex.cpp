// The simulated phone's OBEX server, written from the phone's side: it gathers
// request packets, answers within the host's packet size, and keeps a folder
// tree and an inbox. Stands on simengine and the C++ library.
#include "sim/families/obex/simobex.h"

#include <sys/stat.h>
#include <time.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim/simcs.h"
#include "sim/simfamily.h"

// The 16-byte target that selects folderService. A CONNECT's Target header must equal it byte for
// byte.
const std::string SimObex_folderBrowsing("\xF9\xEC\x7B\xC4\x95\x3C\x11\xD2\x98\x4E\x52\x54\x00\xDC\x9E\x09", 16);

namespace {
// The engine state slot where SimObex_register stores the server and where SimObex_of looks it up.
const char *const kStateKey = "obex";
// The cap on the whole tree as countNodes counts it, root included. Creating past it answers 0xE0.
const size_t kMaxNodes = 4096;
// 64 MiB: the most body a request gathers, and the largest file loadDir reads from disk.
const size_t kMaxObject = 64u << 20;

// Header ids. Their top two bits pick the encoding hdr and handlePacket use: 0x00 and 0x40 carry a
// 16-bit length, 0x80 one byte, 0xC0 four bytes.
enum {
    HI_NAME = 0x01,
    HI_TYPE = 0x42,
    HI_LENGTH = 0xC3,
    HI_TARGET = 0x46,
    HI_BODY = 0x48,
    HI_EOB = 0x49,
    HI_WHO = 0x4A,
    HI_APPPAR = 0x4C,
    HI_AUTHRSP = 0x4E,
    HI_CONNID = 0xCB
};
// Response codes, each with the final bit 0x80 already set.
enum {
    RSP_CONTINUE = 0x90,
    RSP_OK = 0xA0,
    RSP_BADREQ = 0xC0,
    RSP_FORBIDDEN = 0xC3,
    RSP_NOTFOUND = 0xC4,
    RSP_CHALLENGE = 0xCD,
    RSP_NOTIMPL = 0xD1
};

// Two bytes at `at`, high first. The caller must make sure both bytes exist.
uint16_t be16(const std::string &s, size_t at) { return (uint8_t)s[at] << 8 | (uint8_t)s[at + 1]; }
std::string put16(size_t v) { return std::string{(char)(v >> 8), (char)v}; }
std::string put32(uint32_t v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// Encodes one header by its class. For example, hdr(HI_EOB, "abc") gives 49 00 06 followed by
// "abc"; a 0xC0 header takes the first four bytes of v.
std::string hdr(int hi, const std::string &v) {
    switch (hi & 0xC0) {
    case 0x80: return std::string(1, (char)hi) + v.substr(0, 1);
    case 0xC0: return std::string(1, (char)hi) + v.substr(0, 4);
    default: return std::string(1, (char)hi) + put16(v.size() + 3) + v;
    }
}

// UCS-2 big-endian (with surrogate pairs) to UTF-8, without the terminating unit.
std::string ucs2ToUtf8(const std::string &v) {
    // Reads two bytes at a time, so an odd last byte is ignored, and stops at the first zero unit.
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is kept as it is.
    std::u32string cps;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        char32_t u = be16(v, i);
        if (u == 0) break;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < v.size()) {
            char32_t lo = be16(v, i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        cps.push_back(u);
    }
    return SimCs_toUtf8(cps);
}

// The size limit counts the bytes of the UTF-8 name, not its characters.
bool validName(const std::string &n) {
    if (n.empty() || n == "." || n == ".." || n.size() > 255) return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == '/' || c == '\\') return false;
    return true;
}

// Escapes the five XML specials, so a name can sit inside an attribute value.
std::string xmlEscape(const std::string &s) {
    std::string o;
    for (char c : s) switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += "&apos;"; break;
        default:
            // A control character goes as a character reference: taken
            // literally, an attribute value would read it as a blank.
            if ((unsigned char)c < 0x20)
                o += "&#" + std::to_string((unsigned char)c) + ";";
            else
                o += c;
        }
    return o;
}

// Formats in UTC, with the time part only when withTime is set.
std::string isoDate(time_t t, bool withTime) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[32];
    if (withTime)
        strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    else
        strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// Walks the whole tree on each call, so every creation check costs time in proportion to the
// tree's size.
size_t countNodes(const SimObexNode &n) {
    size_t c = 1;
    for (auto &k : n.kids) c += countNodes(*k.second);
    return c;
}

// Empty components are skipped, so "/a//b/" gives {a, b} and "" gives an empty list with true. One
// invalid component fails the whole path.
bool splitPath(const std::string &path, std::vector<std::string> &out) {
    out.clear();
    std::stringstream ss(path);
    for (std::string c; std::getline(ss, c, '/');) {
        if (c.empty()) continue;
        if (!validName(c)) return false;
        out.push_back(c);
    }
    return true;
}

// Follows the first n components from root; n = 0 gives root. Passing through a file or a missing
// name gives nullptr.
SimObexNode *walk(SimObexNode &root, const std::vector<std::string> &comps, size_t n) {
    SimObexNode *at = &root;
    for (size_t i = 0; i < n; ++i) {
        if (!at->dir) return nullptr;
        auto it = at->kids.find(comps[i]);
        if (it == at->kids.end()) return nullptr;
        at = it->second.get();
    }
    return at;
}

// An answer with only a response code, with no headers and no body.
SimObexAnswer code(int c) {
    SimObexAnswer a;
    a.code = c;
    return a;
}

// The Symbian agent's commands ride in a PUT's application parameters: 0x21
// the command, 0x22 each argument. "ren" moves a file or folder; both paths
// are given from the top of the tree.
SimObexAnswer agentCommand(SimObex &o, const std::string &params) {
    std::string cmd;
    std::vector<std::string> args;
    // Tag byte, length byte, value. A value running past the end gives BADREQ, unknown tags are
    // skipped, and a later 0x21 replaces an earlier one.
    for (size_t i = 0; i + 2 <= params.size();) {
        size_t tl = (uint8_t)params[i + 1];
        if (i + 2 + tl > params.size()) return code(RSP_BADREQ);
        if (params[i] == 0x21) cmd = params.substr(i + 2, tl);
        if (params[i] == 0x22) args.push_back(params.substr(i + 2, tl));
        i += 2 + tl;
    }
    if (cmd != "ren" || args.size() != 2) return code(RSP_NOTIMPL);
    std::vector<std::string> from, to;
    // Neither path may be the top of the tree itself.
    if (!splitPath(args[0], from) || !splitPath(args[1], to) || from.empty() || to.empty()) return code(RSP_BADREQ);
    // src and dst are the parent folders of the two paths.
    SimObexNode *src = walk(o.root, from, from.size() - 1), *dst = walk(o.root, to, to.size() - 1);
    if (!src || !dst || !src->dir || !dst->dir) return code(RSP_NOTFOUND);
    auto it = src->kids.find(from.back());
    if (it == src->kids.end()) return code(RSP_NOTFOUND);
    // Nothing moves onto a name that is taken, nor a folder into itself.
    if (dst->kids.count(to.back()) || (to.size() > from.size() && std::equal(from.begin(), from.end(), to.begin())))
        return code(RSP_FORBIDDEN);
    // The subtree is moved out before its entry is erased, so it survives. It keeps its contents
    // and its modified time under the new name.
    auto node = std::move(it->second);
    src->kids.erase(it);
    dst->kids[to.back()] = std::move(node);
    return code(RSP_OK);
}

// Folder Browsing: the phone's tree from the current folder.
SimObexAnswer folderService(SimObex &o, const SimObexRequest &r) {
    // cur is fixed before the switch for GET and PUT; SETPATH looks up current() again after it
    // changes cwd.
    SimObexNode &cur = o.current();
    switch (r.opcode) {
    case 0x05: { // SETPATH
        // Flag bit 0 backs up one level first; with a name it then enters that name from the
        // parent. Flag bit 1 forbids creating a missing folder.
        if (r.flags & 1) {
            if (o.cwd.empty()) return code(RSP_NOTFOUND); // nothing above the top
            o.cwd.pop_back();
            if (!r.hasName || r.name.empty()) return code(RSP_OK);
        } else if (!r.hasName || r.name.empty()) {
            o.cwd.clear();
            return code(RSP_OK);
        }
        SimObexNode &base = o.current();
        auto it = base.kids.find(r.name);
        if (it != base.kids.end()) {
            // A file of that name cannot be entered.
            if (!it->second->dir) return code(RSP_NOTFOUND);
            o.cwd.push_back(r.name);
            return code(RSP_OK);
        }
        if ((r.flags & 2) || !validName(r.name)) return code(RSP_NOTFOUND);
        if (countNodes(o.root) >= kMaxNodes) return code(0xE0);
        auto n = std::make_unique<SimObexNode>();
        n->dir = true;
        n->modified = time(nullptr);
        base.kids[r.name] = std::move(n);
        o.cwd.push_back(r.name);
        return code(RSP_OK);
    }
    case 0x03: { // GET
        SimObexAnswer a;
        // Lists the current folder, or the subfolder the Name header names.
        if (r.type == "x-obex/folder-listing") {
            if (!o.listing(r.hasName ? r.name : "", a.body)) return code(RSP_NOTFOUND);
            a.hasBody = true;
            return a;
        }
        // GET of a file looks only in the current folder.
        if (!r.hasName) return code(RSP_BADREQ);
        auto it = cur.kids.find(r.name);
        if (it == cur.kids.end() || it->second->dir) return code(RSP_NOTFOUND);
        a.body = it->second->data;
        a.hasBody = true;
        a.headers.push_back({HI_LENGTH, put32((uint32_t)a.body.size())});
        return a;
    }
    case 0x02: { // PUT: with a body it stores, without one it deletes
        // A rename by the agent runs only with profile key obex-ren 1 and a PUT without Name. The
        // first application-parameters header decides.
        if (!r.hasName && o.engine.profile.get("obex-ren") == "1")
            for (auto &h : r.headers)
                if (h.first == HI_APPPAR) return agentCommand(o, h.second);
        if (!r.hasName || !validName(r.name)) return code(RSP_BADREQ);
        auto it = cur.kids.find(r.name);
        // A PUT with no body deletes. A folder goes only when it is empty.
        if (!r.hasBody) {
            if (it == cur.kids.end()) return code(RSP_NOTFOUND);
            if (it->second->dir && !it->second->kids.empty()) return code(RSP_FORBIDDEN);
            cur.kids.erase(it);
            return code(RSP_OK);
        }
        // An existing file is replaced; a folder of that name cannot be. Only a new name counts
        // against kMaxNodes.
        if (it != cur.kids.end() && it->second->dir) return code(RSP_FORBIDDEN);
        if (it == cur.kids.end() && countNodes(o.root) >= kMaxNodes) return code(0xE0);
        auto n = std::make_unique<SimObexNode>();
        n->data = r.body;
        n->modified = time(nullptr);
        cur.kids[r.name] = std::move(n);
        return code(RSP_OK);
    }
    default: return code(RSP_NOTIMPL);
    }
}

// Some phones take a Type header only with its terminating NUL.
bool typeEndsInNul(const SimObexRequest &r) {
    // A request with no Type header passes; an empty Type header fails.
    for (auto &h : r.headers)
        if (h.first == HI_TYPE) return !h.second.empty() && h.second.back() == 0;
    return true;
}

// The inbox: objects pushed without a target land in the root folder.
SimObexAnswer inboxService(SimObex &o, const SimObexRequest &r) {
    // A push is kept three ways: in inbox by name, as a record in pushes with its byte count and
    // packet sizes, and as a file at the top of the tree, where the folder service and the "tree"
    // control see it.
    if (r.opcode != 0x02) return code(RSP_FORBIDDEN);
    if (!r.hasName || !validName(r.name) || !r.hasBody) return code(RSP_BADREQ);
    o.inbox[r.name] = r.body;
    o.pushes.push_back({r.name, r.body.size(), r.packets});
    auto n = std::make_unique<SimObexNode>();
    n->data = r.body;
    n->modified = time(nullptr);
    o.root.kids[r.name] = std::move(n);
    return code(RSP_OK);
}
// The flat store of phones that keep files by name alone (behind the target
// "ROZA" and its zero byte, or behind no target): the top folder, no others.
SimObexAnswer flatService(SimObex &o, const SimObexRequest &r) {
    // SETPATH succeeds only toward the top without the back-up flag. GET and PUT work on the top
    // folder alone; a delete also drops the inbox copy, and a store goes through inboxService.
    switch (r.opcode) {
    case 0x05: return (!r.hasName || r.name.empty()) && !(r.flags & 1) ? code(RSP_OK) : code(RSP_NOTFOUND);
    case 0x03: {
        if (!r.hasName) return code(RSP_BADREQ);
        auto it = o.root.kids.find(r.name);
        if (it == o.root.kids.end() || it->second->dir) return code(RSP_NOTFOUND);
        SimObexAnswer a;
        a.body = it->second->data;
        a.hasBody = true;
        a.headers.push_back({HI_LENGTH, put32((uint32_t)a.body.size())});
        return a;
    }
    case 0x02: {
        if (!r.hasName || !validName(r.name)) return code(RSP_BADREQ);
        auto it = o.root.kids.find(r.name);
        if (it != o.root.kids.end() && it->second->dir) return code(RSP_FORBIDDEN);
        if (!r.hasBody) {
            if (it == o.root.kids.end()) return code(RSP_NOTFOUND);
            o.root.kids.erase(it);
            o.inbox.erase(r.name);
            return code(RSP_OK);
        }
        return inboxService(o, r);
    }
    default: return code(RSP_NOTIMPL);
    }
}
} // namespace

// Five bytes with the trailing NUL. Targets are compared whole, so "ROZA" without the NUL does not
// match.
const std::string SimObex_roza("ROZA\0", 5);

SimObexAnswer SimObex_browse(SimObex &o, const SimObexRequest &r) { return folderService(o, r); }

// The folder service answers with a Connection Id and a Who header. The inbox has an empty target,
// so a CONNECT without a Target header selects it.
SimObex::SimObex(SimEngine &e) : engine(e) {
    root.dir = true;
    services.push_back({"folder", SimObex_folderBrowsing, true, true, folderService});
    services.push_back({"inbox", "", true, false, inboxService});
}

// Ends the session, any pending GET answer, the current folder and the nonce. The tree, requests
// and faults stay.
void SimObex::reset() {
    connected_ = false;
    service_ = nullptr;
    inRequest_ = getPending_ = false;
    req_ = SimObexRequest();
    cwd.clear();
    nonce_.clear();
}

// With ms > 0, each tick sends one NUL until count of them are sent; a count of 0 or less means
// -1, with no end. With ms of 0 or less, babbleLeft is 0 and the first tick stops the timer.
bool SimObex::babble(int ms, int count) {
    faults.babbleLeft = ms > 0 ? (count > 0 ? count : -1) : 0;
    return engine.output().every(std::max(ms, 0), [this] {
        if (faults.babbleLeft == 0) return false;
        emit(std::string(1, '\0'));
        if (faults.babbleLeft > 0) faults.babbleLeft--;
        return faults.babbleLeft != 0;
    });
}

// When cwd no longer leads to a folder (it was moved or removed), the top is used and cwd is
// emptied.
SimObexNode &SimObex::current() {
    SimObexNode *n = walk(root, cwd, cwd.size());
    if (!n) {
        cwd.clear();
        return root;
    }
    return *n;
}

// Fails only when a named subfolder is missing or is a file. Folders come first (pass 0), then
// files, each in the map's name order.
bool SimObex::listing(const std::string &name, std::string &xml) {
    SimObexNode *dir = &current();
    if (!name.empty()) {
        auto it = dir->kids.find(name);
        if (it == dir->kids.end() || !it->second->dir) return false;
        dir = it->second.get();
    }
    bool up = faults.upperAttrs;
    bool withTime = !faults.datesWithoutTime;
    std::string nameA = up ? "NAME" : "name", sizeA = up ? "SIZE" : "size", modA = up ? "MODIFIED" : "modified",
                permA = up ? "USER-PERM" : "user-perm";
    xml = faults.listingPrefix;
    xml += "<?xml version=\"1.0\"?>\n<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n"
           "<folder-listing version=\"1.0\">\n";
    // A parent-folder entry appears below the top or when a subfolder is listed.
    if (!cwd.empty() || !name.empty()) xml += "<parent-folder/>\n";
    for (int pass = 0; pass < 2; ++pass)
        for (auto &k : dir->kids) {
            const SimObexNode &n = *k.second;
            if (n.dir != (pass == 0)) continue;
            xml += n.dir ? "<folder " : "<file ";
            xml += nameA + "=\"" + xmlEscape(k.first) + "\"";
            if (!n.dir) xml += " " + sizeA + "=\"" + std::to_string(n.data.size()) + "\"";
            xml += " " + modA + "=\"" + isoDate(n.modified, withTime) + "\" " + permA + "=\"RWD\"/>\n";
        }
    // These entries use a lower-case size attribute even when upperAttrs is set.
    for (const std::string &bad : faults.extraNames) xml += "<file " + nameA + "=\"" + xmlEscape(bad) + "\" size=\"1\"/>\n";
    if (faults.bulkEntries > 0) {
        xml.reserve(xml.size() + (size_t)faults.bulkEntries * (faults.bulkNamed ? 24 : 8));
        char entry[40];
        for (int i = 1; i <= faults.bulkEntries; ++i) {
            if (faults.bulkNamed)
                snprintf(entry, sizeof entry, "<file name=\"f%07d\"/>\n", i);
            else
                snprintf(entry, sizeof entry, "<file/>\n");
            xml += entry;
        }
    }
    xml += "</folder-listing>\n";
    return true;
}

// Frames whole packets out of in; a partial packet stays in it for the next call. For example, 02
// 00 10 with only 8 bytes present waits for 8 more.
void SimObex::input(std::string &in) {
    while (in.size() >= 3) {
        size_t len = be16(in, 1);
        if (len < 3) {
            // Nothing after a broken length can be framed again.
            in.clear();
            sendPacket(std::string(1, (char)RSP_BADREQ) + put16(3));
            return;
        }
        if (in.size() < len) return;
        std::string pkt = in.substr(0, len);
        in.erase(0, len);
        handlePacket(pkt);
    }
}

// The faults compare with requests, the number of the request being answered, so they apply to
// every packet sent while it holds. badlen adds 16 to the length field; short takes shortBy off
// it, down to no less than 0. fixed is where the headers start: 3, or 7 for a CONNECT answer.
void SimObex::sendPacket(const std::string &pktIn, size_t fixed) {
    std::string pkt = pktIn;
    if (faults.badPktLenAt == requests) {
        size_t l = pkt.size() + 16;
        pkt[1] = (char)(l >> 8), pkt[2] = (char)l;
    }
    if (faults.shortPktAt == requests) {
        size_t l = pkt.size() > (size_t)faults.shortBy ? pkt.size() - faults.shortBy : 0;
        pkt[1] = (char)(l >> 8), pkt[2] = (char)l;
    }
    if (faults.badHdrLenAt == requests) {
        // The first header with a length field claims a length of 1.
        size_t at = fixed;
        // Steps over one-byte (2) and four-byte (5) headers to reach the first header with a
        // length field.
        while (at + 3 <= pkt.size()) {
            int cls = (uint8_t)pkt[at] & 0xC0;
            if (cls < 0x80) {
                pkt[at + 1] = 0, pkt[at + 2] = 1;
                break;
            }
            at += cls == 0x80 ? 2 : 5;
        }
    }
    // In small-writes mode the packet goes out in pieces of that many bytes, with a pause of 1
    // after each.
    if (faults.smallWrites > 0) {
        for (size_t at = 0; at < pkt.size(); at += faults.smallWrites) {
            emit(pkt.substr(at, faults.smallWrites));
            engine.output().pause(1);
        }
        return;
    }
    emit(pkt);
}

// Sends to the out callback when one is set, otherwise straight onto the engine's line.
void SimObex::emit(const std::string &bytes) {
    if (out)
        out(bytes);
    else
        engine.sendRaw(bytes);
}

// The agent's check of a CONNECT: an Authenticate Response (tag 0, 16 bytes)
// that is the MD5 of the seed and the nonce it gave last.
bool SimObex::challengeMet(const std::string &seed) {
    // Without a nonce of 16 bytes, no challenge is outstanding and nothing can match.
    if (nonce_.size() != 16) return false;
    std::string want(16, '\0');
    std::string text = seed + nonce_;
    unsigned int n = 0;
    // want is the MD5 of the seed followed by the nonce.
    EVP_Digest(text.data(), text.size(), (unsigned char *)&want[0], &n, EVP_md5(), nullptr);
    for (auto &h : req_.headers) {
        if (h.first != HI_AUTHRSP) continue;
        const std::string &v = h.second;
        for (size_t i = 0; i + 2 <= v.size();) {
            size_t tl = (uint8_t)v[i + 1];
            if (i + 2 + tl > v.size()) break;
            // The nonce is cleared on a match, so the same answer cannot pass a later CONNECT.
            if (v[i] == 0 && tl == 16 && v.compare(i + 2, 16, want) == 0) {
                nonce_.clear();
                return true;
            }
            i += 2 + tl;
        }
    }
    return false;
}

// A fault armed from request `at` on fires once, on the first answer it fits.
bool SimObex::armed(int at) const { return at > 0 && requests >= at; }
bool SimObex::fires(int &at) {
    if (!armed(at)) return false;
    at = 0;
    return true;
}

// Sends an answer, or its first piece when its body needs several packets.
void SimObex::answer(const SimObexAnswer &a) {
    std::string head;
    for (auto &h : a.headers) {
        std::string v = h.second;
        // Adds lengthBy to the declared 32-bit length, once.
        if (h.first == HI_LENGTH && v.size() == 4 && fires(faults.lengthAt))
            v = put32((uint32_t)(be16(v, 0) << 16 | be16(v, 2)) + (uint32_t)faults.lengthBy);
        head += hdr(h.first, v);
    }
    // room = min(hostMax_, 0xFFFF, max(sendMax, 7)). For example, a host size of 1024 and a
    // sendMax of 255 give 255.
    size_t room = (size_t)std::min(std::min(hostMax_, 0xFFFF), std::max(sendMax, 7));
    // Answers without a body, or that are not a success, go in a single packet of headers.
    if (!a.hasBody || (a.code & 0x7F) != 0x20) {
        sendPacket(std::string(1, (char)(a.code | 0x80)) + put16(3 + head.size()) + head);
        return;
    }
    // sentBody_ counts the body bytes already sent; handlePacket sets it to 0 before the first
    // piece.
    size_t left = a.body.size() - sentBody_;
    // The 3-byte packet prefix, the headers, and 3 bytes for the body header's own prefix.
    size_t fixed = 3 + head.size() + 3;
    // Room is kept for the extra body header, so it rides in the same final packet.
    size_t trailer = armed(faults.afterEobAt) ? 3 + faults.afterEob.size() : 0;
    // For example, with room 255 and 5 bytes of headers, fixed is 11. Then 244 bytes left fit in
    // the final packet, while 245 go as a CONTINUE with 244 of them.
    if (fixed + left + trailer <= room) {
        std::string eob = hdr(HI_EOB, a.body.substr(sentBody_));
        if (fires(faults.afterEobAt)) eob += hdr(HI_BODY, faults.afterEob);
        std::string last = std::string(1, (char)RSP_OK) + put16(3 + head.size() + eob.size()) + head + eob;
        // What a faulty phone sends after its final answer goes in the same
        // write, so it waits on the line before the host's next request.
        std::string after;
        // repeat sends the final packet twice. extra follows it with a CONTINUE that carries the
        // last body bytes again.
        if (fires(faults.repeatAt)) after += last;
        if (fires(faults.extraAt)) {
            std::string again = hdr(HI_BODY, a.body.substr(sentBody_));
            after += std::string(1, (char)RSP_CONTINUE) + put16(3 + again.size()) + again;
        }
        sendPacket(last + after);
        getPending_ = false;
        return;
    }
    // When the headers fill the room, one body byte per packet still moves the answer on.
    size_t n = room > fixed ? room - fixed : 1;
    std::string body = hdr(HI_BODY, a.body.substr(sentBody_, n));
    sentBody_ += n;
    sendPacket(std::string(1, (char)RSP_CONTINUE) + put16(3 + head.size() + body.size()) + head + body);
    // The stored answer drops its headers, so the later pieces carry only body.
    pending_ = a;
    pending_.headers.clear();
    getPending_ = true;
}

// The steps run in this order: count, hang up, silence, forced failure, the fixed part's size, the
// start of a request, PUT packet failure, headers, the session opcodes, then the service.
void SimObex::handlePacket(const std::string &pkt) {
    int op = (uint8_t)pkt[0];
    bool final = op & 0x80;
    ++requests;
    if (faults.closeAt == requests) {
        engine.output().hangup();
        return;
    }
    // A silentAt below 0 silences every packet from then on; a positive one silences just that
    // request.
    if (faults.silentAt < 0 || faults.silentAt == requests) return;
    if (faults.failAt == requests) {
        inRequest_ = getPending_ = false;
        sendPacket(std::string(1, (char)(faults.failCode | 0x80)) + put16(3));
        return;
    }
    // The offset of the first header: CONNECT has 4 more bytes (version, flags, size), SETPATH 2.
    size_t at = 3;
    if (op == 0x80) at = 7;
    if (op == 0x85) at = 5;
    if (pkt.size() < at) {
        sendPacket(std::string(1, (char)RSP_BADREQ) + put16(3));
        return;
    }
    // A packet continues the request being gathered unless it is CONNECT, SETPATH, DISCONNECT or
    // ABORT.
    if (!inRequest_ || op == 0x80 || op == 0x85 || op == 0x81 || op == 0xFF) {
        req_ = SimObexRequest();
        req_.opcode = op & 0x7F;
    }
    req_.packets.push_back((int)pkt.size());
    // Counts packets within one PUT; 2 fails its second packet, once.
    if ((op & 0x7F) == 0x02 && faults.putFailPacket > 0 && (int)req_.packets.size() == faults.putFailPacket) {
        faults.putFailPacket = 0;
        inRequest_ = getPending_ = false;
        sendPacket(std::string(1, (char)(faults.putFailCode | 0x80)) + put16(3));
        return;
    }
    bool connIdOk = true;
    for (size_t i = at; i < pkt.size();) {
        int hi = (uint8_t)pkt[i];
        // Header length: 2 or 5 for the fixed classes, else the 16-bit field, or 0 when that is
        // cut off. For example, 01 00 07 00 61 00 00 is a Name of "a" with hl 7.
        size_t hl = (hi & 0xC0) == 0x80 ? 2 : (hi & 0xC0) == 0xC0 ? 5 : (i + 3 <= pkt.size() ? be16(pkt, i + 1) : 0);
        if (hl < 2 || ((hi & 0xC0) < 0x80 && hl < 3) || i + hl > pkt.size()) {
            inRequest_ = getPending_ = false;
            sendPacket(std::string(1, (char)RSP_BADREQ) + put16(3));
            return;
        }
        // The value without its id and length bytes.
        std::string v = (hi & 0xC0) >= 0x80 ? pkt.substr(i + 1, hl - 1) : pkt.substr(i + 3, hl - 3);
        req_.headers.push_back({hi, v});
        switch (hi) {
        case HI_NAME:
            req_.hasName = true;
            req_.name = ucs2ToUtf8(v);
            break;
        case HI_TYPE:
            // Trailing NULs are stripped for comparison; typeEndsInNul checks the raw header.
            req_.type = v;
            while (!req_.type.empty() && req_.type.back() == 0) req_.type.pop_back();
            break;
        case HI_LENGTH: req_.length = (int64_t)(uint32_t)be16(v, 0) << 16 | be16(v, 2); break;
        case HI_BODY:
        case HI_EOB:
            req_.hasBody = true;
            // A piece that would take the body past kMaxObject is dropped whole, yet hasBody is
            // still set.
            if (req_.body.size() + v.size() <= kMaxObject) req_.body += v;
            break;
        case HI_CONNID:
            // Checked only when the connected service hands out Ids; a mismatch turns the request
            // away below.
            if (connected_ && service_ && service_->connId && v != put32(connId_)) connIdOk = false;
            break;
        default: break;
        }
        i += hl;
    }
    switch (op) {
    case 0x80: { // CONNECT
        // The host's receive size from bytes 5 and 6, at least 7.
        hostMax_ = std::max<int>(be16(pkt, 5), 7);
        const std::string &seed = engine.profile.get("obex-challenge");
        // With a seed set, each CONNECT that fails the check gets a CHALLENGE with a fresh nonce.
        // The nonce goes in header 0x4E, tag 0, length 16, unless obex-nononce is 1.
        if (!seed.empty() && !challengeMet(seed)) {
            // Seeded once per process.
            static std::mt19937 rng(std::random_device{}());
            nonce_.clear();
            for (int i = 0; i < 16; ++i) nonce_ += (char)(rng() & 0xFF);
            std::string head;
            if (engine.profile.get("obex-nononce") != "1") head = hdr(HI_AUTHRSP, std::string{0x00, 0x10} + nonce_);
            int mine = std::min(maxPacket, hostMax_);
            sendPacket(std::string(1, (char)RSP_CHALLENGE) + put16(7 + head.size()) + std::string{0x10, 0x00} +
                           put16(mine) + head,
                       7);
            return;
        }
        // The last Target header counts; with none, target stays "" and selects the inbox. Among
        // services, the last match wins.
        std::string target;
        for (auto &h : req_.headers)
            if (h.first == HI_TARGET) target = h.second;
        const SimObexService *svc = nullptr;
        for (auto &s : services)
            if (s.target == target) svc = &s;
        if (!svc) {
            sendPacket(std::string(1, (char)RSP_FORBIDDEN) + put16(3));
            return;
        }
        service_ = svc;
        connected_ = true;
        cwd.clear();
        getPending_ = inRequest_ = false;
        // Each CONNECT gets the next Id.
        connId_ = nextConnId_++;
        std::string head;
        // The inbox's key is read here too, so a live link can change it.
        bool giveId = svc->connId && !(svc->target.empty() && engine.profile.get("obex-inbox-connid") == "0");
        if (giveId) head += hdr(HI_CONNID, put32(connId_));
        if (svc->who && !svc->target.empty()) head += hdr(HI_WHO, svc->target);
        // Our own receive size, never above what the host takes.
        int mine = std::min(maxPacket, hostMax_);
        // Version 0x10, flags 0, our size. Passing 7 as fixed lets the header fault find the
        // headers.
        sendPacket(std::string(1, (char)RSP_OK) + put16(7 + head.size()) + std::string{0x10, 0x00} + put16(mine) + head,
                   7);
        return;
    }
    case 0x81: // DISCONNECT
        // Answered with OK even when no session is open.
        connected_ = false;
        service_ = nullptr;
        inRequest_ = getPending_ = false;
        sendPacket(std::string(1, (char)RSP_OK) + put16(3));
        return;
    case 0xFF: // ABORT
        inRequest_ = getPending_ = false;
        sendPacket(std::string(1, (char)RSP_OK) + put16(3));
        return;
    default: break;
    }
    int kind = op & 0x7F;
    // For example, a wrong Connection Id during a session gets NOTIMPL, and a GET before any
    // CONNECT gets FORBIDDEN.
    if (!connected_ || !service_ || !connIdOk || (kind != 0x02 && kind != 0x03 && kind != 0x05)) {
        inRequest_ = getPending_ = false;
        sendPacket(std::string(1, (char)(connected_ ? RSP_NOTIMPL : RSP_FORBIDDEN)) + put16(3));
        if (!connIdOk) return;
        return;
    }
    // While an answer is pending, any GET packet takes its next piece, whatever headers it
    // carries.
    if (kind == 0x03 && getPending_) { // continuation of a GET answer
        answer(pending_);
        return;
    }
    // SETPATH's flags byte follows the length.
    if (kind == 0x05) req_.flags = (uint8_t)pkt[3];
    // A packet that is not final is answered with CONTINUE while req_ keeps gathering.
    if (!final) {
        inRequest_ = true;
        sendPacket(std::string(1, (char)RSP_CONTINUE) + put16(3));
        return;
    }
    inRequest_ = false;
    if (kind == 0x03 && engine.profile.get("obex-type-nul") == "1" && !typeEndsInNul(req_)) {
        sendPacket(std::string(1, (char)RSP_BADREQ) + put16(3));
        return;
    }
    // sentBody_ restarts so the new answer's body is sent from its start.
    SimObexAnswer a = service_->handle(*this, req_);
    sentBody_ = 0;
    answer(a);
}

// The clamps: obex-mtu to 1..0xFFFF (a non-number reads as 0 and becomes 1), obex-send-max to
// 7..0xFFFF. The server is stored before fsroot loads, and a load failure leaves the tree empty.
void SimObex_register(SimEngine &e) {
    auto o = std::make_shared<SimObex>(e);
    const std::string &mtu = e.profile.get("obex-mtu");
    if (!mtu.empty()) o->maxPacket = std::max(1, std::min(0xFFFF, atoi(mtu.c_str())));
    const std::string &sendMax = e.profile.get("obex-send-max");
    if (!sendMax.empty()) o->sendMax = std::max(7, std::min(0xFFFF, atoi(sendMax.c_str())));
    // A flat phone swaps the empty-target service for flatService and also answers the ROZA
    // target.
    if (e.profile.get("obex-flat") == "1") {
        for (auto &s : o->services)
            if (s.target.empty()) s.handle = flatService;
        o->services.push_back({"flat", SimObex_roza, true, false, flatService});
    }
    if (e.profile.get("obex-inbox-connid") == "0")
        for (auto &s : o->services)
            if (s.target.empty()) s.connId = false;
    e.state[kStateKey] = o;
    const std::string &root = e.profile.get("fsroot");
    if (!root.empty()) {
        std::string err;
        SimObex_load(*o, SimEngine_profilePath(e, "fsroot"), err);
    }
}

namespace {

// Each hook looks up the server afresh and fails, or answers -1, before SimObex_register has run.
const SimFamilyHost kHost = {
    SimObex_linkOpened,
    [](SimEngine &e, const std::string &dir, std::string &err) {
        SimObex *o = SimObex_of(e);
        return o && SimObex_load(*o, dir, err);
    },
    [](SimEngine &e, const std::string &path, std::string &data) {
        SimObex *o = SimObex_of(e);
        return o && SimObex_readFile(*o, path, data);
    },
    [](SimEngine &e, const std::string &path, const std::string &data) {
        SimObex *o = SimObex_of(e);
        return o && SimObex_writeFile(*o, path, data);
    },
    nullptr,
    "obex",
    [](SimEngine &e, const std::string &args, std::string &out) {
        SimObex *o = SimObex_of(e);
        return o ? SimObex_control(*o, args, out) : -1;
    },
};

const SimFamilyKind kKinds[] = {{"obex", {SimObex_register}, &kHost}};

} // namespace

const SimFamily SimFamily_obex = {"obex", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};

// nullptr before SimObex_register has run for this engine.
SimObex *SimObex_of(SimEngine &e) {
    auto it = e.state.find(kStateKey);
    return it == e.state.end() ? nullptr : static_cast<SimObex *>(it->second.get());
}

// Every new link starts a fresh session. With link set to obex, the whole line goes to the OBEX
// server from the start, with no AT commands.
void SimObex_linkOpened(SimEngine &e) {
    SimObex *o = SimObex_of(e);
    if (!o) return;
    o->reset();
    if (e.profile.get("link") == "obex")
        e.takeOver([o](SimEngine &, std::string &in) {
            o->input(in);
            return true;
        });
}

namespace {
namespace fs = std::filesystem;
// Entries are gathered first, so a failed listing is reported before any node is added. Invalid
// names, symbolic links (lstat), files over kMaxObject and folders below depth 16 are skipped. A
// failure in a subfolder ends the whole load.
bool loadDir(SimObexNode &node, const fs::path &dir, size_t depth, size_t &nodes, std::string &err) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (auto &en : fs::directory_iterator(dir, ec)) entries.push_back(en);
    if (ec) {
        err = dir.string() + ": " + ec.message();
        return false;
    }
    for (auto &en : entries) {
        std::string name = en.path().filename().string();
        // nodes goes up before the type checks, so a skipped entry still counts toward the cap.
        if (!validName(name) || ++nodes > kMaxNodes) continue;
        auto n = std::make_unique<SimObexNode>();
        struct stat st;
        if (lstat(en.path().c_str(), &st) != 0) continue;
        n->modified = st.st_mtime;
        if (S_ISDIR(st.st_mode)) {
            if (depth >= 16) continue;
            n->dir = true;
            if (!loadDir(*n, en.path(), depth + 1, nodes, err)) return false;
        } else if (S_ISREG(st.st_mode) && (size_t)st.st_size <= kMaxObject) {
            std::ifstream f(en.path(), std::ios::binary);
            std::ostringstream ss;
            ss << f.rdbuf();
            n->data = ss.str();
        } else {
            continue;
        }
        node.kids[name] = std::move(n);
    }
    return true;
}
} // namespace

// The tree is built apart first, so a failed load leaves the current tree as it was.
bool SimObex_load(SimObex &o, const std::string &dir, std::string &err) {
    SimObexNode fresh;
    fresh.dir = true;
    size_t nodes = 0;
    if (!loadDir(fresh, dir, 0, nodes, err)) return false;
    o.root.kids = std::move(fresh.kids);
    o.cwd.clear();
    return true;
}

bool SimObex_readFile(SimObex &o, const std::string &path, std::string &data) {
    std::vector<std::string> comps;
    if (!splitPath(path, comps) || comps.empty()) return false;
    SimObexNode *n = walk(o.root, comps, comps.size());
    if (!n || n->dir) return false;
    data = n->data;
    return true;
}

// Missing folders along the path are made. The path fails when a middle component or the last one
// is of the wrong kind.
bool SimObex_writeFile(SimObex &o, const std::string &path, const std::string &data) {
    std::vector<std::string> comps;
    if (!splitPath(path, comps) || comps.empty()) return false;
    SimObexNode *at = &o.root;
    for (size_t i = 0; i + 1 < comps.size(); ++i) {
        auto &slot = at->kids[comps[i]];
        if (!slot) {
            slot = std::make_unique<SimObexNode>();
            slot->dir = true;
            slot->modified = time(nullptr);
        }
        if (!slot->dir) return false;
        at = slot.get();
    }
    auto &slot = at->kids[comps.back()];
    if (slot && slot->dir) return false;
    slot = std::make_unique<SimObexNode>();
    slot->data = data;
    slot->modified = time(nullptr);
    return true;
}

// "" and "/" both give the root.
SimObexNode *SimObex_find(SimObex &o, const std::string &path) {
    std::vector<std::string> comps;
    if (!splitPath(path, comps)) return nullptr;
    return walk(o.root, comps, comps.size());
}

bool SimObex_removeFile(SimObex &o, const std::string &path) {
    std::vector<std::string> comps;
    if (!splitPath(path, comps) || comps.empty()) return false;
    SimObexNode *dir = walk(o.root, comps, comps.size() - 1);
    if (!dir || !dir->dir) return false;
    auto it = dir->kids.find(comps.back());
    if (it == dir->kids.end() || it->second->dir) return false;
    dir->kids.erase(it);
    return true;
}

namespace {
// One line a node: "/a/" for a folder, "/a/f 12" for a file of 12 bytes.
void listTree(const SimObexNode &n, const std::string &path, std::string &out) {
    for (auto &k : n.kids) {
        std::string p = path + "/" + k.first;
        out += p + (k.second->dir ? "/" : " " + std::to_string(k.second->data.size())) + "\n";
        if (k.second->dir) listTree(*k.second, p, out);
    }
}

// Control verbs: name, the action on the numbers or text that follow.
struct ObexControlRow {
    const char *verb;
    void (*fn)(SimObex &o, std::istringstream &args, std::string &out);
};
// Base 0, so "0x10" reads as 16 and "010" as 8; a missing word reads as 0.
int num(std::istringstream &a) {
    std::string t;
    a >> t;
    return (int)strtol(t.c_str(), nullptr, 0);
}
const ObexControlRow kControls[] = {
    {"fail",
     [](SimObex &o, std::istringstream &a, std::string &) {
         // Most faults are placed relative to the current count. "fail 2 195" given at request 10
         // fails request 12, which is sent with code 195 | 0x80.
         o.faults.failAt = o.requests + num(a);
         o.faults.failCode = num(a);
     }},
    {"close", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.closeAt = o.requests + num(a); }},
    {"silent",
     [](SimObex &o, std::istringstream &a, std::string &) {
         int n = num(a);
         // A negative N silences from now on, 0 turns silence off, and N > 0 silences the Nth
         // request from now.
         o.faults.silentAt = n < 0 ? -1 : n == 0 ? 0 : o.requests + n;
     }},
    {"small", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.smallWrites = num(a); }},
    {"badlen", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.badPktLenAt = o.requests + num(a); }},
    {"badhdr", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.badHdrLenAt = o.requests + num(a); }},
    {"short",
     [](SimObex &o, std::istringstream &a, std::string &) {
         o.faults.shortPktAt = o.requests + num(a);
         int by = num(a);
         o.faults.shortBy = by > 0 ? by : 2;
     }},
    {"extra", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.extraAt = o.requests + num(a); }},
    {"repeat", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.repeatAt = o.requests + num(a); }},
    {"babble",
     [](SimObex &o, std::istringstream &a, std::string &out) {
         std::string ms;
         // With no arguments, babble reports how many NULs are left, or -1 for no end.
         if (!(a >> ms)) {
             out = std::to_string(o.faults.babbleLeft);
             return;
         }
         o.babble((int)strtol(ms.c_str(), nullptr, 0), num(a));
     }},
    {"aftereob",
     [](SimObex &o, std::istringstream &a, std::string &) {
         o.faults.afterEobAt = o.requests + num(a);
         std::string rest;
         std::getline(a >> std::ws, rest);
         // With no text given, the previous text stays.
         if (!rest.empty()) o.faults.afterEob = rest;
     }},
    {"length",
     [](SimObex &o, std::istringstream &a, std::string &) {
         o.faults.lengthAt = o.requests + num(a);
         o.faults.lengthBy = num(a);
     }},
    {"prefix",
     [](SimObex &o, std::istringstream &a, std::string &) {
         std::string rest;
         std::getline(a >> std::ws, rest);
         o.faults.listingPrefix = rest;
     }},
    {"upper", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.upperAttrs = num(a) != 0; }},
    {"notime", [](SimObex &o, std::istringstream &a, std::string &) { o.faults.datesWithoutTime = num(a) != 0; }},
    {"mtu", [](SimObex &o, std::istringstream &a, std::string &) { o.maxPacket = std::max(1, num(a)); }},
    {"putfail",
     [](SimObex &o, std::istringstream &a, std::string &) {
         o.faults.putFailPacket = num(a);
         o.faults.putFailCode = num(a);
     }},
    {"entry",
     [](SimObex &o, std::istringstream &a, std::string &) {
         // The rest of the line as it stands (the control line's escapes are
         // already read), an empty rest an empty name.
         if (a.peek() == ' ') a.get();
         o.faults.extraNames.push_back(std::string(std::istreambuf_iterator<char>(a), {}));
     }},
    {"bulk",
     [](SimObex &o, std::istringstream &a, std::string &) {
         o.faults.bulkEntries = num(a);
         std::string kind;
         a >> kind;
         // Anything but "named" gives bare entries.
         o.faults.bulkNamed = kind == "named";
     }},
    {"tree", [](SimObex &o, std::istringstream &, std::string &out) { listTree(o.root, "", out); }},
    {"inbox",
     [](SimObex &o, std::istringstream &, std::string &out) {
         for (auto &p : o.pushes) {
             int largest = 0;
             for (int n : p.packets) largest = std::max(largest, n);
             out += p.name + " " + std::to_string(p.bytes) + " " + std::to_string(p.packets.size()) + " " +
                    std::to_string(largest) + "\n";
         }
     }},
    {"requests", [](SimObex &o, std::istringstream &, std::string &out) { out = std::to_string(o.requests); }},
};
} // namespace

// The first word picks the row. A row reads any missing numbers as 0; the result is 0 for a known
// verb and -1 otherwise.
int SimObex_control(SimObex &o, const std::string &args, std::string &out) {
    std::istringstream a(args);
    std::string verb;
    a >> verb;
    for (auto &row : kControls)
        if (verb == row.verb) {
            row.fn(o, a, out);
            return 0;
        }
    return -1;
}
