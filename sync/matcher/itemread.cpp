// The fields the item comparison looks at, read out of one vCard or one
// vCalendar object by tables of compared fields. Stands on the vCard reader and the property codec.
#include "sync/matcher/itemread.h"

#include <strings.h>

#include "base/qelerr.h"
#include "base/vcardname.h"
#include "base/vpi.h"
#include "msoth/vcard.h"

namespace {

// ---- contacts ----

enum ContactSlot { CS_NAME, CS_PHONE, CS_EMAIL, CS_ORG };

// The compared contact fields: reader item type, where it goes, how many are
// kept and how many bytes of each.
struct ContactField {
    int vcardType;
    ContactSlot slot;
    size_t limit;
    size_t width;
};
const ContactField kContactFields[] = {
    {VCARD_N, CS_NAME, 1, 0}, // the first N only, split into its five fields
    {VCARD_TEL, CS_PHONE, 16, 127},
    {VCARD_EMAIL, CS_EMAIL, 4, 255},
    {VCARD_ORG, CS_ORG, 1, 255},
};

std::string cut(const char *text, size_t width) {
    std::string s(text);
    if (width && s.size() > width) s.resize(width);
    return s;
}

// ---- calendar entries ----

enum CalSlot { CAL_SUMMARY, CAL_DESCRIPTION, CAL_FIRST, CAL_SECOND };

// The compared calendar properties: property id, the entry kind it belongs
// to (VCAL_KIND_NONE: any), where it goes, bytes kept, trimmed or not.
struct CalField {
    int propId;
    int kind;
    CalSlot slot;
    size_t width;
    bool trim;
};
const CalField kCalFields[] = {
    {VPI_SUMMARY, VCAL_KIND_NONE, CAL_SUMMARY, 127, false},
    {VPI_DESCRIPTION, VCAL_KIND_NONE, CAL_DESCRIPTION, 1023, false},
    {VPI_DTSTART, VCAL_KIND_EVENT, CAL_FIRST, 31, true},
    {VPI_DTEND, VCAL_KIND_EVENT, CAL_SECOND, 31, true},
    {VPI_DUE, VCAL_KIND_TODO, CAL_FIRST, 31, true},
};

// The objects BEGIN and END open and close.
struct CalObject {
    const char *name;
    int kind; // VCAL_KIND_NONE for the calendar itself
};
const CalObject kCalObjects[] = {
    {"VCALENDAR", VCAL_KIND_NONE},
    {"VEVENT", VCAL_KIND_EVENT},
    {"VTODO", VCAL_KIND_TODO},
};
const int kPropBegin = VPI_BEGIN, kPropEnd = VPI_END;

std::string trimmed(const char *v) {
    std::string s(v);
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

const CalObject *calObject(const std::string &name) {
    for (const CalObject &o : kCalObjects)
        if (strcasecmp(o.name, name.c_str()) == 0) return &o;
    return nullptr;
}

std::string *calSlot(ParsedItem *out, CalSlot slot) {
    switch (slot) {
    case CAL_SUMMARY: return &out->summary;
    case CAL_DESCRIPTION: return &out->description;
    case CAL_FIRST: return &out->first;
    default: return &out->second;
    }
}

} // namespace

void ItemRead_contact(AbsFile *af, ParsedItem *out) {
    *out = ParsedItem();
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(af);
    if (!vc) return;
    bool haveName = false, haveOrg = false;
    char value[256];
    for (;;) {
        int type = 0, flags = 0, len = (int)sizeof value;
        value[0] = '\0';
        if (Vcard_get(vc, &type, &flags, value, &len, nullptr, 0) <= 0) break;
        for (const ContactField &f : kContactFields) {
            if (f.vcardType != type) continue;
            if (f.slot == CS_NAME) {
                if (haveName) break;
                haveName = true;
                VcardName n;
                VcardName_dec(&n, value);
                out->name[VCF_FAMILY] = n.family;
                out->name[VCF_GIVEN] = n.given;
                out->name[VCF_ADDITIONAL] = n.additional;
                out->name[VCF_PREFIX] = n.prefix;
                out->name[VCF_SUFFIX] = n.suffix;
            } else if (f.slot == CS_ORG) {
                if (!haveOrg && value[0]) out->org = cut(value, f.width);
                haveOrg = true;
            } else if (f.slot == CS_PHONE) {
                if (value[0] && out->phones.size() < f.limit) out->phones.push_back({cut(value, f.width), flags});
            } else {
                if (value[0] && out->emails.size() < f.limit) out->emails.push_back(cut(value, f.width));
            }
            break;
        }
    }
    Vcard_delete(vc);
}

int ItemRead_calendar(AbsFile *af, ParsedItem *out) {
    *out = ParsedItem();
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    bool inCalendar = false;
    int open = VCAL_KIND_NONE; // the event or to-do now open
    char value[1024];
    VpiProp prop;
    VpiParams params;
    // An empty value is read past like any other: stopping there would let
    // two entries that differ only after it compare as the same.
    while (Vpi_get(af, &prop, &params, value, sizeof value, nullptr, VPI_MODE_RAW) > 0) {
        if (prop.id == kPropBegin || prop.id == kPropEnd) {
            const CalObject *o = calObject(trimmed(value));
            if (!o) continue;
            bool bad;
            if (prop.id == kPropBegin) {
                bad = o->kind == VCAL_KIND_NONE ? inCalendar : (!inCalendar || open != VCAL_KIND_NONE);
                if (!bad && o->kind == VCAL_KIND_NONE)
                    inCalendar = true;
                else if (!bad)
                    open = out->calKind = o->kind;
            } else {
                if (o->kind == VCAL_KIND_NONE) {
                    if (!inCalendar) {
                        bad = true;
                    } else {
                        break;
                    }
                } else {
                    bad = open != o->kind;
                    open = VCAL_KIND_NONE;
                }
            }
            if (bad) {
                out->ok = false;
                return ERR_PARSE;
            }
            continue;
        }
        for (const CalField &f : kCalFields) {
            if (f.propId != prop.id || (f.kind != VCAL_KIND_NONE && f.kind != open)) continue;
            std::string v = f.trim ? trimmed(value) : std::string(value);
            if (v.size() > f.width) v.resize(f.width);
            *calSlot(out, f.slot) = v;
            break;
        }
    }
    return ERR_OK;
}
