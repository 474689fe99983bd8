// A connection library for tests: connects to nothing and reports the phone
// identity the environment gives, so the registry, the connection manager and
// the folder server run before a real link exists. Stands on the connection
// records.
//
// Environment: QEL_TESTLINK_ID_<CATEGORY> or QEL_TESTLINK_ID, "maker,model[,second
// model]" (default "Korvane,TF-100,TF-100"); QEL_TESTLINK_FAIL, a code that
// MsMng_connect answers instead of connecting.
#pragma once
#include "msoth/msdefs.h"

QEL_BEGIN_DECLS

QEL_EXPORT int MsMng_getSupp(const char **category, const MsLinkInfo **links);
QEL_EXPORT int MsMng_getVer(int *major, int *minor, int *build);
QEL_EXPORT int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id);
QEL_EXPORT int MsMng_disconnect(MsMng *conn);
QEL_EXPORT int MsMng_isConnected(MsMng *conn);
// Connects and disconnects so far, and the connections now open.
QEL_EXPORT void TestLink_stats(int *connects, int *disconnects, int *open);
// The baud text of the last MsMng_connect.
QEL_EXPORT const char *TestLink_lastBaud(void);

QEL_END_DECLS
