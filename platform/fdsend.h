// FdSend: every byte of a buffer into a descriptor (a serial port, a pty, a
// socket) without waiting for good on a far end that stopped taking bytes. Stands on POSIX.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Writes len bytes of data to fd; len when all went. A line that takes no
// byte for stallMs (real time; a phone holding CTS low, a port nobody reads)
// gives -12, however much went before; a far end that hung up -71; any other
// failure -7. The count that went goes to sent when it is not NULL. A socket
// keeps its flags (SIGPIPE is never raised); any other descriptor is left
// non-blocking, which a reader that polls first does not notice.
QEL_EXPORT int FdSend_all(int fd, const void *data, int len, int stallMs, int *sent);

QEL_END_DECLS
