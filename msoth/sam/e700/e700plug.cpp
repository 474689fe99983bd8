// The five entry points of the E700-family plug-ins (SamsungE700, SamsungX600,
// SamsungE800: one source, the variant chosen at build time by SAMB_VARIANT).
// Stands on GsmAtBase's phone information, the family's file folder, tone,
// picture and phonebook stores, and the AT terminal.
#include <stdlib.h>
#include <string.h>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "gsmat/msdefs.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othsms.h"
#include "msoth/msplug.h"
#include "msoth/sam/fs/fsfld.h"
#include "msoth/sam/fs/fsmedia.h"
#include "msoth/sam/fs/sampb.h"
#include "platform/crc32.h"
#include "platform/stdout.h"

#ifndef SAMB_VARIANT
#define SAMB_VARIANT 0
#endif

namespace {

// What sets the three builds apart: data, not code.
struct Variant {
    const char *initLog;
    const MsModelRow *rows;
    int rowCount;
    const char *const *localModels; // "+CGMM" answers whose phones use local-language folders
    int cgmmKeep;                   // characters of the "+CGMM" answer looked at
    const char *gsmVar;             // the SMS object's build behaviour
    int async;                      // asynchronous reception allowed
    int withNote;                   // phone entries keep a note
};

const MsModelRow kE700Rows[] = {
    {"SamSung", "E700", "E700"}, {"SamSung", "E708", "E708"},   {"SamSung", "E108", "E108"},
    {"SamSung", "E100", "E100"}, {"SamSung", "E100A", "E100A"},
};
const MsModelRow kX600Rows[] = {
    {"SamSung", "X600", "X600"},
    {"SamSung", "X608", "X608"},
    {"SamSung", "X100", "X100"},
    {"SamSung", "X108", "X108"},
};
const MsModelRow kE800Rows[] = {{"SamSung", "E800", "E800"}, {"SamSung", "E808", "E808"}};

const char *const kE700Local[] = {"SGH-E708", "SGH-E100A", nullptr};
const char *const kX600Local[] = {"SGH-X608", nullptr};
const char *const kE800Local[] = {"SGH-E808", nullptr};

const Variant kVariants[] = {
    {"MsPlug_init BEG E700...\n", kE700Rows, 5, kE700Local, 9, "SamsungE700", 0, 0},
    {"MsPlug_init BEG E700...\n", kX600Rows, 4, kX600Local, 9, "SamsungX600", 0, 0},
    {"MsPlug_init BEG E800...\n", kE800Rows, 2, kE800Local, 31, "SamsungE800", 1, 1},
};
const Variant &kVariant = kVariants[SAMB_VARIANT];

enum { PLUGINST_MAGIC = 0x53616D42 }; // "SamB"

struct PlugInst {
    uint32_t magic;
    uint16_t own;
    MsMng *msMng;
    OthInfo *info;
    OthSms *sms;
    SamPb *simPb;
    SamPb *mePb;
    FsFld *fld;
    FsTone *tone;
    FsLogo *logo;
    int32_t savedRawOpt;
};

PlugInst *g_inst = nullptr;

void freeInst(PlugInst *p) {
    if (p->tone) FsTone_delete(p->tone);
    if (p->logo) FsLogo_delete(p->logo);
    if (p->fld) FsFld_delete(p->fld);
    if (p->mePb) SamPb_delete(p->mePb);
    if (p->simPb) SamPb_delete(p->simPb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    Sock_setOptInt(AtTe_getSock(p->msMng->atTe), SOCKOPT_RAW, p->savedRawOpt);
    Crc32_cleanup();
    p->magic = 0;
    free(p);
}

bool localModel(const char *answer) {
    for (const char *const *m = kVariant.localModels; *m; m++)
        if (strstr(answer, *m)) return true;
    return false;
}

// The interfaces handed out, by number.
struct ItfRow {
    int type;
    void *(*get)(PlugInst *p);
};
const ItfRow kItfs[] = {
    {MSITF_SMS, [](PlugInst *p) -> void * { return &p->sms->itf; }},
    {MSITF_PB, [](PlugInst *p) -> void * { return SamPb_toItf(p->simPb); }},
    {MSITF_CARD, [](PlugInst *p) -> void * { return SamPb_toItf(p->mePb); }},
    {MSITF_INFO, [](PlugInst *p) -> void * { return &p->info->info; }},
    {MSITF_TONE, [](PlugInst *p) -> void * { return FsTone_toItf(p->tone); }},
    {MSITF_LOGO, [](PlugInst *p) -> void * { return FsLogo_toItf(p->logo); }},
    {MSITF_FLD, [](PlugInst *p) -> void * { return FsFld_toMsFld(p->fld); }},
};

} // namespace

QEL_BEGIN_DECLS

QEL_EXPORT int MsPlug_getSupp(const char **category, const MsModelRow **rows) {
    if (category) *category = "Other";
    if (rows) *rows = kVariant.rows;
    return kVariant.rowCount;
}

QEL_EXPORT int MsPlug_getVer(int *major, int *minor, int *build) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 0;
    return 0;
}

QEL_EXPORT int MsPlug_init(MsMng *conn, uint32_t *identity, int) {
    Stdout_printf("%s", kVariant.initLog);
    if (g_inst) {
        Stdout_printf("MsPlug_init ERR_END (already inited)\n");
        return ERR_SYSTEM;
    }
    if (!conn || !conn->atTe) return ERR_ARG;
    AtTe *te = conn->atTe;
    PlugInst *p = static_cast<PlugInst *>(calloc(1, sizeof(PlugInst)));
    if (!p) return ERR_NOMEM;
    p->magic = PLUGINST_MAGIC;
    p->msMng = conn;
    Crc32_init();
    Sock *sock = AtTe_getSock(te);
    int32_t raw = 0;
    if (Sock_getOptInt(sock, SOCKOPT_RAW, &raw) >= 0) p->savedRawOpt = raw;
    Sock_setOptInt(sock, SOCKOPT_RAW, 1);

    // The phone may still be in a file transfer of an earlier session: a
    // stray "A" ends it before the reset.
    int r = AtTe_sendData(te, "AATZ\r", 5);
    if (r >= 0) {
        int errNo = 0;
        r = AtTe_recvRsp(te, "+CME", nullptr, 0, nullptr, &errNo);
    }
    if (r < 0 && NetUtil_isFaultErr(r)) {
        freeInst(p);
        return r;
    }
    if (identity) *identity = MSPLUG_IDENTITY;

    p->info = OthInfo_new(nullptr, conn->itfMng, te);
    p->sms = OthSms_new(nullptr, conn->itfMng, te);
    if (p->sms) {
        OthSms_setVariant(p->sms, GsmVar_get(kVariant.gsmVar));
        OthSms_ctrlAsync(p->sms, kVariant.async);
        OthSms_ctrlCmgl(p->sms, 0);
    }
    p->simPb = SamPb_new(nullptr, conn->itfMng, te, 1, 0);
    p->mePb = SamPb_new(nullptr, conn->itfMng, te, 0, kVariant.withNote);
    p->fld = FsFld_new(nullptr, conn->itfMng, te);
    if (!p->info || !p->sms || !p->simPb || !p->mePb || !p->fld) {
        freeInst(p);
        return ERR_NOMEM;
    }
    FsFld_setRoot(p->fld, "/");

    char model[32] = "";
    if (AtTe_getAny(te, "+CGMM", nullptr, nullptr, model, sizeof model, 0) >= 0) {
        model[kVariant.cgmmKeep] = 0;
        FsFld_setUtf8Names(p->fld, localModel(model) ? 1 : 0);
    }
    int utf8 = FsFld_utf8Names(p->fld);
    int limitCount = 0;
    const MsLogoLimit *limits = FsLogo_limits(&limitCount);
    p->tone = FsTone_new(nullptr, conn->itfMng, FsFld_toMsFld(p->fld), FsTone_info(), FsTone_dirs(utf8));
    p->logo = FsLogo_new(nullptr, conn->itfMng, FsFld_toMsFld(p->fld), limits, limitCount, FsLogo_dirs(utf8));
    if (!p->tone || !p->logo) {
        freeInst(p);
        return ERR_NOMEM;
    }
    g_inst = p;
    Stdout_printf("MsPlug_init OK_END\n");
    return 0;
}

QEL_EXPORT int MsPlug_getItf(int type, void **itf) {
    if (!g_inst) return ERR_SYSTEM;
    if (!itf) return ERR_ARG;
    *itf = nullptr;
    for (const ItfRow &row : kItfs) {
        if (row.type != type) continue;
        *itf = row.get(g_inst);
        if (type == MSITF_FLD) Stdout_printf("FldItf:\t%p\n", (void *)itf);
        return *itf ? 0 : ERR_NOTIMPL;
    }
    return ERR_NOTIMPL;
}

QEL_EXPORT int MsPlug_cleanup(void) {
    Stdout_printf("MsPlug_cleanup BEG...\n");
    if (!g_inst) {
        Stdout_printf("MsPlug_cleanup ERR_END (already cleanuped)\n");
        return 0;
    }
    PlugInst *p = g_inst;
    g_inst = nullptr;
    freeInst(p);
    Stdout_printf("MsPlug_cleanup OK_END\n");
    return 0;
}

QEL_END_DECLS
