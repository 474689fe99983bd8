// Length-tracked byte buffers: data in the same allocation, or a separate area
// given later. Stands on the heap.
#include "base/lenbuf.h"

#include <cstdlib>
#include <cstring>

// The data area follows the header in the same calloc block, zeroed, with offset and length 0;
// size 0 is allowed.
LenBuf *LenBuf_new(int size) {
    if (size < 0) return nullptr;
    LenBuf *lb = static_cast<LenBuf *>(calloc(1, sizeof(LenBuf) + size));
    if (!lb) return nullptr;
    lb->data = reinterpret_cast<uint8_t *>(lb + 1);
    lb->size = size;
    return lb;
}

// Only separately allocated data is freed, since inline data belongs to the header's block.
// Afterwards data points back at the inline area with size 0 and the buffer is empty.
void LenBuf_freeData(LenBuf *lb) {
    if (!lb || !lb->separate) return;
    free(lb->data);
    lb->data = reinterpret_cast<uint8_t *>(lb + 1);
    lb->size = 0;
    lb->offset = lb->length = 0;
    lb->separate = 0;
}

void LenBuf_delete(LenBuf *lb) {
    if (!lb) return;
    LenBuf_freeData(lb);
    free(lb);
}

int LenBuf_alloc(LenBuf *lb, int size) {
    if (size < 0) return -81;
    // At least 1 byte is requested so size 0 still gets an area; the new area is obtained before
    // the old one is freed, so a failed allocation (-2) leaves lb as it was.
    uint8_t *d = static_cast<uint8_t *>(calloc(1, size ? size : 1));
    if (!d) return -2;
    LenBuf_freeData(lb);
    lb->data = d;
    lb->size = size;
    lb->offset = lb->length = 0;
    lb->separate = 1;
    return 0;
}

void LenBuf_clear(LenBuf *lb) { lb->offset = lb->length = 0; }

int LenBuf_copy(LenBuf *dst, const LenBuf *src) {
    if (dst->size < src->offset + src->length) return -1;
    // Bytes land at the same offset in dst, keeping src's headroom for a later LenBuf_push.
    memcpy(dst->data + src->offset, src->data + src->offset, src->length);
    dst->offset = src->offset;
    dst->length = src->length;
    return 0;
}

LenBuf *LenBuf_clone(const LenBuf *src) {
    LenBuf *lb = LenBuf_new(src->size);
    if (lb) LenBuf_copy(lb, src);
    return lb;
}

uint8_t *LenBuf_push(LenBuf *lb, int n) {
    // Push grows the bytes toward the front into headroom left by LenBuf_reserve or LenBuf_pull,
    // and fails when fewer than n bytes of headroom remain.
    if (n <= 0 || lb->offset < n) return nullptr;
    lb->offset -= n;
    lb->length += n;
    return lb->data + lb->offset;
}

uint8_t *LenBuf_put(LenBuf *lb, int n) {
    if (n <= 0 || lb->offset + lb->length + n > lb->size) return nullptr;
    uint8_t *p = lb->data + lb->offset + lb->length;
    lb->length += n;
    return p;
}

uint8_t *LenBuf_pull(LenBuf *lb, int n) {
    if (n <= 0 || lb->length < n) return nullptr;
    uint8_t *p = lb->data + lb->offset;
    lb->offset += n;
    lb->length -= n;
    return p;
}

int LenBuf_trim(LenBuf *lb, int n) {
    // Only shortens: n at or above length, or negative, leaves length as it is.
    if (n >= 0 && n < lb->length) lb->length = n;
    return lb->length;
}

uint8_t *LenBuf_head(LenBuf *lb) { return lb->offset > lb->size ? nullptr : lb->data + lb->offset; }

int LenBuf_reserve(LenBuf *lb, int n) {
    // Headroom can be set only on an empty buffer and must leave at least one byte: with size 16,
    // n 16 is refused.
    if (lb->length != 0 || n < 0 || n >= lb->size) return -1;
    lb->offset = n;
    return 0;
}
