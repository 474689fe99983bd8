// SyncCarry: what a contact changed on one side carries onto the item the
// other side holds for it. The source store keeps only the fields its field
// rows name, some in a form of its own (a SIM's one name text and one
// number): the target takes what the source changed, and keeps what the
// source cannot hold and the name it holds when the source's name is the
// same person's. Stands on the card items and their fit into field rows and
// the item matcher's name rules.
#pragma once
#include <string>

#include "msoth/msitf.h"

// The card to write over target (the target store's item, read as that
// store keeps it, in the rows targetFields) in place of source (the
// source's item, of a store with the rows sourceFields; none known: the
// source holds what it sends):
// - the name stays the target's while the matcher calls the source's the
//   same person's and the source's says nothing the target's does not (a
//   source without field rows: the two say the same, each in its store's
//   form); else it is the source's: a name edited on one side carries;
// - each field of the source's rows the target filled from its own item
//   (the one the source was given) takes the source's value there, in the
//   target item's own kind; a value that is what the row keeps of the
//   target's (its text, or its text cut to the row's length) leaves the
//   target's as it is; a field the source left empty goes;
// - the target's items the source's rows never took stay;
// - what else the source sent is added.
// "" when that is the source's card as it stands.
std::string SyncCarry_card(const std::string &source, const VcfFieldList *sourceFields, const std::string &target,
                           const VcfFieldList *targetFields);
