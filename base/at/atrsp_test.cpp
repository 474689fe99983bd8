/*
 * Tests AtRsp through gtest: each test builds an iterator over a literal reply, then calls the
 * line and field readers in a fixed order and checks their return codes and values. Fields runs a
 * table in which a string of kind letters picks the reader for each step, and the values read are
 * joined with "|", with "!" where a reader refused. The It wrapper deletes its iterator when the
 * test's scope ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/at/atrsp.h"
#include "base/bnflex.h"
#include "base/qelerr.h"

namespace {
// Owns one iterator, made with n = -1 so the text is taken up to its terminator.
struct It {
    AtRsp *it;
    explicit It(const char *text) : it(AtRsp_new(text, -1)) {}
    ~It() { AtRsp_delete(it); }
};
} // namespace

TEST(AtRsp, LinesByPrefix) {
    It r("AT+CPBR=1,3\r\n+CPBR: 1,\"111\",129,\"Ann\"\r\n\r\n+cpbr: 3,\"333\",129,\"Cy\"\r\nOK\r\n");
    int idx = 0;
    ASSERT_EQ(AtRsp_line(r.it, "+CPBR:"), 0);
    EXPECT_EQ(AtRsp_num(r.it, &idx), 0);
    EXPECT_EQ(idx, 1);
    ASSERT_EQ(AtRsp_line(r.it, "+CPBR:"), 0); // the prefix ignores case; empty lines are passed
    EXPECT_EQ(AtRsp_num(r.it, &idx), 0);
    EXPECT_EQ(idx, 3);
    // Only the OK line is left, so no third +CPBR line is found.
    EXPECT_EQ(AtRsp_line(r.it, "+CPBR:"), ERR_PARSE);
    // Without a prefix the first line is current from the start.
    It one("+CNUM: Line 1,\"+4930123\",145");
    // With no AtRsp_line call the cursor is at the first line's start, so the "+CNUM:" header must
    // be passed before the fields.
    EXPECT_EQ(AtRsp_header(one.it), 1);
    EXPECT_EQ(AtRsp_str(one.it, nullptr, 0), BNFLEX_WORD);
    EXPECT_STREQ(AtRsp_text(one.it), "Line 1");
    EXPECT_EQ(AtRsp_str(one.it, nullptr, 0), BNFLEX_QUOTED);
    EXPECT_STREQ(AtRsp_text(one.it), "+4930123");
    EXPECT_EQ(AtRsp_num(one.it, &idx), 0);
    EXPECT_EQ(idx, 145);
    EXPECT_EQ(AtRsp_more(one.it), 0);
    // Every field was read, so a further read finds the line's end.
    EXPECT_EQ(AtRsp_str(one.it, nullptr, 0), ERR_PARSE);
}

TEST(AtRsp, Fields) {
    const struct {
        const char *in;
        const char *kinds; // n number, s string, r range, k skip, l( list begin, ) list end, R rest
        const char *want;  // the values read, "|" after each; "!" where the reader refused
    } cases[] = {
        {"1, \"a,b\" , bare text ,", "nsss", "1|a,b|bare text||"},
        {"12,,-3", "nsn", "12||-3|"},
        {"99999999999,x", "nn", "2147483647|!|"},
        {"\"7\",x", "ns", "!|7|"}, // a quoted number is a string
        {"(1-250),5-2,(3-4", "rrr", "1-250|2-2|!|"},
        {"(\"SM\",\"ME\"),\"SM\"", "l(ss)s", "(|SM|ME|)|SM|"},
        {"(\"SM\",(1-5)),9", "kn", "k|9|"},
        {"(\"SM\",\"ME\",\"ON\"),9", "l(s)n", "(|SM|)|9|"},
        {"3,Bob, Jr ", "nR", "3|Bob, Jr|"},
        {"", "s", "!|"},
    };
    // Each case gets a fresh iterator and reads its only line without AtRsp_line.
    for (const auto &c : cases) {
        It r(c.in);
        std::string got;
        for (const char *k = c.kinds; *k; k++) {
            int rc = 0, v = 0, a = 0, b = 0;
            std::string val;
            switch (*k) {
            case 'n':
                rc = AtRsp_num(r.it, &v);
                val = std::to_string(v);
                break;
            case 's':
                rc = AtRsp_str(r.it, nullptr, 0);
                val = AtRsp_text(r.it);
                break;
            case 'r':
                rc = AtRsp_range(r.it, &a, &b);
                val = std::to_string(a) + "-" + std::to_string(b);
                break;
            case 'k':
                rc = AtRsp_skip(r.it);
                val = "k";
                break;
            case 'l':
                rc = AtRsp_listBeg(r.it);
                // "l" also consumes the letter after it, so "l(" counts as one step.
                val = *++k == '(' ? "(" : "?";
                break;
            case ')':
                rc = AtRsp_listEnd(r.it);
                val = ")";
                break;
            case 'R':
                // AtRsp_rest returns a length, so only a negative value is taken as a refusal.
                rc = AtRsp_rest(r.it, nullptr, 0) < 0 ? -1 : 0;
                val = AtRsp_text(r.it);
                break;
            }
            // For "12,,-3" read as "nsn": 12, an empty bare string, then -3 give "12||-3|".
            got += (rc < 0 ? "!" : val) + "|";
        }
        EXPECT_EQ(got, c.want) << c.in;
    }
}

TEST(AtRsp, RefusedFieldLeavesTheCursor) {
    It r("abc,7");
    int v = 0;
    EXPECT_EQ(AtRsp_num(r.it, &v), ERR_PARSE);
    char out[2];
    // Two bytes hold "a" and its terminator, while AtRsp_text keeps the whole "abc".
    EXPECT_EQ(AtRsp_str(r.it, out, sizeof out), BNFLEX_WORD); // bounded copy, whole text kept
    EXPECT_STREQ(out, "a");
    EXPECT_STREQ(AtRsp_text(r.it), "abc");
    // The refused number left the cursor on "abc"; the string read took that field and its comma,
    // so 7 comes next.
    EXPECT_EQ(AtRsp_num(r.it, &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(AtRsp_reset(r.it, "-2147483648999", -1), 0);
    EXPECT_EQ(AtRsp_num(r.it, &v), 0);
    // A value below the int range is bounded to -INT_MAX, not to INT_MIN.
    EXPECT_EQ(v, -INT_MAX);
}
