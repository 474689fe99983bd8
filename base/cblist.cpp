// Callback list: a fixed table of pairs, first free entry taken on add.
// Stands on the heap.
#include "base/cblist.h"

#include <cstdlib>

#include "base/qelerr.h"

CbList *CbList_new(int n) {
    if (n <= 0) return nullptr;
    CbList *l = static_cast<CbList *>(calloc(1, sizeof(CbList)));
    if (!l) return nullptr;
    // The entries are zeroed, so every fn starts as NULL, which marks a free entry.
    l->entries = static_cast<CbListEntry *>(calloc(n, sizeof(CbListEntry)));
    if (!l->entries) {
        free(l);
        return nullptr;
    }
    l->size = n;
    return l;
}

void CbList_delete(CbList *list) {
    if (!list) return;
    free(list->entries);
    free(list);
}

int CbList_add(CbList *list, CbListFn fn, void *arg) {
    if (!list || !fn) return ERR_ARG;
    for (int i = 0; i < list->size; i++) {
        // The first entry with a NULL fn is taken, so a freed slot is reused before later ones,
        // and this changes the order that callAll sees.
        if (list->entries[i].fn) continue;
        list->entries[i] = {fn, arg};
        list->count++;
        return 0;
    }
    return ERR_FULL;
}

int CbList_remove(CbList *list, CbListFn fn, void *arg) {
    if (!list) return ERR_ARG;
    int removed = 0;
    for (int i = 0; i < list->size; i++) {
        CbListEntry &e = list->entries[i];
        // The scan goes on after a match, so one call removes every duplicate of the pair; count
        // drops once per entry freed.
        if (e.fn && e.fn == fn && e.arg == arg) {
            e = CbListEntry{};
            list->count--;
            removed = 1;
        }
    }
    return removed ? 0 : ERR_NOTFOUND;
}

int CbList_callAll(CbList *list) {
    if (!list) return 0;
    int nonZero = 0;
    for (int i = 0; i < list->size; i++) {
        // The call uses a copy, so it runs with the values the entry held when it was read, even
        // if the callback frees that entry.
        CbListEntry e = list->entries[i];
        if (e.fn && e.fn(e.arg) != 0) nonZero++;
    }
    return nonZero;
}
