// Byte ring: head is the read index, tail the write index, one byte always
// free. A corrupt index is fatal. Stands on the heap, the log and process exit.
#include "base/circbuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/qelsys.h"
#include "base/stdout.h"

namespace {
// The stored count comes from the index difference, wrapped by size. With size 5, head 3 and tail
// 1, the difference -2 gives 3. A difference of a whole size or more, in either direction, is
// taken as corruption.
int count(CircBuf *cb) {
    int d = cb->tail - cb->head;
    if (d >= cb->size || -d >= cb->size) {
        Stdout_printf("fault err(%d,t=%d,h=%d,bs=%d,p=%p)\n", d, cb->tail, cb->head, cb->size, static_cast<void *>(cb));
        // A broken ring must not end the process as if all went well.
        qel_exit(CIRCBUF_FAULT_EXIT);
    }
    return d < 0 ? d + cb->size : d;
}

// Copies n bytes starting at ring index from; long runs in at most two blocks.
void copyOut(const CircBuf *cb, int from, uint8_t *dst, int n) {
    if (n > 15) {
        // first is the number of bytes before the end of the buffer; when the run does not wrap, n
        // - first is 0 and the second copy is empty.
        int first = std::min(n, cb->size - from);
        memcpy(dst, cb->buffer + from, first);
        memcpy(dst + first, cb->buffer, n - first);
        return;
    }
    for (int i = 0; i < n; i++) dst[i] = cb->buffer[(from + i) % cb->size];
}
} // namespace

CircBuf *CircBuf_new(int n) {
    if (n <= 0) return nullptr;
    CircBuf *cb = static_cast<CircBuf *>(calloc(1, sizeof(CircBuf)));
    if (!cb) return nullptr;
    cb->buffer = static_cast<uint8_t *>(calloc(1, n + 4));
    if (!cb->buffer) {
        free(cb);
        return nullptr;
    }
    // Only a ring made by CircBuf_new owns its buffer, and CircBuf_delete frees the buffer only in
    // that case.
    cb->owned = 1;
    // size is n + 1, so one slot always stays free and head == tail can only mean empty; n bytes
    // fit.
    cb->size = n + 1;
    cb->maxFill = n;
    return cb;
}

CircBuf *CircBuf_newOver(void *buffer, int size) {
    // At least two bytes are needed: one to store and the slot that always stays free.
    if (!buffer || size < 2) return nullptr;
    CircBuf *cb = static_cast<CircBuf *>(calloc(1, sizeof(CircBuf)));
    if (!cb) return nullptr;
    cb->buffer = static_cast<uint8_t *>(buffer);
    cb->size = size;
    cb->maxFill = size - 1;
    return cb;
}

void CircBuf_delete(CircBuf *cb) {
    if (!cb) return;
    if (cb->owned) free(cb->buffer);
    free(cb);
}

void CircBuf_clear(CircBuf *cb) { cb->head = cb->tail = 0; }
int CircBuf_count(CircBuf *cb) { return count(cb); }

int CircBuf_putc(CircBuf *cb, int byte) {
    if (count(cb) >= cb->maxFill) return -1;
    cb->buffer[cb->tail] = static_cast<uint8_t>(byte);
    cb->tail = (cb->tail + 1) % cb->size;
    // The byte comes back as 0..255, so a stored value is never confused with the -1 of a full
    // ring.
    return byte & 0xFF;
}

int CircBuf_getc(CircBuf *cb) {
    if (!count(cb)) return -1;
    int b = cb->buffer[cb->head];
    cb->head = (cb->head + 1) % cb->size;
    return b;
}

// An empty ring gives 0, which cannot be told apart from a stored 0 byte.
int CircBuf_peekc(CircBuf *cb) { return count(cb) ? cb->buffer[cb->head] : 0; }

int CircBuf_write(CircBuf *cb, const void *src, int n) {
    int room = cb->maxFill - count(cb);
    // n is clamped to the free room and to at least 0, so a negative n writes nothing and a full
    // ring returns 0.
    n = std::max(0, std::min(n, room));
    const uint8_t *s = static_cast<const uint8_t *>(src);
    if (n > 15) {
        int first = std::min(n, cb->size - cb->tail);
        memcpy(cb->buffer + cb->tail, s, first);
        memcpy(cb->buffer, s + first, n - first);
    } else {
        for (int i = 0; i < n; i++) cb->buffer[(cb->tail + i) % cb->size] = s[i];
    }
    cb->tail = (cb->tail + n) % cb->size;
    return n;
}

int CircBuf_peekAt(CircBuf *cb, int offset, void *dst, int n) {
    int have = count(cb);
    // An offset at or past the stored count copies nothing; this includes every offset on an empty
    // ring.
    if (offset < 0 || offset >= have) return 0;
    n = std::max(0, std::min(n, have - offset));
    copyOut(cb, (cb->head + offset) % cb->size, static_cast<uint8_t *>(dst), n);
    return n;
}

int CircBuf_peek(CircBuf *cb, void *dst, int n) { return CircBuf_peekAt(cb, 0, dst, n); }

int CircBuf_read(CircBuf *cb, void *dst, int n) {
    int got = CircBuf_peek(cb, dst, n);
    // head moves only after the copy has been made, and only past the bytes actually copied.
    cb->head = (cb->head + got) % cb->size;
    return got;
}

int CircBuf_skip(CircBuf *cb, int n) {
    n = std::max(0, std::min(n, count(cb)));
    cb->head = (cb->head + n) % cb->size;
    return n;
}

int CircBuf_readRaw(CircBuf *cb, void *dst, int n) {
    uint8_t *d = static_cast<uint8_t *>(dst);
    int got = 0;
    // Reads byte by byte without the corruption check in count. It stops when the ring is empty or
    // head lies outside the buffer, and it does not end the process.
    while (got < n && cb->head != cb->tail && cb->head >= 0 && cb->head < cb->size) {
        d[got++] = cb->buffer[cb->head];
        cb->head = (cb->head + 1) % cb->size;
    }
    return got;
}
