// The automation stand-in: late-bound objects called by dispatch id, their
// variants, per-thread initialisation and the class registry (in-process or
// an ini file naming a server library). Stands on the loader, the ini reader and the heap.
#pragma once
#include <stdint.h>

#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Result codes of every automation call, with the values a PIM's own
// automation server reports them by.
typedef int32_t QelHr;
#define QEL_S_OK ((QelHr)0)
#define QEL_S_FALSE ((QelHr)1)
#define QEL_E_FAIL ((QelHr)0x80004005u)
#define QEL_E_POINTER ((QelHr)0x80004003u)
#define QEL_E_NOTIMPL ((QelHr)0x80004001u)
#define QEL_E_OUTOFMEMORY ((QelHr)0x8007000Eu)
#define QEL_E_INVALIDARG ((QelHr)0x80070057u)
#define QEL_DISP_E_MEMBERNOTFOUND ((QelHr)0x80020003u)
#define QEL_DISP_E_TYPEMISMATCH ((QelHr)0x80020005u)
#define QEL_DISP_E_EXCEPTION ((QelHr)0x80020009u)
#define QEL_DISP_E_BADINDEX ((QelHr)0x8002000Bu)
#define QEL_DISP_E_BADPARAMCOUNT ((QelHr)0x8002000Eu)
#define QEL_CO_E_NOTINITIALIZED ((QelHr)0x800401F0u)
#define QEL_CO_E_CLASSSTRING ((QelHr)0x800401F3u)
#define QEL_CO_E_DLLNOTFOUND ((QelHr)0x800401F8u)
#define QEL_MK_E_UNAVAILABLE ((QelHr)0x800401E3u)
#define QEL_REGDB_E_CLASSNOTREG ((QelHr)0x80040154u)
#define QEL_RPC_E_WRONG_THREAD ((QelHr)0x8001010Eu)
#define QEL_FAILED(hr) ((QelHr)(hr) < 0)

// Variant types.
enum {
    QELVT_EMPTY = 0,    // nothing (also a missing optional argument)
    QELVT_NULL = 1,     // an explicit null value
    QELVT_I4 = 3,       // 32-bit signed integer
    QELVT_DATE = 7,     // days since 1899-12-30 as a double
    QELVT_TEXT = 8,     // UTF-8 text owned by the variant
    QELVT_DISPATCH = 9, // an object (one reference held) or null
    QELVT_BOOL = 11,    // true is -1, false 0
    QELVT_ARRAY = 0x200C
};

typedef struct QelDisp QelDisp;
typedef struct QelVarArray QelVarArray;

typedef struct QelVariant {
    uint16_t vt;
    union {
        int32_t i4;
        int16_t boolVal;
        double date;
        char *text;
        QelDisp *disp;
        QelVarArray *array;
    };
} QelVariant;

// A variant array whose first element is numbered lbound.
struct QelVarArray {
    int32_t lbound;
    int32_t count;
    QelVariant *items;
};

// Call kinds, as a server's member table names them.
enum { QELDISP_METHOD = 1, QELDISP_GET = 2, QELDISP_PUT = 4 };

// A dispatch block: back pointer, reference counting and invocation by
// dispatch id. Arguments come in their natural order (the first argument is
// args[0]); a put passes the new value as its last argument. The result is
// cleared by the caller before the call and owned by it after.
struct QelDisp {
    void *impl;
    uint32_t (*addRef)(QelDisp *d);
    uint32_t (*release)(QelDisp *d);
    QelHr (*invoke)(QelDisp *d, int32_t dispId, int kind, const QelVariant *args, int argc, QelVariant *result);
    uint64_t apartment; // the thread that made the object; calls from others fail
};

// Servers fill their blocks through this: it also stamps the calling thread.
QEL_EXPORT void QelDisp_init(QelDisp *d, void *impl, uint32_t (*addRef)(QelDisp *), uint32_t (*release)(QelDisp *),
                             QelHr (*invoke)(QelDisp *, int32_t, int, const QelVariant *, int, QelVariant *));

// Calls a member: E_POINTER without an object, CO_E_NOTINITIALIZED on a thread
// that has not initialised automation, RPC_E_WRONG_THREAD from another thread
// than the object's; otherwise the server's code. result (may be NULL) is
// cleared first.
QEL_EXPORT QelHr QelAuto_invoke(QelDisp *d, int32_t dispId, int kind, const QelVariant *args, int argc,
                                QelVariant *result);

// Per-thread initialisation: S_OK the first time on a thread, S_FALSE when it
// already was; every call counts and uninit takes one back, never below 0.
QEL_EXPORT QelHr QelAuto_init(void);
QEL_EXPORT void QelAuto_uninit(void);
QEL_EXPORT int QelAuto_initCount(void);
// The calling thread's identity as objects are stamped with it.
QEL_EXPORT uint64_t QelAuto_threadId(void);

// ---- variants ----
QEL_EXPORT void QelVariant_init(QelVariant *v);
// Frees text and arrays, releases an object; the variant is empty afterwards.
QEL_EXPORT void QelVariant_clear(QelVariant *v);
// A deep copy (objects get a reference); dst is cleared first.
QEL_EXPORT QelHr QelVariant_copy(QelVariant *dst, const QelVariant *src);
QEL_EXPORT void QelVariant_setI4(QelVariant *v, int32_t i);
QEL_EXPORT void QelVariant_setBool(QelVariant *v, int b);
QEL_EXPORT void QelVariant_setDate(QelVariant *v, double date);
QEL_EXPORT void QelVariant_setNull(QelVariant *v);
// A copy of the UTF-8 text (NULL is empty text); E_OUTOFMEMORY leaves it empty.
QEL_EXPORT QelHr QelVariant_setText(QelVariant *v, const char *utf8);
// Holds the object with a reference of its own (NULL: a null object).
QEL_EXPORT void QelVariant_setDisp(QelVariant *v, QelDisp *d);
// An array of count empty elements numbered from lbound.
QEL_EXPORT QelHr QelVariant_setArray(QelVariant *v, int32_t lbound, int32_t count);
// The element numbered index, or NULL outside the bounds or for no array.
QEL_EXPORT QelVariant *QelVariant_arrayItem(const QelVariant *v, int32_t index);

// ---- class registry ----
// A server's constructor: a new (or the running) object of the class with
// one reference for the caller. store is the registration's store file ("" when none).
typedef QelHr (*QelAutoFactory)(void *user, const char *progId, const char *store, QelDisp **out);

// The name a server library exports its constructor by (QelAutoFactory
// without user: user is NULL).
#define QELAUTO_SERVER_ENTRY "QelAutoServer_create"

// Registers a class in this process (tests, hosts that link a server);
// store is handed to the factory. A second registration of the name replaces it.
QEL_EXPORT QelHr QelAuto_registerClass(const char *progId, QelAutoFactory factory, void *user, const char *store);
QEL_EXPORT void QelAuto_revokeClass(const char *progId);

// The registry file: QEL_AUTOMATION, else "ini/automation.ini" beside the
// host program. One section per ProgID with the keys "Server" (a library in
// the program folder exporting QELAUTO_SERVER_ENTRY), "Store" and "LocalServer32".
QEL_EXPORT int QelAuto_registryPath(char *out, int size);
// 1 when the class is registered in-process or in the file (a section with
// "Server" or "LocalServer32"), else 0. Needs no initialisation.
QEL_EXPORT int QelAuto_isRegistered(const char *progId);
// A key of the class's registration in the file; its length, -25 when missing.
QEL_EXPORT int QelAuto_classValue(const char *progId, const char *key, char *out, int size);

// Makes an object of the class: CO_E_NOTINITIALIZED on an uninitialised
// thread, E_INVALIDARG for no name, REGDB_E_CLASSNOTREG for an unknown one,
// CO_E_DLLNOTFOUND when the server library cannot be loaded; else the factory's code.
QEL_EXPORT QelHr QelAuto_create(const char *progId, QelDisp **out);

// Running objects: a server announces its live object under a ProgID (a
// reference is held until revoked); lookup gives MK_E_UNAVAILABLE when none.
QEL_EXPORT QelHr QelAuto_registerActive(const char *progId, QelDisp *d);
QEL_EXPORT void QelAuto_revokeActive(const char *progId);
QEL_EXPORT QelHr QelAuto_getActive(const char *progId, QelDisp **out);

// Registering a server is a command a host would start as a process; here
// it goes to a hook (none set: -95, nothing runs). The hook's result is the
// command's exit code.
typedef int (*QelAutoRegisterHook)(void *user, const char *command);
QEL_EXPORT void QelAuto_setRegisterHook(QelAutoRegisterHook hook, void *user);
QEL_EXPORT int QelAuto_runRegister(const char *command);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(QelVariant) == 16, "QelVariant: type word and an 8-byte value");
static_assert(offsetof(QelDisp, invoke) == 3 * sizeof(void *), "QelDisp invoke slot");
#endif
