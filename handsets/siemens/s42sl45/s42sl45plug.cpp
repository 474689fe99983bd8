// SiemensS42SL45: the plug-in of the Siemens SL45 and SL42 families as a plug-in
// kit description. Over IrDA only what plain AT commands reach; over the cable
// the BFB link adds the OBEX phonebook, folder pictures, ring tones and files.
// Stands on the plug-in kit, GsmAtBase's objects, SiemensCore and the OBEX folder terminal.
#include "base/qelerr.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/siemens/core/bfbte.h"
#include "handsets/siemens/core/smelogo.h"
#include "handsets/siemens/core/smetone.h"
#include "handsets/siemens/core/smeutil.h"
#include "handsets/siemens/core/smevcf.h"
#include "handsets/siemens/s42sl45/smevcf1.h"
#include "msoth/kit/plugkit.h"
#include "msoth/msdefs.h"
#include "msoth/obex/obxfldte.h"

namespace {

// Four rows; kDesc counts them with sizeof, and getSupp returns that count.
const MsModelRow kRows[] = {
    {"Siemens", "SL45i", "6688i"},
    {"Siemens", "SL45", "6688"},
    {"Siemens", "SL42i", "6686i"},
    {"Siemens", "SL42", "6686"},
};

// What the phonebook keeps of a card.
const VcfFieldInfo kFields[] = {
    {3, 0, {24}},     {10, 0, {16}},    {5, 0x801, {40}}, {5, 0x802, {40}},
    {5, 0x140, {40}}, {5, 0x440, {40}}, {6, 0x40, {29}},  {8, 0x40, {80, 0, 0, 40, 16, 0, 8, 16, 0}},
    {7, 0x40, {65}},
};

// Three limit rows, passed with kLimitCount to SmeLogo_new on both links.
const MsLogoLimit kLimits[] = {
    {32, 256, 0, 1, 101, 46, 0},
    {2, 256, 0, 1, 101, 64, 0},
    {1, 256, 0, 1, 101, 64, 0},
};

const MsToneInfo kToneInfo = {MSTONE_MID, 0};
// A list closed by nullptr.
const char *const kToneDirs[] = {"Ringing tone", nullptr};
// Sixteen bytes, passed with their length 16 to ObxFldTe_new.
const uint8_t kFsTarget[16] = {0x6B, 0x01, 0xCB, 0x31, 0x41, 0x06, 0x11, 0xD4,
                               0x9A, 0x77, 0x00, 0x50, 0xDA, 0x3F, 0x47, 0x1F};

enum { PLUGINST_MAGIC = 0x53343253 }; // "S42S"

// kit comes first, so inst() can cast the kit's pointer to the whole instance, whose size kDesc
// gives the kit. build sets card1 only over infrared and bfb, card, tone and fld only over the
// cable, and tearDown skips null pointers.
struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    BfbTe *bfb;
    SmeVcf *card;
    SmeVcf1 *card1;
    SmeLogo *logo;
    SmeTone *tone;
    ObxFldTe *fld;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }

// The objects on the BFB link go before the link.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->logo) SmeLogo_delete(p->logo);
    if (p->card) SmeVcf_delete(p->card);
    if (p->card1) SmeVcf1_delete(p->card1);
    if (p->tone) SmeTone_delete(p->tone);
    if (p->fld) ObxFldTe_delete(p->fld);
    if (p->bfb) BfbTe_delete(p->bfb);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
}

const int kFieldCount = (int)(sizeof kFields / sizeof kFields[0]);
const int kLimitCount = (int)(sizeof kLimits / sizeof kLimits[0]);

// The info, SMS and phonebook objects are made on the AT terminal for both links. Over infrared
// the vCard and logo objects also use that terminal, and build returns before any BFB link exists.
// Over the cable BfbTe wraps the terminal: the vCard phonebook and the folder terminal talk
// through its socket, while logo and tone stay on the AT terminal.
int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    MsMng *conn = k->conn;
    AtTe *te = conn->atTe;
    ItfMng *mng = conn->itfMng;
    p->info = OthInfo_new(nullptr, mng, te);
    p->sms = OthSms_new(nullptr, mng, te);
    p->pb = OthPb_new(nullptr, mng, te);
    if (!p->info || !p->sms || !p->pb) return ERR_NOMEM;
    if (conn->irdaLink) {
        p->card1 = SmeVcf1_new(nullptr, mng, te);
        p->logo = SmeLogo_new(nullptr, mng, te, kLimits, kLimitCount, 0, 1, 0, 0);
        if (!p->card1 || !p->logo) return ERR_NOMEM;
        SmeVcf1_setFieldInfo(p->card1, kFields, kFieldCount);
        return 0;
    }
    p->bfb = BfbTe_new(te);
    if (!p->bfb) return ERR_NOMEM;
    Sock *bfb = BfbTe_toSock(p->bfb);
    p->card = SmeVcf_new(nullptr, mng, bfb);
    p->logo = SmeLogo_new(nullptr, mng, te, kLimits, kLimitCount, 1, 1, 1, 1);
    p->tone = SmeTone_new(nullptr, mng, te, &kToneInfo, kToneDirs, 1, 1);
    p->fld = ObxFldTe_new(nullptr, mng, bfb, 0, 16390, 1000, kFsTarget, 16, 1);
    if (!p->card || !p->logo || !p->tone || !p->fld) return ERR_NOMEM;
    SmeVcf_setFieldInfo(p->card, kFields, kFieldCount);
    // Folder names are converted between UTF-8 and the phone's encoding, and renames and folder
    // information go through SmeUtil.
    ObxFldTe_setNameCvt(p->fld, SmeUtil_utf8ToSme, SmeUtil_smeToUtf8);
    ObxFldTe_setRen(p->fld, SmeUtil_renFile);
    ObxFldTe_setGetInfo(p->fld, SmeUtil_getFldInfo);
    return 0;
}

// Hands out whichever vCard object build made for the link, or null.
void *card(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->card) return &p->card->itf;
    return p->card1 ? &p->card1->itf : nullptr;
}

// The tone and folder entries return null over infrared, and types with no entry get ERR_NOTSUPP
// from kDesc.
const PlugKitItf kItfs[] = {
    {MSITF_SMS, [](PlugKitInst *k) -> void * { return &inst(k)->sms->itf; }},
    {MSITF_PB, [](PlugKitInst *k) -> void * { return &inst(k)->pb->itf; }},
    {MSITF_CARD, card},
    {MSITF_INFO, [](PlugKitInst *k) -> void * { return &inst(k)->info->info; }},
    {MSITF_TONE, [](PlugKitInst *k) -> void * { return inst(k)->tone ? &inst(k)->tone->itf : nullptr; }},
    {MSITF_LOGO, [](PlugKitInst *k) -> void * { return &inst(k)->logo->itf; }},
    {MSITF_FLD, [](PlugKitInst *k) -> void * { return inst(k)->fld ? ObxFldTe_toMsFld(inst(k)->fld) : nullptr; }, 0,
     PlugKit_logFldItf},
};

// The version {1, 0, 0} is what getVer reports. PLUGKIT_AGAIN_REFUSE matches the refused second
// init, and PLUGKIT_NEEDS_AT requires an AT terminal on the connection.
const PlugKitDesc kDesc = {
    "Other",
    kRows,
    (int32_t)(sizeof kRows / sizeof kRows[0]),
    nullptr,
    {1, 0, 0},
    "MsPlug_init BEG...\n",
    PLUGINST_MAGIC,
    sizeof(PlugInst),
    PLUGKIT_NEEDS_AT,
    PLUGKIT_AGAIN_REFUSE,
    build,
    tearDown,
    nullptr,
    kItfs,
    (int32_t)(sizeof kItfs / sizeof kItfs[0]),
    ERR_NOTSUPP,
    nullptr,
};

} // namespace

PLUGKIT_ENTRY_POINTS(&kDesc)
