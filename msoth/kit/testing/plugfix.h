// Test helper of the plug-in tests: the log captured while a test runs, and a
// connection object as MsMng_connect leaves it, over a scripted socket that
// accepts every command or over a simulated phone on a socket pair. Stands on
// the fake socket, the AT terminal, the interface manager and handsetsim.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "msoth/msdefs.h"
#include "platform/qel232.h"
#include "platform/testing/fakesock.h"
#include "sim/handsetsim.h"
#include "sim/testdroplink.h"

// The log, captured (and kept off standard output) while it lives.
struct PlugFixLog {
    std::string text;
    PlugFixLog() {
        Stdout_setHook([](const char *t, void *ctx) { static_cast<PlugFixLog *>(ctx)->text += t; }, this);
        Stdout_enable(0);
    }
    ~PlugFixLog() {
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
    }
    PlugFixLog(const PlugFixLog &) = delete;
    PlugFixLog &operator=(const PlugFixLog &) = delete;
};

// Every AT command is accepted.
inline void PlugFix_answerAll(FakeSock *fs, const uint8_t *data, int n, void *) {
    if (n > 0 && data[n - 1] == '\r') FakeSock_feedText(fs, "\r\nOK\r\n");
}

// What MsMng_connect leaves in a connection object over sock: the AT
// terminal, the interface manager with the connection's own id, and the
// identity the phone reported (a NULL modelId repeats the model).
inline void PlugFix_connect(MsMng &mng, Sock *sock, const char *maker, const char *model, const char *modelId) {
    mng.own = 1;
    mng.sock = sock;
    mng.atTe = AtTe_new(sock);
    mng.itfMng = ItfMng_new(12);
    mng.itfId = ItfMng_reg(mng.itfMng, &mng, nullptr, nullptr);
    MsId_setField(mng.msId.man, maker);
    MsId_setField(mng.msId.model, model);
    MsId_setField(mng.msId.modelId, modelId ? modelId : model);
}

inline void PlugFix_disconnect(MsMng &mng) {
    ItfMng_delete(mng.itfMng);
    AtTe_delete(mng.atTe);
}

// A connection over a scripted socket that accepts every command; the fixed
// waits run on the virtual clock.
struct PlugFixConn {
    FakeSock *fs = FakeSock_new();
    MsMng mng = {};
    explicit PlugFixConn(const char *maker, const char *model = "", const char *modelId = nullptr) {
        QelVos_useVirtualClock(0);
        PlugFix_connect(mng, FakeSock_sock(fs), maker, model, modelId);
        FakeSock_onSend(fs, PlugFix_answerAll, nullptr);
    }
    ~PlugFixConn() {
        PlugFix_disconnect(mng);
        FakeSock_delete(fs);
        QelVos_setClock(nullptr);
    }
    PlugFixConn(const PlugFixConn &) = delete;
    PlugFixConn &operator=(const PlugFixConn &) = delete;
};

// A connection to a simulated phone on a socket pair whose line the host can
// drop and raise (a cable re-opened); the fixed waits run on the virtual clock.
struct PlugFixSimConn {
    HandsetSim *sim;
    Qel232 *q;
    SimDropLink *link;
    MsMng mng = {};
    explicit PlugFixSimConn(const char *profile, const char *maker = "", const char *model = "",
                            const char *modelId = nullptr) {
        QelVos_useVirtualClock(0);
        sim = HandsetSim_new(profile);
        q = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        link = new SimDropLink(Qel232_toSock(q), sim);
        PlugFix_connect(mng, &link->sock, maker, model, modelId);
        AtTe_setRxTimeout(mng.atTe, 3000, nullptr);
    }
    ~PlugFixSimConn() {
        PlugFix_disconnect(mng);
        delete link;
        Qel232_delete(q);
        HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    PlugFixSimConn(const PlugFixSimConn &) = delete;
    PlugFixSimConn &operator=(const PlugFixSimConn &) = delete;
    // Every command the phone has received so far, one a line.
    std::string received() {
        std::vector<char> all(1 << 16);
        HandsetSim_received(sim, all.data(), (int)all.size());
        return all.data();
    }
    // A file of the phone's tree ("<none>" when it has no such file).
    std::string file(const char *path) {
        std::vector<char> buf(1 << 16);
        int n = HandsetSim_fsRead(sim, path, buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : std::string(buf.data(), n);
    }
    // The phone answers AT commands (it is not left in another mode).
    bool answersAt() {
        int errNo = 0;
        return AtTe_setAny(mng.atTe, "", nullptr, &errNo) == 0;
    }
};
