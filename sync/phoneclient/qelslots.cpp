// QelSlots: which indexes of a phone's store hold an item, one bit per slot.
// Stands on the heap and the log.
#include "sync/phoneclient/qelslots.h"

#include <stddef.h>
#include <stdlib.h>

#include "base/qelerr.h"
#include "base/stdout.h"

namespace {

// Misuse is a caller's bug: say where it was caught.
int misuse(int line) {
    Stdout_printf("TRACE %s, LineNum %d\n", "QelSlots", line);
    return ERR_ARG;
}

size_t byteCount(uint32_t count) { return (static_cast<size_t>(count) + 7) / 8; }

} // namespace

QelSlots *QelSlots_new(uint32_t count) {
    size_t bytes = byteCount(count);
    size_t size = offsetof(QelSlots, bits) + (bytes ? bytes : 1);
    QelSlots *set = static_cast<QelSlots *>(calloc(1, size));
    if (!set) return nullptr;
    set->count = count;
    return set;
}

void QelSlots_free(QelSlots *set) { free(set); }

int QelSlots_test(const QelSlots *set, uint32_t i) {
    if (!set || i >= set->count) return misuse(__LINE__);
    return (set->bits[i / 8] >> (i % 8)) & 1;
}

int QelSlots_set(QelSlots *set, uint32_t i) {
    if (!set || i >= set->count) return misuse(__LINE__);
    int was = (set->bits[i / 8] >> (i % 8)) & 1;
    set->bits[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return was;
}

void QelSlots_clear(QelSlots *set, uint32_t i) {
    if (!set || i >= set->count) return;
    set->bits[i / 8] &= static_cast<uint8_t>(~(1u << (i % 8)));
}

int64_t QelSlots_firstFree(const QelSlots *set) {
    if (!set) return misuse(__LINE__);
    size_t bytes = byteCount(set->count);
    size_t b = 0;
    while (b < bytes && set->bits[b] == 0xFF) ++b;
    if (b == bytes) return set->count;
    // The last byte may be partial: bits past count are no slots.
    uint32_t base = static_cast<uint32_t>(b * 8);
    for (uint32_t bit = 0; bit < 8 && base + bit < set->count; ++bit)
        if (!((set->bits[b] >> bit) & 1)) return base + bit;
    return set->count;
}
