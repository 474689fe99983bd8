// MotorolaE365 as a plug-in kit description: GsmAtBase's phone information,
// the message store with its send pause, and ring tones, pictures and the
// phone and SIM contacts as files of the phone's %PCTL file system. Stands on the plug-in kit, GsmAtBase, the
// E365 file folder and the media stores over a file folder.
#include "base/at/atte.h"
#include "base/qelerr.h"
#include "gsmat/othinfo.h"
#include "handsets/other/motorola/pbfile.h"
#include "handsets/other/motorola/pctlfld.h"
#include "handsets/other/motorola/smswrap.h"
#include "msoth/kit/plugkit.h"
#include "msoth/msdefs.h"
#include "msoth/msmedia.h"
#include "msoth/sam/fs/fsmedia.h"

namespace {

const MsModelRow kRows[] = {{"Motorola", "E365", "E365"}};

enum { PLUGINST_MAGIC = 0x4D453635 }; // "ME65"

// Tones in /Melody (".mid", ".mmf"); pictures in /Picture (kind 1) and the
// camera's /Dcim/Album01 (kind 16); a file without a picture extension there
// is a JPEG to the phone.
const MsToneInfo kToneInfo = {MSTONE_MID | MSTONE_MMF, 0};
const char *const kToneDirs[] = {"/Melody", nullptr};
const char *const kLogoDirs[] = {"/Picture", "/Dcim/Album01", nullptr};
constexpr int kPictureFormats = MSLOGO_FMT_WBMP | MSLOGO_FMT_JPG | MSLOGO_FMT_GIF;
const MsLogoLimit kLogoLimits[] = {
    {1, kPictureFormats, 1, 16, 160, 120, 0},  {1, kPictureFormats, 1, 16, 160, 120, 0},
    {1, kPictureFormats, 1, 16, 160, 120, 0},  {64, kPictureFormats, 1, 16, 160, 120, 0},
    {16, kPictureFormats, 1, 16, 160, 120, 0},
};
// The phone replaces files by name and takes uploads into its album too.
const FsMediaRules kMediaRules = {MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_MEDIA, 1, MSLOGO_FMT_JPG, 0,
                                  ERR_NOTSUPP};

struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    SmsWrap *sms;
    PctlFld *fld;
    FsLogo *logo;
    FsTone *tone;
    PbFileStore *phonePb;
    PbFileStore *simPb;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }

void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    if (p->phonePb) PbFileStore_delete(p->phonePb);
    if (p->tone) FsTone_delete(p->tone);
    if (p->logo) FsLogo_delete(p->logo);
    if (p->fld) PctlFld_delete(p->fld);
    if (p->sms) SmsWrap_delete(p->sms);
    if (p->simPb) PbFileStore_delete(p->simPb);
    if (p->info) OthInfo_delete(p->info);
}

int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    MsMng *conn = k->conn;
    AtTe *te = conn->atTe;
    p->info = OthInfo_new(nullptr, conn->itfMng, te);
    p->sms = SmsWrap_new(conn->itfMng, te, 1);
    p->fld = PctlFld_new(nullptr, conn->itfMng, te);
    if (!p->info || !p->sms || !p->fld) return ERR_NOMEM;
    MsFld *fld = PctlFld_toMsFld(p->fld);
    p->logo = FsLogo_new(nullptr, conn->itfMng, fld, kLogoLimits, 5, kLogoDirs);
    p->tone = FsTone_new(nullptr, conn->itfMng, fld, &kToneInfo, kToneDirs);
    if (!p->logo || !p->tone) return ERR_NOMEM;
    FsMedia_setRules(p->logo, &kMediaRules);
    FsMedia_setRules(p->tone, &kMediaRules);
    p->phonePb = PbFileStore_new(nullptr, conn->itfMng, fld, te, 0);
    p->simPb = PbFileStore_new(nullptr, conn->itfMng, fld, te, 1);
    return p->phonePb && p->simPb ? 0 : ERR_NOMEM;
}

// The folder stays the plug-in's own (31 answers -94); any other number is a
// caller's mistake (-81).
const PlugKitItf kItfs[] = {
    {MSITF_SMS, [](PlugKitInst *k) -> void * { return SmsWrap_toItf(inst(k)->sms); }},
    {MSITF_PB, [](PlugKitInst *k) -> void * { return PbFileStore_toItf(inst(k)->simPb); }},
    {MSITF_CARD, [](PlugKitInst *k) -> void * { return PbFileStore_toItf(inst(k)->phonePb); }},
    {MSITF_INFO, [](PlugKitInst *k) -> void * { return &inst(k)->info->info; }},
    {MSITF_TONE, [](PlugKitInst *k) -> void * { return FsTone_toItf(inst(k)->tone); }},
    {MSITF_LOGO, [](PlugKitInst *k) -> void * { return FsLogo_toItf(inst(k)->logo); }},
    {MSITF_FLD, [](PlugKitInst *) -> void * { return nullptr; }, ERR_NOTSUPP},
};

const PlugKitDesc kDesc = {
    "Other",
    kRows,
    1,
    nullptr,
    {1, 0, 0},
    "MsPlug_init BEG...\n",
    PLUGINST_MAGIC,
    sizeof(PlugInst),
    PLUGKIT_NEEDS_AT | PLUGKIT_QUIET_CLEANUP,
    PLUGKIT_AGAIN_REFUSE,
    build,
    tearDown,
    nullptr,
    kItfs,
    sizeof kItfs / sizeof kItfs[0],
    ERR_ARG,
    nullptr,
};

} // namespace

PLUGKIT_ENTRY_POINTS(&kDesc)
