// The simulated handset's phonebook commands (3GPP TS 27.007 +CPBS, +CPBR,
// +CPBW, +CPBF) over the profile's memories, names in the host's character set. Stands on simengine and simcs.
#pragma once
#include "sim/simengine.h"

// Adds the phonebook commands to the engine's table.
void SimPb_register(SimEngine &e);

// The standard answers, for families that answer some memories in a layout
// of their own and leave the others to these.
SimResult SimPb_cpbr(SimEngine &e, const SimCmd &c);
SimResult SimPb_cpbw(SimEngine &e, const SimCmd &c);
SimResult SimPb_cpbf(SimEngine &e, const SimCmd &c);
// A dial string a phonebook keeps: digits, * # p w, and '+' in front.
bool SimPb_validNumber(const std::string &n);
