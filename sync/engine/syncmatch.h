// The comparer of a data type from the item comparison library, in the form
// the full comparison's pairing uses. Stands on the item comparison library.
#pragma once
#include "sync/engine/syncpair.h"

// Fills ops for the type name: 0, or -94 when the library has no comparer.
int SyncMatch_ops(const char *typeName, SyncPairOps *ops);
