// Integer-keyed map: keys 1 .. capacity - 1, a zero item means an empty key.
// Stands on the heap.
#include "base/intmap.h"

#include <cstdlib>

#include "base/qelerr.h"

// Capacity 1 gives a map with no usable key, since keys run 1 .. capacity - 1; calloc leaves every
// item 0, so all keys start empty.
IntMap *IntMap_new(int capacity) {
    if (capacity < 1) return nullptr;
    IntMap *m = static_cast<IntMap *>(calloc(1, sizeof(IntMap)));
    if (!m) return nullptr;
    m->items = static_cast<int32_t *>(calloc(capacity, sizeof(int32_t)));
    if (!m->items) {
        free(m);
        return nullptr;
    }
    m->capacity = capacity;
    // count includes key 0, so count == capacity means every usable key is filled; IntMap_uadd and
    // IntMap_find both rely on this offset.
    m->count = 1;
    return m;
}

void IntMap_delete(IntMap *map) {
    if (!map) return;
    free(map->items);
    free(map);
}

void IntMap_clear(IntMap *map) {
    for (int i = 0; i < map->capacity; i++) map->items[i] = 0;
    map->count = 1;
}

int IntMap_uadd(IntMap *map, const int32_t *value, int *key) {
    // Example: capacity 4 with keys 1 to 3 filled has count 4 and returns ERR_FULL before any
    // scan.
    if (map->count >= map->capacity) return ERR_FULL;
    for (int k = 1; k < map->capacity; k++) {
        if (map->items[k]) continue;
        map->items[k] = *value;
        // A zero value stores nothing visible: the key stays free and count is unchanged.
        if (*value) map->count++;
        if (key) *key = k;
        return 0;
    }
    // Reached when count reports a free key but the scan finds none.
    return ERR_SYSTEM;
}

int IntMap_set(IntMap *map, int key, const int32_t *value) {
    if (key < 1 || key >= map->capacity) return ERR_RANGE;
    if (!map->items[key] && *value)
        map->count++;
    else if (map->items[key] && !*value)
        map->count--;
    map->items[key] = *value;
    return 0;
}

int32_t *IntMap_get(IntMap *map, int key) {
    if (key < 1 || key >= map->capacity || !map->items[key]) return nullptr;
    return &map->items[key];
}

int IntMap_find(IntMap *map, const int32_t *value, int *key) {
    int left = map->count - 1; // filled keys still to see
    // The scan stops once every filled key has been compared, so keys after the last filled one
    // are not visited.
    for (int k = 1; k < map->capacity && left > 0; k++) {
        if (!map->items[k]) continue;
        if (map->items[k] == *value) {
            if (key) *key = k;
            return 1;
        }
        left--;
    }
    return ERR_NOTFOUND;
}

int IntMap_findOrAdd(IntMap *map, const int32_t *value, int *key) {
    if (IntMap_find(map, value, key) == 1) return 0;
    return IntMap_uadd(map, value, key);
}

int IntMap_del(IntMap *map, int key) {
    if (key < 1 || key >= map->capacity) return ERR_RANGE;
    if (map->items[key]) map->count--;
    map->items[key] = 0;
    return 0;
}

IntMap *IntMap_resize(IntMap *map, int capacity) {
    IntMap *m = IntMap_new(capacity);
    if (!m) return nullptr;
    // Values go through IntMap_set so the new map's count is rebuilt; keys at or above the new
    // capacity are dropped, and on a failed allocation the old map is returned as NULL-less and
    // left untouched.
    for (int k = 1; k < map->capacity && k < capacity; k++) IntMap_set(m, k, &map->items[k]);
    IntMap_delete(map);
    return m;
}
