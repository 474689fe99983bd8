// Named single-instance locks, the stand-in for a named mutex that keeps a
// second copy of a program or connector from running. Stands on flock.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct QelLock QelLock;

// Takes the lock called name (a flock on a file named after it in the run
// folder). NULL when another holder, in this or another process, has it.
QEL_EXPORT QelLock *QelLock_acquire(const char *name);
QEL_EXPORT void QelLock_release(QelLock *lock);
// The run folder: QEL_RUN_DIR, else XDG_RUNTIME_DIR, else /tmp. Its length or <0.
QEL_EXPORT int QelLock_runDir(char *out, int size);

QEL_END_DECLS
