// Pointer vector: unordered, removal moves the last item into the gap.
// Stands on the heap.
#include "base/simvect.h"

#include <cstdlib>

SimVect *SimVect_new(int capacity) {
    if (capacity < 1) capacity = 1;
    SimVect *v = static_cast<SimVect *>(calloc(1, sizeof(SimVect)));
    if (!v) return nullptr;
    v->items = static_cast<void **>(calloc(capacity, sizeof(void *)));
    if (!v->items) {
        free(v);
        return nullptr;
    }
    v->capacity = capacity;
    v->cursor = -1;
    return v;
}

void SimVect_delete(SimVect *v) {
    if (!v) return;
    free(v->items);
    free(v);
}

int SimVect_add(SimVect *v, void *item) {
    // Capacity is fixed at creation; a full vector refuses the item instead of growing.
    if (v->count >= v->capacity) return -1;
    v->items[v->count++] = item;
    return 0;
}

int SimVect_del(SimVect *v, void *item) {
    for (int i = 0; i < v->count; i++) {
        if (v->items[i] != item) continue;
        // The last item fills the gap, so order changes: removing the first of a, b, c leaves c,
        // b.
        v->items[i] = v->items[--v->count];
        v->items[v->count] = nullptr;
        return 0;
    }
    return -1;
}

void *SimVect_getFirst(SimVect *v) {
    if (!v->count) {
        v->cursor = -1;
        return nullptr;
    }
    // A cursor of 1 means the next SimVect_getNext returns items[1].
    v->cursor = 1;
    return v->items[0];
}

void *SimVect_getNext(SimVect *v) {
    // Before any SimVect_getFirst the cursor is -1 and nothing is returned. A removal during a
    // walk may move the last item into a slot the cursor has already passed.
    if (v->cursor < 0 || v->cursor >= v->count) return nullptr;
    return v->items[v->cursor++];
}
