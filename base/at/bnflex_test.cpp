/*
 * Runs the BnfLex tokenizers, the AtLex wrapper and the GmcTe range parsers over in-memory streams
 * and compares the token codes and texts they return. Src keeps a text together with the memory
 * stream made from it, and Tok keeps one token buffer. all() reads tokens from a new stream until
 * the first negative code and records each code with its text. FaultAfter is a hand-built stream
 * whose reads return ERR_TIMEOUT once its bytes run out, so tests can check that lexer calls
 * return such read errors unchanged. Each test builds its own streams, so no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/absfile.h"
#include "base/at/atlex.h"
#include "base/bnflex.h"
#include "base/at/gmcrange.h"
#include "base/membuf.h"
#include "base/qelerr.h"

namespace {
// A memory stream over a copy of the text.
struct Src {
    // text is declared before af, so it is initialised first and text.data() already holds the
    // copy when the stream is created from it.
    std::string text;
    AbsFile *af;
    explicit Src(std::string t)
        : text(std::move(t)),
          af(AbsFileMem_new(text.data(), static_cast<int>(text.size()), static_cast<int>(text.size()), 0)) {}
    // Members are destroyed in reverse order, so the stream is deleted before the text it was made
    // from.
    ~Src() { AbsFileMem_delete(af); }
};

// Each test scope reuses one Tok across several lexer calls; text() copies what the buffer holds
// at that moment into a std::string.
struct Tok {
    StrBuf *sb = StrBuf_new(16);
    ~Tok() { StrBuf_delete(sb); }
    std::string text() const { return StrBuf_buf(sb); }
};

using Tokens = std::vector<std::pair<int, std::string>>;

// The limit of 50 reads stops a lexer that never returns a negative code from looping forever. The
// negative code is recorded too, so every expected list ends with it.
template <typename F> Tokens all(const std::string &text, F get) {
    Src s(text);
    Tok t;
    Tokens out;
    for (int i = 0; i < 50; ++i) {
        int code = get(s.af, t.sb);
        // A negative code is stored with an empty text rather than the buffer's contents, so
        // expectations do not depend on what the buffer holds after a failed read.
        out.emplace_back(code, code < 0 ? "" : t.text());
        if (code < 0) break;
    }
    return out;
}

// A stream whose every read fails with a link fault after the given bytes.
struct FaultAfter {
    // Brace-initialised, so every member not set in the constructor stays zeroed.
    AbsFile af{};
    std::string data;
    size_t pos = 0;
    explicit FaultAfter(std::string d) : data(std::move(d)) {
        // The lambdas capture nothing, so they convert to plain function pointers and find their
        // state through impl. impl points at this object, which therefore must not be copied or
        // moved once built.
        af.impl = this;
        af.getByte = [](AbsFile *f) {
            auto *self = static_cast<FaultAfter *>(f->impl);
            // A byte goes through unsigned char before int, so values above 127 stay non-negative
            // and cannot look like error codes. After the data is used up, every read returns
            // ERR_TIMEOUT and pos does not advance.
            return self->pos < self->data.size() ? static_cast<int>(static_cast<unsigned char>(self->data[self->pos++]))
                                                 : static_cast<int>(ERR_TIMEOUT);
        };
        af.ungetByte = [](AbsFile *f) {
            auto *self = static_cast<FaultAfter *>(f->impl);
            // Stepping back before the first byte fails with ERR_NOTOPEN; otherwise the last byte
            // read becomes readable again.
            if (self->pos == 0) return static_cast<int>(ERR_NOTOPEN);
            --self->pos;
            return 0;
        };
    }
};
} // namespace

// The third argument of BnfLex_get1 chooses which characters end a word and come back as
// one-character tokens.
TEST(BnfLex, TokenKinds) {
    auto get1 = [](AbsFile *a, StrBuf *t) { return BnfLex_get1(a, t, ":,"); };
    // A trace of "+CPBR: 1,\"Ann\"\r\n": word "+CPBR", ':' with its own code, word "1", ',', "Ann"
    // without its quotes under a code different from words, then CRLF as a single token, and -202
    // once the stream is exhausted.
    EXPECT_EQ(all("+CPBR: 1,\"Ann\"\r\n", get1),
              (Tokens{{257, "+CPBR"}, {':', ":"}, {257, "1"}, {',', ","}, {256, "Ann"}, {259, "\r\n"}, {-202, ""}}));
    // A CR followed by a letter: 13, and the letter starts the next token.
    EXPECT_EQ(all("\rA", get1), (Tokens{{13, "\r"}, {257, "A"}, {-202, ""}}));
    // A word runs over blanks to the next delimiter: "+CNUM: Line 1,..." names its line so.
    EXPECT_EQ(all("Line 1,\"+4930123\"", [](AbsFile *a, StrBuf *t) { return BnfLex_get1(a, t, ","); }),
              (Tokens{{257, "Line 1"}, {',', ","}, {256, "+4930123"}, {-202, ""}}));
    // Blanks among the delimiters end a word and are then skipped as blanks.
    EXPECT_EQ(all("12/05/2004 10:30", [](AbsFile *a, StrBuf *t) { return BnfLex_get1(a, t, ":/ "); }),
              (Tokens{{257, "12"},
                      {'/', "/"},
                      {257, "05"},
                      {'/', "/"},
                      {257, "2004"},
                      {257, "10"},
                      {':', ":"},
                      {257, "30"},
                      {-202, ""}}));
    // Without blanks a word runs over spaces up to the line end.
    EXPECT_EQ(all("a b\r\n", [](AbsFile *a, StrBuf *t) { return BnfLex_get2(a, t, nullptr, nullptr); }),
              (Tokens{{257, "a b"}, {259, "\r\n"}, {-202, ""}}));
}

// getExt and getQ differ only in how a backslash inside a quoted string is handled.
TEST(BnfLex, BackslashesInStringsAndWords) {
    // getExt: \" inside a string is a quote; getQ: the string ends there.
    auto ext = [](AbsFile *a, StrBuf *t) { return BnfLex_getExt(a, t, ",", nullptr, 0); };
    auto q = [](AbsFile *a, StrBuf *t) { return BnfLex_getQ(a, t, ",", nullptr, 0); };
    EXPECT_EQ(all("\"a\\\"b\"", ext), (Tokens{{256, "a\"b"}, {-202, ""}}));
    // getQ ends the string at the escaped quote, giving "a\\". "b" is then read as a word, and the
    // last quote opens a string that reaches the end of the stream and comes back empty.
    EXPECT_EQ(all("\"a\\\"b\"", q), (Tokens{{256, "a\\"}, {257, "b"}, {256, ""}, {-202, ""}}));
    // escapes 1: an escaped delimiter stays in the word.
    auto esc = [](AbsFile *a, StrBuf *t) { return BnfLex_getExt(a, t, ";", nullptr, 1); };
    // With escapes set to 1, the backslash is dropped and the ';' after it stays in the word, so
    // only the second ';' splits.
    EXPECT_EQ(all("Doe\\;Jr;John", esc), (Tokens{{257, "Doe;Jr"}, {';', ";"}, {257, "John"}, {-202, ""}}));
    // An unterminated string ends with what was read.
    EXPECT_EQ(all("\"open", ext), (Tokens{{256, "open"}, {-202, ""}}));
}

// Every call here passes a null token buffer. On an empty stream the readers return -202 and
// skipLine returns 0; a null stream returns -81.
TEST(BnfLex, EmptySourceAndMissingSource) {
    Src s("");
    EXPECT_EQ(BnfLex_get1(s.af, nullptr, ","), -202);
    EXPECT_EQ(BnfLex_getQ1(s.af, nullptr, ","), -202);
    EXPECT_EQ(BnfLex_skipLine(s.af, 1), 0);
    EXPECT_EQ(BnfLex_get1(nullptr, nullptr, ","), -81);
}

TEST(BnfLex, LinkFaultsPassThrough) {
    FaultAfter f("word");
    Tok t;
    // The stream fails before any delimiter ends the word, so get1 returns the read error instead
    // of the partial word.
    EXPECT_EQ(BnfLex_get1(&f.af, t.sb, ","), ERR_TIMEOUT); // the word was cut by the fault
    FaultAfter g("\r");
    // After a CR the lexer reads one more byte to tell a lone CR from CRLF, and that read's error
    // is returned.
    EXPECT_EQ(BnfLex_get1(&g.af, t.sb, ","), ERR_TIMEOUT);
    FaultAfter h("abc\r\n");
    // After CRLF getLine reads ahead to look for a folded continuation, so a failing read there is
    // returned even though the line itself is complete.
    EXPECT_EQ(BnfLex_getLine(&h.af, nullptr, 0), ERR_TIMEOUT);
    FaultAfter k("abc");
    // A failing read before any line end is returned, whereas the end of a memory stream gives 0,
    // as in the empty-source test.
    EXPECT_EQ(BnfLex_skipLine(&k.af, 0), ERR_TIMEOUT);
}

// A line that ends in CRLF followed by a space or tab continues on the next line with that blank
// dropped. rest is the next word after the line, so it also checks where getLine stopped.
TEST(BnfLex, GetLineJoinsFoldedLines) {
    const struct {
        const char *in, *line, *rest;
    } cases[] = {
        {"first\r\n second\r\nNEXT", "firstsecond", "NEXT"},
        {"tab\r\n\tbed\r\n", "tabbed", ""},
        {"say \"hi\" now\r\n", "say  now", ""}, // quoted strings are not part of a line
        {"last line", "last line", ""},
    };
    for (const auto &c : cases) {
        Src s(c.in);
        AbsFile *sink = MemBuf_new(16, 0);
        // The same code comes back for a last line that has no CRLF.
        EXPECT_EQ(BnfLex_getLine(s.af, sink, 0), 257);
        EXPECT_STREQ(MemBuf_buf(sink), c.line) << c.in;
        // The length counts the terminating 0 byte, for example "firstsecond" is 11 characters and
        // the length is 12.
        EXPECT_EQ(MemBuf_len(sink), static_cast<int>(strlen(c.line)) + 1); // with its 0 byte
        Tok t;
        std::string rest;
        // rest stays empty when get1 returns anything other than 257, for instance at the end of
        // the stream.
        if (BnfLex_get1(s.af, t.sb, nullptr) == 257) rest = t.text();
        EXPECT_EQ(rest, c.rest) << c.in;
        MemBuf_delete(sink);
    }
}

// The folded flag decides whether blank-led continuation lines are skipped with the line. A CR
// inside a line, or a CR before CRLF, does not end it early.
TEST(BnfLex, SkipLine) {
    const struct {
        const char *in;
        int folded;
        const char *next;
    } cases[] = {
        {"skip me\r\nNEXT", 0, "NEXT"},    {"skip\r\n more\r\nNEXT", 1, "NEXT"}, {"skip\r\n more\r\nNEXT", 0, "more"},
        {"cr\rinside\r\nNEXT", 0, "NEXT"}, {"double\r\r\nNEXT", 0, "NEXT"},
    };
    for (const auto &c : cases) {
        Src s(c.in);
        EXPECT_EQ(BnfLex_skipLine(s.af, c.folded), 0);
        Tok t;
        // The return code is ignored; only the text read after the skipped line is checked. With
        // folded 0, the blank before "more" is skipped by get1.
        BnfLex_get1(s.af, t.sb, nullptr);
        EXPECT_EQ(t.text(), c.next) << c.in;
    }
}

// Digit-only text such as "1" and "250" gets a code different from a word such as "x1". Each
// punctuation mark comes back as its own character, and the blank before ';' is skipped.
TEST(AtLex, NumbersWordsAndDelimiters) {
    EXPECT_EQ(all("(1-250),\"SM\",x1 ;", [](AbsFile *a, StrBuf *t) { return AtLex_do(a, t); }), (Tokens{{'(', "("},
                                                                                                        {258, "1"},
                                                                                                        {'-', "-"},
                                                                                                        {258, "250"},
                                                                                                        {')', ")"},
                                                                                                        {',', ","},
                                                                                                        {256, "SM"},
                                                                                                        {',', ","},
                                                                                                        {257, "x1"},
                                                                                                        {';', ";"},
                                                                                                        {-202, ""}}));
}

TEST(GmcRange, RangesAndNameRangeLists) {
    const struct {
        const char *in;
        int rc, first, last;
    } ranges[] = {
        {"1-250", 0, 1, 250}, {"(1-250)", 0, 1, 250}, {"(5-1)", 0, 1, 1}, {"(1-250", -1, 0, 0}, {"1,250", -1, 0, 0}};
    for (const auto &c : ranges) {
        Src s(c.in);
        int32_t r[2] = {};
        EXPECT_EQ(GmcTe_parseRange(s.af, r), c.rc) << c.in;
        if (c.rc == 0) {
            EXPECT_EQ(r[0], c.first) << c.in;
            EXPECT_EQ(r[1], c.last) << c.in;
        }
    }

    // The trailing CRLF is not ',', so the list ends after two entries.
    Src s("(\"SM\",(1-250)),(\"ME\",(1-500))\r\n");
    GmcNameRange e[8];
    ASSERT_EQ(GmcTe_parseNameRangeList(s.af, e), 2);
    EXPECT_STREQ(e[0].name, "SM");
    EXPECT_EQ(e[0].range[1], 250);
    EXPECT_STREQ(e[1].name, "ME");
    EXPECT_EQ(e[1].range[0], 1);
    EXPECT_EQ(e[1].range[1], 500);

    // The second entry lacks its ',' and parentheses, so the whole call returns -1 even though the
    // first entry parsed.
    Src bad("(\"SM\",(1-250)),(\"ME\" 1-500)");
    EXPECT_EQ(GmcTe_parseNameRangeList(bad.af, e), -1);

    // A long name is cut to 15 bytes; counting without entries goes past 8.
    std::string many;
    // Twelve entries, each with a 17-character name.
    for (int i = 0; i < 12; ++i) many += std::string(i ? "," : "") + "(\"ABCDEFGHIJKLMNOPQ\",1-2)";
    Src m(many);
    // With no array the limit is 100, so all 12 entries are counted.
    EXPECT_EQ(GmcTe_parseNameRangeList(m.af, nullptr), 12);
    Src m8(many);
    // With an array the call stops at 8 entries and returns 8, not -1; e has exactly 8 slots.
    EXPECT_EQ(GmcTe_parseNameRangeList(m8.af, e), 8);
    EXPECT_STREQ(e[7].name, "ABCDEFGHIJKLMNO");
}
