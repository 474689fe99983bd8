// The Samsung E700-family phone store of the simulated handset: +CPBR, +CPBW
// and +CPBF entries with five typed numbers, an e-mail and a note in the memories the profile names. Stands on simpb.
#pragma once
#include "sim/simengine.h"

// Answers +CPBR, +CPBW and +CPBF in the Samsung layout for the memories of
// the profile key pb.samsung (';'-separated, e.g. "ME"); other memories keep
// the standard layout. pb.note = 1 adds the note field (SGH-E800).
void SimSamPb_register(SimEngine &e);
