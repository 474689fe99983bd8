// AT list parsers for test replies: an index range such as 1-250 or (1-250),
// and lists of ("name",range) pairs such as +CPBS=? answers.
// Stands on AtLex.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct GmcNameRange {
    char name[16];    // terminated; at most 15 bytes of the quoted name
    int32_t range[2]; // first, last
} GmcNameRange;

// a-b with or without parentheses; a last index below the first makes the
// range that single index. out may be NULL. 0, or -1 for another shape.
QEL_EXPORT int GmcTe_parseRange(AbsFile *src, int32_t out[2]);
// ("name",range); entry may be NULL. 0, or -1 when the tokens do not match.
QEL_EXPORT int GmcTe_parseNameRange(AbsFile *src, GmcNameRange *entry);
// A comma-separated list of entries: at most 8 stored (100 counted when
// entries is NULL). The number of entries, or -1 when one fails.
QEL_EXPORT int GmcTe_parseNameRangeList(AbsFile *src, GmcNameRange *entries);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(GmcNameRange) == 24, "name-and-range entry layout");
#endif
