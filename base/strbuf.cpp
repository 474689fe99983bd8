// StrBuf: growth in steps of 16 bytes, always terminated, refusing silently
// when it may not grow. Stands on the heap.
#include "base/strbuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Room for `need` bytes (terminator included); false when refused.
bool room(StrBuf *sb, int need) {
    // Called only from append, which has already turned away a StrBuf without text.
    if (sb->capacity >= need) return true;
    if (!sb->growable) return false;
    // Rounds past need to the next multiple of 16, always at least one byte above it: need 17
    // gives 32, need 32 gives 48, and need 33 also gives 48.
    int cap = (need / 16) * 16 + 16;
    char *nb = static_cast<char *>(malloc(cap));
    if (!nb) return false;
    // Copies the old text with its terminator. The old buffer is freed only when owned, and the
    // new one is always owned.
    if (sb->text)
        memcpy(nb, sb->text, sb->length + 1);
    else
        nb[0] = 0;
    if (sb->owned) free(sb->text);
    sb->text = nb;
    sb->owned = 1;
    sb->capacity = cap;
    return true;
}

StrBuf *append(StrBuf *sb, const void *data, int n) {
    // NULL, a negative count or a StrBuf without text leaves everything unchanged; the same StrBuf
    // is returned so calls can chain.
    if (!sb || n < 0 || !sb->text) return sb;
    // When room is refused, the append is dropped whole rather than cut to fit.
    if (!room(sb, sb->length + n + 1)) return sb;
    memcpy(sb->text + sb->length, data, n);
    sb->length += n;
    sb->text[sb->length] = 0;
    // lengthCopy is what StrBuf_len reports, so it is updated on every change of length.
    sb->lengthCopy = sb->length;
    return sb;
}
} // namespace

StrBuf *StrBuf_new(int capacity) {
    StrBuf *sb = static_cast<StrBuf *>(calloc(1, sizeof(StrBuf)));
    if (!sb) return nullptr;
    // A capacity of 0 or less leaves text NULL, not owned and not growable (calloc zeroed them),
    // so every append is ignored.
    if (capacity > 0) {
        sb->text = static_cast<char *>(malloc(capacity));
        if (!sb->text) {
            free(sb);
            return nullptr;
        }
        sb->text[0] = 0;
        sb->capacity = capacity;
        sb->owned = 1;
        sb->growable = 1;
    }
    return sb;
}

void StrBuf_delete(StrBuf *sb) {
    if (!sb) return;
    if (sb->owned) free(sb->text);
    free(sb);
}

void StrBuf_attach(StrBuf *sb, char *buffer, int capacity, int length) {
    if (sb->owned) free(sb->text);
    sb->text = buffer;
    sb->owned = 0;
    // A lent buffer must never be outgrown: growth would free the caller's memory.
    sb->growable = 0;
    // A NULL buffer gets capacity 0; the length is stored as given.
    sb->capacity = buffer ? capacity : 0;
    if (buffer && capacity > 0) buffer[0] = 0;
    sb->length = sb->lengthCopy = length;
}

int StrBuf_growOn(StrBuf *sb) {
    // -9 for a lent buffer or for none at all: only owned memory may be replaced by growth.
    if (!sb->owned) return -9;
    sb->growable = 1;
    return 0;
}

void StrBuf_growOff(StrBuf *sb) { sb->growable = 0; }
char *StrBuf_buf(const StrBuf *sb) { return sb->text; }
int StrBuf_len(const StrBuf *sb) { return sb->lengthCopy; }
int StrBuf_capacity(const StrBuf *sb) { return sb->capacity; }

StrBuf *StrBuf_clear(StrBuf *sb) {
    // Keeps the buffer and its capacity; a StrBuf without text is left as it is.
    if (sb->text) {
        sb->text[0] = 0;
        sb->length = sb->lengthCopy = 0;
    }
    return sb;
}

StrBuf *StrBuf_appendChar(StrBuf *sb, int ch) {
    // Only the low byte of ch is stored.
    char c = static_cast<char>(ch);
    return append(sb, &c, 1);
}

StrBuf *StrBuf_appendChars(StrBuf *sb, const char *str) {
    return str ? append(sb, str, static_cast<int>(strlen(str))) : sb;
}
StrBuf *StrBuf_appendBuf(StrBuf *sb, const void *data, int n) { return append(sb, data, n); }
// Copies o->length bytes, so NULs embedded in the other StrBuf come along.
StrBuf *StrBuf_appendStrBuf(StrBuf *sb, const StrBuf *o) { return o && o->text ? append(sb, o->text, o->length) : sb; }

namespace {
template <typename T> StrBuf *appendFmt(StrBuf *sb, const char *fmt, T v) {
    // 32 bytes hold any decimal long or unsigned long with its sign and terminator.
    char tmp[32];
    int n = snprintf(tmp, sizeof tmp, fmt, v);
    return append(sb, tmp, n);
}
} // namespace

StrBuf *StrBuf_appendInt(StrBuf *sb, int v) { return appendFmt(sb, "%d", v); }
StrBuf *StrBuf_appendLong(StrBuf *sb, long v) { return appendFmt(sb, "%ld", v); }
StrBuf *StrBuf_appendULong(StrBuf *sb, unsigned long v) { return appendFmt(sb, "%lu", v); }
// Masked to the low 16 bits first: 0x12345 prints as 0x2345, that is 9029.
StrBuf *StrBuf_appendUShort(StrBuf *sb, unsigned v) { return appendFmt(sb, "%u", v & 0xFFFFu); }
