// A phone for the harnesses of phone-side parsers: an AT terminal over a link
// that delivers the input in pieces and then is gone, so every wait ends.
// The log is quiet and protocol waits run on the virtual clock.
// Stands on the AT terminal, the fake link, the log and the clock.
#pragma once
#include <algorithm>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "fuzz/fuzzkit.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

struct FuzzPhone {
    FakeSock *fs;
    AtTe *te;
    // first: a reply the phone gives before the input's bytes (or NULL).
    FuzzPhone(const uint8_t *data, size_t size, size_t chunk, const char *first = nullptr) {
        static bool quiet = [] {
            Stdout_enable(0);
            QelVos_useVirtualClock(0);
            return true;
        }();
        (void)quiet;
        fs = FakeSock_new();
        FakeSock_setIdle(fs, ERR_CLOSED);
        if (first) FakeSock_feedText(fs, first);
        for (size_t at = 0; at < size; at += chunk)
            FakeSock_feed(fs, data + at, static_cast<int>(std::min(chunk, size - at)));
        te = AtTe_new(FakeSock_sock(fs));
    }
    ~FuzzPhone() {
        AtTe_delete(te);
        FakeSock_delete(fs);
    }
    FuzzPhone(const FuzzPhone &) = delete;
    FuzzPhone &operator=(const FuzzPhone &) = delete;
};
