// SamMediaPhone: the simulated Samsung AT-command phone's media stores (the
// sim's Samsung family, kind samsung-a) behind the fake link, with an AT
// terminal on it, the log captured and the virtual clock on, for the media
// unit tests: each byte the host sends runs through the sim's engine at once,
// on the caller's thread. Stands on the sim's engine and Samsung modules,
// FakeSock and the AT terminal.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "platform/testing/fakesock.h"
#include "sim/families/samsung/simsammedia.h"
#include "sim/simengine.h"

class SamMediaPhone : SimOutput {
public:
    SamMediaPhone();
    ~SamMediaPhone() override;
    SamMediaPhone(const SamMediaPhone &) = delete;
    SamMediaPhone &operator=(const SamMediaPhone &) = delete;

    FakeSock *fs = nullptr;
    AtTe *te = nullptr;
    std::string log;               // what the code under test logged
    std::vector<std::string> cmds; // every "AT..." command line, without AT and CR
    std::string data;              // bytes sent into a command's transfer
    std::string cmdList() const;   // cmds, one a line

    // Phone variants and faults (simsammedia.h names them).
    void set(const std::string &key, const std::string &value) { engine.profile.values[key] = value; }
    // Slots (SIM_MEDIA_MELODY, SIM_MEDIA_PICTURE) and camera photos.
    void slot(int store, int slot, const std::string &name, const std::string &content = "", bool locked = false);
    void photo(int number, const std::string &name, const std::string &content,
               const std::string &date = "12/05/2004 10:30:00");
    // The next answer to a command starting with prefix (upper case, no "AT")
    // is these bytes as they stand: what a phone sends that it should not.
    void answerRaw(const std::string &prefix, const std::string &bytes);
    // Link faults: called with each command line before the phone sees it; true keeps it from the phone.
    std::function<bool(const std::string &cmd)> onCommand;
    // The link fails with dropFault once this many more bytes of the
    // phone's answers went out (nothing after them arrives); < 0: never.
    int dropAfter = -1;
    int dropFault = 0;

    SimEngine engine;

private:
    std::string pending;  // a command line still being sent
    bool dropped = false; // dropAfter ran out: nothing more reaches the host

    static void onSend(FakeSock *fs, const uint8_t *data, int n, void *ctx);
    void write(const std::string &bytes) override;
    void pause(int) override {}
    void hangup() override {}
};

uint32_t crcOf(const std::string &s);
// Test content of n bytes, every byte value present.
std::string testBytes(int n, int seed = 7);
