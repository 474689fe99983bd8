// Tests of the terminal-information queries and the AT list parsers over the
// scripted link: reply shapes, values that do not parse, and the log.
#include "gsmat/gmcte.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/absfile.h"
#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakeatte.h"

namespace {

using GmcTeTest = FakeAtTeTest;

// Each case scripts one +CSQ reply. The first number (0 to 31) maps to a percent of 31: 15 gives
// 48 (1500/31 = 48.38) and 31 gives 100. A first number of 99, or any value above 31, gives -1. A
// reply with no numbers returns ERR_PARSE and leaves the caller's preset 7 untouched.
TEST_F(GmcTeTest, SignalStrengthInPercent) {
    struct Case {
        const char *reply;
        int result, percent;
    } cases[] = {
        {"+CSQ: 31,99", 0, 100}, {"+CSQ: 99,99", 0, -1}, {"+CSQ: 0,0", 0, 0},
        {"+CSQ: 15,99", 0, 48},  {"+CSQ: 32,0", 0, -1},  {"+CSQ: ", ERR_PARSE, 7},
    };
    for (const Case &c : cases) {
        answer("+CSQ", c.reply);
        // Preset to 7 so each case shows whether a failing parse writes the output at all.
        int percent = 7;
        EXPECT_EQ(GmcTe_getSignal(te, &percent), c.result) << c.reply;
        EXPECT_EQ(percent, c.percent) << c.reply;
    }
    answer("+CSQ", "+CSQ: 20,99");
    // A null output pointer is allowed: the reply is still read and 0 is returned.
    EXPECT_EQ(GmcTe_getSignal(te, nullptr), 0);
    // fail() scripts an error final result, and a +CME ERROR answer comes back as ERR_REFUSED
    // rather than as a parse error.
    fail("+CSQ", "+CME ERROR: 30");
    EXPECT_EQ(GmcTe_getSignal(te, nullptr), ERR_REFUSED);
}

// The result is the length of the number copied from the second field. The alpha field before it
// may be quoted, empty, unquoted or hold a blank, and quotes around the number are stripped. A
// missing or empty second field returns ERR_PARSE with an empty string.
TEST_F(GmcTeTest, OwnNumberIsTheNumberField) {
    struct Case {
        const char *reply;
        int result;
        const char *number;
    } cases[] = {
        {"+CNUM: \"Own\",\"+491701234567\",145", 13, "+491701234567"},
        {"+CNUM: ,\"+491701234567\",145", 13, "+491701234567"},
        {"+CNUM: \"\",\"0170123\",129", 7, "0170123"},
        {"+CNUM: Own,0170123,129", 7, "0170123"},
        {"+CNUM: Line 1,\"+4930123\",145", 8, "+4930123"}, // a blank inside the alpha field
        {"+CNUM: ,,145", ERR_PARSE, ""},
        {"+CNUM: \"Own\"", ERR_PARSE, ""},
        {"+CNUM: \"Own\",", ERR_PARSE, ""},
    };
    for (const Case &c : cases) {
        answer("+CNUM", c.reply);
        // Filled with "junk" so each case proves the buffer is rewritten, even to "" on failure.
        char buf[32] = "junk";
        EXPECT_EQ(GmcTe_getOwnNo(te, buf, sizeof buf), c.result) << c.reply;
        EXPECT_STREQ(buf, c.number) << c.reply;
    }
    answer("+CNUM", "+CNUM: \"Own\",\"+491701234567\",145");
    // Six bytes hold five characters and the terminator, so the number is cut to "+4917" and the
    // result is the copied length 5, not the full 13.
    char small[6];
    EXPECT_EQ(GmcTe_getOwnNo(te, small, sizeof small), 5);
    EXPECT_STREQ(small, "+4917");
    answer("+CNUM", "+CNUM: \"Own\",\"+491701234567\",145");
    // A null buffer of size 0 still reads the reply and returns 0.
    EXPECT_EQ(GmcTe_getOwnNo(te, nullptr, 0), 0);
}

// MsClock is filled as year, month, day, hour, minute, second, zone. The two-digit year is kept as
// is and the zone is a signed number, 0 when the reply has none. A blank in place of the comma, or
// a value without quotes, is ERR_PARSE.
TEST_F(GmcTeTest, ClockFieldsAndZone) {
    struct Case {
        const char *reply;
        int result;
        MsClock clock;
    } cases[] = {
        {"+CCLK: \"04/12/31,23:59:30-08\"", 0, {4, 12, 31, 23, 59, 30, -8}},
        {"+CCLK: \"05/01/15,10:20:30+04\"", 0, {5, 1, 15, 10, 20, 30, 4}},
        {"+CCLK: \"04/12/31,23:59:30\"", 0, {4, 12, 31, 23, 59, 30, 0}},
        {"+CCLK: \"04/12/31 23:59:30\"", ERR_PARSE, {}},
        {"+CCLK: 04/12/31,23:59:30", ERR_PARSE, {}},
    };
    for (const Case &c : cases) {
        answer("+CCLK?", c.reply);
        MsClock got;
        // The 0x55 fill lets the byte compare catch any field left unwritten. On ERR_PARSE the
        // expected record is all zero, so a failed parse clears it.
        memset(&got, 0x55, sizeof got);
        EXPECT_EQ(GmcTe_getClock(te, &got), c.result) << c.reply;
        EXPECT_EQ(memcmp(&got, &c.clock, sizeof got), 0) << c.reply;
    }
    answer("+CCLK?", "+CCLK: junk");
    // With a null record the reply is read but not parsed, so even junk returns 0.
    EXPECT_EQ(GmcTe_getClock(te, nullptr), 0) << "without a record the reply is only read";
}

// The level is the second comma field, with blanks after the comma allowed. A lone number or empty
// fields give ERR_PARSE and leave the preset -1 untouched.
TEST_F(GmcTeTest, BatteryLevelIsTheSecondNumber) {
    struct Case {
        const char *reply;
        int result, level;
    } cases[] = {
        {"+CBC: 0,80", 0, 80},
        {"+CBC: 1, 100", 0, 100},
        {"+CBC: 80", ERR_PARSE, -1},
        {"+CBC: ,", ERR_PARSE, -1},
    };
    for (const Case &c : cases) {
        answer("+CBC", c.reply);
        int level = -1;
        EXPECT_EQ(GmcTe_getBattery(te, &level), c.result) << c.reply;
        EXPECT_EQ(level, c.level) << c.reply;
    }
}

TEST_F(GmcTeTest, IdentityQueries) {
    // Shared by the queries below; each call overwrites it.
    char buf[64];
    // The maker is the whole text: "Sony Ericsson" is not "Sony".
    for (const char *maker : {"SAMSUNG ELECTRONICS", "Sony Ericsson", "\"Sony Ericsson\"", "ACME"}) {
        answer("+CGMI", (std::string("+CGMI: ") + maker).c_str());
        // A quoted maker is expected without its quotes, and the result is the length of what is
        // left.
        std::string want = maker[0] == '"' ? std::string(maker + 1, strlen(maker) - 2) : maker;
        EXPECT_EQ(GmcTe_getMan(te, buf, sizeof buf), (int)want.size());
        EXPECT_EQ(buf, want);
    }
    // Leading and trailing blanks are trimmed and inner ones kept, so 14 characters remain.
    answer("+CGMM", "  SGH-E700 Rev B ");
    EXPECT_EQ(GmcTe_getModel(te, buf, sizeof buf), 14);
    EXPECT_STREQ(buf, "SGH-E700 Rev B");
    answer("+CSCS=?", "+CSCS: (\"GSM\",\"UCS2\")");
    char small[10];
    // A buffer of 10 takes 9 characters, so the list is cut mid-word and the result counts only
    // what was copied.
    EXPECT_EQ(GmcTe_testCs(te, small, sizeof small), 9);
    EXPECT_STREQ(small, "(\"GSM\",\"U");
    fail("+CGMR", "ERROR");
    // A refused query returns ERR_REFUSED and still empties the buffer.
    EXPECT_EQ(GmcTe_getVer(te, buf, sizeof buf), ERR_REFUSED);
    EXPECT_STREQ(buf, "");
}

// An "IMEI" prefix before the serial number is dropped and plain digits are taken as they are;
// both forms give 15 characters.
TEST_F(GmcTeTest, SerialNumberAndSubscriberIdentityStayOutOfTheLog) {
    answer("+CGSN", "IMEI351234567890125");
    char buf[32];
    EXPECT_EQ(GmcTe_getImei(te, buf, sizeof buf), 15);
    EXPECT_STREQ(buf, "351234567890125");
    answer("+CGSN", "351234567890125");
    EXPECT_EQ(GmcTe_getImei(te, buf, sizeof buf), 15);
    answer("+CIMI", "262011234567890");
    EXPECT_EQ(GmcTe_getImsi(te, buf, sizeof buf), 15);
    EXPECT_STREQ(buf, "262011234567890");
    // The log keeps the first five digits of the serial number and masks the other ten. Neither
    // full number nor the subscriber identity may appear anywhere in it.
    EXPECT_NE(log.find("MOTO IMEI: 35123**********"), std::string::npos);
    EXPECT_EQ(log.find("351234567890125"), std::string::npos) << log;
    EXPECT_EQ(log.find("262011234567890"), std::string::npos) << log;
}

// Any sent text ending in "\r" gets this scripted reply, which echoes the command before OK.
TEST_F(GmcTeTest, SettersFrameTheirArguments) {
    FakeSock_replyTo(fs, "\r", "AT+CSCS=\"UCS2\"\r\r\nOK\r\n");
    EXPECT_EQ(GmcTe_setCs(te, "UCS2"), 0);
    EXPECT_STREQ(FakeSock_sentText(fs), "AT+CSCS=\"UCS2\"\r");
    FakeSock_clearSent(fs);
    // A set name of 25 characters, or one holding a quote, is rejected with ERR_ARG before
    // anything is sent, as the zero send count after clearSent shows.
    EXPECT_EQ(GmcTe_setCs(te, std::string(25, 'A').c_str()), ERR_ARG);
    EXPECT_EQ(GmcTe_setCs(te, "GSM\";+CMGD=1;\""), ERR_ARG);
    EXPECT_EQ(FakeSock_sendCount(fs), 0);

    FakeSock_replyTo(fs, "\r", "\r\nOK\r\n");
    // Fields are in MsClock order. Each is written with two digits and the zone with its sign, so
    // -4 becomes "-04".
    MsClock c = {5, 1, 15, 9, 8, 7, -4};
    EXPECT_EQ(GmcTe_setClock(te, &c), 0);
    EXPECT_STREQ(FakeSock_sentText(fs), "AT+CCLK=\"05/01/15,09:08:07-04\"\r");
    FakeSock_clearSent(fs);
    FakeSock_replyTo(fs, "\r", "\r\n+CME ERROR: 3\r\n");
    c.zone = 8;
    EXPECT_EQ(GmcTe_setClock(te, &c), ERR_REFUSED) << "a refused setting is not reported as done";
    EXPECT_STREQ(FakeSock_sentText(fs), "AT+CCLK=\"05/01/15,09:08:07+08\"\r");
}

// A refused model query is left out of the log and does not fail the self test. A link fault makes
// the self test return that fault.
TEST_F(GmcTeTest, SelfTestSkipsRefusalsAndStopsAtLinkFaults) {
    answer("+CGMI", "+CGMI: ACME");
    fail("+CGMM", "ERROR");
    answer("+CGMR", "+CGMR: 1.0");
    answer("+CGSN", "351234567890125");
    answer("+CIMI", "262011234567890");
    FakeSock_replyTo(fs, "AT+CSCS=\"GSM\"\r", "\r\nOK\r\n");
    answer("+CSCS?", "+CSCS: \"GSM\"");
    answer("+CSCS=?", "+CSCS: (\"GSM\")");
    EXPECT_EQ(GmcTe_test(te), 0);
    // Each logged result carries its length in brackets.
    EXPECT_NE(log.find("Get man: ACME(4)"), std::string::npos);
    EXPECT_EQ(log.find("Get model"), std::string::npos);
    EXPECT_NE(log.find("Get IMEI: 35123**********(15)"), std::string::npos);
    EXPECT_NE(log.find("Set CS: OK"), std::string::npos);
    EXPECT_NE(log.find("Get CS-LIST: (\"GSM\")"), std::string::npos);
    FakeSock_setLinkFault(fs, ERR_CLOSED);
    EXPECT_EQ(GmcTe_test(te), ERR_CLOSED);
}

// Wraps a string as a memory AbsFile for the parsers. text is kept as a member because the file is
// built over its bytes, and the destructor deletes the file.
struct Src {
    std::string text;
    AbsFile *af;
    explicit Src(const char *t) : text(t) { af = AbsFileMem_new(text.data(), (int)text.size(), (int)text.size(), 0); }
    ~Src() { AbsFileMem_delete(af); }
};

// The map gets 255 for each number the list names and 0 for the rest of the first n entries.
// Numbers at or above n are dropped, a reversed range such as 5-3 still marks 3 to 5, and blanks
// and non-numbers are skipped.
TEST(GmcTeParse, NumberList) {
    struct Case {
        const char *text;
        int n, result;
        const char *marks; // '1' for 255
    } cases[] = {
        {"(0-2,9)", 4, 0, "1110"},     {"(0,1,3-5)", 8, 0, "11011100"}, {"(5-3)", 8, 0, "00011100"},
        {"(1,3-5", 8, -1, "01011100"}, {"0,1", 4, -1, "0000"},          {"( 2 , x , 3 )", 4, 0, "0011"},
    };
    for (const Case &c : cases) {
        Src src(c.text);
        unsigned char map[8];
        // Filled with 7 so a '?' shows any entry the parser left unwritten; even the unparsable
        // "0,1" sets all four to 0.
        memset(map, 7, sizeof map);
        // A missing opening or closing bracket returns -1, and marks made before the end are kept.
        EXPECT_EQ(GmcTe_parseNumList(src.af, map, c.n), c.result) << c.text;
        std::string got;
        for (int i = 0; i < c.n; i++) got += map[i] == 255 ? '1' : map[i] == 0 ? '0' : '?';
        EXPECT_EQ(got, c.marks) << c.text;
    }
}

// Kind 256 marks a quoted field, 257 an unquoted one and 0 an empty one. The result is the number
// of records filled, and the line end after the last field ends the list.
TEST(GmcTeParse, StringList) {
    Src src("\"SM\",ME,,\"\"\r\n");
    GmcTeStrField f[8];
    ASSERT_EQ(GmcTe_parseStrList(src.af, f, 8), 4);
    EXPECT_EQ(f[0].kind, 256);
    EXPECT_STREQ(f[0].text, "SM");
    EXPECT_EQ(f[1].kind, 257);
    EXPECT_STREQ(f[1].text, "ME");
    EXPECT_EQ(f[2].kind, 0);
    EXPECT_EQ(f[3].kind, 256);
    EXPECT_STREQ(f[3].text, "");
    Src three("a,b,c");
    // With room for two records the third field is not read and the count stops at 2.
    EXPECT_EQ(GmcTe_parseStrList(three.af, f, 2), 2) << "at most n records";
}

} // namespace
