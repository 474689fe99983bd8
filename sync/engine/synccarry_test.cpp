/*
 * Drives SyncCarry_card through a table of cases, each pairing one rule of the header's comment
 * with a source card, the source's field rows and a target card. The loop builds both cards from
 * line lists with the card-props helpers. It passes the source's rows, or null for an empty table,
 * and never passes rows for the target. It then compares the answer, as properties, with the
 * expected card, where an empty expected list stands for "". Output is switched off in SetUp and
 * back on in TearDown around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "base/stdout.h"
#include "pim/common/vcfitems.h"
#include "sync/engine/synccarry.h"
#include "sync/engine/testing/cardprops.h"

namespace {

// Thin wrappers over the test helpers. card joins lines into card text, props turns card text into
// the property list the final comparison uses, and row builds a field row from a type, parameter
// bits and a maximum length (0 when not given).
std::string card(const std::vector<std::string> &lines) { return CardProps_card(lines); }
std::vector<CardProp> props(const std::string &text) { return CardProps_of(text); }
VcfFieldInfo row(int type, int params, int max = 0) { return CardProps_row(type, params, max); }

// The stores' rows: the E700's SIM, a plain AT SIM, the E700's phone memory,
// the IrMC phone's standard rows (its name's parts 20 and 8 long) and a PC's.
const std::vector<VcfFieldInfo> kE700Sim = {row(VCARD_N, 0, 18), row(VCARD_TEL, 0x840, 40)};
const std::vector<VcfFieldInfo> kAtSim = {row(VCARD_N, 0, 18), row(VCARD_TEL, 0, 40)};
const std::vector<VcfFieldInfo> kE700Phone = {row(VCARD_N, 0, 30),      row(VCARD_TEL, 0x140, 40),
                                              row(VCARD_TEL, 0x801, 40), row(VCARD_TEL, 0x802, 40),
                                              row(VCARD_TEL, 0x440, 40), row(VCARD_TEL, 0x840, 40),
                                              row(VCARD_EMAIL, 0x40, 51)};
std::vector<VcfFieldInfo> irmcRows() {
    std::vector<VcfFieldInfo> r = {row(VCARD_N, 0, 28), row(VCARD_TEL, 0x140, 20), row(VCARD_TEL, 0x801, 20),
                                   row(VCARD_TEL, 0x802, 20), row(VCARD_EMAIL, 0x40, 60)};
    // The name row's max[1] and max[2] are set after construction, which is why this table is
    // built by a function. The cut-name case relies on the 8: a given name of ten characters, cut
    // to its first eight, must still read as the target's name.
    r[0].max[1] = 20, r[0].max[2] = 8;
    return r;
}
const std::vector<VcfFieldInfo> kIrmc = irmcRows();
const std::vector<VcfFieldInfo> kPc = {row(VCARD_N, 0, 256), row(VCARD_EMAIL, 0x40, 256), row(VCARD_TEL, 0x140, 64),
                                       row(VCARD_TEL, 0x840, 64), row(VCARD_TEL, 0x802, 64),
                                       row(VCARD_TEL, 0x801, 64), row(VCARD_ADR, 0x1, 320)};
// Empty: the loop passes null for it, the case the header calls rows not known, where the source
// holds what it sends.
const std::vector<VcfFieldInfo> kNone;

// Paul as the PC holds him.
const std::vector<std::string> kPaul = {"N:Schmidt;Paul",
                                        "TEL;CELL:+49170100",
                                        "TEL;WORK;VOICE:+4930999000",
                                        "TEL;HOME;VOICE:+4930555100",
                                        "EMAIL:paul@schmidt.example",
                                        "ADR;HOME:;;Lindenweg 5;Berlin;;;"};
// A copy of the full card with the line equal to from replaced by to. A to of "" removes that
// line, because the empty lines are erased afterwards. So one call gives a card with one line
// edited or one line gone.
std::vector<std::string> paulWith(const std::string &from, const std::string &to) {
    std::vector<std::string> out = kPaul;
    for (std::string &l : out)
        if (l == from) l = to;
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

class SyncCarryTest : public ::testing::Test {
protected:
    void SetUp() override { Stdout_enable(0); }
    void TearDown() override { Stdout_enable(1); }
};

TEST_F(SyncCarryTest, TheTargetTakesWhatTheSourceChangedAndKeepsWhatItCannotHold) {
    struct Case {
        const char *what;
        std::vector<std::string> source;
        // Held by reference to the file-scope row tables, which outlive the cases array.
        const std::vector<VcfFieldInfo> &sourceRows;
        std::vector<std::string> target;
        std::vector<std::string> want; // empty: the source's card as it stands
    };
    // For example, in the cut-value case the source's e-mail is the target's cut to the row's
    // length, so the target's full text stays while the changed mobile number carries. In the case
    // with a target holding one name text and one kindless number, the name stays and the number
    // takes the PC's value in the target's own form, without a kind.
    const Case cases[] = {
        {"a SIM's number replaces the one it was given, in its kind; its name text is the same person's",
         {"N:Paul Schmidt", "TEL:+49170111"}, kE700Sim, kPaul,
         paulWith("TEL;CELL:+49170100", "TEL;CELL:+49170111")},
        {"a SIM given the business number (no mobile) replaces that one",
         {"N:Acme GmbH", "TEL:+4930999111"}, kE700Sim,
         {"N:Acme GmbH", "ORG:Acme GmbH", "TEL;WORK;VOICE:+4930999000", "TEL;HOME;VOICE:+4930555100"},
         {"N:Acme GmbH", "ORG:Acme GmbH", "TEL;WORK;VOICE:+4930999111", "TEL;HOME;VOICE:+4930555100"}},
        {"a plain SIM takes the first number, in the name's fields written by the suite",
         {"N:Schmidt;Paul", "TEL:+49170111"}, kAtSim, kPaul, paulWith("TEL;CELL:+49170100", "TEL;CELL:+49170111")},
        {"a name that is another person's replaces the target's, the rest stays",
         {"N:Paula Schmidt", "TEL:+49170100"}, kE700Sim, kPaul, paulWith("N:Schmidt;Paul", "N:Paula Schmidt")},
        {"a number the SIM no longer has goes", {"N:Paul Schmidt"}, kE700Sim, kPaul,
         paulWith("TEL;CELL:+49170100", "")},
        {"a given name cut to the phone's field is the same name", {"N:Schmidt;Hans-Pet", "TEL;CELL:+49170111"},
         kIrmc, {"N:Schmidt;Hans-Peter", "TEL;CELL:+49170100"}, {"N:Schmidt;Hans-Peter", "TEL;CELL:+49170111"}},
        {"a family name among the target's is the same name; an e-mail edit arrives",
         {"N:Garcia;Maria", "TEL;CELL:+34600100", "EMAIL:maria@new.example"}, kIrmc,
         {"N:Garcia Lopez;Maria", "TEL;CELL:+34600100", "EMAIL:maria@old.example", "ADR;HOME:;;Calle 1;Madrid;;;"},
         {"N:Garcia Lopez;Maria", "TEL;CELL:+34600100", "EMAIL:maria@new.example", "ADR;HOME:;;Calle 1;Madrid;;;"}},
        {"a number that names its place but no kind is a voice number there",
         {"N:Schmidt;Paul", "TEL;CELL:+49170100", "TEL;WORK:+4930999111", "TEL;HOME:+4930555100",
          "EMAIL:paul@schmidt.example"},
         kIrmc, kPaul, paulWith("TEL;WORK;VOICE:+4930999000", "TEL;WORK;VOICE:+4930999111")},
        {"a field a full-card store holds and left empty goes",
         {"N:Schmidt;Paul", "TEL;CELL:+49170100", "TEL;WORK;VOICE:+4930999000", "EMAIL:paul@schmidt.example"},
         kIrmc, kPaul, paulWith("TEL;HOME;VOICE:+4930555100", "")},
        {"a value cut to the store's length is the target's",
         {"N:Schmidt;Paul", "TEL;CELL:+49170111", "EMAIL:paul.schmidt.at.the.office@lindenweg-fuenf-berlin."},
         kE700Phone,
         {"N:Schmidt;Paul", "TEL;CELL:+49170100", "EMAIL:paul.schmidt.at.the.office@lindenweg-fuenf-berlin.example"},
         {"N:Schmidt;Paul", "TEL;CELL:+49170111", "EMAIL:paul.schmidt.at.the.office@lindenweg-fuenf-berlin.example"}},
        {"from the PC: the phone's own name text stays, its one number follows the PC's",
         {"N:Mueller;Hans", "TEL;CELL:+49170155", "TEL;WORK;VOICE:+4930999000", "TEL;HOME;VOICE:+4930555100",
          "EMAIL:paul@schmidt.example", "ADR;HOME:;;Lindenweg 5;Berlin;;;"},
         kPc, {"N:Mueller Hans", "TEL:+49170100"},
         {"N:Mueller Hans", "TEL:+49170155", "TEL;WORK;VOICE:+4930999000", "TEL;HOME;VOICE:+4930555100",
          "EMAIL:paul@schmidt.example", "ADR;HOME:;;Lindenweg 5;Berlin;;;"}},
        {"rows unknown: the source's card stands but the name, which is the same person's",
         {"N:BRONTE;ZOE", "TEL;CELL:+4930300", "EMAIL:zoe@new.example"}, kNone,
         {"N:Bront\xc3\xab;Zo\xc3\xab", "TEL;CELL:+4930300", "EMAIL:zoe@old.example"},
         {"N;CHARSET=UTF-8:Bront\xc3\xab;Zo\xc3\xab", "TEL;CELL:+4930300", "EMAIL:zoe@new.example"}},
        {"from a PIM: the phone's own name text stays beside the number edited",
         {"N:Mueller;Hans", "TEL;CELL:+49170155"}, kNone, {"N:Mueller Hans", "TEL:+49170100"},
         {"N:Mueller Hans", "TEL;CELL:+49170155"}},
        {"from a PIM: an initial spelled out is an edit", {"N:Novak;Jan", "TEL;CELL:+420600100"}, kNone,
         {"N:Novak;J.", "TEL;CELL:+420600100"}, {}},
        {"from a PIM: a generation added is an edit", {"N:Schmidt;Paul;;;Jr.", "TEL;CELL:+49170200"}, kNone,
         {"N:Schmidt;Paul", "TEL;CELL:+49170200"}, {}},
        {"from a PIM: a further given name dropped is an edit", {"N:Mueller;Hans", "TEL;CELL:+49170155"}, kNone,
         {"N:Mueller;Hans;Peter", "TEL;CELL:+49170155"}, {}},
        {"from a PIM: a word added to the family name is an edit", {"N:Berg-Meyer;Anna", "TEL;CELL:+49171100"},
         kNone, {"N:Berg;Anna", "TEL;CELL:+49171100"}, {}},
        {"from the SIM: an initial spelled out there reaches the PC", {"N:Jan Novak", "TEL:+420600111"}, kE700Sim,
         {"N:Novak;J.", "TEL;CELL:+420600100"}, {"N:Jan Novak", "TEL;CELL:+420600111"}},
        {"from the SIM: its initial of the PC's given name is the PC's name", {"N:J. Novak", "TEL:+420600111"},
         kE700Sim, {"N:Novak;Jan", "TEL;CELL:+420600100"}, {"N:Novak;Jan", "TEL;CELL:+420600111"}},
        {"nothing of the target's to keep: the source's card as it stands",
         {"N:Paul Schmidt", "TEL:+49170111"}, kE700Sim, {"N:Paul Schmidt", "TEL:+49170100"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty row table goes in as null rather than as a zero-length list. The target's rows
        // are always null, so every case reads the target item as it stands.
        VcfFieldList rows{const_cast<VcfFieldInfo *>(c.sourceRows.data()), static_cast<int32_t>(c.sourceRows.size())};
        std::string got = SyncCarry_card(card(c.source), c.sourceRows.empty() ? nullptr : &rows, card(c.target),
                                         nullptr);
        // An empty want demands exactly "". Otherwise the text is compared property by property
        // and is printed when the lists differ.
        if (c.want.empty()) {
            EXPECT_EQ(got, "");
            continue;
        }
        EXPECT_EQ(props(got), props(card(c.want))) << got;
    }
}

} // namespace
