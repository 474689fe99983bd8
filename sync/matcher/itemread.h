// The fields the item comparison looks at, read out of one vCard or one
// vCalendar object by tables of compared fields. Stands on the vCard reader and the property codec.
#pragma once
#include <string>
#include <vector>

#include "base/absfile.h"

// Name fields in the order of the N property.
enum { VCF_FAMILY, VCF_GIVEN, VCF_ADDITIONAL, VCF_PREFIX, VCF_SUFFIX, VCF_NAME_FIELDS };
// Calendar entry kinds.
enum { VCAL_KIND_NONE = 0, VCAL_KIND_TODO = 1, VCAL_KIND_EVENT = 2 };

struct ParsedItem {
    // Contacts: the first N, up to 16 phones of 127 bytes (with their TEL
    // parameter bits), up to 4 e-mails of 255, the first ORG (255).
    struct Phone {
        std::string number;
        int flags;
    };
    std::string name[VCF_NAME_FIELDS];
    std::vector<Phone> phones;
    std::vector<std::string> emails;
    std::string org;
    // Calendar entries: summary (127 bytes), description (1023), the kind,
    // the first date (DTSTART of an event, DUE of a to-do) and the second
    // (DTEND of an event), trimmed and cut to 31 bytes.
    int calKind = VCAL_KIND_NONE;
    std::string summary, description, first, second;
    bool ok = true; // false after a nesting error in a calendar object
};

// Reads from the start of af; af ends wherever the reading ended.
void ItemRead_contact(AbsFile *af, ParsedItem *out);
// 0, or -221 (ERR_PARSE) at the first nesting error (out->ok then false).
int ItemRead_calendar(AbsFile *af, ParsedItem *out);
