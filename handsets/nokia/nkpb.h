// The Nokia plug-ins' phonebook (12), contacts (13) and caller groups (14) in
// the block's records: vCards to and from NokiaCore's memory entries and
// caller-group bitmaps, and the walks over a memory. Stands on nkutil.h and the vCard reader.
#pragma once
#include "handsets/nokia/nkutil.h"

enum { NKPB_PB = 0x1, NKPB_CARD = 0x2, NKPB_GRP = 0x4 };

// Fills the records named by which (NKPB_*) and makes their state; -2 when out of memory.
int NkPb_attach(NkPlugState *st, unsigned which);
// Frees the state and closes the temporary files.
void NkPb_detach(NkPlugState *st);
