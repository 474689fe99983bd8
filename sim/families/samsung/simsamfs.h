// The Samsung E700-family file system of the simulated handset (+FSIF, +FSCD,
// +FSDI, +FSDL, +FSFR, +FSFW, +FSFE) over an in-memory tree loaded from a host folder. Stands on simengine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/simengine.h"

// Adds the file commands to the engine's table and loads the tree the profile
// names (key fsroot, a folder relative to the profile file); an empty tree
// when there is none.
void SimSamFs_register(SimEngine &e);

// The tree alone, loaded from the profile's fsroot as SimSamFs_register
// loads it, for a family that reaches it through file commands of its own.
void SimSamFs_useTree(SimEngine &e);

// Replaces the tree by a copy of a host folder (sub-folders included; links,
// special files and names the phone cannot show are left out). Changes the
// phone makes stay in memory: the host folder is never written. False with
// the reason in err when the folder cannot be read.
bool SimSamFs_load(SimEngine &e, const std::string &dir, std::string &err);
// A file of the tree by its phone path ("/Sounds/a.mid"); false when none.
bool SimSamFs_readFile(SimEngine &e, const std::string &path, std::string &data);
// Creates or replaces a file (missing folders are made), stamped with the
// phone's clock; false when the path is malformed or runs through a file.
bool SimSamFs_writeFile(SimEngine &e, const std::string &path, const std::string &data);

// One entry of a folder as the phone lists it.
struct SimFsEntry {
    std::string name;
    bool dir = false;
    size_t size = 0;
    std::string date; // "YYYY-MM-DD hh:mm:ss"
};
// The entries of a folder by its phone path, in name order; false when the
// path names no folder.
bool SimSamFs_list(SimEngine &e, const std::string &path, std::vector<SimFsEntry> &out);
// Removes a file, or a folder that is empty; false when there is none (or
// the folder still holds entries).
bool SimSamFs_remove(SimEngine &e, const std::string &path);

// Makes a folder and the folders on its way; false when the path is
// malformed or runs through a file.
bool SimSamFs_makeDir(SimEngine &e, const std::string &path);
// The date an entry is listed with, as text as it stands (a phone with a
// broken clock lists what it has); false when there is no such entry.
bool SimSamFs_setDate(SimEngine &e, const std::string &path, const std::string &date);
// Empties the tree (the folder it was loaded from is not touched).
void SimSamFs_clear(SimEngine &e);

// CRC-32 (IEEE 802.3, as zlib computes it) of a whole content, as Samsung
// phones announce it for every transfer.
uint32_t SimSamFs_crc32(const std::string &data);

// One regular file of a host folder, for the media stores too.
struct SimHostFile {
    std::string name; // the file name
    std::string data;
    std::string date; // "YYYY-MM-DD hh:mm:ss", local time of the last change
};
// The regular files directly inside dir, sorted by name, at most maxFiles of
// at most maxBytes each; names with control bytes, '"' or '\' are left out.
bool SimSamFs_hostFiles(const std::string &dir, std::vector<SimHostFile> &out, std::string &err, size_t maxFiles = 256,
                        size_t maxBytes = 1 << 20);
// The phone's clock ("yy/MM/dd,hh:mm:ss+zz") as "YYYY-MM-DD hh:mm:ss".
std::string SimSamFs_clockDate(const SimEngine &e);
