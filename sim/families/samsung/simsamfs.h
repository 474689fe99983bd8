// The Samsung E700-family file system of the simulated handset (+FSIF, +FSCD,
// +FSDI, +FSDL, +FSFR, +FSFW, +FSFE) over the sim's file tree. Stands on simengine and simtree.
#pragma once
#include "sim/simengine.h"

// Adds the file commands to the engine's table and loads the tree the profile
// names (key fsroot, a folder relative to the profile file); an empty tree
// when there is none.
void SimSamFs_register(SimEngine &e);
