// The Siemens AT-command plug-ins as plug-in kit descriptions; each plug-in is
// this source built with its own name (SIEPLUG_BUILD). Stands on the plug-in kit,
// OthInfo, OthSms and OthPb of GsmAtBase, the SiemensX65 mode switch, the OBEX
// folder terminal and the media folders.
#include <string.h>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/obex/obxclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/siemens/plugs/x65pete.h"
#include "msoth/kit/plugkit.h"
#include "msoth/mcvcf.h"
#include "msoth/msmedia.h"
#include "msoth/obex/obxfldte.h"
#include "msoth/share/fldmedia.h"
#include "msoth/share/pete.h"

#ifndef SIEPLUG_BUILD
#error "SIEPLUG_BUILD names the plug-in"
#endif

namespace {

enum { SIEPLUG_MAGIC = 0x53696550 }; // "SieP"

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    PeTe *pe;
    McVcf *vcf;
    ObxFldTe *fld;
    FldMedia *tone;
    FldMedia *logo;
};

// What sets one Siemens plug-in apart.
struct SiePlugDef {
    const char *name;
    const MsModelRow *rows;
    int rowCount;
    const char *smsVariant; // the plug-in's own build of the SMS object; NULL: GsmAtBase's
    bool modeSwitch;        // the folder terminal over the AT-to-OBEX switch, the media folders on it
    const PlugKitItf *itfs;
    int itfCount;
    int notOffered;
};

// SiemensX65's media folders: ring tones in one folder, pictures by kind in
// the logo folder or the pictures folder.
const MsToneInfo kX65Tone = {MSTONE_MID, 0};
const char *const kX65ToneDirs[] = {"/Data/Sounds", nullptr};
const char *const kX65PicDirs[] = {"/Data/Pictures/Logos", "/Data/Pictures//", nullptr};
const MsLogoLimit kX65Limits[] = {
    {1, 0xF00, 1, 16, 132, 176, 0},  {2, 0xF00, 1, 16, 132, 176, 0},  {32, 0xF00, 1, 16, 132, 176, 0},
    {64, 0xF00, 1, 16, 132, 176, 0}, {16, 0xF00, 1, 16, 132, 176, 0}, {0, 0, 0, 0, 0, 0, 0},
};
// The count is of rows: a reader walking the table by it must stop at the fifth.
const MsLogoInfo kX65Logo = {17, kX65Limits, 5, {1, 16, 132, 176}};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
const SiePlugDef *defOf(PlugKitInst *k) { return static_cast<const SiePlugDef *>(PlugKit_brand(k)); }

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const SiePlugDef *d = defOf(k);
    ItfMng *mng = k->conn->itfMng;
    AtTe *te = k->conn->atTe;
    if (!(p->info = OthInfo_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(p->sms = OthSms_new(nullptr, mng, te))) return ERR_NOMEM;
    if (d->smsVariant) {
        OthSms_setVariant(p->sms, GsmVar_get(d->smsVariant));
        OthSms_setModel(p->sms, PlugKit_model());
    }
    if (!(p->pb = OthPb_new(nullptr, mng, te))) return ERR_NOMEM;
    if (d->modeSwitch) {
        if (!(p->pe = PeTe_newBuild(&PeTeBuild_siemensX65, te))) return ERR_NOMEM;
        if (!(p->vcf = McVcf_new(nullptr, mng, PeTe_sockOf(p->pe), 600, 20, 0))) return ERR_NOMEM;
        p->fld = ObxFldTe_new(nullptr, mng, PeTe_sockOf(p->pe), 0, 192, 208, nullptr, 0, 0);
        if (!p->fld) return ERR_NOMEM;
        // The phone's listings and files come without a Type header.
        ObxClt_ctrlTypeZero(ObxFldTe_getObx(p->fld), 1);
        MsFld *f = ObxFldTe_toMsFld(p->fld);
        if (!(p->tone = FldMedia_new(nullptr, mng, f, MSITF_TONE, &kX65Tone, kX65ToneDirs))) return ERR_NOMEM;
        if (!(p->logo = FldMedia_new(nullptr, mng, f, MSITF_LOGO, &kX65Logo, kX65PicDirs))) return ERR_NOMEM;
        FldMedia_ctrlDirLog(p->tone, 1);
        FldMedia_ctrlDirLog(p->logo, 1);
    }
    return 0;
}

// The OBEX users go before the switch they run over, the switch before the
// AT objects.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->logo) FldMedia_delete(p->logo);
    if (p->tone) FldMedia_delete(p->tone);
    if (p->fld) ObxFldTe_delete(p->fld);
    if (p->vcf) McVcf_delete(p->vcf);
    if (p->pe) PeTe_free(p->pe);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
}

// A phone left in OBEX mode would not answer the next connection's AT
// commands: the connection object takes the link back, which makes the OBEX
// user leave (its DISCONNECT and the switch back to AT).
int handBack(PlugKitInst *k) {
    MsMng *conn = k->conn;
    if (!inst(k)->fld || !conn->itfMng || conn->itfId < 0) return 0;
    return ItfMng_exec(conn->itfMng, conn->itfId);
}

void *sms(PlugKitInst *k) { return inst(k)->sms ? &inst(k)->sms->itf : nullptr; }
void *pb(PlugKitInst *k) { return inst(k)->pb ? &inst(k)->pb->itf : nullptr; }
void *info(PlugKitInst *k) { return inst(k)->info ? &inst(k)->info->info : nullptr; }
void *card(PlugKitInst *k) { return inst(k)->vcf ? McVcf_toMsCard(inst(k)->vcf) : nullptr; }
void *fld(PlugKitInst *k) { return inst(k)->fld ? ObxFldTe_toMsFld(inst(k)->fld) : nullptr; }
void *tone(PlugKitInst *k) { return inst(k)->tone ? FldMedia_toItf(inst(k)->tone) : nullptr; }
void *logo(PlugKitInst *k) { return inst(k)->logo ? FldMedia_toItf(inst(k)->logo) : nullptr; }
void *none(PlugKitInst *) { return nullptr; }
void logImei(void *, void **out) { Stdout_printf("getImei addr2: %p\n", (void *)out); }

// Interface maps; a type without a row answers the description's notOffered.
// Rows over `none` are interfaces whose objects this build does not make.
const PlugKitItf kX65Itfs[] = {
    {MSITF_SMS, sms, 0, nullptr},   {MSITF_PB, pb, 0, nullptr},     {MSITF_CARD, card, 0, nullptr},
    {MSITF_INFO, info, 0, nullptr}, {MSITF_TONE, tone, 0, nullptr}, {MSITF_LOGO, logo, 0, nullptr},
    {MSITF_FLD, fld, 0, nullptr},
};
const PlugKitItf kC62Itfs[] = {
    {MSITF_SMS, sms, 0, nullptr},
    {MSITF_PB, pb, 0, nullptr},
    {MSITF_INFO, info, 0, logImei},
};
// SiemensX55, SiemensX60 and SiemensS45ME45: caller groups are not there (-95).
const PlugKitItf kX55Itfs[] = {
    {MSITF_SMS, sms, 0, nullptr},
    {MSITF_PB, pb, 0, nullptr},
    {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, info, 0, logImei},
};
const PlugKitItf kX60Itfs[] = {
    {MSITF_SMS, sms, 0, nullptr},
    {MSITF_PB, pb, 0, nullptr},
    {MSITF_INFO, info, 0, logImei},
};
const PlugKitItf kS45Itfs[] = {
    {MSITF_SMS, sms, 0, nullptr},
    {MSITF_PB, pb, 0, nullptr},
    {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, info, 0, logImei},
};
// SiemensC45, SiemensX35 and SiemensOther: the types a phone of this kind may
// have answer -95, every other one -81.
const PlugKitItf kC45Itfs[] = {
    {MSITF_SMS, sms, 0, nullptr},
    {MSITF_PB, pb, 0, nullptr},
    {MSITF_CARD, none, ERR_NOTIMPL, nullptr},
    {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, info, 0, nullptr},
    {MSITF_TONE, none, ERR_NOTIMPL, nullptr},
    {MSITF_LOGO, none, ERR_NOTSUPP, nullptr},
};

#define ROWS(r) r, (int)(sizeof r / sizeof r[0])
#define ITFS(t) t, (int)(sizeof t / sizeof t[0])

const MsModelRow kX65Rows[] = {
    {"siemens", "CX6C", "CX6C"}, {"siemens", "C65", "C65"}, {"siemens", "M65", "M65"}, {"siemens", "S65", "S65"}};
const MsModelRow kC62Rows[] = {{"Siemens", "C62", "C62"}};
const MsModelRow kC45Rows[] = {{"Siemens", "C45", "2118"}, {"Siemens", "C55", "2128"}, {"Siemens", "M50", "3118"},
                               {"Siemens", "MT50", "MT50"}, {"Siemens", "A55", "A55"},  {"Siemens", "A60", "A60"},
                               {"Siemens", "CF62", "CF62"}};
const MsModelRow kX55Rows[] = {{"Siemens", "S55", "S57"},
                               {"Siemens", "SL55", "SL55"},
                               {"Siemens", "SL5C", "SL5C"},
                               {"Siemens", "M55", "M55"},
                               {"Siemens", "U10", "U10"}};
const MsModelRow kX60Rows[] = {{"Siemens", "CX65", "CX65"}, {"Siemens", "CXV65", "CXV65"}};
const MsModelRow kS45Rows[] = {{"Siemens", "S45", "6618"}, {"Siemens", "ME45", "3618"}};
const MsModelRow kX35Rows[] = {{"Siemens", "C35i", "3508i"}, {"Siemens", "C35", "3508"}, {"Siemens", "M35i", "3518i"},
                               {"Siemens", "M35", "3518"},   {"Siemens", "S35i", "3568i"}, {"Siemens", "S35", "3568"}};
const MsModelRow kOtherRows[] = {{"Siemens", "misc", "misc"}};

const SiePlugDef kDefs[] = {
    {"SiemensX65", ROWS(kX65Rows), "SiemensX65", true, ITFS(kX65Itfs), ERR_NOTSUPP},
    {"SiemensC62", ROWS(kC62Rows), "SiemensC62", false, ITFS(kC62Itfs), ERR_NOTSUPP},
    {"SiemensC45", ROWS(kC45Rows), nullptr, false, ITFS(kC45Itfs), ERR_ARG},
    {"SiemensX55", ROWS(kX55Rows), nullptr, false, ITFS(kX55Itfs), ERR_NOTSUPP},
    {"SiemensX60", ROWS(kX60Rows), nullptr, false, ITFS(kX60Itfs), ERR_NOTSUPP},
    {"SiemensS45ME45", ROWS(kS45Rows), nullptr, false, ITFS(kS45Itfs), ERR_NOTSUPP},
    {"SiemensX35", ROWS(kX35Rows), nullptr, false, ITFS(kC45Itfs), ERR_ARG},
    {"SiemensOther", ROWS(kOtherRows), nullptr, false, ITFS(kC45Itfs), ERR_ARG},
};

const PlugKitDesc *desc() {
    static const PlugKitDesc d = [] {
        const SiePlugDef *def = &kDefs[0];
        for (const SiePlugDef &x : kDefs)
            if (strcmp(x.name, SIEPLUG_BUILD) == 0) def = &x;
        return PlugKitDesc{
            "Other",
            def->rows,
            def->rowCount,
            nullptr,
            {1, 0, 0},
            "MsPlug_init BEG...\n",
            SIEPLUG_MAGIC,
            sizeof(PlugInst),
            PLUGKIT_NEEDS_AT,
            PLUGKIT_AGAIN_REFUSE,
            build,
            tearDown,
            handBack,
            def->itfs,
            def->itfCount,
            def->notOffered,
            def,
        };
    }();
    return &d;
}

} // namespace

PLUGKIT_ENTRY_POINTS(desc())
