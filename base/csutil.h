// Character sets: UTF-8 (the suite's own text), big-endian UCS-2 (OBEX names,
// the phone set "UCS2"), UTF-7 and the local code page, which goes through
// iconv and is a setting (default UTF-8). Stands on iconv and the heap.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Charset codes of CsUtil_toUtf8 / CsUtil_fromUtf8.
enum { CSUTIL_UCS2 = 1 };

// At most units - 1 UCS-2 units and a 0 unit; the units written (not counting
// the 0). Forms beyond the BMP and bytes that start no character give "?".
QEL_EXPORT int CsUtil_utf8ToUcs2(const char *utf8, void *out, int units);
// count < 0: up to the 0 unit. UTF-8, terminated, never splitting a character
// at the end of out; the bytes written.
QEL_EXPORT int CsUtil_ucs2ToUtf8(const void *ucs2, int count, char *out, int size);
// The bytes of the longest start of utf8 (len bytes, < 0: up to its
// terminator) that is at most max bytes long and ends with a whole character:
// one that the cut would split, or whose last bytes are missing already, is
// left out. A name cut this way never ends in bytes a phone takes for junk.
QEL_EXPORT int CsUtil_utf8Fit(const char *utf8, int len, int max);
// utf8 into out (size bytes, terminated), cut by CsUtil_utf8Fit; the bytes copied.
QEL_EXPORT int CsUtil_copyUtf8(const char *utf8, char *out, int size);
// Pure ASCII is copied (in place: its length); the rest through UCS-2.
QEL_EXPORT int CsUtil_utf8ToLocal(const char *utf8, char *out, int size);
QEL_EXPORT int CsUtil_localToUtf8(const char *text, char *out, int size);
// UTF-7 of RFC 2152 to UTF-8 / to the local code page; the bytes written.
QEL_EXPORT int CsUtil_utf7ToUtf8(const char *utf7, char *out, int size);
QEL_EXPORT int CsUtil_utf7ToLocal(const char *utf7, char *out, int size);
// charset 1: data is UCS-2 of n bytes (n < 0: up to the 0 unit), converted;
// otherwise copied (n < 0: up to the terminator). The bytes written.
QEL_EXPORT int CsUtil_toUtf8(int charset, const void *data, int n, char *out, int size);
// charset 1: to UCS-2 with size / 2 units (the result counts bytes, without
// the 0 unit); otherwise copied. The bytes written.
QEL_EXPORT int CsUtil_fromUtf8(int charset, const char *utf8, void *out, int size);

// Text in the named charset (as iconv knows it, e.g. ISO-8859-1) to UTF-8;
// bytes it cannot convert become "?". The bytes written, -94 for an unknown name.
QEL_EXPORT int CsUtil_namedToUtf8(const char *charset, const char *data, int n, char *out, int size);

// The local code page: big-endian UCS-2 (units, or -1 up to the 0 unit) into
// out, terminated; the bytes written, < 0 when iconv refuses (-251) or the
// code page is unknown (-94).
QEL_EXPORT int CsUtil_ucs2ToLocal(const void *ucs2, int units, char *out, int size);
// Local text into at most units - 1 UCS-2 units and a 0 unit; the units
// written, < 0 on error as above.
QEL_EXPORT int CsUtil_localToUcs2(const char *text, void *out, int units);
// Names the local code page as iconv knows it (NULL: back to the default).
// When nothing was set, QEL_CODEPAGE in the environment names it; else UTF-8.
// -94 when iconv does not know the name (the setting is then unchanged).
QEL_EXPORT int CsUtil_setLocalCharset(const char *name);
QEL_EXPORT const char *CsUtil_localCharset(void);

QEL_END_DECLS
