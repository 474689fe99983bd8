// Tests of the AT terminal over the scripted link: command framing, line
// reading, final results, unsolicited codes, recovery and the argument guard.
#include "base/at/atte.h"

#include <gtest/gtest.h>

#include <climits>

#include <string.h>

#include <string>
#include <vector>

#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakeatte.h"

namespace {

// Fixture over the scripted link of FakeAtTeTest: te is the terminal under test, fs the fake
// socket it talks to, log the captured log text that several tests search for a message.
class AtTeTest : public FakeAtTeTest {
protected:
    void SetUp() override {
        FakeAtTeTest::SetUp();
        // Every test starts from a known receive time-out of 5000 ms; a test that checks restoring
        // the time-out presets its own value again, as the silent-phone test does with 4000.
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 5000);
    }
    // Returns one string per send call the fake link recorded, taken by length so zero bytes
    // survive, which lets a test see how a command was split across sends.
    std::vector<std::string> sends() {
        std::vector<std::string> out;
        for (int i = 0; i < FakeSock_sendCount(fs); i++) {
            int n = 0;
            const uint8_t *p = FakeSock_sendAt(fs, i, &n);
            out.emplace_back(reinterpret_cast<const char *>(p), n);
        }
        return out;
    }
};

// "AT", 60 characters, CR and a terminator make 2 + 60 + 1 + 1 = 64 bytes, exactly ATTE_CMD_BUF,
// so one send; 61 characters need 65, so the command goes out as three sends. The result is the
// command length, not the bytes sent.
TEST_F(AtTeTest, CommandUpToSixtyCharactersGoesOutInOneSend) {
    std::string c60(60, 'X'), c61(61, 'Y');
    EXPECT_EQ(AtTe_sendCmd(te, c60.c_str()), 60);
    ASSERT_EQ(FakeSock_sendCount(fs), 1);
    EXPECT_EQ(sends()[0], "AT" + c60 + "\r");
    // Cleared so the next expectation sees only the second command's sends.
    FakeSock_clearSent(fs);
    EXPECT_EQ(AtTe_sendCmd(te, c61.c_str()), 61);
    EXPECT_EQ(sends(), (std::vector<std::string>{"AT", c61, "\r"}));
}

// Each command carries one of CR, LF, Ctrl-Z or ESC; with the CR, "+CMGD=1" would run as a second
// command. All are refused before anything reaches the link.
TEST_F(AtTeTest, CommandWithLineOrMessageBytesIsRefusedUnsent) {
    for (const char *cmd : {"+CGMI\r+CMGD=1", "+CPBW=1\n", "+CMGS=3\x1a", "X\x1b"}) {
        EXPECT_EQ(AtTe_sendCmd(te, cmd), ERR_ARG) << cmd;
    }
    EXPECT_EQ(FakeSock_sendCount(fs), 0);
}

// The link's send error comes back unchanged, first on the one-send path and then on the split
// path (70 characters is more than 60).
TEST_F(AtTeTest, FailedSendIsReturned) {
    FakeSock_failSend(fs, ERR_CLOSED);
    EXPECT_EQ(AtTe_sendCmd(te, "+CGMI"), ERR_CLOSED);
    FakeSock_failSend(fs, ERR_NOLINK);
    EXPECT_EQ(AtTe_sendCmd(te, std::string(70, 'Z').c_str()), ERR_NOLINK);
}

// One line per case, framed by CR LF as a phone sends it. nonCompliant marks the cases where the
// terminal logs a non-compliant phone; in each of those errNo stays 0, because the number is not
// taken.
TEST_F(AtTeTest, FinalResultTest) {
    struct Case {
        const char *line, *errPrefix;
        int result, isOk, errNo;
        bool nonCompliant;
    } cases[] = {
        {"OK", "+CME", 1, 1, 0, false},
        {"ok", nullptr, 1, 1, 0, false},
        {"ERROR", "+CME", 1, 0, 0, false},
        {"+CME ERROR: 10", "+CME", 1, 0, 10, false},
        {"+cme error:\t 515", "+CME", 1, 0, 515, false},
        {"+CME ERROR", "+CME", 1, 0, 0, false},
        {"+CMS ERROR: 10", "+CME", 1, 0, 0, true},
        {"+CME ERROR: 10", nullptr, 1, 0, 0, true},
        {"+CPIN: READY", "+CME", 2, 0, 0, false},
        {"OKAY", nullptr, 2, 0, 0, false},
        {"NO CARRIER", "+CME", 1, 0, 0, false},
        // An overlong number is bounded, not wrapped.
        {"+CME ERROR11111111111", "+CME", 1, 0, INT_MAX, false},
        // Contact and message text is data, wherever " ERROR:" stands in it.
        {"+CPBR: 2,\"123\",129,\"Bob ERROR: x\"", "+CME", 2, 0, 0, false},
        {"+CMGL: 1,\"REC READ\",\"+4930\",\"Bob ERROR: 5\"", "+CMS", 2, 0, 0, false},
        {"Bob ERROR: x", nullptr, 2, 0, 0, false},
        {"+CPBR ERROR: 1,\"2\"", nullptr, 1, 0, 0, true},
    };
    for (const Case &c : cases) {
        // Cleared per case so the log check sees only this line's messages.
        log.clear();
        FakeSock_feedText(fs, (std::string("\r\n") + c.line + "\r\n").c_str());
        char buf[64];
        // Preset to -1 so the expectations prove the reader writes every output, 0 included.
        int len = -1, isOk = -1, errNo = -1;
        EXPECT_EQ(AtTe_recvFrmLine(te, c.errPrefix, buf, sizeof buf, &len, &isOk, &errNo), c.result) << c.line;
        // buf holds the line without its CR LF and len is its length, for final results and other
        // lines alike.
        EXPECT_STREQ(buf, c.line);
        EXPECT_EQ(len, (int)strlen(c.line));
        EXPECT_EQ(isOk, c.isOk) << c.line;
        EXPECT_EQ(errNo, c.errNo) << c.line;
        EXPECT_EQ(log.find("Detect Un-comp imp of phone") != std::string::npos, c.nonCompliant) << c.line;
    }
}

// getAny sends the command, takes the answer line, strips rspPrefix and the blank after it, reads
// on to OK, and returns the length of what is left (15 here).
TEST_F(AtTeTest, GetAnyLeavesTheAnswerWithoutItsPrefix) {
    FakeSock_replyTo(fs, "AT+CPBR=1\r", "\r\n+CPBR: 1,\"123\",129,\"A\"\r\n\r\nOK\r\n");
    char out[64];
    int r = AtTe_getAny(te, "+CPBR=1", "+CPBR:", "+CME", out, sizeof out, 0);
    EXPECT_STREQ(out, "1,\"123\",129,\"A\"");
    EXPECT_EQ(r, (int)strlen(out));
}

// Every failure, a final result instead of an answer, a numbered error, or ERROR after an answer,
// gives ERR_REFUSED with out emptied. Only leading blanks are dropped: "ACME " keeps its trailing
// blank and gives 5.
TEST_F(AtTeTest, GetAnyResults) {
    struct Case {
        const char *reply;
        int result;
        const char *out;
    } cases[] = {
        {"\r\nOK\r\n", ERR_REFUSED, ""}, // a final result first
        {"\r\n+CME ERROR: 3\r\n", ERR_REFUSED, ""},
        {"\r\n+CGMI: ACME\r\n\r\nERROR\r\n", ERR_REFUSED, ""},      // out emptied on error
        {"\r\n+cgmi:  ACME \r\n\r\nOK\r\n", 5, "ACME "},            // prefix any case, leading blanks dropped
        {"\r\nACME\r\n\r\nOK\r\n", 4, "ACME"},                      // no prefix in the answer
        {"\r\n\x01~\x7f#\r\n+CGMI: ACME\r\n\r\nOK\r\n", 4, "ACME"}, // line noise before the answer
    };
    for (const Case &c : cases) {
        FakeSock_replyTo(fs, "AT+CGMI\r", c.reply);
        // Starts as "junk" so an empty expectation shows the call cleared out.
        char out[32] = "junk";
        EXPECT_EQ(AtTe_getAny(te, "+CGMI", "+CGMI:", "+CME", out, sizeof out, 0), c.result) << c.reply;
        EXPECT_STREQ(out, c.out);
    }
    // The Trim form drops blanks on both sides: "ACME Phones" gives 11.
    FakeSock_replyTo(fs, "AT+CGMI\r", "\r\n+CGMI:  ACME Phones \r\n\r\nOK\r\n");
    char out[32];
    EXPECT_EQ(AtTe_getAnyTrim(te, "+CGMI", "+CGMI:", "+CME", out, sizeof out, 0), 11);
    EXPECT_STREQ(out, "ACME Phones");
    // The Word form takes the quoted word without its quotes and drops the " Ltd" after it, again
    // 11.
    FakeSock_replyTo(fs, "AT+CGMI\r", "\r\n+CGMI: \"ACME Phones\" Ltd\r\n\r\nOK\r\n");
    EXPECT_EQ(AtTe_getAnyWord(te, "+CGMI", "+CGMI:", "+CME", out, sizeof out, 0), 11);
    EXPECT_STREQ(out, "ACME Phones");
}

// With echoGet 1 the answer is found whether or not the phone echoed the command line.
TEST_F(AtTeTest, EchoFormsDropTheEchoAndKeepAnAnswerThatCameWithoutOne) {
    const char *replies[] = {
        "AT+CGMI\r\r\n+CGMI: ACME\r\n\r\nOK\r\n", // the phone echoes
        "\r\n+CGMI: ACME\r\n\r\nOK\r\n",          // echo off
    };
    for (const char *reply : replies) {
        FakeSock_replyTo(fs, "AT+CGMI\r", reply);
        char out[32];
        EXPECT_EQ(AtTe_getAnyWordExt(te, "+CGMI", 1, "+CGMI:", "+CME", out, sizeof out, 0), 4) << reply;
        EXPECT_STREQ(out, "ACME");
        // setEchoGet returns the previous mode; 0 here shows the Ext call did not leave echo-get
        // mode on.
        EXPECT_EQ(AtTe_setEchoGet(te, 0), 0) << "echo-get mode is restored";
    }
    // Two echoed and two unechoed replies, each once as OK and once as an error.
    for (const char *reply :
         {"AT+CSCS=\"GSM\"\r\r\nOK\r\n", "\r\nOK\r\n", "AT+CSCS=\"GSM\"\r\r\n+CME ERROR: 4\r\n", "\r\nERROR\r\n"}) {
        FakeSock_replyTo(fs, "AT+CSCS", reply);
        int errNo = -1;
        // A refusal is told apart from OK: the caller must not work on as if the phone had switched.
        EXPECT_EQ(AtTe_setAnyExt(te, "+CSCS=\"GSM\"", "+CME", &errNo), strstr(reply, "ERROR") ? ERR_REFUSED : 1)
            << reply;
        EXPECT_EQ(errNo, strstr(reply, "ERROR: 4") ? 4 : 0);
        // Nothing is left on the link: the echo and every reply line were read.
        EXPECT_EQ(FakeSock_pending(fs), 0);
        FakeSock_replyTo(fs, "AT+CSCS", reply);
        // The same reply again, through setAnyEcho, which gives 0 for OK instead of 1.
        EXPECT_EQ(AtTe_setAnyEcho(te, "+CSCS=\"GSM\"", "+CME", &errNo), strstr(reply, "ERROR") ? ERR_REFUSED : 0);
    }
}

// A reset takes every object's state off the phone: the link's interface
// manager then has the next user enter again.
TEST_F(AtTeTest, ResetCommandsMakeTheNextUserEnterAgain) {
    // Z and &F count in any case, alone or followed by a digit. "ZZ", "&FX" and a Z inside a
    // quoted argument are no reset.
    const struct {
        const char *cmd;
        bool reset;
    } cases[] = {{"Z", true},     {"z0", true},  {"&F", true},   {"&f1", true},
                 {"+CSQ", false}, {"ZZ", false}, {"&FX", false}, {"+CMGS=\"Z\"", false}};
    ItfMng *mng = ItfMng_new(2);
    int owner = 0;
    int id = ItfMng_reg(mng, &owner, nullptr, nullptr);
    AtTe_setItfMng(te, mng);
    for (const auto &c : cases) {
        // Each round first makes id the active user, so that active == -1 afterwards can only come
        // from the terminal calling ItfMng_forget.
        ASSERT_EQ(ItfMng_exec(mng, id), 0);
        ASSERT_GE(AtTe_sendCmd(te, c.cmd), 0);
        EXPECT_EQ(mng->active == -1, c.reset) << c.cmd;
    }
    // Detached before the manager is deleted, so the terminal holds no pointer to a freed manager.
    AtTe_setItfMng(te, nullptr);
    ItfMng_delete(mng);
}

// The +CMTI line between the answer and OK goes to the handler, and getAny still returns the
// length of "20,99".
TEST_F(AtTeTest, UnsolicitedLineReachesItsHandlerAndStaysOutOfTheReply) {
    std::vector<std::string> got;
    auto handler = [](void *owner, const char *line) {
        static_cast<std::vector<std::string> *>(owner)->push_back(line);
    };
    ASSERT_EQ(AtTe_regCeEventHandle(te, "+CMTI", &got, handler), 0);
    FakeSock_replyTo(fs, "AT+CSQ\r", "\r\n+CSQ: 20,99\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n");
    char out[32];
    EXPECT_EQ(AtTe_getAny(te, "+CSQ", "+CSQ:", "+CME", out, sizeof out, 0), 5);
    EXPECT_EQ(got, std::vector<std::string>{"+CMTI: \"SM\",3"});
    FakeSock_replyTo(fs, "AT\r", "\r\n+cmti: \"ME\",1\r\n\r\nOK\r\n");
    char reply[64];
    int len = 0, errNo = 0;
    // An empty command goes out as bare "AT\r", the request this reply is scripted for.
    AtTe_sendCmd(te, "");
    // The lowercase code still reaches the handler, so the reply buffer holds only the final
    // result.
    EXPECT_EQ(AtTe_recvRsp(te, nullptr, reply, sizeof reply, &len, &errNo), 0);
    EXPECT_STREQ(reply, "OK\r\n");
    EXPECT_EQ(got.size(), 2u);

    // Unregistered, the code is an ordinary line again.
    AtTe_unregCeEventHandle(te, "+cmti");
    FakeSock_feedText(fs, "\r\n+CMTI: \"SM\",4\r\n");
    int isOk;
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, reply, sizeof reply, &len, &isOk, &errNo), 2);
    EXPECT_EQ(got.size(), 2u);
}

// A registered code takes only lines that are that code; data lines that start
// with its letters (a tone named "ring.mid" in a file listing) stay data. A
// code of any length is held whole: "NO CARRIER" takes "NO CARRIER", never
// "NO CARR".
TEST_F(AtTeTest, OnlyTheResultCodeItselfIsTakenNotDataStartingWithItsLetters) {
    std::vector<std::string> got;
    auto handler = [](void *owner, const char *line) {
        static_cast<std::vector<std::string> *>(owner)->push_back(line);
    };
    // Codes of differing lengths, one over the prefix sizes seen elsewhere, to show each is held
    // whole.
    for (const char *code : {"RING", "+CMTI", "NO CARRIER", "+CUSATEND", "+CDSI:LONGPREFIX"})
        ASSERT_EQ(AtTe_regCeEventHandle(te, code, &got, handler), 0) << code;
    struct Case {
        const char *line;
        bool taken;
    } cases[] = {
        {"RING", true},
        {"ring", true},
        {"RING  ", true},
        {"+CMTI: \"SM\",3", true},
        {"+cmti:\"ME\",1", true},
        {"+CMTI : \"SM\",4", true},
        {"ring.mid | F | 8192", false},
        {"Ring.mid | F | 34", false},
        {"Ring | F | 34", false},
        {"Ringtone1.mmf | F | 100", false},
        {"RINGING", false},
        {"+CMTIX: 1", false},
        {"NO CARRIER", true},
        {"no carrier", true},
        {"NO CARR", false},
        {"NO CARRIERS", false},
        {"+CUSATEND", true},
        {"+CUSATE", false},
        {"+CDSI:LONGPREFIX 7", true},
        {"+CDSI:LONGER", false},
    };
    for (const Case &c : cases) {
        got.clear();
        // An OK follows each line, so a taken line still leaves a final result for the same read
        // to return (1); an untaken line comes back as data (2), and the OK is read next.
        FakeSock_feedText(fs, (std::string("\r\n") + c.line + "\r\n\r\nOK\r\n").c_str());
        char buf[64];
        int len = 0, isOk = 0, errNo = 0;
        int r = AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo);
        if (c.taken) {
            EXPECT_EQ(r, 1) << c.line;
            EXPECT_EQ(got, std::vector<std::string>{c.line});
        } else {
            EXPECT_EQ(r, 2) << c.line;
            EXPECT_STREQ(buf, c.line);
            EXPECT_TRUE(got.empty()) << c.line;
            EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), 1);
        }
    }
}

// ATTE_EVENTS entries fill the table and the ninth is refused. Freeing one entry makes room for
// exactly one more. Registration accepts a null owner and handler.
TEST_F(AtTeTest, EventTableHoldsEightEntries) {
    for (int i = 0; i < ATTE_EVENTS; i++)
        EXPECT_EQ(AtTe_regCeEventHandle(te, ("+X" + std::to_string(i)).c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(AtTe_regCeEventHandle(te, "+FULL", nullptr, nullptr), ERR_FULL);
    AtTe_unregCeEventHandle(te, "+X3");
    EXPECT_EQ(AtTe_regCeEventHandle(te, "NO CARRIER", nullptr, nullptr), 0);
    EXPECT_EQ(AtTe_regCeEventHandle(te, "+FULL", nullptr, nullptr), ERR_FULL);
    // A long code is freed by the name it was registered with.
    AtTe_unregCeEventHandle(te, "no carrier");
    EXPECT_EQ(AtTe_regCeEventHandle(te, "+FULL", nullptr, nullptr), 0);
}

// Empty framing lines are dropped and each kept line ends in CR LF: 10 + 10 + 4 = 24.
TEST_F(AtTeTest, RecvRspCollectsEveryLineBounded) {
    FakeSock_feedText(fs, "\r\n+CPBR: 1\r\n\r\n+CPBR: 2\r\n\r\nOK\r\n");
    char buf[64];
    int len = 0, errNo = -1;
    EXPECT_EQ(AtTe_recvRsp(te, "+CME", buf, sizeof buf, &len, &errNo), 0);
    EXPECT_STREQ(buf, "+CPBR: 1\r\n+CPBR: 2\r\nOK\r\n");
    EXPECT_EQ(len, 24);

    // An 8-byte buffer keeps 7 characters and a terminator, and len reports the 7 stored. The
    // reader still goes on to the final result, so errNo is 21 and the result is ERR_REFUSED.
    FakeSock_feedText(fs, "\r\n+CPBR: 123456789\r\n\r\n+CME ERROR: 21\r\n");
    char small[8];
    EXPECT_EQ(AtTe_recvRsp(te, "+CME", small, sizeof small, &len, &errNo), ERR_REFUSED);
    EXPECT_EQ(errNo, 21);
    EXPECT_EQ(strlen(small), 7u);
    EXPECT_EQ(len, 7);
}

TEST_F(AtTeTest, LineReadersAndLoneCr) {
    // A lone CR before a line and a CR ending an echo without LF.
    FakeSock_feedText(fs, "\rX\r\n");
    char buf[32];
    int len, isOk, errNo;
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_STREQ(buf, "X");
    // The lone CR before "X" is logged and skipped rather than returned as a line.
    EXPECT_NE(log.find("rx a null echo"), std::string::npos);

    FakeSock_feedText(fs, "AT+CSQ\r\r\n+CSQ: 1,2\r\n");
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_STREQ(buf, "+CSQ: 1,2") << "the echo is dropped outside echo-get mode";

    FakeSock_feedText(fs, "\r\n\r\nOK\r\n");
    // With skipEmpty 0 the two empty lines come back with len 0 (2 each) before the OK (1).
    EXPECT_EQ(AtTe_recvFrmLineExt3(te, nullptr, 0, buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(AtTe_recvFrmLineExt3(te, nullptr, 0, buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_EQ(AtTe_recvFrmLineExt3(te, nullptr, 0, buf, sizeof buf, &len, &isOk, &errNo), 1);

    FakeSock_feedText(fs, "\r\n0123456789\r\n");
    char raw[4];
    // Raw copies 4 bytes with no terminator, while len gives the whole line length, 10.
    EXPECT_EQ(AtTe_recvFrmLineRaw(te, nullptr, 0, raw, sizeof raw, &len, &isOk, &errNo), 2);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(memcmp(raw, "0123", 4), 0);

    // The CR reader stopping at CR leaves the LF for the next read.
    FakeSock_feedText(fs, "\r\nAB\r\nCD\r\n");
    // stopAtCr 1 ends "AB" at its CR and leaves the LF, which the next reader skips on its way to
    // "CD".
    EXPECT_EQ(AtTe_recvFrmLineExt4(te, nullptr, 0, 0, 1, buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_STREQ(buf, "AB");
    EXPECT_EQ(AtTe_recvFrmLineExt2(te, nullptr, 0, 0, buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_STREQ(buf, "CD");
}

TEST_F(AtTeTest, WaitUntilPromptEndsWithoutLineEnd) {
    // The prompt ends the wait without CR LF, and nothing past it is read.
    FakeSock_feedText(fs, "\r\n> ");
    int errNo = -1;
    EXPECT_EQ(AtTe_waitUntil(te, "> ", "+CMS", &errNo), 0);
    EXPECT_EQ(FakeSock_pending(fs), 0);
    // A numbered error gives ERR_REFUSED with its number in errNo; any other line also gives
    // ERR_REFUSED and is logged.
    FakeSock_feedText(fs, "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(AtTe_waitUntil(te, "> ", "+CMS", &errNo), ERR_REFUSED);
    EXPECT_EQ(errNo, 304);
    FakeSock_feedText(fs, "\r\nWHAT\r\n");
    EXPECT_EQ(AtTe_waitUntil(te, "> ", "+CMS", &errNo), ERR_REFUSED);
    EXPECT_NE(log.find("system error in waitUtil()"), std::string::npos);
}

// "RING" is registered with a null handler, yet its text lands in buf without its line end,
// followed by the text up to and including the end text; the "rest" after the quote stays unread.
TEST_F(AtTeTest, RecvUntilStopsAtTheEndTextAndCollectsUnsolicitedLines) {
    AtTe_regCeEventHandle(te, "RING", nullptr, nullptr);
    FakeSock_feedText(fs, "\r\nRING\r\n+UPLU: 12,0,\"rest");
    char buf[64];
    EXPECT_EQ(AtTe_recvUntil(te, "\"", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "RING+UPLU: 12,0,\"");
    FakeSock_feedText(fs, "\r\n");
    // The "rest" line ends before any ">", so nothing is collected, and the call still gives 1;
    // only the end of data gives 0.
    EXPECT_EQ(AtTe_recvUntil(te, ">", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "") << "a line that ended before the end text is not collected";
    FakeSock_feedEnd(fs);
    EXPECT_EQ(AtTe_recvUntil(te, ">", buf, sizeof buf), 0);
}

TEST_F(AtTeTest, FrameReaderKeepsHeaderAndDataTogether) {
    FakeSock_feedText(fs, "\r\n^SBNR: \"bmp\",0,1,2\r\n0A0B\r\n^SBNR: \"bmp\",0,2,2\r\nOK\r\n");
    char buf[64];
    int len, isOk, errNo;
    // The "^SBNR:" header and the data line after it come back as one frame joined by CR LF.
    EXPECT_EQ(AtTe_recvFrmWhole(te, "+CME", buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_STREQ(buf, "^SBNR: \"bmp\",0,1,2\r\n0A0B");
    // A header the phone sent without data: the final result is not lost.
    EXPECT_EQ(AtTe_recvFrmWhole(te, "+CME", buf, sizeof buf, &len, &isOk, &errNo), 2);
    EXPECT_STREQ(buf, "^SBNR: \"bmp\",0,2,2");
    EXPECT_EQ(AtTe_recvFrmWhole(te, "+CME", buf, sizeof buf, &len, &isOk, &errNo), 1);
    EXPECT_EQ(isOk, 1);
}

// While disabled, every call refuses with ERR_DISABLED; nothing is sent and recv is never called
// on the fake link.
TEST_F(AtTeTest, DisabledTerminalLeavesTheLinkAlone) {
    AtTe_disable(te);
    int errNo = 0;
    char buf[16];
    int len, isOk;
    EXPECT_EQ(AtTe_setAny(te, "+CGMI", nullptr, &errNo), ERR_DISABLED);
    EXPECT_EQ(AtTe_sendData(te, "x", 1), ERR_DISABLED);
    EXPECT_EQ(AtTe_sendBin(te, "x", 1), ERR_DISABLED);
    EXPECT_EQ(AtTe_testLink(te, 1000, 3), ERR_DISABLED);
    EXPECT_EQ(AtTe_setRxTimeout(te, 10, nullptr), ERR_DISABLED);
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), ERR_DISABLED);
    EXPECT_EQ(AtTe_recvRsp(te, nullptr, nullptr, 0, &len, &errNo), ERR_DISABLED);
    EXPECT_EQ(FakeSock_sendCount(fs), 0);
    EXPECT_EQ(FakeSock_calls(fs, FAKESOCK_RECV), 0);
    // Once enabled, the same terminal works again: bare "AT" gets its OK.
    AtTe_enable(te);
    FakeSock_replyTo(fs, "AT\r", "\r\nOK\r\n");
    EXPECT_EQ(AtTe_setAny(te, "", nullptr, &errNo), 0);
}

// After the command, three "AT" probes get no answer, so ERR_TIMEOUT.
TEST_F(AtTeTest, SilentPhoneFailsAfterThreeProbesAndTheTimeOutIsRestored) {
    FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 4000);
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(te, "+CGMI", nullptr, &errNo), ERR_TIMEOUT);
    EXPECT_EQ(sends(), (std::vector<std::string>{"AT+CGMI\r", "AT\r", "AT\r", "AT\r"}));
    int32_t ms = 0;
    FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, &ms);
    // The probes change the receive time-out, and the caller's 4000 ms is set back afterwards.
    EXPECT_EQ(ms, 4000);
    // The wait was the caller's time-out and three probe seconds, all virtual.
    EXPECT_EQ(QelVos_virtualElapsed(), 4000u + 3 * 1000u);
    EXPECT_NE(log.find("recover!!!"), std::string::npos);
}

TEST_F(AtTeTest, ProbeAnsweredGivesRefusedAndTheLinkCarriesOn) {
    // The first read times out. The probe's OK shows the link alive, yet the command gets
    // ERR_REFUSED, and the next command works normally.
    FakeSock_feedTimeout(fs);
    FakeSock_replyTo(fs, "AT\r", "\r\nOK\r\n");
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(te, "+CGMI", nullptr, &errNo), ERR_REFUSED);
    FakeSock_replyTo(fs, "AT+CGMM\r", "\r\n+CGMM: M1\r\n\r\nOK\r\n");
    char out[16];
    EXPECT_EQ(AtTe_getAny(te, "+CGMM", "+CGMM:", nullptr, out, sizeof out, 0), 2);
    EXPECT_STREQ(out, "M1");
}

TEST_F(AtTeTest, LateReplyAfterRecoveryIsNotTakenForTheNextAnswer) {
    // The phone answers the first command only after the time-out: the
    // probe's "AT" reads that late answer, and the probe's own OK follows it.
    FakeSock_feedTimeout(fs);
    // The probe's reply holds the late answer, its OK, and the probe's own OK; recovery must read
    // through both OKs.
    FakeSock_replyTo(fs, "AT\r", "\r\n+CGMI: LATE\r\n\r\nOK\r\n\r\nOK\r\n");
    char out[32];
    // The late answer is not returned as this command's result.
    EXPECT_EQ(AtTe_getAny(te, "+CGMI", "+CGMI:", "+CME", out, sizeof out, 0), ERR_REFUSED);
    EXPECT_EQ(FakeSock_pending(fs), 0) << "the probe's own OK was read with the recovery";
    FakeSock_replyTo(fs, "AT+CGMM\r", "\r\n+CGMM: M1\r\n\r\nOK\r\n");
    EXPECT_EQ(AtTe_getAny(te, "+CGMM", "+CGMM:", "+CME", out, sizeof out, 0), 2);
    EXPECT_STREQ(out, "M1");
}

TEST_F(AtTeTest, RepliesOfASilentSpellAreDroppedBeforeTheNextCommand) {
    // All reads time out: the command and its three probes fail, and ERR_TIMEOUT is returned.
    FakeSock_feedTimeout(fs);
    char out[32];
    EXPECT_EQ(AtTe_getAny(te, "+CGMI", "+CGMI:", "+CME", out, sizeof out, 0), ERR_TIMEOUT);
    // The phone wakes up and answers everything it was sent meanwhile.
    FakeSock_feedText(fs, "\r\n+CGMI: LATE\r\n\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n");
    FakeSock_replyTo(fs, "AT+CGMM\r", "\r\n+CGMM: M1\r\n\r\nOK\r\n");
    EXPECT_EQ(AtTe_getAny(te, "+CGMM", "+CGMM:", "+CME", out, sizeof out, 0), 2);
    EXPECT_STREQ(out, "M1");
    EXPECT_NE(log.find("dropped a late reply"), std::string::npos);
}

TEST_F(AtTeTest, LineWithoutEndDoesNotGrowWithoutBound) {
    // 100 bytes past ATTE_LINE_MAX with no CR, fed in 512-byte pieces, so the line grows over many
    // reads until it is refused with ERR_FORMAT.
    std::string flood(ATTE_LINE_MAX + 100, 'A');
    FakeSock_feedSplit(fs, flood.c_str(), 512);
    char buf[16];
    int len, isOk, errNo;
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), ERR_FORMAT);
    EXPECT_NE(log.find("without CR"), std::string::npos);
}

TEST_F(AtTeTest, BinaryModeIsSetAroundTransfersAndRestored) {
    // RAWAUX starts at 1 so the test can show it is restored, not just cleared.
    FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, 1);
    // CR LF inside the four bytes is data: in binary mode no line splitting applies.
    FakeSock_feedText(fs, "\x01\r\n\x02");
    AbsFile *sink = MemBuf_new(16, 0);
    EXPECT_EQ(AtTe_recvBin(te, sink, 4), 0);
    EXPECT_EQ(MemBuf_len(sink), 4);
    EXPECT_EQ(memcmp(MemBuf_buf(sink), "\x01\r\n\x02", 4), 0);
    MemBuf_delete(sink);
    // While the bytes flowed option 0x2001 was 1 and option 1 was 0; both are back now.
    bool sawRaw = false;
    // Scans the recorded option calls for RAW set to 1, which shows binary mode was on while the
    // bytes flowed.
    for (int i = 0; i < FakeSock_optCount(fs); i++) {
        const FakeSockOpt *o = FakeSock_optAt(fs, i);
        if (o->set && o->opt == SOCKOPT_RAW && o->value == 1) sawRaw = true;
    }
    EXPECT_TRUE(sawRaw);
    int32_t raw = -1, aux = -1;
    FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, &raw);
    FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, &aux);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(aux, 1);
    // sendBin sends Ctrl-Z and a zero byte unchanged and returns 2.
    EXPECT_EQ(AtTe_sendBin(te, "\x1a\x00", 2), 2);
}

TEST_F(AtTeTest, EndOfDataReadsAsClosedLink) {
    // The link ends in the middle of a line: ERR_CLOSED. A link error comes back as it is.
    FakeSock_feedText(fs, "\r\nPART");
    FakeSock_feedEnd(fs);
    char buf[16];
    int len, isOk, errNo;
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), ERR_CLOSED);
    FakeSock_feedError(fs, ERR_NOLINK);
    EXPECT_EQ(AtTe_recvFrmLine(te, nullptr, buf, sizeof buf, &len, &isOk, &errNo), ERR_NOLINK);
    // Neither end of data nor a link error sends a probe.
    EXPECT_EQ(FakeSock_sendCount(fs), 0) << "only a time-out starts a probe";
}

// A phone that starts a binary transfer right after its final result sends
// "OK" and the first protocol bytes in one write; the terminal reads them in
// one go and must hand on what lies past the line.
TEST_F(AtTeTest, BytesPastTheFinalResultReachTheRawViewFirst) {
    struct Case {
        const char *what;
        std::vector<std::string> chunks; // as the link delivers them
        // "past" is what the raw view must hand on from the terminal's buffer before it reads the
        // link.
        std::string past;                // what the raw view hands on before the link
    } cases[] = {
        {"in the same read", {"AT%X\r\r\nOK\r\n**\x18" "B00\x01\xff"}, "**\x18" "B00\x01\xff"},
        {"nothing past the line", {"AT%X\r\r\nOK\r\n"}, ""},
        {"a long start over several reads",
         {"AT%X\r\r\nOK\r\n" + std::string(300, 'z'), std::string(40, 'y')},
         std::string(300, 'z')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeSock_clearSent(fs);
        for (const std::string &chunk : c.chunks) FakeSock_feed(fs, chunk.data(), int(chunk.size()));
        int errNo = 0;
        EXPECT_EQ(AtTe_setAny(te, "%X", nullptr, &errNo), 0);
        Sock *raw = AtTe_getRawSock(te);
        std::string got;
        char buf[64];
        // Reads until "past" is complete; a recv that gives 0 or less stops the case through
        // ASSERT_GT.
        while (got.size() < c.past.size()) {
            int n = raw->recv(raw, buf, sizeof buf, 0);
            ASSERT_GT(n, 0);
            got.append(buf, size_t(n));
        }
        EXPECT_EQ(got, c.past);
        // Sending and options are the link's own.
        EXPECT_EQ(raw->send(raw, "rz\r", 3, 0), 3);
        // The raw view's send goes straight to the link, after the "AT%X\r" already sent.
        EXPECT_STREQ(FakeSock_sentText(fs), "AT%X\rrz\r");
        EXPECT_EQ(Sock_setOptInt(raw, SOCKOPT_RXTIMEOUT, 10), 0);
        int32_t t = 0;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, &t);
        EXPECT_EQ(t, 10);
        // The 5000 ms time-out is put back for the next case.
        Sock_setOptInt(raw, SOCKOPT_RXTIMEOUT, 5000);
        // Whatever the link still brings is the next read's.
        while (FakeSock_pending(fs)) raw->recv(raw, buf, sizeof buf, 0);
    }
}

TEST_F(AtTeTest, DroppedInputIsNotTakenForTheNextReply) {
    // A transfer that failed leaves its bytes in the terminal: dropped, the
    // next command reads only its own answer.
    FakeSock_feedText(fs, "AT%X\r\r\nOK\r\nOO\x18\x18\r\nERROR\r\n");
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(te, "%X", nullptr, &errNo), 0);
    EXPECT_EQ(AtTe_dropInput(te), 13);
    // A second drop finds nothing left.
    EXPECT_EQ(AtTe_dropInput(te), 0);
    FakeSock_replyTo(fs, "AT+CGMI\r", "AT+CGMI\r\r\nOK\r\n");
    // The leftover "ERROR" is gone, so the next command reads only its own OK.
    EXPECT_EQ(AtTe_setAny(te, "+CGMI", nullptr, &errNo), 0);
}

TEST(AtTeArg, OutsideTextCannotChangeTheCommand) {
    struct Case {
        const char *text;
        int safe;
    } cases[] = {
        {"Anna Smith", 1},     {"", 1},
        {"O'Brien \\ 50%", 1}, {"\xc3\xa9t\xc3\xa9", 1},
        {"A\",\"B", 0},        {"A\rAT+CMGD=1", 0},
        {"line\n", 0},         {"msg\x1a", 0},
        {"\x1b", 0},
    };
    for (const Case &c : cases) {
        // n -1 scans to the terminator. The empty string, apostrophes, backslashes, percent signs
        // and UTF-8 bytes pass; a quote, CR, LF, Ctrl-Z or ESC does not.
        EXPECT_EQ(AtTe_isArgSafe(c.text, -1), c.safe) << c.text;
        // Starts as "x" so the unsafe cases show fmtCmd emptied it.
        char cmd[64] = "x";
        int r = AtTe_fmtCmd(cmd, sizeof cmd, "+CPBF=\"%s\",%d", c.text, 5);
        if (c.safe) {
            EXPECT_EQ(r, (int)strlen(cmd));
            EXPECT_EQ(std::string(cmd), std::string("+CPBF=\"") + c.text + "\",5");
        } else {
            EXPECT_EQ(r, ERR_ARG) << c.text;
            EXPECT_STREQ(cmd, "");
        }
    }
    char c[16];
    // A quote passed through %c is refused like one in %s, even though the other arguments are
    // fine.
    EXPECT_EQ(AtTe_fmtCmd(c, sizeof c, "+X=%c%ld%s", '"', 1L, "a"), ERR_ARG);
    // Width, precision, long and %% work: "+X=" 3, "   7" 4, ",ab" 3, ",9" 2, ",%" 2, 14
    // characters.
    EXPECT_EQ(AtTe_fmtCmd(c, sizeof c, "+X=%*d,%.2s,%lu,%%", 4, 7, "abc", 9UL), 14);
    EXPECT_STREQ(c, "+X=   7,ab,9,%");
    // The command would need 24 characters in a 16-byte buffer; it is refused rather than cut.
    EXPECT_EQ(AtTe_fmtCmd(c, sizeof c, "+CPBF=\"%s\"", "a long long name"), ERR_ARG) << "cut commands are refused";
    // Only the first byte, 'A', is checked, so the quote after it does not count.
    EXPECT_EQ(AtTe_isArgSafe("A\"B", 1), 1) << "only n bytes are looked at";
}

// Five characters are kept and the rest become '*' (15 digits give 5 plus 10 stars). An id of five
// or fewer comes back unchanged, NULL gives "", and a short out cuts the result to size - 1
// characters.
TEST(AtTeArg, MaskedIdentifierKeepsFiveCharacters) {
    char out[32];
    EXPECT_STREQ(AtTe_maskId("490154203237518", out, sizeof out), "49015**********");
    EXPECT_STREQ(AtTe_maskId("1234", out, sizeof out), "1234");
    EXPECT_STREQ(AtTe_maskId(nullptr, out, sizeof out), "");
    EXPECT_STREQ(AtTe_maskId("490154203237518", out, 8), "49015**");
}

} // namespace
