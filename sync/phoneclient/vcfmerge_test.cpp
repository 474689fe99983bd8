/*
 * Checks VcfMerge_merge and VcfMerge_equal on vCard text held in memory buffers. card builds a
 * vCard 2.1 from property lines, and merged runs the merge over a field list built with row.
 * merged then reads the written card back through props, so each case compares (kind, type bits,
 * value) tuples in the order they were written. Table-driven tests name each case in the failure
 * message. The fixture silences Stdout while a test runs, since VcfMerge_equal prints every pair
 * it matches.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/membuf.h"
#include "base/stdout.h"
#include "msoth/vcard.h"
#include "sync/phoneclient/vcfmerge.h"

namespace {

using Prop = std::tuple<int, int, std::string>; // kind, type bits, value

struct Buf {
    AbsFile *af;
    // Rewinds after writing so the code under test reads from the start. str() returns the whole
    // buffer whatever the position.
    explicit Buf(const std::string &text = "") : af(MemBuf_new(256, 0)) {
        if (!text.empty()) AbsFile_write(af, text.data(), static_cast<int>(text.size()));
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
    ~Buf() { MemBuf_delete(af); }
    std::string str() const { return std::string(MemBuf_buf(af), static_cast<size_t>(MemBuf_len(af))); }
};

std::string card(const std::vector<std::string> &lines) {
    std::string s = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    for (const auto &l : lines) s += l + "\r\n";
    return s + "END:VCARD\r\n";
}

// The properties of a card between BEGIN and END, VERSION left out.
std::vector<Prop> props(const std::string &text) {
    Buf b(text);
    std::vector<Prop> out;
    Vcard *vc = Vcard_new(b.af);
    char value[1024];
    char name[32];
    for (;;) {
        // len is passed by pointer as the buffer size, so it is reset for each property. A result
        // of zero or less, or the card's CLOSE, ends the walk. OPEN and VERSION are skipped, so
        // only content properties are compared.
        int type = 0, flags = 0, len = sizeof value;
        if (Vcard_get(vc, &type, &flags, value, &len, name, sizeof name) <= 0 || type == VCARD_CLOSE) break;
        if (type == VCARD_OPEN || std::string(name) == "VERSION") continue;
        out.emplace_back(type, flags, value);
    }
    Vcard_delete(vc);
    return out;
}

VcfFieldInfo row(int type, int params) {
    // Value-initialised so the fields a case does not set are zero.
    VcfFieldInfo r{};
    r.type = type;
    r.params = params;
    return r;
}

std::vector<Prop> merged(const std::string &src, std::vector<VcfFieldInfo> rows) {
    Buf in(src), out;
    // The list points into rows, which lives until the call returns. A failing merge is reported,
    // but its output is still read back.
    VcfFieldList list{rows.data(), static_cast<int32_t>(rows.size())};
    EXPECT_EQ(VcfMerge_merge(in.af, out.af, &list), 0);
    return props(out.str());
}

class VcfMergeTest : public ::testing::Test {
protected:
    // VcfMerge_equal prints each matched pair, so output is switched off here and back on in
    // TearDown.
    void SetUp() override { Stdout_enable(0); }
    void TearDown() override { Stdout_enable(1); }
};

// In the expected tuples this bit goes with numbers that name no home or work place. TEL;CELL:0171
// is expected as VCARD_CELL | NOLOC, but a number given a HOME row's bits gets just VCARD_HOME.
const int NOLOC = VCARD_NOLOC;

TEST_F(VcfMergeTest, FieldsAreFilledByTypeBitsThenByKind) {
    struct Case {
        const char *what;
        std::vector<std::string> card;
        std::vector<VcfFieldInfo> rows;
        std::vector<Prop> want;
    };
    // Expected tuples follow the merge's order: rows filled in the first pass come in row order,
    // then items placed in spare fields, in card order. In the first case the HOME row finds no
    // item with HOME bits, and the CELL row takes 0171. The WORK number 0302 is left over, fills
    // the HOME row with that row's bits and is written after 0171. The one-letter name lands after
    // the number the same way, and in the last case the pager 0999 fills the work voice row after
    // the address.
    const Case cases[] = {
        {"a spare number fills a field of its kind with the field's bits",
         {"N:Doe;Jane", "TEL;CELL:0171", "TEL;WORK:0302"},
         {row(VCARD_TEL, VCARD_HOME), row(VCARD_TEL, VCARD_CELL)},
         {Prop{VCARD_TEL, VCARD_CELL | NOLOC, "0171"}, Prop{VCARD_TEL, VCARD_HOME, "0302"}}},
        {"a number that names its place but no kind is a voice number there",
         {"N:Roe;Rick", "TEL;WORK:0302", "TEL;HOME:0301"},
         {row(VCARD_TEL, VCARD_HOME | VCARD_VOICE), row(VCARD_TEL, VCARD_WORK | VCARD_VOICE)},
         {Prop{VCARD_TEL, VCARD_HOME, "0301"}, Prop{VCARD_TEL, VCARD_WORK, "0302"}}},
        {"fields the card lacks get no empty property",
         {"N:Doe;Jane", "TEL:0171"},
         {row(VCARD_N, 0), row(VCARD_TEL, 0), row(VCARD_BDAY, 0), row(VCARD_TEL, VCARD_HOME), row(VCARD_EMAIL, 0)},
         {Prop{VCARD_N, 0, "Doe;Jane;;;"}, Prop{VCARD_TEL, NOLOC, "0171"}}},
        {"an empty property of the card fills no field",
         {"N:Doe;Jane", "EMAIL:", "TEL;HOME:", "TEL:0171"},
         {row(VCARD_N, 0), row(VCARD_EMAIL, 0), row(VCARD_TEL, VCARD_HOME)},
         {Prop{VCARD_N, 0, "Doe;Jane;;;"}, Prop{VCARD_TEL, VCARD_HOME, "0171"}}},
        {"a one-letter name still fills the name field in the second pass",
         {"N:X", "TEL:0171"},
         {row(VCARD_N, 0), row(VCARD_TEL, 0)},
         {Prop{VCARD_TEL, NOLOC, "0171"}, Prop{VCARD_N, 0, "X;;;;"}}},
        {"kinds the phone does not offer are dropped",
         {"N:Doe;Jane", "FN:Jane Doe", "EMAIL;INTERNET:j@d.org", "ORG:ACME", "TEL;FAX:0301"},
         {row(VCARD_N, 0), row(VCARD_TEL, VCARD_FAX)},
         {Prop{VCARD_N, 0, "Doe;Jane;;;"}, Prop{VCARD_TEL, VCARD_FAX | NOLOC, "0301"}}},
        // A phone refuses an entry without a name: a card that names no
        // person is named by its company, else its formatted name or
        // e-mail, else its number.
        {"no person's name: the company",
         {"N:;;;;", "FN:Jane Doe", "EMAIL;INTERNET:j@d.org", "ORG:Acme\\; Soehne;Sales", "TEL;FAX:0301"},
         {row(VCARD_N, 0), row(VCARD_TEL, 0)},
         {Prop{VCARD_N, 0, "Acme\\; Soehne\\;Sales;;;;"}, Prop{VCARD_TEL, VCARD_FAX | NOLOC, "0301"}}},
        {"no name, no company: the formatted name", {"FN:Jane Doe", "EMAIL:j@d.org", "TEL:0301"},
         {row(VCARD_N, 0), row(VCARD_TEL, 0)},
         {Prop{VCARD_N, 0, "Jane Doe;;;;"}, Prop{VCARD_TEL, NOLOC, "0301"}}},
        {"then the e-mail", {"EMAIL:j@d.org", "TEL:0301"},
         {row(VCARD_N, 0), row(VCARD_TEL, 0)},
         {Prop{VCARD_N, 0, "j@d.org;;;;"}, Prop{VCARD_TEL, NOLOC, "0301"}}},
        {"then the number", {"TEL;CELL:0170"},
         {row(VCARD_N, 0), row(VCARD_TEL, 0)},
         {Prop{VCARD_N, 0, "0170;;;;"}, Prop{VCARD_TEL, VCARD_CELL | NOLOC, "0170"}}},
        {"a store without a name field gets none", {"ORG:Acme", "TEL:0301"},
         {row(VCARD_TEL, 0)},
         {Prop{VCARD_TEL, NOLOC, "0301"}}},
        // A store with one number slot: the mobile, else the first voice
        // number as a PIM lists them, a fax or pager only for want of one.
        {"one number slot takes the mobile, the rest are dropped",
         {"TEL;HOME:11", "TEL;HOME:22", "TEL;CELL:33"},
         {row(VCARD_TEL, 0)},
         {Prop{VCARD_TEL, VCARD_CELL | NOLOC, "33"}}},
        {"... with the slot's bits when it lacks them",
         {"TEL;HOME:11", "TEL;CELL:33"},
         {row(VCARD_TEL, VCARD_HOME)},
         {Prop{VCARD_TEL, VCARD_HOME, "33"}}},
        {"a SIM's voice slot takes the mobile, not the other number that fits its bits",
         {"N:Roe;Rick", "TEL;HOME;VOICE:0301", "TEL;WORK;VOICE:0302", "TEL;VOICE:0303", "TEL;CELL:0170",
          "TEL;PAGER:0999"},
         {row(VCARD_N, 0), row(VCARD_TEL, VCARD_VOICE | NOLOC)},
         {Prop{VCARD_N, 0, "Roe;Rick;;;"}, Prop{VCARD_TEL, VCARD_VOICE | NOLOC, "0170"}}},
        {"without a mobile the business number, not the fax before it",
         {"TEL;FAX;WORK:0300", "TEL;VOICE:0303", "TEL;HOME:0301", "TEL;WORK:0302"},
         {row(VCARD_TEL, 0)},
         {Prop{VCARD_TEL, VCARD_WORK, "0302"}}},
        {"the home number before the other one", {"TEL;VOICE:0303", "TEL;HOME:0301"},
         {row(VCARD_TEL, 0)},
         {Prop{VCARD_TEL, VCARD_HOME, "0301"}}},
        {"a SIM's own number of no kind stands with a mobile", {"TEL;WORK:0302", "TEL:0171"},
         {row(VCARD_TEL, 0)},
         {Prop{VCARD_TEL, NOLOC, "0171"}}},
        {"a pager when the card has no voice number", {"TEL;PAGER:0999", "TEL;FAX:0300"},
         {row(VCARD_TEL, VCARD_PAGER)},
         {Prop{VCARD_TEL, VCARD_PAGER | NOLOC, "0999"}}},
        {"typed numbers of a phone store, an e-mail and an address",
         {"N:Roe;Rick", "TEL;CELL:0170", "TEL;HOME;VOICE:0301", "TEL;PAGER:0999", "EMAIL:r@r.de",
          "ADR;WORK:;;Main St 1;Town;;12345;DE"},
         {row(VCARD_N, 0), row(VCARD_TEL, VCARD_CELL | NOLOC), row(VCARD_TEL, VCARD_HOME | VCARD_VOICE),
          row(VCARD_TEL, VCARD_WORK | VCARD_VOICE), row(VCARD_EMAIL, NOLOC), row(VCARD_ADR, VCARD_WORK)},
         {Prop{VCARD_N, 0, "Roe;Rick;;;"}, Prop{VCARD_TEL, VCARD_CELL | NOLOC, "0170"},
          Prop{VCARD_TEL, VCARD_HOME | VCARD_VOICE, "0301"}, Prop{VCARD_EMAIL, NOLOC, "r@r.de"},
          Prop{VCARD_ADR, VCARD_WORK, ";;Main St 1;Town;;12345;DE"},
          Prop{VCARD_TEL, VCARD_WORK | VCARD_VOICE, "0999"}}},
    };
    // Each case fails with its own description, so one wrong case does not hide the others.
    for (const Case &c : cases) EXPECT_EQ(merged(card(c.card), c.rows), c.want) << c.what;
}

TEST_F(VcfMergeTest, EveryKindIsWrittenByItsOwnWriter) {
    // A name with all five parts and one property of each kind. The merge must write back exactly
    // what the reader gets from the source card.
    const std::vector<std::string> lines = {
        "N:Doe;Jane;Q;Dr;Jr",   "BDAY:19700101", "TEL;WORK:12", "EMAIL;HOME:a@b", "URL;WORK:http://x",
        "ADR;HOME:;;S;L;R;P;C", "ORG:Org",       "TITLE:Boss",  "NOTE:Hi",        "GRP:Friends"};
    std::vector<VcfFieldInfo> rows = {row(VCARD_N, 0),    row(VCARD_BDAY, 0), row(VCARD_TEL, 0), row(VCARD_EMAIL, 0),
                                      row(VCARD_URL, 0),  row(VCARD_ADR, 0),  row(VCARD_ORG, 0), row(VCARD_TITLE, 0),
                                      row(VCARD_NOTE, 0), row(VCARD_GRP, 0)};
    // Comparing with the source read through props shows that every kind round-trips with its type
    // bits and value.
    EXPECT_EQ(merged(card(lines), rows), props(card(lines)));
}

TEST_F(VcfMergeTest, NoFieldListWritesAnEmptyCard) {
    // With no field list nothing is filled, yet the call succeeds and still writes the BEGIN and
    // END lines of an empty card.
    Buf in(card({"N:Doe;Jane", "TEL:1"})), out;
    EXPECT_EQ(VcfMerge_merge(in.af, out.af, nullptr), 0);
    EXPECT_TRUE(props(out.str()).empty());
    EXPECT_NE(out.str().find("BEGIN:VCARD"), std::string::npos);
    EXPECT_NE(out.str().find("END:VCARD"), std::string::npos);
}

// Each phone property must find an unused snapshot property of the same kind and text whose bits
// include its own. Found ones are removed, so an extra in the snapshot is left over and fails. A
// plain TEL matches TEL;CELL, but TEL;CELL finds no match in a plain TEL.
TEST_F(VcfMergeTest, EqualityNeedsEveryPhoneFieldAndNothingLeftOver) {
    struct Case {
        const char *what;
        std::string phone, snap;
        int equal;
    };
    // The snapshot that most cases compare against.
    const std::string base = card({"N:Doe;Jane", "TEL;CELL:0171", "TEL;HOME:0302"});
    const Case cases[] = {
        {"a card and its own copy", base, base, 1},
        {"the same fields in another order", card({"TEL;HOME:0302", "N:Doe;Jane", "TEL;CELL:0171"}), base, 1},
        {"the phone lost a number", card({"N:Doe;Jane", "TEL;CELL:0171"}), base, 0},
        {"the phone gained a number", card({"N:Doe;Jane", "TEL;CELL:0171", "TEL;HOME:0302", "TEL:9"}), base, 0},
        {"a plain number matches one with more type bits", card({"N:Doe;Jane", "TEL:0171"}),
         card({"N:Doe;Jane", "TEL;CELL:0171"}), 1},
        {"type bits the snapshot lacks", card({"N:Doe;Jane", "TEL;CELL:0171"}), card({"N:Doe;Jane", "TEL:0171"}), 0},
        {"letter case counts", card({"N:doe;jane"}), card({"N:Doe;Jane"}), 0},
        {"a changed number", card({"N:Doe;Jane", "TEL;CELL:0172", "TEL;HOME:0302"}), base, 0},
        {"two empty cards", card({}), card({}), 1},
    };
    for (const Case &c : cases) {
        // Fresh buffers for each case, each rewound to the start.
        Buf a(c.phone), b(c.snap);
        EXPECT_EQ(VcfMerge_equal(a.af, b.af), c.equal) << c.what;
    }
}

// Merging into rows that hold every property of the source must give a card that VcfMerge_equal
// accepts against that source.
TEST_F(VcfMergeTest, MergedCardEqualsItsSourceWhenThePhoneHoldsEveryField) {
    const std::string src = card({"N:Doe;Jane;;;", "TEL;CELL:0171"});
    std::vector<VcfFieldInfo> rows = {row(VCARD_N, 0), row(VCARD_TEL, VCARD_CELL)};
    Buf in(src), out;
    // The count 2 matches rows.size(). The name already carries its empty trailing parts, as the
    // writer produces them.
    VcfFieldList list{rows.data(), 2};
    ASSERT_EQ(VcfMerge_merge(in.af, out.af, &list), 0);
    // A fresh buffer of the source is used, since in has already been read by the merge.
    Buf again(src);
    EXPECT_EQ(VcfMerge_equal(out.af, again.af), 1);
}

} // namespace
