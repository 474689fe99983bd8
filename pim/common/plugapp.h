// The per-library application object of the PIM connectors: it holds a named
// single-copy lock so only one process at a time has a connector loaded. Stands on the platform's named locks.
#pragma once

struct QelLock;

// Lock names by connector.
#define PLUGAPP_MUTEX_OUTLOOKSYNC "OUTLOOKSYNCPlugAppMutex"
#define PLUGAPP_MUTEX_OUTLOOKMANAGE "OUTLOOKMANAGEPlugAppMutex"
#define PLUGAPP_MUTEX_NOTESSYNC "NOTESSYNCPlugAppMutex"
#define PLUGAPP_MUTEX_NOTESMANAGE "NOTESMANAGEPlugAppMutex"

class CPlugApp {
public:
    // NULL name: an application object without a lock (the phone-side client).
    explicit CPlugApp(const char *mutexName) : name_(mutexName) {}
    ~CPlugApp() { ExitInstance(); }
    CPlugApp(const CPlugApp &) = delete;
    CPlugApp &operator=(const CPlugApp &) = delete;

    // On load: false when another process (or another holder) has the lock,
    // and the load must fail. Nothing is shown or logged.
    bool InitInstance();
    // On unload: gives the lock back.
    int ExitInstance();
    bool HoldsLock() const { return lock_ != nullptr; }

private:
    const char *name_;
    QelLock *lock_ = nullptr;
};
