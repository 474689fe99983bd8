// CardProps: cards, their properties and field rows for the carry tests.
// Stands on the card items.
#include "sync/engine/testing/cardprops.h"

#include <algorithm>

std::string CardProps_card(const std::vector<std::string> &lines) {
    std::string s = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    for (const std::string &l : lines) s += l + "\r\n";
    return s + "END:VCARD\r\n";
}

std::vector<CardProp> CardProps_of(const std::string &text) {
    std::vector<CardProp> out;
    for (const VcfItem &i : VcfItems_ofText(text))
        if (i.name != "VERSION") out.emplace_back(i.type, i.flags, i.text);
    std::sort(out.begin(), out.end());
    return out;
}

VcfFieldInfo CardProps_row(int type, int params, int max) {
    VcfFieldInfo r{};
    r.type = type;
    r.params = params;
    r.max[0] = max;
    return r;
}
