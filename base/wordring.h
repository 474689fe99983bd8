// WordRing: a ring of machine words (values or pointers). Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct WordRing {
    uintptr_t *items; // slots words
    int32_t slots;    // n + 1
    int32_t head;
    int32_t tail;
} WordRing;

QEL_EXPORT WordRing *WordRing_new(int n);
QEL_EXPORT void WordRing_delete(WordRing *ring);
QEL_EXPORT int WordRing_put(WordRing *ring, uintptr_t word); // 0, or -1 when full
// The oldest word, removed / kept; 0 when empty (a stored 0 looks the same).
QEL_EXPORT uintptr_t WordRing_get(WordRing *ring);
QEL_EXPORT uintptr_t WordRing_peek(WordRing *ring);
QEL_EXPORT int WordRing_count(WordRing *ring);
QEL_EXPORT int WordRing_capacity(WordRing *ring);

QEL_END_DECLS
