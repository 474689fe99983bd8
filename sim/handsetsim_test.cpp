// Tests of the simulated handset over its real transports (socket pair and
// pty), driven by a tiny raw-descriptor client written here.
#include "sim/handsetsim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace {

// Reads until the text ends with a final result line or ms pass.
std::string readAnswer(int fd, int ms = 3000) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The check runs before each read, so an answer that is already complete returns without
        // another poll. An answer with information lines but no final result waits out the whole
        // timeout.
        for (const char *fin : {"\r\nOK\r\n", "ERROR\r\n"})
            if (got.size() >= strlen(fin) && got.compare(got.size() - strlen(fin), std::string::npos, fin) == 0)
                return got;
        // The time left is recomputed on each pass, so the poll timeouts add up to at most ms in
        // total.
        int left =
            (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return got;
        pollfd p = {fd, POLLIN, 0};
        // A timeout or a poll error returns what has been read so far. A silenced handset
        // therefore yields "".
        if (poll(&p, 1, left) <= 0) return got;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        // A return of 0 is end of data after a hang-up. The text read so far is returned.
        if (n <= 0) return got;
        got.append(buf, (size_t)n);
    }
}

// Sends only a CR after the command, the terminator the handset ends command lines on. A failed
// write is recorded as a test failure, but the answer is still read.
std::string ask(int fd, const std::string &cmd, int ms = 3000) {
    std::string line = cmd + "\r";
    EXPECT_EQ(write(fd, line.data(), line.size()), (ssize_t)line.size());
    return readAnswer(fd, ms);
}

struct SimFixture : ::testing::Test {
    HandsetSim *sim = nullptr;
    int fd = -1;
    // ATE0 turns echo off, so the fixture's later answers compare without the command echoed back.
    // It still counts as a received line, which is why SilenceThenRecovery expects three lines.
    void start(const char *profile = nullptr) {
        sim = HandsetSim_new(profile);
        ASSERT_NE(sim, nullptr);
        fd = HandsetSim_startSocketPair(sim);
        ASSERT_GE(fd, 0);
        ask(fd, "ATE0");
    }
    // fd is -1 when a test has already closed the host end itself.
    void TearDown() override {
        if (fd >= 0) close(fd);
        HandsetSim_delete(sim);
    }
};

TEST_F(SimFixture, IdentityFromShippedProfiles) {
    start("samsung-e700");
    EXPECT_EQ(ask(fd, "AT+CGMI"), "\r\nSAMSUNG ELECTRONICS\r\n\r\nOK\r\n");
    EXPECT_EQ(ask(fd, "AT+CGMM"), "\r\nSGH-E700\r\n\r\nOK\r\n");
    EXPECT_EQ(ask(fd, "AT+GMM"), "\r\nMODEL=\"SGH-E700\"\r\n\r\nOK\r\n");
    EXPECT_EQ(ask(fd, "AT+CSCS=?"), "\r\n+CSCS: (\"GSM\",\"IRA\",\"UCS2\",\"UTF-8\")\r\n\r\nOK\r\n");
    // An unreadable profile name gives NULL instead of a handset.
    EXPECT_EQ(HandsetSim_new("no-such-profile"), nullptr);
}

// Siemens phones answer "+GMM" with the model and "+CGMM" with a model id of
// their own where they have one; the plug-ins' model tests read both.
TEST(SimIdentity, ModelAndModelIdOfTheSiemensProfiles) {
    struct Case {
        const char *profile, *gmm, *cgmm;
    } cases[] = {
        {"siemens-c45", "C45", "2118"},    {"siemens-s35i", "S35i", "3568i"}, {"siemens-c35", "C35", "3508"},
        {"siemens-s55", "S55", "S57"},     {"siemens-sl55", "SL55", "SL55"},  {"siemens-m55", "M55", "M55"},
        {"siemens-u10", "U10", "U10"},     {"siemens-cx65", "CX65", "CX65"},  {"siemens-c62", "C62", "C62"},
        {"siemens-misc", "misc", "misc"},
    };
    // Each profile gets its own handset and socket pair, both closed inside the loop.
    for (const Case &c : cases) {
        HandsetSim *sim = HandsetSim_new(c.profile);
        ASSERT_NE(sim, nullptr) << c.profile;
        int fd = HandsetSim_startSocketPair(sim);
        ask(fd, "ATE0");
        EXPECT_EQ(ask(fd, "AT+GMM"), std::string("\r\n") + c.gmm + "\r\n\r\nOK\r\n") << c.profile;
        EXPECT_EQ(ask(fd, "AT+CGMM"), std::string("\r\n") + c.cgmm + "\r\n\r\nOK\r\n") << c.profile;
        close(fd);
        HandsetSim_delete(sim);
    }
}

TEST_F(SimFixture, SilenceThenRecovery) {
    start();
    HandsetSim_setSilent(sim, 1);
    // A short 150 ms timeout is used because the silenced line answers nothing and returns "".
    EXPECT_EQ(ask(fd, "AT+CSQ", 150), "");
    EXPECT_EQ(ask(fd, "AT"), "\r\nOK\r\n");
    char buf[256];
    // The silenced AT+CSQ is still logged: ATE0, AT+CSQ and AT make three lines.
    EXPECT_EQ(HandsetSim_received(sim, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "ATE0\nAT+CSQ\nAT\n");
}

TEST_F(SimFixture, HangUpIsEndOfData) {
    start();
    // With 1 the handset answers one more line, then hangs up.
    HandsetSim_closeAfter(sim, 1);
    EXPECT_EQ(ask(fd, "AT"), "\r\nOK\r\n");
    char c;
    pollfd p = {fd, POLLIN, 0};
    // poll reports the descriptor readable at end of data, and read then returns 0.
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    EXPECT_EQ(read(fd, &c, 1), 0);
    EXPECT_EQ(HandsetSim_isOpen(sim), 0);
}

TEST_F(SimFixture, HostClosingEndsTheLink) {
    start();
    close(fd);
    fd = -1;
    // Waits up to 300 × 10 ms = 3 s for the handset's thread to notice the closed end.
    for (int i = 0; i < 300 && HandsetSim_isOpen(sim); i++) usleep(10000);
    EXPECT_EQ(HandsetSim_isOpen(sim), 0);
}

TEST_F(SimFixture, UnsolicitedBetweenCommandAndResult) {
    start();
    // When 2, the result lands after the information line and just before OK.
    HandsetSim_unsolicited(sim, "+CMTI: \"SM\",2", 2);
    EXPECT_EQ(ask(fd, "AT+CGMI"), "\r\nGENERIC\r\n\r\n+CMTI: \"SM\",2\r\n\r\nOK\r\n");
    HandsetSim_unsolicited(sim, "RING", 0);
    // When 0, the result is sent at once. No final result follows, so readAnswer returns when its
    // 300 ms run out.
    EXPECT_EQ(readAnswer(fd, 300), "\r\nRING\r\n");
}

TEST_F(SimFixture, SlowLinkPacesBytes) {
    start();
    // 2400 baud: 240 bytes a second. The answer below is 48 bytes: >= 200 ms.
    HandsetSim_setBaud(sim, 2400);
    auto t0 = std::chrono::steady_clock::now();
    std::string a = ask(fd, "AT+CNUM;+CSQ");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(a, "\r\n+CNUM: \"Own\",\"+491701234567\",145\r\n+CSQ: 22,99\r\n\r\nOK\r\n");
    // For the 48-byte answer this is 48 × 1000 / 240 = 200 ms, less 5 ms of slack.
    EXPECT_GE(ms, (long)a.size() * 1000 / 240 - 5);
}

TEST_F(SimFixture, TextControl) {
    start();
    char out[64];
    struct Case {
        const char *cmd;
        int rc;
    } cases[] = {
        {"set signal 31,99", 0},
        {"reply +CBC 1 \\r\\n+CBC: x\\r\\n\\r\\nOK\\r\\n", 0},
        {"lonecr", -1},
        {"frobnicate 1", -1},
        {"unsol 2 +CDSI: \"SR\",1", 0},
    };
    // "lonecr" without its count and an unknown verb both give -1. The doubled backslashes reach
    // the control parser as \r\n escapes.
    for (auto &c : cases) EXPECT_EQ(HandsetSim_control(sim, c.cmd, out, sizeof out), c.rc) << c.cmd;
    // "set signal" changes the +CSQ values, and "unsol 2" puts +CDSI just before this answer's OK.
    EXPECT_EQ(ask(fd, "AT+CSQ"), "\r\n+CSQ: 31,99\r\n\r\n+CDSI: \"SR\",1\r\n\r\nOK\r\n");
    EXPECT_EQ(ask(fd, "AT+CBC"), "\r\n+CBC: x\r\n\r\nOK\r\n");
    EXPECT_EQ(HandsetSim_control(sim, "get signal", out, sizeof out), 0);
    EXPECT_STREQ(out, "31,99");
}

TEST_F(SimFixture, MessagesAndCallsFromTheNetwork) {
    start();
    EXPECT_EQ(ask(fd, "AT+CNMI=2,1,0,2,0"), "\r\nOK\r\n");
    // With these +CNMI settings the text is stored, so its index 1 comes back and +CMTI announces
    // it.
    EXPECT_EQ(HandsetSim_deliverText(sim, "+4917", "Hi"), 1);
    EXPECT_EQ(readAnswer(fd, 300), "\r\n+CMTI: \"SM\",1\r\n");
    char out[16];
    EXPECT_EQ(HandsetSim_control(sim, "ring", out, sizeof out), 0);
    EXPECT_EQ(readAnswer(fd, 300), "\r\nRING\r\n");
    // A one-byte PDU is rejected as malformed (-2).
    EXPECT_EQ(HandsetSim_deliverPdu(sim, "07"), -2);
    // Only the first 16 bytes are compared: the status, the empty alpha field and the length.
    EXPECT_EQ(ask(fd, "AT+CMGR=1").substr(0, 16), "\r\n+CMGR: 0,,17\r\n") << "new, read now";
}

TEST(HandsetSimPty, HostsOpenAndCloseTheCableRepeatedly) {
    HandsetSim *sim = HandsetSim_new(nullptr);
    ASSERT_NE(sim, nullptr);
    char path[128];
    ASSERT_EQ(HandsetSim_startPty(sim, path, sizeof path), 0);
    for (int round = 0; round < 2; round++) {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        int fd = open(path, O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0) << path;
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        // Raw mode keeps the host side from translating CR and LF. The flush drops anything left
        // over from the previous round.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        tcflush(fd, TCIOFLUSH);
        // The echo is present because no ATE0 is sent here. The second round passes only because
        // the handset keeps the slave open across the host's close.
        EXPECT_EQ(ask(fd, "AT+CGMM"), "AT+CGMM\r\r\nGSM-100\r\n\r\nOK\r\n") << "round " << round;
        close(fd);
    }
    HandsetSim_delete(sim);
}

} // namespace
