// The Ericsson and Sony Ericsson plug-ins as plug-in kit descriptions; each
// plug-in is this source built with its own name (ERIPLUG_BUILD). Stands on the
// plug-in kit, GsmAtBase's AT objects and EricssonCore's "*EOBEX" switch and
// inbox uploads, with the IrMC vCard store, the IrMC sync client and the OBEX
// folder terminal over it.
#include <string.h>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/obex/obxclt.h"
#include "base/qelerr.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/other/ericsson/core/eripete.h"
#include "handsets/other/ericsson/core/eriupload.h"
#include "msoth/kit/plugkit.h"
#include "msoth/mcsyncclt.h"
#include "msoth/mcvcf.h"
#include "msoth/msmedia.h"
#include "msoth/obex/obxfldte.h"

#ifndef ERIPLUG_BUILD
#error "ERIPLUG_BUILD names the plug-in"
#endif

namespace {

enum { ERIPLUG_MAGIC = 0x45726950 }; // "EriP"

// The objects a build makes beyond the AT ones.
enum : unsigned {
    OBJ_PE = 0x01, // the "*EOBEX" switch; the others below run over it
    OBJ_CARD = 0x02,
    OBJ_SYNC = 0x04,
    OBJ_LOGO = 0x08,
    OBJ_TONE = 0x10,
    OBJ_FLD = 0x20,
    OBJ_OBEX = OBJ_PE | OBJ_CARD | OBJ_SYNC | OBJ_LOGO | OBJ_TONE,
};

// A picture limit chosen by the phone's model: the first row whose needle the
// model text holds (and, where asked, the model identifier), or the row
// without a needle.
struct LimitRule {
    const char *needles[2];
    bool modelIdToo;
    int32_t formats, flag, bitsPerPixel, width, height;
};

enum { MAX_KINDS = 5 };

struct EriPlugDef {
    const char *name;
    const MsModelRow *rows;
    int rowCount;
    unsigned objects;
    bool probeObex; // objects only when the phone answers "*EOBEX=?"
    const int32_t *kinds;
    int kindCount;
    const LimitRule *limits;
    int limitCount;
    MsToneInfo tones;
    bool typeZero; // the folder's listing Type goes with its NUL
    const PlugKitItf *itfs;
    int itfCount;
    int notOffered;
};

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    McVcf *card;
    McSyncClt *sync;
    EriLogo1 *logo;
    EriTone1 *tone;
    PeTe *pe;
    ObxFldTe *fld;
    MsToneInfo toneInfo;
    MsLogoLimit limits[MAX_KINDS];
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
const EriPlugDef *defOf(PlugKitInst *k) { return static_cast<const EriPlugDef *>(PlugKit_brand(k)); }

bool holds(const char *text, const char *needle) { return needle && strstr(text, needle); }

const LimitRule *limitFor(const EriPlugDef *d, const MsId &id) {
    for (int i = 0; i < d->limitCount; i++) {
        const LimitRule &r = d->limits[i];
        if (!r.needles[0]) return &r;
        for (const char *n : r.needles)
            if (holds(id.model, n) || (r.modelIdToo && holds(id.modelId, n))) return &r;
    }
    return nullptr;
}

int makeLimits(PlugInst *p, const EriPlugDef *d, const MsId &id) {
    const LimitRule *r = limitFor(d, id);
    if (!r) return ERR_SYSTEM;
    for (int i = 0; i < d->kindCount; i++)
        p->limits[i] = {d->kinds[i], r->formats, r->flag, r->bitsPerPixel, r->width, r->height, 0};
    return d->kindCount;
}

// A phone with OBEX mode answers the test form of the switch with OK; any
// other answer but a link fault means it has none.
int probe(AtTe *te, bool *obex) {
    int errNo = 0;
    int r = AtTe_setAny(te, "*EOBEX=?", "+CME", &errNo);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    *obex = r >= 0;
    return 0;
}

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const EriPlugDef *d = defOf(k);
    ItfMng *mng = k->conn->itfMng;
    AtTe *te = k->conn->atTe;
    unsigned objects = d->objects;
    if (d->probeObex) {
        bool obex = false;
        int r = probe(te, &obex);
        if (r < 0) return r;
        if (!obex) objects = 0;
    }
    if (!(p->info = OthInfo_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(p->sms = OthSms_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(p->pb = OthPb_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(objects & OBJ_PE)) return 0;
    // The phone memory is the vCard store's: the AT phonebook keeps the SIM.
    p->pb->noPhoneStore = 1;
    if (!(p->pe = PeTe_new(te))) return ERR_NOMEM;
    Sock *s = PeTe_toSock(p->pe);
    if ((objects & OBJ_CARD) && !(p->card = McVcf_new(nullptr, mng, s, 600, 20, 0))) return ERR_NOMEM;
    if ((objects & OBJ_SYNC) && !(p->sync = McSyncClt_new(nullptr, mng, s, 0, 192, 208))) return ERR_NOMEM;
    if (objects & OBJ_LOGO) {
        int n = makeLimits(p, d, k->conn->msId);
        if (n < 0) return n;
        if (!(p->logo = EriLogo1_new(nullptr, mng, s, p->limits, n))) return ERR_NOMEM;
    }
    if (objects & OBJ_TONE) {
        p->toneInfo = d->tones;
        if (!(p->tone = EriTone1_new(nullptr, mng, s, &p->toneInfo))) return ERR_NOMEM;
    }
    if (objects & OBJ_FLD) {
        if (!(p->fld = ObxFldTe_new(nullptr, mng, s, 0, 192, 208, nullptr, -1, 1))) return ERR_NOMEM;
        if (d->typeZero) ObxClt_ctrlTypeZero(ObxFldTe_getObx(p->fld), 1);
    }
    return 0;
}

// The OBEX users go before the switch they run over, the switch before the
// AT objects.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->fld) ObxFldTe_delete(p->fld);
    if (p->tone) EriTone1_delete(p->tone);
    if (p->logo) EriLogo1_delete(p->logo);
    if (p->sync) McSyncClt_delete(p->sync);
    if (p->card) McVcf_delete(p->card);
    if (p->pe) PeTe_delete(p->pe);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
}

// A phone left in OBEX mode would not answer the next connection's AT
// commands: the connection object takes the link back, which makes the OBEX
// user leave (its DISCONNECT; the phone says OK in AT mode).
int handBack(PlugKitInst *k) { return inst(k)->pe ? PlugKit_takeLinkBack(k) : 0; }

using Gsm = PlugKitGsm<PlugInst>;
constexpr auto card = PlugKit_itfOf<&PlugInst::card, McVcf_toMsCard>;
constexpr auto logo = PlugKit_itfOf<&PlugInst::logo, EriUpload_itf>;
constexpr auto tone = PlugKit_itfOf<&PlugInst::tone, EriUpload_itf>;
constexpr auto fld = PlugKit_itfOf<&PlugInst::fld, ObxFldTe_toMsFld>;
constexpr auto syncClt = PlugKit_itfOf<&PlugInst::sync, McSyncClt_toSyncClt>;
void *none(PlugKitInst *) { return nullptr; }

// Interface maps; a type without a row answers the description's notOffered.
const PlugKitItf kFullItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},   {MSITF_PB, Gsm::pb, 0, nullptr},      {MSITF_CARD, card, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr}, {MSITF_TONE, tone, 0, nullptr},       {MSITF_LOGO, logo, 0, nullptr},
    {MSITF_FLD, fld, 0, nullptr},        {MSITF_SYNCCLT, syncClt, 0, nullptr},
};
const PlugKitItf kT68Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},    {MSITF_PB, Gsm::pb, 0, nullptr}, {MSITF_CARD, card, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr},  {MSITF_TONE, tone, 0, nullptr},  {MSITF_LOGO, logo, 0, nullptr},
    {MSITF_SYNCCLT, syncClt, 0, nullptr},
};
const PlugKitItf kT39Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},   {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_CARD, card, 0, nullptr},      {MSITF_GRP, none, ERR_NOTSUPP, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr}, {MSITF_TONE, none, ERR_NOTSUPP, nullptr},
    {MSITF_LOGO, logo, 0, nullptr},      {MSITF_SYNCCLT, syncClt, 0, nullptr},
};
// The AT-only phones: what such a phone might have answers -95, the rest -81.
const PlugKitItf kAtItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},        {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_CARD, none, ERR_NOTIMPL, nullptr}, {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr},      {MSITF_TONE, none, ERR_NOTIMPL, nullptr},
    {MSITF_LOGO, none, ERR_NOTIMPL, nullptr},
};
const PlugKitItf kOtherItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},        {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_CARD, card, ERR_NOTSUPP, nullptr}, {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr},      {MSITF_TONE, none, ERR_NOTIMPL, nullptr},
    {MSITF_LOGO, none, ERR_NOTSUPP, nullptr},
};

#define ROWS(r) r, (int)(sizeof r / sizeof r[0])
#define ITFS(t) t, (int)(sizeof t / sizeof t[0])

const MsModelRow kZ600Rows[] = {{"Ericsson", "Z600", ""}, {"Ericsson", "Z608", ""}, {"Ericsson", "Z200", ""},
                                {"Ericsson", "Z208", ""}};
const MsModelRow kR320Rows[] = {
    {"Ericsson", "R320sc", ""}, {"Ericsson", "R320", ""}, {"Ericsson", "R380sc", ""}, {"Ericsson", "R380", ""}};
const MsModelRow kT39Rows[] = {{"Ericsson", "T39", ""},  {"Ericsson", "T65", ""}, {"Ericsson", "T200", ""},
                               {"Ericsson", "T202", ""}, {"Ericsson", "T66", ""}, {"Ericsson", "R520", ""}};
const MsModelRow kT10Rows[] = {{"Ericsson", "T10sc", ""}, {"Ericsson", "T10", ""}, {"Ericsson", "T18sc", ""},
                               {"Ericsson", "T18", ""},   {"Ericsson", "T20sc", ""}, {"Ericsson", "T20", ""},
                               {"Ericsson", "T28sc", ""}, {"Ericsson", "T28", ""}, {"Ericsson", "T29sc", ""},
                               {"Ericsson", "T29", ""}};
const MsModelRow kK700Rows[] = {{"Ericsson", "K700", ""}, {"Ericsson", "K708", ""}};
const MsModelRow kA2600Rows[] = {{"Ericsson", "A2618sc", ""}, {"Ericsson", "A2618s", ""}, {"Ericsson", "A2618", ""},
                                 {"Ericsson", "A2638sc", ""}, {"Ericsson", "A2638s", ""}, {"Ericsson", "A2638", ""},
                                 {"Ericsson", "R300", ""}};
const MsModelRow kT68Rows[] = {{"Ericsson", "T68ie", ""}, {"Ericsson", "T68i", ""}, {"Ericsson", "T68", ""},
                               {"Ericsson", "T310", ""},  {"Ericsson", "T312", ""}, {"Ericsson", "T316", ""},
                               {"Ericsson", "T300", ""}};
const MsModelRow kT610Rows[] = {{"Ericsson", "T610", ""}, {"Ericsson", "T618", ""}, {"Ericsson", "T612", ""},
                                {"Ericsson", "T615", ""}, {"Ericsson", "T238", ""}, {"Ericsson", "T230", ""},
                                {"Ericsson", "T620", ""}, {"Ericsson", "T628", ""}, {"Ericsson", "T622", ""},
                                {"Ericsson", "T625", ""}, {"Ericsson", "T630", ""}};
const MsModelRow kOtherRows[] = {
    {"Sony Ericsson", "Misc", "Misc"}, {"SonyEricsson", "Misc", "Misc"}, {"Ericsson", "Misc", "Misc"}};

// Picture formats: JPEG, BMP and PNG.
constexpr int32_t kFmts = MSLOGO_FMT_JPG | MSLOGO_FMT_BMP | MSLOGO_FMT_PNG;
const int32_t kColourKinds[] = {1, 8, 2, 32, 64};
const int32_t kMonoKinds[] = {1, 32, 64};
const LimitRule kZ600Limits[] = {{{"Z200", "Z208"}, false, kFmts, 1, 12, 128, 128},
                                 {{nullptr, nullptr}, false, kFmts, 1, 16, 128, 160}};
const LimitRule kT39Limits[] = {{{"T39", nullptr}, true, MSLOGO_FMT_BMP, 0, 2, 73, 26},
                                {{nullptr, nullptr}, false, MSLOGO_FMT_BMP, 0, 2, 73, 39}};
const LimitRule kK700Limits[] = {{{nullptr, nullptr}, false, kFmts, 1, 16, 128, 160}};
const LimitRule kT68Limits[] = {{{nullptr, nullptr}, false, kFmts, 1, 8, 101, 80}};
const LimitRule kT610Limits[] = {{{"T238", "T230"}, false, kFmts, 1, 12, 101, 80},
                                 {{nullptr, nullptr}, false, kFmts, 1, 16, 128, 160}};

// A tone format bit the K700 announces that has no name of its own.
constexpr int32_t kTone8 = 8;

#define KINDS(k) k, (int)(sizeof k / sizeof k[0])
#define LIMITS(l) l, (int)(sizeof l / sizeof l[0])
#define NO_PICTURES nullptr, 0, nullptr, 0

const EriPlugDef kDefs[] = {
    {"EricssonZ600", ROWS(kZ600Rows), OBJ_OBEX | OBJ_FLD, false, KINDS(kColourKinds), LIMITS(kZ600Limits),
     {MSTONE_MID | MSTONE_MMF | MSTONE_IMY, 0}, false, ITFS(kFullItfs), ERR_NOTSUPP},
    {"EricssonR320R380", ROWS(kR320Rows), 0, false, NO_PICTURES, {0, 0}, false, ITFS(kAtItfs), ERR_ARG},
    {"EricssonT39T65", ROWS(kT39Rows), OBJ_PE | OBJ_CARD | OBJ_SYNC | OBJ_LOGO, false, KINDS(kMonoKinds),
     LIMITS(kT39Limits), {0, 0}, false, ITFS(kT39Itfs), ERR_ARG},
    {"EricssonT10T20", ROWS(kT10Rows), 0, false, NO_PICTURES, {0, 0}, false, ITFS(kAtItfs), ERR_ARG},
    {"EricssonK700", ROWS(kK700Rows), OBJ_OBEX | OBJ_FLD, false, KINDS(kColourKinds), LIMITS(kK700Limits),
     {MSTONE_MID | MSTONE_MMF | kTone8 | MSTONE_IMY, 0}, true, ITFS(kFullItfs), ERR_NOTSUPP},
    {"EricssonA2600", ROWS(kA2600Rows), 0, false, NO_PICTURES, {0, 0}, false, ITFS(kAtItfs), ERR_ARG},
    {"EricssonT68", ROWS(kT68Rows), OBJ_OBEX, false, KINDS(kColourKinds), LIMITS(kT68Limits),
     {MSTONE_MID | MSTONE_IMY, 0}, false, ITFS(kT68Itfs), ERR_NOTSUPP},
    {"EricssonT610", ROWS(kT610Rows), OBJ_OBEX | OBJ_FLD, false, KINDS(kColourKinds), LIMITS(kT610Limits),
     {MSTONE_MID | MSTONE_MMF | MSTONE_IMY, 0}, false, ITFS(kFullItfs), ERR_NOTSUPP},
    {"EricssonOther", ROWS(kOtherRows), OBJ_PE | OBJ_CARD, true, NO_PICTURES, {0, 0}, false, ITFS(kOtherItfs),
     ERR_ARG},
};

const PlugKitDesc *desc() {
    static const PlugKitDesc d = PlugKit_buildDesc(
        kDefs, ERIPLUG_BUILD,
        PlugKit_otherBrand(ERIPLUG_MAGIC, sizeof(PlugInst), PLUGKIT_NEEDS_AT, build, tearDown, handBack, 0));
    return &d;
}

} // namespace

PLUGKIT_ENTRY_POINTS(desc())
