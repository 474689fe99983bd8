// The infrared phone links: IrCOMM (`QelIrda`) for AT commands and TinyTP
// (`QelTtp`) for OBEX. Linux offers no IrDA stack, so both find no device. Stands on the Sock interface.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct QelIrda QelIrda;
typedef struct QelTtp QelTtp;

// connect answers -25 (no device); send and recv -7 (not connected).
QEL_EXPORT QelIrda *QelIrda_new(int baud, int rxSize, int txSize);
QEL_EXPORT void QelIrda_delete(QelIrda *link);
QEL_EXPORT Sock *QelIrda_toSock(QelIrda *link);

QEL_EXPORT QelTtp *QelTtp_new(int baud, int rxSize, int txSize);
QEL_EXPORT void QelTtp_delete(QelTtp *link);
QEL_EXPORT Sock *QelTtp_toSock(QelTtp *link);

// For tests: a TinyTP link made while a factory is set connects as if a
// phone were in range: each connect takes a new socket from the factory, each
// disconnect deletes it. NULL restores "no device".
typedef Sock *(*QelTtpFactory)(void *ctx);
QEL_EXPORT void QelTtp_setFactory(QelTtpFactory factory, void *ctx);

QEL_END_DECLS
