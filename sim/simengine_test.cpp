// Tests of the simulated handset's line engine and standard commands, fed
// bytes directly and watched through a recording output.
#include "sim/simengine.h"

#include <gtest/gtest.h>

#include "sim/simcommands.h"
#include "sim/testphone.h"

namespace {

// Without the initial ATE0 of TestPhone: the echo cases set their own.
struct Phone : TestPhone {
    // Turns echo back on, so each Phone starts with echo on; the test of ATZ below expects an
    // echoed line after reset, which matches this starting state.
    explicit Phone(SimProfile p = SimProfile_builtin()) : TestPhone(std::move(p)) { send("ATE1\r"); }
};

// Each case gets a fresh Phone, so an echo or V setting from one case never carries into the next;
// the reply to the echo setting itself is not checked.
TEST(SimEngine, AnswersFramedAsPhonesDo) {
    struct Case {
        const char *what;
        const char *echoSetting;
        // The line may hold more than one CR-ended command line; answer is the exact byte string
        // expected, echo and every CR/LF of the framing included.
        const char *line;
        const char *answer;
    } cases[] = {
        {"echo repeats the line and its CR", "ATE1\r", "AT+CGMI\r", "AT+CGMI\r\r\nGENERIC\r\n\r\nOK\r\n"},
        {"without echo only the answer", "ATE0\r", "AT+CGMI\r", "\r\nGENERIC\r\n\r\nOK\r\n"},
        {"lower case is accepted", "ATE0\r", "at+cgmm\r", "\r\nGSM-100\r\n\r\nOK\r\n"},
        {"empty AT", "ATE0\r", "AT\r", "\r\nOK\r\n"},
        {"LF after CR is not part of the next line", "ATE0\r", "AT\r\nAT\r\n", "\r\nOK\r\n\r\nOK\r\n"},
        {"unknown command", "ATE0\r", "AT+XYZZY\r", "\r\nERROR\r\n"},
        {"chained basic and extended", "ATE0\r", "ATV1Q0;+CSQ;+CBC\r", "\r\n+CSQ: 22,99\r\n+CBC: 0,80\r\n\r\nOK\r\n"},
        {"an error stops the chain", "ATE0\r", "AT+CSQ;+NOPE;+CBC\r", "\r\n+CSQ: 22,99\r\n\r\nERROR\r\n"},
        {"numeric results after V0", "ATE0V0\r", "AT\r", "0\r"},
        {"noise before AT is ignored", "ATE0\r", "xyAT+CGSN\r", "\r\n351234567890125\r\n\r\nOK\r\n"},
        {"lines without AT get no answer", "ATE0\r", "hello\r", ""},
        {"backspace edits the line", "ATE0\r", "AT+CSQX\b\r", "\r\n+CSQ: 22,99\r\n\r\nOK\r\n"},
    };
    for (auto &c : cases) {
        Phone p;
        p.send(c.echoSetting);
        EXPECT_EQ(p.send(c.line), c.answer) << c.what;
    }
}

// All cases run in order on one Phone with echo off; none of them sets anything, so each answer
// comes from the builtin profile's defaults, such as the GSM character set and +CMEE 0.
TEST(SimEngine, StandardQueries) {
    struct Case {
        const char *cmd;
        const char *answer;
    } cases[] = {
        {"AT+CSCS?", "\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n"},
        {"AT+CSCS=?", "\r\n+CSCS: (\"GSM\",\"IRA\",\"UCS2\",\"8859-1\")\r\n\r\nOK\r\n"},
        {"AT+CCLK?", "\r\n+CCLK: \"05/01/15,10:20:30+04\"\r\n\r\nOK\r\n"},
        {"AT+CNUM", "\r\n+CNUM: \"Own\",\"+491701234567\",145\r\n\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 0,0,\"SIM NET\"\r\n\r\nOK\r\n"},
        {"AT+CIMI", "\r\n262011234567890\r\n\r\nOK\r\n"},
        {"AT+CGMR", "\r\nV1.00\r\n\r\nOK\r\n"},
        {"ATI", "\r\nGSM-100\r\n\r\nOK\r\n"},
        {"ATS3?", "\r\n013\r\n\r\nOK\r\n"},
        {"AT+CNMI=?", "\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n"},
        {"AT+CSQ=?", "\r\n+CSQ: (0-31,99),(0-7,99)\r\n\r\nOK\r\n"},
        {"AT+CMEE?", "\r\n+CMEE: 0\r\n\r\nOK\r\n"},
    };
    Phone p;
    p.send("ATE0\r");
    for (auto &c : cases) EXPECT_EQ(p.send(std::string(c.cmd) + "\r"), c.answer) << c.cmd;
}

// Order matters: the +CMEE level set below changes how the same refused +CSCS value is reported,
// as plain ERROR at 0, as the numeric +CME ERROR: 4 at 1, and as text at 2.
TEST(SimEngine, SettingsAreCheckedAndKept) {
    Phone p;
    p.send("ATE0\r");
    EXPECT_EQ(p.send("AT+CSCS=\"UCS2\"\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CSCS?\r"), "\r\n+CSCS: \"UCS2\"\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CSCS=\"KOI8\"\r"), "\r\nERROR\r\n");
    EXPECT_EQ(p.send("AT+CMEE=1\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CSCS=\"KOI8\"\r"), "\r\n+CME ERROR: 4\r\n");
    EXPECT_EQ(p.send("AT+CMEE=2\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CSCS=\"KOI8\"\r"), "\r\n+CME ERROR: operation not supported\r\n");
    // Clock: a well-formed time is kept, a malformed one refused.
    EXPECT_EQ(p.send("AT+CCLK=\"04/12/31,23:59:30-08\"\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CCLK?\r"), "\r\n+CCLK: \"04/12/31,23:59:30-08\"\r\n\r\nOK\r\n");
    // Month 13 is refused; +CMEE is still 2 here, so the error comes as text.
    EXPECT_EQ(p.send("AT+CCLK=\"04/13/31,23:59:30\"\r"), "\r\n+CME ERROR: operation not supported\r\n");
    // +CNMI takes only what its test form lists; message errors are +CMS.
    EXPECT_EQ(p.send("AT+CNMI=0,0,0,0,1\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CNMI=2,1,0,2,1\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CNMI?\r"), "\r\n+CNMI: 2,1,0,2,1\r\n\r\nOK\r\n");
    // A 1 in the third place is outside the (0,2) that the test form lists there, so it is
    // refused; being a message command, it reports +CMS ERROR rather than +CME.
    EXPECT_EQ(p.send("AT+CNMI=0,0,1\r"), "\r\n+CMS ERROR: 303\r\n");
    // ATZ brings back the profile's echo, error mode and character set.
    p.send("ATZ\r");
    // The echoed command shows that ATZ turned echo back on, and "GSM" shows that the UCS2 set
    // chosen earlier was dropped.
    EXPECT_EQ(p.send("AT+CSCS?\r"), "AT+CSCS?\r\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n");
    // Read off the engine directly, since with +CMEE at 0 a plain ERROR would look the same as
    // before the reset.
    EXPECT_EQ(p.e.cmee, 0);
}

TEST(SimEngine, ProfileRepliesOverrideTheTable) {
    SimProfile prof = SimProfile_builtin();
    std::string err;
    // Reply keys are written without AT, and a \n in the value splits the reply into separate
    // lines (I3 gives two lines); a reply that is an error text stands as the final result, with
    // no OK after it.
    ASSERT_TRUE(SimProfile_parse(
        "[replies]\n+GMM = MODEL=\"SGH-E700\"\nI3 = line one\\nline two\n+CPAS = +CME ERROR: 10\n", prof, err))
        << err;
    Phone p(prof);
    p.send("ATE0\r");
    EXPECT_EQ(p.send("AT+GMM\r"), "\r\nMODEL=\"SGH-E700\"\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("ATI3\r"), "\r\nline one\r\nline two\r\n\r\nOK\r\n");
    // Only I3 was given a reply, so plain ATI still gets the table's answer.
    EXPECT_EQ(p.send("ATI\r"), "\r\nGSM-100\r\n\r\nOK\r\n");
    p.send("AT+CMEE=1\r");
    EXPECT_EQ(p.send("AT+CPAS\r"), "\r\n+CME ERROR: 10\r\n");
}

TEST(SimEngine, FaultsOnRequest) {
    Phone p;
    p.send("ATE0\r");
    size_t before = p.e.received.size();
    // The next two lines get no answer at all, but all three lines below still count in received.
    p.e.faults.silent = 2;
    EXPECT_EQ(p.send("AT+CSQ\r"), "");
    EXPECT_EQ(p.send("AT\r"), "");
    EXPECT_EQ(p.send("AT\r"), "\r\nOK\r\n");
    EXPECT_EQ(p.e.received.size(), before + 3) << "silent lines are still recorded";

    // One answer gets an extra CR in front; the next one is framed as usual again.
    p.e.faults.loneCr = 1;
    EXPECT_EQ(p.send("AT\r"), "\r\r\nOK\r\n");
    EXPECT_EQ(p.send("AT\r"), "\r\nOK\r\n");

    // The garbage bytes are not fixed, so only the length and the normal ending are checked.
    p.e.faults.garbage = 1;
    std::string g = p.send("AT\r");
    EXPECT_EQ(g.substr(g.size() - 6), "\r\nOK\r\n");
    EXPECT_GT(g.size(), 6u);

    // Delays add up on the recorder: 20 for any line plus 30 for +CPBR makes 50, and the following
    // AT adds another 20, giving 70.
    p.e.faults.latencyMs = 20;
    p.e.faults.cmdLatencyMs["+CPBR"] = 30;
    p.send("AT+CPBR=1\r");
    EXPECT_EQ(p.out.pausedMs, 50);
    p.send("AT\r");
    EXPECT_EQ(p.out.pausedMs, 70);
    p.e.faults.latencyMs = 0;

    // The count of 1 makes the reply one-shot.
    p.e.faults.overrides["+CSQ"] = {"\r\n+CSQ: abc\r\n\r\nOK\r\n", 1};
    EXPECT_EQ(p.send("AT+CSQ\r"), "\r\n+CSQ: abc\r\n\r\nOK\r\n");
    EXPECT_EQ(p.send("AT+CSQ\r"), "\r\n+CSQ: 22,99\r\n\r\nOK\r\n") << "a one-shot reply is used once";

    // With 1, the engine answers one more line and then hangs up; with 0, the next line gets no
    // answer and the link is hung up at once.
    p.e.faults.closeAfter = 1;
    EXPECT_EQ(p.send("AT\r"), "\r\nOK\r\n");
    EXPECT_TRUE(p.out.hungUp) << "hangs up after answering the line";
    p.out.hungUp = false;
    p.e.faults.closeAfter = 0;
    EXPECT_EQ(p.send("AT\r"), "");
    EXPECT_TRUE(p.out.hungUp) << "hangs up at the line without answering";
}

// The second argument picks when the line goes out: 0 sends it at once, 1 before the next answer,
// and 2 after that answer's info lines but before its OK; a \n inside the text becomes separate
// CR/LF-framed lines.
TEST(SimEngine, UnsolicitedLinesWhereAsked) {
    Phone p;
    p.send("ATE0\r");
    p.out.bytes.clear();
    p.e.unsolicited("RING", 0);
    EXPECT_EQ(p.out.bytes, "\r\nRING\r\n");
    p.e.unsolicited("+CMTI: \"SM\",3", 2);
    EXPECT_EQ(p.send("AT+CGMI\r"), "\r\nGENERIC\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n");
    p.e.unsolicited("+CMT: ,24\n0791AB", 1);
    EXPECT_EQ(p.send("AT+CGMI\r"), "\r\n+CMT: ,24\r\n0791AB\r\n\r\nGENERIC\r\n\r\nOK\r\n");
    // A queued line is sent only once.
    EXPECT_EQ(p.send("AT\r"), "\r\nOK\r\n");
}

TEST(SimEngine, OverlongLineIsRefusedAndBounded) {
    Phone p;
    p.send("ATE0\r");
    // Three times the limit without a CR: the check after this one shows that the oversized line
    // left nothing behind for the next command.
    std::string huge = "AT+" + std::string(SimEngine::kMaxLine * 3, 'X');
    p.out.bytes.clear();
    p.e.input(huge.data(), huge.size());
    EXPECT_EQ(p.out.bytes, "") << "nothing until CR";
    EXPECT_EQ(p.send("\r"), "\r\nERROR\r\n");
    EXPECT_EQ(p.send("AT\r"), "\r\nOK\r\n") << "the next line is whole again";
}

// Groups are separated by commas, "a-b" takes both ends, and an empty group gives an empty set;
// the bad inputs are an unclosed group, a non-digit, a reversed range and a nested group.
TEST(SimCommands, RangeLists) {
    std::vector<std::set<int>> r;
    ASSERT_TRUE(SimCommands_parseRanges("(0-2),(0,1,3),,(2)", r));
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (std::set<int>{0, 1, 2}));
    EXPECT_EQ(r[1], (std::set<int>{0, 1, 3}));
    EXPECT_TRUE(r[2].empty());
    EXPECT_EQ(r[3], (std::set<int>{2}));
    for (const char *bad : {"(0-2", "(a)", "(3-1)", "((1))"}) EXPECT_FALSE(SimCommands_parseRanges(bad, r)) << bad;
}

// Errors name the 1-based line where parsing stopped; the cases cover a missing name in a
// phonebook entry, status 7 and the non-hex "0G" in a message.
TEST(SimProfile, ParseErrorsNameTheLine) {
    struct Case {
        const char *text;
        const char *err;
    } cases[] = {
        {"[phone]\nmodel\n", "line 2: no '='"},
        {"[bogus]\n", "line 1: unknown section bogus"},
        {"[phonebook SM]\nentry = 1,\"+49\",145\n", "line 2: entry is index,\"number\",type,\"name\""},
        {"[messages SM]\nmessage = 1,7,00\n", "line 2: message is index,status,pdu-hex"},
        {"[messages SM]\nmessage = 1,1,0G\n", "line 2: message is index,status,pdu-hex"},
        {"model = x\n", "line 1: key outside a section"},
    };
    for (auto &c : cases) {
        SimProfile p = SimProfile_builtin();
        std::string err;
        EXPECT_FALSE(SimProfile_parse(c.text, p, err)) << c.text;
        EXPECT_EQ(err, c.err);
    }
    SimProfile p = SimProfile_builtin();
    std::string err;
    // Quoted fields may hold commas, and the memory is then looked up both as "sm" and as "SM", so
    // the name is matched without regard to case.
    ASSERT_TRUE(SimProfile_parse("[phonebook SM]\nsize = 30\nentry = 2,\"+4930, 1\",145,\"Anna, B\"\n", p, err)) << err;
    ASSERT_EQ(p.phonebook("sm")->entries.count(2), 1u);
    EXPECT_EQ(p.phonebook("SM")->entries[2].number, "+4930, 1");
    EXPECT_EQ(p.phonebook("SM")->entries[2].name, "Anna, B");
    EXPECT_EQ(p.phonebook("SM")->size, 30);
}

} // namespace
