// The E700-family plug-ins as plug-in kit descriptions (SamsungE700, SamsungX600,
// SamsungE800: one source, the variant chosen at build time by SAMB_VARIANT).
// Stands on the plug-in kit, GsmAtBase's phone information, the family's file folder, tone,
// picture and phonebook stores, and the AT terminal.
#include <stdlib.h>
#include <string.h>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "msoth/msdefs.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othsms.h"
#include "msoth/kit/plugkit.h"
#include "msoth/sam/fs/fsfld.h"
#include "msoth/sam/fs/fsmedia.h"
#include "msoth/sam/fs/sampb.h"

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
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    SamPb *simPb;
    SamPb *mePb;
    FsFld *fld;
    FsTone *tone;
    FsLogo *logo;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }

void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->tone) FsTone_delete(p->tone);
    if (p->logo) FsLogo_delete(p->logo);
    if (p->fld) FsFld_delete(p->fld);
    if (p->mePb) SamPb_delete(p->mePb);
    if (p->simPb) SamPb_delete(p->simPb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
}

bool localModel(const char *answer) {
    for (const char *const *m = kVariant.localModels; *m; m++)
        if (strstr(answer, *m)) return true;
    return false;
}

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    MsMng *conn = k->conn;
    AtTe *te = conn->atTe;
    // The phone may still be in a file transfer of an earlier session: a
    // stray "A" ends it before the reset.
    int r = AtTe_sendData(te, "AATZ\r", 5);
    if (r >= 0) {
        int errNo = 0;
        r = AtTe_recvRsp(te, "+CME", nullptr, 0, nullptr, &errNo);
    }
    if (r < 0 && NetUtil_isFaultErr(r)) return r;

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
    if (!p->info || !p->sms || !p->simPb || !p->mePb || !p->fld) return ERR_NOMEM;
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
    if (!p->tone || !p->logo) return ERR_NOMEM;
    return 0;
}

// The interfaces handed out, by number.
const PlugKitItf kItfs[] = {
    {MSITF_SMS, [](PlugKitInst *k) -> void * { return &inst(k)->sms->itf; }},
    {MSITF_PB, [](PlugKitInst *k) -> void * { return SamPb_toItf(inst(k)->simPb); }},
    {MSITF_CARD, [](PlugKitInst *k) -> void * { return SamPb_toItf(inst(k)->mePb); }},
    {MSITF_INFO, [](PlugKitInst *k) -> void * { return &inst(k)->info->info; }},
    {MSITF_TONE, [](PlugKitInst *k) -> void * { return FsTone_toItf(inst(k)->tone); }},
    {MSITF_LOGO, [](PlugKitInst *k) -> void * { return FsLogo_toItf(inst(k)->logo); }},
    {MSITF_FLD, [](PlugKitInst *k) -> void * { return FsFld_toMsFld(inst(k)->fld); }, 0, PlugKit_logFldItf},
};

const PlugKitDesc kDesc = {
    "Other",
    kVariant.rows,
    kVariant.rowCount,
    nullptr,
    {1, 0, 0},
    kVariant.initLog,
    PLUGINST_MAGIC,
    sizeof(PlugInst),
    PLUGKIT_NEEDS_AT | PLUGKIT_RAW | PLUGKIT_CRC,
    PLUGKIT_AGAIN_REFUSE,
    build,
    tearDown,
    nullptr,
    kItfs,
    sizeof kItfs / sizeof kItfs[0],
    ERR_NOTIMPL,
    &kVariant,
};

} // namespace

PLUGKIT_ENTRY_POINTS(&kDesc)
