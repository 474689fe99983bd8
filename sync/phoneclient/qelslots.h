// QelSlots: which indexes of a phone's store hold an item, one bit per slot,
// so the phone-side sync client finds used and free places without asking
// the phone. Stands on the heap and the log.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct QelSlots {
    uint32_t count;    // number of slots
    uint32_t reserved; // always 0
    uint8_t bits[1];   // (count + 7) / 8 bytes; slot i is bit i % 8 of byte i / 8
} QelSlots;

// All slots free; NULL when memory runs out.
QelSlots *QelSlots_new(uint32_t count);
// A NULL set is ignored.
void QelSlots_free(QelSlots *set);
// 1 used, 0 free; -81 for a NULL set or an index not below count.
int QelSlots_test(const QelSlots *set, uint32_t i);
// Marks slot i used and answers its previous state (0 or 1); -81 as test.
int QelSlots_set(QelSlots *set, uint32_t i);
// Marks slot i free; a NULL set or an index outside the set is ignored.
void QelSlots_clear(QelSlots *set, uint32_t i);
// The lowest free slot, count when every slot is used; -81 for a NULL set.
int64_t QelSlots_firstFree(const QelSlots *set);

QEL_END_DECLS
