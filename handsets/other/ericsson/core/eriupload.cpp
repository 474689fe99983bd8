// EricssonCore's picture and ring-tone stores: the shared inbox store in its
// Ericsson build (32 KiB buffer, tones "unknown.mid"). Stands on ObxUpload.
#include "handsets/other/ericsson/core/eriupload.h"

EriLogo1 *EriLogo1_new(void *mem, ItfMng *itfMng, Sock *sock, const MsLogoLimit *limits, int limitCount) {
    EriLogo1 *o = ObxUpload_new(mem, &ObxUploadBuild_eriLogo, itfMng, sock, nullptr, 208, 208);
    ObxUpload_setLogoLimits(o, limits, limitCount);
    return o;
}

void EriLogo1_delete(EriLogo1 *obj) { ObxUpload_delete(obj); }

EriTone1 *EriTone1_new(void *mem, ItfMng *itfMng, Sock *sock, const MsToneInfo *toneInfo) {
    EriTone1 *o = ObxUpload_new(mem, &ObxUploadBuild_eriTone, itfMng, sock, nullptr, 208, 208);
    ObxUpload_setToneInfo(o, toneInfo);
    return o;
}

void EriTone1_delete(EriTone1 *obj) { ObxUpload_delete(obj); }
