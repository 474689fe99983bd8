// The Nokia plug-ins' message store (interface 11) in the block's SMS record:
// listing, storing, deleting and sending messages over NokiaCore, the service
// centre, and incoming messages handed to the host. Stands on nkutil.h.
#pragma once
#include "handsets/nokia/nkutil.h"

// Fills the block's SMS record, makes the store's state and puts the
// incoming-message handler into the block; -2 when out of memory.
int NkSms_attach(NkPlugState *st);
// Takes the handler out of the block and frees the state.
void NkSms_detach(NkPlugState *st);
