// LenBuf: a byte buffer that tracks an offset and a length inside its data, so
// bytes can be added in front and behind. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// The bytes are data[offset .. offset + length - 1].
typedef struct LenBuf {
    uint8_t *data;
    int32_t size;
    int32_t offset;
    int32_t length;
    int16_t separate; // data was given by LenBuf_alloc (not in the same allocation)
} LenBuf;

QEL_EXPORT LenBuf *LenBuf_new(int size);
QEL_EXPORT void LenBuf_delete(LenBuf *lb);
QEL_EXPORT int LenBuf_alloc(LenBuf *lb, int size);
QEL_EXPORT void LenBuf_freeData(LenBuf *lb);
QEL_EXPORT void LenBuf_clear(LenBuf *lb);
// Refused (-1, no change) when dst is smaller than src's offset + length; else 0.
QEL_EXPORT int LenBuf_copy(LenBuf *dst, const LenBuf *src);
QEL_EXPORT LenBuf *LenBuf_clone(const LenBuf *src);
QEL_EXPORT uint8_t *LenBuf_push(LenBuf *lb, int n);
QEL_EXPORT uint8_t *LenBuf_put(LenBuf *lb, int n);
QEL_EXPORT uint8_t *LenBuf_pull(LenBuf *lb, int n);
QEL_EXPORT int LenBuf_trim(LenBuf *lb, int n);
QEL_EXPORT uint8_t *LenBuf_head(LenBuf *lb);
QEL_EXPORT int LenBuf_reserve(LenBuf *lb, int n);

QEL_END_DECLS
