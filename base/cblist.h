// CbList: a fixed-size list of {callback, argument} pairs called all at once.
// Stands on the heap.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef int (*CbListFn)(void *arg);

typedef struct CbListEntry {
    CbListFn fn; // NULL when free
    void *arg;
} CbListEntry;

typedef struct CbList {
    CbListEntry *entries;
    int size;
    int count;
} CbList;

QEL_EXPORT CbList *CbList_new(int n);
QEL_EXPORT void CbList_delete(CbList *list);
// First free entry: 0; -201 when full.
QEL_EXPORT int CbList_add(CbList *list, CbListFn fn, void *arg);
// Frees every entry holding both values: 0 when one was removed, else -25.
QEL_EXPORT int CbList_remove(CbList *list, CbListFn fn, void *arg);
// Calls every used entry in entry order; the number that returned non-zero.
QEL_EXPORT int CbList_callAll(CbList *list);

QEL_END_DECLS
