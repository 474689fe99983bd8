/*
 * Checks the date and address helpers against fixed tables. It covers automation day counts in
 * both directions and rounding near midnight. It checks vCard date texts, which fall back to the
 * empty-field date on failure. It checks the stored time text with and without thousandths, and
 * both street texts built from a post-office box, extended address and street.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/qelerr.h"
#include "pim/common/pimdate.h"

namespace {
// Builds a valid DbTime without thousandths (milli -1), so its stored text has no fraction.
DbTime ymd(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    DbTime t;
    t.year = y, t.month = m, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.valid = true;
    return t;
}
} // namespace

TEST(PimDate, DayCountsMatchTheAutomationDates) {
    struct Case {
        DbTime t;
        double date;
    } cases[] = {
        {ymd(1899, 12, 30), 0.0},     {ymd(1900, 1, 1), 2.0},
        {ymd(2003, 12, 24), 37979.0}, {ymd(2003, 12, 24, 18), 37979.75},
        {ymd(4501, 1, 1), 949998.0},  {ymd(1899, 12, 29, 6), -1.25}, // before the epoch the time still counts forward
        {ymd(100, 1, 1), -657434.0},
    };
    // Each date must also come back from its day count to the same text, negative counts included.
    for (const Case &c : cases) {
        SCOPED_TRACE(DbTime_toText(c.t));
        OleDate d = OleDate_fromTime(c.t);
        ASSERT_EQ(d.status, OLEDATE_VALID);
        EXPECT_DOUBLE_EQ(d.date, c.date);
        DbTime back = OleDate_toTime(d);
        EXPECT_EQ(DbTime_toText(back), DbTime_toText(c.t));
    }
    // 2003 is not a leap year, year 99 lies below the range, and a default DbTime has year 0.
    EXPECT_EQ(OleDate_fromTime(ymd(2003, 2, 29)).status, OLEDATE_INVALID);
    EXPECT_EQ(OleDate_fromTime(ymd(99, 12, 31)).status, OLEDATE_INVALID);
    EXPECT_EQ(OleDate_fromTime(DbTime()).status, OLEDATE_INVALID);
    EXPECT_FALSE(OleDate_toTime(OleDate()).valid);
    // A time a hair below midnight rounds to the next day, not to second 86400.
    OleDate almost{37979.0 + 86399.9 / 86400.0, OLEDATE_VALID};
    EXPECT_EQ(DbTime_toText(OleDate_toTime(almost)), "2003-12-25 00:00:00");
    EXPECT_EQ(DbTime_toText(OleDate_toTimeMs(almost)), "2003-12-24 23:59:59.900");
    // 86399.9996 seconds rounds to 86400000 thousandths, so even the millisecond form moves to the
    // next day.
    OleDate hair{37979.0 + 86399.9996 / 86400.0, OLEDATE_VALID};
    EXPECT_EQ(DbTime_toText(OleDate_toTimeMs(hair)), "2003-12-25 00:00:00.000");
    // Thousandths go there and back.
    OleDate third{37979.5 + 0.3 / 86400.0, OLEDATE_VALID};
    // Going to thousandths, back to a day count and out again keeps .300, even though the day
    // fraction is not exact in binary.
    EXPECT_EQ(DbTime_toText(OleDate_toTimeMs(OleDate_fromTime(OleDate_toTimeMs(third)))), "2003-12-24 12:00:00.300");
    EXPECT_DOUBLE_EQ(OleDate_none().date, 949998.0);
}

TEST(PimDate, ParseVcardDateTable) {
    struct Case {
        const char *text;
        int rc;
        const char *when; // as stored; "" for the no-date value
    } cases[] = {
        {"20031224", ERR_OK, "2003-12-24 00:00:00"},
        {"2003-12-24", ERR_OK, "2003-12-24 00:00:00"},
        {" 2003-12-24 ", ERR_OK, "2003-12-24 00:00:00"},
        {"2003-12-24T10:11:12Z", ERR_OK, "2003-12-24 10:11:12"},
        {"2003-12-24T101112", ERR_OK, "2003-12-24 10:11:12"},
        {"20031224T101112Z", ERR_OK, "2003-12-24 00:00:00"}, // the eight digits decide
        {"2004-02-29", ERR_OK, "2004-02-29 00:00:00"},
        {"", ERR_ARG, ""},
        {"no date here", ERR_ARG, ""},
        {"20031324", ERR_ARG, ""}, // month 13
        {"20030230", ERR_ARG, ""},
        {"2003-12-24T25:00", ERR_ARG, ""},
        {"2003-1-2", ERR_ARG, ""},
        {"0099-12-24", ERR_ARG, ""},
        {nullptr, ERR_ARG, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // d starts as 123.0 and invalid, so each case shows that ParseVcardDate writes out on
        // every path.
        OleDate d{123.0, OLEDATE_INVALID};
        EXPECT_EQ(ParseVcardDate(c.text, &d), c.rc);
        // A failure also leaves a valid date: the empty-field value 4501-01-01.
        ASSERT_EQ(d.status, OLEDATE_VALID);
        if (c.rc == ERR_OK)
            EXPECT_EQ(DbTime_toText(OleDate_toTime(d)), c.when);
        else
            EXPECT_EQ(DbTime_toText(OleDate_toTime(d)), "4501-01-01 00:00:00");
    }
    // Without out the answer is ERR_BADTAG, even for a good text.
    EXPECT_EQ(ParseVcardDate("20031224", nullptr), ERR_BADTAG);
}

TEST(PimDate, StoredTimeText) {
    EXPECT_EQ(DbTime_toText(ymd(2004, 5, 6, 7, 8, 9)), "2004-05-06 07:08:09");
    EXPECT_EQ(DbTime_toText(DbTime()), "");
    EXPECT_EQ(DbTime_toText(DbTime_fromText("2004-05-06 07:08:09")), "2004-05-06 07:08:09");
    // A text with no fraction leaves milli at -1; ".000" is kept as milli 0 and written back.
    EXPECT_EQ(DbTime_fromText("2004-05-06 07:08:09").milli, -1);
    EXPECT_EQ(DbTime_toText(DbTime_fromText("2004-05-06 07:08:09.000")), "2004-05-06 07:08:09.000");
    EXPECT_EQ(DbTime_fromText("2004-05-06 07:08:09.042").milli, 42);
    // Rejected: a date alone, month 13, any trailing character, and any fraction that is not
    // exactly three digits.
    for (const char *bad : {"", "2004-05-06", "2004-13-06 07:08:09", "2004-05-06 07:08:09x", "garbage",
                            "2004-05-06 07:08:09.", "2004-05-06 07:08:09.4", "2004-05-06 07:08:09.4x2",
                            "2004-05-06 07:08:09.1234"})
        EXPECT_FALSE(DbTime_fromText(bad).valid) << bad;
}

TEST(PimDate, StreetTextFromTheFirstThreeComponents) {
    char out[512];
    std::string cut(200, 's');
    struct Case {
        const char *pobox, *extended, *street, *text;
    } cases[] = {
        {"", "", "Main St. 1", ";;Main St. 1;;;;"},
        {"PO 12", "Bldg; 4", "Main St. 1", "PO 12;Bldg\\; 4;Main St. 1;;;;"},
        {nullptr, nullptr, nullptr, ";;;;;;"},
    };
    // The ADR value has seven components separated by ';', the last four empty here, and a ';'
    // inside a component comes out as "\;".
    for (const Case &c : cases) {
        int n = MakeVcardAddr(c.pobox, c.extended, c.street, out, sizeof out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(n, (int)strlen(c.text));
    }
    // A 200-byte street is cut to its first 127 bytes.
    MakeVcardAddr("", "", cut.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), ";;" + cut.substr(0, 127) + ";;;;");
}

TEST(PimDate, StreetLinesKeepTheTextsUnescaped) {
    struct Case {
        const char *pobox, *extended, *street, *text;
    } cases[] = {
        {"", "", "Main St. 1", "Main St. 1"},
        {"PO 12", "Bldg; 4", "Main St. 1", "PO 12\r\nBldg; 4\r\nMain St. 1"},
        {nullptr, "Bldg 4", "", "Bldg 4"},
        {nullptr, nullptr, nullptr, ""},
    };
    // Unlike the ADR value, the lines keep "Bldg; 4" unescaped, and null or empty parts add no CR
    // LF.
    for (const Case &c : cases) EXPECT_EQ(StreetLines(c.pobox, c.extended, c.street), c.text);
}
