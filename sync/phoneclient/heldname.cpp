// HeldName: the name fields the client wrote, for the one text a phone keeps
// of them. Stands on the vCard name record and the card items.
#include "sync/phoneclient/heldname.h"

#include <string.h>

#include <vector>

#include "base/vcardname.h"
#include "pim/common/vcfitems.h"

namespace {

bool familyOnly(const VcardName &n) { return !n.given[0] && !n.additional[0] && !n.prefix[0] && !n.suffix[0]; }

bool sameFields(const VcardName &a, const VcardName &b) {
    return !strcmp(a.family, b.family) && !strcmp(a.given, b.given) && !strcmp(a.additional, b.additional) &&
           !strcmp(a.prefix, b.prefix) && !strcmp(a.suffix, b.suffix);
}

// The whole text, or its start as a store cut it at its length (a blank
// where the cut fell may be gone too).
bool textOrItsStart(const std::string &text, const std::string &whole) {
    return !text.empty() && whole.compare(0, text.size(), text) == 0;
}

} // namespace

std::string HeldName_of(const std::string &card) {
    for (const VcfItem &it : VcfItems_ofText(card))
        if (it.type == VCARD_N) return it.text;
    return "";
}

std::string HeldName_wrote(const std::string &sent, const std::string &held) {
    const std::string sentN = HeldName_of(sent), heldN = HeldName_of(held);
    if (sentN.empty() || heldN.empty() || sentN == heldN) return "";
    VcardName s, h;
    VcardName_clear(&s);
    VcardName_clear(&h);
    VcardName_dec(&s, sentN.c_str());
    VcardName_dec(&h, heldN.c_str());
    if (!familyOnly(h) || sameFields(s, h)) return "";
    char shown[sizeof s];
    VcardName_fmt(&s, shown, sizeof shown, " ", 0);
    return textOrItsStart(h.family, shown) ? sentN : "";
}

std::string HeldName_show(const std::string &card, const std::string &wrote) {
    std::vector<VcfItem> items = VcfItems_ofText(card);
    for (VcfItem &it : items)
        if (it.type == VCARD_N) {
            it.text = wrote;
            const std::string shown = VcfItems_text(items);
            return shown.empty() ? card : shown;
        }
    return card;
}
