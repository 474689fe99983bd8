// ItfMng: lets the interface objects sharing one phone link take turns, running
// the previous user's leave and the new user's enter when the user changes. Stands on nothing.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Callbacks take the owner; >= 0 success, < 0 an error code.
typedef int (*ItfMngCb)(void *owner);

typedef struct ItfMngSlot {
    void *owner; // NULL when the slot is free
    ItfMngCb enter;
    ItfMngCb leave;
} ItfMngSlot;

typedef struct ItfMng {
    ItfMngSlot *table;
    int slots;
    int registered;
    int active; // id of the owner whose state the link holds; -1 when none
} ItfMng;

QEL_EXPORT ItfMng *ItfMng_new(int slots);
QEL_EXPORT void ItfMng_delete(ItfMng *mng);
// Id of the first free slot; -201 when all are taken.
QEL_EXPORT int ItfMng_reg(ItfMng *mng, void *owner, ItfMngCb enter, ItfMngCb leave);
// Frees the slot; -81 for an id outside the table. Unregistering the active
// owner clears the mark, so whoever takes the link next gets its enter.
QEL_EXPORT int ItfMng_unreg(ItfMng *mng, int id);
// Makes id the link's user: 0 when it already is (or mng is NULL), -81 for a
// bad or free id, else the failing leave's or the enter's result. An owner is
// marked active only once its enter succeeded, so a failed enter (or an enter
// skipped because the previous leave failed) is tried again on the next call.
QEL_EXPORT int ItfMng_exec(ItfMng *mng, int id);
// The link's state was reset (ATZ, a new link): nobody's state is on it any
// more, so whoever takes the link next runs its enter. No leave runs.
QEL_EXPORT void ItfMng_forget(ItfMng *mng);

QEL_END_DECLS
