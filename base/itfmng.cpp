// Interface manager: the slot table of one phone link and the leave/enter
// hand-over between its users. Stands on the heap.
#include "base/itfmng.h"

#include <cstdlib>

#include "base/qelerr.h"

ItfMng *ItfMng_new(int slots) {
    if (slots <= 0) return nullptr;
    ItfMng *mng = static_cast<ItfMng *>(calloc(1, sizeof(ItfMng)));
    if (!mng) return nullptr;
    mng->table = static_cast<ItfMngSlot *>(calloc(slots, sizeof(ItfMngSlot)));
    if (!mng->table) {
        free(mng);
        return nullptr;
    }
    mng->slots = slots;
    mng->active = -1;
    return mng;
}

void ItfMng_delete(ItfMng *mng) {
    if (!mng) return;
    free(mng->table);
    free(mng);
}

int ItfMng_reg(ItfMng *mng, void *owner, ItfMngCb enter, ItfMngCb leave) {
    if (!mng) return ERR_ARG;
    if (mng->registered >= mng->slots) return ERR_FULL;
    for (int i = 0; i < mng->slots; i++) {
        ItfMngSlot &s = mng->table[i];
        if (s.owner) continue;
        s.owner = owner;
        s.enter = enter;
        s.leave = leave;
        mng->registered++;
        return i;
    }
    return ERR_SYSTEM;
}

int ItfMng_unreg(ItfMng *mng, int id) {
    if (!mng || id < 0 || id >= mng->slots) return ERR_ARG;
    ItfMngSlot &s = mng->table[id];
    if (s.owner) mng->registered--;
    s = ItfMngSlot{};
    // The link's state belonged to the owner that just left: a later owner in
    // this slot must not be taken for it and skip its enter.
    if (mng->active == id) mng->active = -1;
    return 0;
}

int ItfMng_exec(ItfMng *mng, int id) {
    if (!mng) return 0;
    if (id < 0 || id >= mng->slots || !mng->table[id].owner) return ERR_ARG;
    if (id == mng->active) return 0;
    int result = 0;
    if (mng->active >= 0) {
        const ItfMngSlot &prev = mng->table[mng->active];
        if (prev.leave) result = prev.leave(prev.owner);
    }
    // The mark says whose state the link holds; it is only true once the new
    // owner's enter succeeded. After a failure nobody's state is known, and the
    // next call for this id runs its enter again.
    mng->active = -1;
    if (result < 0) return result;
    const ItfMngSlot &next = mng->table[id];
    if (next.enter) {
        result = next.enter(next.owner);
        if (result < 0) return result;
    }
    mng->active = id;
    return result;
}

void ItfMng_forget(ItfMng *mng) {
    if (mng) mng->active = -1;
}
