// Tests of the SMS terminal against the simulated handset: mode and character
// set at set-up, listings (with the index-wise fallback), sends and stores,
// clearing a storage, and outside text that must not break a command.
#include "gsmat/smste.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "gsmat/othsms.h"
#include "gsmat/smspdu.h"
#include "gsmat/testing/testsim.h"

namespace {

// Fixture pairing a simulated handset with an SmsTe on its AT terminal; the destructor body runs
// before the TestSim member is torn down, so the SMS terminal is destroyed while its AT terminal
// still exists.
struct Fx {
    TestSim s;
    SmsTe *te;
    explicit Fx(const char *profile = "generic") : s(profile), te(SmsTe_new(s.te)) {}
    ~Fx() { SmsTe_destroy(te); }
};

// A SUBMIT TPDU of number and text.
int submit(const char *number, const char *text, uint8_t *buf) {
    // Zeroing the record first means every field not set below starts at zero, so a test TPDU is
    // shaped only by the number and text given here.
    SmsPduRec rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.number, sizeof rec.number, "%s", number);
    snprintf(rec.text, sizeof rec.text, "%s", text);
    // textLen is the byte length of the C string, not a count of characters.
    rec.textLen = (int)strlen(text);
    // Callers assert the returned length is positive before using the buffer, except where a
    // failing encode is itself allowed.
    return SmsPdu_encSubmit(&rec, buf, SMSPDU_TPDU_MAX);
}

// Each case gives the modes and character sets the handset offers, then the expected mode, set and
// +CSCS command: "0,1" ends in PDU mode with GSM, a text-only phone prefers UTF-8 over UCS2, and
// an offer of only GSM and IRA falls back to GSM.
TEST(SmsTe, SetUpChoosesModeAndCharacterSet) {
    struct Case {
        const char *modes, *charsets;
        int textMode, cs;
        const char *csCommand;
    } cases[] = {
        {"0,1", "\"GSM\",\"UCS2\",\"UTF-8\"", 0, SMSCS_GSM, "AT+CSCS=\"GSM\""},
        {"1", "\"GSM\",\"UCS2\"", 1, SMSCS_UCS2, "AT+CSCS=\"UCS2\""},
        {"1", "\"GSM\",\"UCS2\",\"UTF-8\"", 1, SMSCS_UTF8, "AT+CSCS=\"UTF-8\""},
        {"1", "\"GSM\",\"IRA\"", 1, SMSCS_GSM, "AT+CSCS=\"GSM\""},
    };
    for (const Case &c : cases) {
        // A fresh fixture per case keeps commands sent in earlier cases out of received(), which
        // would otherwise satisfy the search.
        Fx f;
        f.s.set("cmgf.supported", c.modes);
        f.s.set("charsets", c.charsets);
        ASSERT_EQ(SmsTe_init(f.te), 0) << c.modes << " " << c.charsets;
        int cs = -1;
        EXPECT_EQ(SmsTe_isTextMode(f.te, &cs), c.textMode) << c.charsets;
        EXPECT_EQ(cs, c.cs) << c.charsets;
        EXPECT_NE(f.s.received().find(c.csCommand), std::string::npos) << f.s.received();
    }
}

// The handset answers every +CMGL with ERROR, so the listing must read index by index; the generic
// profile holds six messages, and reading must stop at the sixth rather than walk the whole
// storage.
TEST(SmsTe, RefusedListingFallsBackToReadingByIndexUpToTheUsedCount) {
    Fx f;
    ASSERT_EQ(SmsTe_init(f.te), 0);
    f.s.control("reply +CMGL -1 \\r\\nERROR\\r\\n");
    // Clearing after set-up leaves only the listing's commands in received().
    f.s.clear();
    uint8_t buf[SMSPDU_TPDU_MAX];
    int len = 0, index = 0, stat = 0, n = 0;
    std::string indexes;
    for (int r = SmsTe_listBeg(f.te, buf, sizeof buf, &len, &index, &stat, SMSSTAT_ALL); r == 1;
         r = SmsTe_listNext(f.te, buf, sizeof buf, &len, &index, &stat)) {
        n++;
        indexes += std::to_string(index) + " ";
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(indexes, "1 2 3 4 5 6 ");
    std::string rx = f.s.received();
    // The trailing newline anchors the match to the end of the command line, so only an exact
    // AT+CMGR=6 or AT+CMGR=7 counts.
    EXPECT_NE(rx.find("AT+CMGR=6\n"), std::string::npos);
    EXPECT_EQ(rx.find("AT+CMGR=7\n"), std::string::npos) << "stops once the used count is reached";
}

// The profile puts an empty line before each PDU; both listing paths, and a single read, must skip
// it, and the listing must end with 0 rather than an error.
TEST(SmsTe, EmptyLineBeforeAPduIsPassedOver) {
    for (bool byIndex : {false, true}) {
        Fx f;
        f.s.set("sms.pduBlankLine", "1");
        ASSERT_EQ(SmsTe_init(f.te), 0);
        if (byIndex) f.s.control("reply +CMGL -1 \\r\\nERROR\\r\\n");
        uint8_t buf[SMSPDU_TPDU_MAX];
        int len = 0, index = 0, stat = 0, n = 0, r;
        for (r = SmsTe_listBeg(f.te, buf, sizeof buf, &len, &index, &stat, SMSSTAT_ALL); r == 1;
             r = SmsTe_listNext(f.te, buf, sizeof buf, &len, &index, &stat))
            n++;
        EXPECT_EQ(r, 0) << byIndex;
        EXPECT_EQ(n, 6) << byIndex;
        EXPECT_EQ(SmsTe_read(f.te, 1, buf, sizeof buf, &len, &stat), 1);
        EXPECT_GT(len, 0);
    }
}

// The canned +CMGL reply holds two entries whose PDU lines cannot give a message; each must come
// back as ERR_PARSE with its index set, and the listing must go on past it and end with 0.
TEST(SmsTe, ListedMessageThatDoesNotParseIsToldNotDropped) {
    Fx f;
    ASSERT_EQ(SmsTe_init(f.te), 0);
    f.s.control("reply +CMGL 1 \\r\\n+CMGL: 1,1,,3\\r\\nZZ\\r\\n+CMGL: 2,1,,0\\r\\n00\\r\\n\\r\\nOK\\r\\n");
    uint8_t buf[SMSPDU_TPDU_MAX];
    int len = 0, index = 0, stat = 0;
    EXPECT_EQ(SmsTe_listBeg(f.te, buf, sizeof buf, &len, &index, &stat, SMSSTAT_ALL), ERR_PARSE);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(SmsTe_listNext(f.te, buf, sizeof buf, &len, &index, &stat), ERR_PARSE)
        << "a PDU line without a message neither";
    EXPECT_EQ(index, 2);
    EXPECT_EQ(SmsTe_listNext(f.te, buf, sizeof buf, &len, &index, &stat), 0);
    // A bad PDU from +CMGR must be ERR_PARSE, never 0, since 0 would tell the caller the index is
    // empty.
    f.s.control("reply +CMGR=1 1 \\r\\n+CMGR: 1,,3\\r\\nZZ\\r\\n\\r\\nOK\\r\\n");
    EXPECT_EQ(SmsTe_read(f.te, 1, buf, sizeof buf, &len, &stat), ERR_PARSE) << "not an empty place";
}

// A stored message whose text begins like an unsolicited result code stays a
// message: the handlers on the link never see it.
TEST(SmsTe, TextBodiesThatLookLikeIndicationsAreNotTaken) {
    // Text mode with only the GSM set, so message bodies cross the link as plain text rather than
    // hex.
    Fx f;
    f.s.set("cmgf.supported", "1");
    f.s.set("charsets", "\"GSM\""); // texts as they are, not as hex
    ItfMng *mng = f.s.mng;
    OthSms *sms = OthSms_new(nullptr, mng, f.s.te);
    ASSERT_NE(sms, nullptr);
    // A captureless lambda can only reach a static counter; it is reset here so earlier runs in
    // the process do not count.
    static int rings;
    rings = 0;
    // Any RING the link takes as an unsolicited code increments the counter, which must stay 0
    // while the bodies are listed.
    AtTe_regCeEventHandle(f.s.te, "RING", nullptr, [](void *, const char *) { rings++; });
    const char *bodies[] = {"Ring me back", "+CMT: not a push", "+CDS 3 ok"};
    for (const char *b : bodies) ASSERT_GT(HandsetSim_deliverText(f.s.sim, "+4917012345", b), 0);
    MsRecItf *itf = &sms->itf;
    int index = 0;
    std::string texts;
    // The listing runs through OthSms's record interface, started with 1 and continued with 0, so
    // the whole stack above SmsTe sees the bodies.
    for (int r = MsRecItf_listBeg(itf, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(itf, nullptr, &index, 0)) {
        MsSmsRec rec;
        ASSERT_EQ(MsRecItf_listRead(itf, &rec, sizeof rec), (int)sizeof rec);
        texts += std::string(rec.text) + "|";
    }
    // Each body must come back whole and followed by the separator, not cut short or turned into
    // an indication.
    for (const char *b : bodies) EXPECT_NE(texts.find(std::string(b) + "|"), std::string::npos) << b << " in " << texts;
    EXPECT_EQ(rings, 0);
    AtTe_unregCeEventHandle(f.s.te, "RING");
    OthSms_delete(sms);
}

// "mr" sets the handset's reference counter: with 41 the send returns 42, and with 255 the
// reference wraps, which SmsTe reports as 256, the top of its 1 to 256 range.
TEST(SmsTe, SendGivesTheReferenceAndZeroBecomes256) {
    Fx f;
    ASSERT_EQ(SmsTe_init(f.te), 0);
    uint8_t tpdu[SMSPDU_TPDU_MAX];
    int len = submit("+4917012345", "hello", tpdu);
    ASSERT_GT(len, 0);
    f.s.set("mr", "41");
    EXPECT_EQ(SmsTe_send(f.te, tpdu, len, nullptr), 42);
    f.s.set("mr", "255");
    EXPECT_EQ(SmsTe_send(f.te, tpdu, len, "+491710760000"), 256);
}

TEST(SmsTe, OutsideTextNeverEndsOrChainsACommand) {
    Fx f;
    ASSERT_EQ(SmsTe_init(f.te), 0);
    f.s.clear();
    // Each address carries a quote, CR, LF, Ctrl-Z or ESC, any of which could end the +CSCA line
    // or start another command.
    const char *bad[] = {"+49\"\r\nAT+CPBW=1", "+49\rAT", "+49\nX", "+49\x1a", "+49\x1b"};
    for (const char *addr : bad) EXPECT_EQ(SmsTe_setSmsc(f.te, addr), ERR_ARG) << addr;
    // Refusals happen before anything is written to the link.
    EXPECT_EQ(f.s.received(), "") << "nothing reached the phone";
    uint8_t tpdu[SMSPDU_TPDU_MAX];
    int len = submit("+4917012345", "x", tpdu);
    // 39 digits, one more than SMSTE_SMSC_MAX (38).
    char longSmsc[40];
    memset(longSmsc, '1', 39);
    longSmsc[39] = 0;
    EXPECT_EQ(SmsTe_send(f.te, tpdu, len, longSmsc), ERR_ARG);
    EXPECT_EQ(f.s.received(), "");
    // A plain address is still accepted after the refusals.
    EXPECT_EQ(SmsTe_setSmsc(f.te, "+491710760000"), 0);
}

// In text mode the number goes into the command and the text follows the
// prompt up to Ctrl-Z: a text holding Ctrl-Z or ESC must not end the message
// early and run the rest as a command.
TEST(SmsTe, TextModeBodiesCannotChainACommand) {
    // With only GSM, control bytes are sent as "?" and the send succeeds; once UTF-8 is offered
    // they could go out as they are, so the send must be refused.
    struct Case {
        const char *charsets;
        bool refused; // else the control bytes went out as "?" of the GSM set
    } cases[] = {{"\"GSM\"", false}, {"\"GSM\",\"UTF-8\"", true}};
    for (const Case &c : cases) {
        Fx f;
        f.s.set("cmgf.supported", "1");
        f.s.set("charsets", c.charsets);
        ASSERT_EQ(SmsTe_init(f.te), 0);
        uint8_t tpdu[SMSPDU_TPDU_MAX];
        // A quote in the number would close the quoted number of AT+CMGS; the encoder may already
        // reject it, hence the guard on len.
        int len = submit("+49170\"", "x", tpdu);
        if (len > 0) { EXPECT_EQ(SmsTe_send(f.te, tpdu, len, nullptr), ERR_ARG); }
        const char *texts[] = {"stop\x1a"
                               "AT+CMGD=1",
                               "esc\x1b"
                               "AT+CMGD=2"};
        for (const char *t : texts) {
            len = submit("+4917012345", t, tpdu);
            ASSERT_GT(len, 0);
            int r = SmsTe_send(f.te, tpdu, len, nullptr);
            if (c.refused) {
                EXPECT_EQ(r, ERR_ARG) << t;
            } else {
                EXPECT_GT(r, 0) << t;
            }
        }
        std::string rx = f.s.received();
        // No line of the handset's log may begin with a smuggled AT+CMGD.
        EXPECT_EQ(rx.find("\nAT+CMGD"), std::string::npos) << rx;
        int used = -1;
        ASSERT_EQ(SmsTe_getWorkStor(f.te, nullptr, &used, nullptr), 0);
        // Six messages still stored shows nothing was deleted by the trailing commands.
        EXPECT_EQ(used, 6) << c.charsets;
    }
}

TEST(SmsTe, TextModeSendsUcs2AsHexAfterTheQuotedNumber) {
    Fx f;
    f.s.set("cmgf.supported", "1");
    f.s.set("charsets", "\"GSM\",\"UCS2\"");
    ASSERT_EQ(SmsTe_init(f.te), 0);
    uint8_t tpdu[SMSPDU_TPDU_MAX];
    int len = submit("+4917012345", "Grüße", tpdu);
    f.s.clear();
    EXPECT_GT(SmsTe_send(f.te, tpdu, len, nullptr), 0);
    std::string rx = f.s.received();
    EXPECT_NE(rx.find("AT+CMGS=\"+4917012345\""), std::string::npos) << rx;
    // The UCS2 form: four hex digits per character, twenty for the five characters of the text.
    EXPECT_NE(rx.find("0047007200FC00DF0065"), std::string::npos) << rx;
}

// First an unhindered erase must empty the storage; then a +CMS error on index 3 must yield
// ERR_REFUSED while every other message is still erased, leaving a used count of 1.
TEST(SmsTe, DeleteAllTellsARefusedEraseFromAnEmptyIndex) {
    {
        Fx f;
        ASSERT_EQ(SmsTe_init(f.te), 0);
        EXPECT_EQ(SmsTe_deleteAll(f.te), 0);
        int used = -1;
        ASSERT_EQ(SmsTe_getWorkStor(f.te, nullptr, &used, nullptr), 0);
        EXPECT_EQ(used, 0);
    }
    {
        Fx f;
        ASSERT_EQ(SmsTe_init(f.te), 0);
        f.s.control("reply +CMGD=3 1 \\r\\n+CMS ERROR: 302\\r\\n");
        EXPECT_EQ(SmsTe_deleteAll(f.te), ERR_REFUSED);
        int used = -1;
        ASSERT_EQ(SmsTe_getWorkStor(f.te, nullptr, &used, nullptr), 0);
        EXPECT_EQ(used, 1) << "only the refused message stayed";
    }
}

TEST(SmsTe, StorageSelectionAndItsCounts) {
    Fx f;
    ASSERT_EQ(SmsTe_init(f.te), 0);
    int used = -5, total = -5, stor = 0;
    // Storage 3 is refused, yet the outputs are still filled with the current storage's counts (50
    // in total).
    EXPECT_EQ(SmsTe_setWorkStor(f.te, 3, &used, &total), ERR_ARG);
    EXPECT_EQ(total, 50);
    // The SM storage of the generic profile holds 6 messages out of 30.
    EXPECT_EQ(SmsTe_setWorkStor(f.te, MS_STOR_SM, &used, &total), 0);
    EXPECT_EQ(used, 6);
    EXPECT_EQ(total, 30);
    EXPECT_EQ(SmsTe_getWorkStor(f.te, &stor, &used, &total), 0);
    EXPECT_EQ(stor, MS_STOR_SM);
    char smsc[40];
    EXPECT_EQ(SmsTe_getSmsc(f.te, smsc, sizeof smsc), 0);
    EXPECT_STREQ(smsc, "+491710760000");
}

} // namespace
