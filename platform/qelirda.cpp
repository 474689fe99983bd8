// The infrared phone links: IrCOMM (`QelIrda`) for AT commands and TinyTP
// (`QelTtp`) for OBEX. Linux offers no IrDA stack, so both find no device. Stands on the Sock interface.
#include "platform/qelirda.h"

#include <string.h>

#include <new>

#include "base/qelerr.h"

namespace {

// Both link kinds are the same object: a socket that finds no device unless a
// test stands in for one.
// A test factory's socket, when one was set as the link was made, carries it.
struct IrLink {
    Sock sock;
    int baud;
    int32_t rxTimeout;
    void (*destroy)(IrLink *l);
    QelTtpFactory factory; // a test's phone in range: each connection a socket of its own
    void *factoryCtx;
    Sock *device;
};

QelTtpFactory g_factory = nullptr;
void *g_factoryCtx = nullptr;

IrLink *self(Sock *s) { return static_cast<IrLink *>(s->impl); }
Sock *deviceOf(Sock *s) { return self(s)->device; }

void irDelete(Sock *s) {
    if (Sock *d = deviceOf(s)) d->del(d);
    self(s)->destroy(self(s));
}
int irOpen(Sock *s, void *arg) {
    Sock *d = deviceOf(s);
    return d ? d->open(d, arg) : 0;
}
int irConnect(Sock *s, int a, int b, int c) {
    IrLink *l = self(s);
    if (!l->device && l->factory) l->device = l->factory(l->factoryCtx);
    Sock *d = l->device;
    return d ? d->connect(d, a, b, c) : ERR_NOTFOUND;
}
int irDisconnect(Sock *s) {
    IrLink *l = self(s);
    Sock *d = l->device;
    if (!d) return 0;
    int r = d->disconnect(d);
    d->del(d);
    l->device = nullptr;
    return r;
}
int irSend(Sock *s, const void *data, int len, int flags) {
    Sock *d = deviceOf(s);
    return d ? d->send(d, data, len, flags) : ERR_NOLINK;
}
int irRecv(Sock *s, void *buf, int size, int flags) {
    Sock *d = deviceOf(s);
    return d ? d->recv(d, buf, size, flags) : ERR_NOLINK;
}

int irGetOpt(Sock *s, int level, int opt, void *val, int len) {
    if (Sock *d = deviceOf(s)) return d->getOpt(d, level, opt, val, len);
    if (level != SOCKOPT_LEVEL || !val || len < 4) return ERR_ARG;
    int32_t v;
    if (opt == SOCKOPT_RXTIMEOUT)
        v = self(s)->rxTimeout;
    else if (opt == SOCKOPT_BAUD)
        v = self(s)->baud;
    else
        return ERR_NOTSUPP;
    memcpy(val, &v, 4);
    return v;
}

int irSetOpt(Sock *s, int level, int opt, const void *val, int len) {
    if (Sock *d = deviceOf(s)) return d->setOpt(d, level, opt, val, len);
    if (level != SOCKOPT_LEVEL || !val || len < 4) return ERR_ARG;
    if (opt == SOCKOPT_RXTIMEOUT) {
        memcpy(&self(s)->rxTimeout, val, 4);
        return 0;
    }
    return ERR_NOTSUPP;
}

void init(IrLink *l, int baud) {
    l->baud = baud;
    l->rxTimeout = 5000;
    Sock &s = l->sock;
    qel_sockTrapReserved(s);
    s.impl = l;
    s.del = irDelete;
    s.open = irOpen;
    s.connect = irConnect;
    s.disconnect = irDisconnect;
    s.send = irSend;
    s.recv = irRecv;
    s.getOpt = irGetOpt;
    s.setOpt = irSetOpt;
}

} // namespace

struct QelIrda {
    IrLink base;
};
struct QelTtp {
    IrLink base;
};

namespace {

template <typename T> T *make(int baud) {
    T *link = new (std::nothrow) T();
    if (!link) return nullptr;
    init(&link->base, baud);
    link->base.destroy = [](IrLink *l) { delete reinterpret_cast<T *>(l); };
    return link;
}

} // namespace

QEL_BEGIN_DECLS

QelIrda *QelIrda_new(int baud, int rxSize, int txSize) { return make<QelIrda>(baud); }
void QelIrda_delete(QelIrda *link) { delete link; }
Sock *QelIrda_toSock(QelIrda *link) { return link ? &link->base.sock : nullptr; }

QelTtp *QelTtp_new(int baud, int rxSize, int txSize) {
    QelTtp *link = make<QelTtp>(baud);
    if (link) {
        link->base.factory = g_factory;
        link->base.factoryCtx = g_factoryCtx;
    }
    return link;
}
void QelTtp_delete(QelTtp *link) {
    if (link) irDelete(&link->base.sock);
}
void QelTtp_setFactory(QelTtpFactory factory, void *ctx) {
    g_factory = factory;
    g_factoryCtx = ctx;
}
Sock *QelTtp_toSock(QelTtp *link) { return link ? &link->base.sock : nullptr; }

QEL_END_DECLS
