#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/absfile.h"
#include "base/iso8601date.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/vcalalarm.h"
#include "base/vcaldur.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"
#include "base/vpi.h"
#include "base/vpistrmdec.h"
#include "base/csutil.h"
#include "platform/testing/testbufs.h"

namespace {
struct Buf : TextBuf {
    Buf() : TextBuf(256) {}
};

struct Read {
    int rc;
    VpiProp prop;
    VpiParams params;
    std::string value;
};

std::vector<Read> readAll(const std::string &text, int size = 256, int mode = VPI_MODE_RAW) {
    Buf b;
    b.set(text);
    std::vector<Read> out;
    for (int i = 0; i < 40; ++i) {
        Read r;
        std::vector<char> v(static_cast<size_t>(size));
        r.rc = Vpi_get(b.af, &r.prop, &r.params, v.data(), size, nullptr, mode);
        r.value = v.data();
        out.push_back(r);
        if (r.rc <= 0 && r.rc != ERR_CONVERT) break;
    }
    return out;
}

std::string put(int id, const char *value, int flags = 0, const VpiParams *params = nullptr) {
    Buf b;
    EXPECT_EQ(Vpi_put(b.af, id, params, value, flags), 0);
    return b.text();
}
} // namespace

TEST(VpiWrite, FlagsChooseCharsetAndEncoding) {
    const struct {
        int id;
        const char *value;
        int flags;
        const char *line;
    } cases[] = {
        {VPI_TEL, "+123", 0, "TEL:+123\r\n"},
        {VPI_N, "M\xC3\xBCller;Hans", 0, "N;CHARSET=UTF-8:M\xC3\xBCller;Hans\r\n"},
        // Two lines: quoted-printable with the line end escaped (upper-case
        // digits, as RFC 2045 asks and strict readers need).
        {VPI_NOTE, "caf\xC3\xA9\r\nbar", 0, "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:caf=C3=A9=0D=0Abar\r\n"},
        // A bare LF would end the property line: it is escaped as well.
        {VPI_NOTE, "a\nb=c", 0, "NOTE;ENCODING=QUOTED-PRINTABLE:a=0Ab=3Dc\r\n"},
        // Given flags are dropped for ASCII; the local code page writes no parameter.
        {VPI_NOTE, "plain", VPI_FL_UTF8 | VPI_FL_BASE64, "NOTE:plain\r\n"},
        {VPI_NOTE, "caf\xC3\xA9", VPI_FL_LOCAL, "NOTE:caf\xC3\xA9\r\n"},
        // UCS-2 bytes hold NULs: they travel quoted-printable.
        {VPI_NOTE, "\xC3\xA9", VPI_FL_UCS2, "NOTE;ENCODING=QUOTED-PRINTABLE:=00=E9\r\n"},
        {VPI_BEGIN, "VCARD", VPI_FL_UTF8 | VPI_FL_QP, "BEGIN:VCARD\r\n"},
        {VPI_EMAIL, "", 0, "EMAIL:\r\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(put(c.id, c.value, c.flags), c.line) << c.value;
}

TEST(VpiWrite, ParametersAndRefusals) {
    VpiParams p;
    Vpi_clearParams(&p);
    Vpi_addParam(&p, VPI_PK_TYPE, VPI_TYPE_CELL);
    Vpi_addParam(&p, VPI_PK_TYPE, VPI_TYPE_VOICE);
    Vpi_addParam(&p, VPI_PK_CHARSET, VPI_CS_UTF8); // charset entries come from the flags only
    Vpi_addParamText(&p, nullptr, "X-CUSTOM");
    Vpi_addParamText(&p, "TYPE", "INTERNET");
    EXPECT_EQ(put(VPI_TEL, "+1", 0, &p), "TEL;CELL;VOICE;X-CUSTOM;TYPE=INTERNET:+1\r\n");
    for (int i = 5; i < 8; ++i) EXPECT_EQ(Vpi_addParam(&p, VPI_PK_TYPE, VPI_TYPE_HOME), 0);
    EXPECT_EQ(Vpi_addParam(&p, VPI_PK_TYPE, VPI_TYPE_HOME), ERR_FULL);

    Buf b;
    EXPECT_EQ(Vpi_put(b.af, 99, nullptr, "x", 0), ERR_ARG);
    EXPECT_EQ(Vpi_put(b.af, VPI_PHOTO, nullptr, "x", 0), ERR_NOTOPEN);
    EXPECT_EQ(Vpi_putBin(b.af, VPI_NOTE, nullptr, nullptr, 0), ERR_NOTOPEN);
    EXPECT_EQ(b.text(), "");
    VpiParams url;
    Vpi_clearParams(&url);
    Vpi_addParam(&url, VPI_PK_VALUE, VPI_VAL_URL);
    EXPECT_EQ(put(VPI_PHOTO, "http://x/y.jpg", 0, &url), "PHOTO;VALUE=URL:http://x/y.jpg\r\n");
    // An alarm's value is text.
    EXPECT_EQ(put(VPI_AALARM, "20040506T101112;;;Wake"), "AALARM:20040506T101112;;;Wake\r\n");
    EXPECT_EQ(Vpi_putName(b.af, "X-IRMC-LUID", nullptr, "7", 0), 0);
    EXPECT_EQ(b.text(), "X-IRMC-LUID:7\r\n");
    EXPECT_EQ(Vpi_putName(b.af, "BAD:NAME", nullptr, "7", 0), ERR_ARG);
}

// Long values fold: quoted-printable with soft line breaks, base64 with CR LF
// and a tab, ended by an empty line; every physical line holds at most 100
// value characters after the first.
TEST(VpiWrite, FoldingAndRoundTrip) {
    std::string longText(250, 'x');
    longText[120] = ' ';
    std::string w = put(VPI_NOTE, longText.c_str());
    EXPECT_EQ(w.rfind("NOTE;ENCODING=QUOTED-PRINTABLE:", 0), 0u);
    size_t lines = 0;
    for (size_t pos = 0; (pos = w.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
    EXPECT_EQ(lines, 3u);
    auto r = readAll(w, 512);
    EXPECT_EQ(r[0].value, longText);
    EXPECT_EQ(r[0].rc, 250);

    std::string bin;
    for (int i = 0; i < 300; ++i) bin += static_cast<char>(i * 7);
    Buf src, dst;
    src.set(bin);
    ASSERT_EQ(Vpi_putBin(dst.af, VPI_PHOTO, nullptr, src.af, 0), 0);
    std::string text = dst.text();
    EXPECT_EQ(text.rfind("PHOTO;ENCODING=BASE64:", 0), 0u);
    EXPECT_NE(text.find("\r\n\t"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    Buf in, sink;
    in.set(text + "TEL:1\r\n");
    VpiProp prop;
    EXPECT_EQ(Vpi_get(in.af, &prop, nullptr, nullptr, 0, sink.af, 0), 300);
    EXPECT_EQ(sink.text(), bin);
    EXPECT_EQ(AbsFile_tell(sink.af), 0);
    char v[16];
    EXPECT_EQ(Vpi_get(in.af, &prop, nullptr, v, sizeof v, nullptr, VPI_MODE_RAW), 1);
    EXPECT_EQ(prop.id, VPI_TEL);
}

TEST(VpiRead, PropertiesParametersAndValues) {
    auto r = readAll("TEL;TYPE=CELL;VOICE:+123\r\n"
                     "item1.EMAIL;INTERNET;X-Foo=bar:a@b.c\r\n"
                     "NOTE:say \"hi\" now\r\n"
                     "EMAIL:\r\n"
                     "ORG:one\r\n two\r\n"
                     "X-IRMC-LUID:0012\r\n"
                     "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BC=\r\nller=0D=0Asnake_case\r\n"
                     "N;QUOTED-PRINTABLE:a=3d=\r\n b\r\n"
                     "TEL;HOME\r\n"
                     "END:VCARD");
    ASSERT_GE(r.size(), 10u);
    EXPECT_EQ(r[0].prop.id, VPI_TEL);
    EXPECT_EQ(r[0].rc, 4);
    EXPECT_EQ(r[0].value, "+123");
    EXPECT_EQ(Vpi_hasParam(&r[0].params, VPI_PK_TYPE, VPI_TYPE_CELL), 1);
    EXPECT_EQ(r[0].params.e[0].value, VPI_TYPE_CELL);
    EXPECT_EQ(r[0].params.e[1].value, VPI_TYPE_VOICE);
    EXPECT_EQ(r[0].params.e[2].kind, 0);

    EXPECT_EQ(r[1].prop.id, VPI_EMAIL);
    EXPECT_STREQ(r[1].params.e[0].text, "INTERNET");
    EXPECT_EQ(r[1].params.e[0].kind, VPI_PK_TEXT);
    EXPECT_STREQ(r[1].params.e[1].name, "X-FOO");
    EXPECT_STREQ(r[1].params.e[1].text, "bar");

    EXPECT_EQ(r[2].value, "say \"hi\" now"); // quoted strings stay in values
    EXPECT_EQ(r[3].rc, 1);                   // an empty value is still a property
    EXPECT_EQ(r[3].value, "");
    EXPECT_EQ(r[4].value, "onetwo");
    EXPECT_EQ(r[5].prop.id, 0);
    EXPECT_STREQ(r[5].prop.name, "X-IRMC-LUID");
    EXPECT_EQ(r[5].value, "0012");
    EXPECT_EQ(r[6].value, "M\xC3\xBCller\r\nsnake_case"); // soft break joins; "_" is literal
    EXPECT_EQ(r[7].value, "a= b");                        // after a soft break a blank is data
    EXPECT_EQ(r[8].prop.id, VPI_TEL);                     // a line without ":"
    EXPECT_EQ(r[8].rc, 1);
    EXPECT_EQ(r[9].prop.id, VPI_END);
    EXPECT_EQ(r[9].value, "VCARD");
    EXPECT_EQ(r.back().rc, ERR_EOF);
}

TEST(VpiRead, CharsetsAndBadLines) {
    // Latin-1 named by its charset; UTF-7; UCS-2 in quoted-printable; bare LF line ends.
    auto r = readAll("N;CHARSET=ISO-8859-1:M\xFCller\n"
                     "NOTE;CHARSET=UTF-7:A+ZeVnLIqe-.\n"
                     "NOTE;CHARSET=UCS2;ENCODING=QUOTED-PRINTABLE:=00=E9=00a\n"
                     ";broken line\r\n"
                     "TEL:5\r\n");
    EXPECT_EQ(r[0].value, "M\xC3\xBCller");
    EXPECT_EQ(r[1].value, "A\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.");
    EXPECT_EQ(r[2].value, "\xC3\xA9"
                          "a");
    EXPECT_EQ(r[3].rc, ERR_CONVERT); // skipped, the caller reads on
    EXPECT_EQ(r[4].value, "5");
    EXPECT_EQ(r[4].prop.id, VPI_TEL);

    // A value is cut to the buffer without splitting a character.
    auto small = readAll("NOTE:\xC3\xA9\xC3\xA9\r\n", 4);
    EXPECT_EQ(small[0].value, "\xC3\xA9");
    // Without mode 4 a value without charset comes from the local code page.
    CsUtil_setLocalCharset("ISO-8859-1");
    auto local = readAll("NOTE:\xE9t\xE9\r\n", 64, 0);
    CsUtil_setLocalCharset(nullptr);
    EXPECT_EQ(local[0].value, "\xC3\xA9t\xC3\xA9");
    // A name of 32 bytes or more is refused like any malformed name.
    auto longName = readAll(std::string(40, 'X') + ":v\r\nTEL:1\r\n");
    EXPECT_EQ(longName[0].rc, ERR_CONVERT);
    EXPECT_EQ(longName[1].value, "1");
}

// A property read from a buffer in memory (which may take a line whole)
// reads as one read byte by byte from any other stream: the same result,
// record, value and place after it.
TEST(VpiRead, MemoryAndStreamReadEveryLineAlike) {
    const struct {
        const char *text;
        int size;
    } cases[] = {
        {"TEL;CELL:+491700000007\r\nEND:VCARD\r\n", 256},
        {"tel;cell;voice;home;work;pref;fax;msg:1\r\n", 256},      // any case
        {"TEL;a;b;c;d;e;f;g;h;i:1\r\n", 256},                        // more parameters than the record holds
        {"EMAIL;INTERNET;X-Custom_Param:a@b.c\r\n", 256},           // parameters kept as text
        {"N:M\xC3\xBCller;J\xC3\xBCrgen\r\nTEL:1\r\n", 256},            // bytes above ASCII
        {"N:M\xC3\xBCller\r\n", 3},                                   // cut to the buffer in whole characters
        {"NOTE:" "0123456789012345678901234567890123456789\r\n", 4}, // longer than what the reader keeps
        {"NOTE:\r\n", 256},                                          // an empty value
        {"NOTE:a\r\n b\r\n", 256},                                    // folded
        {"NOTE:a\r\n\tb\r\n", 256},
        {"NOTE:a\tb\r\n", 256},                                        // a control byte in the value
        {"NOTE:a\nb\r\n", 256},                                        // a bare LF ends the line
        {"NOTE:a\rb\r\n", 256},                                        // a lone CR is dropped
        {"NOTE:a", 256},                                               // no line end
        {"NOTE:a\r", 256},
        {"NOTE;QUOTED-PRINTABLE:a=3D=\r\nb\r\n", 256},                 // an encoding named bare
        {"NOTE;BASE64:YWJj\r\n\r\n", 256},
        {"NOTE;UTF-8:x\r\n", 256},
        {"PHOTO;JPG:abc\r\n", 256},                                  // binary-capable
        {"PHOTO;URL:http://x\r\n", 256},
        {"AALARM:20260101T000000;;;x\r\n", 256},
        {"item1.TEL:1\r\n", 256},                                      // a group
        {"TEL;;CELL:1\r\n", 256},
        {"TEL;TYPE=CELL:1\r\n", 256},
        {"TEL;CELL,VOICE:1\r\n", 256},
        {"TEL ;CELL:1\r\n", 256},
        {"TEL;CELL :1\r\n", 256},
        {"TEL;\"CELL\":1\r\n", 256},
        {"TE\\L:1\r\n", 256},
        {"\r\n\r\nTEL:1\r\n", 256},                                    // empty lines first
        {" TEL:1\r\n", 256},
        {"TEL\r\nN:x\r\n", 256},                                        // no value
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234:v\r\n", 256},                // 31 bytes of name
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345:v\r\n", 256},               // 32
        {"TEL;ABCDEFGHIJKLMNOPQRSTUVWXYZ01234:1\r\n", 256},            // a parameter of 31 bytes
        {"TEL;ABCDEFGHIJKLMNOPQRSTUVWXYZ012345:1\r\n", 256},           // 32
        {":x\r\nTEL:1\r\n", 256},
        {"", 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        Buf mem;
        mem.set(text);
        std::string copy = text;
        AbsFile *stream = AbsFileMem_new(copy.data(), static_cast<int>(copy.size()), static_cast<int>(copy.size()), 0);
        ASSERT_NE(stream, nullptr);
        for (int i = 0; i < 12; ++i) {
            Read a, b;
            std::vector<char> va(static_cast<size_t>(c.size), 'x'), vb(static_cast<size_t>(c.size), 'x');
            a.rc = Vpi_get(mem.af, &a.prop, &a.params, va.data(), c.size, nullptr, VPI_MODE_RAW);
            b.rc = Vpi_get(stream, &b.prop, &b.params, vb.data(), c.size, nullptr, VPI_MODE_RAW);
            ASSERT_EQ(a.rc, b.rc) << "property " << i;
            EXPECT_EQ(memcmp(&a.prop, &b.prop, sizeof a.prop), 0) << "property " << i << ": " << a.prop.name;
            EXPECT_EQ(memcmp(&a.params, &b.params, sizeof a.params), 0) << "property " << i;
            EXPECT_EQ(va, vb) << "property " << i;
            EXPECT_EQ(AbsFile_tell(mem.af), AbsFile_tell(stream)) << "property " << i;
            if (a.rc <= 0 && a.rc != ERR_CONVERT) break;
        }
        AbsFileMem_delete(stream);
    }
}

TEST(VcardName, SplitJoinAndDisplay) {
    VcardName n;
    VcardName_dec(&n, "F;G;;P;S");
    EXPECT_STREQ(n.family, "F");
    EXPECT_STREQ(n.given, "G");
    EXPECT_STREQ(n.additional, "");
    EXPECT_STREQ(n.prefix, "P");
    EXPECT_STREQ(n.suffix, "S");
    char buf[64];
    VcardName_fmt(&n, buf, sizeof buf, " ", 0);
    EXPECT_STREQ(buf, "P G F S");
    VcardName_fmt(&n, buf, sizeof buf, " ", 1);
    EXPECT_STREQ(buf, "S F G P");
    VcardName_dec(&n, "Doe\\;Smith;John");
    EXPECT_STREQ(n.family, "Doe;Smith");
    EXPECT_EQ(VcardName_toStr(&n, buf, sizeof buf), 18);
    EXPECT_STREQ(buf, "Doe\\;Smith;John;;;");
    VcardName_dec(&n, std::string(100, 'a').c_str());
    EXPECT_EQ(strlen(n.family), 79u);

    VcardAddr a;
    VcardAddr_dec(&a, ";;Main St 1;Town;;12345;DE");
    EXPECT_STREQ(a.street, "Main St 1");
    EXPECT_STREQ(a.postalCode, "12345");
    EXPECT_EQ(VcardAddr_fmt(&a, buf, sizeof buf, ", ", 0), 27);
    EXPECT_STREQ(buf, "Main St 1, Town, DE (12345)");
    VcardAddr_fmt(&a, buf, sizeof buf, ", ", 1);
    EXPECT_STREQ(buf, "DE, Town, Main St 1 (12345)");
    VcardAddr_toStr(&a, buf, sizeof buf);
    EXPECT_STREQ(buf, ";;Main St 1;Town;;12345;DE");
}

// A field longer than its room, and a joined or displayed line longer than
// its buffer, is cut in whole characters of any width: a name copied into a
// phone's entry must not end in the first bytes of a letter.
TEST(VcardName, LongFieldsAndLinesAreCutInWholeCharacters) {
    const char *const units[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    auto repeat = [](const std::string &unit, size_t bytes) {
        std::string s;
        while (s.size() + unit.size() <= bytes) s += unit;
        return s;
    };
    for (const char *u : units) {
        SCOPED_TRACE(::testing::PrintToString(std::string(u)));
        const std::string longer = repeat(u, 100);
        VcardName n;
        VcardName_dec(&n, (longer + ";" + longer + ";" + longer).c_str());
        EXPECT_EQ(std::string(n.family), repeat(u, 79));
        EXPECT_EQ(std::string(n.given), repeat(u, 79));
        EXPECT_EQ(std::string(n.additional), repeat(u, 31));
        char line[41];
        EXPECT_EQ(VcardName_toStr(&n, line, sizeof line), static_cast<int>(repeat(u, 40).size()));
        EXPECT_EQ(std::string(line), repeat(u, 40));
        VcardName_fmt(&n, line, sizeof line, " ", 0);
        EXPECT_EQ(std::string(line), repeat(u, 40));

        VcardAddr a;
        VcardAddr_dec(&a, (";;;;;" + longer + ";" + longer).c_str());
        EXPECT_EQ(std::string(a.postalCode), repeat(u, 15));
        EXPECT_EQ(std::string(a.country), repeat(u, 31));
        const std::string country = a.country;
        VcardAddr_fmt(&a, line, 36, ", ", 0); // the postal code's tail is cut as well
        EXPECT_EQ(std::string(line), country + " (" + repeat(u, 35 - country.size() - 2));
    }
}

TEST(VcalValues, DatesDurationsAlarms) {
    Iso8601Date d;
    EXPECT_EQ(Iso8601Date_dec(&d, "2004-05-06"), 0);
    EXPECT_EQ(d.year, 2004);
    EXPECT_EQ(d.month, 5);
    EXPECT_EQ(d.day, 6);
    EXPECT_EQ(d.hour, -1);
    EXPECT_EQ(d.utc, -1);
    EXPECT_EQ(Iso8601Date_dec(&d, "20040506T101112Z"), 0);
    EXPECT_EQ(d.hour, 10);
    EXPECT_EQ(d.minute, 11);
    EXPECT_EQ(d.second, 12);
    EXPECT_EQ(d.utc, 1);
    EXPECT_EQ(Iso8601Date_dec(&d, "2004"), ERR_CONVERT);
    char buf[64];
    EXPECT_EQ(Iso8601Date_encf(2004, 5, 6, -1, 0, 0, 0, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "20040506");
    EXPECT_EQ(Iso8601Date_encf(2004, 5, 6, 10, 11, 12, 1, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "20040506T101112Z");

    const struct {
        unsigned long s;
        const char *text;
    } durs[] = {
        {0, "P"}, {86400 + 3600 + 60 + 1, "P1DT1H1M1S"}, {2 * 604800 + 300, "P2WT5M"}, {31536000 + 2592000, "P1Y1M"}};
    for (const auto &c : durs) {
        EXPECT_EQ(VcalDur_enc(c.s, buf, sizeof buf), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
        unsigned long back = 1;
        EXPECT_EQ(VcalDur_dec(&back, c.text), 0);
        EXPECT_EQ(back, c.s);
    }
    unsigned long s;
    EXPECT_EQ(VcalDur_dec(&s, "pt15m"), 0);
    EXPECT_EQ(s, 900u);
    EXPECT_EQ(VcalDur_dec(&s, "15M"), ERR_CONVERT);

    Iso8601Date when = {2004, 5, 6, 10, 0, 0, 0};
    EXPECT_EQ(VcalAlarm_enc(&when, 300, 2, "Wake; up", nullptr, buf, sizeof buf), 32);
    EXPECT_STREQ(buf, "20040506T100000;PT5M;2;Wake\\; up");
    unsigned long snooze = 0, repeat = 0;
    char t1[32], t2[32];
    Iso8601Date back;
    EXPECT_EQ(VcalAlarm_dec(&back, &snooze, &repeat, t1, sizeof t1, t2, sizeof t2, buf), 0);
    EXPECT_EQ(back.hour, 10);
    EXPECT_EQ(snooze, 300u);
    EXPECT_EQ(repeat, 2u);
    EXPECT_STREQ(t1, "Wake; up");
    EXPECT_STREQ(t2, "");
    EXPECT_EQ(VcalAlarm_enc(nullptr, 0, 0, "x", "y", buf, sizeof buf), 6);
    EXPECT_STREQ(buf, ";;;x;y");

    Buf sound, dst, sink;
    sound.set(std::string("RIFF\0\x01", 6));
    EXPECT_EQ(VcalAlarm_encBin(&when, 60, 1, sound.af, dst.af), 29);
    EXPECT_EQ(dst.text(), std::string("20040506T100000;PT1M;1;RIFF\0\x01", 29));
    AbsFile_seek(dst.af, 0, ABSFILE_SEEK_SET);
    EXPECT_EQ(VcalAlarm_decBin(&back, &snooze, &repeat, sink.af, dst.af), 0);
    EXPECT_EQ(snooze, 60u);
    EXPECT_EQ(sink.text(), std::string("RIFF\0\x01", 6));
}

namespace {
std::vector<std::string> split(const std::vector<std::string> &pieces) {
    VpiStrmDec *dec = VpiStrmDec_new();
    std::vector<std::string> objects;
    Buf out;
    for (const auto &piece : pieces) {
        std::string copy = piece;
        AbsFile *win = AbsFileMem_new(copy.data(), static_cast<int>(copy.size()), static_cast<int>(copy.size()), 0);
        while (VpiStrmDec_do(dec, win, out.af) == 1) {
            objects.push_back(out.text());
            MemBuf_clear(out.af);
        }
        AbsFileMem_delete(win);
    }
    VpiStrmDec_delete(dec);
    return objects;
}
} // namespace

TEST(VpiStrmDec, SplitsCardsAndCalendars) {
    // Two vCards with bare LF line ends, the last without its line end.
    auto cards = split({"BEGIN:VCARD\nN:a\nEND:VCARD\nBEGIN:VCARD\nN:b\nEND:VCARD"});
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1], "BEGIN:VCARD\r\nN:b\r\nEND:VCARD\r\n");

    // One calendar with two items fed in pieces cut anywhere, even inside
    // CR LF and inside the last END line: one calendar per item, each with
    // the calendar's own lines after its BEGIN:VCALENDAR.
    std::string cal = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\n"
                      "BEGIN:VTODO\r\nSUMMARY:two\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    const std::string want1 =
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const std::string want2 =
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:two\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    for (size_t cut = 1; cut < cal.size(); cut += 7) {
        auto objs = split({cal.substr(0, cut), cal.substr(cut)});
        ASSERT_EQ(objs.size(), 2u) << cut;
        EXPECT_EQ(objs[0], want1) << cut;
        EXPECT_EQ(objs[1], want2) << cut;
    }
    // An END line cut inside its name waits for the rest.
    auto cutEnd = split({"BEGIN:VCARD\r\nN:a\r\nEND:VCA", "RD\r\n"});
    ASSERT_EQ(cutEnd.size(), 1u);
    EXPECT_EQ(cutEnd[0], "BEGIN:VCARD\r\nN:a\r\nEND:VCARD\r\n");
    // Lines outside any object are dropped; a calendar without items gives nothing.
    EXPECT_TRUE(split({"junk\r\nBEGIN:VCALENDAR\r\nVERSION:1.0\r\nEND:VCALENDAR\r\n"}).empty());
}
