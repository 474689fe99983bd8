// CardProps: what the carry tests write and compare of a contact: a card of
// property lines, its properties as a sorted list, and a store's field row.
// Stands on the card items.
#pragma once
#include <string>
#include <tuple>
#include <vector>

#include "msoth/msitf.h"
#include "pim/common/vcfitems.h"

using CardProp = std::tuple<int, int, std::string>;

// A vCard 2.1 of the lines between its frame.
std::string CardProps_card(const std::vector<std::string> &lines);
// The card's properties but its VERSION (kind, type bits, value), sorted.
std::vector<CardProp> CardProps_of(const std::string &text);
// A field row of a kind and type bits, its whole value max long (0: no limit).
VcfFieldInfo CardProps_row(int type, int params, int max = 0);
