// VcfItems: a contact card as the list of its items, and which of them a
// store's field rows take. Stands on the vCard reader and writer.
#include "pim/common/vcfitems.h"

#include <memory>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/vcardaddr.h"

namespace {

struct VcardDel {
    void operator()(Vcard *vc) const { Vcard_delete(vc); }
};
using VcardPtr = std::unique_ptr<Vcard, VcardDel>;

struct BufDel {
    void operator()(AbsFile *af) const { MemBuf_delete(af); }
};
using BufPtr = std::unique_ptr<AbsFile, BufDel>;

const int kPlaces = VCARD_HOME | VCARD_WORK;
const int kTelKinds = VCARD_VOICE | VCARD_CELL | VCARD_FAX | VCARD_PAGER;

bool includes(int flags, int wanted) { return (flags & wanted) == wanted; }

int bitsOf(const VcfItem &item) { return item.type == VCARD_TEL ? VcfItems_telBits(item.flags) : item.flags; }

// A store with one number slot holds the number the person is reached on:
// the mobile, else the first voice number in the order a PIM lists them
// (business, home, other); a fax or a pager only when there is no voice
// number. A number of no kind at all is such a store's own (a SIM's entry,
// an edit carried in its form): it stands with the mobile. Lower is better.
int oneSlotRank(const VcfItem &item) {
    const int b = VcfItems_telBits(item.flags);
    if ((b & VCARD_CELL) || !(b & (kPlaces | kTelKinds))) return 0;
    if (b & (VCARD_FAX | VCARD_PAGER)) return 4;
    if (b & VCARD_WORK) return 1;
    if (b & VCARD_HOME) return 2;
    return 3;
}

// The item a store's only number slot takes: -1 when no number has two
// characters or more.
int oneSlotPick(const std::vector<VcfItem> &items, const std::vector<char> &taken) {
    int best = -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (taken[i] || items[i].type != VCARD_TEL || items[i].text.size() < 2) continue;
        if (best < 0 || oneSlotRank(items[i]) < oneSlotRank(items[static_cast<size_t>(best)])) best = static_cast<int>(i);
    }
    return best;
}

} // namespace

int VcfItems_read(AbsFile *af, std::vector<VcfItem> &out) {
    if (!af) return ERR_ARG;
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    VcardPtr vc(Vcard_new(af));
    if (!vc) return ERR_NOMEM;
    // A value is never longer than the card it stands in (three times that
    // where a local character set becomes UTF-8): none is cut.
    const int whole = AbsFile_length(af);
    std::vector<char> value(static_cast<size_t>(whole > 0 && whole < (1 << 28) ? 3 * whole + 1 : 0) +
                            VCFITEMS_TEXT_SIZE);
    char name[32];
    for (;;) {
        int type = 0, flags = 0, len = static_cast<int>(value.size());
        int r = Vcard_get(vc.get(), &type, &flags, value.data(), &len, name, sizeof name);
        if (r <= 0) return r;
        if (type == VCARD_OPEN) continue;
        if (type == VCARD_CLOSE) return 0;
        value.back() = '\0';
        VcfItem item;
        item.type = type;
        item.flags = flags;
        item.name = name;
        item.text = value.data();
        out.push_back(std::move(item));
    }
}

std::vector<VcfItem> VcfItems_ofText(const std::string &text) {
    std::vector<VcfItem> out;
    BufPtr af(MemBuf_new(static_cast<int>(text.size()) + 1, 0));
    if (!af || AbsFile_write(af.get(), text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
        return out;
    VcfItems_read(af.get(), out);
    return out;
}

int VcfItems_emit(Vcard *vc, const VcfItem &item) {
    const char *text = item.text.c_str();
    switch (item.type) {
    case VCARD_N: return Vcard_addName(vc, text);
    case VCARD_FN: return Vcard_addFmtName(vc, text);
    case VCARD_BDAY: return Vcard_addBirthday(vc, text);
    case VCARD_TEL: return Vcard_addTel(vc, item.flags, text);
    case VCARD_EMAIL: return Vcard_addMail(vc, item.flags, text);
    case VCARD_URL: return Vcard_addWeb(vc, item.flags, text);
    case VCARD_ADR: {
        VcardAddr addr;
        VcardAddr_clear(&addr);
        VcardAddr_dec(&addr, text);
        return Vcard_addAddr(vc, item.flags, &addr);
    }
    case VCARD_ORG: return Vcard_addOrganize(vc, text);
    case VCARD_TITLE: return Vcard_addTitle(vc, text);
    case VCARD_NOTE: return Vcard_addNote(vc, text);
    case VCARD_GRP: return Vcard_addGrp(vc, text);
    default: return 0;
    }
}

std::string VcfItems_text(const std::vector<VcfItem> &items) {
    BufPtr af(MemBuf_new(1024, 0));
    if (!af) return std::string();
    VcardPtr vc(Vcard_new(af.get()));
    if (!vc) return std::string();
    int r = Vcard_addBeg(vc.get());
    for (size_t i = 0; r >= 0 && i < items.size(); ++i) r = VcfItems_emit(vc.get(), items[i]);
    if (r >= 0) r = Vcard_addEnd(vc.get());
    if (r < 0) return std::string();
    return std::string(MemBuf_buf(af.get()), static_cast<size_t>(MemBuf_len(af.get())));
}

int VcfItems_telBits(int flags) {
    return (flags & kPlaces) && !(flags & kTelKinds) ? flags | VCARD_VOICE : flags;
}

std::vector<int> VcfItems_fit(const std::vector<VcfItem> &items, const VcfFieldList *fields,
                              std::vector<char> *leftover) {
    const int rows = fields && fields->rows && fields->count > 0 ? fields->count : 0;
    std::vector<int> at(static_cast<size_t>(rows), -1);
    if (leftover) leftover->assign(static_cast<size_t>(rows), 0);
    std::vector<char> taken(items.size(), 0);
    int telRows = 0;
    for (int r = 0; r < rows; ++r) telRows += fields->rows[r].type == VCARD_TEL;
    // A one-character text is no value worth a field of its own (a stray
    // initial, a dash): it only fills a field left over.
    for (int r = 0; r < rows; ++r) {
        const VcfFieldInfo &row = fields->rows[r];
        if (row.type == VCARD_TEL && telRows == 1) {
            const int i = oneSlotPick(items, taken);
            if (i < 0) continue;
            at[static_cast<size_t>(r)] = i;
            taken[static_cast<size_t>(i)] = 1;
            // One without the slot's bits goes with them, as a number left over would.
            if (leftover && !includes(bitsOf(items[static_cast<size_t>(i)]), row.params))
                (*leftover)[static_cast<size_t>(r)] = 1;
            continue;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (taken[i] || items[i].type != row.type || !includes(bitsOf(items[i]), row.params)) continue;
            if (items[i].text.size() >= 2) {
                at[static_cast<size_t>(r)] = static_cast<int>(i);
                taken[i] = 1;
            }
            break;
        }
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (taken[i] || items[i].text.empty()) continue;
        for (int r = 0; r < rows; ++r) {
            if (at[static_cast<size_t>(r)] >= 0 || fields->rows[r].type != items[i].type) continue;
            at[static_cast<size_t>(r)] = static_cast<int>(i);
            taken[i] = 1;
            if (leftover) (*leftover)[static_cast<size_t>(r)] = 1;
            break;
        }
    }
    return at;
}
