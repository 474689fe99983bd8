// SmeBin: the Siemens phone's numbered binary objects (logos, vCards,
// melodies) read and written with "^SBNR"/"^SBNW", the bytes travelling as
// hexadecimal text in parts. Stands on AtTe, the AT list parsers and AbsFile.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/absfile.h"
#include "base/at/atte.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// One object type and the indexes the phone accepts for it.
typedef struct SmeBinType {
    char name[8]; // terminated; longer type names are not listed
    int32_t first;
    int32_t last;
} SmeBinType;

enum {
    SMEBIN_PART = 176,            // object bytes per "^SBNW" part
    SMEBIN_MAX_OBJECT = 256 << 10 // longest object read; a phone sending more is refused
};

// The type lists of "^SBNR=?" and "^SBNW=?": the number of records filled (at
// most count), or an error.
QEL_EXPORT int SmeBin_readTest(AtTe *atTe, SmeBinType *out, int count);
QEL_EXPORT int SmeBin_writeTest(AtTe *atTe, SmeBinType *out, int count);
// Object index of type into sink: 1 when the phone answered OK with data, 0
// for OK without data, a link fault unchanged, -81 for a type that cannot be
// sent (types are up to seven letters or digits), -9 for every other failure (refusal, malformed or oversized answer).
QEL_EXPORT int SmeBin_read(AtTe *atTe, const char *type, int index, AbsFile *sink);
// The object from src's position to its end, in parts: the last final result
// (0) or the first error.
QEL_EXPORT int SmeBin_write(AtTe *atTe, const char *type, int index, AbsFile *src);
// Deletes the object: 0 or the error.
QEL_EXPORT int SmeBin_clear(AtTe *atTe, const char *type, int index);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(SmeBinType) == 16 && offsetof(SmeBinType, first) == 8 && offsetof(SmeBinType, last) == 12,
              "binary object type record");
#endif
