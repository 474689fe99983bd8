// The infrared phone links: IrCOMM (`QelIrda`) for AT commands and TinyTP
// (`QelTtp`) for OBEX. Linux offers no IrDA stack, so both find no device. Stands on the Sock interface.
#include "platform/qelirda.h"

#include <string.h>

#include <new>

#include "base/qelerr.h"

namespace {

// Both link kinds are the same object: a socket that never finds a device.
struct IrLink {
    Sock sock;
    int baud;
    int32_t rxTimeout;
    void (*destroy)(IrLink *l);
};

IrLink *self(Sock *s) { return static_cast<IrLink *>(s->impl); }

void irDelete(Sock *s) { self(s)->destroy(self(s)); }
int irOpen(Sock *, void *) { return 0; }
int irConnect(Sock *, int, int, int) { return ERR_NOTFOUND; }
int irDisconnect(Sock *) { return 0; }
int irSend(Sock *, const void *, int, int) { return ERR_NOLINK; }
int irRecv(Sock *, void *, int, int) { return ERR_NOLINK; }

int irGetOpt(Sock *s, int level, int opt, void *val, int len) {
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

QelTtp *QelTtp_new(int baud, int rxSize, int txSize) { return make<QelTtp>(baud); }
void QelTtp_delete(QelTtp *link) { delete link; }
Sock *QelTtp_toSock(QelTtp *link) { return link ? &link->base.sock : nullptr; }

QEL_END_DECLS
