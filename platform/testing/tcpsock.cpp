// TCP link for tests and benchmarks: sends and receives bounded by the
// receive time-out. Stands on POSIX sockets and FdSend.
#include "platform/testing/tcpsock.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qelerr.h"
#include "platform/fdsend.h"

namespace {
// Milliseconds; starts every link's receive time-out and also limits a send whenever the time-out
// set is not positive.
constexpr int32_t kRxTimeoutDefault = 5000;

// The Sock handed out is the embedded sock, whose impl points back at this struct, so each
// callback reaches its state through self(); fd is -1 while not connected.
struct TcpSock {
    Sock sock;
    std::string host;
    std::string port;
    int fd = -1;
    int32_t rxTimeout = kRxTimeoutDefault;
};

TcpSock *self(Sock *s) { return static_cast<TcpSock *>(s->impl); }

void closeFd(TcpSock *t) {
    if (t->fd >= 0) ::close(t->fd);
    t->fd = -1;
}

// Does nothing when already connected. Resolves IPv4 stream addresses only and tries just the
// first one; a failed lookup, socket or connect answers ERR_NOLINK. TCP_NODELAY turns off Nagle's
// batching so small frames leave at once.
int tcpConnect(Sock *s, int, int, int) {
    TcpSock *t = self(s);
    if (t->fd >= 0) return 0;
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(t->host.c_str(), t->port.c_str(), &hints, &res) != 0 || !res) return ERR_NOLINK;
    int fd = socket(res->ai_family, res->ai_socktype, 0);
    if (fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) return ERR_NOLINK;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    t->fd = fd;
    return 0;
}

int tcpDisconnect(Sock *s) {
    closeFd(self(s));
    return 0;
}

int tcpOpen(Sock *s, void *) { return tcpConnect(s, 0, 0, 0); }

int tcpSend(Sock *s, const void *data, int len, int) {
    TcpSock *t = self(s);
    if (t->fd < 0) return ERR_NOLINK;
    // A peer that stops reading holds a send no longer than a receive.
    int r = FdSend_all(t->fd, data, len, t->rxTimeout > 0 ? t->rxTimeout : kRxTimeoutDefault, nullptr);
    // Any failed send closes the descriptor, so later calls answer ERR_NOLINK until a reconnect.
    // ERR_TIMEOUT passes through, and every other negative result becomes ERR_CLOSED. Example: a
    // peer that stops reading gives ERR_TIMEOUT and the link is then closed.
    if (r < 0) closeFd(t);
    return r == ERR_TIMEOUT ? r : r < 0 ? ERR_CLOSED : r;
}

int tcpRecv(Sock *s, void *buf, int size, int) {
    TcpSock *t = self(s);
    if (t->fd < 0) return ERR_NOLINK;
    pollfd p = {t->fd, POLLIN, 0};
    int r;
    // An interrupted poll starts over with the whole time-out. With the time-out at 0 an idle
    // socket answers ERR_TIMEOUT at once; a negative one makes poll wait without limit.
    while ((r = poll(&p, 1, t->rxTimeout)) < 0 && errno == EINTR) {}
    if (r == 0) return ERR_TIMEOUT;
    for (;;) {
        ssize_t n = ::recv(t->fd, buf, size, 0);
        // recv answers 0 when the peer has closed, and that 0 is passed on as is.
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        closeFd(t);
        return ERR_CLOSED;
    }
}

int tcpGetOpt(Sock *s, int level, int opt, void *val, int len) {
    // Only the receive time-out is known, copied as 4 bytes; any other option answers ERR_NOTSUPP.
    if (level != SOCKOPT_LEVEL || opt != SOCKOPT_RXTIMEOUT || len < 4) return ERR_NOTSUPP;
    memcpy(val, &self(s)->rxTimeout, 4);
    return 0;
}

int tcpSetOpt(Sock *s, int level, int opt, const void *val, int len) {
    if (level != SOCKOPT_LEVEL || opt != SOCKOPT_RXTIMEOUT || len < 4) return ERR_NOTSUPP;
    memcpy(&self(s)->rxTimeout, val, 4);
    return 0;
}

void tcpDelete(Sock *s) {
    TcpSock *t = self(s);
    closeFd(t);
    delete t;
}
} // namespace

Sock *TcpSock_new(const char *hostPort) {
    if (!hostPort) return nullptr;
    std::string hp(hostPort);
    size_t colon = hp.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= hp.size()) return nullptr;
    char *end;
    long port = strtol(hp.c_str() + colon + 1, &end, 10);
    if (*end || port <= 0 || port > 65535) return nullptr;
    TcpSock *t = new TcpSock;
    t->host = hp.substr(0, colon);
    t->port = std::to_string(port);
    Sock &s = t->sock;
    s.impl = t;
    s.del = tcpDelete;
    s.open = tcpOpen;
    s.connect = tcpConnect;
    s.disconnect = tcpDisconnect;
    s.send = tcpSend;
    s.recv = tcpRecv;
    s.getOpt = tcpGetOpt;
    s.setOpt = tcpSetOpt;
    qel_sockTrapReserved(s);
    return &t->sock;
}

// 0 for a null link.
int TcpSock_isOpen(Sock *s) { return s && self(s)->fd >= 0; }

// Binding to port 0 lets the kernel pick a free loopback port. The socket is closed at once, so
// the port is only known to be free at that moment. Answers 0 when anything fails.
int TcpSock_freePort(void) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &l) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}
