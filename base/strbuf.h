// StrBuf: the growable NUL-terminated text buffer in which lexers, the AT
// terminal and the vCard codec collect tokens and lines. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct StrBuf {
    int16_t owned; // 1 when text belongs to the StrBuf
    char *text;    // NULL when made without a buffer
    int32_t capacity;
    int32_t length;
    int32_t lengthCopy; // what StrBuf_len reports; kept equal to length
    int16_t growable;
} StrBuf;

QEL_EXPORT StrBuf *StrBuf_new(int capacity);
QEL_EXPORT void StrBuf_delete(StrBuf *sb);
// Adopts the caller's buffer; the StrBuf never frees or outgrows it.
QEL_EXPORT void StrBuf_attach(StrBuf *sb, char *buffer, int capacity, int length);
QEL_EXPORT int StrBuf_growOn(StrBuf *sb);
QEL_EXPORT void StrBuf_growOff(StrBuf *sb);
QEL_EXPORT char *StrBuf_buf(const StrBuf *sb);
QEL_EXPORT int StrBuf_len(const StrBuf *sb);
QEL_EXPORT int StrBuf_capacity(const StrBuf *sb);
QEL_EXPORT StrBuf *StrBuf_clear(StrBuf *sb);
QEL_EXPORT StrBuf *StrBuf_appendChar(StrBuf *sb, int ch);
QEL_EXPORT StrBuf *StrBuf_appendChars(StrBuf *sb, const char *str);
QEL_EXPORT StrBuf *StrBuf_appendBuf(StrBuf *sb, const void *data, int n);
QEL_EXPORT StrBuf *StrBuf_appendStrBuf(StrBuf *sb, const StrBuf *other);
QEL_EXPORT StrBuf *StrBuf_appendInt(StrBuf *sb, int v);
QEL_EXPORT StrBuf *StrBuf_appendLong(StrBuf *sb, long v);
QEL_EXPORT StrBuf *StrBuf_appendULong(StrBuf *sb, unsigned long v);
QEL_EXPORT StrBuf *StrBuf_appendUShort(StrBuf *sb, unsigned v);

QEL_END_DECLS
