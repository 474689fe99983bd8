// The five MsPlug_ entry points written once: a handset plug-in is a const
// description (models, objects, interface map, brand rules) handed to them. Stands on the plug-in contract and the link socket.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/qelobj.h"
#include "msoth/msplug.h"

// How to write a plug-in over the kit
// -----------------------------------
// 1. Its record begins with a PlugKitInst (first member) followed by the
//    objects it builds; the description gives the record's size and tag.
// 2. build(inst) makes the objects on inst->conn, in the brand's order, and
//    returns 0 or the first failure (a null constructor is ERR_NOMEM, a link
//    fault of a command it sends is that fault). On a failure the kit logs
//    "MsPlug_init ERR_END (%d)\n", calls tearDown, gives the link its socket
//    options back and frees the record: no half instance stays behind.
// 3. tearDown(inst) deletes every object that is not NULL, in the brand's
//    order; it also runs after a failed build.
// 4. handBack(inst), when set, runs first in cleanup: a plug-in whose OBEX or
//    BFB link borrowed the port gives it back to the AT side (or to the
//    vendor's connection library) before its objects go.
// 5. itfs maps interface numbers to getters. A getter returns the interface
//    or NULL when this phone gets none (not built, or refused by model); the
//    row's `missing` is then the answer (0: the description's notOffered).
//    Types without a row answer notOffered. `handed` logs what a brand logs
//    when it hands an interface out ("FldItf:\t%p\n", "getImei addr2: %p\n").
// 6. PLUGKIT_ENTRY_POINTS(expr) in the plug-in's one source defines the five
//    exports over the description expr points to.
// 7. In C++ the getters need not be written out: PlugKit_itfOf<member, its
//    interface> and PlugKitGsm (GsmAtBase's sms, pb and info); a brand built
//    from one source under several names picks its build row with
//    PlugKit_buildDesc over PlugKit_otherBrand's common lines.
//
// The rules every plug-in shares, kept here once: -51 from MsPlug_getItf
// before init (the output untouched), -81 for a null output pointer or a
// null connection, the output set to NULL before any other answer, the
// "MsPlug_init OK_END" / "MsPlug_cleanup BEG..." / "ERR_END" log lines, and
// a second cleanup that only logs.
//
// What differs by brand is data:
// - category and models: "Other" for the plug-ins on GsmAtBase's connection,
//   "Nokia" for the Nokia ones; rows, or rowsFn when the table is computed.
// - version: 1.0.0 for most; the Nokia plug-ins answer 1.2.0.
// - again: a second init is refused with -51 and logged (PLUGKIT_AGAIN_REFUSE,
//   Samsung, Siemens, Ericsson, Symbian, Motorola), or answered 0 with
//   nothing changed (PLUGKIT_AGAIN_ACCEPT, Nokia: the vendor library inits
//   again on a reconnect).
// - flags: PLUGKIT_NEEDS_AT when the objects stand on conn->atTe (all but
//   Nokia, whose connection is the vendor library's block); PLUGKIT_RAW saves
//   the link's raw option (0x2001), sets it to 1 and restores it at cleanup
//   (Samsung's file and media transfers; SamsungOther borrows nothing);
//   PLUGKIT_RAWAUX does the same for option 1, set to 0, for a plug-in that
//   keeps the whole link binary while it lives. The TCOM, mode-switch and
//   Nokia OBEX links save and restore both options around each connect
//   themselves, so their plug-ins set neither. PLUGKIT_CRC brackets the
//   instance with Crc32_init/cleanup. PLUGKIT_QUIET_CLEANUP leaves out the
//   cleanup's first log line (the Motorola plug-ins never write it).
//   PLUGKIT_IDENTITY_FIRST writes the identity value first thing in
//   MsPlug_init (Philips, Mitsubishi, Sharp, OtherBrands); PLUGKIT_QUIET keeps
//   init and cleanup out of the log (OtherBrands).
// - notOffered: -95 for Samsung, -94 for the OBEX-era brands; rows with
//   `missing` give the per-type codes of tables such as Siemens C45's
//   (13 -95, 31 -81) or Ericsson T39's.
// - brand: the brand's own build row (model tests, limits, variant names),
//   read by build and the getters through PlugKit_brand.

QEL_BEGIN_DECLS

// The instance every plug-in record begins with.
typedef struct PlugKitInst {
    uint32_t magic; // the description's tag while the instance lives
    uint16_t own;
    MsMng *conn; // the caller's connection (not owned); Nokia: the vendor block
    const struct PlugKitDesc *desc;
    int32_t savedRaw, savedRawAux; // the link's options read at init
    uint8_t rawSaved, rawAuxSaved; // which of them were read (only those are restored)
} PlugKitInst;

typedef struct PlugKitItf {
    int32_t type;
    void *(*get)(PlugKitInst *inst);
    int32_t missing;                       // answer when get gives NULL; 0: the notOffered code
    void (*handed)(void *itf, void **out); // logs after handing out; may be NULL
} PlugKitItf;

enum {
    PLUGKIT_AGAIN_REFUSE = 0, // -51, logged "MsPlug_init ERR_END (already inited)"
    PLUGKIT_AGAIN_ACCEPT = 1  // 0, nothing changes
};

enum {
    PLUGKIT_NEEDS_AT = 0x1,
    PLUGKIT_RAW = 0x2,
    PLUGKIT_RAWAUX = 0x4,
    PLUGKIT_CRC = 0x8,
    PLUGKIT_QUIET_CLEANUP = 0x10, // cleanup logs no "MsPlug_cleanup BEG..." line (Motorola)
    PLUGKIT_IDENTITY_FIRST = 0x100, // the identity is written before anything else, also when init is refused
    PLUGKIT_QUIET = 0x200,          // no log lines of init and cleanup at all
};

typedef struct PlugKitDesc {
    const char *category;
    const MsModelRow *rows;
    int32_t rowCount;
    int (*rowsFn)(const MsModelRow **rows); // instead of rows when set
    int32_t version[3];                     // major, minor, build
    const char *initLog;                    // first line of MsPlug_init; NULL logs nothing
    uint32_t magic;
    size_t instSize; // the plug-in's record, PlugKitInst first
    uint32_t flags;  // PLUGKIT_*
    int32_t again;   // PLUGKIT_AGAIN_*
    int (*build)(PlugKitInst *inst);
    void (*tearDown)(PlugKitInst *inst);
    int (*handBack)(PlugKitInst *inst);
    const PlugKitItf *itfs;
    int32_t itfCount;
    int32_t notOffered;
    const void *brand;
} PlugKitDesc;

int PlugKit_getSupp(const PlugKitDesc *d, const char **category, const MsModelRow **rows);
int PlugKit_getVer(const PlugKitDesc *d, int *major, int *minor, int *build);
int PlugKit_init(const PlugKitDesc *d, MsMng *conn, uint32_t *identity);
int PlugKit_getItf(const PlugKitDesc *d, int type, void **itf);
int PlugKit_cleanup(const PlugKitDesc *d);

// The live instance (also while build runs), or NULL.
PlugKitInst *PlugKit_inst(void);
// The connected phone's model text ("" without an instance).
const char *PlugKit_model(void);
// The brand row of the live instance's description.
static inline const void *PlugKit_brand(const PlugKitInst *inst) { return inst->desc->brand; }
// handBack for a plug-in whose OBEX or BFB user may still hold the link:
// the connection object takes the link back (ItfMng_exec of its own id), which
// makes that user leave; 0 when the connection has no manager or id.
int PlugKit_takeLinkBack(PlugKitInst *inst);
// `handed` for the folder: "FldItf:\t%p\n" with the address of the caller's pointer.
void PlugKit_logFldItf(void *itf, void **out);

QEL_END_DECLS

#ifdef __cplusplus
#include <string.h>

#include <type_traits>

template <class T> struct PlugKitMemberOf;
template <class C, class M> struct PlugKitMemberOf<M C::*> { using Owner = C; };

// A getter of an interface map: the interface of the object the plug-in's
// record keeps in Object, or NULL when that object was not built. Itf is the
// object's interface block (&OthSms::itf) or the function that hands it out
// (McVcf_toMsCard): PlugKit_itfOf<&PlugInst::sms, &OthSms::itf>.
template <auto Object, auto Itf> void *PlugKit_itfOf(PlugKitInst *k) {
    using Inst = typename PlugKitMemberOf<decltype(Object)>::Owner;
    auto *obj = reinterpret_cast<Inst *>(k)->*Object;
    if (!obj) return nullptr;
    if constexpr (std::is_member_object_pointer_v<decltype(Itf)>)
        return static_cast<void *>(&(obj->*Itf));
    else
        return (void *)Itf(obj);
}

// The getters of GsmAtBase's AT objects for a plug-in record (Inst) that
// keeps them as sms, pb and info: {MSITF_SMS, PlugKitGsm<PlugInst>::sms}.
template <class Inst> struct PlugKitGsm {
    template <class T> using Obj = std::remove_pointer_t<T>;
    static void *sms(PlugKitInst *k) { return PlugKit_itfOf<&Inst::sms, &Obj<decltype(Inst::sms)>::itf>(k); }
    static void *pb(PlugKitInst *k) { return PlugKit_itfOf<&Inst::pb, &Obj<decltype(Inst::pb)>::itf>(k); }
    static void *info(PlugKitInst *k) { return PlugKit_itfOf<&Inst::info, &Obj<decltype(Inst::info)>::info>(k); }
};

// The first lines of every description of a plug-in on GsmAtBase's
// connection: category "Other", version 1.0.0, "MsPlug_init BEG..." and a
// second init refused; the brand adds its record, objects and answers.
inline PlugKitDesc PlugKit_otherBrand(uint32_t magic, size_t instSize, uint32_t flags, int (*build)(PlugKitInst *),
                                      void (*tearDown)(PlugKitInst *), int (*handBack)(PlugKitInst *),
                                      int32_t notOffered) {
    return PlugKitDesc{.category = "Other",
                       .version = {1, 0, 0},
                       .initLog = "MsPlug_init BEG...\n",
                       .magic = magic,
                       .instSize = instSize,
                       .flags = flags,
                       .again = PLUGKIT_AGAIN_REFUSE,
                       .build = build,
                       .tearDown = tearDown,
                       .handBack = handBack,
                       .notOffered = notOffered};
}

// A brand whose plug-ins are one source built under several names: the
// description of the build named `name` (the first build row when none has
// that name) is base with that row's models and brand row, and, where the
// row has them, its interface map, its answer for types without a row
// (notOffered) and its flags.
template <class Def, size_t N> PlugKitDesc PlugKit_buildDesc(const Def (&defs)[N], const char *name, PlugKitDesc base) {
    const Def *def = &defs[0];
    for (const Def &x : defs)
        if (strcmp(x.name, name) == 0) def = &x;
    base.rows = def->rows;
    base.rowCount = def->rowCount;
    if constexpr (requires { def->itfs; }) {
        base.itfs = def->itfs;
        base.itfCount = def->itfCount;
    }
    if constexpr (requires { def->notOffered; }) base.notOffered = def->notOffered;
    if constexpr (requires { def->flags; }) base.flags = def->flags;
    base.brand = def;
    return base;
}
#endif

#define PLUGKIT_ENTRY_POINTS(descExpr)                                                                                 \
    QEL_BEGIN_DECLS                                                                                                    \
    QEL_EXPORT int MsPlug_getSupp(const char **category, const MsModelRow **rows) {                                    \
        return PlugKit_getSupp((descExpr), category, rows);                                                            \
    }                                                                                                                  \
    QEL_EXPORT int MsPlug_getVer(int *major, int *minor, int *build) {                                                 \
        return PlugKit_getVer((descExpr), major, minor, build);                                                        \
    }                                                                                                                  \
    QEL_EXPORT int MsPlug_init(MsMng *conn, uint32_t *identity, int) {                                                 \
        return PlugKit_init((descExpr), conn, identity);                                                               \
    }                                                                                                                  \
    QEL_EXPORT int MsPlug_getItf(int type, void **itf) { return PlugKit_getItf((descExpr), type, itf); }               \
    QEL_EXPORT int MsPlug_cleanup(void) { return PlugKit_cleanup((descExpr)); }                                        \
    QEL_END_DECLS
