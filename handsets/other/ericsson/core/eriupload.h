// EricssonCore's picture (22) and ring-tone (21) stores: objects pushed to the
// phone's OBEX inbox over the "*EOBEX" switch. Stands on the shared inbox store.
#pragma once
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msmedia.h"
#include "msoth/share/obxupload.h"

QEL_BEGIN_DECLS

typedef ObxUpload EriLogo1;
typedef ObxUpload EriTone1;

// mem: caller memory (sizeof(EriLogo1)) or NULL to allocate. sock is the
// switch's socket (not owned); limits stay the caller's. NULL when out of
// memory, without a socket, or when itfMng is full.
QEL_EXPORT EriLogo1 *EriLogo1_new(void *mem, ItfMng *itfMng, Sock *sock, const MsLogoLimit *limits, int limitCount);
QEL_EXPORT void EriLogo1_delete(EriLogo1 *obj);
QEL_EXPORT EriTone1 *EriTone1_new(void *mem, ItfMng *itfMng, Sock *sock, const MsToneInfo *toneInfo);
QEL_EXPORT void EriTone1_delete(EriTone1 *obj);

// The record-store block a plug-in hands out.
static inline MsRecItf *EriUpload_itf(ObxUpload *obj) { return obj ? &obj->itf : 0; }

QEL_END_DECLS
