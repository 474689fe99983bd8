// VcfItems: a contact card as the list of its items, and which of them a
// store's field rows take (what a store is given of a card, and which of its
// fields each item of a card it sent stands in). Stands on the vCard reader
// and writer and the stores' field records.
#pragma once
#include <string>
#include <vector>

#include "base/absfile.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"

// One property of a card: its kind and type bits as the vCard reader gives
// them, its upper-cased name and its value (N and ADR raw).
struct VcfItem {
    int type = 0;
    int flags = 0;
    std::string name, text;
    bool operator==(const VcfItem &o) const { return type == o.type && flags == o.flags && text == o.text; }
};

// Room for a property's value beyond the card's own length.
enum { VCFITEMS_TEXT_SIZE = 1024 };

// Every property of the card in af between its BEGIN and its END, read from
// the stream's start. 0, -2 when memory runs out, or a stream error (what
// was read stays in out).
int VcfItems_read(AbsFile *af, std::vector<VcfItem> &out);
// The card of a text.
std::vector<VcfItem> VcfItems_ofText(const std::string &text);
// Writes one item: N as its raw value, ADR split into its record; kinds no
// store holds (extensions and the card's frame) write nothing. 0 or a stream
// error.
int VcfItems_emit(Vcard *vc, const VcfItem &item);
// A whole card of the items, or "" when it cannot be written.
std::string VcfItems_text(const std::vector<VcfItem> &items);

// The type bits a TEL is filed by: one that names its place (HOME, WORK)
// but no kind (VOICE, CELL, FAX, PAGER) is a voice number there, as vCard
// 2.1 reads it. A TEL without either says nothing of where it belongs (a SIM
// entry's one number) and keeps its bits.
int VcfItems_telBits(int flags);

// Which item each of the field rows takes, as a store fitting the card into
// its rows does: each row in order the first item left of its kind that
// carries at least the row's type bits, when its text has two characters or more;
// then each item left with a text, in order, the first row of its kind left.
// A store with one number row gives it the mobile, else the first voice
// number (business, home, other), a fax or pager only when there is no other.
// One index per row, -1 for a row left empty; leftover (may be null) gets
// 1 for each row an item took in the second pass.
std::vector<int> VcfItems_fit(const std::vector<VcfItem> &items, const VcfFieldList *fields,
                              std::vector<char> *leftover = nullptr);
