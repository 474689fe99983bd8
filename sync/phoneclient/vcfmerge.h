// VcfMerge: fits a contact from the PC side into the fields a phone's
// phonebook holds (the fields the card fills; the card replaces the entry
// whole, so what the PC side no longer has goes without an empty property),
// and tells whether a phone entry still equals its snapshot. Stands on the
// vCard reader and writer.
#pragma once
#include "base/absfile.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"

QEL_BEGIN_DECLS

// Property values are taken up to this many bytes (terminator included).
enum { VCFMERGE_TEXT_SIZE = 1024 };

// Reads src from its start and writes, at out's position, a card holding the
// fields of the list in row order. 0, -2 when memory runs out, or a stream
// error of the writer.
int VcfMerge_merge(AbsFile *src, AbsFile *out, const VcfFieldList *fields);
// 1 when the phone's card and the snapshot hold the same fields (each field
// of the phone found in the snapshot with at least its type bits and the
// same text, and nothing left over), 0 otherwise.
int VcfMerge_equal(AbsFile *phone, AbsFile *snapshot);
// Writes one property of a given kind; kinds the phone never holds write
// nothing. 0 or a stream error.
int VcfMerge_emitField(Vcard *vc, int type, int flags, const char *text);

QEL_END_DECLS
