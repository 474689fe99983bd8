#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "pim/common/vcfitems.h"
#include "sync/engine/syncdiff.h"
#include "sync/engine/testing/cardprops.h"

namespace {

SyncDiffCard card(const std::vector<std::string> &lines) { return VcfItems_ofText(CardProps_card(lines)); }
// A card's fields but its frame, in any order.
std::vector<CardProp> props(const SyncDiffCard &c) { return CardProps_of(VcfItems_text(c)); }
VcfFieldInfo row(int type, int params, int max = 0) { return CardProps_row(type, params, max); }

// The stores' rows: a SIM (one name text 18 long, one number), the E700's
// phone memory, the PC's (a name's family and given parts only) and a
// store that holds every field as given.
const std::vector<VcfFieldInfo> kSim = {row(VCARD_N, 0, 18), row(VCARD_TEL, 0, 40)};
const std::vector<VcfFieldInfo> kE700Phone = {row(VCARD_N, 0, 30), row(VCARD_TEL, 0x140, 40),
                                              row(VCARD_TEL, 0x801, 40), row(VCARD_TEL, 0x802, 40),
                                              row(VCARD_EMAIL, 0x40, 51)};
std::vector<VcfFieldInfo> pcRows() {
    std::vector<VcfFieldInfo> r = {row(VCARD_N, 0, 256),     row(VCARD_EMAIL, 0x40, 256), row(VCARD_TEL, 0x140, 64),
                                   row(VCARD_TEL, 0x840, 64), row(VCARD_TEL, 0x440, 64),  row(VCARD_TEL, 0x802, 64),
                                   row(VCARD_TEL, 0x801, 64), row(VCARD_ADR, 0x1, 320),   row(VCARD_NOTE, 0, 0)};
    r[0].max[1] = r[0].max[2] = 128;
    return r;
}
const std::vector<VcfFieldInfo> kPc = pcRows();
const std::vector<VcfFieldInfo> kAll;

struct Row {
    const char *name;
    // The source: its base, its item now, its store's rows.
    std::vector<std::string> srcBase, srcNow;
    const std::vector<VcfFieldInfo> *srcRows;
    // The target: its base (none: it did not change since), its item now, its rows.
    std::vector<std::string> dstBase, dstNow;
    const std::vector<VcfFieldInfo> *dstRows;
    int decide; // the policy's answer to a conflict
    std::vector<std::string> wants;
    int conflicts = 0;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

const std::vector<std::string> kHansPc = {"N:Mueller;Hans", "TEL;CELL:+49170100", "TEL;WORK;VOICE:+4930999",
                                          "EMAIL;INTERNET:hans@example.org"};

const Row kRows[] = {
    // A SIM's one name text: words kept keep their fields, an added suffix
    // joins the family name on a store with no suffix of its own, a changed
    // word replaces the word it replaced.
    {"ASuffixTypedOnTheSimJoinsTheFamilyName", {"N:Hans Mueller", "TEL:+49170100"},
     {"N:Hans Mueller Jr", "TEL:+49170100"}, &kSim, {}, kHansPc, &kPc, SYNCDIFF_SKIP,
     {"N:Mueller Jr;Hans", "TEL;CELL:+49170100", "TEL;WORK;VOICE:+4930999", "EMAIL;INTERNET:hans@example.org"}},
    {"ASuffixGoesToItsOwnPartWhereTheStoreHasOne", {"N:Hans Mueller"}, {"N:Hans Mueller Jr."}, &kSim, {},
     {"N:Mueller;Hans;;;"}, &kAll, SYNCDIFF_SKIP, {"N:Mueller;Hans;;;Jr."}},
    {"ATypoFixedOnTheSimReplacesTheFamilyName", {"N:Hans Peter Mueller"}, {"N:Hans Peter Muller"}, &kSim, {},
     {"N:Mueller;Hans Peter"}, &kPc, SYNCDIFF_SKIP, {"N:Muller;Hans Peter"}},
    {"AnotherGivenNameReplacesTheGivenName", {"N:Paul Schmidt"}, {"N:Paula Schmidt"}, &kSim, {},
     {"N:Schmidt;Paul"}, &kPc, SYNCDIFF_SKIP, {"N:Schmidt;Paula"}},
    {"AFamilyFirstSimTextRetypedGivenFirst", {"N:Mueller;Hans"}, {"N:Hans Mueller Jr"}, &kSim, {},
     {"N:Mueller;Hans"}, &kPc, SYNCDIFF_SKIP, {"N:Mueller Jr;Hans"}},
    {"AFurtherGivenNameJoinsTheGivenName", {"N:Hans Mueller"}, {"N:Hans Peter Mueller"}, &kSim, {},
     {"N:Mueller;Hans"}, &kPc, SYNCDIFF_SKIP, {"N:Mueller;Hans Peter"}},
    // Accents and case carry onto a target that holds the word as the
    // source held it; a target with its own form of the word keeps it.
    {"AccentsAddedOnThePcReachTheSim", {"N:Muller;Jurgen"}, {"N:M\xc3\xbcller;J\xc3\xbcrgen"}, &kPc, {},
     {"N:Jurgen Muller", "TEL:+49170"}, &kSim, SYNCDIFF_SKIP, {"N:J\xc3\xbcrgen M\xc3\xbcller", "TEL:+49170"}},
    {"CaseCorrectedOnThePcReachesTheSim", {"N:MULLER;Hans"}, {"N:Muller;Hans"}, &kPc, {}, {"N:Hans MULLER"},
     &kSim, SYNCDIFF_SKIP, {"N:Hans Muller"}},
    {"AccentsAddedOnTheSimReachThePc", {"N:Jurgen Muller"}, {"N:J\xc3\xbcrgen M\xc3\xbcller"}, &kSim, {},
     {"N:Muller;Jurgen"}, &kPc, SYNCDIFF_SKIP, {"N:M\xc3\xbcller;J\xc3\xbcrgen"}},
    {"APhoneInCapitalsKeepsItsOwnForm", {"N:Bronte;Zoe"}, {"N:Bront\xc3\xab;Zo\xc3\xab", "TEL;CELL:+4930301"}, &kPc,
     {}, {"N:BRONTE;ZOE"}, &kAll, SYNCDIFF_SKIP, {"N:BRONTE;ZOE", "TEL;CELL:+4930301"}},
    // What the source cannot hold stays.
    {"AFamilyNameEditKeepsMiddleNameAndTitle", {"N:Mueller;Hans"}, {"N:Mueller-Lang;Hans"}, &kPc, {},
     {"N:Mueller;Hans;Peter;Dr.;"}, &kAll, SYNCDIFF_SKIP, {"N:Mueller-Lang;Hans;Peter;Dr.;"}},
    {"ANameAsLongAsTheSimHoldsIsItsCutNotAnEdit", {"N:Garcia Lopez;Maria", "TEL:+34600"},
     {"N:Maria Garcia Lope", "TEL:+34611"}, &kSim, {}, {"N:Garcia Lopez;Maria", "TEL;CELL:+34600"}, &kPc,
     SYNCDIFF_SKIP, {"N:Garcia Lopez;Maria", "TEL;CELL:+34611"}},
    // Numbers by value.
    {"TwoOfThreeCellNumbersEditedStayInTheirSlots",
     {"N:Roe;Rick", "TEL;CELL:+491", "TEL;CELL:+492", "TEL;CELL:+493"},
     {"N:Roe;Rick", "TEL;CELL:+491", "TEL;CELL:+4922", "TEL;CELL:+4933"}, &kAll, {},
     {"N:Roe;Rick", "TEL;CELL:+491", "TEL;WORK;VOICE:+492", "TEL;VOICE:+493"}, &kPc, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "TEL;CELL:+491", "TEL;WORK;VOICE:+4922", "TEL;VOICE:+4933"}},
    {"TheNumberThePhoneWasGivenIsTheOneItEdits", {"N:Frank;J.", "TEL;CELL:+492"}, {"N:Frank;J.", "TEL;CELL:+4922"},
     &kAll, {}, {"N:Frank;Jim", "TEL;CELL:+491", "TEL;VOICE:+492"}, &kPc, SYNCDIFF_SKIP,
     {"N:Frank;Jim", "TEL;CELL:+491", "TEL;VOICE:+4922"}},
    {"ANumberRemovedGoesWhereTheTargetHoldsIt", {"N:Roe;Rick", "TEL;CELL:+491", "TEL;HOME:+495"},
     {"N:Roe;Rick", "TEL;CELL:+491"}, &kAll, {}, {"N:Roe;Rick", "TEL;CELL:+491", "TEL;HOME;VOICE:+495"}, &kPc,
     SYNCDIFF_SKIP, {"N:Roe;Rick", "TEL;CELL:+491"}},
    {"ANumberAddedGoesWithItsKind", {"N:Roe;Rick", "TEL;CELL:+491"},
     {"N:Roe;Rick", "TEL;CELL:+491", "TEL;WORK;FAX:+497"}, &kAll, {}, {"N:Roe;Rick", "TEL;CELL:+491"}, &kPc,
     SYNCDIFF_SKIP, {"N:Roe;Rick", "TEL;CELL:+491", "TEL;WORK;FAX:+497"}},
    {"ANumberWrittenAnotherWayIsTheSameNumber", {"N:Roe;Rick", "TEL;CELL:+49 170 1"},
     {"N:Roe;Rick", "TEL;CELL:+491701"}, &kAll, {}, {"N:Roe;Rick", "TEL;CELL:+49 (170) 1"}, &kPc, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "TEL;CELL:+49 (170) 1"}},
    // Both sides changed: fields one side changed carry; a field both
    // changed differently is the policy's, for that field alone.
    {"TwoEditsOfDifferentFieldsBothCarry", {"N:Hans Mueller", "TEL:+49170100"}, {"N:Hans Mueller", "TEL:+49170111"},
     &kSim, {"N:Mueller;Hans", "TEL;CELL:+49170100", "ADR;HOME:;;Weg 1;Berlin;;;"},
     {"N:Mueller;Hans", "TEL;CELL:+49170100", "ADR;HOME:;;Weg 1;Hamburg;;;"}, &kPc, SYNCDIFF_SKIP,
     {"N:Mueller;Hans", "TEL;CELL:+49170111", "ADR;HOME:;;Weg 1;Hamburg;;;"}},
    {"ANumberBothEditedIsSkipped", {"N:Roe;Rick", "TEL;CELL:+491"}, {"N:Roe;Rick", "TEL;CELL:+4911"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491", "EMAIL:a@x"}, {"N:Roe;Rick", "TEL;CELL:+4912", "EMAIL:b@x"}, &kPc,
     SYNCDIFF_SKIP, {"N:Roe;Rick", "TEL;CELL:+4912", "EMAIL:b@x"}, 1},
    {"ANumberBothEditedGoesTheSourcesWay", {"N:Roe;Rick", "TEL;CELL:+491"}, {"N:Roe;Rick", "TEL;CELL:+4911"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491"}, {"N:Roe;Rick", "TEL;CELL:+4912"}, &kPc, SYNCDIFF_SOURCE,
     {"N:Roe;Rick", "TEL;CELL:+4911"}, 1},
    {"ANumberBothEditedAlikeIsNoConflict", {"N:Roe;Rick", "TEL;CELL:+491"}, {"N:Roe;Rick", "TEL;CELL:+4911"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491"}, {"N:Roe;Rick", "TEL;CELL:+4911"}, &kPc, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "TEL;CELL:+4911"}},
    {"ANameBothEditedIsTheTargetsWhenItWins", {"N:Roe;Rick"}, {"N:Roe;Ricky"}, &kAll, {"N:Roe;Rick"},
     {"N:Rowe;Rick"}, &kPc, SYNCDIFF_TARGET, {"N:Rowe;Rick"}, 1},
    // No value is cut on its way.
    {"ALongNoteTheSourceNeverHadStaysWhole", {"N:Roe;Rick", "TEL;CELL:+491"}, {"N:Roe;Rick", "TEL;CELL:+4911"},
     &kSim, {}, {"N:Roe;Rick", "TEL;CELL:+491", "NOTE:" + std::string(3000, 'n')}, &kAll, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "TEL;CELL:+4911", "NOTE:" + std::string(3000, 'n')}},
    {"ALongNoteEditedArrivesWhole", {"N:Roe;Rick", "NOTE:short"},
     {"N:Roe;Rick", "NOTE;CHARSET=UTF-8:" + std::string(600, 'n') + "\xc3\xbc" + std::string(600, 'n')}, &kAll, {},
     {"N:Roe;Rick", "NOTE:short"}, &kPc, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "NOTE:" + std::string(600, 'n') + "\xc3\xbc" + std::string(600, 'n')}},
};

// A store's rows as the merge is given them (null: every field as given).
struct StoreRows {
    VcfFieldList list;
    explicit StoreRows(const std::vector<VcfFieldInfo> &rows)
        : list{const_cast<VcfFieldInfo *>(rows.data()), static_cast<int32_t>(rows.size())} {}
    const VcfFieldList *get() const { return list.count ? &list : nullptr; }
};

// A row's two sides, each given its store's rows.
struct Sides {
    StoreRows srcRows, dstRows;
    SyncDiffSide src, dst;
    Sides(const std::vector<VcfFieldInfo> &s, const std::vector<VcfFieldInfo> &d) : srcRows(s), dstRows(d) {
        src.fields = srcRows.get();
        dst.fields = dstRows.get();
    }
    Sides(const Sides &) = delete;
    Sides &operator=(const Sides &) = delete;
};

// The sides as the next run finds them once the merge was written: each
// holds the base the merge left it, the target the card it was given.
void written(const SyncDiffResult &got, SyncDiffSide &src, SyncDiffSide &dst) {
    src.base = got.srcBase;
    dst.base = got.dstBase;
    dst.now = got.card;
}

// A row's merge: the card the target's store reads back from what is
// written, and the conflicts, each asked once.
SyncDiffResult mergeAs(const SyncDiffSide &src, const SyncDiffSide &dst, int decide,
                       const std::vector<std::string> &wants, int conflicts) {
    int asked = 0;
    SyncDiffResult got = SyncDiff_merge(src, dst, [&] { return ++asked, decide; });
    EXPECT_EQ(props(got.card), props(card(wants)));
    EXPECT_EQ(got.conflicts, conflicts);
    EXPECT_EQ(asked, conflicts);
    EXPECT_EQ(got.changed, props(dst.now) != props(card(wants)));
    return got;
}

class SyncDiffTable : public ::testing::TestWithParam<Row> {};

TEST_P(SyncDiffTable, TheSourcesChangeArrivesAndTheRestStays) {
    const Row &r = GetParam();
    Sides sides(*r.srcRows, *r.dstRows);
    SyncDiffSide &src = sides.src, &dst = sides.dst;
    src.base = SyncDiff_base(card(r.srcBase), src.fields);
    src.now = card(r.srcNow);
    if (!r.dstBase.empty()) dst.base = SyncDiff_base(card(r.dstBase), dst.fields);
    dst.now = card(r.dstNow);
    SyncDiffResult got = mergeAs(src, dst, r.decide, r.wants, r.conflicts);

    // Once written, the pair agrees: the same change again is nothing new,
    // unless a conflict was skipped (both keep their bases there).
    SyncDiffSide again = src, there = dst;
    written(got, again, there);
    int asked = 0;
    SyncDiffResult next = SyncDiff_merge(again, there, [&] { return ++asked, SYNCDIFF_SKIP; });
    EXPECT_FALSE(next.changed);
    EXPECT_EQ(next.conflicts, r.decide == SYNCDIFF_SKIP ? r.conflicts : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncDiffTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

// A skipped conflict keeps its base on both sides: a later edit of another
// field on either side carries that field and asks again for the one in
// conflict, never writing one side's value over the other's, though the
// other side's log says nothing of it any more.
TEST(SyncDiff, ALaterEditAfterASkippedConflictAsksAgain) {
    const VcfFieldList pc{const_cast<VcfFieldInfo *>(kPc.data()), static_cast<int32_t>(kPc.size())};
    SyncDiffSide sim, outlook;
    sim.base = SyncDiff_base(card({"N:Roe;Rick", "TEL;CELL:+491"}), nullptr);
    sim.now = card({"N:Roe;Rick", "TEL;CELL:+4911"});
    outlook.fields = &pc;
    outlook.base = SyncDiff_base(card({"N:Roe;Rick", "TEL;CELL:+491", "EMAIL:a@x"}), &pc);
    outlook.now = card({"N:Roe;Rick", "TEL;CELL:+4912", "EMAIL:a@x"});
    SyncDiffResult first = SyncDiff_merge(sim, outlook, [] { return SYNCDIFF_SKIP; });
    ASSERT_EQ(first.conflicts, 1);
    // The PC's user then edits only the e-mail.
    outlook.base = first.dstBase;
    outlook.now = card({"N:Roe;Rick", "TEL;CELL:+4912", "EMAIL:c@x"});
    sim.base = first.srcBase;
    sim.changed = false; // its log has nothing new
    EXPECT_TRUE(SyncDiff_inConflict(sim.base));
    int asked = 0;
    SyncDiffResult later = SyncDiff_merge(outlook, sim, [&] { return ++asked, SYNCDIFF_SKIP; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(props(later.card), props(card({"N:Roe;Rick", "TEL;CELL:+4911", "EMAIL:c@x"})));
}

// A pair found again by content (a lost map, a first slow sync): neither
// item is a change of the other, each side's fields go against the found
// base. The source's item, the target's, and what the target then holds.
struct FoundRow {
    const char *name;
    std::vector<std::string> srcNow;
    const std::vector<VcfFieldInfo> *srcRows;
    std::vector<std::string> dstNow;
    const std::vector<VcfFieldInfo> *dstRows;
    int decide;
    std::vector<std::string> wants;
    int conflicts = 0;
};

void PrintTo(const FoundRow &r, std::ostream *os) { *os << r.name; }

const FoundRow kFoundRows[] = {
    // A number both hold in one slot, another on each side: the policy's.
    {"AMobileEachSideHoldsOtherwiseGoesTheSourcesWay", {"N:Roe;Rick", "TEL;CELL:+4911"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491", "EMAIL:a@x"}, &kPc, SYNCDIFF_SOURCE,
     {"N:Roe;Rick", "TEL;CELL:+4911", "EMAIL:a@x"}, 1},
    {"AMobileEachSideHoldsOtherwiseStaysWhenTheTargetWins", {"N:Roe;Rick", "TEL;CELL:+4911"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491"}, &kPc, SYNCDIFF_TARGET, {"N:Roe;Rick", "TEL;CELL:+491"}, 1},
    {"AMobileEachSideHoldsOtherwiseSkipped", {"N:Roe;Rick", "TEL;CELL:+4911"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491"}, &kPc, SYNCDIFF_SKIP, {"N:Roe;Rick", "TEL;CELL:+491"}, 1},
    {"AnAddressEachSideHoldsOtherwise", {"N:Roe;Rick", "ADR;HOME:;;Weg 1;Berlin;;;"}, &kPc,
     {"N:Roe;Rick", "ADR;HOME:;;Weg 1;Hamburg;;;"}, &kPc, SYNCDIFF_SOURCE,
     {"N:Roe;Rick", "ADR;HOME:;;Weg 1;Berlin;;;"}, 1},
    // What only the source holds arrives where the target's store has room.
    {"AnEmailOnlyTheSourceHoldsArrives", {"N:Roe;Rick", "TEL;CELL:+491", "EMAIL;INTERNET:a@x"}, &kAll,
     {"N:Roe;Rick", "TEL;CELL:+491"}, &kE700Phone, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "TEL;CELL:+491", "EMAIL;INTERNET:a@x"}},
    {"TheSimsNumberJoinsAPcWithoutNumbers", {"N:Hans Mueller", "TEL:+49170111"}, &kSim,
     {"N:Mueller;Hans", "EMAIL;INTERNET:hans@example.org"}, &kPc, SYNCDIFF_SKIP,
     {"N:Mueller;Hans", "EMAIL;INTERNET:hans@example.org", "TEL:+49170111"}},
    {"TheSimsNumberAgainstThePcsHomeNumberItWasGiven", {"N:Hans Mueller", "TEL:+49170111"}, &kSim,
     {"N:Mueller;Hans", "TEL;HOME;VOICE:+4930555"}, &kPc, SYNCDIFF_SKIP, {"N:Mueller;Hans", "TEL;HOME;VOICE:+4930555"},
     1},
    // What the target's store has no room for pushes out none of its own.
    {"AWorkNumberTheSimHasNoRoomFor", {"N:Mueller;Hans", "TEL;CELL:+49170100", "TEL;WORK;VOICE:+4930999"}, &kPc,
     {"N:Hans Mueller", "TEL:+49170100"}, &kSim, SYNCDIFF_SOURCE, {"N:Hans Mueller", "TEL:+49170100"}},
    {"ThePcsMobileWouldPushOutTheSimsNumber", {"N:Mueller;Hans", "TEL;CELL:+49170100"}, &kPc,
     {"N:Hans Mueller", "TEL:+49170111"}, &kSim, SYNCDIFF_SKIP, {"N:Hans Mueller", "TEL:+49170111"}, 1},
    {"ThePcsMobileReplacesTheSimsNumberWhenTheSourceWins", {"N:Mueller;Hans", "TEL;CELL:+49170100"}, &kPc,
     {"N:Hans Mueller", "TEL:+49170111"}, &kSim, SYNCDIFF_SOURCE, {"N:Hans Mueller", "TEL;CELL:+49170100"}, 1},
    {"TheSimsNumberReplacesThePcsMobileWhenTheSourceWins", {"N:Hans Mueller", "TEL:+49170111"}, &kSim,
     {"N:Mueller;Hans", "TEL;HOME;VOICE:+4930555", "TEL;CELL:+49170100"}, &kPc, SYNCDIFF_SOURCE,
     {"N:Mueller;Hans", "TEL;HOME;VOICE:+4930555", "TEL;CELL:+49170111"}, 1},
    // The same in each store's form: a name the comparison found alike, a
    // number written another way, a value the target's store cut.
    {"ANameInEachStoresForm", {"N:Hans Peter Mueller", "TEL:+491"}, &kSim, {"N:Mueller;Hans-Peter", "TEL;CELL:+491"},
     &kPc, SYNCDIFF_SOURCE, {"N:Mueller;Hans-Peter", "TEL;CELL:+491"}},
    {"ANumberWrittenAnotherWay", {"N:Roe;Rick", "TEL;CELL:+49 170 1"}, &kAll, {"N:Roe;Rick", "TEL;CELL:+491701"},
     &kPc, SYNCDIFF_SOURCE, {"N:Roe;Rick", "TEL;CELL:+491701"}},
    {"ANameOnlyTheSourceHolds", {"N:Roe;Rick", "TEL;CELL:+491"}, &kAll, {"TEL;CELL:+491"}, &kAll, SYNCDIFF_SKIP,
     {"N:Roe;Rick", "TEL;CELL:+491"}},
};

class SyncDiffFound : public ::testing::TestWithParam<FoundRow> {};

TEST_P(SyncDiffFound, FieldsOnlyOneSideHoldsCarryAndOtherValuesAreThePolicys) {
    const FoundRow &r = GetParam();
    Sides sides(*r.srcRows, *r.dstRows);
    SyncDiffSide &src = sides.src, &dst = sides.dst;
    src.base = dst.base = SyncDiff_foundBase();
    src.now = card(r.srcNow);
    dst.now = card(r.dstNow);
    dst.changed = false; // a pair found again: the target's fields are its own all the same
    SyncDiffResult got = mergeAs(src, dst, r.decide, r.wants, r.conflicts);

    // Once written, a later edit of another field on the source carries
    // and changes nothing else; a skipped conflict is asked again.
    SyncDiffSide again = src, there = dst;
    written(got, again, there);
    again.now.push_back(card({"NOTE:later"})[0]);
    int asked = 0;
    SyncDiffResult next = SyncDiff_merge(again, there, [&] { return ++asked, SYNCDIFF_SKIP; });
    EXPECT_EQ(asked, r.decide == SYNCDIFF_SKIP ? r.conflicts : 0);
    SyncDiffCard later = got.card;
    if (!dst.fields || std::any_of(r.dstRows->begin(), r.dstRows->end(), [](const VcfFieldInfo &f) {
            return f.type == VCARD_NOTE;
        }))
        later.push_back(card({"NOTE:later"})[0]);
    EXPECT_EQ(props(next.card), props(later));
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncDiffFound, ::testing::ValuesIn(kFoundRows),
                         [](const ::testing::TestParamInfo<FoundRow> &i) { return std::string(i.param.name); });

TEST(SyncDiff, ABaseIsAFewBytesAField) {
    const std::string b = SyncDiff_base(
        card({"N:Family123;Given123", "TEL;CELL:+491700000123", "EMAIL;INTERNET:person123@example.org"}), nullptr);
    EXPECT_TRUE(SyncDiff_isBase(b));
    EXPECT_LE(b.size(), 40u);
    EXPECT_FALSE(SyncDiff_isBase(""));
    EXPECT_FALSE(SyncDiff_isBase(std::string("\x01\x05\x40\x09", 4)));
}

} // namespace
