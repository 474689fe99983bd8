// The Mitsubishi, Sharp and other-brand AT plug-ins as plug-in kit
// descriptions; each plug-in is this source built with its own name
// (MISCPLUG_BUILD). Stands on the plug-in kit, OthInfo, OthSms and OthPb of
// GsmAtBase, the TinyTP link, the OBEX inbox stores and the IrMC phonebook.
#include <string.h>

#include "base/qelerr.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "msoth/kit/plugkit.h"
#include "msoth/mcmsinfo.h"
#include "msoth/mcvcf.h"
#include "msoth/msmedia.h"
#include "msoth/share/obxupload.h"
#include "platform/qelirda.h"

#ifndef MISCPLUG_BUILD
#error "MISCPLUG_BUILD names the plug-in"
#endif

namespace {

enum { MISCPLUG_MAGIC = 0x4D697350 }; // "MisP"

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    QelTtp *ttp;           // Mitsubishi on an infrared link: the second connection, for OBEX
    ObxPutStore *pictures; // over ttp
    ObxPutStore *tones;    // over ttp
    McVcf *card;           // OtherBrands in IrMC mode
};

// What sets one plug-in apart.
struct MiscPlugDef {
    const char *name;
    const MsModelRow *rows;
    int rowCount;
    int discAfterTx;     // the link is re-opened before every n-th message sent; 0: never
    const char *pbCs;    // phonebook names always in this set; NULL: the phone's choice
    bool irdaUploads;    // on an infrared link, picture and tone uploads over TinyTP
    bool irmcCard;       // in IrMC mode only the vCard store and the connection's information
    const PlugKitItf *itfs;
    int itfCount;
    int notOffered;
    uint32_t flags;
};

// Mitsubishi's infrared uploads: its pictures and ring tones.
const MsLogoLimit kMitsubishiLimits[] = {
    {1, 1792, 1, 8, 101, 80, 0}, {8, 1792, 1, 8, 101, 80, 0},  {2, 1792, 1, 8, 101, 80, 0},
    {32, 1792, 1, 8, 101, 80, 0}, {64, 1792, 1, 8, 101, 80, 0},
};
const MsToneInfo kMitsubishiTones = {MSTONE_MID, 0};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
const MiscPlugDef *defOf(PlugKitInst *k) { return static_cast<const MiscPlugDef *>(PlugKit_brand(k)); }

int buildAt(PlugKitInst *k, const MiscPlugDef *d) {
    PlugInst *p = inst(k);
    ItfMng *mng = k->conn->itfMng;
    AtTe *te = k->conn->atTe;
    if (!te) return ERR_ARG;
    if (!(p->info = OthInfo_new(nullptr, mng, te))) return ERR_NOMEM;
    if (!(p->sms = OthSms_new(nullptr, mng, te))) return ERR_NOMEM;
    // Restores echo on after each re-open.
    if (d->discAfterTx > 0) OthSms_setDiscAfterTx(p->sms, d->discAfterTx, 1);
    if (!(p->pb = OthPb_new(nullptr, mng, te))) return ERR_NOMEM;
    if (d->pbCs) OthPb_setCs(p->pb, d->pbCs);
    return 0;
}

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const MiscPlugDef *d = defOf(k);
    MsMng *conn = k->conn;
    if (d->irmcCard && conn->irmcMode) {
        // The link is shared with the connection's IrMC phone information.
        p->card = McVcf_new(nullptr, conn->itfMng, conn->sock, 500, 32, 1);
        return p->card ? 0 : ERR_NOMEM;
    }
    int r = buildAt(k, d);
    if (r < 0 || !d->irdaUploads || !conn->irdaLink) return r;
    if (!(p->ttp = QelTtp_new(19200, 2048, 2048))) return ERR_NOMEM;
    Sock *sock = QelTtp_toSock(p->ttp);
    if (!(p->pictures = ObxPutStore_new(nullptr, conn->itfMng, MSITF_LOGO, sock, nullptr, 0, 0))) return ERR_NOMEM;
    ObxUpload_setLogoLimits(p->pictures, kMitsubishiLimits, (int)(sizeof kMitsubishiLimits / sizeof kMitsubishiLimits[0]));
    if (!(p->tones = ObxPutStore_new(nullptr, conn->itfMng, MSITF_TONE, sock, nullptr, 0, 0))) return ERR_NOMEM;
    ObxUpload_setToneInfo(p->tones, &kMitsubishiTones);
    return 0;
}

// The reverse of the build: the AT objects, then the uploads and the link
// they ran over.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->card) McVcf_delete(p->card);
    if (p->sms) OthSms_delete(p->sms);
    if (p->pb) OthPb_delete(p->pb);
    if (p->info) OthInfo_delete(p->info);
    if (p->pictures) ObxPutStore_delete(p->pictures);
    if (p->tones) ObxPutStore_delete(p->tones);
    if (p->ttp) QelTtp_delete(p->ttp);
}

using Gsm = PlugKitGsm<PlugInst>;
constexpr auto card = PlugKit_itfOf<&PlugInst::card, McVcf_toMsCard>;
constexpr auto tones = PlugKit_itfOf<&PlugInst::tones, ObxPutStore_toItf>;
constexpr auto pictures = PlugKit_itfOf<&PlugInst::pictures, ObxPutStore_toItf>;
void *none(PlugKitInst *) { return nullptr; }
// In IrMC mode the phone's information is the connection's own IrMC object.
void *info(PlugKitInst *k) {
    if (inst(k)->info) return &inst(k)->info->info;
    MsMng *conn = k->conn;
    return conn->irmcMode && conn->mcMsInfo ? McMsInfo_toMsInfo(conn->mcMsInfo) : nullptr;
}

const PlugKitItf kMitsubishiItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr}, {MSITF_PB, Gsm::pb, 0, nullptr},    {MSITF_INFO, info, 0, nullptr},
    {MSITF_TONE, tones, 0, nullptr},   {MSITF_LOGO, pictures, 0, nullptr},
};
const PlugKitItf kSharpItfs[] = {
    {MSITF_SMS, Gsm::sms, 0, nullptr},
    {MSITF_PB, Gsm::pb, 0, nullptr},
    {MSITF_INFO, info, 0, nullptr},
};
// Types such a phone may have answer -95 (not built) or -94; all others -81.
const PlugKitItf kOtherItfs[] = {
    {MSITF_SMS, Gsm::sms, ERR_NOTSUPP, nullptr}, {MSITF_PB, Gsm::pb, ERR_NOTSUPP, nullptr},
    {MSITF_CARD, card, ERR_NOTSUPP, nullptr},    {MSITF_GRP, none, ERR_NOTIMPL, nullptr},
    {MSITF_INFO, info, ERR_NOTSUPP, nullptr},    {MSITF_TONE, none, ERR_NOTIMPL, nullptr},
    {MSITF_LOGO, none, ERR_NOTIMPL, nullptr},
};

#define ROWS(r) r, (int)(sizeof r / sizeof r[0])
#define ITFS(t) t, (int)(sizeof t / sizeof t[0])

const MsModelRow kMitsubishiRows[] = {{"Mitsubishi", "misc", "misc"}};
const MsModelRow kSharpRows[] = {{"Sharp", "misc", "misc"}};
const MsModelRow kOtherRows[] = {{"Other", "Misc", "Misc"}};

const uint32_t kLogged = PLUGKIT_IDENTITY_FIRST | PLUGKIT_NEEDS_AT;

const MiscPlugDef kDefs[] = {
    {"MitsubishiOther", ROWS(kMitsubishiRows), 3, "GSM", true, false, ITFS(kMitsubishiItfs), ERR_NOTSUPP, kLogged},
    {"SharpOther", ROWS(kSharpRows), 3, nullptr, false, false, ITFS(kSharpItfs), ERR_NOTSUPP, kLogged},
    // In IrMC mode the connection has no AT terminal; the build checks it otherwise.
    {"OtherBrands", ROWS(kOtherRows), 0, nullptr, false, true, ITFS(kOtherItfs), ERR_ARG,
     PLUGKIT_IDENTITY_FIRST | PLUGKIT_QUIET},
};

const PlugKitDesc *desc() {
    static const PlugKitDesc d = PlugKit_buildDesc(
        kDefs, MISCPLUG_BUILD, PlugKit_otherBrand(MISCPLUG_MAGIC, sizeof(PlugInst), 0, build, tearDown, nullptr, 0));
    return &d;
}

} // namespace

PLUGKIT_ENTRY_POINTS(desc())
