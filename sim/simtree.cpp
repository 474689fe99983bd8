// The simulated handset's file tree. Stands on simengine.
#include "sim/simtree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Keeps an in-memory folder tree for the simulated phone in the engine's shared state map under
// kStateKey; SimTree_of creates it on first use. SimTree_resolve turns a path into a list of
// components and SimTree_find walks that list. Children are keyed by the upper-cased name, so
// lookups ignore letter case while each node keeps the spelling it was given. The tree tracks its
// node count and bytes used: loading from a host folder checks them against size, depth and
// capacity limits, and writes and removals update them. SimTree_load works only once SimTree_of
// has made the state, which SimTree_use does first.
const char *const kStateKey = "samsung.fs";

} // namespace

SimTree &SimTree_of(SimEngine &e) {
    // operator[] makes an empty slot on the first call; filling it here makes every later call
    // return the same tree.
    auto &slot = e.state[kStateKey];
    if (!slot) {
        auto fs = std::make_shared<SimTree>();
        fs->root.dir = true;
        slot = fs;
    }
    return *std::static_pointer_cast<SimTree>(slot);
}

// Upper-case keys make "Photo" and "PHOTO" name the same child.
std::string SimTree_key(const std::string &s) { return SimProfile_upper(s); }

// A name the phone can carry inside a quoted AT parameter and keep as one
// path component.
bool SimTree_validName(const std::string &n) {
    if (n.empty() || n.size() > SIMTREE_MAX_NAME || n == "." || n == "..") return false;
    // Control characters, DEL, '"', '\\' and '/' are refused; "." and ".." are refused as names
    // because resolve treats them as steps.
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '/') return false;
    return true;
}

std::string SimTree_pathText(const std::vector<std::string> &comps) {
    std::string p;
    for (auto &c : comps) p += "/" + c;
    // The root alone gives "/", and {"A","b"} gives "/A/b".
    return p.empty() ? "/" : p;
}

// A path as the phone reads it: absolute, or from its current folder; "."
// stays, ".." climbs but never above the root. False when malformed.
bool SimTree_resolve(const SimTree &fs, const std::string &arg, std::vector<std::string> &out) {
    if (arg.size() > SIMTREE_MAX_PATH) return false;
    // A leading slash starts from the root and anything else from cwd. Callers in this file
    // prepend "/", so their paths never depend on cwd.
    out = arg.rfind('/', 0) == 0 ? std::vector<std::string>() : fs.cwd;
    size_t start = 0;
    // start <= size lets the part after the last slash be read, while a trailing slash yields an
    // empty part that is skipped. With cwd {A}, "B/../C" gives {A, C} and "/../x" gives {x}.
    while (start <= arg.size()) {
        size_t slash = arg.find('/', start);
        std::string c = arg.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        start = slash == std::string::npos ? arg.size() + 1 : slash + 1;
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        // A bad name or too many components makes the whole path malformed, leaving out partly
        // filled.
        if (!SimTree_validName(c) || out.size() >= SIMTREE_MAX_DEPTH) return false;
        out.push_back(c);
    }
    return true;
}

SimTreeNode *SimTree_find(SimTree &fs, const std::vector<std::string> &comps) {
    SimTreeNode *n = &fs.root;
    for (auto &c : comps) {
        // A file in the middle of the path ends the walk with null; an empty list gives the root.
        if (!n->dir) return nullptr;
        auto it = n->kids.find(SimTree_key(c));
        if (it == n->kids.end()) return nullptr;
        n = it->second.get();
    }
    return n;
}

namespace {

std::string dateOf(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    // Local time in the same layout that SimTree_clockDate produces.
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

bool readHostFile(const std::string &path, size_t maxBytes, std::string &data) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    data = ss.str();
    // The whole file is read before its size is checked, so an oversized file is read fully and
    // then refused.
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
        if (n[0] == '.' || !SimTree_validName(n) || lstat((dir + "/" + n).c_str(), &st) != 0) continue;
        // Links could lead out of the folder handed over: only real files and folders.
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) out.push_back({n, st});
    }
    closedir(d);
    // Names sort by byte value, so upper-case names come before lower-case ones.
    std::sort(out.begin(), out.end(), [](auto &a, auto &b) { return a.first < b.first; });
    return out;
}

} // namespace

// Both limits come from the profile, by default 8 MiB per file and 64 MiB in all; a negative
// setting counts as 0.
size_t SimTree_maxFile(const SimEngine &e) { return (size_t)std::max(0, e.profile.getInt("fs.maxfile", 8 << 20)); }
size_t SimTree_capacity(const SimEngine &e) { return (size_t)std::max(0, e.profile.getInt("fs.capacity", 64 << 20)); }

namespace {

void loadDir(SimEngine &e, SimTree &fs, SimTreeNode &into, const std::string &hostDir, size_t depth) {
    bool ok;
    for (auto &en : hostEntries(hostDir, ok)) {
        // Once the node limit is reached, every folder still loading stops at its next entry.
        if (fs.nodes >= SIMTREE_MAX_NODES) return;
        auto node = std::make_unique<SimTreeNode>();
        node->name = en.first;
        node->date = dateOf(en.second.st_mtime);
        std::string p = hostDir + "/" + en.first;
        if (S_ISDIR(en.second.st_mode)) {
            // A folder that would reach the depth limit is left out together with its contents.
            if (depth + 1 >= SIMTREE_MAX_DEPTH) continue;
            node->dir = true;
            // A folder counts as a node before its contents load.
            fs.nodes++;
            loadDir(e, fs, *node, p, depth + 1);
        } else {
            // The stat size is checked first, and readHostFile checks the bytes actually read
            // against the same limit; used grows only by what was read.
            if ((size_t)en.second.st_size > SimTree_maxFile(e) || fs.used + (size_t)en.second.st_size > SimTree_capacity(e)) continue;
            if (!readHostFile(p, SimTree_maxFile(e), node->data)) continue;
            fs.used += node->data.size();
            fs.nodes++;
        }
        // Keyed by the upper-case name, while the node keeps the host spelling.
        into.kids[SimTree_key(en.first)] = std::move(node);
    }
}

} // namespace

uint32_t SimTree_crc32(const std::string &data) {
    uint32_t crc = 0xffffffffu;
    for (unsigned char b : data) {
        crc ^= b;
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the constant
        // is XORed in only then; the result is inverted at the end.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string SimTree_clockDate(const SimEngine &e) {
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    // The clock reads as two-digit year/month/day,hour:minute:second. "05/01/14,09:30:00+00" gives
    // "2005-01-14 09:30:00", and any unparsed field makes it 2005-01-01 00:00:00.
    if (std::sscanf(e.profile.get("clock").c_str(), "%2d/%2d/%2d,%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        y = 5, mo = 1, d = 1, h = mi = s = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + y, mo, d, h, mi, s);
    return buf;
}

bool SimTree_hostFiles(const std::string &dir, std::vector<SimHostFile> &out, std::string &err, size_t maxFiles,
                        size_t maxBytes) {
    out.clear();
    bool ok;
    auto entries = hostEntries(dir, ok);
    if (!ok) {
        err = "cannot read folder " + dir;
        return false;
    }
    for (auto &en : entries) {
        // Stops once maxFiles files are taken; folders, unreadable files and files over maxBytes
        // are skipped without counting.
        if (out.size() >= maxFiles) break;
        SimHostFile f;
        if (!S_ISREG(en.second.st_mode) || !readHostFile(dir + "/" + en.first, maxBytes, f.data)) continue;
        f.name = en.first;
        f.date = dateOf(en.second.st_mtime);
        out.push_back(std::move(f));
    }
    return true;
}

bool SimTree_load(SimEngine &e, const std::string &dir, std::string &err) {
    struct stat st;
    // The folder is checked before the tree is cleared, so a bad path leaves the current tree in
    // place.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        err = "no folder " + dir;
        return false;
    }
    // Only a phone whose state already holds a tree, made by SimTree_of, can load one.
    if (!e.state.count(kStateKey)) {
        err = "this phone has no file system (profile family samsung-b)";
        return false;
    }
    // Loading replaces the whole tree and resets cwd.
    SimTree_clear(e);
    SimTree &fs = SimTree_of(e);
    loadDir(e, fs, fs.root, dir, 0);
    return true;
}

bool SimTree_readFile(SimEngine &e, const std::string &path, std::string &data) {
    SimTree &fs = SimTree_of(e);
    std::vector<std::string> p;
    // The path is read from the root, and a folder or a missing node gives false.
    SimTreeNode *n = SimTree_resolve(fs, "/" + path, p) ? SimTree_find(fs, p) : nullptr;
    if (!n || n->dir) return false;
    data = n->data;
    return true;
}

namespace {

// The folder that holds the path's last part, made on the way where missing
// (stamped with the phone's clock); NULL when the path runs through a file.
SimTreeNode *makeParents(SimEngine &e, SimTree &fs, const std::vector<std::string> &p) {
    SimTreeNode *n = &fs.root;
    // Walks every component except the last; kids[] makes an empty slot where one is missing, and
    // that slot becomes a folder.
    for (size_t i = 0; i + 1 < p.size(); i++) {
        auto &slot = n->kids[SimTree_key(p[i])];
        if (!slot) {
            slot = std::make_unique<SimTreeNode>();
            slot->name = p[i];
            slot->dir = true;
            slot->date = SimTree_clockDate(e);
            fs.nodes++;
        }
        // An existing file in the way stops the walk.
        if (!slot->dir) return nullptr;
        n = slot.get();
    }
    return n;
}

} // namespace

bool SimTree_writeFile(SimEngine &e, const std::string &path, const std::string &data) {
    SimTree &fs = SimTree_of(e);
    std::vector<std::string> p;
    // An empty path would name the root itself.
    if (!SimTree_resolve(fs, "/" + path, p) || p.empty()) return false;
    SimTreeNode *n = makeParents(e, fs, p);
    if (!n) return false;
    auto &slot = n->kids[SimTree_key(p.back())];
    // An existing folder of that name is never overwritten.
    if (slot && slot->dir) return false;
    if (slot) {
        // Taking off the old file's size first means used ends up changed by the size difference.
        fs.used -= slot->data.size();
    } else {
        slot = std::make_unique<SimTreeNode>();
        fs.nodes++;
    }
    slot->name = p.back();
    slot->data = data;
    slot->date = SimTree_clockDate(e);
    fs.used += data.size();
    return true;
}

bool SimTree_makeDir(SimEngine &e, const std::string &path) {
    SimTree &fs = SimTree_of(e);
    std::vector<std::string> p;
    if (!SimTree_resolve(fs, "/" + path, p)) return false;
    p.push_back("."); // every part of the path becomes a folder
    // makeParents makes every component except the last, so the added "." turns each real
    // component into a folder; a file among them gives false.
    return makeParents(e, fs, p) != nullptr;
}

bool SimTree_setDate(SimEngine &e, const std::string &path, const std::string &date) {
    SimTree &fs = SimTree_of(e);
    std::vector<std::string> p;
    // Any node can be redated, including the root through an empty path.
    SimTreeNode *n = SimTree_resolve(fs, "/" + path, p) ? SimTree_find(fs, p) : nullptr;
    if (!n) return false;
    n->date = date;
    return true;
}

void SimTree_clear(SimEngine &e) {
    SimTree &fs = SimTree_of(e);
    // The root node itself stays, so SimTree_of keeps returning the same tree.
    fs.root.kids.clear();
    fs.cwd.clear();
    fs.nodes = fs.used = 0;
}

bool SimTree_list(SimEngine &e, const std::string &path, std::vector<SimFsEntry> &out) {
    SimTree &fs = SimTree_of(e);
    std::vector<std::string> p;
    SimTreeNode *n = SimTree_resolve(fs, "/" + path, p) ? SimTree_find(fs, p) : nullptr;
    if (!n || !n->dir) return false;
    out.clear();
    // Entries come in key order, that is, by upper-cased name.
    for (auto &kv : n->kids) out.push_back({kv.second->name, kv.second->dir, kv.second->data.size(), kv.second->date});
    return true;
}

bool SimTree_remove(SimEngine &e, const std::string &path) {
    SimTree &fs = SimTree_of(e);
    std::vector<std::string> p;
    if (!SimTree_resolve(fs, "/" + path, p) || p.empty()) return false;
    std::string name = p.back();
    p.pop_back();
    SimTreeNode *d = SimTree_find(fs, p);
    if (!d || !d->dir) return false;
    auto it = d->kids.find(SimTree_key(name));
    // Only files and empty folders are removed; the root cannot be, since an empty path is
    // refused.
    if (it == d->kids.end() || (it->second->dir && !it->second->kids.empty())) return false;
    // The counters drop by one node and by the file's size.
    fs.used -= it->second->data.size();
    fs.nodes--;
    d->kids.erase(it);
    return true;
}

void SimTree_use(SimEngine &e) {
    SimTree_of(e);
    // The tree exists after this call even without an fsroot path; a load failure is printed to
    // stderr and leaves the tree as it was.
    std::string dir = SimEngine_profilePath(e, "fsroot");
    std::string err;
    if (!dir.empty() && !SimTree_load(e, dir, err)) std::fprintf(stderr, "handset-sim: %s\n", err.c_str());
}
