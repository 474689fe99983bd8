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
// A phonebook index: 1 to 6 digits.
bool SimPb_index(const std::string &s, int &v);

// One entry as a listing line ("<prefix>: <i>,..."), in a family's layout.
using SimPbLine = std::string (*)(SimEngine &e, const char *prefix, int idx, const SimPbEntry &en);
// The set forms over one memory, each entry answered by line: +CPBR=<i>[,<j>]
// and +CPBF="<start of name>" (case folded).
SimResult SimPb_readRange(SimEngine &e, const SimCmd &c, SimPbMemory &m, SimPbLine line);
SimResult SimPb_findName(SimEngine &e, const SimCmd &c, SimPbMemory &m, SimPbLine line);
