// Adapter from the item comparison library to the pairing's comparer.
// Stands on the item comparison library.
#include "sync/engine/syncmatch.h"

#include "base/qelerr.h"

int SyncMatch_ops(const char *typeName, SyncPairOps *ops) {
    (void)typeName;
    (void)ops;
    return ERR_NOTSUPP;
}
