// The Nokia plug-ins' logos and pictures (interface 22) in the block's logo
// record: startup and operator logos and numbered pictures as picture files
// through NokiaCore's bitmap operations. Stands on nkutil.h and the picture records.
#pragma once
#include "handsets/nokia/nkutil.h"

// Fills the block's logo record and makes its state; -2 when out of memory.
int NkLogo_attach(NkPlugState *st);
// Closes the temporary files and frees the state.
void NkLogo_detach(NkPlugState *st);
