// Telephone numbers of a contact into a PIM's numbered slots, with the
// untyped numbers of a peer (a SIM entry, a plain TEL) put back into the slots
// they were given from. Stands on the vCard reader.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

typedef struct AbsFile AbsFile;

// A PIM's telephone slots: the vCard type bits each one takes, in the order
// a vCard fills them, and the slots in the order the PIM writes its numbers
// into a vCard.
struct PimTelSlots {
    std::vector<int> bits;     // per slot, in fill order
    std::vector<int> outOrder; // slot indexes, in write order
};

// The slots of a PIM's table whose rows carry their type bits in member bits.
template <class Row, size_t N>
PimTelSlots PimTel_slotsOf(const Row (&rows)[N], int Row::*bits, const int (&outOrder)[N]) {
    PimTelSlots s;
    for (const Row &r : rows) s.bits.push_back(r.*bits);
    s.outOrder.assign(outOrder, outOrder + N);
    return s;
}

// One TEL as read: its type bits and its value.
struct PimTel {
    int bits;
    std::string value;
};

// The slots a peer's untyped numbers stand for, in the order the peer got
// them, each with the number it got (as PimTel_filter gives it).
struct PimTelPairing {
    std::vector<int> slots;
    std::vector<std::string> old;
};

// A number's characters that count: "0" to "9", "," and "+", in order, at most 127.
std::string PimTel_filter(const std::string &text);

// Which of the contact's numbers the peer's untyped fields hold. nullItem is
// the null item of the peer's fields (its TELs tell which fields it has);
// current[i] is slot i's number as the PIM writes it into a vCard ("" when it
// writes none). The peer got the numbers in write order: its typed fields
// took the slots they fit, its untyped ones the next numbers there were.
PimTelPairing PimTel_pair(AbsFile *nullItem, const PimTelSlots &slots, const std::vector<std::string> &current);

// The slot for each number (-1: none left, the number is dropped). Each typed
// number takes the first free slot it fits (by VcfItems_telBits); untyped ones go back into the
// slots they are paired with (the same number keeps its slot, the others
// follow in order); the rest take the first free slots in fill order.
std::vector<int> PimTel_place(const std::vector<PimTel> &tels, const PimTelSlots &slots, const PimTelPairing &pairing);
