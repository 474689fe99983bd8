// Test helper of the E700-family store tests: the scripted phone behind a fake
// link and an AT terminal on it, on the virtual clock with the log quiet.
#pragma once
#include <gtest/gtest.h>

#include "base/at/atte.h"
#include "sim/families/samsung/testing/e700phone.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

class E700PhoneTest : public ::testing::Test {
protected:
    FakeSock *fs = nullptr;
    AtTe *te = nullptr;
    E700Phone *phone = nullptr;

    // Fixtures built on this one make their stores after this and delete them
    // before its TearDown: the stores still talk to the terminal as they go.
    void SetUp() override {
        QelVos_useVirtualClock(0);
        Stdout_enable(0);
        fs = FakeSock_new();
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 3000);
        te = AtTe_new(FakeSock_sock(fs));
        phone = new E700Phone(fs);
    }
    void TearDown() override {
        delete phone;
        AtTe_delete(te);
        FakeSock_delete(fs);
        Stdout_enable(1);
        QelVos_setClock(nullptr);
    }
};
