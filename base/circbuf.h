// CircBuf: a byte ring over an owned or a caller's buffer. A corrupt index is a
// fatal fault: logged, and the process ends with code 1. Stands on the heap and the log.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct CircBuf {
    uint8_t *buffer;
    int16_t owned;
    int32_t size;    // bytes of buffer
    int32_t maxFill; // size - 1
    int32_t head;    // read index
    int32_t tail;    // write index
} CircBuf;

// Exit code of the process when a ring's indexes are found corrupt.
enum { CIRCBUF_FAULT_EXIT = 1 };

QEL_EXPORT CircBuf *CircBuf_new(int n);                      // holds at most n bytes
QEL_EXPORT CircBuf *CircBuf_newOver(void *buffer, int size); // holds at most size - 1
QEL_EXPORT void CircBuf_delete(CircBuf *cb);
QEL_EXPORT void CircBuf_clear(CircBuf *cb);
QEL_EXPORT int CircBuf_count(CircBuf *cb);
QEL_EXPORT int CircBuf_putc(CircBuf *cb, int byte); // the byte, -1 when full
QEL_EXPORT int CircBuf_getc(CircBuf *cb);           // the byte, -1 when empty
QEL_EXPORT int CircBuf_peekc(CircBuf *cb);          // the byte, 0 when empty
QEL_EXPORT int CircBuf_write(CircBuf *cb, const void *src, int n);
QEL_EXPORT int CircBuf_read(CircBuf *cb, void *dst, int n);
QEL_EXPORT int CircBuf_peek(CircBuf *cb, void *dst, int n);
QEL_EXPORT int CircBuf_peekAt(CircBuf *cb, int offset, void *dst, int n);
QEL_EXPORT int CircBuf_skip(CircBuf *cb, int n);
QEL_EXPORT int CircBuf_readRaw(CircBuf *cb, void *dst, int n);

QEL_END_DECLS
