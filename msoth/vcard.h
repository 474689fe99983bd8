// Vcard: the phonebook-level vCard 2.1 reader and writer the handset, sync
// and PIM code exchange contacts with: items as UTF-8 text with a kind and
// type bits, N and ADR raw for their own decoders. Stands on the property
// codec (Vpi) and AbsFile.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"

QEL_BEGIN_DECLS

// Item kinds of Vcard_get (and of the field lists' rows).
enum VcardKind {
    VCARD_OTHER = 0, // any other property, extensions (X-...) included: see its name
    VCARD_OPEN = 1,  // BEGIN
    VCARD_CLOSE = 2, // END
    VCARD_N = 3,
    VCARD_BDAY = 4,
    VCARD_TEL = 5,
    VCARD_EMAIL = 6,
    VCARD_URL = 7,
    VCARD_ADR = 8,
    VCARD_FN = 9,
    VCARD_ORG = 10,
    VCARD_TITLE = 11,
    VCARD_NOTE = 12,
    VCARD_GRP = 61 // caller group
};

// Type bits.
enum VcardFlag {
    VCARD_HOME = 0x1,
    VCARD_WORK = 0x2,
    VCARD_NOLOC = 0x40, // neither HOME nor WORK (TEL, EMAIL, URL, ADR); writes nothing
    VCARD_PREF = 0x80,
    VCARD_CELL = 0x100,
    VCARD_PAGER = 0x200,
    VCARD_FAX = 0x400,
    VCARD_VOICE = 0x800,
    VCARD_INTERNET = 0x1000
};

typedef struct Vcard Vcard;
typedef struct VcfFieldInfo VcfFieldInfo; // a store's field row (the handset interfaces' record)

// A reader and writer over af (the stream stays the caller's). NULL when out of memory.
QEL_EXPORT Vcard *Vcard_new(AbsFile *af);
QEL_EXPORT void Vcard_delete(Vcard *vc);

// The next property. *len holds the value room on entry and the value's
// length on return; name (may be NULL) gets the property name, upper-cased
// (how extensions such as X-IRMC-LUID are found). 1 for an item, also one
// with an empty value; 0 when the data ends; < 0 a link fault. Malformed
// lines are skipped.
QEL_EXPORT int Vcard_get(Vcard *vc, int *type, int *flags, char *value, int *len, char *name, int nameSize);

// Writers; values are UTF-8 and empty values are written (they clear fields).
// 0 or a stream error.
QEL_EXPORT int Vcard_addBeg(Vcard *vc);
QEL_EXPORT int Vcard_addEnd(Vcard *vc);
QEL_EXPORT int Vcard_addName(Vcard *vc, const char *text); // N as given (raw structured text)
QEL_EXPORT int Vcard_addNameExt(Vcard *vc, const VcardName *name);
QEL_EXPORT int Vcard_addFmtName(Vcard *vc, const char *text);
QEL_EXPORT int Vcard_addTel(Vcard *vc, int flags, const char *number);
QEL_EXPORT int Vcard_addMail(Vcard *vc, int flags, const char *address);
QEL_EXPORT int Vcard_addAddr(Vcard *vc, int flags, const VcardAddr *addr);
QEL_EXPORT int Vcard_addWeb(Vcard *vc, int flags, const char *url);
QEL_EXPORT int Vcard_addNote(Vcard *vc, const char *text);
QEL_EXPORT int Vcard_addOrganize(Vcard *vc, const char *text);
QEL_EXPORT int Vcard_addTitle(Vcard *vc, const char *text);
QEL_EXPORT int Vcard_addBirthday(Vcard *vc, const char *text);
QEL_EXPORT int Vcard_addGrp(Vcard *vc, const char *text);

// 1: character-set converting mode for phones without UTF-8: the reader takes
// values without a charset from the local code page, the writer writes
// non-ASCII values in the local code page. 0 (the default): UTF-8 both ways.
QEL_EXPORT int Vcard_ctrlCsCvt(Vcard *vc, int on);
// 1: a telephone number without a kind (CELL, PAGER, FAX, VOICE) is a voice
// number: read with VOICE, written with ";VOICE".
QEL_EXPORT int Vcard_ctrlVoice(Vcard *vc, int on);

// A whole vCard with every field of the list written empty, so that a
// receiver clears each field it manages. 0 or a stream error.
QEL_EXPORT int Vcard_genNullItem(AbsFile *af, const VcfFieldInfo *fields, int count);

QEL_END_DECLS
