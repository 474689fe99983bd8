// The sync engine as the host sees it: the exported constructor and destructor,
// the four-operation interface, the host's callbacks and the progress
// messages. Stands on the sync-client interface.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/qelobj.h"
#include "base/syncclt.h"

QEL_BEGIN_DECLS

// Progress messages (window message numbers); wParam is always 0.
enum {
    SYNC_MSG_TEXT = 1145,  // lParam: a status text from SyncAllocFn, owned by the receiver
    SYNC_MSG_STEPS = 1147, // lParam: the number of steps of the phase that starts
    SYNC_MSG_TICK = 1148   // lParam 0: one step done
};

// Conflict policies the host's conflict callback answers.
enum { SYNC_CONFLICT_SKIP = 3, SYNC_CONFLICT_LOCAL = 4, SYNC_CONFLICT_REMOTE = 5, SYNC_CONFLICT_CANCEL = -5 };

// Change-mask bits of the last transfer.
enum { SYNC_CHANGED_LOCAL = 0x1, SYNC_CHANGED_REMOTE = 0x2 };

typedef int (*SyncCancelFn)(void);                                            // non-zero: stop
typedef int (*SyncConflictFn)(const char *localName, const char *remoteName); // a policy
typedef const char *(*SyncTranslateFn)(const char *key);                      // copied at once
typedef void *(*SyncAllocFn)(size_t size);
// Takes what a posted window message takes; user stands for the window.
typedef int (*SyncNotifyFn)(void *user, unsigned int msg, uintptr_t wParam, intptr_t lParam);

typedef struct SyncEngItf SyncEngItf;
struct SyncEngItf {
    void *impl;
    int (*init)(SyncEngItf *itf, SyncClt *local, SyncClt *remote, const char *typeName, SyncCancelFn cancel,
                SyncConflictFn conflict, SyncTranslateFn translate, SyncAllocFn alloc, SyncNotifyFn notify, void *user);
    int (*disconnect)(SyncEngItf *itf);
    int (*run)(SyncEngItf *itf);
    int (*getChangeMask)(SyncEngItf *itf);
};

// The one engine of the process, or NULL when one is alive already or the
// map database cannot be made.
QEL_EXPORT SyncEngItf *SyncEngItf_new(void);
QEL_EXPORT void SyncEngItf_delete(SyncEngItf *itf);

QEL_END_DECLS

static inline int SyncEngItf_init(SyncEngItf *itf, SyncClt *local, SyncClt *remote, const char *typeName,
                                  SyncCancelFn cancel, SyncConflictFn conflict, SyncTranslateFn translate,
                                  SyncAllocFn alloc, SyncNotifyFn notify, void *user) {
    return itf ? itf->init(itf, local, remote, typeName, cancel, conflict, translate, alloc, notify, user) : -24;
}
static inline int SyncEngItf_disconnect(SyncEngItf *itf) { return itf ? itf->disconnect(itf) : -24; }
static inline int SyncEngItf_run(SyncEngItf *itf) { return itf ? itf->run(itf) : -24; }
static inline int SyncEngItf_getChangeMask(SyncEngItf *itf) { return itf ? itf->getChangeMask(itf) : -24; }

#ifdef __cplusplus
static_assert(sizeof(SyncEngItf) == 5 * sizeof(void *), "SyncEngItf block: back-pointer and four slots");
#endif
