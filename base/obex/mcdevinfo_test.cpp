/*
 * These tests check McDevInfo_dec and McLine_read against in-memory sources: every key landing in
 * its own field, the handling of "*", overlong values, odd lines, and a source that fails
 * mid-read. They also check the three line endings and cutting in McLine_read. TextBuf supplies
 * the text as an AbsFile, and CutSource supplies a source that returns an error after some bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/obex/mcdevinfo.h"
#include "base/qelerr.h"
#include "platform/testing/cutsource.h"
#include "platform/testing/testbufs.h"

namespace {
// The text is wrapped in a TextBuf and decoded through its AbsFile. The decoder's result is
// returned.
int decode(const std::string &text, McDevInfo *d) {
    TextBuf b;
    b.set(text);
    return McDevInfo_dec(d, b.af);
}
} // namespace

TEST(McDevInfo, EveryKeyLandsInItsOwnField) {
    McDevInfo d;
    ASSERT_EQ(decode("MANU:Korvane\r\nMOD:K700\r\nOEM:Korvane OEM\r\nSN:351234567890123\r\n"
                     "FW-VERSION:fw 1.2\r\nSW-VERSION:sw 3.4\r\nHW-VERSION:hw 5\r\nIRMC-VERSION:1.1\r\n"
                     "PB-TYPE-TX:VCARD2.1\r\nPB-TYPE-RX:VCARD3.0\r\nCAL-TYPE-TX:VCAL1.0\r\ncal-type-rx:VCAL2\r\n"
                     "MSG-TYPE-TX:VMSG1.1\r\nMSG-TYPE-RX:VMSG2\r\nNOTE-TYPE-TX:VNOTE1.1\r\nNOTE-TYPE-RX:VNOTE2\r\n"
                     "INBOX:MULTIPLE\r\nMSG-SENT-BOX:YES\r\n",
                     &d),
              0);
    // Each row pairs a field with its expected text, so one loop checks all sixteen text fields.
    struct {
        const char *field, *want;
    } rows[] = {{d.manufacturer, "Korvane"}, {d.model, "K700"},         {d.oem, "Korvane OEM"},
                {d.serial, "351234567890123"}, {d.fwVersion, "fw 1.2"}, {d.swVersion, "sw 3.4"},
                {d.hwVersion, "hw 5"},     {d.irmcVersion, "1.1"},      {d.pbTypeTx, "VCARD2.1"},
                {d.pbTypeRx, "VCARD3.0"},  {d.calTypeTx, "VCAL1.0"},    {d.calTypeRx, "VCAL2"},
                {d.msgTypeTx, "VMSG1.1"},  {d.msgTypeRx, "VMSG2"},      {d.noteTypeTx, "VNOTE1.1"},
                {d.noteTypeRx, "VNOTE2"}};
    for (auto &r : rows) EXPECT_STREQ(r.field, r.want);
    EXPECT_EQ(d.inboxMultiple, 1);
    EXPECT_EQ(d.msgSentBox, 1);
}

TEST(McDevInfo, StarsLongValuesAndOddLinesAreHandled) {
    McDevInfo d;
    // Filling with 'x' shows that keys absent from the text, such as HW-VERSION, come out empty.
    memset(&d, 'x', sizeof d); // decoding clears what was there
    std::string longModel(100, 'M');
    // The text mixes several cases: a lone CR ends MSG-SENT-BOX, the SN value is trimmed of
    // spaces, and the last OEM line has an empty value and no line ending.
    ASSERT_EQ(decode("junk without colon\nUNKNOWN:1\nMANU:*\nMOD:" + longModel +
                         "\nSW-VERSION:12345678901234567890\nINBOX:SINGLE\nMSG-SENT-BOX:no\rSN: 42 \r\nOEM:",
                     &d),
              0);
    EXPECT_STREQ(d.manufacturer, "");
    EXPECT_EQ(std::string(d.model), longModel.substr(0, 63));
    EXPECT_STREQ(d.swVersion, "123456789012345");
    EXPECT_STREQ(d.serial, "42");
    EXPECT_STREQ(d.oem, "");
    EXPECT_STREQ(d.hwVersion, "");
    EXPECT_EQ(d.inboxMultiple, 0);
    EXPECT_EQ(d.msgSentBox, 0);
}

TEST(McDevInfo, ASourceErrorEndsTheDecode) {
    McDevInfo d;
    // The source fails after 16 bytes, within the second line. The first line is already stored
    // when the error is returned.
    CutSource src("MANU:Korvane\r\nMOD:K700\r\n", 16, ERR_TIMEOUT);
    EXPECT_EQ(McDevInfo_dec(&d, src.af()), ERR_TIMEOUT);
    EXPECT_STREQ(d.manufacturer, "Korvane");
}

TEST(McLine, LinesEndInAnyOfTheThreeWaysAndLongOnesAreCut) {
    TextBuf b;
    b.set("one\r\ntwo\nthree\rfour-is-long\r\n\r\nlast");
    char line[8];
    std::string got;
    // ERR_EOF comes only after the unterminated "last" line has been returned.
    for (int r; (r = McLine_read(b.af, line, sizeof line)) != ERR_EOF;) {
        ASSERT_GE(r, 0);
        got += std::string(line) + "|";
    }
    // "four-is" is the 8-byte buffer's seven characters. The empty line from the doubled CR LF is
    // kept as an empty entry.
    EXPECT_EQ(got, "one|two|three|four-is||last|");
}
