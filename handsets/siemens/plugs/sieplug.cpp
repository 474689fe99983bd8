// The Siemens AT-command plug-ins as plug-in kit descriptions; each plug-in is
// this source built with its own name (SIEPLUG_BUILD). Stands on the plug-in kit,
// OthInfo, OthSms and OthPb of GsmAtBase, the SiemensX65 mode switch, the OBEX
// folder terminal, the media folders, the IrMC vCard store and (all but
// SiemensX65, SIEPLUG_CORE) SiemensCore's BFB link, logos, tones and vCards.
#include <string.h>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/obex/mcvar.h"
#include "base/obex/obxclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/siemens/plugs/x65pete.h"
#include "msoth/kit/plugkit.h"
#include "msoth/mcsyncclt.h"
#include "msoth/mcvcf.h"
#include "msoth/msmedia.h"
#include "msoth/obex/obxfldte.h"
#include "msoth/share/fldmedia.h"
#include "msoth/share/pete.h"
#if SIEPLUG_CORE
#include "handsets/siemens/core/bfbte.h"
#include "handsets/siemens/core/smebin.h"
#include "handsets/siemens/core/smelogo.h"
#include "handsets/siemens/core/smetone.h"
#include "handsets/siemens/core/smeutil.h"
#include "handsets/siemens/core/smevcf.h"
#endif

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
#if SIEPLUG_CORE
    BfbTe *bfb;
    McSyncClt *sync;
    SmeVcf *smeVcf;
    SmeLogo *smeLogo;
    SmeTone *smeTone;
#endif
};

// A test on the connected phone's identity: a case-blind part of the model
// text or of the model id (NULL ends each list); both lists empty: every model.
struct ModelTest {
    const char *model[3];
    const char *modelId[3];
};

// One picture table and the models it is for; the first row that fits wins.
struct PicTable {
    ModelTest test;
    const MsLogoLimit *rows;
    int count;
};

enum SieLink {
    LINK_NONE,     // AT commands only (the logo store makes its own links)
    LINK_SWITCH,   // the AT-to-OBEX switch, OBEX users on it
    LINK_BFB,      // the BFB link, OBEX users on it
    LINK_BFB_IFVCF // the BFB link only when the phone lists the binary type "vcf"
};
enum SieCard { CARD_NONE, CARD_IRMC, CARD_SME };

// SiemensCore's picture store as one plug-in builds it.
struct SieLogoDef {
    const PicTable *tables;
    int tableCount;
    int useFolders, probeBin, keepConnId, useSmeNames;
    const char *normDir; // NULL: none
    ModelTest normFor;
    const char *photoDir; // NULL: none
};
struct SieToneDef {
    const MsToneInfo *info;
    const char *const *dirs;
    int keepConnId, useSmeNames;
};
struct SieFldDef {
    int keepConnId;
    int nameCvt; // names in the phone's own form
};

// What sets one Siemens plug-in apart.
struct SiePlugDef {
    const char *name;
    const MsModelRow *rows;
    int rowCount;
    const char *smsVariant; // the plug-in's own build of the SMS object; NULL: GsmAtBase's
    const char *mcVariant;  // its build of the IrMC client; NULL: the standard one
    SieLink link;
    SieCard card;
    const SieLogoDef *logo; // SiemensCore's store; NULL: none
    const SieToneDef *tone;
    const SieFldDef *fld; // the folder terminal over the BFB link
    const PlugKitItf *itfs;
    int itfCount;
    int notOffered;
};

#define ROWS(r) r, (int)(sizeof r / sizeof r[0])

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

// Picture tables of the SiemensCore stores: the operator logo (32) and the
// start-up picture (2) as binary objects; the newer phones' picture folders.
const MsLogoLimit kC45Pics[] = {{32, 256, 0, 1, 101, 29, 0}, {2, 256, 0, 1, 101, 50, 0}};
const MsLogoLimit kS35Pics[] = {{32, 256, 0, 1, 101, 46, 0}, {2, 256, 0, 1, 101, 64, 0}};
const MsLogoLimit kS45Pics[] = {
    {32, 256, 0, 1, 101, 46, 0}, {2, 256, 0, 1, 101, 64, 0}, {1, 256, 0, 1, 101, 64, 0}, {16, 256, 0, 1, 101, 64, 0}};
#define X55KINDS(f, b, w, h)                                                                                           \
    {32, f, 1, b, w, h, 0}, {2, f, 1, b, w, h, 0}, {1, f, 1, b, w, h, 0}, {64, f, 1, b, w, h, 0},                      \
        {8, f, 1, b, w, h, 0}, { 16, f, 1, b, w, h, 0 }
const MsLogoLimit kS55Pics[] = {X55KINDS(0x700, 8, 101, 80)};
const MsLogoLimit kU10Pics[] = {X55KINDS(0x700, 12, 176, 220)};
const MsLogoLimit kX55Pics[] = {X55KINDS(0x700, 12, 101, 80)};
const MsLogoLimit kX60Pics[] = {X55KINDS(0x300, 16, 132, 176)};
#undef X55KINDS

const PicTable kC45Tables[] = {{{}, ROWS(kC45Pics)}};
const PicTable kX35Tables[] = {{{{"S35"}, {"3568"}}, ROWS(kS35Pics)}, {{}, ROWS(kC45Pics)}};
const PicTable kS45Tables[] = {{{}, ROWS(kS45Pics)}};
const PicTable kX55Tables[] = {
    {{{"S55"}, {"S57"}}, ROWS(kS55Pics)}, {{{"U10"}, {"U10"}}, ROWS(kU10Pics)}, {{}, ROWS(kX55Pics)}};
const PicTable kX60Tables[] = {{{}, ROWS(kX60Pics)}};

const SieLogoDef kC45Logo = {ROWS(kC45Tables), 0, 1, 1, 1, nullptr, {}, nullptr};
const SieLogoDef kX35Logo = {ROWS(kX35Tables), 0, 1, 1, 1, nullptr, {}, nullptr};
const SieLogoDef kOtherLogo = {ROWS(kC45Tables), 0, 1, 0, 0, nullptr, {}, nullptr};
const SieLogoDef kS45Logo = {ROWS(kS45Tables), 1, 1, 1, 1, nullptr, {}, nullptr};
// The SL55 (and its SL5C build) keeps its wallpapers in a folder of their own.
const SieLogoDef kX55Logo = {
    ROWS(kX55Tables), 1, 0, 0, 0, "/Pictures/Wallpaper", {{"SL5C", "SL55"}, {}}, "/Camera/High quality"};
const SieLogoDef kX60Logo = {ROWS(kX60Tables), 1, 0, 0, 0, "/Pictures/Wallpaper", {}, "/Pictures/Camera"};

const MsToneInfo kX55ToneInfo = {MSTONE_MID | MSTONE_MMF, 0};
const MsToneInfo kS45ToneInfo = {MSTONE_MID, 0};
// The X55 phones list their tones in "Sounds"; "Ringing tone" is the older name.
const char *const kX55ToneDirs[] = {"Sounds", "Ringing tone", nullptr};
const char *const kS45ToneDirs[] = {"Ringing tone", nullptr};
const SieToneDef kX55Tone = {&kX55ToneInfo, kX55ToneDirs, 0, 0};
const SieToneDef kS45Tone = {&kS45ToneInfo, kS45ToneDirs, 1, 1};

const SieFldDef kX55Fld = {0, 0};
const SieFldDef kS45Fld = {1, 1};

// What the phonebook keeps of a card.
const VcfFieldInfo kSmeFields[] = {
    {3, 0, {24}},     {10, 0, {16}},    {5, 0x801, {40}}, {5, 0x802, {40}},
    {5, 0x140, {40}}, {5, 0x440, {40}}, {6, 0x40, {29}},  {8, 0x40, {80, 0, 0, 40, 16, 0, 8, 16, 0}},
    {7, 0x40, {65}},
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
const SiePlugDef *defOf(PlugKitInst *k) { return static_cast<const SiePlugDef *>(PlugKit_brand(k)); }

#if SIEPLUG_CORE
bool anyPart(const char *text, const char *const *parts, int n) {
    for (int i = 0; i < n && parts[i]; i++)
        if (StrUtil_stristr(text, parts[i])) return true;
    return false;
}
bool fits(const ModelTest &t, const MsId &id) {
    if (!t.model[0] && !t.modelId[0]) return true;
    return anyPart(id.model, t.model, 3) || anyPart(id.modelId, t.modelId, 3);
}

const uint8_t kFsTarget[16] = {0x6B, 0x01, 0xCB, 0x31, 0x41, 0x06, 0x11, 0xD4,
                               0x9A, 0x77, 0x00, 0x50, 0xDA, 0x3F, 0x47, 0x1F};

// SiemensOther: the vCard phonebook only on a phone that lists "vcf" among
// its binary object types. 1 it does, 0 it does not, or a link fault.
int listsVcf(AtTe *te) {
    SmeBinType types[10];
    int n = SmeBin_readTest(te, types, 10);
    if (n < 0) return NetUtil_isFaultErr(n) ? n : 0;
    for (int i = 0; i < n; i++)
        if (strcmp(types[i].name, "vcf") == 0) return 1;
    return 0;
}

int buildCore(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const SiePlugDef *d = defOf(k);
    MsMng *conn = k->conn;
    ItfMng *mng = conn->itfMng;
    AtTe *te = conn->atTe;
    bool bfb = d->link == LINK_BFB;
    if (d->link == LINK_BFB_IFVCF) {
        int r = listsVcf(te);
        if (r < 0) return r;
        bfb = r == 1;
    }
    Sock *sock = nullptr;
    if (bfb) {
        if (!(p->bfb = BfbTe_new(te))) return ERR_NOMEM;
        sock = BfbTe_toSock(p->bfb);
        if (d->card == CARD_IRMC) {
            if (!(p->vcf = McVcf_new(nullptr, mng, sock, 600, 20, 0))) return ERR_NOMEM;
            McVcf_setMaxTelDef(p->vcf, 30);
            // The IrMC phones sync their phonebook through the phone's own change log.
            if (!(p->sync = McSyncClt_new(nullptr, mng, sock, 0, 16390, 1000))) return ERR_NOMEM;
        } else if (d->card == CARD_SME) {
            if (!(p->smeVcf = SmeVcf_new(nullptr, mng, sock))) return ERR_NOMEM;
            SmeVcf_setFieldInfo(p->smeVcf, kSmeFields, (int)(sizeof kSmeFields / sizeof kSmeFields[0]));
        }
    }
    if (const SieLogoDef *l = d->logo) {
        const PicTable *t = &l->tables[l->tableCount - 1];
        for (int i = 0; i < l->tableCount; i++)
            if (fits(l->tables[i].test, conn->msId)) {
                t = &l->tables[i];
                break;
            }
        p->smeLogo =
            SmeLogo_new(nullptr, mng, te, t->rows, t->count, l->useFolders, l->probeBin, l->keepConnId, l->useSmeNames);
        if (!p->smeLogo) return ERR_NOMEM;
        if (l->normDir && fits(l->normFor, conn->msId)) SmeLogo_setNorm(p->smeLogo, 1, l->normDir);
        if (l->photoDir) SmeLogo_setPhoto(p->smeLogo, 1, l->photoDir);
    }
    if (const SieToneDef *t = d->tone) {
        p->smeTone = SmeTone_new(nullptr, mng, te, t->info, t->dirs, t->keepConnId, t->useSmeNames);
        if (!p->smeTone) return ERR_NOMEM;
    }
    if (const SieFldDef *f = d->fld) {
        if (!sock) return ERR_ARG;
        p->fld = ObxFldTe_new(nullptr, mng, sock, 0, 16390, 1000, kFsTarget, 16, f->keepConnId);
        if (!p->fld) return ERR_NOMEM;
        if (f->nameCvt) ObxFldTe_setNameCvt(p->fld, SmeUtil_utf8ToSme, SmeUtil_smeToUtf8);
        ObxFldTe_setRen(p->fld, SmeUtil_renFile);
        ObxFldTe_setGetInfo(p->fld, SmeUtil_getFldInfo);
    }
    return 0;
}

void tearDownCore(PlugInst *p) {
    if (p->smeTone) SmeTone_delete(p->smeTone);
    if (p->smeLogo) SmeLogo_delete(p->smeLogo);
    if (p->sync) McSyncClt_delete(p->sync);
    if (p->smeVcf) SmeVcf_delete(p->smeVcf);
}
void *smeCard(PlugInst *p) { return p->smeVcf ? &p->smeVcf->itf : nullptr; }
void *smeLogo(PlugInst *p) { return p->smeLogo ? &p->smeLogo->itf : nullptr; }
void *smeTone(PlugInst *p) { return p->smeTone ? &p->smeTone->itf : nullptr; }
void *syncClt(PlugInst *p) { return p->sync ? McSyncClt_toSyncClt(p->sync) : nullptr; }
bool holdsLink(PlugInst *p) { return p->bfb || p->sync || p->smeLogo || p->smeTone; }
void freeLink(PlugInst *p) {
    if (p->bfb) BfbTe_delete(p->bfb);
}
#else
int buildCore(PlugKitInst *) { return 0; }
void tearDownCore(PlugInst *) {}
void *smeCard(PlugInst *) { return nullptr; }
void *smeLogo(PlugInst *) { return nullptr; }
void *smeTone(PlugInst *) { return nullptr; }
void *syncClt(PlugInst *) { return nullptr; }
bool holdsLink(PlugInst *) { return false; }
void freeLink(PlugInst *) {}
#endif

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
    if (d->link == LINK_SWITCH) {
        if (!(p->pe = PeTe_newBuild(&PeTeBuild_siemensX65, te))) return ERR_NOMEM;
        if (!(p->vcf = McVcf_new(nullptr, mng, PeTe_sockOf(p->pe), 600, 20, 0))) return ERR_NOMEM;
        McVcf_setVariant(p->vcf, McVar_get(d->mcVariant));
        p->fld = ObxFldTe_new(nullptr, mng, PeTe_sockOf(p->pe), 0, 192, 208, nullptr, 0, 0);
        if (!p->fld) return ERR_NOMEM;
        // The phone's listings and files come without a Type header.
        ObxClt_ctrlTypeZero(ObxFldTe_getObx(p->fld), 1);
        MsFld *f = ObxFldTe_toMsFld(p->fld);
        if (!(p->tone = FldMedia_new(nullptr, mng, f, MSITF_TONE, &kX65Tone, kX65ToneDirs))) return ERR_NOMEM;
        if (!(p->logo = FldMedia_new(nullptr, mng, f, MSITF_LOGO, &kX65Logo, kX65PicDirs))) return ERR_NOMEM;
        FldMedia_ctrlDirLog(p->tone, 1);
        FldMedia_ctrlDirLog(p->logo, 1);
        return 0;
    }
    return buildCore(k);
}

// Objects go in the reverse order of their building, the OBEX users before
// the link they run over; the BFB link goes last of all.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->logo) FldMedia_delete(p->logo);
    if (p->tone) FldMedia_delete(p->tone);
    if (p->fld) ObxFldTe_delete(p->fld);
    tearDownCore(p);
    if (p->vcf) McVcf_delete(p->vcf);
    if (p->pe) PeTe_free(p->pe);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    freeLink(p);
}

// A phone left in OBEX or BFB mode would not answer the next connection's AT
// commands: the connection object takes the link back, which makes the OBEX
// user leave (its DISCONNECT and the switch back to AT).
int handBack(PlugKitInst *k) {
    return inst(k)->fld || inst(k)->vcf || holdsLink(inst(k)) ? PlugKit_takeLinkBack(k) : 0;
}

using Gsm = PlugKitGsm<PlugInst>;
void *card(PlugKitInst *k) { return inst(k)->vcf ? McVcf_toMsCard(inst(k)->vcf) : smeCard(inst(k)); }
constexpr auto fld = PlugKit_itfOf<&PlugInst::fld, ObxFldTe_toMsFld>;
void *tone(PlugKitInst *k) { return inst(k)->tone ? FldMedia_toItf(inst(k)->tone) : smeTone(inst(k)); }
void *logo(PlugKitInst *k) { return inst(k)->logo ? FldMedia_toItf(inst(k)->logo) : smeLogo(inst(k)); }
void *syncItf(PlugKitInst *k) { return syncClt(inst(k)); }
void *none(PlugKitInst *) { return nullptr; }
void logImei(void *, void **out) { Stdout_printf("getImei addr2: %p\n", (void *)out); }

// Interface maps; a type without a row answers the description's notOffered.
// Rows over `none` are interfaces whose objects this build does not make.
const PlugKitItf kX65Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},   {MSITF_PB, Gsm::pb, 0, nullptr}, {MSITF_CARD, card, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr}, {MSITF_TONE, tone, 0, nullptr},  {MSITF_LOGO, logo, 0, nullptr},
    {MSITF_FLD, fld, 0, nullptr},
};
const PlugKitItf kC62Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},
    {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, logImei},
};
// SiemensX55 and SiemensS45ME45: caller groups are not there (-95); the IrMC
// sync client only where it was built (not on the S45 and ME45: -94).
const PlugKitItf kX55Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},       {MSITF_PB, Gsm::pb, 0, nullptr},     {MSITF_CARD, card, 0, nullptr},
    {MSITF_GRP, none, ERR_NOTIMPL, nullptr}, {MSITF_INFO, Gsm::info, 0, logImei}, {MSITF_TONE, tone, 0, nullptr},
    {MSITF_LOGO, logo, 0, nullptr},          {MSITF_FLD, fld, 0, nullptr},        {MSITF_SYNCCLT, syncItf, 0, nullptr},
};
const PlugKitItf kX60Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},   {MSITF_PB, Gsm::pb, 0, nullptr},      {MSITF_CARD, card, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, logImei}, {MSITF_TONE, tone, 0, nullptr},       {MSITF_LOGO, logo, 0, nullptr},
    {MSITF_FLD, fld, 0, nullptr},        {MSITF_SYNCCLT, syncItf, 0, nullptr},
};
// SiemensC45, SiemensX35 and SiemensOther: the types a phone of this kind may
// have answer -95, every other one -81; SiemensOther's vCards only where built.
const PlugKitItf kC45Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},        {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_CARD, card, ERR_NOTIMPL, nullptr}, {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr},      {MSITF_TONE, none, ERR_NOTIMPL, nullptr},
    {MSITF_LOGO, logo, 0, nullptr},
};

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
    {"SiemensX65", ROWS(kX65Rows), "SiemensX65", "SiemensX65", LINK_SWITCH, CARD_IRMC, nullptr, nullptr, nullptr,
     ITFS(kX65Itfs), ERR_NOTSUPP},
    {"SiemensC62", ROWS(kC62Rows), "SiemensC62", nullptr, LINK_NONE, CARD_NONE, nullptr, nullptr, nullptr,
     ITFS(kC62Itfs), ERR_NOTSUPP},
    {"SiemensC45", ROWS(kC45Rows), nullptr, nullptr, LINK_NONE, CARD_NONE, &kC45Logo, nullptr, nullptr,
     ITFS(kC45Itfs), ERR_ARG},
    {"SiemensX55", ROWS(kX55Rows), nullptr, nullptr, LINK_BFB, CARD_IRMC, &kX55Logo, &kX55Tone, &kX55Fld,
     ITFS(kX55Itfs), ERR_NOTSUPP},
    {"SiemensX60", ROWS(kX60Rows), nullptr, nullptr, LINK_BFB, CARD_IRMC, &kX60Logo, &kX55Tone, &kX55Fld,
     ITFS(kX60Itfs), ERR_NOTSUPP},
    {"SiemensS45ME45", ROWS(kS45Rows), nullptr, nullptr, LINK_BFB, CARD_SME, &kS45Logo, &kS45Tone, &kS45Fld,
     ITFS(kX55Itfs), ERR_NOTSUPP},
    {"SiemensX35", ROWS(kX35Rows), nullptr, nullptr, LINK_NONE, CARD_NONE, &kX35Logo, nullptr, nullptr,
     ITFS(kC45Itfs), ERR_ARG},
    {"SiemensOther", ROWS(kOtherRows), nullptr, nullptr, LINK_BFB_IFVCF, CARD_SME, &kOtherLogo, nullptr, nullptr,
     ITFS(kC45Itfs), ERR_ARG},
};

const PlugKitDesc *desc() {
    static const PlugKitDesc d = PlugKit_buildDesc(
        kDefs, SIEPLUG_BUILD,
        PlugKit_otherBrand(SIEPLUG_MAGIC, sizeof(PlugInst), PLUGKIT_NEEDS_AT, build, tearDown, handBack, 0));
    return &d;
}

} // namespace

PLUGKIT_ENTRY_POINTS(desc())
