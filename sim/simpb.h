// The simulated handset's phonebook commands (3GPP TS 27.007 +CPBS, +CPBR,
// +CPBW, +CPBF) over the profile's memories, names in the host's character set. Stands on simengine and simcs.
#pragma once
#include "sim/simengine.h"

// Adds the phonebook commands to the engine's table.
void SimPb_register(SimEngine &e);
