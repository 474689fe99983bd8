// Test fixture of the mode-switch tests: a PeTe of one build over an AT
// terminal on the scripted socket, on the virtual clock, with every send
// stamped with the clock. Stands on FakeAtTeTest and PeTe.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msoth/share/pete.h"
#include "platform/testing/fakeatte.h"

// A leave on a link that fails at one step.
struct PeTeLeaveFault {
    const char *name;
    int sendErr, disconnectErr, connectErr; // what the link's send, disconnect and connect answer
    bool atAnswers;                         // the phone answers AT after the line drop
    int result;                             // what the leave answers
};

class PeTeFixture : public FakeAtTeTest {
protected:
    struct Sent {
        uint64_t at; // virtual ms
        std::string bytes;
    };
    PeTe *pe = nullptr;
    Sock *sock = nullptr;
    std::vector<Sent> sends;

    // The switch of build b, with the link's options preset as a serial
    // link in AT mode has them (binary off, the other option on).
    void make(PeTe *made) {
        sends.clear();
        pe = made;
        ASSERT_NE(pe, nullptr);
        sock = PeTe_sockOf(pe);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, 0);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, 1);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 5000);
        FakeSock_onSend(
            fs,
            [](FakeSock *, const uint8_t *d, int n, void *ctx) {
                static_cast<PeTeFixture *>(ctx)->sends.push_back(
                    {QelVos_virtualElapsed(), std::string(reinterpret_cast<const char *>(d), (size_t)n)});
            },
            this);
    }
    void TearDown() override {
        if (sock) sock->del(sock);
        sock = nullptr;
        FakeAtTeTest::TearDown();
    }
    // A fresh phone, link and switch for the next row of a table.
    void fresh() {
        TearDown();
        SetUp();
    }
    int32_t opt(int o) {
        int32_t v = 0;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, o, &v);
        return v;
    }
    bool inRawMode() { return opt(SOCKOPT_RAW) == 1 && opt(SOCKOPT_RAWAUX) == 0; }
    bool inAtMode() { return opt(SOCKOPT_RAW) == 0 && opt(SOCKOPT_RAWAUX) == 1; }
    // The terminal refuses commands while the link is in OBEX mode.
    bool terminalDisabled() {
        int errNo = 0;
        return AtTe_setAny(te, "", nullptr, &errNo) == -261;
    }
    // The phone answers a command (its text after "AT") with these lines.
    void reply(const std::string &cmd, const std::string &lines) {
        FakeSock_replyTo(fs, ("AT" + cmd + "\r").c_str(), lines.c_str());
    }
    void ok(const std::string &cmd) { reply(cmd, "\r\nOK\r\n"); }
    std::string allSent() {
        std::string s;
        for (auto &x : sends) s += x.bytes;
        return s;
    }
    // When these bytes went out (virtual ms); -1 when they never did.
    int64_t sentAt(const std::string &bytes, size_t from = 0) {
        for (size_t i = from; i < sends.size(); i++)
            if (sends[i].bytes == bytes) return (int64_t)sends[i].at;
        return -1;
    }
    // A leave (the switch in OBEX mode) on a link failing as c says: its
    // result, and the link back in AT mode with the terminal working,
    // however it failed.
    void leaveFailing(const PeTeLeaveFault &c) {
        if (c.sendErr) FakeSock_failSend(fs, c.sendErr);
        FakeSock_setDisconnectResult(fs, c.disconnectErr);
        FakeSock_setConnectResult(fs, c.connectErr);
        if (c.atAnswers) ok("");
        EXPECT_EQ(sock->disconnect(sock), c.result);
        EXPECT_TRUE(inAtMode());
        EXPECT_FALSE(terminalDisabled());
    }
    // How often the raw-mode pair's options were written.
    int setOpts() {
        int n = 0;
        for (int i = 0; i < FakeSock_optCount(fs); i++) {
            const FakeSockOpt *o = FakeSock_optAt(fs, i);
            if (o->set && (o->opt == SOCKOPT_RAW || o->opt == SOCKOPT_RAWAUX)) n++;
        }
        return n;
    }
};
