// SamMediaPhone: the simulated media phone behind the fake link, for unit
// tests. Stands on the sim's engine and Samsung modules, FakeSock and the AT terminal.
#include "sim/families/samsung/testing/sammediaphone.h"

#include <algorithm>

#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/crc32.h"
#include "sim/simfamily.h"

namespace {

// Builds the media phone's profile: the samsung-a kind with echo off.
SimProfile mediaProfile() {
    SimProfile p = SimProfile_builtin();
    p.values["family"] = "samsung-a";
    p.values["echo"] = "0";
    return p;
}

} // namespace

// Order of setup: the virtual clock, then the log hook with console output off, then the family,
// then the fake socket with its send hook, and finally the AT terminal on that socket's end. The
// destructor undoes these steps in reverse.
SamMediaPhone::SamMediaPhone() : engine(mediaProfile(), *this) {
    QelVos_useVirtualClock(0);
    Stdout_setHook([](const char *text, void *ctx) { static_cast<SamMediaPhone *>(ctx)->log += text; }, this);
    Stdout_enable(0);
    SimFamily_register(engine);
    fs = FakeSock_new();
    FakeSock_onSend(fs, &SamMediaPhone::onSend, this);
    te = AtTe_new(FakeSock_sock(fs));
    AtTe_setRxTimeout(te, 2000, nullptr);
}

SamMediaPhone::~SamMediaPhone() {
    AtTe_delete(te);
    FakeSock_delete(fs);
    Stdout_enable(1);
    Stdout_setHook(nullptr, nullptr);
    QelVos_setClock(nullptr);
}

std::string SamMediaPhone::cmdList() const {
    std::string out;
    for (const std::string &c : cmds) out += c + "\n";
    return out;
}

void SamMediaPhone::slot(int store, int at, const std::string &name, const std::string &content, bool locked) {
    SimSamMedia_setSlot(engine, store, at, name, content, locked);
}

void SamMediaPhone::photo(int number, const std::string &name, const std::string &content, const std::string &date) {
    SimSamMedia_setPhoto(engine, number, name, content, date);
}

void SamMediaPhone::answerRaw(const std::string &prefix, const std::string &bytes) {
    engine.faults.overrides[prefix] = SimFaults::Override{bytes, 1};
}

// Once the engine has taken over the link, each byte goes straight through and is also kept in
// data. Before that, input is buffered until a CR ends a command line.
void SamMediaPhone::onSend(FakeSock *, const uint8_t *p, int n, void *ctx) {
    SamMediaPhone *ph = static_cast<SamMediaPhone *>(ctx);
    std::string bytes(reinterpret_cast<const char *>(p), (size_t)n);
    if (ph->engine.takenOver()) {
        ph->data += bytes;
        ph->engine.input(bytes.data(), bytes.size());
        return;
    }
    // Command lines go to the phone whole, so that a link fault can be set
    // up before the phone answers one.
    ph->pending += bytes;
    for (size_t cr; (cr = ph->pending.find('\r')) != std::string::npos;) {
        // For "AT+CPBR=1\r", the engine gets the whole line including the CR, and cmds gets
        // "+CPBR=1".
        std::string line = ph->pending.substr(0, cr + 1);
        ph->pending.erase(0, cr + 1);
        std::string cmd = line.substr(0, cr);
        if (cmd.size() >= 2 && (cmd[0] == 'A' || cmd[0] == 'a') && (cmd[1] == 'T' || cmd[1] == 't')) cmd.erase(0, 2);
        ph->cmds.push_back(cmd);
        // When onCommand returns true, the line is still recorded but the engine never sees it, so
        // the phone does not answer it.
        if (ph->onCommand && ph->onCommand(cmd)) continue;
        ph->engine.input(line.data(), line.size());
    }
}

void SamMediaPhone::write(const std::string &bytes) {
    if (dropped) return; // the link is gone: the rest never arrives
    // For example, with dropAfter 5, a write of 3 bytes feeds all 3 and leaves 2. A following
    // write of 8 bytes then feeds 2 bytes, raises dropFault, and drops every later write.
    if (dropAfter < 0) {
        FakeSock_feed(fs, bytes.data(), (int)bytes.size());
        return;
    }
    size_t n = std::min(bytes.size(), (size_t)dropAfter);
    if (n) FakeSock_feed(fs, bytes.data(), (int)n);
    dropAfter -= (int)n;
    if (dropAfter == 0) {
        FakeSock_feedError(fs, dropFault);
        dropAfter = -1;
        dropped = true;
    }
}

uint32_t crcOf(const std::string &s) { return Crc32_calc(0, s.data(), s.size()); }

std::string testBytes(int n, int seed) {
    std::string s(n, '\0');
    // Byte i is (31i + seed) mod 256. Because 31 is odd, any 256 consecutive bytes take every
    // value exactly once. With seed 7 the bytes start 7, 38, 69.
    for (int i = 0; i < n; i++) s[i] = (char)((i * 31 + seed) & 0xFF);
    return s;
}
