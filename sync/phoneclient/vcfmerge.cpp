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

namespace {

struct Item {
    int type = 0;
    int flags = 0;
    std::string text;
};

struct Leftover {
    int type = 0;
    int flags = 0;
    bool taken = false;
};

struct VcardDel {
    void operator()(Vcard *vc) const { Vcard_delete(vc); }
};
using VcardPtr = std::unique_ptr<Vcard, VcardDel>;

bool includes(int flags, int wanted) { return (flags & wanted) == wanted; }

// Every property of the card between its BEGIN and its END. A stream error
// ends the reading; what was read stays.
int readItems(AbsFile *af, std::vector<Item> &items) {
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    VcardPtr vc(Vcard_new(af));
    if (!vc) return ERR_NOMEM;
    char value[VCFMERGE_TEXT_SIZE];
    for (;;) {
        int type = 0, flags = 0, len = sizeof value;
        int r = Vcard_get(vc.get(), &type, &flags, value, &len, nullptr, 0);
        if (r <= 0) return r;
        if (type == VCARD_OPEN) continue;
        if (type == VCARD_CLOSE) return 0;
        value[sizeof value - 1] = '\0';
        items.push_back(Item{type, flags, value});
    }
}

} // namespace

int VcfMerge_emitField(Vcard *vc, int type, int flags, const char *text) {
    if (!text) text = "";
    switch (type) {
    case VCARD_N: {
        // An empty name would clear the entry's name: the phone keeps its own.
        if (!*text) return 0;
        VcardName name;
        VcardName_clear(&name);
        VcardName_dec(&name, text);
        return Vcard_addNameExt(vc, &name);
    }
    case VCARD_BDAY: return Vcard_addBirthday(vc, text);
    case VCARD_TEL: return Vcard_addTel(vc, flags, text);
    case VCARD_EMAIL: return Vcard_addMail(vc, flags, text);
    case VCARD_URL: return Vcard_addWeb(vc, flags, text);
    case VCARD_ADR: {
        VcardAddr addr;
        VcardAddr_clear(&addr);
        VcardAddr_dec(&addr, text);
        return Vcard_addAddr(vc, flags, &addr);
    }
    case VCARD_ORG: return Vcard_addOrganize(vc, text);
    case VCARD_TITLE: return Vcard_addTitle(vc, text);
    case VCARD_NOTE: return Vcard_addNote(vc, text);
    case VCARD_GRP: return Vcard_addGrp(vc, text);
    default: return 0;
    }
}

int VcfMerge_merge(AbsFile *src, AbsFile *out, const VcfFieldList *fields) {
    if (!src || !out) return ERR_ARG;
    std::vector<Item> items;
    int r = readItems(src, items);
    if (r < 0) return r;

    VcardPtr vc(Vcard_new(out));
    if (!vc) return ERR_NOMEM;
    r = Vcard_addBeg(vc.get());
    std::vector<Leftover> leftovers;
    leftovers.reserve(10);

    // First pass: each field of the phone takes the first item of its kind
    // that carries at least the field's type bits. A one-character text is
    // no value worth a field of its own (a stray initial, a dash).
    const int rows = fields && fields->rows ? fields->count : 0;
    for (int i = 0; r >= 0 && i < rows; ++i) {
        const VcfFieldInfo &row = fields->rows[i];
        auto it = items.begin();
        for (; it != items.end(); ++it)
            if (it->type == row.type && includes(it->flags, row.params)) break;
        if (it != items.end() && it->text.size() >= 2) {
            r = VcfMerge_emitField(vc.get(), it->type, it->flags, it->text.c_str());
            items.erase(it);
        } else {
            leftovers.push_back(Leftover{row.type, row.params, false});
        }
    }
    // Second pass: items nobody took fill unused fields of the same kind,
    // with the field's type bits, so the phone files them where it can.
    for (size_t i = 0; r >= 0 && i < items.size(); ++i) {
        if (items[i].text.empty()) continue; // an empty property fills nothing
        for (Leftover &left : leftovers) {
            if (left.taken || left.type != items[i].type) continue;
            r = VcfMerge_emitField(vc.get(), items[i].type, left.flags, items[i].text.c_str());
            left.taken = true;
            break;
        }
    }
    // Fields still empty are left out: the card replaces the phone's entry
    // whole, and an empty property would only take room on the phone.
    if (r >= 0) r = Vcard_addEnd(vc.get());
    return r < 0 ? r : 0;
}

int VcfMerge_equal(AbsFile *phone, AbsFile *snapshot) {
    if (!phone || !snapshot) return 0;
    std::vector<Item> a, b;
    if (readItems(phone, a) < 0 || readItems(snapshot, b) < 0) return 0;
    for (const Item &x : a) {
        auto it = b.begin();
        for (; it != b.end(); ++it)
            if (it->type == x.type && includes(it->flags, x.flags) && it->text == x.text) break;
        if (it == b.end()) return 0;
        Stdout_printf("%s ==== %s \n", x.text.c_str(), it->text.c_str());
        b.erase(it);
    }
    return b.empty() ? 1 : 0;
}
