// Which command tables a simulated handset answers: the standard ones, and
// those of the protocol families its profile names (key family). Stands on simengine.
#pragma once
#include "sim/simengine.h"

// One kind of phone a family module serves: the name a profile gives in its
// family key ("samsung-b"), and the command tables it adds to the engine.
struct SimFamilyKind {
    const char *name;
    void (*add[4])(SimEngine &);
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
