// SlotMap: a fixed table of key/value slots searched in slot order, with an
// iteration cursor. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct SlotMapEntry {
    int used;
    uintptr_t key;
    uintptr_t value;
} SlotMapEntry;

typedef struct SlotMap {
    uint32_t magic;
    SlotMapEntry *entries;
    int n;
    int count;
    int iter; // -1 before SlotMap_first
} SlotMap;

#define SLOTMAP_MAGIC 0x534C4D50u

typedef void (*SlotMapFreeFn)(uintptr_t value);

QEL_EXPORT SlotMap *SlotMap_new(int n);
QEL_EXPORT void SlotMap_delete(SlotMap *map);
QEL_EXPORT void SlotMap_deleteAll(SlotMap *map, SlotMapFreeFn fn);
QEL_EXPORT int SlotMap_add(SlotMap *map, uintptr_t key, uintptr_t value); // 0, -1 when full
QEL_EXPORT uintptr_t SlotMap_get(SlotMap *map, uintptr_t key);            // 0 when none
QEL_EXPORT uintptr_t SlotMap_remove(SlotMap *map, uintptr_t key);
QEL_EXPORT uintptr_t SlotMap_removeAny(SlotMap *map);
QEL_EXPORT uintptr_t SlotMap_first(SlotMap *map);
QEL_EXPORT uintptr_t SlotMap_next(SlotMap *map);
QEL_EXPORT void SlotMap_clear(SlotMap *map);

QEL_END_DECLS
