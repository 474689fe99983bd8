// The Motorola AT-command plug-ins as plug-in kit descriptions: the OBEX
// models (file system, ring tones and pictures over "+MODE=22") and the GSM-only
// models; each plug-in is this source built with its own name (MOTPLUG_BUILD).
// Stands on the plug-in kit, OthInfo, OthSms and OthPb of GsmAtBase, the
// Motorola mode switch, the OBEX folder terminal and the media folders.
#include <string.h>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/other/motorola/motpete.h"
#include "msoth/kit/plugkit.h"
#include "msoth/msmedia.h"
#include "msoth/obex/obxfldte.h"
#include "msoth/share/fldmedia.h"
#include "msoth/share/pete.h"

#ifndef MOTPLUG_BUILD
#error "MOTPLUG_BUILD names the plug-in"
#endif

namespace {

enum { MOTPLUG_MAGIC = 0x4D6F7450 }; // "MotP"

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    PeTe *pe;
    ObxFldTe *fld;
    FldMedia *tone;
    FldMedia *logo;
};

// What sets one Motorola plug-in apart.
struct MotPlugDef {
    const char *name;
    const MsModelRow *rows;
    int rowCount;
    bool sms;                 // the plug-in's own build of the SMS object (its GsmVar row)
    const MsLogoInfo *obex;   // the folder over the AT-to-OBEX switch with its media stores; NULL: none
    const PlugKitItf *itfs;
    int itfCount;
};

// Ring tones are the MIDI files of /audio; pictures of every kind live in
// /picture, at the screen's size.
const MsToneInfo kTone = {MSTONE_MID, 0};
const char *const kToneDirs[] = {"/audio", nullptr};
const char *const kPicDirs[] = {"/picture", "/picture", nullptr};
constexpr int kPicFormats = MSLOGO_FMT_WBMP | MSLOGO_FMT_BMP | MSLOGO_FMT_JPG | MSLOGO_FMT_GIF;

// Five limit rows of one screen size, then an end row for readers that walk
// the table instead of counting.
#define MOT_LIMITS(w, h)                                                                                               \
    {{1, kPicFormats, 1, 16, w, h, 0},  {2, kPicFormats, 1, 16, w, h, 0},  {32, kPicFormats, 1, 16, w, h, 0},         \
     {64, kPicFormats, 1, 16, w, h, 0}, {16, kPicFormats, 1, 16, w, h, 0}, {0, 0, 0, 0, 0, 0, 0}}
const MsLogoLimit kLimits176x220[] = MOT_LIMITS(176, 220);
const MsLogoLimit kLimits128x128[] = MOT_LIMITS(128, 128);
const MsLogoInfo kLogo176x220 = {16, kLimits176x220, 5, {1, 16, 176, 220}};
const MsLogoInfo kLogo128x128 = {16, kLimits128x128, 5, {1, 16, 128, 128}};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
const MotPlugDef *defOf(PlugKitInst *k) { return static_cast<const MotPlugDef *>(PlugKit_brand(k)); }

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const MotPlugDef *d = defOf(k);
    ItfMng *mng = k->conn->itfMng;
    AtTe *te = k->conn->atTe;
    if (!(p->info = OthInfo_new(nullptr, mng, te))) return ERR_NOMEM;
    // The OBEX models make their SMS object before the phonebook, the C350 after it.
    auto makeSms = [&] {
        if (!(p->sms = OthSms_new(nullptr, mng, te))) return false;
        OthSms_setVariant(p->sms, GsmVar_get(d->name));
        OthSms_setModel(p->sms, PlugKit_model());
        return true;
    };
    if (d->sms && d->obex && !makeSms()) return ERR_NOMEM;
    if (!(p->pb = OthPb_new(nullptr, mng, te))) return ERR_NOMEM;
    if (d->sms && !d->obex && !makeSms()) return ERR_NOMEM;
    if (!d->obex) return 0;
    if (!(p->pe = PeTe_newBuild(&PeTeBuild_motorola, te))) return ERR_NOMEM;
    if (!(p->fld = ObxFldTe_new(nullptr, mng, PeTe_sockOf(p->pe), 0, 192, 208, nullptr, 0, 1))) return ERR_NOMEM;
    MsFld *f = ObxFldTe_toMsFld(p->fld);
    if (!(p->tone = FldMedia_new(nullptr, mng, f, MSITF_TONE, &kTone, kToneDirs))) return ERR_NOMEM;
    if (!(p->logo = FldMedia_new(nullptr, mng, f, MSITF_LOGO, d->obex, kPicDirs))) return ERR_NOMEM;
    return 0;
}

// The OBEX users go before the switch they run over, the switch before the
// AT objects.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->tone) FldMedia_delete(p->tone);
    if (p->logo) FldMedia_delete(p->logo);
    if (p->fld) ObxFldTe_delete(p->fld);
    if (p->pe) PeTe_free(p->pe);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    if (p->pb) OthPb_delete(p->pb);
}

// A phone left in OBEX mode answers no AT command of the next connection:
// the connection object takes the link back, which makes the folder leave
// (its DISCONNECT and the line drop that brings the phone back to AT).
int handBack(PlugKitInst *k) { return inst(k)->fld ? PlugKit_takeLinkBack(k) : 0; }

using Gsm = PlugKitGsm<PlugInst>;
constexpr auto fld = PlugKit_itfOf<&PlugInst::fld, ObxFldTe_toMsFld>;
constexpr auto tone = PlugKit_itfOf<&PlugInst::tone, FldMedia_toItf>;
constexpr auto logo = PlugKit_itfOf<&PlugInst::logo, FldMedia_toItf>;

// Interface maps; every other type answers -94.
const PlugKitItf kObexItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr}, {MSITF_PB, Gsm::pb, 0, nullptr}, {MSITF_INFO, Gsm::info, 0, nullptr},
    {MSITF_TONE, tone, 0, nullptr},    {MSITF_LOGO, logo, 0, nullptr},  {MSITF_FLD, fld, 0, nullptr},
};
const PlugKitItf kC350Itfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},
    {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr},
};
const PlugKitItf kV60Itfs[] = {
    {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr},
};

#define ROWS(r) r, (int)(sizeof r / sizeof r[0])
#define ITFS(t) t, (int)(sizeof t / sizeof t[0])

const MsModelRow kV600Rows[] = {
    {"Motorola", "V80", "V80"},   {"Motorola", "V710", "V710"}, {"Motorola", "V600", "V600"},
    {"Motorola", "V551", "V551"}, {"Motorola", "V500", "V500"}, {"Motorola", "V525", "V525"},
    {"Motorola", "V400", "V400"}, {"Motorola", "V303", "V303"}, {"Motorola", "V300", "V300"},
    {"Motorola", "V3", "V3"},     {"Motorola", "V220", "V220"},
};
const MsModelRow kC650Rows[] = {{"Motorola", "C380", "C380"}, {"Motorola", "C650", "C650"}};
const MsModelRow kE398Rows[] = {
    {"Motorola", "A630", "A630"}, {"Motorola", "A768i", "A768i"}, {"Motorola", "A835", "A835"},
    {"Motorola", "E390", "E390"}, {"Motorola", "E398", "E398"},   {"Motorola", "E680", "E680"},
    {"Motorola", "MPX200", "MPX200"},
};
const MsModelRow kC350Rows[] = {{"Motorola", "T720", "T720"},
                                {"Motorola", "T730", "T730"},
                                {"Motorola", "C350", "C350"},
                                {"Motorola", "C330", "C330"},
                                {"Motorola", "C359", "C359"}};
const MsModelRow kV60Rows[] = {{"Motorola", "V60", "V60"}, {"Motorola", "V66", "V66"}, {"Motorola", "V70", "V70"}};

const MotPlugDef kDefs[] = {
    {"MotorolaV600", ROWS(kV600Rows), true, &kLogo176x220, ITFS(kObexItfs)},
    {"MotorolaC650", ROWS(kC650Rows), true, &kLogo128x128, ITFS(kObexItfs)},
    {"MotorolaE398", ROWS(kE398Rows), true, &kLogo176x220, ITFS(kObexItfs)},
    {"MotorolaC350", ROWS(kC350Rows), true, nullptr, ITFS(kC350Itfs)},
    {"MotorolaV60", ROWS(kV60Rows), false, nullptr, ITFS(kV60Itfs)},
};

const PlugKitDesc *desc() {
    static const PlugKitDesc d =
        PlugKit_buildDesc(kDefs, MOTPLUG_BUILD,
                          PlugKit_otherBrand(MOTPLUG_MAGIC, sizeof(PlugInst), PLUGKIT_NEEDS_AT | PLUGKIT_QUIET_CLEANUP,
                                             build, tearDown, handBack, ERR_NOTSUPP));
    return &d;
}

} // namespace

PLUGKIT_ENTRY_POINTS(desc())
