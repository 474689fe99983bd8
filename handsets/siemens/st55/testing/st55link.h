// The simulated ST55 on a socket pair with an AT terminal and an interface
// manager over it, as the ST55 tests share it. Stands on handset-sim and Qel232.
#pragma once
#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelvos.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"

struct St55Link {
    HandsetSim *sim = HandsetSim_new("siemens-st55");
    Qel232 *link = nullptr;
    AtTe *te = nullptr;
    ItfMng *mng = ItfMng_new(12);

    St55Link() {
        QelVos_useVirtualClock(0);
        if (!sim) return;
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 3000);
        te = AtTe_new(Qel232_toSock(link));
    }
    ~St55Link() {
        ItfMng_delete(mng);
        if (te) AtTe_delete(te);
        if (link) Qel232_delete(link);
        if (sim) HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    St55Link(const St55Link &) = delete;
    St55Link &operator=(const St55Link &) = delete;

    // The command lines the phone got since the last call.
    std::string received() {
        std::string buf(1 << 16, '\0');
        HandsetSim_received(sim, buf.data(), (int)buf.size());
        HandsetSim_clearReceived(sim);
        return buf.c_str();
    }
    std::string value(const char *key) {
        char buf[256];
        return HandsetSim_getValue(sim, key, buf, sizeof buf) < 0 ? "<unset>" : buf;
    }
    // A command of the test's own, past the objects under test.
    int at(const char *cmd) {
        int errNo = 0;
        return AtTe_setAny(te, cmd, "+CME", &errNo);
    }
};
