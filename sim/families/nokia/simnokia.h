// The simulated Nokia phones: no AT commands, but the storage libgammu's dummy
// driver keeps a phone in (files, phonebook cards, messages), one folder a phone. Stands on simfamily and the standard library.
#pragma once
#include <string>

#include "sim/simfamily.h"

// One simulated Nokia: what the phone says it is and the storage it starts from.
struct SimNokiaProfile {
    const char *name;     // "nokia-7210"
    const char *model;    // "7210"
    const char *code;     // product code, "NHL-4"
    const char *features; // the gammurc "features =" line (libgammu's names), or ""
    const char *data;     // folder of sim/data holding the storage
};

// The profile of that name; NULL when there is none.
const SimNokiaProfile *SimNokia_profile(const std::string &name);

// Copies the profile's storage into dir (made when missing, emptied first) and
// writes dir/gammurc for the dummy driver on it. True with the gammurc's path
// in rc; false with the reason in err.
bool SimNokia_prepare(const std::string &profile, const std::string &dir, std::string &rc, std::string &err);

extern const SimFamily SimFamily_nokia;
