// The Philips plug-ins as plug-in kit descriptions; each plug-in is this
// source built with its own name (PHIPLUG_BUILD). Stands on the plug-in kit,
// OthInfo, OthSms and OthPb of GsmAtBase, the Philips switch, the Philips
// OBEX folder, the media folders and the IrMC phonebook.
#include <string.h>

#include "base/itfmng.h"
#include "base/qelerr.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/other/philips/phifld.h"
#include "handsets/other/philips/phipete.h"
#include "msoth/kit/plugkit.h"
#include "msoth/mcvcf.h"
#include "msoth/msmedia.h"
#include "msoth/obex/obxfldte.h"
#include "msoth/share/fldmedia.h"
#include "msoth/share/pete.h"

#ifndef PHIPLUG_BUILD
#error "PHIPLUG_BUILD names the plug-in"
#endif

namespace {

enum { PHIPLUG_MAGIC = 0x50686950 }; // "PhiP"

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    PeTe *pe;
    ObxFldTe *fld;
    FldMedia *tones;
    FldMedia *pictures;
    McVcf *card;
};

enum CardKind { CARD_NONE, CARD_PLAIN, CARD_PHILIPS855 };

// What sets one Philips plug-in apart.
struct PhiPlugDef {
    const char *name;
    const MsModelRow *rows;
    int rowCount;
    bool smsByIndex;        // listings read message by message, never +CMGL
    const char *smsVariant; // the plug-in's own SMS terminal; NULL: GsmAtBase's
    CardKind card;
};

const MsToneInfo kTones = {MSTONE_MID, 0};
const char *const kToneDirs[] = {"/audio", nullptr};
const char *const kPictureDirs[] = {"/image/jpeg", nullptr};
const MsLogoLimit kPictureLimits[] = {{1, 1024, 1, 16, 128, 160, 0}};
const MsLogoInfo kPictures = {1, kPictureLimits, 1, {0, 0, 0, 0}};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
const PhiPlugDef *defOf(PlugKitInst *k) { return static_cast<const PhiPlugDef *>(PlugKit_brand(k)); }

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const PhiPlugDef *d = defOf(k);
    ItfMng *mng = k->conn->itfMng;
    AtTe *te = k->conn->atTe;
    if (!(p->info = OthInfo_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(p->sms = OthSms_new(nullptr, mng, te))) return ERR_NOMEM;
    if (d->smsVariant) OthSms_setVariant(p->sms, GsmVar_get(d->smsVariant));
    if (d->smsByIndex) OthSms_ctrlCmgl(p->sms, 0);
    if (!(p->pb = OthPb_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(p->pe = PeTe_newBuild(&PeTeBuild_philips, te))) return ERR_NOMEM;
    Sock *sock = PeTe_sockOf(p->pe);
    if (!(p->fld = PhiFld_new(mng, sock))) return ERR_NOMEM;
    MsFld *f = ObxFldTe_toMsFld(p->fld);
    if (!(p->tones = FldMedia_new(nullptr, mng, f, MSITF_TONE, &kTones, kToneDirs))) return ERR_NOMEM;
    if (!(p->pictures = FldMedia_new(nullptr, mng, f, MSITF_LOGO, &kPictures, kPictureDirs))) return ERR_NOMEM;
    if (d->card != CARD_NONE) {
        if (!(p->card = McVcf_new(nullptr, mng, sock, 500, 32, 0))) return ERR_NOMEM;
        if (d->card == CARD_PHILIPS855) McVcf_setQuirks(p->card, &PhiVcf_philips855);
    }
    return 0;
}

// The OBEX users go before the switch they run over; the AT objects last.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->tones) FldMedia_delete(p->tones);
    if (p->pictures) FldMedia_delete(p->pictures);
    if (p->fld) ObxFldTe_delete(p->fld);
    if (p->card) McVcf_delete(p->card);
    if (p->pe) PeTe_free(p->pe);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    if (p->pb) OthPb_delete(p->pb);
}

// A phone left in OBEX mode would not answer the next connection's AT
// commands: the connection object takes the link back, which makes the OBEX
// user leave (its DISCONNECT and the line drop back to AT).
int handBack(PlugKitInst *k) { return inst(k)->pe ? PlugKit_takeLinkBack(k) : 0; }

using Gsm = PlugKitGsm<PlugInst>;
constexpr auto card = PlugKit_itfOf<&PlugInst::card, McVcf_toMsCard>;
constexpr auto tones = PlugKit_itfOf<&PlugInst::tones, FldMedia_toItf>;
constexpr auto pictures = PlugKit_itfOf<&PlugInst::pictures, FldMedia_toItf>;

// One map for all three: Philips530 builds no vCard store, so its 13 answers
// the description's -94.
const PlugKitItf kItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},   {MSITF_PB, Gsm::pb, 0, nullptr}, {MSITF_CARD, card, 0, nullptr},
    {MSITF_INFO, Gsm::info, 0, nullptr}, {MSITF_TONE, tones, 0, nullptr}, {MSITF_LOGO, pictures, 0, nullptr},
};

#define ROWS(r) r, (int)(sizeof r / sizeof r[0])

const MsModelRow k855Rows[] = {{"Philips", "855", "855"}, {"Philips", "820", "820"}};
const MsModelRow k535Rows[] = {{"Philips", "535", "535"}};
const MsModelRow k530Rows[] = {{"Philips", "530", "530"}, {"Philips", "SYSOL2", "SYSOL2"}};

const PhiPlugDef kDefs[] = {
    {"Philips855", ROWS(k855Rows), true, nullptr, CARD_PHILIPS855},
    {"Philips535", ROWS(k535Rows), false, nullptr, CARD_PLAIN},
    {"Philips530", ROWS(k530Rows), false, "Philips530", CARD_NONE},
};

const PlugKitDesc *desc() {
    static const PlugKitDesc d = [] {
        PlugKitDesc base =
            PlugKit_otherBrand(PHIPLUG_MAGIC, sizeof(PlugInst), PLUGKIT_NEEDS_AT | PLUGKIT_IDENTITY_FIRST, build,
                               tearDown, handBack, ERR_NOTSUPP);
        base.itfs = kItfs;
        base.itfCount = (int)(sizeof kItfs / sizeof kItfs[0]);
        return PlugKit_buildDesc(kDefs, PHIPLUG_BUILD, base);
    }();
    return &d;
}

} // namespace

PLUGKIT_ENTRY_POINTS(desc())
