// PeTe: the AT-to-OBEX mode switch, a Sock whose connect and disconnect run a
// brand's step rows and whose data slots go straight to the lower socket.
// Stands on AtTe, the Sock interface and QelVos.
#include "msoth/share/pete.h"

#include <stdlib.h>
#include <strings.h>

#include "base/qelerr.h"
#include "base/qelvos.h"

namespace {

PeTe *self(Sock *s) { return static_cast<PeTe *>(s->impl); }

// The Ericsson-style switch: the phone answers the command with CONNECT when it
// went over; anything else means it stayed in AT mode.
int obexCmd(PeTe *pe, const PeTeStep &st) {
    int r = AtTe_sendCmd(pe->atTe, st.text);
    if (r < 0) return r;
    char line[128];
    int len = 0, isOk = 0, errNo = 0;
    r = AtTe_recvFrmLine(pe->atTe, st.errPrefix, line, sizeof line, &len, &isOk, &errNo);
    if (r < 0) return r;
    // A plain OK is no switch either: OBEX bytes sent now would reach the AT parser.
    if (r == 1) return ERR_REFUSED;
    line[len < (int)sizeof line ? len : (int)sizeof line - 1] = 0;
    if (strcasecmp(line, "CONNECT") == 0) return 0;
    r = AtTe_recvRsp(pe->atTe, st.errPrefix, nullptr, 0, nullptr, &errNo);
    return r == 0 || r == ERR_REFUSED ? ERR_REFUSED : r;
}

int cmdLine(PeTe *pe, const PeTeStep &st) {
    int r = AtTe_sendCmd(pe->atTe, st.text);
    if (r < 0) return r;
    int len = 0, isOk = 0, errNo = 0;
    r = AtTe_recvFrmLine(pe->atTe, nullptr, nullptr, 0, &len, &isOk, &errNo);
    return r < 0 ? r : 0;
}

int rawPair(PeTe *pe) {
    Sock *low = pe->lowerSock;
    int32_t v = 0;
    Sock_getOptInt(low, SOCKOPT_RAW, &v);
    pe->savedBinary = v;
    Sock_setOptInt(low, SOCKOPT_RAW, 1);
    v = 0;
    Sock_getOptInt(low, SOCKOPT_RAWAUX, &v);
    pe->savedRawMode = v;
    Sock_setOptInt(low, SOCKOPT_RAWAUX, 0);
    pe->pairSaved = 1;
    return 0;
}

int restorePair(PeTe *pe) {
    if (!pe->pairSaved) return 0;
    Sock_setOptInt(pe->lowerSock, SOCKOPT_RAW, pe->savedBinary);
    Sock_setOptInt(pe->lowerSock, SOCKOPT_RAWAUX, pe->savedRawMode);
    return 0;
}

int finalReply(PeTe *pe, const PeTeStep &st) {
    int errNo = 0;
    int r = AtTe_recvRsp(pe->atTe, st.errPrefix, nullptr, 0, nullptr, &errNo);
    if (r == 0 || !st.data) return r;
    // Still in OBEX mode: end the session so the phone drops back to AT.
    if (pe->lowerSock->send(pe->lowerSock, st.data, st.len, 0) < 0) return r;
    return AtTe_recvRsp(pe->atTe, st.errPrefix, nullptr, 0, nullptr, &errNo);
}

int runStep(PeTe *pe, const PeTeStep &st) {
    Sock *low = pe->lowerSock;
    int errNo = 0;
    switch (st.op) {
    case PETE_SETANY: return AtTe_setAny(pe->atTe, st.text, nullptr, &errNo);
    case PETE_OBEXCMD: return obexCmd(pe, st);
    case PETE_CMDLINE: return cmdLine(pe, st);
    case PETE_ECHO: return AtTe_setEcho(pe->atTe, st.arg);
    case PETE_SLEEP: QelVos_delay(st.arg); return 0;
    case PETE_RAWPAIR: return rawPair(pe);
    case PETE_RESTORE: return restorePair(pe);
    case PETE_DISABLE: return AtTe_disable(pe->atTe);
    case PETE_ENABLE: return AtTe_enable(pe->atTe);
    case PETE_SEND: {
        int r = low->send(low, st.data, st.len, 0);
        return r < 0 ? r : 0;
    }
    case PETE_RECONNECT: {
        int r = low->disconnect(low);
        return r < 0 ? r : low->connect(low, 0, 0, 0);
    }
    case PETE_TESTLINK: return AtTe_testLink(pe->atTe, st.arg, st.arg2);
    case PETE_RXTIMEOUT: {
        int old = 0;
        int r = AtTe_setRxTimeout(pe->atTe, st.arg, &old);
        if (r >= 0) pe->savedRxTimeout = old, pe->rxSaved = 1;
        return r < 0 ? r : 0;
    }
    case PETE_RXRESTORE:
        if (!pe->rxSaved) return 0;
        pe->rxSaved = 0;
        return Sock_setOptInt(low, SOCKOPT_RXTIMEOUT, pe->savedRxTimeout);
    case PETE_FINAL: return finalReply(pe, st);
    default: return ERR_SYSTEM;
    }
}

// One operation: the steps in order. A stopping failure skips the rest but
// the PETE_ALWAYS steps (the saved options), so a switch that fails half way
// never leaves the link in raw mode behind the AT terminal.
int run(PeTe *pe, const PeTeStep *steps, int count) {
    int result = 0;
    bool stopped = false;
    for (int i = 0; i < count; i++) {
        const PeTeStep &st = steps[i];
        if (stopped && st.onFail != PETE_ALWAYS) continue;
        int r = runStep(pe, st);
        switch (st.onFail) {
        case PETE_STOP:
            if (r < 0) result = r, stopped = true;
            break;
        case PETE_KEEP: result = r; break;
        case PETE_FAULT:
            if (NetUtil_isFaultErr(r)) result = r;
            break;
        default: break;
        }
    }
    return result;
}

void sockDelete(Sock *s) { PeTe_free(self(s)); }
int sockOpen(Sock *, void *) { return 0; }
int sockConnect(Sock *s, int, int, int) {
    PeTe *pe = self(s);
    return run(pe, pe->build->enter, pe->build->enterCount);
}
int sockDisconnect(Sock *s) {
    PeTe *pe = self(s);
    return run(pe, pe->build->leave, pe->build->leaveCount);
}
int sockSend(Sock *s, const void *data, int len, int flags) {
    Sock *low = self(s)->lowerSock;
    return low->send(low, data, len, flags);
}
int sockRecv(Sock *s, void *buf, int size, int flags) {
    Sock *low = self(s)->lowerSock;
    return low->recv(low, buf, size, flags);
}
int sockGetOpt(Sock *s, int level, int opt, void *val, int len) {
    Sock *low = self(s)->lowerSock;
    return low->getOpt(low, level, opt, val, len);
}
int sockSetOpt(Sock *s, int level, int opt, const void *val, int len) {
    Sock *low = self(s)->lowerSock;
    return low->setOpt(low, level, opt, val, len);
}

} // namespace

PeTe *PeTe_newBuild(const PeTeBuild *build, AtTe *atTe) {
    if (!build || !atTe) return nullptr;
    PeTe *pe = static_cast<PeTe *>(calloc(1, sizeof(PeTe)));
    if (!pe) return nullptr;
    pe->build = build;
    pe->atTe = atTe;
    pe->lowerSock = AtTe_getSock(atTe);
    Sock &s = pe->sock;
    qel_sockTrapReserved(s);
    s.rsv1 = nullptr;
    s.impl = pe;
    s.del = sockDelete;
    s.open = sockOpen;
    s.connect = sockConnect;
    s.disconnect = sockDisconnect;
    s.send = sockSend;
    s.recv = sockRecv;
    s.getOpt = sockGetOpt;
    s.setOpt = sockSetOpt;
    return pe;
}

void PeTe_free(PeTe *pe) { free(pe); }
