// Tests of the simulated handset's phonebook commands through its engine.
#include "sim/simpb.h"

#include <gtest/gtest.h>

#include "sim/testphone.h"

namespace {

// One phone runs all cases in order, so the +CSCS and +CPBS settings made in a case carry on into
// the ones after it; the check below selects SM again because ME is still chosen then.
TEST(SimPb, ReadsTheShippedMemoriesInEachCharacterSet) {
    TestPhone p(TestPhone_profile("generic"));
    struct Case {
        const char *cmd, *answer;
    } cases[] = {
        {"AT+CPBS=?", "\r\n+CPBS: (\"SM\",\"ME\")\r\n\r\nOK\r\n"},
        {"AT+CPBS?", "\r\n+CPBS: \"SM\",4,250\r\n\r\nOK\r\n"},
        {"AT+CPBR=?", "\r\n+CPBR: (1-250),40,18\r\n\r\nOK\r\n"},
        {"AT+CPBR=1,4",
         "\r\n+CPBR: 1,\"+491761234567\",145,\"Anna Schmidt\"\r\n+CPBR: 2,\"030123456\",129,\"Bob\"\r\n\r\nOK\r\n"},
        {"AT+CPBR=3", "\r\nOK\r\n"},
        {"AT+CPBR=0", "\r\nERROR\r\n"},
        {"AT+CSCS=\"UCS2\";+CPBR=5",
         "\r\n+CPBR: 5,\"+4989987654\",145,\"004A00FC007200670065006E0020004D00FC006C006C00650072\"\r\n\r\nOK\r\n"},
        {"AT+CSCS=\"8859-1\";+CPBR=5", "\r\n+CPBR: 5,\"+4989987654\",145,\"J\xfcrgen M\xfcller\"\r\n\r\nOK\r\n"},
        {"AT+CSCS=\"GSM\";+CPBF=\"bo\"", "\r\n+CPBF: 2,\"030123456\",129,\"Bob\"\r\n\r\nOK\r\n"},
        {"AT+CPBS=\"ME\";+CPBS?", "\r\n+CPBS: \"ME\",2,500\r\n\r\nOK\r\n"},
        {"AT+CPBS=\"XX\"", "\r\nERROR\r\n"},
    };
    // +CMEE stays at 0 through these cases, so index 0 and an unknown memory are both plain ERROR.
    for (auto &c : cases) EXPECT_EQ(p.send(std::string(c.cmd) + "\r"), c.answer) << c.cmd;
    p.send("AT+CMEE=1\r");
    EXPECT_EQ(p.send("AT+CPBS=\"SM\";+CPBR=251\r"), "\r\n+CME ERROR: 21\r\n");
    EXPECT_EQ(p.send("AT+CPBF=\"zz\"\r"), "\r\n+CME ERROR: 22\r\n");
}

// SM is shrunk to 3 places, 6-character names and 8-digit numbers, so each limit is reached by
// short inputs; Anna fills place 1, Bob 3 and Dirk 2, which leaves no place for Eve.
TEST(SimPb, WritesAreCheckedLikeAPhone) {
    SimProfile prof = SimProfile_builtin();
    prof.phonebook("SM")->size = 3;
    prof.phonebook("SM")->nameLen = 6;
    prof.phonebook("SM")->numberLen = 8;
    TestPhone p(prof);
    p.send("AT+CMEE=1\r");
    struct Case {
        const char *cmd, *answer;
    } cases[] = {
        {"AT+CPBW=,\"+4930\",145,\"Anna\"", "\r\nOK\r\n"}, // first free place: 1
        {"AT+CPBW=3,\"12345678\",129,\"Bob\"", "\r\nOK\r\n"},
        {"AT+CPBW=2,\"030\",129,\"Carla-Maria\"", "\r\n+CME ERROR: 24\r\n"},
        {"AT+CPBW=2,\"123456789\",129,\"C\"", "\r\n+CME ERROR: 26\r\n"},
        {"AT+CPBW=2,\"12a\",129,\"C\"", "\r\n+CME ERROR: 27\r\n"},
        {"AT+CPBW=4,\"1\",129,\"C\"", "\r\n+CME ERROR: 21\r\n"},
        // A quote inside a name would end the text early: the line is refused.
        {"AT+CPBW=2,\"1\",129,\"A\"B\"", "\r\nERROR\r\n"},
        {"AT+CPBW=2,\"4930\",145,\"Dirk\"", "\r\nOK\r\n"},        // 145 without '+' is stored with it
        {"AT+CPBW=,\"1\",129,\"Eve\"", "\r\n+CME ERROR: 20\r\n"}, // full
        {"AT+CPBR=1,3", "\r\n+CPBR: 1,\"+4930\",145,\"Anna\"\r\n+CPBR: 2,\"+4930\",145,\"Dirk\"\r\n+CPBR: "
                        "3,\"12345678\",129,\"Bob\"\r\n\r\nOK\r\n"},
        {"AT+CPBW=3", "\r\nOK\r\n"}, // erase
        {"AT+CPBW=3", "\r\nOK\r\n"}, // erasing an empty place
        {"AT+CSCS=\"UCS2\";+CPBW=3,\"1\",129,\"00C4\"", "\r\nOK\r\n"},
        {"AT+CPBW=3,\"1\",129,\"00C\"", "\r\n+CME ERROR: 25\r\n"},
        {"AT+CSCS=\"8859-1\";+CPBR=3", "\r\n+CPBR: 3,\"1\",129,\"\xc4\"\r\n\r\nOK\r\n"},
    };
    // A failed write changes nothing: the read of 1 to 3 shows only the three accepted entries.
    for (auto &c : cases) EXPECT_EQ(p.send(std::string(c.cmd) + "\r"), c.answer) << c.cmd;
}

} // namespace
