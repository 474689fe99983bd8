// The Samsung AT-command plug-ins as plug-in kit descriptions; each plug-in is
// this source built with its own build name (SAMPLUG_BUILD). Stands on the plug-in kit,
// the build table, OthInfo, OthSms and OthPb of GsmAtBase, the media stores and the picture folder.
#include <initializer_list>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "msoth/kit/plugkit.h"
#include "msoth/sam/media/mediastore.h"
#include "msoth/sam/media/picfld.h"
#include "msoth/sam/plug/samdefs.h"

#ifndef SAMPLUG_BUILD
#error "SAMPLUG_BUILD names the plug-in"
#endif

namespace {

// This value is handed to PlugKit_otherBrand together with the instance size.
enum { PLUGINST_MAGIC = 0x53616D50 };

// kit must stay the first member, because inst reinterprets the kit's pointer as the whole
// instance. Every other pointer stays null until build creates it, and tearDown deletes only the
// ones that are set.
struct PlugInst {
    PlugKitInst kit;
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    PicFld *fld;
    MediaStore *picture;
    MediaStore *melody;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
// The brand is the SamPlugDef that desc stores in b.brand, so every callback sees its own build's
// row.
const SamPlugDef *defOf(PlugKitInst *k) { return static_cast<const SamPlugDef *>(PlugKit_brand(k)); }

// The objects go in reverse of creation. The folder goes either before the media stores
// (folderFirst, as for E600) or after them.
void tearDown(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const SamPlugDef *d = defOf(k);
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    if (d->folderFirst && p->fld) PicFld_delete(p->fld);
    if (p->picture) MediaStore_delete(p->picture);
    if (p->melody) MediaStore_delete(p->melody);
    if (!d->folderFirst && p->fld) PicFld_delete(p->fld);
}

// Creation order is info, sms, pb, then folder and stores as the build asks. A failed allocation
// returns ERR_NOMEM at once, and whatever was already made stays in the instance for tearDown.
int build(PlugKitInst *k) {
    PlugInst *p = inst(k);
    const SamPlugDef *d = defOf(k);
    MsMng *conn = k->conn;
    ItfMng *mng = conn->itfMng;
    AtTe *te = conn->atTe;
    p->info = OthInfo_new(nullptr, mng, te);
    if (!p->info) return ERR_NOMEM;
    p->sms = OthSms_new(nullptr, mng, te);
    if (!p->sms) return ERR_NOMEM;
    OthSms_setVariant(p->sms, GsmVar_get(d->build));
    OthSms_setModel(p->sms, PlugKit_model());
    // Only SAMDEF_CMGL_BY_MODEL looks at the model. For V200 with cmglModel "52DREAMSP18", a model
    // containing it in any case gives 1 and any other model gives 0. ON and OFF pass through as 1
    // and 0.
    int cmgl = d->cmgl == SAMDEF_CMGL_BY_MODEL ? (StrUtil_stristr(PlugKit_model(), d->cmglModel) ? 1 : 0) : d->cmgl;
    OthSms_ctrlCmgl(p->sms, cmgl);
    p->pb = OthPb_new(nullptr, mng, te);
    if (!p->pb) return ERR_NOMEM;
    // Without ownPb the phonebook keeps GsmAtBase's standard variant; the one-entry read limit
    // below holds either way.
    if (d->ownPb) OthPb_setVariant(p->pb, GsmVar_get(d->build));
    OthPb_setMaxReadPerTime(p->pb, 1); // one entry per +CPBR
    if (d->folder) {
        p->fld = PicFld_new(nullptr, mng, te);
        if (!p->fld) return ERR_NOMEM;
        PicFld_setDateOrder(p->fld, d->folderDateOrder);
    }
    if (d->picture) {
        p->picture = MediaStore_new(nullptr, MEDIASTORE_PICTURE, te, d->limits, d->limitCount);
        if (!p->picture) return ERR_NOMEM;
    }
    if (d->melody) {
        p->melody = MediaStore_new(nullptr, MEDIASTORE_TONE, te, nullptr, 0);
        if (!p->melody) return ERR_NOMEM;
    }
    const MsId &id = conn->msId;
    // Both stores get the build's media variant and the connection's identity fields; a store the
    // build leaves out is skipped.
    for (MediaStore *s : {p->picture, p->melody}) {
        if (!s) continue;
        MediaStore_setVariant(s, MediaVar_get(d->build));
        MediaStore_setIdentity(s, id.man, id.model, id.modelId);
    }
    return 0;
}

// Models that contain the build's no-folder text get no folder.
void *folder(PlugKitInst *k) {
    const SamPlugDef *d = defOf(k);
    // The test is a case-blind substring match: with "x450", the model "sgh-x450v" gets no folder
    // and "SGH-X458" keeps it.
    if (d->noFolderModel && StrUtil_stristr(PlugKit_model(), d->noFolderModel)) return nullptr;
    return inst(k)->fld ? PicFld_toMsFld(inst(k)->fld) : nullptr;
}

// Each entry ties an interface type to a getter over the instance. Tone and logo read the melody
// and picture fields; the folder goes through folder above.
const PlugKitItf kItfs[] = {
    {MSITF_SMS, PlugKitGsm<PlugInst>::sms},
    {MSITF_PB, PlugKitGsm<PlugInst>::pb},
    {MSITF_INFO, PlugKitGsm<PlugInst>::info},
    {MSITF_TONE, PlugKit_itfOf<&PlugInst::melody, MediaStore_toItf>},
    {MSITF_LOGO, PlugKit_itfOf<&PlugInst::picture, MediaStore_toItf>},
    {MSITF_FLD, folder, 0, PlugKit_logFldItf},
};

// The build's description: the shared entry rules with this build's row.
const PlugKitDesc *desc() {
    // The description is built once, on the first call. crcAndRawOpt adds both PLUGKIT_RAW and
    // PLUGKIT_CRC to the AT requirement.
    static const PlugKitDesc d = [] {
        const SamPlugDef *def = SamPlugDef_get(SAMPLUG_BUILD);
        PlugKitDesc b = PlugKit_otherBrand(PLUGINST_MAGIC, sizeof(PlugInst),
                                           PLUGKIT_NEEDS_AT | (def->crcAndRawOpt ? PLUGKIT_RAW | PLUGKIT_CRC : 0u),
                                           build, tearDown, nullptr, ERR_NOTIMPL);
        b.rows = def->rows;
        b.rowCount = def->rowCount;
        b.initLog = def->initLog;
        b.itfs = kItfs;
        b.itfCount = sizeof kItfs / sizeof kItfs[0];
        b.brand = def;
        return b;
    }();
    return &d;
}

} // namespace

// The exported entry points all work from this one description.
PLUGKIT_ENTRY_POINTS(desc())
