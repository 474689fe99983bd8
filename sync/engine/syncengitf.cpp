// The exported face of the sync engine: one engine per process, its handle
// checked at every entry, the map database made and compacted around it.
// Stands on SyncEng and the database file helpers.
#include "sync/engine/syncengitf.h"

#include <sys/stat.h>

#include <new>
#include <string>

#include "base/qelerr.h"
#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "sync/engine/synceng.h"

namespace {

const uint32_t kEngMagic = 0x53594E45u; // "SYNE"

// EngImpl keeps the engine, the exported interface and the database path in one allocation;
// itf.impl points back to the enclosing EngImpl, and magic marks the object as live.
struct EngImpl {
    uint32_t magic;
    SyncEng eng;
    SyncEngItf itf;
    std::string path;
    explicit EngImpl(const std::string &p) : magic(kEngMagic), eng(p), itf(), path(p) {}
};

// Returns the EngImpl only when itf is non-null, its impl pointer is non-null and the magic
// matches; every entry point turns a null result into ERR_BADTAG.
EngImpl *implOf(SyncEngItf *itf) {
    if (!itf) return nullptr;
    EngImpl *impl = static_cast<EngImpl *>(itf->impl);
    return impl && impl->magic == kEngMagic ? impl : nullptr;
}

// The steps run in a fixed order: SyncInit first, then the host callbacks are installed, then
// Connect. A negative rc from either step is returned as is, and a non-negative Connect result
// becomes 0.
int engInit(SyncEngItf *itf, SyncClt *local, SyncClt *remote, const char *typeName, SyncCancelFn cancel,
            SyncConflictFn conflict, SyncTranslateFn translate, SyncAllocFn alloc, SyncNotifyFn notify, void *user) {
    EngImpl *impl = implOf(itf);
    if (!impl) return ERR_BADTAG;
    Stdout_printf("SyncInit begin:\n");
    int rc = impl->eng.SyncInit(local, remote, typeName);
    if (rc < 0) return rc;
    SyncHost host;
    host.cancel = cancel;
    host.conflict = conflict;
    host.translate = translate;
    host.alloc = alloc;
    host.notify = notify;
    host.user = user;
    impl->eng.SetCallbacks(host);
    rc = impl->eng.Connect();
    return rc < 0 ? rc : 0;
}

int engDisconnect(SyncEngItf *itf) {
    EngImpl *impl = implOf(itf);
    if (!impl) return ERR_BADTAG;
    impl->eng.Disconnect();
    return 0;
}

int engRun(SyncEngItf *itf) {
    EngImpl *impl = implOf(itf);
    if (!impl) return ERR_BADTAG;
    impl->eng.Run();
    // Damage is reported only when the run left a negative error, and that same error is still
    // returned.
    if (impl->eng.Error() < 0) impl->eng.ReportDamage();
    return impl->eng.Error();
}

int engChangeMask(SyncEngItf *itf) {
    EngImpl *impl = implOf(itf);
    if (!impl) return ERR_BADTAG;
    return impl->eng.ChangeMask();
}

} // namespace

SyncEngItf *SyncEngItf_new(void) {
    std::string path = SyncEng_dbPath();
    Stdout_printf("SyncEngItf_new: begin\n");
    struct stat st;
    // If the database file is missing, its parent directory (the path up to the last slash) is
    // made when absent, then the database is created; a failed creation returns null.
    if (stat(path.c_str(), &st) != 0) {
        std::string dir = path.substr(0, path.rfind('/'));
        if (stat(dir.c_str(), &st) != 0) mkdir(dir.c_str(), 0777);
        if (!CreateDB(path)) return nullptr;
    }
    EngImpl *impl = new (std::nothrow) EngImpl(path);
    if (!impl) return nullptr;
    // Every run needs the map: an engine without it is refused at once.
    if (!impl->eng.DbOpen() || SyncEng_instances() >= 2) {
        // The handle is also refused when SyncEng_instances reports two or more; in either refusal
        // the EngImpl is deleted and null is returned.
        if (!impl->eng.DbOpen()) {
            Stdout_printf("SyncEngItf_new: cannot open %s\n", path.c_str());
            impl->eng.ReportDamage();
        }
        delete impl;
        return nullptr;
    }
    // The function table is filled in only after every check has passed.
    impl->itf.impl = impl;
    impl->itf.init = engInit;
    impl->itf.disconnect = engDisconnect;
    impl->itf.run = engRun;
    impl->itf.getChangeMask = engChangeMask;
    Stdout_printf("SyncEngItf_new: Itf :%p\tImplementer :%p\n", static_cast<void *>(&impl->itf),
                  static_cast<void *>(impl));
    return &impl->itf;
}

void SyncEngItf_delete(SyncEngItf *itf) {
    EngImpl *impl = implOf(itf);
    if (!impl) return;
    impl->eng.Disconnect();
    // Magic is cleared before the delete so that implOf no longer matches this object.
    impl->magic = 0;
    // The path is copied out because impl is freed before CompactDB runs.
    std::string path = impl->path;
    delete impl;
    CompactDB(path);
}
