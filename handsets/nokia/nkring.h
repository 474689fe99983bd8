// The Nokia plug-ins' ring-tone record in the block (kept there, handed out
// by none): tones read and written as tone files through NokiaCore's ringtone
// operations, and tones played on the phone. Stands on nkutil.h and the tone records.
#pragma once
#include "handsets/nokia/nkutil.h"

// Fills the block's ring-tone record and makes its state; -2 when out of memory.
int NkRing_attach(NkPlugState *st);
// Closes the temporary files and frees the state.
void NkRing_detach(NkPlugState *st);
