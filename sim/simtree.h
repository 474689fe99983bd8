// The simulated handset's file tree: an in-memory folder tree the file
// commands of several families (the Samsung E700 family's +FS commands, the
// ST55's +QF commands) work on, loaded from a host folder, with the phone's
// limits. Stands on simengine.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/simengine.h"

// What the tree holds at most; a folder beyond it is cut.
enum { SIMTREE_MAX_DEPTH = 8, SIMTREE_MAX_NODES = 4096, SIMTREE_MAX_NAME = 128, SIMTREE_MAX_PATH = 255 };

struct SimTreeNode {
    std::string name; // as the phone shows it
    bool dir = false;
    std::string data;
    std::string date;                                         // "YYYY-MM-DD hh:mm:ss"
    std::map<std::string, std::unique_ptr<SimTreeNode>> kids; // SimTree_key(name) -> entry
};

struct SimTree {
    SimTreeNode root;
    std::vector<std::string> cwd; // the phone's current folder
    size_t nodes = 0;
    size_t used = 0;
};

// The phone's tree, made empty on first use.
SimTree &SimTree_of(SimEngine &e);
// Loads the tree the profile names (key fsroot, a folder relative to the
// profile file); an empty tree when there is none.
void SimTree_use(SimEngine &e);

// The key a name is found under: names are found without regard to case.
std::string SimTree_key(const std::string &name);
// A name the phone can carry inside a quoted AT parameter and keep as one path component.
bool SimTree_validName(const std::string &name);
// "/a/b" of path components ("/" for none).
std::string SimTree_pathText(const std::vector<std::string> &comps);
// A path as the phone reads it: absolute, or from its current folder; "."
// stays, ".." climbs but never above the root. False when malformed.
bool SimTree_resolve(const SimTree &t, const std::string &arg, std::vector<std::string> &out);
// The entry of path components, NULL when none.
SimTreeNode *SimTree_find(SimTree &t, const std::vector<std::string> &comps);
// The phone's limits: the largest file (fs.maxfile) and what all files may take (fs.capacity).
size_t SimTree_maxFile(const SimEngine &e);
size_t SimTree_capacity(const SimEngine &e);

// Replaces the tree by a copy of a host folder (sub-folders included; links,
// special files and names the phone cannot show are left out). Changes the
// phone makes stay in memory: the host folder is never written. False with
// the reason in err when the folder cannot be read.
bool SimTree_load(SimEngine &e, const std::string &dir, std::string &err);
// A file of the tree by its phone path ("/Sounds/a.mid"); false when none.
bool SimTree_readFile(SimEngine &e, const std::string &path, std::string &data);
// Creates or replaces a file (missing folders are made), stamped with the
// phone's clock; false when the path is malformed or runs through a file.
bool SimTree_writeFile(SimEngine &e, const std::string &path, const std::string &data);

// One entry of a folder as the phone lists it.
struct SimFsEntry {
    std::string name;
    bool dir = false;
    size_t size = 0;
    std::string date; // "YYYY-MM-DD hh:mm:ss"
};
// The entries of a folder by its phone path, in name order; false when the
// path names no folder.
bool SimTree_list(SimEngine &e, const std::string &path, std::vector<SimFsEntry> &out);
// Removes a file, or a folder that is empty; false when there is none (or
// the folder still holds entries).
bool SimTree_remove(SimEngine &e, const std::string &path);
// Makes a folder and the folders on its way; false when the path is
// malformed or runs through a file.
bool SimTree_makeDir(SimEngine &e, const std::string &path);
// The date an entry is listed with, as text as it stands (a phone with a
// broken clock lists what it has); false when there is no such entry.
bool SimTree_setDate(SimEngine &e, const std::string &path, const std::string &date);
// Empties the tree (the folder it was loaded from is not touched).
void SimTree_clear(SimEngine &e);

// CRC-32 (IEEE 802.3, as zlib computes it) of a whole content, as phones
// announce it for a transfer.
uint32_t SimTree_crc32(const std::string &data);

// One regular file of a host folder, for the media stores too.
struct SimHostFile {
    std::string name; // the file name
    std::string data;
    std::string date; // "YYYY-MM-DD hh:mm:ss", local time of the last change
};
// The regular files directly inside dir, sorted by name, at most maxFiles of
// at most maxBytes each; names with control bytes, '"' or '\' are left out.
bool SimTree_hostFiles(const std::string &dir, std::vector<SimHostFile> &out, std::string &err, size_t maxFiles = 256,
                       size_t maxBytes = 1 << 20);
// The phone's clock ("yy/MM/dd,hh:mm:ss+zz") as "YYYY-MM-DD hh:mm:ss".
std::string SimTree_clockDate(const SimEngine &e);
