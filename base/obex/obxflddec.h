// ObxFldDec: the decoder of OBEX folder-listing objects ("x-obex/folder-listing"
// XML) into 580-byte entry records. Stands on expat, MemBuf and AbsFile.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/iso8601date.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

enum { OBXFLD_DIR = 'D', OBXFLD_FILE = 'F' };

// One entry, zeroed before it is filled; texts are NUL-terminated and cut at a
// UTF-8 character boundary, except the name: an entry whose name is longer
// than name holds is left out. Dates without a time part stay all zero.
typedef struct ObxFldEntry {
    int32_t type; // OBXFLD_DIR or OBXFLD_FILE
    char name[256];
    int32_t size;
    Iso8601Date modified;
    Iso8601Date created;
    Iso8601Date accessed;
    char userPerm[8];
    char groupPerm[8];
    char otherPerm[8];
    char owner[64];
    char group[64];
    char mimeType[64];
    char lang[16];
} ObxFldEntry;

typedef struct ObxFldDec ObxFldDec;

QEL_EXPORT ObxFldDec *ObxFldDec_new(void);
QEL_EXPORT void ObxFldDec_delete(ObxFldDec *dec);
// Parses the whole listing from src's position: 0; -51 when no parser can be
// made; -221 when the text is not a well-formed listing (a content fault,
// never a link fault); -2 when its entries do not fit in memory. Entities are
// never fetched from outside. The entries are kept packed (a bare one in two
// bytes), so src may be dropped once this returns.
QEL_EXPORT int ObxFldDec_getBeg(ObxFldDec *dec, AbsFile *src);
// 1 one entry copied, 0 none left, -23 without a parsed listing.
QEL_EXPORT int ObxFldDec_getItem(ObxFldDec *dec, ObxFldEntry *out);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(Iso8601Date) == 28, "date record of seven 32-bit fields");
static_assert(sizeof(ObxFldEntry) == 580, "ObxFldEntry record");
static_assert(offsetof(ObxFldEntry, size) == 260 && offsetof(ObxFldEntry, modified) == 264, "ObxFldEntry head");
static_assert(offsetof(ObxFldEntry, userPerm) == 348 && offsetof(ObxFldEntry, owner) == 372, "ObxFldEntry middle");
static_assert(offsetof(ObxFldEntry, mimeType) == 500 && offsetof(ObxFldEntry, lang) == 564, "ObxFldEntry tail");
#endif
