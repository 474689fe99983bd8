// Telephone numbers of a contact into a PIM's numbered slots, with the
// untyped numbers of a peer (a SIM entry, a plain TEL) put back into the slots
// they were given from. Stands on the vCard reader.
#include "pim/common/telpair.h"

#include <memory>

#include "base/absfile.h"
#include "msoth/vcard.h"
#include "pim/common/vcfitems.h"

namespace {

// A number with none of these is untyped: it fits no slot of its own.
const int kKindBits = VCARD_HOME | VCARD_WORK | VCARD_CELL | VCARD_PAGER | VCARD_FAX | VCARD_VOICE;
bool untyped(int bits) { return (bits & kKindBits) == 0; }

bool fits(int slotBits, int propBits) { return (slotBits & propBits) == slotBits; }

struct VcardDel {
    void operator()(Vcard *v) const { Vcard_delete(v); }
};

} // namespace

std::string PimTel_filter(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= 127) break;
        if ((c >= '0' && c <= '9') || c == ',' || c == '+') out += c;
    }
    return out;
}

PimTelPairing PimTel_pair(AbsFile *nullItem, const PimTelSlots &slots, const std::vector<std::string> &current) {
    PimTelPairing out;
    if (!nullItem) return out;
    AbsFile_seek(nullItem, 0, ABSFILE_SEEK_SET);
    std::unique_ptr<Vcard, VcardDel> vc(Vcard_new(nullItem));
    if (!vc) return out;
    const int count = (int)slots.bits.size();
    std::vector<bool> typedTaken((size_t)count, false);
    int wanted = 0;
    for (;;) {
        int type = 0, bits = 0;
        char value[512];
        int len = sizeof value;
        if (Vcard_get(vc.get(), &type, &bits, value, &len, nullptr, 0) != 1 || type == VCARD_CLOSE) break;
        if (type != VCARD_TEL) continue;
        if (untyped(bits)) {
            ++wanted;
            continue;
        }
        for (int i = 0; i < count; ++i)
            if (!typedTaken[(size_t)i] && fits(slots.bits[(size_t)i], VcfItems_telBits(bits))) {
                typedTaken[(size_t)i] = true;
                break;
            }
    }
    for (int slot : slots.outOrder) {
        if ((int)out.slots.size() >= wanted) break;
        if (slot < 0 || slot >= count || typedTaken[(size_t)slot]) continue;
        if (slot >= (int)current.size() || current[(size_t)slot].empty()) continue; // nothing went out from it
        out.slots.push_back(slot);
        out.old.push_back(PimTel_filter(current[(size_t)slot]));
    }
    return out;
}

std::vector<int> PimTel_place(const std::vector<PimTel> &tels, const PimTelSlots &slots, const PimTelPairing &pairing) {
    const int count = (int)slots.bits.size();
    std::vector<int> at(tels.size(), -1);
    std::vector<bool> used((size_t)count, false);
    auto put = [&](size_t e, int slot) {
        at[e] = slot;
        used[(size_t)slot] = true;
    };
    // A number that names its place but no kind is a voice number there:
    // TEL;WORK is the business number, never a home number by default.
    for (size_t e = 0; e < tels.size(); ++e)
        for (int i = 0; i < count && at[e] < 0; ++i)
            if (!used[(size_t)i] && fits(slots.bits[(size_t)i], VcfItems_telBits(tels[e].bits))) put(e, i);
    for (int sameNumber = 1; sameNumber >= 0; --sameNumber)
        for (size_t e = 0; e < tels.size(); ++e) {
            if (at[e] >= 0 || !untyped(tels[e].bits)) continue;
            for (size_t p = 0; p < pairing.slots.size() && at[e] < 0; ++p) {
                int slot = pairing.slots[p];
                if (slot >= 0 && slot < count && !used[(size_t)slot] &&
                    (!sameNumber || pairing.old[p] == PimTel_filter(tels[e].value)))
                    put(e, slot);
            }
        }
    for (size_t e = 0; e < tels.size(); ++e)
        for (int i = 0; i < count && at[e] < 0; ++i)
            if (!used[(size_t)i]) put(e, i);
    return at;
}
