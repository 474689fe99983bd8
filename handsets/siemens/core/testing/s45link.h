// Test fixture of the SiemensCore tests: the simulated S45 (or another
// Siemens profile) over a socket pair, with its AT terminal, a BFB link and
// an OBEX client on it, on the virtual clock with the log captured.
// Stands on the handset simulator, Qel232, AtTe, BfbTe and ObxClt.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "base/obex/obxclt.h"
#include "base/obex/obxfldclt.h"
#include "base/qelvos.h"
#include "handsets/siemens/core/bfbte.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"

// The Siemens file-system target.
static const uint8_t kSmeTarget[16] = {0x6B, 0x01, 0xCB, 0x31, 0x41, 0x06, 0x11, 0xD4,
                                       0x9A, 0x77, 0x00, 0x50, 0xDA, 0x3F, 0x47, 0x1F};

class S45Link : public ::testing::Test {
protected:
    const char *profile = "siemens-s45";
    HandsetSim *sim = nullptr;
    Qel232 *link = nullptr;
    AtTe *te = nullptr;
    BfbTe *bfb = nullptr;
    Sock *s = nullptr;
    ObxClt *obx = nullptr;
    LogCapture log;

    void SetUp() override {
        QelVos_useVirtualClock(0);
        sim = HandsetSim_new(profile);
        ASSERT_NE(sim, nullptr);
        plug();
    }
    void TearDown() override {
        unplug();
        HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    // A fresh cable: the link, the terminal, the BFB link and the OBEX client.
    void plug() {
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 2000);
        te = AtTe_new(Qel232_toSock(link));
        bfb = BfbTe_new(te);
        s = BfbTe_toSock(bfb);
        obx = ObxClt_new(s, 16390, 1000);
    }
    void unplug() {
        ObxClt_delete(obx);
        BfbTe_delete(bfb);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_stop(sim);
        obx = nullptr, bfb = nullptr, te = nullptr, link = nullptr, s = nullptr;
    }
    std::string control(const std::string &c) {
        char out[4096] = "";
        EXPECT_EQ(HandsetSim_control(sim, c.c_str(), out, sizeof out), 0) << c;
        return out;
    }
    std::string simFile(const std::string &path) {
        std::string buf(1 << 20, '\0');
        int n = HandsetSim_fsRead(sim, path.c_str(), buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : buf.substr(0, (size_t)n);
    }
    // BFB mode and an OBEX connection to the file-system target.
    int open() {
        int r = s->connect(s, 0, 0, 0);
        return r < 0 ? r : ObxFldClt_conn(obx, kSmeTarget, 16);
    }
    int close() {
        int r = ObxFldClt_disc(obx);
        int d = s->disconnect(s);
        return r < 0 ? r : d;
    }
    int get(const char *name, std::string &out) {
        TextBuf b;
        int r = ObxClt_get(obx, nullptr, name, b.af);
        out = b.text();
        return r;
    }
    int put(const char *name, const std::string &data) {
        TextBuf b;
        b.set(data);
        return ObxClt_put(obx, 0, name, b.af);
    }
};
