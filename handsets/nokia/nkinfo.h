// The Nokia plug-ins' phone information (interface 15) in the block's
// information record, over NokiaCore's identity, clock and status reads. Stands on nkutil.h.
#pragma once
#include "handsets/nokia/nkutil.h"

// Fills the block's information record.
void NkInfo_attach(NkPlugState *st);
