// TcpSock: a phone link over TCP for tests and benchmarks that reach a peer or
// the simulated phone on a port (not a connection type of the suite). Stands on POSIX sockets and the clock.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// A link to "host:port" (IPv4 address or name); connect opens it, disconnect
// closes it, delete frees it. recv waits at most the receive time-out (option
// SOCKOPT_RXTIMEOUT, ms; default 5000) and then answers -12; 0 when the peer
// closed. send writes every byte, or answers -12 when the peer takes none for
// the receive time-out (-71 when it is gone). NULL for a malformed address.
Sock *TcpSock_new(const char *hostPort);
// 1 while connected.
int TcpSock_isOpen(Sock *s);
// A loopback port nobody listens on right now (for a server a test starts).
int TcpSock_freePort(void);

QEL_END_DECLS
