// Test fixture of the AT-level tests: an AT terminal over the scripted socket
// on the virtual clock, the log captured, and the scripted phone's answers.
// Stands on FakeSock, the AT terminal and the log.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "base/at/atte.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

class FakeAtTeTest : public ::testing::Test {
protected:
    FakeSock *fs = nullptr;
    AtTe *te = nullptr;
    std::string log;

    void SetUp() override {
        QelVos_useVirtualClock(0);
        fs = FakeSock_new();
        te = AtTe_new(FakeSock_sock(fs));
        ASSERT_NE(te, nullptr);
        Stdout_setHook([](const char *text, void *ctx) { *static_cast<std::string *>(ctx) += text; }, &log);
        Stdout_enable(0);
    }
    void TearDown() override {
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        AtTe_delete(te);
        FakeSock_delete(fs);
        QelVos_setClock(nullptr);
    }
    // The phone echoes the command, answers one line and OK.
    void answer(const char *cmd, const char *line) {
        std::string trigger = std::string("AT") + cmd + "\r";
        FakeSock_replyTo(fs, trigger.c_str(), (trigger + "\r\n" + line + "\r\n\r\nOK\r\n").c_str());
    }
    // The phone echoes the command and ends it with this final result.
    void fail(const char *cmd, const char *final = "ERROR") {
        std::string trigger = std::string("AT") + cmd + "\r";
        FakeSock_replyTo(fs, trigger.c_str(), (trigger + "\r\n" + final + "\r\n").c_str());
    }
};
