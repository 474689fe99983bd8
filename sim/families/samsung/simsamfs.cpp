// The Samsung E700-family file system of the simulated handset (+FSIF, +FSCD,
// +FSDI, +FSDL, +FSFR, +FSFW, +FSFE) over an in-memory tree loaded from a host folder. Stands on simengine.
#include "sim/families/samsung/simsamfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

const char *const kStateKey = "samsung.fs";
// What the phone's file system holds at most; a folder beyond it is cut.
const size_t kMaxDepth = 8;
const size_t kMaxNodes = 4096;
const size_t kMaxName = 128;
const size_t kMaxPathArg = 255;

struct FsNode {
    std::string name; // as the phone shows it
    bool dir = false;
    std::string data;
    std::string date;                                    // "YYYY-MM-DD hh:mm:ss"
    std::map<std::string, std::unique_ptr<FsNode>> kids; // upper-case name -> entry
};

struct SamFs {
    FsNode root;
    std::vector<std::string> cwd;
    size_t nodes = 0;
    size_t used = 0;
};

std::string upper(const std::string &s) { return SimProfile_upper(s); }

SamFs &fsOf(SimEngine &e) {
    auto &slot = e.state[kStateKey];
    if (!slot) {
        auto fs = std::make_shared<SamFs>();
        fs->root.dir = true;
        slot = fs;
    }
    return *std::static_pointer_cast<SamFs>(slot);
}

// A name the phone can carry inside a quoted AT parameter and keep as one
// path component.
bool validName(const std::string &n) {
    if (n.empty() || n.size() > kMaxName || n == "." || n == "..") return false;
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '/') return false;
    return true;
}

std::string pathText(const std::vector<std::string> &comps) {
    std::string p;
    for (auto &c : comps) p += "/" + c;
    return p.empty() ? "/" : p;
}

// A path as the phone reads it: absolute, or from its current folder; "."
// stays, ".." climbs but never above the root. False when malformed.
bool resolve(const SamFs &fs, const std::string &arg, std::vector<std::string> &out) {
    if (arg.size() > kMaxPathArg) return false;
    out = arg.rfind('/', 0) == 0 ? std::vector<std::string>() : fs.cwd;
    size_t start = 0;
    while (start <= arg.size()) {
        size_t slash = arg.find('/', start);
        std::string c = arg.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? arg.size() + 1 : slash + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        if (!validName(c) || out.size() >= kMaxDepth) return false;
        out.push_back(c);
    }
    return true;
}

FsNode *find(SamFs &fs, const std::vector<std::string> &comps) {
    FsNode *n = &fs.root;
    for (auto &c : comps) {
        if (!n->dir) return nullptr;
        auto it = n->kids.find(upper(c));
        if (it == n->kids.end()) return nullptr;
        n = it->second.get();
    }
    return n;
}

std::string dateOf(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool readHostFile(const std::string &path, size_t maxBytes, std::string &data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    data = ss.str();
    return data.size() <= maxBytes;
}

// The entries of a host folder that the phone can show, sorted by name.
std::vector<std::pair<std::string, struct stat>> hostEntries(const std::string &dir, bool &ok) {
    std::vector<std::pair<std::string, struct stat>> out;
    DIR *d = opendir(dir.c_str());
    ok = d != nullptr;
    if (!d) return out;
    while (dirent *de = readdir(d)) {
        std::string n = de->d_name;
        struct stat st;
        // Hidden host files (".keep" and the like) are no part of the phone.
        if (n[0] == '.' || !validName(n) || lstat((dir + "/" + n).c_str(), &st) != 0) continue;
        // Links could lead out of the folder handed over: only real files and folders.
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) out.push_back({n, st});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.first < b.first; });
    return out;
}

size_t maxFile(const SimEngine &e) { return (size_t)std::max(0, e.profile.getInt("fs.maxfile", 8 << 20)); }
size_t capacity(const SimEngine &e) { return (size_t)std::max(0, e.profile.getInt("fs.capacity", 64 << 20)); }

void loadDir(SimEngine &e, SamFs &fs, FsNode &into, const std::string &hostDir, size_t depth) {
    bool ok;
    for (auto &en : hostEntries(hostDir, ok)) {
        if (fs.nodes >= kMaxNodes) return;
        auto node = std::make_unique<FsNode>();
        node->name = en.first;
        node->date = dateOf(en.second.st_mtime);
        std::string p = hostDir + "/" + en.first;
        if (S_ISDIR(en.second.st_mode)) {
            if (depth + 1 >= kMaxDepth) continue;
            node->dir = true;
            fs.nodes++;
            loadDir(e, fs, *node, p, depth + 1);
        } else {
            if ((size_t)en.second.st_size > maxFile(e) || fs.used + (size_t)en.second.st_size > capacity(e)) continue;
            if (!readHostFile(p, maxFile(e), node->data)) continue;
            fs.used += node->data.size();
            fs.nodes++;
        }
        into.kids[upper(en.first)] = std::move(node);
    }
}

bool readOnly(SimEngine &e, SamFs &fs, const std::vector<std::string> &dir) {
    std::string list = e.profile.get("fs.readonly");
    size_t start = 0;
    while (start <= list.size()) {
        size_t semi = list.find(';', start);
        std::string p = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        start = semi == std::string::npos ? list.size() + 1 : semi + 1;
        std::vector<std::string> comps;
        size_t b = p.find_first_not_of(' '), en = p.find_last_not_of(' ');
        if (b == std::string::npos || !resolve(fs, "/" + p.substr(b, en - b + 1), comps)) continue;
        if (upper(pathText(comps)) == upper(pathText(dir))) return true;
    }
    return false;
}

// One quoted path parameter (the exec form means the current folder).
bool pathArg(const SamFs &fs, const SimCmd &c, std::vector<std::string> &out) {
    if (c.form == SimForm::Exec) return out = fs.cwd, true;
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return false;
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    return a.size() == 1 && q[0] && resolve(fs, a[0], out);
}

// "<handle>,\"name\"" of +FSFR and +FSFE: the file's path split into its folder and name.
bool fileArg(const SamFs &fs, const SimCmd &c, std::vector<std::string> &dir, std::string &name) {
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return false;
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    if (a.size() != 2 || !q[1] || q[0] || !resolve(fs, a[1], dir) || dir.empty()) return false;
    name = dir.back();
    dir.pop_back();
    return true;
}

bool digits(const std::string &s, unsigned long long maxValue, unsigned long long &v) {
    if (s.empty() || s.size() > 10) return false;
    for (char ch : s)
        if (!std::isdigit((unsigned char)ch)) return false;
    v = std::stoull(s);
    return v <= maxValue;
}

SimResult fsif(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Exec && c.form != SimForm::Read) return SimResult::error();
    SamFs &fs = fsOf(e);
    size_t cap = capacity(e);
    e.info("+FSIF: " + std::to_string(cap) + "," + std::to_string(cap > fs.used ? cap - fs.used : 0));
    return SimResult::ok();
}

SimResult fscd(SimEngine &e, const SimCmd &c) {
    SamFs &fs = fsOf(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form == SimForm::Read) {
        e.info("+FSCD: \"" + pathText(fs.cwd) + "\"");
        return SimResult::ok();
    }
    std::vector<std::string> p;
    if (c.form != SimForm::Set || !pathArg(fs, c, p)) return SimResult::error();
    FsNode *n = find(fs, p);
    if (!n || !n->dir) return SimResult::cme(CME_NOT_FOUND);
    fs.cwd = p;
    return SimResult::ok();
}

// The host answers each piece with "##>"; step sends the next one and says
// false once it has sent the final result. Anything else breaks the exchange
// off: the phone refuses it and the line is a command again.
SimResult onHandshakes(SimEngine &e, std::function<bool(SimEngine &)> step) {
    return e.takeOver([step](SimEngine &en, std::string &in) {
        for (;;) {
            size_t end = in.find_first_of("\r\n");
            if (end == std::string::npos) {
                // Anything but a short handshake line is not waited for.
                if (in.size() <= 16) return true;
                end = in.size();
            }
            std::string line = in.substr(0, end);
            in.erase(0, std::min(end + 1, in.size()));
            if (line.empty()) continue;
            if (line != "##>") {
                en.sendFinal(SimResult::cme(CME_NOT_ALLOWED));
                in.insert(0, line + "\r");
                return false;
            }
            if (!step(en)) return false;
        }
    });
}

// After each entry the phone waits for the host's "##>" before it sends the
// next; after the last one it sends the final result.
SimResult sendWithHandshake(SimEngine &e, std::vector<std::string> lines, SimResult last) {
    if (lines.empty()) return last;
    e.info(lines[0]);
    auto next = std::make_shared<size_t>(1);
    auto all = std::make_shared<std::vector<std::string>>(std::move(lines));
    return onHandshakes(e, [next, all, last](SimEngine &en) {
        if (*next < all->size()) {
            en.sendInfo((*all)[(*next)++]);
            return true;
        }
        en.sendFinal(last);
        return false;
    });
}

// Listing lines: fields the host skips are zero; each entry ends with the
// "#OK#" mark the host answers with "##>".
std::string dirLine(size_t i, const FsNode &n, bool writable) {
    return "+FSDI: " + std::to_string(i) + ",\"" + n.name + "\",0,0,0,0,0,\"" + (writable ? "1;2" : "0") +
           "\",0,0,0,0,0,0,0,0,0,,\"#OK#\"";
}

std::string fileLine(size_t i, const FsNode &n) {
    return "+FSDL: " + std::to_string(i) + ",\"" + n.name + "\",0,0,0,0," + std::to_string(n.data.size()) + ",0,\"" +
           n.date + "\",0,,#OK#";
}

SimResult fslist(SimEngine &e, const SimCmd &c, bool dirs) {
    SamFs &fs = fsOf(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    std::vector<std::string> p;
    if (!pathArg(fs, c, p)) return SimResult::error();
    FsNode *n = find(fs, p);
    if (!n || !n->dir) return SimResult::cme(CME_NOT_FOUND);
    std::vector<std::string> lines;
    size_t i = 1;
    for (auto &kv : n->kids) {
        if (kv.second->dir != dirs) continue;
        if (dirs) {
            auto sub = p;
            sub.push_back(kv.second->name);
            lines.push_back(dirLine(i++, *kv.second, !readOnly(e, fs, sub)));
        } else {
            lines.push_back(fileLine(i++, *kv.second));
        }
    }
    return sendWithHandshake(e, std::move(lines), SimResult::ok());
}

// A fault on request: the next n downloads announce a wrong CRC.
uint32_t announcedCrc(SimEngine &e, const std::string &key, const std::string &data) {
    uint32_t crc = SimSamFs_crc32(data);
    int bad = e.profile.getInt(key, 0);
    if (bad > 0) {
        e.profile.values[key] = std::to_string(bad - 1);
        crc ^= 0x5a5a5a5a;
    }
    return crc;
}

SimResult fsfr(SimEngine &e, const SimCmd &c) {
    SamFs &fs = fsOf(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    std::vector<std::string> dir;
    std::string name;
    if (!fileArg(fs, c, dir, name)) return SimResult::error();
    dir.push_back(name);
    FsNode *n = find(fs, dir);
    if (!n || n->dir) return SimResult::cme(CME_NOT_FOUND);
    // Header: handle, name, size, date and the content's CRC-32 before the "#OK#" mark.
    e.info("+FSFR: -1,\"" + n->name + "\",0,\"\",0," + std::to_string(n->data.size()) + ",\"" + n->date + "\",0,0,0," +
           std::to_string(announcedCrc(e, "fs.badcrc", n->data)) + "#OK#");
    size_t block = (size_t)std::max(1, std::min(e.profile.getInt("fs.block", 512), 4096));
    auto data = std::make_shared<std::string>(n->data);
    auto sent = std::make_shared<size_t>(0);
    auto number = std::make_shared<int>(0);
    // Each block goes out when the host asks with "##>"; one more "##>" after
    // the last block fetches the final result.
    return onHandshakes(e, [data, sent, number, block](SimEngine &en) {
        if (*sent >= data->size()) {
            en.sendFinal(SimResult::ok());
            return false;
        }
        size_t len = std::min(block, data->size() - *sent);
        en.sendRaw("+FSFR: " + std::to_string(len) + "," + std::to_string((*number)++) + "," +
                   data->substr(*sent, len) + "\r\n");
        *sent += len;
        return true;
    });
}

SimResult fsfw(SimEngine &e, const SimCmd &c) {
    SamFs &fs = fsOf(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    // -1, "name", 0, "", length, crc
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    std::vector<std::string> path;
    unsigned long long len = 0, crc = 0;
    if (a.size() != 6 || q[0] || !q[1] || !resolve(fs, a[1], path) || path.empty() || !digits(a[4], ~0ULL, len) ||
        !digits(a[5], 0xffffffffULL, crc))
        return SimResult::error();
    if (len > maxFile(e)) return SimResult::cme(CME_MEMORY_FULL);
    std::string name = path.back();
    path.pop_back();
    FsNode *dir = find(fs, path);
    if (!dir || !dir->dir) return SimResult::cme(CME_NOT_FOUND);
    if (readOnly(e, fs, path)) return SimResult::cme(CME_NOT_ALLOWED);
    auto old = dir->kids.find(upper(name));
    size_t replaced = 0;
    if (old != dir->kids.end()) {
        if (old->second->dir) return SimResult::cme(CME_NOT_ALLOWED);
        replaced = old->second->data.size();
    }
    if (old == dir->kids.end() && fs.nodes >= kMaxNodes) return SimResult::cme(CME_MEMORY_FULL);
    if (fs.used - replaced + len > capacity(e)) return SimResult::cme(CME_MEMORY_FULL);

    // The phone asks for each block of 512 bytes with a line of its own; the
    // last block is answered by the final result, after the CRC check.
    const size_t block = 512;
    e.info("+FSFW: 0");
    auto got = std::make_shared<std::string>();
    auto finish = [path, name, crc](SimEngine &en, const std::string &data) {
        if (SimSamFs_crc32(data) != (uint32_t)crc) return SimResult::cme(100);
        SamFs &f = fsOf(en);
        FsNode *d = find(f, path);
        if (!d || !d->dir) return SimResult::cme(CME_NOT_FOUND);
        auto &slot = d->kids[upper(name)];
        if (slot) {
            f.used -= slot->data.size();
        } else {
            slot = std::make_unique<FsNode>();
            f.nodes++;
        }
        slot->name = name;
        slot->data = data;
        slot->date = SimSamFs_clockDate(en);
        f.used += data.size();
        return SimResult::ok();
    };
    if (len == 0) return finish(e, "");
    return e.takeOver([got, len, finish](SimEngine &en, std::string &in) {
        while (!in.empty()) {
            size_t inBlock = got->size() % block;
            size_t want = std::min<size_t>(block - inBlock, len - got->size());
            size_t take = std::min(want, in.size());
            got->append(in, 0, take);
            in.erase(0, take);
            if (got->size() == len) {
                en.sendFinal(finish(en, *got));
                return false;
            }
            if (got->size() % block == 0) en.sendInfo("+FSFW: " + std::to_string(got->size()));
        }
        return true;
    });
}

SimResult fsfe(SimEngine &e, const SimCmd &c) {
    SamFs &fs = fsOf(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    std::vector<std::string> dir;
    std::string name;
    if (!fileArg(fs, c, dir, name)) return SimResult::error();
    FsNode *d = find(fs, dir);
    if (!d || !d->dir) return SimResult::cme(CME_NOT_FOUND);
    auto it = d->kids.find(upper(name));
    if (it == d->kids.end()) return SimResult::cme(CME_NOT_FOUND);
    if (it->second->dir || readOnly(e, fs, dir)) return SimResult::cme(CME_NOT_ALLOWED);
    fs.used -= it->second->data.size();
    fs.nodes--;
    d->kids.erase(it);
    return SimResult::ok();
}

struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
const Row kCommands[] = {
    {"+FSIF", fsif},
    {"+FSCD", fscd},
    {"+FSDI", [](SimEngine &e, const SimCmd &c) { return fslist(e, c, true); }},
    {"+FSDL", [](SimEngine &e, const SimCmd &c) { return fslist(e, c, false); }},
    {"+FSFR", fsfr},
    {"+FSFW", fsfw},
    {"+FSFE", fsfe},
};

} // namespace

uint32_t SimSamFs_crc32(const std::string &data) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string SimSamFs_clockDate(const SimEngine &e) {
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    if (std::sscanf(e.profile.get("clock").c_str(), "%2d/%2d/%2d,%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        y = 5, mo = 1, d = 1, h = mi = s = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + y, mo, d, h, mi, s);
    return buf;
}

bool SimSamFs_hostFiles(const std::string &dir, std::vector<SimHostFile> &out, std::string &err, size_t maxFiles,
                        size_t maxBytes) {
    out.clear();
    bool ok;
    auto entries = hostEntries(dir, ok);
    if (!ok) {
        err = "cannot read folder " + dir;
        return false;
    }
    for (auto &en : entries) {
        if (out.size() >= maxFiles) break;
        SimHostFile f;
        if (!S_ISREG(en.second.st_mode) || !readHostFile(dir + "/" + en.first, maxBytes, f.data)) continue;
        f.name = en.first;
        f.date = dateOf(en.second.st_mtime);
        out.push_back(std::move(f));
    }
    return true;
}

bool SimSamFs_load(SimEngine &e, const std::string &dir, std::string &err) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = "no folder " + dir;
        return false;
    }
    if (!e.state.count(kStateKey)) {
        err = "this phone has no file system (profile family samsung-b)";
        return false;
    }
    SimSamFs_clear(e);
    SamFs &fs = fsOf(e);
    loadDir(e, fs, fs.root, dir, 0);
    return true;
}

bool SimSamFs_readFile(SimEngine &e, const std::string &path, std::string &data) {
    SamFs &fs = fsOf(e);
    std::vector<std::string> p;
    FsNode *n = resolve(fs, "/" + path, p) ? find(fs, p) : nullptr;
    if (!n || n->dir) return false;
    data = n->data;
    return true;
}

namespace {

// The folder that holds the path's last part, made on the way where missing
// (stamped with the phone's clock); NULL when the path runs through a file.
FsNode *makeParents(SimEngine &e, SamFs &fs, const std::vector<std::string> &p) {
    FsNode *n = &fs.root;
    for (size_t i = 0; i + 1 < p.size(); i++) {
        auto &slot = n->kids[upper(p[i])];
        if (!slot) {
            slot = std::make_unique<FsNode>();
            slot->name = p[i];
            slot->dir = true;
            slot->date = SimSamFs_clockDate(e);
            fs.nodes++;
        }
        if (!slot->dir) return nullptr;
        n = slot.get();
    }
    return n;
}

} // namespace

bool SimSamFs_writeFile(SimEngine &e, const std::string &path, const std::string &data) {
    SamFs &fs = fsOf(e);
    std::vector<std::string> p;
    if (!resolve(fs, "/" + path, p) || p.empty()) return false;
    FsNode *n = makeParents(e, fs, p);
    if (!n) return false;
    auto &slot = n->kids[upper(p.back())];
    if (slot && slot->dir) return false;
    if (slot) {
        fs.used -= slot->data.size();
    } else {
        slot = std::make_unique<FsNode>();
        fs.nodes++;
    }
    slot->name = p.back();
    slot->data = data;
    slot->date = SimSamFs_clockDate(e);
    fs.used += data.size();
    return true;
}

bool SimSamFs_makeDir(SimEngine &e, const std::string &path) {
    SamFs &fs = fsOf(e);
    std::vector<std::string> p;
    if (!resolve(fs, "/" + path, p)) return false;
    p.push_back("."); // every part of the path becomes a folder
    return makeParents(e, fs, p) != nullptr;
}

bool SimSamFs_setDate(SimEngine &e, const std::string &path, const std::string &date) {
    SamFs &fs = fsOf(e);
    std::vector<std::string> p;
    FsNode *n = resolve(fs, "/" + path, p) ? find(fs, p) : nullptr;
    if (!n) return false;
    n->date = date;
    return true;
}

void SimSamFs_clear(SimEngine &e) {
    SamFs &fs = fsOf(e);
    fs.root.kids.clear();
    fs.cwd.clear();
    fs.nodes = fs.used = 0;
}

bool SimSamFs_list(SimEngine &e, const std::string &path, std::vector<SimFsEntry> &out) {
    SamFs &fs = fsOf(e);
    std::vector<std::string> p;
    FsNode *n = resolve(fs, "/" + path, p) ? find(fs, p) : nullptr;
    if (!n || !n->dir) return false;
    out.clear();
    for (auto &kv : n->kids) out.push_back({kv.second->name, kv.second->dir, kv.second->data.size(), kv.second->date});
    return true;
}

bool SimSamFs_remove(SimEngine &e, const std::string &path) {
    SamFs &fs = fsOf(e);
    std::vector<std::string> p;
    if (!resolve(fs, "/" + path, p) || p.empty()) return false;
    std::string name = p.back();
    p.pop_back();
    FsNode *d = find(fs, p);
    if (!d || !d->dir) return false;
    auto it = d->kids.find(upper(name));
    if (it == d->kids.end() || (it->second->dir && !it->second->kids.empty())) return false;
    fs.used -= it->second->data.size();
    fs.nodes--;
    d->kids.erase(it);
    return true;
}

void SimSamFs_register(SimEngine &e) {
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
    SimSamFs_useTree(e);
}

void SimSamFs_useTree(SimEngine &e) {
    fsOf(e);
    std::string dir = SimEngine_profilePath(e, "fsroot");
    std::string err;
    if (!dir.empty() && !SimSamFs_load(e, dir, err)) std::fprintf(stderr, "handset-sim: %s\n", err.c_str());
}
