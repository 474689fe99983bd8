// Which command tables a simulated handset answers: the standard ones, and
// those of the maker's family that the profile names (key family). Stands on the command modules.
#pragma once
#include "sim/simengine.h"

// Registers the standard tables, then the profile's family tables; false when
// the profile names a family that is not known (the standard tables stay).
bool SimFamily_register(SimEngine &e);
