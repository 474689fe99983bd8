// SmeUtil: what adapts the OBEX folder terminal to Siemens phones: their
// encoding of non-ASCII file names, renames and the memory query, both as
// OBEX requests with Siemens application parameters. Stands on ObxClt and the charset helpers.
#pragma once
#include <stdint.h>
#include "base/obex/obxclt.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

enum {
    SMEUTIL_TAG_QUERY = 0x32, // 1 total, 2 free memory; the answer: 4 bytes big-endian
    SMEUTIL_TAG_MOVE = 0x34,  // "move"
    SMEUTIL_TAG_OLD = 0x35,   // old name, UCS-2 big-endian
    SMEUTIL_TAG_NEW = 0x36,   // new name
    SMEUTIL_NAME_UNITS = 127  // longest name of a rename, in UCS-2 units
};

// A UTF-8 name into the phone's form in dst (size bytes with the terminator):
// ASCII names unchanged, others marked 0x1F with each non-ASCII character of n
// bytes as 0xC0+n, 0xA0+(lead's low four bits), then 0xC2 and each
// continuation byte. src and dst may be the same buffer. The length written;
// -81 for a name that does not fit (nothing is cut) or is not UTF-8.
QEL_EXPORT int SmeUtil_utf8ToSme(const char *src, char *dst, int size);
// The phone's form back to UTF-8 (unmarked names unchanged); a two-byte
// character's lead comes back from its four kept bits as 0xC0 + them (0xD0 +
// them for 0 and 1). The length written; -81 for a name that does not fit or
// breaks the form.
QEL_EXPORT int SmeUtil_smeToUtf8(const char *src, char *dst, int size);
// Rename hook of the folder terminal: a PUT carrying only the "move"
// parameters. 0, -81 for names over 127 characters, or the OBEX error.
QEL_EXPORT int SmeUtil_renFile(ObxClt *obx, const char *from, const char *to);
// Information hook: total and free memory from two queries; used is their
// difference when both are above 0, else -1; items -1. 0 or the first OBEX error.
QEL_EXPORT int SmeUtil_getFldInfo(ObxClt *obx, int32_t *capacity, int32_t *used, int32_t *freeSpace, int32_t *items);

QEL_END_DECLS
