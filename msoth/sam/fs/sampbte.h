// SamPbTe: the phonebook terminal of the E700-family phones: storage and
// character-set set-up, index range and usage, and the SIM and phone entry
// forms of +CPBR and +CPBW. Stands on AtTe, BnfLex and the charsets.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"
#include "base/strbuf.h"

QEL_BEGIN_DECLS

struct AtTe;

// Number slots of a phone entry; a SIM entry has only SAMPB_OTHER.
enum { SAMPB_MOBILE, SAMPB_HOME, SAMPB_WORK, SAMPB_FAX, SAMPB_OTHER, SAMPB_SLOTS };

// One entry, texts in UTF-8.
typedef struct SamPbEntry {
    char name[256];
    char number[SAMPB_SLOTS][80];
    int32_t type[SAMPB_SLOTS];
    char email[64];
    char note[160];
} SamPbEntry;

typedef struct SamPbTe {
    struct AtTe *atTe;
    struct AtRsp *rsp; // reply fields
    int32_t cs;      // 0 GSM, 1 UCS2, 2 UTF-8
    int32_t hexUtf8; // the phone named the set "UTF8": UTF-8 travels as hex text
    int32_t first, last, cursor, used, total, listed;
    int32_t maxNum, maxName;
    char csName[16];  // a preset character set; empty: the phone's best
    int32_t simMode;  // 1 SIM store, 0 phone store
    int32_t withNote; // phone entries carry a note after the e-mail
    char line[1024];
    char cmd[1400];
} SamPbTe;

SamPbTe *SamPbTe_new(struct AtTe *atTe, int simMode, int withNote);
void SamPbTe_delete(SamPbTe *te);
// Storage and character set for the store's mode; only link faults fail it.
int SamPbTe_init(SamPbTe *te);
// "+CPBR=?": first, last, maxNum, maxName.
int SamPbTe_getRange(SamPbTe *te);
// "+CPBS?": used and total.
int SamPbTe_getUsage(SamPbTe *te);
// 1 the entry at index, 0 the index is empty, <0 an error.
int SamPbTe_readEntry(SamPbTe *te, int index, SamPbEntry *entry);
// Listing: 1 and the next entry with its index, 0 at the end.
int SamPbTe_listBeg(SamPbTe *te);
int SamPbTe_listNext(SamPbTe *te, int *index, SamPbEntry *entry);
// Writes at index (-1: a new entry); the index used (-1 when the phone does not say).
int SamPbTe_writeEntry(SamPbTe *te, int index, const SamPbEntry *entry);
int SamPbTe_deleteEntry(SamPbTe *te, int index);
int SamPbTe_deleteAll(SamPbTe *te);
// Phone text to UTF-8 and back by the chosen set; bytes written or <0.
int SamPbTe_toUtf8(const SamPbTe *te, const char *text, char *out, int size);
int SamPbTe_fromUtf8(const SamPbTe *te, const char *utf8, char *out, int size);

QEL_END_DECLS
