// The switch to OBEX and back as a host sees it on the wire: each brand's
// command, its reply, OBEX in between, and the way back to AT commands.
#include "sim/families/modeswitch/simmodeswitch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

namespace {

// The low 16 bits of v, high byte first, as the OBEX length fields hold them.
std::string be16(size_t v) { return std::string{(char)(v >> 8), (char)v}; }
// A whole OBEX packet: opcode, a length that counts its own three bytes, then rest. With an empty
// rest the packet is three bytes long, so kDisconnect is 81 00 03, the bare DISCONNECT the switch
// code looks for.
std::string pkt(int op, const std::string &rest) { return std::string(1, (char)op) + be16(3 + rest.size()) + rest; }
const std::string kFb("\xF9\xEC\x7B\xC4\x95\x3C\x11\xD2\x98\x4E\x52\x54\x00\xDC\x9E\x09", 16);
// Version 0x10, flags 0, a receive size of 1024, then a Target header of 3 + 16 bytes holding kFb.
// The packet comes to 3 + 4 + 19 = 26 bytes, and kFb holds the same bytes as the folder service's
// target.
const std::string kConnect = pkt(0x80, std::string{0x10, 0x00} + be16(1024) + "\x46" + be16(3 + 16) + kFb);
const std::string kDisconnect = pkt(0x81, "");

// The three ways back the switching rows use; rows that stay in AT mode have no entry in kRows.
enum Back { Escape, AfterDisconnect, DropOnly };
struct Row {
    const char *profile;
    const char *command;
    const char *reply;
    Back back;
};
const Row kRows[] = {
    {"siemens-s65", "AT^SQWE=3", "OK", Escape},
    {"switch-eobex", "AT*EOBEX", "CONNECT", AfterDisconnect},
    {"switch-mode22", "AT+MODE=22", "OK", DropOnly},
    {"switch-cprot", "AT+CPROT=0", "CONNECT", DropOnly},
};

// One simulated phone on a socket pair with a raw host on the other end. The destructor closes the
// host's end only when it was opened.
struct SwitchHost {
    HandsetSim *sim;
    RawHost host;
    explicit SwitchHost(const char *profile) : sim(HandsetSim_new(profile)) {
        if (sim) host.fd = HandsetSim_startSocketPair(sim);
    }
    ~SwitchHost() {
        if (host.fd >= 0) close(host.fd);
        HandsetSim_delete(sim);
    }
    // Reads one OBEX packet: three bytes, then as many more as its length field claims. Fewer than
    // three bytes come back as "<timeout>".
    std::string answer() {
        std::string head = host.exact(3);
        if (head.size() < 3) return "<timeout>";
        size_t len = (uint8_t)head[1] << 8 | (uint8_t)head[2];
        return head + host.exact(len - 3);
    }
    // The answer's response code, or -1.
    int obex(const std::string &p) {
        host.put(p);
        std::string a = answer();
        return a.size() >= 3 ? (uint8_t)a[0] : -1;
    }
    // The final line of the reply to cmd: the trailing character is dropped, then all after the
    // last '\n' is kept. With no '\n', rfind gives npos, npos + 1 wraps to 0, and the whole reply
    // is kept.
    std::string lastLine(const std::string &cmd) {
        std::string all = host.ask(cmd);
        all.pop_back();
        return all.substr(all.rfind('\n') + 1);
    }
};

TEST(SimModeSwitch, EachBrandSwitchesToObexAndFindsItsWayBack) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.profile);
        SwitchHost h(r.profile);
        ASSERT_NE(h.sim, nullptr);
        EXPECT_EQ(h.lastLine("ATE0"), "OK");
        h.host.put(std::string(r.command) + "\r");
        EXPECT_EQ(h.host.line(), r.reply);
        // An 0xA0 here shows that the bytes after the reply reached the OBEX server and not the AT
        // parser.
        EXPECT_EQ(h.obex(kConnect), 0xA0);
        switch (r.back) {
        // The host sends "+++AT" and a NUL. The switch code swallows the escape's trailing
        // characters up to and including the NUL, so the later "AT" meets a clean AT parser.
        case Escape:
            // The escape with the trailing characters a host sends after it.
            h.host.put(std::string("+++AT\0", 6));
            break;
        case AfterDisconnect:
            EXPECT_EQ(h.obex(kDisconnect), 0xA0);
            EXPECT_EQ(h.host.line(), "OK");
            break;
        case DropOnly:
            // A DISCONNECT ends the session, not OBEX mode.
            EXPECT_EQ(h.obex(kDisconnect), 0xA0);
            // A second CONNECT that gets an answer after the DISCONNECT shows the phone is still
            // in OBEX mode.
            EXPECT_EQ(h.obex(kConnect), 0xA0);
            HandsetSim_lineDrop(h.sim);
            break;
        }
        // Each way back must leave the phone taking AT commands again.
        EXPECT_EQ(h.lastLine("AT"), "OK");
        // And in again: a second session works the same way.
        h.host.put(std::string(r.command) + "\r");
        EXPECT_EQ(h.host.line(), r.reply);
        EXPECT_EQ(h.obex(kConnect), 0xA0);
        // A dropped line ends OBEX mode for every row, including the "+++" and DISCONNECT ones.
        HandsetSim_lineDrop(h.sim);
        EXPECT_EQ(h.lastLine("AT"), "OK");
    }
}

// ^SQWE=7 matches no row and gets ERROR. The test expects the other brands' commands to get ERROR
// on this profile as well.
TEST(SimModeSwitch, OtherFormsAndOtherBrandsCommandsStayInAtMode) {
    SwitchHost h("siemens-s65");
    ASSERT_NE(h.sim, nullptr);
    EXPECT_EQ(h.lastLine("ATE0"), "OK");
    EXPECT_EQ(h.lastLine("AT^SQWE=0"), "OK");
    EXPECT_EQ(h.lastLine("AT^SQWE=7"), "ERROR");
    EXPECT_EQ(h.lastLine("AT*EOBEX"), "ERROR");
    EXPECT_EQ(h.lastLine("AT+CPROT=0"), "ERROR");
    EXPECT_EQ(h.lastLine("AT"), "OK");
}

TEST(SimModeSwitch, ReplyTextFromTheProfile) {
    SwitchHost h("switch-eobex");
    ASSERT_NE(h.sim, nullptr);
    // This is set before the command because the switch reads switch-reply each time it runs.
    HandsetSim_setValue(h.sim, "switch-reply", "connect");
    EXPECT_EQ(h.lastLine("ATE0"), "OK");
    h.host.put("AT*EOBEX\r");
    EXPECT_EQ(h.host.line(), "connect");
    EXPECT_EQ(h.obex(kConnect), 0xA0);
}

// On a pty the phone sees the host reopen the port (the flush a serial port
// gets on opening) as the line dropping.
TEST(SimModeSwitch, ReopeningThePtyIsALineDrop) {
    HandsetSim *sim = HandsetSim_new("switch-cprot");
    ASSERT_NE(sim, nullptr);
    char path[128];
    ASSERT_EQ(HandsetSim_startPty(sim, path, sizeof path), 0);
    // Opens the pty's host end raw, so OBEX bytes pass unchanged, and flushes it as a serial
    // port's opening does.
    auto openPort = [&] {
        int fd = open(path, O_RDWR | O_NOCTTY);
        termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        tcflush(fd, TCIOFLUSH);
        return fd;
    };
    RawHost host;
    host.fd = openPort();
    ASSERT_GE(host.fd, 0);
    EXPECT_NE(host.ask("ATE0").find("OK"), std::string::npos);
    host.put("AT+CPROT=0\r");
    EXPECT_EQ(host.line(), "CONNECT");
    host.put(kConnect);
    // Only the first byte of the CONNECT answer is read; the rest of it may still be on its way.
    EXPECT_EQ((uint8_t)host.exact(1)[0], 0xA0);
    close(host.fd);
    // Bytes buffered from before the reopen are thrown away, so they cannot come before the answer
    // to "AT".
    host.pending.clear();
    host.fd = openPort();
    EXPECT_NE(host.ask("AT").find("OK"), std::string::npos);
    close(host.fd);
    HandsetSim_delete(sim);
}

} // namespace
