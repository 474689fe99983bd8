// Test helper of the GSM AT objects' tests: the simulated handset served on a
// socket pair, an AT terminal and an interface manager on its link, the log captured.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "platform/qel232.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "sim/handsetsim.h"

struct TestSim {
    HandsetSim *sim = nullptr;
    Qel232 *link = nullptr;
    AtTe *te = nullptr;
    ItfMng *mng = nullptr;
    std::string log;

    explicit TestSim(const char *profile = "generic") {
        QelVos_useVirtualClock(0);
        Stdout_setHook([](const char *text, void *ctx) { static_cast<TestSim *>(ctx)->log += text; }, this);
        Stdout_enable(0);
        sim = HandsetSim_new(profile);
        EXPECT_NE(sim, nullptr);
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        te = AtTe_new(Qel232_toSock(link));
        // A lost answer must end a test quickly, not hang it.
        AtTe_setRxTimeout(te, 3000, nullptr);
        mng = ItfMng_new(12);
        AtTe_setItfMng(te, mng);
    }
    ~TestSim() {
        ItfMng_delete(mng);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        QelVos_setClock(nullptr);
    }
    // The command lines the handset received since the last clear, one per line.
    std::string received() {
        std::string buf(1 << 16, '\0');
        HandsetSim_received(sim, buf.data(), (int)buf.size());
        return buf.c_str();
    }
    void clear() { HandsetSim_clearReceived(sim); }
    std::string value(const char *key) {
        char buf[512];
        return HandsetSim_getValue(sim, key, buf, sizeof buf) >= 0 ? buf : "";
    }
    void set(const char *key, const char *v) { HandsetSim_setValue(sim, key, v); }
    int control(const std::string &cmd) {
        char out[512];
        return HandsetSim_control(sim, cmd.c_str(), out, sizeof out);
    }
    static size_t count(const std::string &hay, const std::string &needle) {
        size_t n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
        return n;
    }
};
