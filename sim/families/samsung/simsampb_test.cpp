// Tests of the Samsung E700-family phone store of the simulated handset,
// driven over a socket pair by the raw-descriptor client of testrawhost.h.
#include "sim/families/samsung/simsampb.h"

#include <gtest/gtest.h>
#include <string>

#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

namespace {

// Switching to UTF-8 lets names travel as plain text. HasFatalFailure stops the setup if start
// failed.
struct E700Pb : SimHostTest {
    void SetUp() override {
        start("samsung-e700");
        if (HasFatalFailure()) return;
        EXPECT_EQ(host.ask("AT+CSCS=\"UTF-8\""), "OK\n");
    }
};

// The profile's ME memory holds 3 of 500 entries. An empty index gets 4, the first free one. Entry
// 4 reads back as an empty OK before the write.
TEST_F(E700Pb, PhoneStoreEntriesCarryFiveNumbersAndMail) {
    struct Case {
        const char *cmd;
        const char *answer;
    } cases[] = {
        {"AT+CPBS=\"ME\"", "OK\n"},
        {"AT+CPBS?", "+CPBS: \"ME\",3,500\nOK\n"},
        {"AT+CPBR=?", "+CPBR: (1-500),40,30\nOK\n"},
        {"AT+CPBR=2",
         "+CPBR: 2,\"+491701112233\",145,\"Jürgen Müller\",\"+49301234567\",145,\"+49897654321\",145,\"\",255,\"\",255,"
         "\"juergen@example.com\",0\nOK\n"},
        {"AT+CPBR=3", "+CPBR: 3,\"112\",129,\"Emergency\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",0\nOK\n"},
        {"AT+CPBR=4", "OK\n"},
        // A new entry: the phone answers the index it chose.
        {"AT+CPBW=,\"+4917055\",145,\"Zoë\",\"\",255,\"030555\",129,\"\",255,\"\",255,\"zoe@example.com\",\"\"",
         "+CPBW: 4\nOK\n"},
        {"AT+CPBR=4",
         "+CPBR: 4,\"+4917055\",145,\"Zoë\",\"\",255,\"030555\",129,\"\",255,\"\",255,\"zoe@example.com\",0\nOK\n"},
        // The host's own index, in the short form too.
        {"AT+CPBW=9,\"\",255,\"Nobody\"", "+CPBW: 9\nOK\n"},
        {"AT+CPBF=\"nob\"", "+CPBF: 9,\"\",255,\"Nobody\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",0\nOK\n"},
        {"AT+CPBW=9", "OK\n"},
        {"AT+CPBR=9", "OK\n"},
        {"AT+CPBS?", "+CPBS: \"ME\",4,500\nOK\n"},
    };
    for (auto &c : cases) EXPECT_EQ(host.ask(c.cmd), c.answer) << c.cmd;
}

// Each write is refused before the entry is stored, so entry 1 must read back unchanged. The
// causes are: a stray quote, a 6-field count, an 'x' in the number, type 300, a 52-byte mail, a
// 31-character name, index 501, an unquoted number, and 16 fields with pb.note off.
TEST_F(E700Pb, MalformedWritesLoseNothing) {
    EXPECT_EQ(host.ask("AT+CPBS=\"ME\""), "OK\n");
    std::string longMail(52, 'm');
    struct Case {
        std::string cmd;
        const char *answer;
    } cases[] = {
        {"AT+CPBW=1,\"+49\",145,\"A\"b\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",\"\"", "ERROR\n"},
        {"AT+CPBW=1,\"+49\",145,\"A\",\"\",255", "ERROR\n"},
        {"AT+CPBW=1,\"+49x\",145,\"A\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",\"\"", "+CME ERROR: 27\n"},
        {"AT+CPBW=1,\"+49\",145,\"A\",\"\",255,\"\",255,\"\",255,\"\",300,\"\",\"\"", "ERROR\n"},
        {"AT+CPBW=1,\"+49\",145,\"A\",\"\",255,\"\",255,\"\",255,\"\",255,\"" + longMail + "\",\"\"",
         "+CME ERROR: 24\n"},
        {"AT+CPBW=1,\"+49\",145,\"" + std::string(31, 'n') + "\"", "+CME ERROR: 24\n"},
        {"AT+CPBW=501,\"+49\",145,\"A\"", "+CME ERROR: 21\n"},
        {"AT+CPBW=1,+49,145,\"A\"", "ERROR\n"},
        {"AT+CPBW=1,\"+49\",145,\"A\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",\"\",\"note\",\"\"", "ERROR\n"},
    };
    for (auto &c : cases) EXPECT_EQ(host.ask(c.cmd), c.answer) << c.cmd;
    EXPECT_EQ(host.ask("AT+CPBR=1"),
              "+CPBR: 1,\"+4930123456\",145,\"Office\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",0\nOK\n");
}

TEST_F(E700Pb, NoteFieldOnTheE800AndHexUtf8Names) {
    // pb.note = 1 makes 16 fields the full form and adds the note to each entry line.
    HandsetSim_setValue(sim, "pb.note", "1");
    HandsetSim_setValue(sim, "charsets", "\"GSM\",\"UCS2\",\"UTF8\"");
    EXPECT_EQ(host.ask("AT+CSCS=\"UTF8\""), "OK\n");
    EXPECT_EQ(host.ask("AT+CPBS=\"ME\""), "OK\n");
    // "Zoë" and "Büro" as hexadecimal UTF-8.
    EXPECT_EQ(host.ask("AT+CPBW=7,\"030\",129,\"5A6FC3AB\",\"\",255,\"\",255,\"\",255,\"\",255,\"z@x.de\",\"\","
                       "\"42C3BC726F\",\"\""),
              "+CPBW: 7\nOK\n");
    EXPECT_EQ(
        host.ask("AT+CPBR=7"),
        "+CPBR: 7,\"030\",129,\"5A6FC3AB\",\"\",255,\"\",255,\"\",255,\"\",255,\"z@x.de\",0,\"42C3BC726F\"\nOK\n");
    // "5A6" has an odd hex length, so SimCs_decode fails and the write gets CME_INVALID_CHARS.
    EXPECT_EQ(host.ask("AT+CPBW=8,\"030\",129,\"5A6\",\"\",255,\"\",255,\"\",255,\"\",255,\"\",\"\",\"\",\"\""),
              "+CME ERROR: 25\n");
}

// SM is not in pb.samsung, so the standard SimPb_* handlers answer. There are four fields and no
// "+CPBW" line.
TEST_F(E700Pb, SimStoreKeepsTheStandardLayout) {
    EXPECT_EQ(host.ask("AT+CPBS=\"SM\""), "OK\n");
    EXPECT_EQ(host.ask("AT+CPBR=2"), "+CPBR: 2,\"030123456\",129,\"Bob\"\nOK\n");
    EXPECT_EQ(host.ask("AT+CPBW=,\"+4930\",145,\"Carl\""), "OK\n");
    EXPECT_EQ(host.ask("AT+CPBR=3"), "+CPBR: 3,\"+4930\",145,\"Carl\"\nOK\n");
}

} // namespace
