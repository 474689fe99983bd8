// Notes documents to and from vCard 2.1 ("Person") and vCalendar 1.0
// ("Appointment" VEVENT, "Task" VTODO) in UTF-8, item by item, with the
// contact field list both Notes connectors report and the kind of an item.
// Stands on the Notes connection's document calls, the vCard and vCalendar
// readers and writers and the PIM date and text helpers.
#pragma once
#include "pim/common/dateform.h"
#include "pim/common/pimdate.h"
#include "pim/notes/notesconn.h"

typedef struct AbsFile AbsFile;
typedef struct VcfFieldInfo VcfFieldInfo;

enum { NOTES_CONTACT_FIELDS = 14 };
extern const VcfFieldInfo NotesContactFields[NOTES_CONTACT_FIELDS];

// A telephone or address slot: the vCard parameter bits it takes and its item.
struct NotesSlot {
    int bits;
    const char *item;
};
extern const NotesSlot NotesTelSlots[7];
// The Person items of an address slot (home bits 0x1, work 0x2).
struct NotesAdrSlot {
    int bits;
    const char *country, *region, *locality, *postalCode, *street;
};
extern const NotesAdrSlot NotesAdrSlots[2];

// Into the document by kind (1 Person, 3 Appointment, 4 Task), the text
// rewound first: one pass and one Save. clearFirst (Person only, may be NULL)
// is a null item applied before the text in the same pass, so fields it
// names and the text leaves out end up empty. Nothing is saved on failure.
// 0, -95 another kind, -51 an automation failure, -221 a vCard that does not
// end, or the vCalendar reader's error (nothing saved then either). A
// vCalendar day (20040512) is kept as that day at midnight; *dateForm (may
// be NULL) gets the form of the first start or due date (PimDateForm).
int ConvertToNotes(const QelDispRef &doc, AbsFile *item, int docKind, AbsFile *clearFirst = nullptr,
                   int *dateForm = nullptr);
// Out of the document by kind into the item (rewound first), calendar dates
// in dateForm (the form the item came in; Notes' own items go out as local
// times). 0, -95, -51.
int ConvertFromNotes(const QelDispRef &doc, AbsFile *item, int docKind, int dateForm = PIMDATE_LOCAL);
// 1 VCARD, 4 VTODO, 3 VEVENT by the first such BEGIN; -1 none. The read position is kept.
int DetectItemKind(AbsFile *item);
// A vCalendar date and time as a date, "Z" ignored; the no-date value when
// the text is no whole date and time. 0, or -24 without out.
int ParseIsoDate(const char *text, OleDate *out);
