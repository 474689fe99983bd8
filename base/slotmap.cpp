// Slot table of key/value pairs searched in slot order. Stands on the heap.
#include "base/slotmap.h"

#include <cstdlib>

SlotMap *SlotMap_new(int n) {
    if (n < 1) return nullptr;
    SlotMap *m = static_cast<SlotMap *>(calloc(1, sizeof(SlotMap)));
    if (!m) return nullptr;
    m->entries = static_cast<SlotMapEntry *>(calloc(n, sizeof(SlotMapEntry)));
    if (!m->entries) {
        free(m);
        return nullptr;
    }
    m->magic = SLOTMAP_MAGIC;
    m->n = n;
    m->iter = -1;
    return m;
}

void SlotMap_delete(SlotMap *map) {
    if (!map) return;
    map->magic = ~map->magic;
    free(map->entries);
    free(map);
}

void SlotMap_deleteAll(SlotMap *map, SlotMapFreeFn fn) {
    if (!map) return;
    // A null fn skips the walk, and slots holding the value 0 are never handed to fn.
    for (int i = 0; fn && i < map->n; i++)
        if (map->entries[i].used && map->entries[i].value) fn(map->entries[i].value);
    SlotMap_delete(map);
}

int SlotMap_add(SlotMap *map, uintptr_t key, uintptr_t value) {
    // Takes the first free slot. Keys are not checked, so a duplicate key gets a slot of its own
    // and SlotMap_get finds whichever copy sits earlier.
    for (int i = 0; i < map->n; i++) {
        SlotMapEntry &e = map->entries[i];
        if (e.used) continue;
        e = {1, key, value};
        map->count++;
        return 0;
    }
    return -1;
}

uintptr_t SlotMap_get(SlotMap *map, uintptr_t key) {
    for (int i = 0; i < map->n; i++)
        if (map->entries[i].used && map->entries[i].key == key) return map->entries[i].value;
    // A stored value 0 cannot be told apart from a missing key.
    return 0;
}

namespace {
uintptr_t take(SlotMap *map, int i) {
    uintptr_t v = map->entries[i].value;
    // Zeroing the entry clears used, which frees the slot for the next SlotMap_add.
    map->entries[i] = SlotMapEntry{};
    map->count--;
    return v;
}
} // namespace

uintptr_t SlotMap_remove(SlotMap *map, uintptr_t key) {
    for (int i = 0; i < map->n; i++)
        if (map->entries[i].used && map->entries[i].key == key) return take(map, i);
    return 0;
}

// Slot order: the lowest used slot goes first.
uintptr_t SlotMap_removeAny(SlotMap *map) {
    for (int i = 0; i < map->n; i++)
        if (map->entries[i].used) return take(map, i);
    return 0;
}

uintptr_t SlotMap_next(SlotMap *map) {
    // An iter of -1 means SlotMap_first has not been called since creation or since SlotMap_clear.
    if (map->iter < 0 || !map->count) return 0;
    for (; map->iter < map->n; map->iter++)
        if (map->entries[map->iter].used) return map->entries[map->iter++].value;
    return 0;
}

uintptr_t SlotMap_first(SlotMap *map) {
    map->iter = 0;
    return SlotMap_next(map);
}

void SlotMap_clear(SlotMap *map) {
    for (int i = 0; i < map->n; i++) map->entries[i] = SlotMapEntry{};
    map->count = 0;
    map->iter = -1;
}
