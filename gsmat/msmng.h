// The connection entry points of GsmAtBase: open the configured phone link, put
// an AT terminal on it, identify the phone and hand out the connection object.
// Stands on the links, AtTe, GmcTe and ItfMng.
#pragma once
#include "base/qelobj.h"
#include "msoth/msdefs.h"

QEL_BEGIN_DECLS

enum { MSMNG_MAGIC = 0x4D734D6E }; // "MsMn"

// 3; the category "Other" and the three-row link table, each when asked for.
QEL_EXPORT int MsMng_getSupp(const char **category, const MsLinkInfo **links);
// 0; version 1.2.0.
QEL_EXPORT int MsMng_getVer(int *major, int *minor, int *build);
// 0 with *out the new connection (and the identity in *id when given), or a
// negative code with *out NULL.
QEL_EXPORT int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id);
QEL_EXPORT int MsMng_disconnect(MsMng *mng);
// 1 when the link answers, 0 otherwise.
QEL_EXPORT int MsMng_isConnected(MsMng *mng);

// Where MsMng_connect gets its links and the platform version. The default
// makes the real links (Qel232, QelIrda, QelTtp); tests put in their own to
// reach the infrared and legacy paths. Each maker returns a Sock whose delete
// frees the link, or NULL.
typedef struct MsMngLinkFactory {
    Sock *(*serial)(void *ctx, int port, int baud);
    Sock *(*irda)(void *ctx, int baud);
    Sock *(*ttp)(void *ctx, int baud);
    void (*osVersion)(void *ctx, int *major, int *minor);
    void *ctx;
} MsMngLinkFactory;
// NULL restores the default.
QEL_EXPORT void MsMng_setLinkFactory(const MsMngLinkFactory *factory);

QEL_END_DECLS
