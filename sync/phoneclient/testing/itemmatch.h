// ItemMatch: a check for sync tests that two sides hold the same contacts,
// as the item comparison library tells contacts apart. Stands on the item
// comparison library.
#pragma once
#include <string>
#include <vector>

// Empty when each card of a has exactly one card of b that the library calls
// the same contact and the other way round; else what is unmatched.
std::string ItemMatch_sameContacts(const std::vector<std::string> &a, const std::vector<std::string> &b);
