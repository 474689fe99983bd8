// TxtBuf: a bounded text buffer with formatted printing and hex-dump helpers.
// Stands on the heap and stdio formatting.
#pragma once
#include <stdarg.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct TxtBuf {
    char *text;
    int size;
    int length;
    int owned;
} TxtBuf;

// Over the caller's buffer, or an owned one when buffer is NULL; empty.
QEL_EXPORT TxtBuf *TxtBuf_new(char *buffer, int size);
QEL_EXPORT void TxtBuf_delete(TxtBuf *tb);
// The formatted length; -1 when fewer than 512 bytes are free.
QEL_EXPORT int TxtBuf_printf(TxtBuf *tb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
QEL_EXPORT int TxtBuf_vprintf(TxtBuf *tb, const char *fmt, va_list ap);
// "%02x" and a space per byte, a newline after every 16th and at the end: n, or 0
// when 3n + 2 bytes are not free.
QEL_EXPORT int TxtBuf_hexDump(TxtBuf *tb, const void *data, int n);
QEL_EXPORT int TxtBuf_hexDumpTo(char *buf, int size, const void *data, int n);
QEL_EXPORT int TxtBuf_hexLine(TxtBuf *tb, const void *data, int n);
QEL_EXPORT int TxtBuf_hexLineSp(TxtBuf *tb, const void *data, int n);

QEL_END_DECLS
