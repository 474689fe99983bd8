// Four-word mask set. Stands on the heap.
#include "base/maskset.h"

#include <cstdlib>

// calloc starts all four words at zero.
MaskSet *MaskSet_new(void) { return static_cast<MaskSet *>(calloc(1, sizeof(MaskSet))); }
void MaskSet_delete(MaskSet *set) { free(set); }

void MaskSet_set(MaskSet *set, uint32_t bits, int index) {
    // Bits are ORed in, so earlier bits stay set; an index outside 0..3 is ignored.
    if (index >= 0 && index < 4) set->words[index] |= bits;
}

int MaskSet_test(const MaskSet *set, uint32_t bits, int from) {
    if (from < 0) from = 0;
    for (int i = from; i < 3; i++)
        if (set->words[i] & bits) return 1;
    return 0;
}
