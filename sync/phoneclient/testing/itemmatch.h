// ItemMatch: the item comparison library's parsed items as the comparer the
// engine's pairing takes, for tests that run the engine with real contact
// comparison; and a check that two sides hold the same contacts. Stands on
// the item comparison library and the pairing's comparer form.
#pragma once
#include <string>
#include <vector>

#include "sync/engine/syncpair.h"

// A comparer source for SyncEng::SetComparerSource.
int ItemMatch_source(const char *typeName, SyncPairOps *ops);

// Empty when each card of a has exactly one card of b that the library calls
// the same contact and the other way round; else what is unmatched.
std::string ItemMatch_sameContacts(const std::vector<std::string> &a, const std::vector<std::string> &b);
