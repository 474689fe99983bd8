// Which command tables a simulated handset answers: the standard ones, and
// those of the protocol families its profile names (key family). Stands on simengine.
#pragma once
#include <string>
#include <vector>

#include "sim/simengine.h"

// What a kind offers the host side of the simulator beyond its command
// tables: a cable that opens, a file tree or media slots the tests fill and
// read, its own control commands. Every member may be null.
struct SimFamilyHost {
    void (*linkOpened)(SimEngine &);
    bool (*loadTree)(SimEngine &, const std::string &dir, std::string &err);
    bool (*readFile)(SimEngine &, const std::string &path, std::string &data);
    bool (*writeFile)(SimEngine &, const std::string &path, const std::string &data);
    bool (*mediaSlot)(SimEngine &, int store, int slot, std::string &name, std::string &data);
    const char *control; // first word of its control commands ("obex ...")
    int (*controlFn)(SimEngine &, const std::string &args, std::string &out);
};

// One kind of phone a family module serves: the name a profile gives in its
// family key ("samsung-b"), the command tables it adds to the engine, and
// what it offers the host side (may be null).
struct SimFamilyKind {
    const char *name;
    void (*add[4])(SimEngine &);
    const SimFamilyHost *host;
};

// A protocol family module (sim/families/<family>/): the kinds it serves.
// Each module defines `const SimFamily SimFamily_<folder>`; the build finds
// the folders and lists them, so adding a family touches no shared file.
struct SimFamily {
    const char *name;
    const SimFamilyKind *kinds;
    int count;
};

// Registers the standard tables, then those of each kind the profile's family
// key names (';'-separated, in that order: a later table may answer a command
// an earlier one does). False when a name is not known (the others stay).
bool SimFamily_register(SimEngine &e);

// The kind of that name among every family module; NULL when none serves it.
const SimFamilyKind *SimFamily_find(const std::string &kind);

// The host offers of the kinds the profile's family key names, last first:
// a later kind wins, as it does for commands.
std::vector<const SimFamilyHost *> SimFamily_hosts(const SimEngine &e);
