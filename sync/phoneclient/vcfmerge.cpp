// VcfMerge: a contact fitted into a phonebook's fields, and card equality
// for the phone-side change log. Stands on the vCard reader and writer.
#include "sync/phoneclient/vcfmerge.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"
#include "base/stdout.h"
#include "pim/common/pimtext.h"
#include "pim/common/vcfitems.h"

namespace {

struct VcardDel {
    void operator()(Vcard *vc) const { Vcard_delete(vc); }
};
using VcardPtr = std::unique_ptr<Vcard, VcardDel>;

bool includes(int flags, int wanted) { return (flags & wanted) == wanted; }

bool namesSomeone(const std::string &n) {
    VcardName v;
    VcardName_clear(&v);
    VcardName_dec(&v, n.c_str());
    return v.family[0] || v.given[0] || v.additional[0] || v.prefix[0] || v.suffix[0];
}

// A phone refuses an entry without a name (and its user could not find one):
// a card that names no person goes out named by its company, else its
// formatted name or e-mail, else its number.
std::string standInName(const std::vector<VcfItem> &items) {
    for (int type : {VCARD_ORG, VCARD_FN, VCARD_EMAIL, VCARD_TEL})
        for (const VcfItem &it : items) {
            if (it.type != type) continue;
            std::string text = type == VCARD_ORG ? PimText_orgFromVcard(it.text) : it.text;
            if (!text.empty()) return text;
        }
    return "";
}

int emitStandIn(Vcard *vc, const std::string &text) {
    VcardName name;
    VcardName_clear(&name);
    const std::string family = CutUtf8(text, sizeof name.family - 1);
    memcpy(name.family, family.c_str(), family.size() + 1);
    return Vcard_addNameExt(vc, &name);
}

} // namespace

int VcfMerge_emitField(Vcard *vc, int type, int flags, const char *text) {
    if (!text) text = "";
    if (type != VCARD_N) {
        VcfItem item;
        item.type = type;
        item.flags = flags;
        item.text = text;
        return VcfItems_emit(vc, item);
    }
    // An empty name would clear the entry's name: the phone keeps its own.
    if (!*text) return 0;
    VcardName name;
    VcardName_clear(&name);
    VcardName_dec(&name, text);
    return Vcard_addNameExt(vc, &name);
}

int VcfMerge_merge(AbsFile *src, AbsFile *out, const VcfFieldList *fields) {
    if (!src || !out) return ERR_ARG;
    std::vector<VcfItem> items;
    int r = VcfItems_read(src, items);
    if (r < 0) return r;

    VcardPtr vc(Vcard_new(out));
    if (!vc) return ERR_NOMEM;
    r = Vcard_addBeg(vc.get());
    // Each field of the phone takes the first item of its kind that carries
    // at least the field's type bits; items nobody took then fill unused
    // fields of the same kind, with the field's type bits, so the phone
    // files them where it can. Fields still empty are left out: the card
    // replaces the phone's entry whole, and an empty property would only
    // take room on the phone.
    std::vector<char> leftover;
    const std::vector<int> at = VcfItems_fit(items, fields, &leftover);
    bool named = false;
    for (size_t row = 0; r >= 0 && row < at.size(); ++row) {
        const bool nameRow = fields->rows[row].type == VCARD_N && !named;
        if (nameRow) named = true;
        const VcfItem *it = at[row] >= 0 ? &items[static_cast<size_t>(at[row])] : nullptr;
        if (nameRow && !(it && namesSomeone(it->text))) {
            const std::string standIn = standInName(items);
            if (!standIn.empty()) r = emitStandIn(vc.get(), standIn);
            continue;
        }
        if (!it || leftover[row]) continue;
        r = VcfMerge_emitField(vc.get(), it->type, it->flags, it->text.c_str());
    }
    for (size_t i = 0; r >= 0 && i < items.size(); ++i)
        for (size_t row = 0; row < at.size(); ++row)
            if (leftover[row] && at[row] == static_cast<int>(i)) {
                r = VcfMerge_emitField(vc.get(), items[i].type, fields->rows[row].params, items[i].text.c_str());
                break;
            }
    if (r >= 0) r = Vcard_addEnd(vc.get());
    return r < 0 ? r : 0;
}

int VcfMerge_equal(AbsFile *phone, AbsFile *snapshot) {
    if (!phone || !snapshot) return 0;
    std::vector<VcfItem> a, b;
    if (VcfItems_read(phone, a) < 0 || VcfItems_read(snapshot, b) < 0) return 0;
    for (const VcfItem &x : a) {
        auto it = b.begin();
        for (; it != b.end(); ++it)
            if (it->type == x.type && includes(it->flags, x.flags) && it->text == x.text) break;
        if (it == b.end()) return 0;
        Stdout_printf("%s ==== %s \n", x.text.c_str(), it->text.c_str());
        b.erase(it);
    }
    return b.empty() ? 1 : 0;
}
