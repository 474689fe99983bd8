// The simulated handset's standard commands: V.250 basics, identity, character
// set, battery, signal, clock, own number, network and indication settings. Stands on simengine.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "sim/simengine.h"

// Adds the standard commands to the engine's table.
void SimCommands_register(SimEngine &e);

// Reads a parameter-range list such as "(0-2),(0,1),,(0-3)" into one value set
// per parameter (an empty item gives an empty set); false when it is malformed.
bool SimCommands_parseRanges(const std::string &text, std::vector<std::set<int>> &out);
// The unquoted, upper-case names of a list such as "\"GSM\",\"UCS2\"".
std::vector<std::string> SimCommands_names(const std::string &list);
