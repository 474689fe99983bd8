// StrTab: a table of fixed-width text slots numbered from 0 (an IrMC phone's
// LUIDs by record index), with lookup by text that stays fast for thousands
// of slots. Stands on the C++ library.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct StrTab StrTab;

// slotCount slots of slotWidth bytes (texts up to slotWidth - 1 bytes), all
// empty. Slots take memory only once they hold text. NULL for sizes below 1
// or when out of memory.
QEL_EXPORT StrTab *StrTab_new(int slotWidth, int slotCount);
QEL_EXPORT void StrTab_delete(StrTab *tab);
QEL_EXPORT void StrTab_clear(StrTab *tab);
// The first empty slot receives str (cut to the width): 0 with its index;
// -201 when every slot is used; -81 for an empty text (it would leave the
// slot empty, and the next add would hand out the same index).
QEL_EXPORT int StrTab_add(StrTab *tab, const char *str, int *index);
// The lowest used slot holding exactly str: 1 with its index, or -25.
QEL_EXPORT int StrTab_find(StrTab *tab, const char *str, int *index);
// StrTab_find, else StrTab_add: 0, or the add's error.
QEL_EXPORT int StrTab_findOrAdd(StrTab *tab, const char *str, int *index);
// The slot's text; NULL for an empty slot or an index outside the table.
QEL_EXPORT const char *StrTab_get(StrTab *tab, int index);
// Stores str (cut) in the slot; an empty text empties it. -36 outside the table.
QEL_EXPORT int StrTab_set(StrTab *tab, int index, const char *str);
// Empties the slot. -36 outside the table.
QEL_EXPORT int StrTab_del(StrTab *tab, int index);
// Used slots.
QEL_EXPORT int StrTab_count(StrTab *tab);

QEL_END_DECLS
