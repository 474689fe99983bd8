// Test helper of the simulated handset's own tests: an engine with every
// command table, fed bytes directly and watched through a recording output.
#pragma once
#include <string>

#include "sim/simengine.h"
#include "sim/simfamily.h"

struct TestRecorder : SimOutput {
    std::string bytes;
    int pausedMs = 0;
    bool hungUp = false;
    void write(const std::string &b) override { bytes += b; }
    void pause(int ms) override { pausedMs += ms; }
    void hangup() override { hungUp = true; }
};

struct TestPhone {
    TestRecorder out;
    SimEngine e;
    explicit TestPhone(SimProfile p = SimProfile_builtin()) : e(std::move(p), out) {
        SimFamily_register(e);
        send("ATE0\r");
    }
    // Sends bytes and returns what the phone wrote back.
    std::string send(const std::string &bytes) {
        out.bytes.clear();
        e.input(bytes.data(), bytes.size());
        return out.bytes;
    }
};

// A profile from the shipped data folder.
inline SimProfile TestPhone_profile(const char *name) {
    SimProfile p = SimProfile_builtin();
    std::string err;
    SimProfile_load(std::string(QEL_SOURCE_DIR) + "/sim/data/" + name + ".ini", p, err);
    return p;
}
