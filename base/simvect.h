// SimVect: an unordered vector of pointers with a cursor. Stands on the heap.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct SimVect {
    void **items;
    int capacity;
    int count;
    int cursor;
} SimVect;

QEL_EXPORT SimVect *SimVect_new(int capacity); // capacity at least 1
QEL_EXPORT void SimVect_delete(SimVect *v);
QEL_EXPORT int SimVect_add(SimVect *v, void *item); // 0, -1 when full
// Removes the first equal pointer, moving the last item into its place; -1 when absent.
QEL_EXPORT int SimVect_del(SimVect *v, void *item);
QEL_EXPORT void *SimVect_getFirst(SimVect *v);
QEL_EXPORT void *SimVect_getNext(SimVect *v);

QEL_END_DECLS
