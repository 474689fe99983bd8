// The simulated Siemens phones, written from the phone's side: the
// file-system target over the OBEX server's tree, the phone's file-name
// encoding, "move" renames, memory queries and the phonebook folder.
// Stands on simengine, simobex, simbfb and simsmebin.
#include "sim/families/siemens/simsiemens.h"

#include <memory>
#include <vector>

#include "sim/families/siemens/simbfb.h"
#include "sim/families/siemens/simsmebin.h"
#include "sim/simcs.h"

const std::string SimSiemens_target("\x6B\x01\xCB\x31\x41\x06\x11\xD4\x9A\x77\x00\x50\xDA\x3F\x47\x1F", 16);

namespace {
enum { HI_APPPARAM = 0x4C, RSP_OK = 0xA0, RSP_BADREQ = 0xC0, RSP_FORBIDDEN = 0xC3, RSP_NOTFOUND = 0xC4 };
enum { TAG_QUERY = 0x32, TAG_MOVE = 0x34, TAG_OLD = 0x35, TAG_NEW = 0x36 };

int utf8Len(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    return 6;
}

SimObexAnswer code(int c) {
    SimObexAnswer a;
    a.code = c;
    return a;
}

std::string ucs2ToUtf8(const std::string &v) {
    std::u32string cps;
    for (size_t i = 0; i + 1 < v.size(); i += 2) cps.push_back((char32_t)((uint8_t)v[i] << 8 | (uint8_t)v[i + 1]));
    return SimCs_toUtf8(cps);
}

// The child of dir the host means by name: as it stands, in the phone's
// encoding of an existing name, else the decoded name (for new files).
std::string resolve(const SimObexNode &dir, const std::string &name) {
    if (dir.kids.count(name)) return name;
    for (auto &k : dir.kids)
        if (SimSiemens_encodeName(k.first) == name) return k.first;
    return SimSiemens_decodeName(name);
}

SimObexNode *nodeAt(SimObex &o, const std::vector<std::string> &comps, size_t n) {
    SimObexNode *at = &o.root;
    for (size_t i = 0; i < n && at; ++i) {
        auto it = at->kids.find(comps[i]);
        at = it == at->kids.end() || !at->dir ? nullptr : it->second.get();
    }
    return at;
}

// A path the host gives ("a/b", "/a/b") as components from the root, each
// resolved against the folder it lies in.
bool splitResolve(SimObex &o, const std::string &path, std::vector<std::string> &out) {
    out.clear();
    if (path.empty() || path[0] != '/') out = o.cwd;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string c = path.substr(start, slash - start);
        start = slash + 1;
        if (c.empty()) continue;
        if (c == "." || c == "..") return false;
        SimObexNode *dir = nodeAt(o, out, out.size());
        if (!dir || !dir->dir) return false;
        out.push_back(resolve(*dir, c));
    }
    return !out.empty();
}

// Triplets (tag, length, value) of the request's Application Parameters.
std::vector<std::pair<int, std::string>> triplets(const SimObexRequest &r) {
    std::vector<std::pair<int, std::string>> out;
    for (auto &h : r.headers) {
        if (h.first != HI_APPPARAM) continue;
        const std::string &v = h.second;
        for (size_t i = 0; i + 2 <= v.size();) {
            size_t len = (uint8_t)v[i + 1];
            if (i + 2 + len > v.size()) break;
            out.push_back({(uint8_t)v[i], v.substr(i + 2, len)});
            i += 2 + len;
        }
    }
    return out;
}

size_t usedBytes(const SimObexNode &n) {
    size_t s = n.data.size();
    for (auto &k : n.kids) s += usedBytes(*k.second);
    return s;
}

SimObexAnswer move(SimObex &o, const std::string &from, const std::string &to) {
    std::vector<std::string> a, b;
    if (!splitResolve(o, from, a) || !splitResolve(o, to, b)) return code(RSP_BADREQ);
    SimObexNode *srcDir = nodeAt(o, a, a.size() - 1), *dstDir = nodeAt(o, b, b.size() - 1);
    if (!srcDir || !dstDir || !dstDir->dir) return code(RSP_NOTFOUND);
    auto it = srcDir->kids.find(a.back());
    if (it == srcDir->kids.end()) return code(RSP_NOTFOUND);
    if (dstDir->kids.count(b.back())) return code(RSP_FORBIDDEN);
    std::unique_ptr<SimObexNode> n = std::move(it->second);
    srcDir->kids.erase(it);
    dstDir->kids[b.back()] = std::move(n);
    return code(RSP_OK);
}

SimObexAnswer memoryQuery(SimObex &o, int what) {
    long total = o.engine.profile.getInt("fs-capacity", 1048576);
    long used = (long)usedBytes(o.root);
    long value = what == 1 ? total : std::max(0L, total - used);
    if (what == 2 && o.engine.profile.get("fs-free") != "") value = o.engine.profile.getInt("fs-free", 0);
    SimObexAnswer a;
    std::string v{(char)TAG_QUERY, 4, (char)(value >> 24), (char)(value >> 16), (char)(value >> 8), (char)value};
    a.headers.push_back({HI_APPPARAM, v});
    return a;
}

bool inPhonebook(const SimObex &o) { return o.cwd.size() == 2 && o.cwd[0] == "telecom" && o.cwd[1] == "pb"; }

// The Siemens file-system target: folder browsing with the phone's names,
// renames and memory queries; the phonebook folder keeps its info.log and
// files a card put under the last index as a new entry.
SimObexAnswer siemensService(SimObex &o, const SimObexRequest &in) {
    SimObexRequest r = in;
    auto params = triplets(r);
    if (r.opcode == 0x02) {
        bool isMove = false;
        std::string from, to;
        for (auto &t : params) {
            if (t.first == TAG_MOVE && t.second == "move") isMove = true;
            if (t.first == TAG_OLD) from = ucs2ToUtf8(t.second);
            if (t.first == TAG_NEW) to = ucs2ToUtf8(t.second);
        }
        if (isMove) return from.empty() || to.empty() ? code(RSP_BADREQ) : move(o, from, to);
    }
    if (r.opcode == 0x03 && !r.hasName && r.type.empty())
        for (auto &t : params)
            if (t.first == TAG_QUERY && t.second.size() == 1 && (t.second[0] == 1 || t.second[0] == 2))
                return memoryQuery(o, t.second[0]);
    if (r.hasName && !r.name.empty()) r.name = resolve(o.current(), r.name);
    if (inPhonebook(o)) {
        SimObexAnswer a;
        if (SimSmeBin_phonebookObex(o, r, a)) return a;
    }
    return SimObex_browse(o, r);
}

void registerSiemens(SimEngine &e) {
    SimObex *o = SimObex_of(e);
    if (o) o->services.push_back({"siemens", SimSiemens_target, true, true, siemensService});
    SimBfb_register(e);
    SimSmeBin_register(e);
}

// The binary cable mode starts afresh with every opened cable; "bfb ..."
// control commands set its faults.
const SimFamilyHost kHost = {SimBfb_linkOpened, nullptr, nullptr, nullptr, nullptr, "bfb",
                             [](SimEngine &e, const std::string &args, std::string &out) {
                                 SimBfb *b = SimBfb_of(e);
                                 return b ? SimBfb_control(*b, args, out) : -1;
                             }};

const SimFamilyKind kKinds[] = {{"siemens", {registerSiemens}, &kHost}};
} // namespace

const SimFamily SimFamily_siemens = {"siemens", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};

std::string SimSiemens_encodeName(const std::string &utf8) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    if (ascii) return utf8;
    std::string out("\x1F");
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        int n = utf8Len(c);
        out += (char)(0xC0 + n);
        out += (char)(0xA0 + (c & 0x0F));
        for (int k = 1; k < n && i + k < utf8.size(); ++k) {
            out += '\xC2';
            out += utf8[i + k];
        }
        i += n;
    }
    return out;
}

std::string SimSiemens_decodeName(const std::string &name) {
    if (name.empty() || name[0] != '\x1F') return name;
    std::string out;
    for (size_t i = 1; i < name.size();) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        int n = c - 0xC0;
        if (n < 2 || n > 6 || i + 2 * (size_t)n > name.size()) break; // not the phone's form: the rest is lost
        int nibble = (unsigned char)name[i + 1] & 0x0F;
        unsigned char lead = n == 2   ? (unsigned char)((nibble < 2 ? 0xD0 : 0xC0) + nibble)
                             : n == 3 ? (unsigned char)(0xE0 + nibble)
                                      : (unsigned char)(0xF0 + nibble);
        out += (char)lead;
        for (int k = 1; k < n; ++k) out += name[i + 2 * k + 1];
        i += 2 * (size_t)n;
    }
    return out;
}
