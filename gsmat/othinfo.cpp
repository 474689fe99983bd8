// OthInfo: the phone information (interface 15) of AT phones: each operation
// takes the link through the interface manager and asks the phone. Stands on GmcTe and ItfMng.
#include "gsmat/othinfo.h"

#include <stdlib.h>
#include <string.h>

#include "base/at/gdcte.h"
#include "base/qelerr.h"
#include "gsmat/gmcte.h"

namespace {

// impl points back to the OthInfo; OthInfo_new sets it.
OthInfo *self(MsInfo *itf) { return static_cast<OthInfo *>(itf->impl); }

// Takes the link: whoever used it before leaves its mode first.
int take(OthInfo *o) { return ItfMng_exec(o->itfMng, o->itfId); }

// Gives callers an empty string whatever later fails; NULL buffers and non-positive lengths are
// left alone.
void clearBuf(char *buf, int len) {
    if (buf && len > 0) buf[0] = 0;
}

// Every text query has the same shape: take the link, then ask.
template <int (*Query)(AtTe *, char *, int)> int text(MsInfo *itf, char *buf, int len) {
    OthInfo *o = self(itf);
    // A negative code from taking the link is returned as is, and the phone is never asked.
    int r = take(o);
    return r < 0 ? r : Query(o->atTe, buf, len);
}

// Fills the first non-null buffer with the +GMM-style answer through GdcTe. A link fault ends the
// call there. If that succeeds and both buffers are given, modelId gets GmcTe's model. If it fails
// without a link fault, GmcTe's model goes into the first buffer instead. With no buffers at all,
// only GmcTe is asked.
int getModel(MsInfo *itf, char *model, int len, char *modelId, int len2) {
    OthInfo *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    clearBuf(model, len);
    clearBuf(modelId, len2);
    if (!model && !modelId) return GmcTe_getModel(o->atTe, nullptr, 0);
    char *first = model ? model : modelId;
    int firstLen = model ? len : len2;
    r = GdcTe_getModel(o->atTe, first, firstLen);
    if (r < 0 && NetUtil_isFaultErr(r)) return r;
    if (r >= 0 && !(model && modelId)) return r;
    if (r >= 0) return GmcTe_getModel(o->atTe, modelId, len2);
    return GmcTe_getModel(o->atTe, first, firstLen);
}

// The link is still taken, so a link failure is reported in place of ERR_NOTIMPL.
int getSwVer(MsInfo *itf, char *buf, int len) {
    int r = take(self(itf));
    return r < 0 ? r : ERR_NOTIMPL;
}

// Returns the first five IMSI digits; an answer shorter than five characters, or a NULL buffer,
// gives ERR_PARSE.
int getNetCode(MsInfo *itf, char *buf, int len) {
    OthInfo *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    r = GmcTe_getImsi(o->atTe, buf, len);
    if (r < 0) return r;
    if (r < 5 || !buf) return ERR_PARSE;
    buf[5] = 0;
    return 5;
}

// Copies as much of "GSM" as fits: len 2 gives "G" and returns 1, len 0 returns 0 without writing.
int getNetType(MsInfo *itf, char *buf, int len) {
    int r = take(self(itf));
    if (r < 0) return r;
    if (!buf || len <= 0) return 0;
    int n = len - 1 < 3 ? len - 1 : 3;
    memcpy(buf, "GSM", n);
    buf[n] = 0;
    return n;
}

int getBattery(MsInfo *itf, int *level) {
    OthInfo *o = self(itf);
    int r = take(o);
    return r < 0 ? r : GmcTe_getBattery(o->atTe, level);
}

int getSignal(MsInfo *itf, int *percent) {
    OthInfo *o = self(itf);
    int r = take(o);
    return r < 0 ? r : GmcTe_getSignal(o->atTe, percent);
}

int getClock(MsInfo *itf, MsClock *out) {
    OthInfo *o = self(itf);
    int r = take(o);
    return r < 0 ? r : GmcTe_getClock(o->atTe, out);
}

int setClock(MsInfo *itf, const MsClock *in) {
    OthInfo *o = self(itf);
    int r = take(o);
    return r < 0 ? r : GmcTe_setClock(o->atTe, in);
}

} // namespace

QEL_BEGIN_DECLS

OthInfo *OthInfo_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    // The memory is zeroed whether it came from the caller or from calloc; own records whether
    // OthInfo_delete frees it.
    OthInfo *o = static_cast<OthInfo *>(mem ? mem : calloc(1, sizeof(OthInfo)));
    if (!o) return nullptr;
    memset(o, 0, sizeof *o);
    o->own = mem ? 0 : 1;
    o->magic = OTHINFO_MAGIC;
    o->itfMng = itfMng;
    o->atTe = atTe;
    // -1 marks "not registered", so OthInfo_delete skips the unregister call when no manager was
    // given.
    o->itfId = -1;
    if (itfMng) {
        // On a failed registration the magic is cleared and caller memory is left to the caller.
        int id = ItfMng_reg(itfMng, o, nullptr, nullptr);
        if (id < 0) {
            o->magic = 0;
            if (o->own) free(o);
            return nullptr;
        }
        o->itfId = id;
    }
    // Each operation of the table runs through take first, so the object must stay registered for
    // as long as the table is used.
    MsInfo &i = o->info;
    i.impl = o;
    i.getMan = text<GmcTe_getMan>;
    i.getModel = getModel;
    i.getVer = text<GmcTe_getVer>;
    i.getSwVer = getSwVer;
    i.getImei = text<GmcTe_getImei>;
    i.getImsi = text<GmcTe_getImsi>;
    i.getOwnNo = text<GmcTe_getOwnNo>;
    i.getNetCode = getNetCode;
    i.getNetType = getNetType;
    i.getBattery = getBattery;
    i.getSignal = getSignal;
    i.getClock = getClock;
    i.setClock = setClock;
    return o;
}

// Unregisters before clearing the magic and frees only memory it allocated itself.
void OthInfo_delete(OthInfo *obj) {
    if (!obj) return;
    if (obj->itfMng && obj->itfId >= 0) ItfMng_unreg(obj->itfMng, obj->itfId);
    obj->magic = 0;
    if (obj->own) free(obj);
}

QEL_END_DECLS
