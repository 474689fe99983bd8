// MaskSet: four 32-bit masks tested from a given word on. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct MaskSet {
    uint32_t words[4];
} MaskSet;

QEL_EXPORT MaskSet *MaskSet_new(void);
QEL_EXPORT void MaskSet_delete(MaskSet *set);
QEL_EXPORT void MaskSet_set(MaskSet *set, uint32_t bits, int index); // index 0..3
// 1 when any of words[from] .. words[2] has one of bits; 0 when from >= 3.
QEL_EXPORT int MaskSet_test(const MaskSet *set, uint32_t bits, int from);

QEL_END_DECLS
