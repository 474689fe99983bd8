// IntMap: a map from small integer keys (1 .. capacity - 1) to 32-bit values,
// 0 meaning empty. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct IntMap {
    int32_t *items; // key 0 never holds a value
    int capacity;
    int count; // starts at 1, counting key 0
} IntMap;

QEL_EXPORT IntMap *IntMap_new(int capacity);
QEL_EXPORT void IntMap_delete(IntMap *map);
QEL_EXPORT void IntMap_clear(IntMap *map);
// Value under the lowest free key (written to *key when key is not NULL): 0;
// -201 when full; -51 when no key is free.
QEL_EXPORT int IntMap_uadd(IntMap *map, const int32_t *value, int *key);
QEL_EXPORT int IntMap_set(IntMap *map, int key, const int32_t *value); // -36 out of range
QEL_EXPORT int32_t *IntMap_get(IntMap *map, int key);                  // NULL when empty
// 1 and the lowest key holding value; -25 when none.
QEL_EXPORT int IntMap_find(IntMap *map, const int32_t *value, int *key);
QEL_EXPORT int IntMap_findOrAdd(IntMap *map, const int32_t *value, int *key);
QEL_EXPORT int IntMap_del(IntMap *map, int key); // -36 out of range
// A new map of that capacity holding the old keys that fit; the old map is freed.
QEL_EXPORT IntMap *IntMap_resize(IntMap *map, int capacity);

QEL_END_DECLS
