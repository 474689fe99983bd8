// The SiemensST55 plug-in as a plug-in kit description: GsmAtBase's phone
// information, SMS and phonebook, the family's vCard phonebook and "+QF" file
// folder, and the ring tones and pictures as media folders over that folder.
// Stands on the plug-in kit, GsmAtBase, St55Pb, St55Fld and FldMedia.
#include "base/qelerr.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "handsets/siemens/st55/st55fld.h"
#include "handsets/siemens/st55/st55pb.h"
#include "msoth/kit/plugkit.h"
#include "msoth/msdefs.h"
#include "msoth/share/fldmedia.h"

namespace {

// The maker/model rows the plug-in claims. getSupp hands them out with their count of six, and the
// plug-in test checks rows 3 and 5.
const MsModelRow kRows[] = {
    {"Siemens", "ST55", "ST55"},
    {"Siemens", "ST60", "ST60"},
    {"Soutec", "SG7610", "SG7610"},
    {"HML1K3F372C04V7", "GSM Mobile Station", "GSM Mobile Station"},
    {"HML1K3F372C04V7", "Mobile", "Mobile"},
    {"HML1K3F", "Mobile", "Mobile"},
};

// The phone keeps its tones in one folder and its pictures in two, by kind.
const char *const kToneDirs[] = {"/ml/ri", nullptr};
// Each folder list ends with nullptr.
const char *const kPicDirs[] = {"/ml/im", "/ml/ci", nullptr};
// The plug-in test reads these flags back through the tone interface as formats 36.
const MsToneInfo kToneInfo = {MSTONE_MMF | MSTONE_EDIT, 0};
const MsLogoLimit kLimits[] = {
    {1, 0xF00, 1, 16, 120, 160, 0},  {2, 0xF00, 1, 16, 120, 160, 0},  {32, 0xF00, 1, 16, 120, 160, 0},
    {64, 0xF00, 1, 16, 120, 160, 0}, {16, 0xF00, 1, 16, 120, 160, 0},
};
// Gives 17 as kinds, the limit rows, their count of 5 and a default limit. The count is written by
// hand and must match the number of rows in kLimits.
const MsLogoInfo kLogoInfo = {17, kLimits, 5, {1, 16, 120, 160}};

enum { PLUGINST_MAGIC = 0x53543535 }; // "ST55"

// kit must stay the first member, because inst() reinterpret_casts the kit's pointer to the whole
// instance. kDesc passes sizeof(PlugInst) beside the magic.
struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    St55Pb *card;
    St55Fld *fld;
    FldMedia *tone;
    FldMedia *logo;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }

// Every object is built over the connection's one manager and AT terminal. The media objects are
// made last because both wrap the folder's MsFld. On a failed allocation, build returns ERR_NOMEM
// and leaves what it made in place.
int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    MsMng *conn = k->conn;
    p->info = OthInfo_new(nullptr, conn->itfMng, conn->atTe);
    p->sms = OthSms_new(nullptr, conn->itfMng, conn->atTe);
    if (p->sms) OthSms_ctrlCmgl(p->sms, 0);
    p->pb = OthPb_new(nullptr, conn->itfMng, conn->atTe);
    if (p->pb) OthPb_ctrlAsciiGsm(p->pb, 1);
    p->card = St55Pb_new(nullptr, conn->itfMng, conn->atTe);
    p->fld = St55Fld_new(nullptr, conn->itfMng, conn->atTe);
    if (!p->info || !p->sms || !p->pb || !p->card || !p->fld) return ERR_NOMEM;
    MsFld *fld = St55Fld_toMsFld(p->fld);
    p->tone = FldMedia_new(nullptr, conn->itfMng, fld, MSITF_TONE, &kToneInfo, kToneDirs);
    p->logo = FldMedia_new(nullptr, conn->itfMng, fld, MSITF_LOGO, &kLogoInfo, kPicDirs);
    return p->tone && p->logo ? 0 : ERR_NOMEM;
}

// Runs in the reverse order of build, so the media objects go before the folder they wrap. Each
// pointer is checked, so whatever a failed build left can be freed.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->logo) FldMedia_delete(p->logo);
    if (p->tone) FldMedia_delete(p->tone);
    if (p->fld) St55Fld_delete(p->fld);
    if (p->card) St55Pb_delete(p->card);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
}

// Maps each offered interface type to a getter on the instance. The plug-in test expects
// ERR_NOTSUPP, the value in kDesc, for any type not listed.
const PlugKitItf kItfs[] = {
    {MSITF_SMS, [](PlugKitInst *k) -> void * { return &inst(k)->sms->itf; }},
    {MSITF_PB, [](PlugKitInst *k) -> void * { return &inst(k)->pb->itf; }},
    {MSITF_CARD, [](PlugKitInst *k) -> void * { return St55Pb_toItf(inst(k)->card); }},
    {MSITF_INFO, [](PlugKitInst *k) -> void * { return &inst(k)->info->info; }},
    {MSITF_TONE, [](PlugKitInst *k) -> void * { return FldMedia_toItf(inst(k)->tone); }},
    {MSITF_LOGO, [](PlugKitInst *k) -> void * { return FldMedia_toItf(inst(k)->logo); }},
    {MSITF_FLD, [](PlugKitInst *k) -> void * { return St55Fld_toMsFld(inst(k)->fld); }},
};

// Version {1, 0, 0} is what getVer reports. The plug-in test sees a second init refused with
// ERR_SYSTEM and logged.
const PlugKitDesc kDesc = {
    "Other",
    kRows,
    sizeof kRows / sizeof kRows[0],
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
    sizeof kItfs / sizeof kItfs[0],
    ERR_NOTSUPP,
    nullptr,
};

} // namespace

// The plug-in test expects exactly five defined symbols from the library: these entry points.
PLUGKIT_ENTRY_POINTS(&kDesc)
