// A comparer for engine tests that do not need the item comparison library:
// two items are the same when their texts are equal. Offered both plainly and
// with a parsed form and match key. Stands on the pairing's comparer form.
#pragma once
#include "sync/engine/syncpair.h"

// Fills ops for any type name; indexed chooses the parsed, keyed form.
int TextMatch_ops(const char *typeName, SyncPairOps *ops, bool indexed);
// Comparer sources for SyncEng::SetComparerSource.
int TextMatch_plainSource(const char *typeName, SyncPairOps *ops);
int TextMatch_indexedSource(const char *typeName, SyncPairOps *ops);
// Comparisons made through either form since the last reset.
long TextMatch_comparisons();
void TextMatch_reset();
