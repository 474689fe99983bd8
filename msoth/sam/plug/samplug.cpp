// The five entry points of the Samsung AT-command plug-ins; each plug-in is
// this source built with its own build name (SAMPLUG_BUILD). Stands on the
// build table, OthInfo, OthSms and OthPb of GsmAtBase, the media stores and the picture folder.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/gsmvar.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "msoth/msplug.h"
#include "msoth/sam/media/mediastore.h"
#include "msoth/sam/media/picfld.h"
#include "msoth/sam/plug/samdefs.h"
#include "platform/crc32.h"
#include "platform/stdout.h"

#ifndef SAMPLUG_BUILD
#error "SAMPLUG_BUILD names the plug-in"
#endif

namespace {

enum { PLUGINST_MAGIC = 0x53616D50 };

struct PlugInst {
    uint32_t magic;
    uint16_t own;
    MsMng *msMng; // not owned
    OthInfo *info;
    OthSms *sms;
    OthPb *pb;
    PicFld *fld;
    MediaStore *picture;
    MediaStore *melody;
    int32_t savedRawOpt;
    int32_t rawSaved; // savedRawOpt was read
    const SamPlugDef *def;
};

PlugInst *g_inst = nullptr;

const SamPlugDef *def() { return SamPlugDef_get(SAMPLUG_BUILD); }

// The connected phone's model text.
const char *MsPlug_getModel(void) { return g_inst ? g_inst->msMng->msId.model : ""; }

void deleteObjects(PlugInst *p) {
    const SamPlugDef *d = p->def;
    if (p->pb) OthPb_delete(p->pb);
    if (p->sms) OthSms_delete(p->sms);
    if (p->info) OthInfo_delete(p->info);
    if (d->folderFirst && p->fld) PicFld_delete(p->fld);
    if (p->picture) MediaStore_delete(p->picture);
    if (p->melody) MediaStore_delete(p->melody);
    if (!d->folderFirst && p->fld) PicFld_delete(p->fld);
    p->pb = nullptr;
    p->sms = nullptr;
    p->info = nullptr;
    p->fld = nullptr;
    p->picture = p->melody = nullptr;
}

void restoreLink(PlugInst *p) {
    if (p->def->crcAndRawOpt) {
        if (p->rawSaved) Sock_setOptInt(AtTe_getSock(p->msMng->atTe), SOCKOPT_RAW, p->savedRawOpt);
        Crc32_cleanup();
    }
}

void freeInst(PlugInst *p) {
    p->magic = 0;
    free(p);
}

int buildObjects(PlugInst *p) {
    const SamPlugDef *d = p->def;
    MsMng *conn = p->msMng;
    ItfMng *mng = conn->itfMng;
    AtTe *te = conn->atTe;
    p->info = OthInfo_new(nullptr, mng, te);
    if (!p->info) return ERR_NOMEM;
    p->sms = OthSms_new(nullptr, mng, te);
    if (!p->sms) return ERR_NOMEM;
    OthSms_setVariant(p->sms, GsmVar_get(d->build));
    OthSms_setModel(p->sms, MsPlug_getModel());
    int cmgl = d->cmgl == SAMDEF_CMGL_BY_MODEL ? (StrUtil_stristr(MsPlug_getModel(), d->cmglModel) ? 1 : 0) : d->cmgl;
    OthSms_ctrlCmgl(p->sms, cmgl);
    p->pb = OthPb_new(nullptr, mng, te);
    if (!p->pb) return ERR_NOMEM;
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
    for (MediaStore *s : {p->picture, p->melody}) {
        if (!s) continue;
        MediaStore_setVariant(s, MediaVar_get(d->build));
        MediaStore_setIdentity(s, id.man, id.model, id.modelId);
    }
    return 0;
}

} // namespace

QEL_BEGIN_DECLS

int MsPlug_getSupp(const char **category, const MsModelRow **rows) {
    const SamPlugDef *d = def();
    if (category) *category = "Other";
    if (rows) *rows = d->rows;
    return d->rowCount;
}

int MsPlug_getVer(int *major, int *minor, int *build) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 0;
    return 0;
}

int MsPlug_init(MsMng *conn, uint32_t *identity, int reserved) {
    const SamPlugDef *d = def();
    Stdout_printf("%s", d->initLog);
    if (g_inst) {
        Stdout_printf("MsPlug_init ERR_END (already inited)\n");
        return ERR_SYSTEM;
    }
    if (!conn || !conn->atTe) {
        Stdout_printf("MsPlug_init ERR_END (no AT connection)\n");
        return ERR_ARG;
    }
    PlugInst *p = (PlugInst *)calloc(1, sizeof(PlugInst));
    if (!p) return ERR_NOMEM;
    p->magic = PLUGINST_MAGIC;
    p->own = 1;
    p->msMng = conn;
    p->def = d;
    if (d->crcAndRawOpt) {
        Crc32_init();
        Sock *sock = AtTe_getSock(conn->atTe);
        p->rawSaved = Sock_getOptInt(sock, SOCKOPT_RAW, &p->savedRawOpt) >= 0;
        Sock_setOptInt(sock, SOCKOPT_RAW, 1);
    }
    if (identity) *identity = MSPLUG_IDENTITY;
    g_inst = p; // the SMS object asks for the model
    int r = buildObjects(p);
    if (r < 0) {
        Stdout_printf("MsPlug_init ERR_END (%d)\n", r);
        deleteObjects(p);
        restoreLink(p);
        freeInst(p);
        g_inst = nullptr;
        return r;
    }
    Stdout_printf("MsPlug_init OK_END\n");
    return 0;
}

int MsPlug_getItf(int type, void **itf) {
    PlugInst *p = g_inst;
    if (!p) return ERR_SYSTEM;
    if (!itf) return ERR_ARG;
    *itf = nullptr;
    switch (type) {
    case MSITF_SMS: *itf = p->sms ? (void *)&p->sms->itf : nullptr; break;
    case MSITF_PB: *itf = p->pb ? (void *)&p->pb->itf : nullptr; break;
    case MSITF_INFO: *itf = p->info ? (void *)&p->info->info : nullptr; break;
    case MSITF_TONE: *itf = MediaStore_toItf(p->melody); break;
    case MSITF_LOGO: *itf = MediaStore_toItf(p->picture); break;
    case MSITF_FLD:
        if (!p->fld || (p->def->noFolderModel && StrUtil_stristr(MsPlug_getModel(), p->def->noFolderModel)))
            return ERR_NOTIMPL;
        *itf = PicFld_toMsFld(p->fld);
        Stdout_printf("FldItf:\t%p\n", (void *)itf);
        break;
    default: break;
    }
    return *itf ? 0 : ERR_NOTIMPL;
}

int MsPlug_cleanup(void) {
    Stdout_printf("MsPlug_cleanup BEG...\n");
    PlugInst *p = g_inst;
    if (!p) {
        Stdout_printf("MsPlug_cleanup ERR_END (already cleanuped)\n");
        return 0;
    }
    deleteObjects(p);
    restoreLink(p);
    Stdout_printf("MsPlug_cleanup OK_END\n");
    freeInst(p);
    g_inst = nullptr;
    return 0;
}

QEL_END_DECLS
