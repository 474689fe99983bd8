// PbTe: the phonebook terminal: +CPBS, +CPBR and +CPBW of 3GPP TS 27.007 over
// the AT terminal, with the character set of names chosen from what the phone
// offers. Stands on the AT terminal, GmcTe, the GSM field codecs and the build variants.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"
#include "gsmat/gsmvar.h"

QEL_BEGIN_DECLS

struct AtTe;
typedef struct PbTe PbTe;

enum { PBTE_FIELD = 80, PBTE_FIELD_TYPES = 1024 };

// One phonebook entry; both texts terminated, the name in UTF-8.
typedef struct PbEntry {
    char name[PBTE_FIELD];
    char number[PBTE_FIELD];
} PbEntry;

// Character-set codes of names.
enum { PBCS_GSM = 0, PBCS_UCS2 = 1, PBCS_UTF8 = 2 };

// GSM set, 10 entries per read batch, the standard variant. NULL when out of memory.
QEL_EXPORT PbTe *PbTe_new(struct AtTe *atTe);
QEL_EXPORT void PbTe_delete(PbTe *te);
// The family's behaviour (NULL: the standard one); kept by pointer.
QEL_EXPORT void PbTe_setVariant(PbTe *te, const GsmVar *var);

// Chooses the names' character set (the enter operation of the phonebook
// object): 0, or a link fault.
QEL_EXPORT int PbTe_init(PbTe *te);
// The current set code; *utf8Hex (may be NULL) 1 when UTF-8 names travel as hex.
QEL_EXPORT int PbTe_getCs(PbTe *te, int *utf8Hex);
// Outputs may be NULL; used and total -1 when the phone does not tell them.
QEL_EXPORT int PbTe_getWorkStor(PbTe *te, int *stor, int *used, int *total);
// 0, -9 when the phone refused, -81 for a storage code without a name, a link fault.
QEL_EXPORT int PbTe_setWorkStor(PbTe *te, int stor);
// Index range and field lengths (missing ones 0): 0, -1 without a range, or the error.
QEL_EXPORT int PbTe_getInfo(PbTe *te, int *last, int *first, int *numberLen, int *nameLen);

// 1 found, 0 empty, negative error.
QEL_EXPORT int PbTe_readEntry(PbTe *te, int index, PbEntry *entry);
// Batched listing: 1 with the next used entry and its index, 0 no more, negative error.
QEL_EXPORT int PbTe_readBeg(PbTe *te, int *index, PbEntry *entry);
QEL_EXPORT int PbTe_readNext(PbTe *te, int *index, PbEntry *entry);
// Writes at index (-1: the first free place); both fields empty erase it. A
// name longer than the memory's name length (as PbTe_getInfo last read it
// for this memory) is cut to it on a character boundary.
// The phone's result; -81 for a text that would break the command.
QEL_EXPORT int PbTe_write(PbTe *te, int index, const PbEntry *entry);
QEL_EXPORT int PbTe_append(PbTe *te, const PbEntry *entry);
// 0 (also for an index that was empty) or the error.
QEL_EXPORT int PbTe_deleteEntry(PbTe *te, int index);
// 0 once every entry is erased; -9 when the phone refused an erase (the
// others are still erased); a link fault at once.
QEL_EXPORT int PbTe_deleteAll(PbTe *te);

// A set name forced by the plug-in (at most 15 characters; NULL or "": automatic).
QEL_EXPORT int PbTe_setCs(PbTe *te, const char *name);
// n, or 10 when n <= 0.
QEL_EXPORT int PbTe_setMaxReadPerTime(PbTe *te, int n);
// flag: names of ASCII characters only are written in the GSM set.
QEL_EXPORT int PbTe_ctrlAsciiGsm(PbTe *te, int flag);
// The field type kept for index by field-type variants (0 when none or out of range).
QEL_EXPORT int PbTe_getFieldType(PbTe *te, int index);

QEL_END_DECLS
