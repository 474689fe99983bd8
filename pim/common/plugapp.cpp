// The per-library application object of the PIM connectors: it holds a named
// single-copy lock so only one process at a time has a connector loaded. Stands on the platform's named locks.
#include "pim/common/plugapp.h"

#include "platform/qellock.h"

bool CPlugApp::InitInstance() {
    if (!name_ || lock_) return true;
    lock_ = QelLock_acquire(name_);
    return lock_ != nullptr;
}

int CPlugApp::ExitInstance() {
    if (lock_) {
        QelLock_release(lock_);
        lock_ = nullptr;
    }
    return 0;
}
