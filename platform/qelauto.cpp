// The automation stand-in: late-bound objects called by dispatch id, their
// variants, per-thread initialisation and the class registry (in-process or
// an ini file naming a server library). Stands on the loader, the ini reader and the heap.
#include "platform/qelauto.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "base/qelerr.h"
#include "platform/inifile.h"
#include "platform/qeldl.h"
#include "base/qelsys.h"

namespace {

// The count is per thread and starts at 0; invoke, create and getActive refuse while it is 0. Its
// address also serves as the thread's identity in QelAuto_threadId.
thread_local int t_initCount = 0;

// One in-process registration: user is handed back to the factory unchanged, and store is "" when
// registered without one.
struct ClassReg {
    QelAutoFactory factory;
    void *user;
    std::string store;
};

// A single mutex guards every map and the hook. Each entry in active holds one reference, released
// when replaced or revoked. servers caches a handle per library name and never closes it; a load
// that fails leaves a null entry that the next create tries again.
struct Registry {
    std::mutex lock;
    std::map<std::string, ClassReg> classes;
    std::map<std::string, QelDisp *> active;
    std::map<std::string, QelDl *> servers; // loaded once, kept for the process
    QelAutoRegisterHook hook = nullptr;
    void *hookUser = nullptr;
};

// Created on first use, which C++ makes thread-safe for a function-local static, and never
// deleted.
Registry &reg() {
    static Registry *r = new Registry; // outlives every static destructor that might still call in
    return *r;
}

// Needs room for the text plus its terminator: "abc" needs size 4, and size 3 gives ERR_ARG. On
// success it returns the length without the terminator.
int copyOut(const std::string &s, char *out, int size) {
    if (!out || size <= (int)s.size()) return ERR_ARG;
    memcpy(out, s.c_str(), s.size() + 1);
    return (int)s.size();
}

// Reads the key from the section named progId. An unusable registry path and a missing key both
// give "", so callers cannot tell an empty value from none.
std::string fileValue(const char *progId, const char *key) {
    char path[4096];
    if (QelAuto_registryPath(path, sizeof path) < 0) return "";
    char val[4096];
    IniFile_getString(progId, key, "", val, sizeof val, path);
    return val;
}

} // namespace

// apartment is stamped with the thread that fills the block, and QelAuto_invoke forwards calls
// only from that thread.
void QelDisp_init(QelDisp *d, void *impl, uint32_t (*addRef)(QelDisp *), uint32_t (*release)(QelDisp *),
                  QelHr (*invoke)(QelDisp *, int32_t, int, const QelVariant *, int, QelVariant *)) {
    d->impl = impl;
    d->addRef = addRef;
    d->release = release;
    d->invoke = invoke;
    d->apartment = QelAuto_threadId();
}

// result is cleared before any check, so every failure leaves it empty. The checks run in a fixed
// order: object, initialisation, thread, arguments.
QelHr QelAuto_invoke(QelDisp *d, int32_t dispId, int kind, const QelVariant *args, int argc, QelVariant *result) {
    if (result) QelVariant_clear(result);
    if (!d || !d->invoke) return QEL_E_POINTER;
    if (t_initCount <= 0) return QEL_CO_E_NOTINITIALIZED;
    if (d->apartment != QelAuto_threadId()) return QEL_RPC_E_WRONG_THREAD;
    if (argc < 0 || (argc > 0 && !args)) return QEL_E_INVALIDARG;
    // When the caller wants no result, the server still writes into a valid empty variant, and
    // whatever it leaves there is freed or released at once.
    QelVariant scratch;
    QelVariant_init(&scratch);
    QelHr hr = d->invoke(d, dispId, kind, args, argc, result ? result : &scratch);
    QelVariant_clear(&scratch);
    return hr;
}

QelHr QelAuto_init(void) { return t_initCount++ == 0 ? QEL_S_OK : QEL_S_FALSE; }

void QelAuto_uninit(void) {
    if (t_initCount > 0) --t_initCount;
}

int QelAuto_initCount(void) { return t_initCount; }

uint64_t QelAuto_threadId(void) {
    // The address of a thread-local is unique among live threads and cheap.
    return (uint64_t)(uintptr_t)&t_initCount;
}

// ---- variants ----

void QelVariant_init(QelVariant *v) {
    // Zeroing the whole union makes every pointer member read as null, so a later clear of an
    // initialised variant has nothing to free.
    memset(v, 0, sizeof *v);
    v->vt = QELVT_EMPTY;
}

// Text is released with free, so it must come from the heap, as setText's strdup does. Arrays are
// cleared element by element, recursing into nested arrays, and the variant ends empty and
// reusable.
void QelVariant_clear(QelVariant *v) {
    if (!v) return;
    switch (v->vt) {
    case QELVT_TEXT: free(v->text); break;
    case QELVT_DISPATCH:
        if (v->disp) v->disp->release(v->disp);
        break;
    case QELVT_ARRAY:
        if (v->array) {
            for (int32_t i = 0; i < v->array->count; ++i) QelVariant_clear(&v->array->items[i]);
            free(v->array->items);
            free(v->array);
        }
        break;
    default: break;
    }
    QelVariant_init(v);
}

// A self-copy returns early because clearing dst would destroy the source. A failed element copy
// clears all of dst, so no partial array is left. An array variant with a null array copies to an
// empty array with lbound 0. Other types are scalars and are copied bitwise.
QelHr QelVariant_copy(QelVariant *dst, const QelVariant *src) {
    if (!dst || !src) return QEL_E_POINTER;
    if (dst == src) return QEL_S_OK;
    QelVariant_clear(dst);
    switch (src->vt) {
    case QELVT_TEXT: return QelVariant_setText(dst, src->text);
    case QELVT_DISPATCH: QelVariant_setDisp(dst, src->disp); return QEL_S_OK;
    case QELVT_ARRAY: {
        int32_t n = src->array ? src->array->count : 0;
        QelHr hr = QelVariant_setArray(dst, src->array ? src->array->lbound : 0, n);
        for (int32_t i = 0; hr == QEL_S_OK && i < n; ++i)
            hr = QelVariant_copy(&dst->array->items[i], &src->array->items[i]);
        if (hr != QEL_S_OK) QelVariant_clear(dst);
        return hr;
    }
    default: *dst = *src; return QEL_S_OK;
    }
}

void QelVariant_setI4(QelVariant *v, int32_t i) {
    QelVariant_clear(v);
    v->vt = QELVT_I4;
    v->i4 = i;
}

void QelVariant_setBool(QelVariant *v, int b) {
    QelVariant_clear(v);
    v->vt = QELVT_BOOL;
    // Any nonzero b is stored as -1, so setBool(v, 2) reads back as -1.
    v->boolVal = b ? -1 : 0;
}

void QelVariant_setDate(QelVariant *v, double date) {
    QelVariant_clear(v);
    v->vt = QELVT_DATE;
    v->date = date;
}

void QelVariant_setNull(QelVariant *v) {
    QelVariant_clear(v);
    v->vt = QELVT_NULL;
}

// Clearing comes first, so on out-of-memory the variant is left empty rather than holding its old
// value.
QelHr QelVariant_setText(QelVariant *v, const char *utf8) {
    QelVariant_clear(v);
    char *copy = strdup(utf8 ? utf8 : "");
    if (!copy) return QEL_E_OUTOFMEMORY;
    v->vt = QELVT_TEXT;
    v->text = copy;
    return QEL_S_OK;
}

// The variant owns the reference taken here and gives it back in QelVariant_clear.
void QelVariant_setDisp(QelVariant *v, QelDisp *d) {
    QelVariant_clear(v);
    if (d) d->addRef(d);
    v->vt = QELVT_DISPATCH;
    v->disp = d;
}

// Count 0 gives a valid empty array with null items. A negative count leaves v empty. calloc
// zeroes the elements, and a zeroed element is EMPTY.
QelHr QelVariant_setArray(QelVariant *v, int32_t lbound, int32_t count) {
    QelVariant_clear(v);
    if (count < 0) return QEL_E_INVALIDARG;
    QelVarArray *a = (QelVarArray *)calloc(1, sizeof *a);
    QelVariant *items = count ? (QelVariant *)calloc((size_t)count, sizeof *items) : nullptr;
    if (!a || (count && !items)) {
        free(a);
        free(items);
        return QEL_E_OUTOFMEMORY;
    }
    a->lbound = lbound;
    a->count = count;
    a->items = items;
    v->vt = QELVT_ARRAY;
    v->array = a;
    return QEL_S_OK;
}

// The offset is computed in 64 bits so subtracting lbound cannot overflow. With lbound 1 and count
// 3, indices 1 to 3 map to items 0 to 2, and 0 or 4 give null.
QelVariant *QelVariant_arrayItem(const QelVariant *v, int32_t index) {
    if (!v || v->vt != QELVT_ARRAY || !v->array) return nullptr;
    int64_t at = (int64_t)index - v->array->lbound;
    if (at < 0 || at >= v->array->count) return nullptr;
    return &v->array->items[at];
}

// ---- class registry ----

QelHr QelAuto_registerClass(const char *progId, QelAutoFactory factory, void *user, const char *store) {
    // Assigning through operator[] replaces an earlier registration of the same name.
    if (!progId || !*progId || !factory) return QEL_E_INVALIDARG;
    Registry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.classes[progId] = ClassReg{factory, user, store ? store : ""};
    return QEL_S_OK;
}

void QelAuto_revokeClass(const char *progId) {
    if (!progId) return;
    Registry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.classes.erase(progId);
}

// A non-empty QEL_AUTOMATION wins. Otherwise "ini/automation.ini" is appended directly to the
// folder that QelSys_exeDir returns.
int QelAuto_registryPath(char *out, int size) {
    const char *env = getenv("QEL_AUTOMATION");
    if (env && *env) return copyOut(env, out, size);
    char dir[4096];
    if (QelSys_exeDir(dir, sizeof dir) < 0) return ERR_ARG;
    return copyOut(std::string(dir) + "ini/automation.ini", out, size);
}

// The in-process map is checked under the lock and the file afterwards without it. A LocalServer32
// entry alone counts as registered.
int QelAuto_isRegistered(const char *progId) {
    if (!progId || !*progId) return 0;
    {
        Registry &r = reg();
        std::lock_guard<std::mutex> g(r.lock);
        if (r.classes.count(progId)) return 1;
    }
    return !fileValue(progId, "Server").empty() || !fileValue(progId, "LocalServer32").empty();
}

// An empty value is reported as ERR_NOTFOUND, the same as a missing key.
int QelAuto_classValue(const char *progId, const char *key, char *out, int size) {
    if (!progId || !key) return ERR_ARG;
    std::string v = fileValue(progId, key);
    if (v.empty()) return ERR_NOTFOUND;
    return copyOut(v, out, size);
}

// An in-process registration takes precedence over the file. A file-named server's factory is
// called with a null user.
QelHr QelAuto_create(const char *progId, QelDisp **out) {
    if (!out) return QEL_E_POINTER;
    *out = nullptr;
    if (t_initCount <= 0) return QEL_CO_E_NOTINITIALIZED;
    if (!progId || !*progId) return QEL_E_INVALIDARG;
    Registry &r = reg();
    QelAutoFactory factory = nullptr;
    void *user = nullptr;
    std::string store;
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.classes.find(progId);
        if (it != r.classes.end()) {
            factory = it->second.factory;
            user = it->second.user;
            store = it->second.store;
        }
    }
    if (!factory) {
        std::string server = fileValue(progId, "Server");
        if (server.empty()) return QEL_REGDB_E_CLASSNOTREG;
        store = fileValue(progId, "Store");
        std::lock_guard<std::mutex> g(r.lock);
        QelDl *&dl = r.servers[server];
        if (!dl) dl = QelDl_open(server.c_str());
        if (dl) factory = (QelAutoFactory)QelDl_sym(dl, QELAUTO_SERVER_ENTRY);
        if (!factory) return QEL_CO_E_DLLNOTFOUND;
    }
    QelHr hr = factory(user, progId, store.c_str(), out);
    // An object a failing factory still returned is released, so the caller never receives it.
    if (QEL_FAILED(hr) && *out) {
        (*out)->release(*out);
        *out = nullptr;
    }
    return hr;
}

// If the same object is registered again, addRef followed by releasing the old entry leaves its
// count unchanged.
QelHr QelAuto_registerActive(const char *progId, QelDisp *d) {
    if (!progId || !*progId || !d) return QEL_E_INVALIDARG;
    Registry &r = reg();
    QelDisp *old = nullptr;
    d->addRef(d);
    {
        std::lock_guard<std::mutex> g(r.lock);
        QelDisp *&slot = r.active[progId];
        old = slot;
        slot = d;
    }
    // Released after the lock is dropped, so a release that destroys the object can re-enter the
    // registry without deadlocking.
    if (old) old->release(old);
    return QEL_S_OK;
}

void QelAuto_revokeActive(const char *progId) {
    if (!progId) return;
    Registry &r = reg();
    QelDisp *old = nullptr;
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.active.find(progId);
        if (it == r.active.end()) return;
        old = it->second;
        r.active.erase(it);
    }
    if (old) old->release(old);
}

QelHr QelAuto_getActive(const char *progId, QelDisp **out) {
    if (!out) return QEL_E_POINTER;
    *out = nullptr;
    if (t_initCount <= 0) return QEL_CO_E_NOTINITIALIZED;
    if (!progId) return QEL_E_INVALIDARG;
    Registry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.active.find(progId);
    if (it == r.active.end()) return QEL_MK_E_UNAVAILABLE;
    *out = it->second;
    (*out)->addRef(*out);
    return QEL_S_OK;
}

void QelAuto_setRegisterHook(QelAutoRegisterHook hook, void *user) {
    Registry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.hook = hook;
    r.hookUser = user;
}

// The hook is read under the lock and called outside it, so the hook may itself set a new hook. A
// null command reaches it as "".
int QelAuto_runRegister(const char *command) {
    Registry &r = reg();
    QelAutoRegisterHook hook;
    void *user;
    {
        std::lock_guard<std::mutex> g(r.lock);
        hook = r.hook;
        user = r.hookUser;
    }
    if (!hook) return ERR_NOTIMPL;
    return hook(user, command ? command : "");
}
