// The five MsPlug_ entry points written once: a handset plug-in is a const
// description (models, objects, interface map, brand rules) handed to them. Stands on the plug-in contract and the link socket.
#include "msoth/kit/plugkit.h"

#include <stdlib.h>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "platform/crc32.h"
#include "base/stdout.h"

namespace {

// One instance per process: each plug-in library links its own copy of the kit.
PlugKitInst *g_inst = nullptr;

// Only an AT connection has a terminal there: a vendor library's connection
// record (Nokia's block) keeps other things in those words.
Sock *linkOf(const PlugKitInst *p) {
    bool at = p->desc->flags & PLUGKIT_NEEDS_AT;
    return at && p->conn && p->conn->atTe ? AtTe_getSock(p->conn->atTe) : nullptr;
}

// The link options a plug-in borrows for its lifetime: option, value while
// borrowed, where the old value goes.
struct BorrowedOpt {
    uint32_t flag;
    int opt;
    int32_t value;
    int32_t PlugKitInst::*saved;
    uint8_t PlugKitInst::*wasRead;
};
const BorrowedOpt kBorrowed[] = {
    {PLUGKIT_RAW, SOCKOPT_RAW, 1, &PlugKitInst::savedRaw, &PlugKitInst::rawSaved},
    {PLUGKIT_RAWAUX, SOCKOPT_RAWAUX, 0, &PlugKitInst::savedRawAux, &PlugKitInst::rawAuxSaved},
};

void borrowLink(PlugKitInst *p) {
    const PlugKitDesc *d = p->desc;
    if (d->flags & PLUGKIT_CRC) Crc32_init();
    Sock *sock = linkOf(p);
    if (!sock) return;
    for (const BorrowedOpt &b : kBorrowed) {
        if (!(d->flags & b.flag)) continue;
        p->*b.wasRead = Sock_getOptInt(sock, b.opt, &(p->*b.saved)) >= 0;
        Sock_setOptInt(sock, b.opt, b.value);
    }
}

// Only the values that were read go back: an option the link could not
// report is left as the plug-in found it.
void returnLink(PlugKitInst *p) {
    const PlugKitDesc *d = p->desc;
    Sock *sock = linkOf(p);
    for (const BorrowedOpt &b : kBorrowed)
        if (sock && (d->flags & b.flag) && p->*b.wasRead) Sock_setOptInt(sock, b.opt, p->*b.saved);
    if (d->flags & PLUGKIT_CRC) Crc32_cleanup();
}

void dropInst(PlugKitInst *p) {
    if (p->desc->tearDown) p->desc->tearDown(p);
    returnLink(p);
    p->magic = 0;
    free(p);
    g_inst = nullptr;
}

} // namespace

PlugKitInst *PlugKit_inst(void) { return g_inst; }

const char *PlugKit_model(void) { return g_inst && g_inst->conn ? g_inst->conn->msId.model : ""; }

int PlugKit_takeLinkBack(PlugKitInst *inst) {
    MsMng *conn = inst ? inst->conn : nullptr;
    if (!conn || !conn->itfMng || conn->itfId < 0) return 0;
    return ItfMng_exec(conn->itfMng, conn->itfId);
}

void PlugKit_logFldItf(void *, void **out) { Stdout_printf("FldItf:\t%p\n", (void *)out); }

int PlugKit_getSupp(const PlugKitDesc *d, const char **category, const MsModelRow **rows) {
    if (category) *category = d->category;
    if (d->rowsFn) {
        const MsModelRow *r = nullptr;
        int n = d->rowsFn(&r);
        if (rows) *rows = r;
        return n;
    }
    if (rows) *rows = d->rows;
    return d->rowCount;
}

int PlugKit_getVer(const PlugKitDesc *d, int *major, int *minor, int *build) {
    if (major) *major = d->version[0];
    if (minor) *minor = d->version[1];
    if (build) *build = d->version[2];
    return 0;
}

int PlugKit_init(const PlugKitDesc *d, MsMng *conn, uint32_t *identity) {
    const bool quiet = d->flags & PLUGKIT_QUIET;
    if (identity && (d->flags & PLUGKIT_IDENTITY_FIRST)) *identity = MSPLUG_IDENTITY;
    if (d->initLog && !quiet) Stdout_printf("%s", d->initLog);
    if (g_inst) {
        if (d->again == PLUGKIT_AGAIN_ACCEPT) return 0;
        if (!quiet) Stdout_printf("MsPlug_init ERR_END (already inited)\n");
        return ERR_SYSTEM;
    }
    if (!conn || ((d->flags & PLUGKIT_NEEDS_AT) && !conn->atTe)) {
        if (!quiet) Stdout_printf("MsPlug_init ERR_END (no AT connection)\n");
        return ERR_ARG;
    }
    size_t size = d->instSize < sizeof(PlugKitInst) ? sizeof(PlugKitInst) : d->instSize;
    PlugKitInst *p = static_cast<PlugKitInst *>(calloc(1, size));
    if (!p) return ERR_NOMEM;
    p->magic = d->magic;
    p->own = 1;
    p->conn = conn;
    p->desc = d;
    borrowLink(p);
    g_inst = p; // objects built now may ask for the model
    int r = d->build ? d->build(p) : 0;
    if (r < 0) {
        if (!quiet) Stdout_printf("MsPlug_init ERR_END (%d)\n", r);
        dropInst(p);
        return r;
    }
    if (identity) *identity = MSPLUG_IDENTITY;
    if (!quiet) Stdout_printf("MsPlug_init OK_END\n");
    return 0;
}

int PlugKit_getItf(const PlugKitDesc *d, int type, void **itf) {
    PlugKitInst *p = g_inst;
    if (!p) return ERR_SYSTEM;
    if (!itf) return ERR_ARG;
    *itf = nullptr;
    for (int i = 0; i < d->itfCount; i++) {
        const PlugKitItf &row = d->itfs[i];
        if (row.type != type) continue;
        void *got = row.get(p);
        if (!got) return row.missing ? row.missing : d->notOffered;
        *itf = got;
        if (row.handed) row.handed(got, itf);
        return 0;
    }
    return d->notOffered;
}

int PlugKit_cleanup(const PlugKitDesc *d) {
    const bool quiet = d->flags & PLUGKIT_QUIET;
    if (!quiet && !(d->flags & PLUGKIT_QUIET_CLEANUP)) Stdout_printf("MsPlug_cleanup BEG...\n");
    PlugKitInst *p = g_inst;
    if (!p) {
        if (!quiet) Stdout_printf("MsPlug_cleanup ERR_END (already cleanuped)\n");
        return 0;
    }
    if (d->handBack) d->handBack(p);
    dropInst(p);
    if (!quiet) Stdout_printf("MsPlug_cleanup OK_END\n");
    return 0;
}
