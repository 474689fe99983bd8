/*
 * Tests for decoding a store's information text into an McInfo record: record counts, sync levels,
 * anchor types and the optional field list between `<BEGIN>` and `<END>`. Plain key lines are
 * decoded through the `InfoDec` helper. Field rows are wrapped by `fields()`, checked entry by
 * entry, and also read once through a handset variant. Further cases check that rows beyond the
 * record's room are dropped, that a second decode resets everything, and that a source error stops
 * the decode but keeps what was already read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "msoth/mcinfo.h"
#include "platform/testing/cutsource.h"
#include "platform/testing/testbufs.h"

namespace {
// Owns one McInfo for a test case. `dec` hands the text to `McInfo_dec` through a TextBuf and
// returns its result unchanged.
struct InfoDec {
    McInfo *info;
    explicit InfoDec(int rows = 16) : info(McInfo_new(rows)) {}
    ~InfoDec() { McInfo_delete(info); }
    int dec(const std::string &text) {
        TextBuf b;
        b.set(text);
        return McInfo_dec(info, b.af);
    }
};

// Expected decode of one field row. `max` lists only the leading entries; the check loop expects 0
// for every slot up to index 8 beyond its size.
struct Row {
    int type, params;
    std::vector<int> max; // max[0..]
};

// Wraps rows in the X-IRMC-FIELDS header and the `<BEGIN>`/`<END>` markers; each row must bring
// its own line end.
std::string fields(const std::string &rows) { return "X-IRMC-FIELDS:\r\n<BEGIN>\r\n" + rows + "<END>\r\n"; }
} // namespace

// A fresh record already reports -1 for both counts, but 0 for free records.
TEST(McInfo, NewRecordHasUnknownCounts) {
    McInfo *i = McInfo_new(0);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->capacity, -1);
    EXPECT_EQ(i->used, -1);
    EXPECT_EQ(i->free, 0);
    EXPECT_EQ(i->fields, nullptr);
    EXPECT_EQ(i->maxFields, 0);
    McInfo_delete(i);
}

// Keys match case-insensitively, and counts accept hex and leading-zero octal ("0x10" gives 16,
// "010" gives 8). "*" or a non-number gives -1, and a missing Free-Records stays 0. The levels
// mask expected is wider than the IEL value (0x04 gives 0x07); a value with no matching level
// (0x03, decimal 10) keeps only 0x01.
TEST(McInfo, CountsLevelsAndAnchorTypes) {
    struct Case {
        const char *text;
        int capacity, used, free, levels, anchorTypes;
    } cases[] = {
        {"Total-Records:12\r\nMaximum-Records:500\r\nFree-Records:488\r\nIEL:0x08\r\nSAT:CC\r\n", 500, 12, 488, 0x0B, 1},
        {"total-records: 0x10\r\nMAXIMUM-RECORDS:*\r\nFree-Records:*\r\nIEL:0x10\r\nSAT:TS\r\n", -1, 16, -1, 0x0F, 2},
        {"Total-Records:010\nIEL:0x02\nSAT:CT\n", -1, 8, 0, 0x03, 3},
        {"IEL:0x04\r\nDID:1234\r\nHD:YES\r\n", -1, -1, 0, 0x07, 0},
        {"IEL:0x01\r\n", -1, -1, 0, 0x01, 0},
        {"IEL:010\r\n", -1, -1, 0, 0x01, 0},    // decimal ten, not octal eight: no level
        {"IEL:16\r\n", -1, -1, 0, 0x0F, 0},     // decimal 16 is 0x10
        {"IEL:0x03\r\n", -1, -1, 0, 0x01, 0},   // no such level: level 1 only
        {"Total-Records:many\r\n", -1, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        InfoDec d;
        ASSERT_EQ(d.dec(c.text), 0) << c.text;
        EXPECT_EQ(d.info->capacity, c.capacity) << c.text;
        EXPECT_EQ(d.info->used, c.used) << c.text;
        EXPECT_EQ(d.info->free, c.free) << c.text;
        EXPECT_EQ(d.info->levels, c.levels) << c.text;
        EXPECT_EQ(d.info->anchorTypes, c.anchorTypes) << c.text;
        EXPECT_EQ(d.info->fieldCount, 0) << c.text;
    }
}

// max[0] is the whole length: "=n" sets it, otherwise it is the sum of the bracketed parts (20+20
// gives 40; ADR's 40+20+10 gives 70). Components outside 1..7 are dropped, TITLE with no length
// gives -1, and BDAY defaults to 10.
TEST(McInfo, FieldRowsDecodeKindsBitsAndLengths) {
    struct Case {
        const char *line;
        Row row;
    } cases[] = {
        {"TEL;CELL:=20", {5, 0x140, {20}}},
        {"TEL:=20", {5, 0, {20}}},
        {"TEL;HOME:=30", {5, 0x801, {30}}},
        {"TEL;WORK;FAX:=30", {5, 0x402, {30}}}, // one location, one kind
        {"TEL;PREF;VOICE:=24", {5, 0x880, {24}}},
        {"tel;pager:=16", {5, 0x240, {16}}},
        {"EMAIL;INTERNET:=60", {6, 0x40, {60}}},
        {"EMAIL;HOME:=60", {6, 0x1, {60}}},
        {"URL:=100", {7, 0, {100}}},
        {"N[1=20;2=20]:", {3, 0, {40, 20, 20}}},
        {"N[1=20;2=20]:=32", {3, 0, {32, 20, 20}}},
        {"ADR;WORK[3=40;4=20;7=10]:", {8, 0x2, {70, 0, 0, 40, 20, 0, 0, 10}}},
        {"ADR[0=5;9=4;2=6]:", {8, 0, {6, 0, 6}}}, // components outside 1..7 are ignored
        {"ORG:x=50", {10, 0, {50}}},              // the length after one more token
        {"TITLE:", {11, 0, {-1}}},
        {"NOTE:=255", {12, 0, {255}}},
        {"BDAY:", {4, 0, {10}}},
        {"BDAY:=8", {4, 0, {8}}},
    };
    for (const Case &c : cases) {
        InfoDec d;
        ASSERT_EQ(d.dec(fields(std::string(c.line) + "\r\n")), 0) << c.line;
        ASSERT_EQ(d.info->fieldCount, 1) << c.line;
        const VcfFieldInfo &f = d.info->fields[0];
        EXPECT_EQ(f.type, c.row.type) << c.line;
        EXPECT_EQ(f.params, c.row.params) << c.line << std::hex << " got 0x" << f.params;
        // Nine slots are compared, so a stray value past the listed entries also fails.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(f.max[i], i < (int)c.row.max.size() ? c.row.max[i] : 0) << c.line << " max[" << i << "]";
    }
}

// A handset build reads one parameter its own way: the X65 phones' EMAIL;HOME
// is their plain e-mail field (no location); other rows read as always.
TEST(McInfo, TheX65BuildReadsEmailHomeAsNoLocation) {
    // Each row is decoded twice: with no variant (`std`) and with the X65 variant. The X65 result
    // for EMAIL;HOME equals the standard value of EMAIL;INTERNET, while unrelated rows read the
    // same both ways.
    struct Case {
        const char *line;
        int std, x65;
    } cases[] = {
        {"EMAIL;HOME:=60", 0x1, 0x40},       {"EMAIL;HOME;PREF:=60", 0x81, 0xC0},
        {"EMAIL;WORK:=60", 0x2, 0x2},        {"EMAIL;INTERNET:=60", 0x40, 0x40},
        {"TEL;HOME:=30", 0x801, 0x801},      {"ADR;HOME:=80", 0x1, 0x1},
    };
    const McVar *x65 = McVar_get("SiemensX65");
    ASSERT_NE(x65, nullptr);
    for (const Case &c : cases) {
        for (const McVar *var : {(const McVar *)nullptr, x65}) {
            McInfo *info = McInfo_new(4);
            TextBuf b;
            b.set(fields(std::string(c.line) + "\r\n"));
            ASSERT_EQ(McInfo_decVar(info, b.af, var), 0) << c.line;
            ASSERT_EQ(info->fieldCount, 1) << c.line;
            EXPECT_EQ(info->fields[0].params, var ? c.x65 : c.std) << c.line << (var ? " x65" : " std");
            McInfo_delete(info);
        }
    }
}

// Room for three rows. Text before `<BEGIN>` is ignored, and rows without a colon, with a
// non-numeric or unclosed bracket, or with a non-numeric length are skipped. That leaves N, EMAIL
// and URL, and NOTE falls beyond the room.
TEST(McInfo, FieldListSkipsWhatItCannotUseAndKeepsItsBound) {
    InfoDec d(3);
    ASSERT_EQ(d.dec("Total-Records:2\r\nX-IRMC-FIELDS:\r\nbefore the list\r\n<BEGIN>\r\n"
                    "N:=40\r\nPHOTO:=1000\r\nTEL;CELL=20\r\nADR[1=x]:\r\nADR[1=4:\r\nTEL;CELL:=abc\r\n"
                    "EMAIL:=50\r\nURL:=60\r\nNOTE:=70\r\n<END>\r\nMaximum-Records:9\r\n"),
              0);
    ASSERT_EQ(d.info->fieldCount, 3); // rows beyond the room are dropped
    EXPECT_EQ(d.info->fields[0].type, 3);
    EXPECT_EQ(d.info->fields[1].type, 6);
    EXPECT_EQ(d.info->fields[2].type, 7);
    EXPECT_EQ(d.info->capacity, 9); // keys after the list are read again
    EXPECT_EQ(d.info->used, 2);

    // With no room at all, a valid row still yields zero fields and no error.
    InfoDec none(0);
    ASSERT_EQ(none.dec(fields("N:=40\r\n")), 0);
    EXPECT_EQ(none.info->fieldCount, 0);
}

// The second text has no counts, levels or anchor types, so every value from the first decode
// returns to its initial state.
TEST(McInfo, DecodingAgainReplacesTheRecord) {
    InfoDec d;
    ASSERT_EQ(d.dec("Maximum-Records:5\r\nIEL:0x08\r\nSAT:CT\r\n" + fields("N:=40\r\nTEL;CELL:=20\r\n")), 0);
    ASSERT_EQ(d.info->fieldCount, 2);
    ASSERT_EQ(d.dec(fields("NOTE:=10\r\n")), 0);
    EXPECT_EQ(d.info->fieldCount, 1);
    EXPECT_EQ(d.info->fields[0].type, 12);
    EXPECT_EQ(d.info->capacity, -1);
    EXPECT_EQ(d.info->levels, 0);
    EXPECT_EQ(d.info->anchorTypes, 0);
}

TEST(McInfo, ASourceErrorEndsTheDecodeWithIt) {
    InfoDec d;
    std::string text = "Maximum-Records:5\r\n" + fields("N:=40\r\nTEL;CELL:=20\r\n");
    // The source fails with ERR_CLOSED at the offset of "TEL". The count and the N row were read
    // before that point and stay in the record.
    CutSource src(text, (int)text.find("TEL"), ERR_CLOSED);
    EXPECT_EQ(McInfo_dec(d.info, src.af()), ERR_CLOSED);
    EXPECT_EQ(d.info->capacity, 5);
    EXPECT_EQ(d.info->fieldCount, 1);
}
