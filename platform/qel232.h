// Qel232: the serial phone link (a cable, a Bluetooth serial port, a pty in
// tests) as a Sock over termios, or over any descriptor that is already open. Stands on POSIX and the ini reader.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct Qel232 Qel232;

enum { QEL232_RXTIMEOUT_DEFAULT = 5000 }; // ms, until the receive time-out option says otherwise

// Port n ("COMn"): the device that key COMn of section [ports] in "ini\\set.ini"
// names, else /dev/ttyS(n-1). rxSize and txSize are accepted for the link
// family's shape; the kernel buffers the bytes. connect(0, 0, 0) opens the
// device in raw mode at the given speed. A send that the line takes no byte
// of for the receive time-out (QEL232_RXTIMEOUT_DEFAULT while that is not
// positive), past what it still has to send at the port's speed, ends with
// -12: a phone holding CTS low or no longer reading (FdSend_line). getOpt
// SOCKOPT_TXBUSY (platform/fdsend.h) tells how long that still is.
QEL_EXPORT Qel232 *Qel232_new(int port, int baud, int rxSize, int txSize);
// Over an already-open descriptor (a socket pair, a pty master); the link
// counts as connected, at the speed a tty already runs at, and with own set
// its delete closes the descriptor. One that is no socket is left
// non-blocking by the first send.
QEL_EXPORT Qel232 *Qel232_newFd(int fd, int own);
QEL_EXPORT void Qel232_delete(Qel232 *link);
QEL_EXPORT Sock *Qel232_toSock(Qel232 *link);
// The device path of port n as above; its length, or -81.
QEL_EXPORT int Qel232_portDevice(int port, char *out, int size);

QEL_END_DECLS
