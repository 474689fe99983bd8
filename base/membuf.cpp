// MemBuf: growth in steps of 16 bytes (or doubling), text kept 0-terminated at
// its end, and the AbsFile operations over it. Stands on the heap and the log.
#include "base/membuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"
#include "base/stdout.h"

namespace {
// impl points back at the owning MemBuf; MemBuf_new sets it.
MemBuf *mbOf(AbsFile *af) { return static_cast<MemBuf *>(af->impl); }

// Makes capacity at least need and never shrinks it; 0 on success, otherwise a negative error with
// the old buffer untouched. Example: capacity 1, length 0, need 2 grows to 16.
int room(MemBuf *m, long need) {
    if (m->capacity >= need) return 0;
    if (!m->growable) return ERR_FULL;
    long cap = MemBuf_growSize(m->capacity, need, m->doubling);
    if (cap < 0) return static_cast<int>(cap);
    char *nb = static_cast<char *>(malloc(cap));
    if (!nb) return ERR_FULL;
    // Copies the bytes and their terminator, but only as far as the old capacity; with no old data
    // the new buffer starts as an empty string.
    int keep = m->length + 1 <= m->capacity ? m->length + 1 : m->capacity;
    if (m->data && keep > 0)
        memcpy(nb, m->data, keep);
    else
        nb[0] = 0;
    // Data the MemBuf does not own is left to its owner; from here on the MemBuf owns the copy.
    if (m->owned) free(m->data);
    m->data = nb;
    m->owned = 1;
    m->capacity = static_cast<int32_t>(cap);
    return 0;
}

// Written text stays readable as a C string: a 0 follows the last byte, never
// one in the middle of bytes already there.
void terminate(MemBuf *m) {
    if (m->position >= m->length && m->length < m->capacity) m->data[m->length] = 0;
}

void mbDestroy(AbsFile *af) { MemBuf_delete(af); }
int mbPut(AbsFile *af, int ch) {
    MemBuf *m = mbOf(af);
    // Room is counted from length: one more byte plus the terminator. The position is never past
    // length, since seek stops at length.
    if (int r = room(m, m->length + 2L); r < 0) return r;
    m->data[m->position++] = static_cast<char>(ch);
    if (m->position > m->length) m->length = m->position;
    terminate(m);
    // The byte comes back as 0..255, so a high byte cannot read as a negative error.
    return ch & 0xFF;
}
int mbGet(AbsFile *af) {
    MemBuf *m = mbOf(af);
    // Bytes are returned unsigned, so 0xFF stays apart from ERR_EOF.
    return m->position >= m->length ? static_cast<int>(ERR_EOF) : static_cast<unsigned char>(m->data[m->position++]);
}
int mbUnget(AbsFile *af) {
    MemBuf *m = mbOf(af);
    if (m->position <= 0) return ERR_NOTOPEN;
    m->position--;
    return 0;
}
int mbRead(AbsFile *af, void *buf, int n) {
    MemBuf *m = mbOf(af);
    return AbsFile_readBlock(m->data, m->length, &m->position, buf, n);
}
int mbWrite(AbsFile *af, const void *src, int n) {
    MemBuf *m = mbOf(af);
    if (n < 0) return ERR_ARG;
    // Uses long, so length + n + 1 cannot overflow int; growSize refuses anything beyond
    // MEMBUF_MAX.
    if (int r = room(m, static_cast<long>(m->length) + n + 1); r < 0) return r;
    if (n > 0) memcpy(m->data + m->position, src, n);
    m->position += n;
    if (m->position > m->length) m->length = m->position;
    terminate(m);
    return n;
}
int mbPrint(AbsFile *af, const char *fmt, ...) {
    MemBuf *m = mbOf(af);
    va_list ap;
    va_start(ap, fmt);
    int r = AbsFile_vprintVia(af, m->printBuf, m->printSize, "Fault err on MemBuf_printf\n", fmt, ap);
    va_end(ap);
    return r;
}
int mbSeek(AbsFile *af, int off, int whence) {
    MemBuf *m = mbOf(af);
    // whence 0, 1 and 2 count from the start, the position and the length; any other value ends in
    // ERR_FAIL.
    long base = whence == 0 ? 0 : whence == 1 ? m->position : whence == 2 ? m->length : -1;
    if (base < 0) return ERR_FAIL;
    long t = base + off;
    // The target may equal length (at the end) but never pass it, so no gap of unset bytes can
    // open.
    if (t < 0 || t > m->length) return ERR_ARG;
    m->position = static_cast<int32_t>(t);
    return 0;
}
int mbTell(AbsFile *af) { return mbOf(af)->position; }
int mbFlush(AbsFile *) { return 0; }
int mbLength(AbsFile *af) { return mbOf(af)->length; }
} // namespace

AbsFile *MemBuf_new(int capacity, int printSize) {
    // calloc zeroes every field: with capacity <= 0 the MemBuf has no data and is neither owned
    // nor growable.
    MemBuf *m = static_cast<MemBuf *>(calloc(1, sizeof(MemBuf)));
    if (!m) return nullptr;
    m->printSize = printSize < 0 ? 256 : printSize;
    if (m->printSize > 0) {
        m->printBuf = static_cast<char *>(malloc(m->printSize));
        if (!m->printBuf) {
            free(m);
            return nullptr;
        }
    }
    if (capacity > 0) {
        m->data = static_cast<char *>(malloc(capacity));
        if (!m->data) {
            free(m->printBuf);
            free(m);
            return nullptr;
        }
        m->data[0] = 0;
        m->capacity = capacity;
        m->owned = 1;
        m->growable = 1;
    }
    m->magic = MEMBUF_MAGIC;
    // The impl field is m, which mbOf relies on.
    m->af = AbsFile{m, mbDestroy, mbPut, mbGet, mbUnget, mbRead, mbWrite, mbPrint, mbSeek, mbTell, mbFlush, mbLength};
    return &m->af;
}

void MemBuf_delete(AbsFile *mb) {
    if (!mb) return;
    MemBuf *m = mbOf(mb);
    m->magic = 0;
    if (m->owned) free(m->data);
    free(m->printBuf);
    free(m);
}

char *MemBuf_buf(AbsFile *mb) { return mbOf(mb)->data; }
int MemBuf_len(AbsFile *mb) { return mbOf(mb)->length; }
int MemBuf_capacity(AbsFile *mb) { return mbOf(mb)->capacity; }

const char *MemBuf_peek(AbsFile *af, int *avail) {
    if (avail) *avail = 0;
    // Any AbsFile may be passed, so only a handle whose getByte is mbGet is treated as a MemBuf.
    if (!af || af->getByte != mbGet) return nullptr;
    MemBuf *m = mbOf(af);
    if (!m->data || m->position >= m->length) return nullptr;
    if (avail) *avail = m->length - m->position;
    return m->data + m->position;
}

void MemBuf_clear(AbsFile *mb) {
    MemBuf *m = mbOf(mb);
    // Clearing keeps the capacity and the bytes; only length and position go to 0, and no
    // terminator is written.
    if (!m->data) return;
    m->length = m->position = 0;
}

int MemBuf_trunc(AbsFile *mb, int n) {
    MemBuf *m = mbOf(mb);
    // A negative n, or one at or past length, leaves the buffer as it is and still returns 0.
    if (n >= 0 && n < m->length) {
        m->length = n;
        if (m->position > n) m->position = n;
    }
    return 0;
}

// Only exactly 1 turns doubling on; any other value turns it off.
void MemBuf_ctrlDoubleExpand(AbsFile *mb, int on) { mbOf(mb)->doubling = on == 1; }

int MemBuf_growOn(AbsFile *mb) {
    MemBuf *m = mbOf(mb);
    // A MemBuf made with capacity <= 0 owns no data, so it can never be made growable.
    if (!m->owned) return ERR_REFUSED;
    m->growable = 1;
    return 0;
}

void MemBuf_growOff(AbsFile *mb) { mbOf(mb)->growable = 0; }

long MemBuf_growSize(long capacity, long need, int doubling) {
    if (need > MEMBUF_MAX) return ERR_FULL;
    // Always strictly above need: need 16 gives 32, and need 4100 gives 4112.
    long cap = (need / 16) * 16 + 16;
    // Doubling is taken only when twice the capacity is enough. Capacity 4096 with need 9000 has
    // 8192 < 9000, so the step 9008 is used.
    if (doubling && 2 * capacity >= need) cap = 2 * capacity;
    // Doubling past 1 GiB, or the step above the largest size, would not fit
    // the int32 capacity: the buffer would wrap and lose what it held.
    return cap > MEMBUF_MAX ? MEMBUF_MAX : cap;
}
