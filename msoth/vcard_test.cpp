/*
 * Tests the Vcard reader and writer. items() drives Vcard_get until it stops, and collects each
 * item's kind, flags, value and name. The writer's output is compared byte for byte and then read
 * back through the same reader. Other tests cover the two control modes and the null item. The
 * corpus is split into single objects by VpiStrmDec, then each object is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/absfile.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"
#include "base/vpistrmdec.h"
#include "msoth/msitf.h"
#include "base/csutil.h"
#include "msoth/vcard.h"
#include "platform/testing/testbufs.h"

namespace {
using Buf = TextBuf;

struct Item {
    int type, flags;
    std::string value, name;
    // All four fields take part in the comparison, so any difference fails the test. operator<<
    // prints the flags in hex for failure messages.
    bool operator==(const Item &o) const {
        return type == o.type && flags == o.flags && value == o.value && name == o.name;
    }
};

std::ostream &operator<<(std::ostream &os, const Item &i) {
    return os << "{" << i.type << ", 0x" << std::hex << i.flags << std::dec << ", \"" << i.value << "\", " << i.name
              << "}";
}

std::vector<Item> items(AbsFile *af, int csCvt = 0, int voice = 0) {
    Vcard *vc = Vcard_new(af);
    Vcard_ctrlCsCvt(vc, csCvt);
    Vcard_ctrlVoice(vc, voice);
    std::vector<Item> out;
    for (;;) {
        Item it;
        char value[1024], name[32];
        // len must be reset to the buffer room before every call, because Vcard_get overwrites it
        // with the value's length.
        int len = sizeof value;
        int r = Vcard_get(vc, &it.type, &it.flags, value, &len, name, sizeof name);
        // End of data (0) and a link fault (negative) both end the loop without being told apart.
        if (r <= 0) break;
        it.value = value;
        it.name = name;
        // Checks that the reported length matches the NUL-terminated value, so the value holds no
        // embedded NUL.
        EXPECT_EQ(len, static_cast<int>(it.value.size()));
        out.push_back(it);
    }
    Vcard_delete(vc);
    return out;
}

std::vector<Item> itemsOf(const std::string &text, int csCvt = 0, int voice = 0) {
    Buf b;
    b.set(text);
    return items(b.af, csCvt, voice);
}

std::string corpus(const char *name) {
    // The file is opened in binary mode so CRLF line ends reach the reader unchanged. A missing
    // file yields "".
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/msoth/testdata/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The corpus split into single objects, as the IrMC code hands them over.
std::vector<std::string> objects(const std::string &stream) {
    Buf src, dst;
    src.set(stream);
    VpiStrmDec *dec = VpiStrmDec_new();
    std::vector<std::string> out;
    // Each return of 1 leaves one object in dst, which is cleared afterwards so every string holds
    // exactly one object.
    while (VpiStrmDec_do(dec, src.af, dst.af) == 1) {
        out.push_back(dst.text());
        MemBuf_clear(dst.af);
    }
    VpiStrmDec_delete(dec);
    return out;
}
} // namespace

// The callers' view of a card: kinds, type bits (0x40 where neither HOME nor
// WORK is given), N and ADR raw, extensions by name, empty values kept.
TEST(Vcard, ReadsItemsTheWayCallersUseThem) {
    auto got = itemsOf("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                       "N:Doe\\;Smith;John;;;\r\n"
                       "TEL;CELL;VOICE:+1\r\n"
                       "TEL;WORK;FAX;PREF:+2\r\n"
                       "EMAIL;INTERNET:\r\n"
                       "ADR;HOME:;;Main St;Town;;1;X\r\n"
                       "X-IRMC-LUID:42\r\n"
                       "NOTE:after the empty one\r\n"
                       "END:VCARD\r\n");
    // The reader adds NOLOC (0x40) where neither HOME nor WORK is given: CELL|VOICE gives
    // 0x100|0x800|0x40 = 0x940. The empty EMAIL is still an item, and N keeps its escaped "\;"
    // raw.
    const std::vector<Item> want = {
        {VCARD_OPEN, 0, "VCARD", "BEGIN"},
        {VCARD_OTHER, 0, "2.1", "VERSION"},
        {VCARD_N, 0, "Doe\\;Smith;John;;;", "N"},
        {VCARD_TEL, VCARD_CELL | VCARD_VOICE | VCARD_NOLOC, "+1", "TEL"},
        {VCARD_TEL, VCARD_WORK | VCARD_FAX | VCARD_PREF, "+2", "TEL"},
        {VCARD_EMAIL, VCARD_INTERNET | VCARD_NOLOC, "", "EMAIL"},
        {VCARD_ADR, VCARD_HOME, ";;Main St;Town;;1;X", "ADR"},
        {VCARD_OTHER, 0, "42", "X-IRMC-LUID"},
        {VCARD_NOTE, 0, "after the empty one", "NOTE"},
        {VCARD_CLOSE, 0, "VCARD", "END"},
    };
    EXPECT_EQ(got, want);
    // Voice mode: a number without a kind is a voice number.
    auto voice = itemsOf("TEL;HOME:+3\r\n", 0, 1);
    ASSERT_EQ(voice.size(), 1u);
    // HOME only with voice mode on: VOICE is added (0x1|0x800 = 0x801), and NOLOC is not added
    // because HOME is present.
    EXPECT_EQ(voice[0].flags, VCARD_HOME | VCARD_VOICE);
    // A malformed line is skipped, the rest of the card is read.
    auto bad = itemsOf(";junk\r\nTEL:5\r\n");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].value, "5");
}

TEST(Vcard, WritesWhatItReadsBack) {
    Buf b;
    Vcard *vc = Vcard_new(b.af);
    VcardName n;
    VcardName_clear(&n);
    strcpy(n.family, "M\xC3\xBCller");
    strcpy(n.given, "Hans");
    VcardAddr a;
    VcardAddr_clear(&a);
    // The semicolon inside the street must be escaped as "\;" by the writer and restored by
    // VcardAddr_dec.
    strcpy(a.street, "Hauptstr. 5; Hinterhaus");
    strcpy(a.locality, "Berlin");
    ASSERT_EQ(Vcard_addBeg(vc), 0);
    ASSERT_EQ(Vcard_addNameExt(vc, &n), 0);
    ASSERT_EQ(Vcard_addFmtName(vc, "Hans M\xC3\xBCller"), 0);
    // 0x140 is CELL|NOLOC, and NOLOC writes nothing, giving "TEL;CELL". 0x802 is WORK|VOICE, and
    // 0x1080 is PREF|INTERNET.
    ASSERT_EQ(Vcard_addTel(vc, 0x140, "+49 170 1"), 0);
    ASSERT_EQ(Vcard_addTel(vc, 0x802, "+49 30 2"), 0);
    ASSERT_EQ(Vcard_addMail(vc, 0x1080, "h@example.org"), 0);
    ASSERT_EQ(Vcard_addAddr(vc, VCARD_WORK, &a), 0);
    ASSERT_EQ(Vcard_addWeb(vc, VCARD_HOME, "http://h.example.org/"), 0);
    ASSERT_EQ(Vcard_addNote(vc, "line one\r\nline two"), 0);
    ASSERT_EQ(Vcard_addOrganize(vc, "Acme"), 0);
    // An empty value is still written ("TITLE:"), since empty values clear fields on the receiver.
    ASSERT_EQ(Vcard_addTitle(vc, ""), 0);
    ASSERT_EQ(Vcard_addBirthday(vc, "19700131"), 0);
    ASSERT_EQ(Vcard_addGrp(vc, "Family"), 0);
    ASSERT_EQ(Vcard_addEnd(vc), 0);
    Vcard_delete(vc);
    // Only the N and FN values carry non-ASCII bytes, and only they get CHARSET=UTF-8. The NOTE's
    // CRLF forces quoted-printable.
    EXPECT_EQ(b.text(), "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                        "N;CHARSET=UTF-8:M\xC3\xBCller;Hans;;;\r\n"
                        "FN;CHARSET=UTF-8:Hans M\xC3\xBCller\r\n"
                        "TEL;CELL:+49 170 1\r\n"
                        "TEL;WORK;VOICE:+49 30 2\r\n"
                        "EMAIL;PREF;INTERNET:h@example.org\r\n"
                        "ADR;WORK:;;Hauptstr. 5\\; Hinterhaus;Berlin;;;\r\n"
                        "URL;HOME:http://h.example.org/\r\n"
                        "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0Aline two\r\n"
                        "ORG:Acme\r\n"
                        "TITLE:\r\n"
                        "BDAY:19700131\r\n"
                        "GRP:Family\r\n"
                        "END:VCARD\r\n");
    AbsFile_seek(b.af, 0, ABSFILE_SEEK_SET);
    auto got = items(b.af);
    // The 15 items are BEGIN, VERSION, the 12 written properties and END. So index 2 is N, 4 and 5
    // are the TELs, 6 EMAIL, 7 ADR, 9 NOTE, and 11 to 13 are TITLE, BDAY and GRP.
    ASSERT_EQ(got.size(), 15u);
    VcardName back;
    VcardName_dec(&back, got[2].value.c_str());
    EXPECT_STREQ(back.family, "M\xC3\xBCller");
    EXPECT_EQ(got[4].flags, 0x140);
    EXPECT_EQ(got[5].flags, 0x802);
    // The EMAIL had no HOME or WORK, so NOLOC comes back: 0x1080|0x40 = 0x10C0.
    EXPECT_EQ(got[6].flags, 0x1080 | VCARD_NOLOC);
    VcardAddr aback;
    VcardAddr_dec(&aback, got[7].value.c_str());
    EXPECT_STREQ(aback.street, "Hauptstr. 5; Hinterhaus");
    EXPECT_EQ(got[9].value, "line one\r\nline two");
    EXPECT_EQ(got[11].type, VCARD_TITLE);
    EXPECT_EQ(got[12].type, VCARD_BDAY);
    EXPECT_EQ(got[13].type, VCARD_GRP);
}

TEST(Vcard, ControlModes) {
    // The local code page is set here and reset to nullptr before the expectations run.
    CsUtil_setLocalCharset("ISO-8859-1");
    Buf b;
    Vcard *vc = Vcard_new(b.af);
    Vcard_ctrlCsCvt(vc, 1);
    Vcard_ctrlVoice(vc, 1);
    Vcard_addName(vc, "J\xC3\xBCrgen");
    Vcard_addTel(vc, VCARD_HOME, "+1");
    Vcard_addTel(vc, VCARD_CELL, "+2");
    Vcard_delete(vc);
    // Nothing adds BEGIN or VERSION because Vcard_addBeg is never called. The N is written in the
    // single-byte local code page without a CHARSET parameter. The HOME number gains ";VOICE",
    // while the CELL number keeps its kind.
    EXPECT_EQ(b.text(), "N:J\xFCrgen\r\nTEL;HOME;VOICE:+1\r\nTEL;CELL:+2\r\n");
    AbsFile_seek(b.af, 0, ABSFILE_SEEK_SET);
    // The converting reader turns the local byte back into its UTF-8 pair, while the plain reader
    // returns the byte unchanged.
    auto conv = items(b.af, 1);
    AbsFile_seek(b.af, 0, ABSFILE_SEEK_SET);
    auto raw = items(b.af, 0);
    CsUtil_setLocalCharset(nullptr);
    EXPECT_EQ(conv[0].value, "J\xC3\xBCrgen");
    EXPECT_EQ(raw[0].value, "J\xFCrgen");
    EXPECT_EQ(Vcard_ctrlVoice(nullptr, 1), ERR_BADTAG);
}

// The null item clears every field of a store's list: each written empty.
TEST(Vcard, NullItemWritesEveryFieldEmpty) {
    // Each row gives a kind, type bits and a size. The row of kind 99 matches no writer and leaves
    // no line in the output.
    const VcfFieldInfo rows[] = {{VCARD_N, 0, {256}},     {VCARD_TEL, 0x140, {64}}, {VCARD_EMAIL, 0x2, {256}},
                                 {VCARD_ADR, 0x1, {320}}, {VCARD_BDAY, 0, {64}},    {99, 0, {}}};
    Buf b;
    ASSERT_EQ(Vcard_genNullItem(b.af, rows, 6), 0);
    EXPECT_EQ(b.text(),
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:\r\nTEL;CELL:\r\nEMAIL;WORK:\r\nADR;HOME:\r\nBDAY:\r\nEND:VCARD\r\n");
    AbsFile_seek(b.af, 0, ABSFILE_SEEK_SET);
    auto got = items(b.af);
    ASSERT_EQ(got.size(), 8u); // an empty value ends no reader's loop
    // Index 3 is the TEL row, and 0x140 comes back as written because the reader re-adds NOLOC.
    EXPECT_EQ(got[3].flags, 0x140);
    EXPECT_EQ(got[7].type, VCARD_CLOSE);
}

// The corpus that libical and python3-vobject accept, read by our reader.
TEST(VcardCorpus, OurReaderReadsThePeersCorpus) {
    auto cards = objects(corpus("contacts.vcf"));
    ASSERT_EQ(cards.size(), 3u);
    Buf b;
    b.set(cards[0]);
    auto c1 = items(b.af);
    ASSERT_EQ(c1.size(), 12u);
    EXPECT_EQ(c1[2], (Item{VCARD_N, 0, "Doe;John;Q.;Dr.;Jr.", "N"}));
    // 0x940 is CELL|VOICE|NOLOC.
    EXPECT_EQ(c1[4], (Item{VCARD_TEL, 0x940, "+49 170 1234567", "TEL"}));
    EXPECT_EQ(c1[6].flags, VCARD_INTERNET | VCARD_PREF | VCARD_NOLOC);
    VcardAddr a;
    VcardAddr_dec(&a, c1[7].value.c_str());
    EXPECT_STREQ(a.street, "Hauptstra\xC3\x9F"
                           "e 5");
    EXPECT_STREQ(a.locality, "M\xC3\xBCnchen");
    EXPECT_STREQ(a.country, "Germany");
    // The soft line break is removed, so the two halves join with no text between them.
    EXPECT_EQ(c1[8].value, "First line\r\nSecond line with a soft break and snake_case=1");
    // The folded ORG line is joined with no space where it was folded.
    EXPECT_EQ(c1[9].value, "Example WidgetsIncorporated");
    EXPECT_EQ(c1[10], (Item{VCARD_OTHER, 0, "000123", "X-IRMC-LUID"}));

    b.set(cards[1]);
    auto c2 = items(b.af);
    ASSERT_EQ(c2.size(), 7u);
    EXPECT_EQ(c2[2].value, "M\xC3\xBCller;J\xC3\xBCrgen");
    EXPECT_EQ(c2[4].name, "PHOTO");
    // The PHOTO value comes back decoded. Only its six-byte header is compared.
    EXPECT_EQ(c2[4].value.substr(0, 6), "GIF89a");
    EXPECT_EQ(c2[5], (Item{VCARD_URL, VCARD_WORK, "http://example.com/~jm", "URL"}));

    b.set(cards[2]);
    auto c3 = items(b.af);
    // The third card's N holds multi-byte UTF-8 characters, which must arrive unchanged.
    EXPECT_EQ(c3[2].value, "\xE5\xB1\xB1\xE7\x94\xB0;\xE5\xA4\xAA\xE9\x83\x8E");
    EXPECT_EQ(c3[4], (Item{VCARD_BDAY, 0, "1970-01-31", "BDAY"}));

    auto cals = objects(corpus("calendar.vcs"));
    ASSERT_EQ(cals.size(), 3u);
    // Each split calendar object is a whole VCALENDAR: the second starts with the calendar's own
    // header lines and then its VTODO.
    EXPECT_EQ(cals[1].rfind(
                  "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nPRODID:-//Example//Corpus//EN\r\nTZ:+01:00\r\nBEGIN:VTODO\r\n", 0),
              0u);
    b.set(cals[0]);
    auto ev = items(b.af);
    bool sawDescription = false;
    // The loop checks every DESCRIPTION, and the flag makes sure at least one was seen.
    for (const auto &it : ev)
        if (it.name == "DESCRIPTION") {
            sawDescription = true;
            EXPECT_EQ(it.value, "Agenda:\r\n1. Status\r\n2. Plans for the next quarter which will take a while");
        }
    EXPECT_TRUE(sawDescription);
    b.set(cals[2]);
    bool sawSummary = false;
    for (const auto &it : items(b.af))
        if (it.name == "SUMMARY") {
            sawSummary = true;
            EXPECT_EQ(it.value, "Gr\xC3\xBC\xC3\x9F"
                                "e");
        }
    EXPECT_TRUE(sawSummary);
}
