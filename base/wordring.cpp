// Word ring: n + 1 slots, one always free to tell full from empty. A corrupt
// index is fatal. Stands on the heap, the log and process exit.
#include "base/wordring.h"

#include <cstdlib>

#include "base/qelsys.h"
#include "base/stdout.h"

namespace {
// The word count is tail minus head, wrapped into 0 to slots - 1. A distance of slots or more
// either way can only come from corrupt indices, so those are logged and the process exits.
// Example: slots 5, head 3, tail 1 gives d = -2 and a count of 3 (slots 3, 4 and 0).
int count(WordRing *r) {
    int d = r->tail - r->head;
    if (d >= r->slots || -d >= r->slots) {
        Stdout_printf("fault err(%d,t=%d,h=%d,bs=%d,p=%p)\n", d, r->tail, r->head, r->slots, static_cast<void *>(r));
        qel_exit(1);
    }
    return d < 0 ? d + r->slots : d;
}
} // namespace

// n + 1 slots hold n words, and calloc leaves head and tail at 0, the empty state.
WordRing *WordRing_new(int n) {
    if (n <= 0) return nullptr;
    WordRing *r = static_cast<WordRing *>(calloc(1, sizeof(WordRing)));
    if (!r) return nullptr;
    r->items = static_cast<uintptr_t *>(calloc(n + 1, sizeof(uintptr_t)));
    if (!r->items) {
        free(r);
        return nullptr;
    }
    r->slots = n + 1;
    return r;
}

void WordRing_delete(WordRing *ring) {
    if (!ring) return;
    free(ring->items);
    free(ring);
}

int WordRing_put(WordRing *ring, uintptr_t word) {
    // The ring is full at slots - 1 words, keeping one slot free so that head == tail only ever
    // means empty.
    if (count(ring) >= ring->slots - 1) return -1;
    ring->items[ring->tail] = word;
    ring->tail = (ring->tail + 1) % ring->slots;
    return 0;
}

uintptr_t WordRing_peek(WordRing *ring) { return count(ring) ? ring->items[ring->head] : 0; }

uintptr_t WordRing_get(WordRing *ring) {
    if (!count(ring)) return 0;
    uintptr_t w = ring->items[ring->head];
    ring->head = (ring->head + 1) % ring->slots;
    return w;
}

int WordRing_count(WordRing *ring) { return count(ring); }
int WordRing_capacity(WordRing *ring) { return ring->slots - 1; }
