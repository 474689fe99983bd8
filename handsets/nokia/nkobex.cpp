// The second link of the infrared and WIDCOMM Bluetooth Nokia plug-ins: OBEX
// folder browsing beside NokiaCore, the port handed back and forth around each
// OBEX session. Stands on nkutil.h, the OBEX folder terminal and the infrared link.
#include "handsets/nokia/nkobex.h"

#include <string.h>

#include <new>

#include "base/qelvos.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "msoth/obex/obxfldte.h"
#include "platform/qelirda.h"

namespace {

enum { IRDA_HANDOVER_MS = 3000, BLUE_SETTLE_MS = 1000, OBEX_PACKET = 1006 };

// The socket the folder terminal talks through: the lower link, with
// NokiaCore's own link closed around each OBEX session on infrared (the port
// takes one connection at a time) and the link switched to raw bytes.
struct Wrapper {
    Sock sock;
    Sock *lower;
    NkConnBlock *block;
    bool irda;
    int32_t savedRaw, savedAux;
    bool rawSaved, auxSaved;
};

Wrapper *wrapOf(Sock *s) { return static_cast<Wrapper *>(s->impl); }

void saveAndSet(Wrapper *w) {
    w->rawSaved = Sock_getOptInt(w->lower, SOCKOPT_RAW, &w->savedRaw) >= 0;
    Sock_setOptInt(w->lower, SOCKOPT_RAW, 1);
    w->auxSaved = Sock_getOptInt(w->lower, SOCKOPT_RAWAUX, &w->savedAux) >= 0;
    Sock_setOptInt(w->lower, SOCKOPT_RAWAUX, 0);
}

void restore(Wrapper *w) {
    if (w->rawSaved) Sock_setOptInt(w->lower, SOCKOPT_RAW, w->savedRaw);
    if (w->auxSaved) Sock_setOptInt(w->lower, SOCKOPT_RAWAUX, w->savedAux);
    w->rawSaved = w->auxSaved = false;
}

void wDelete(Sock *s) { delete wrapOf(s); }
int wOpen(Sock *s, void *arg) { return wrapOf(s)->lower->open(wrapOf(s)->lower, arg); }

int wConnect(Sock *s, int a, int b, int c) {
    Wrapper *w = wrapOf(s);
    if (w->irda) {
        if (int r = NokiaCore_disc(w->block); r < 0) return r;
        QelVos_delay(IRDA_HANDOVER_MS);
    }
    saveAndSet(w);
    int r = w->lower->connect(w->lower, a, b, c);
    if (r < 0) {
        // No OBEX session: NokiaCore gets its port back at once.
        restore(w);
        if (w->irda) NokiaCore_conn(w->block);
    }
    return r;
}

int wDisconnect(Sock *s) {
    Wrapper *w = wrapOf(s);
    w->lower->disconnect(w->lower);
    QelVos_delay(w->irda ? IRDA_HANDOVER_MS : BLUE_SETTLE_MS);
    restore(w);
    return w->irda ? NokiaCore_conn(w->block) : 0;
}

int wSend(Sock *s, const void *d, int n, int f) { return wrapOf(s)->lower->send(wrapOf(s)->lower, d, n, f); }
int wRecv(Sock *s, void *b, int n, int f) { return wrapOf(s)->lower->recv(wrapOf(s)->lower, b, n, f); }
int wGetOpt(Sock *s, int l, int o, void *v, int n) { return wrapOf(s)->lower->getOpt(wrapOf(s)->lower, l, o, v, n); }
int wSetOpt(Sock *s, int l, int o, const void *v, int n) {
    return wrapOf(s)->lower->setOpt(wrapOf(s)->lower, l, o, v, n);
}

Wrapper *newWrapper(Sock *lower, NkConnBlock *block, bool irda) {
    Wrapper *w = new (std::nothrow) Wrapper();
    if (!w) return nullptr;
    w->lower = lower;
    w->block = block;
    w->irda = irda;
    Sock &s = w->sock;
    qel_sockTrapReserved(s);
    s.impl = w;
    s.del = wDelete;
    s.open = wOpen;
    s.connect = wConnect;
    s.disconnect = wDisconnect;
    s.send = wSend;
    s.recv = wRecv;
    s.getOpt = wGetOpt;
    s.setOpt = wSetOpt;
    return w;
}

// WIDCOMM's stack is a Windows driver: never here.
bool g_noticeShown = false;
int widcommMissing() {
    Stdout_printf("WidBtDll(%d): detected WIDCOMM not installed\n", 1);
    if (!g_noticeShown) {
        g_noticeShown = true;
        Stdout_printf("Bluetooth: %s\n", "Please install Bluetooth dongle driver first!  ");
    }
    return ERR_REFUSED;
}

} // namespace

struct NkObexState {
    QelTtp *ttp = nullptr;
    Wrapper *wrapper = nullptr;
    ObxFldTe *fld = nullptr;
};

int NkObex_build(NkPlugState *st) {
    NkObex_free(st);
    const char *type = st->block->linkType;
    bool irda = StrUtil_stristr(type, "irda") != nullptr;
    if (!irda) {
        if (StrUtil_stristr(type, "blue")) widcommMissing();
        return 0;
    }
    NkObexState *o = new (std::nothrow) NkObexState();
    if (!o) return ERR_NOMEM;
    st->obex = o;
    o->ttp = QelTtp_new(19200, 2048, 2048);
    Sock *lower = QelTtp_toSock(o->ttp);
    if (lower) o->wrapper = newWrapper(lower, st->block, true);
    if (o->wrapper)
        o->fld = ObxFldTe_new(nullptr, st->block->itfMng, &o->wrapper->sock, 0, OBEX_PACKET, OBEX_PACKET, nullptr, 0, 1);
    if (!o->fld) {
        NkObex_free(st);
        return ERR_NOMEM;
    }
    return 0;
}

void NkObex_free(NkPlugState *st) {
    NkObexState *o = st->obex;
    if (!o) return;
    if (o->fld) ObxFldTe_delete(o->fld);
    if (o->wrapper) o->wrapper->sock.del(&o->wrapper->sock);
    if (o->ttp) QelTtp_delete(o->ttp);
    delete o;
    st->obex = nullptr;
}

MsFld *NkObex_fld(NkPlugState *st) { return st && st->obex && st->obex->fld ? ObxFldTe_toMsFld(st->obex->fld) : nullptr; }
