// Test helper: the simulated handset of a profile served over a socket pair,
// as the phone's link of a client under test. Stands on HandsetSim and Qel232.
#pragma once
#include <string>

#include "platform/qel232.h"
#include "sim/handsetsim.h"

struct SimLink {
    HandsetSim *sim;
    Qel232 *link = nullptr;
    // rxTimeoutMs: the link's receive time-out.
    explicit SimLink(const char *profile, int rxTimeoutMs = 3000) : sim(HandsetSim_new(profile)) {
        if (!sim) return;
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        Sock_setOptInt(sock(), SOCKOPT_RXTIMEOUT, rxTimeoutMs);
    }
    ~SimLink() {
        Qel232_delete(link);
        HandsetSim_delete(sim);
    }
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;
    Sock *sock() { return Qel232_toSock(link); }
    // A control command ("obex fail 1 0xC3"); its answer text, or "?" when refused.
    std::string control(const std::string &command) {
        char out[4096];
        return HandsetSim_control(sim, command.c_str(), out, sizeof out) == 0 ? out : "?";
    }
};
