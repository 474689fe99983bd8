// Outlook items to and from vCard 2.1 (contacts) and vCalendar 1.0 (VEVENT
// appointments, VTODO tasks) in UTF-8, field by field, with the contact field
// list both Outlook connectors report. Stands on the Outlook object wrappers,
// the vCard and vCalendar readers and writers and the PIM date helpers.
#pragma once
#include <string>

#include "pim/common/dateform.h"
#include "pim/common/pimtext.h"
#include "pim/outlook/olitem.h"

typedef struct AbsFile AbsFile;
typedef struct VcfFieldInfo VcfFieldInfo;

// The nineteen contact fields and their lengths.
extern const VcfFieldInfo OutlookContactFields[19];
enum { OUTLOOK_CONTACT_FIELDS = 19 };

// Into Outlook: text (rewound first) into the item by folder type, then one
// Save. clearFirst (may be NULL) is a null item written before the text in
// the same pass, so fields the peer manages but the text leaves out end up
// empty; the peer's untyped numbers then replace the ones it was given. A
// failure saves nothing. -81 no item, -94 another type; contacts 0, -221 for
// a vCard that does not end, or -53; appointments and tasks 0 (END:VCALENDAR
// reached), the reader's code, or -51.
// For appointments and tasks *dateForm (may be NULL) gets the form of the
// text's first start or due date (PimDateForm), PIMDATE_NONE for none.
int TextToItem(const OlItem *item, AbsFile *text, int type, AbsFile *clearFirst = nullptr, int *dateForm = nullptr);
// Out of Outlook, written from the stream's current position for calendar
// items, from a fresh vCard for contacts (rewound afterwards). -9 no item, -94
// another type; contacts 1 or -125 (no name: a partial vCard stays) or -51;
// appointments and tasks 0 or -51, their dates in dateForm (PimDateForm:
// the form the item came in; items made in Outlook go out as UTC).
int ItemToText(const OlItem *item, AbsFile *text, int type, int dateForm = PIMDATE_UTC);

// 2 VCARD, 3 VTODO, 1 VEVENT from the first such BEGIN; -1 none. The stream's
// position is kept.
int SniffItemKind(AbsFile *text);
// Digits, "," and "+" of the text in order, at most 127.
std::string FilterPhoneNumber(const std::string &text);
