#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>

#include "base/membuf.h"
#include "base/stdout.h"
#include "sync/engine/syncmatch.h"
#include "sync/engine/syncpair.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"

namespace {

// Items are "name;number" lines, a contact in miniature. Names equal and
// non-empty are exact; a name ending in "." beside a longer name with its
// first letter, or a missing name, is alike only by a relaxed rule, which
// needs an own number to pair (with another number in common it is a name
// nothing tells apart); other names are other people's. A number beginning
// with "m" is a mobile: shared, it is one person's own. A text beginning with
// "!" does not parse (the plain comparer reads it without the "!"). Every
// comparison is counted.
struct Rec {
    std::string name, phone;
};
long gCompares = 0, gParses = 0;

Rec parseText(std::string t) {
    if (!t.empty() && t[0] == '!') t.erase(0, 1);
    size_t semi = t.find(';');
    return {t.substr(0, semi), semi == std::string::npos ? "" : t.substr(semi + 1)};
}
std::string textOf(AbsFile *af) { return std::string(MemBuf_buf(af), MemBuf_len(af)); }
bool initialOf(const std::string &i, const std::string &n) {
    return i.size() == 2 && i[1] == '.' && n.size() >= 2 && n[1] != '.' && n[0] == i[0];
}
int sameRec(const Rec &a, const Rec &b) {
    ++gCompares;
    const int own = !a.phone.empty() && a.phone == b.phone && a.phone[0] == 'm' ? SYNCITEM_OWN : 0;
    if (!a.name.empty() && a.name == b.name) return SYNCITEM_EXACT | own;
    bool relaxed = a.name.empty() || b.name.empty() || initialOf(a.name, b.name) || initialOf(b.name, a.name);
    return relaxed && !a.phone.empty() && a.phone == b.phone ? SYNCITEM_RELAXED | own : SYNCITEM_DIFFERENT;
}

SyncPairOps makeOps(bool indexed) {
    SyncPairOps ops;
    ops.compare = [](void *, AbsFile *a, AbsFile *b, int) {
        return sameRec(parseText(textOf(a)), parseText(textOf(b)));
    };
    if (indexed) {
        ops.parse = [](void *, AbsFile *af) -> void * {
            ++gParses;
            std::string t = textOf(af);
            if (!t.empty() && t[0] == '!') return nullptr;
            return new Rec(parseText(t));
        };
        ops.release = [](void *, void *p) { delete static_cast<Rec *>(p); };
        ops.compareParsed = [](void *, const void *a, const void *b) {
            return sameRec(*static_cast<const Rec *>(a), *static_cast<const Rec *>(b));
        };
        ops.keys = [](void *, const void *p, std::vector<std::string> &out) {
            const Rec *r = static_cast<const Rec *>(p);
            if (!r->name.empty()) out.push_back("n:" + r->name);
            if (!r->phone.empty()) out.push_back("p:" + r->phone);
        };
    }
    return ops;
}

struct Items {
    std::vector<AbsFile *> v;
    explicit Items(const std::vector<std::string> &texts) {
        for (const std::string &t : texts) {
            AbsFile *af = MemBuf_new(16, 0);
            AbsFile_write(af, t.data(), static_cast<int>(t.size()));
            AbsFile_seek(af, 0, ABSFILE_SEEK_SET); // as the engine lists them
            v.push_back(af);
        }
    }
    ~Items() {
        for (AbsFile *af : v) MemBuf_delete(af);
    }
};

std::vector<int> match(const std::vector<std::string> &l, const std::vector<std::string> &r, bool indexed,
                       int *ticks = nullptr) {
    Items li(l), ri(r);
    int n = 0;
    std::vector<int> out = SyncPair_match(li.v, ri.v, makeOps(indexed), [&] { ++n; });
    if (ticks) *ticks = n;
    return out;
}

} // namespace

struct PairCase {
    const char *name;
    std::vector<std::string> local, remote;
    std::vector<int> pairs;
};

void runPairs(const std::vector<PairCase> &cases) {
    for (const PairCase &c : cases)
        for (bool indexed : {false, true}) {
            int ticks = 0;
            EXPECT_EQ(match(c.local, c.remote, indexed, &ticks), c.pairs) << c.name << (indexed ? " indexed" : "");
            EXPECT_EQ(ticks, static_cast<int>(c.local.size())) << c.name;
        }
}

// The same items pair one to one, the one sharing its own number first;
// copies (the same bytes) in list order, the first with the first. Two
// items that fit one equally well and are no copies: a tie, none pairs.
TEST(SyncPair, OneToOneCopiesInListOrderATieKeepsTwo) {
    runPairs({
        // Two copies on one side and one on the other: the first gets it.
        {"two copies on the local side", {"ann;m1", "ann;m1"}, {"ann;m1"}, {0, -1}},
        {"two copies on the remote side", {"bob;m5"}, {"bob;m5", "bob;m5"}, {0}},
        {"copies on both sides, one by one", {"bob;m5", "x;1", "bob;m5"}, {"bob;m5", "bob;m5", "bob;m5"}, {0, -1, 1}},
        {"two names alike, other numbers: a tie", {"ann;1", "ann;2"}, {"ann;9"}, {-1, -1}},
        {"copies against two names alike: a tie", {"a;1", "a;1", "a;1"}, {"a;2", "a;3"}, {-1, -1, -1}},
        {"two alike with the own number, no copies: a tie", {"ann;m1"}, {"ann;m1", "!ann;m1"}, {-1}},
        {"the tie of the best keeps a worse one from pairing", {"jan;m1"}, {"jan;m1", "!jan;m1", "j.;m1"}, {-1}},
        {"nothing alike", {"a;1"}, {"b;2"}, {-1}},
        {"a number alone is no name", {"a;m1"}, {"b;m1"}, {-1}},
        // An item with no keys may still equal anything by the comparer.
        {"keyless items", {";", "a;1"}, {";", "a;"}, {-1, 1}},
        {"unreadable falls back to the plain comparer", {"!a;1", "b;1"}, {"b;1", "!a;1"}, {1, 0}},
        {"empty sides", {}, {"a;1"}, {}},
        {"the one holding its own number, listed later", {"ann;m1"}, {"ann;m9", "ann;m1"}, {1}},
        {"own numbers decide between copies of a name", {"ann;m1", "ann;m2"}, {"ann;m2", "ann;m1"}, {1, 0}},
    });
}

// Items only alike by a relaxed rule pair after the same ones, only one to
// one, and only by an own number: where one fits more than one item of the
// other side, none pairs.
TEST(SyncPair, RelaxedMatchesPairLastAndOnlyOneToOne) {
    runPairs({
        {"one fits one", {"j.;m5"}, {"jan;m5"}, {0}},
        {"a landline is no own number", {"j.;5"}, {"jan;5"}, {-1}},
        {"one local fits two remotes", {"j.;m5"}, {"jan;m5", "jana;m5"}, {-1}},
        {"two locals fit one remote", {"jan;m5", "jana;m5"}, {"j.;m5"}, {-1, -1}},
        {"two copies fit one remote: the first pairs", {"j.;m5", "j.;m5"}, {"jan;m5"}, {0, -1}},
        {"the same pairs before the relaxed, listed later", {"j.;m5", "jan;m5"}, {"jan;m5"}, {-1, 0}},
        {"the same taken, one relaxed left", {"j.;m5", "jan;m5"}, {"jan;m5", "jo;m5"}, {1, 0}},
        {"another initial", {"k.;m5"}, {"jan;m5"}, {-1}},
        {"relaxed pairs beside same ones", {"ann;1", "j.;m5", "bob;2"}, {"bob;2", "jan;m5", "ann;1"}, {2, 1, 0}},
        {"the fallback meets one relaxed match", {"!j.;m5"}, {"jan;m5"}, {0}},
        {"the fallback meets two relaxed matches", {"!j.;m5"}, {"jan;m5", "jana;m5"}, {-1}},
        {"copies meet two relaxed matches through the fallback", {"jan;m5", "jana;m5"}, {"!j.;m5", "!j.;m5"},
         {-1, -1}},
    });
}

// The same name without an own number pairs last (a mobile changed between
// two syncs), and only between items that met no one sharing their own.
TEST(SyncPair, TheSameNameAloneOnlyWhereNoOwnNumberSaysOtherwise) {
    runPairs({
        {"a changed mobile", {"jan;m2"}, {"jan;m1"}, {0}},
        {"a relaxed name with its own before the same name without", {"jan;m2"}, {"jan;m1", "j.;m2"}, {1}},
        {"each copy of a name with the one holding its mobile", {"jan;m1", "jan;m2"}, {"jan;m1", "j.;m2"},
         {0, 1}},
        {"the local item's own number in two copies: the first", {"jan;m1"}, {"jan;m2", "j.;m1", "j.;m1"}, {1}},
        {"the remote item's own number in two copies: the first", {"jan;m1", "j.;m2", "j.;m2"}, {"jan;m2"},
         {-1, 0, -1}},
        {"the local item met its own number in two", {"jan;m1"}, {"jan;m2", "j.;m1", "!j.;m1"}, {-1}},
        {"two alike by the name alone: a tie", {"jan;m1"}, {"jan;m2", "jan;m3"}, {-1}},
        {"a name alone once the other alike paired by its own", {"jan;m1", "j.;m2"}, {"jan;m2", "jan;m3"},
         {1, 0}},
        {"an own number taken by the same name first", {"jan;m1", "jan;m9"}, {"jan;m1"}, {0, -1}},
    });
}

// Equal entries are separate items: a copy left over where another copy
// paired takes the one item left that fits it, even by a name nothing tells
// apart, so that a full comparison adds no copy of what both sides hold;
// where it fits two, or that item fits another, it stays alone.
TEST(SyncPair, ACopyLeftOverPairsWithTheOneItemLeftItsNameAllows) {
    runPairs({
        {"the copy left over and the one name it allows", {"jan;5", "jan;5"}, {"jan;5", "j.;5"}, {0, 1}},
        {"... the copies on the other side", {"j.;5", "jan;5"}, {"jan;5", "jan;5"}, {1, 0}},
        {"... listed first", {"j.;5", "jan;5"}, {"jan;5", "x;1", "jan;5"}, {2, 0}},
        {"no number in common", {"jan;5", "jan;5"}, {"jan;5", "j.;6"}, {0, -1}},
        {"no copy paired", {"jan;5", "jan;5"}, {"j.;5"}, {-1, -1}},
        {"two copies left, one item", {"jan;5", "jan;5", "jan;5"}, {"jan;5", "j.;5"}, {0, 1, -1}},
        {"the copy allows two", {"jan;5", "jan;5"}, {"jan;5", "j.;5", ";5"}, {0, -1}},
        {"the item it allows allows another", {"jan;5", "jan;5", "jo;5"}, {"jan;5", "j.;5"}, {0, -1, -1}},
    });
}

// Copies of items that are alike only by a relaxed rule, among same ones:
// the indexed path answers as the plain walk does.
TEST(SyncPair, RelaxedPairsAgreeWithThePlainWalk) {
    for (unsigned seed : {5u, 6u, 7u}) {
        std::mt19937 rng(seed);
        std::vector<std::string> l, r;
        auto item = [&] {
            static const char *const names[] = {"j.", "jan", "jana", "k.", "kim", "", "!j.", "!jan"};
            static const char *const numbers[] = {"", "p", "m"};
            return std::string(names[rng() % 8]) + ";" + numbers[rng() % 3] + std::to_string(rng() % 5);
        };
        for (int i = 0; i < 300; ++i) l.push_back(item()), r.push_back(item());
        EXPECT_EQ(match(l, r, true), match(l, r, false)) << seed;
    }
}

TEST(SyncPair, KeylessItemsNeedNoComparisonWhenTheComparerSaysSo) {
    SyncPairOps ops = makeOps(true);
    ops.keylessNeverSame = true;
    Items l({";", "a;1", ";"}), r({";", "a;", ";"});
    gCompares = 0;
    EXPECT_EQ(SyncPair_match(l.v, r.v, ops, nullptr), (std::vector<int>{-1, 1, -1}));
    EXPECT_EQ(gCompares, 1);
}

TEST(SyncPair, IndexedPairingEqualsPlainPairingWithFarFewerComparisons) {
    // Many items sharing names and phones in overlapping ways.
    std::mt19937 rng(7);
    std::vector<std::string> l, r;
    for (int i = 0; i < 600; ++i) {
        auto pick = [&](int n) { return std::to_string(rng() % n); };
        l.push_back((rng() % 8 ? "n" + pick(300) : "") + ";" + (rng() % 3 ? "p" + pick(400) : ""));
        r.push_back((rng() % 8 ? "n" + pick(300) : "") + ";" + (rng() % 3 ? "p" + pick(400) : ""));
    }
    gCompares = 0;
    std::vector<int> plain = match(l, r, false);
    long plainCompares = gCompares;
    gCompares = 0;
    std::vector<int> indexed = match(l, r, true);
    EXPECT_EQ(indexed, plain);
    EXPECT_LT(gCompares * 5, plainCompares) << gCompares << " vs " << plainCompares;
}

TEST(SyncPair, ManyCopiesOfOneItemPairAsThePlainWalkDoesWithOneWalkPerKind) {
    // Stores full of copies (a phone with many entries of one name and number,
    // an address book imported twice) beside distinct items; "x;1" and "y;1"
    // share a key without being the same, so a copy of one walks every copy
    // of the other before it learns that none is its partner. Each side's
    // copies are read once.
    struct Case {
        const char *name;
        std::function<std::string(int)> local, remote;
        long maxCompares; // for 2,000 items a side
    } cases[] = {
        {"all copies", [](int) { return std::string("ann;1"); }, [](int) { return std::string("ann;1"); }, 2000},
        {"half copies", [](int i) { return i % 2 ? "n" + std::to_string(i) + ";" : std::string("ann;1"); },
         [](int i) { return i % 3 ? "n" + std::to_string(i) + ";" : std::string("ann;1"); }, 4000},
        {"copies sharing a key, never the same", [](int) { return std::string("x;1"); },
         [](int) { return std::string("y;1"); }, 4000},
        {"copies without keys", [](int) { return std::string(";"); }, [](int) { return std::string(";"); }, 4000},
    };
    const int n = 2000;
    for (const Case &c : cases) {
        std::vector<std::string> l, r;
        for (int i = 0; i < n; ++i) l.push_back(c.local(i)), r.push_back(c.remote(i));
        gCompares = gParses = 0;
        std::vector<int> indexed = match(l, r, true);
        long compares = gCompares;
        EXPECT_LE(compares, c.maxCompares) << c.name;
        const size_t kinds = std::set<std::string>(l.begin(), l.end()).size() +
                             std::set<std::string>(r.begin(), r.end()).size();
        EXPECT_EQ(gParses, static_cast<long>(kinds)) << c.name;
        // The plain walk on a slice says what the answer must be.
        std::vector<std::string> ls(l.begin(), l.begin() + 300), rs(r.begin(), r.begin() + 300);
        EXPECT_EQ(match(ls, rs, true), match(ls, rs, false)) << c.name;
    }
}

TEST(SyncPair, CopiesAndMatchedItemsInTheMiddleOfBusyKeys) {
    // A few kinds of items drawn at random, so that keys are shared by many
    // items and matches leave holes anywhere in a key's list.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        std::vector<std::string> l, r;
        auto item = [&] {
            int k = static_cast<int>(rng() % 7);
            return (k % 3 ? "n" + std::to_string(k % 4) : "") + ";" + (k % 2 ? "p" + std::to_string(k % 3) : "");
        };
        for (int i = 0; i < 400; ++i) l.push_back(item()), r.push_back(item());
        l.push_back("unreadable"), r.insert(r.begin() + 100, "unreadable");
        EXPECT_EQ(match(l, r, true), match(l, r, false)) << seed;
    }
}

// The item comparison library's comparer through each path of the pairing:
// the indexed one, every item against every other, the plain walk by texts,
// and the indexed one for items it cannot parse. Each reads both sides as
// their stores keep them (the phone's side here holds 8 letters of a given
// name) and tells a relaxed match from an exact one, so all answer alike;
// what a side's other items hold is counted where the items are parsed.
TEST(SyncPair, TheLibrarysComparerAnswersAlikeOnEveryPath) {
    Stdout_enable(0);
    auto card = [](const char *n, const char *mobile) {
        return std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN:") + n + "\r\nTEL;CELL:" + mobile +
               "\r\nTEL;HOME:+4930777\r\nEND:VCARD\r\n";
    };
    auto with = [](const char *n, const char *tels) {
        std::string c = std::string("BEGIN:VCARD\r\nVERSION:2.1\r\n") + (*n ? std::string("N:") + n + "\r\n" : "");
        for (std::string t = tels; !t.empty();) {
            size_t bar = t.find('|');
            c += t.substr(0, bar) + "\r\n";
            t = bar == std::string::npos ? "" : t.substr(bar + 1);
        }
        return c + "END:VCARD\r\n";
    };
    struct Case {
        const char *name;
        std::vector<std::string> pim, phone;
        std::vector<int> pairs;
        bool sideCounted = false; // what another item of a side holds decides
    } cases[] = {
        {"an initial fits one", {card("Novak;Jan", "+49171")}, {card("Novak;J.", "+49171")}, {0}},
        {"an initial fits two sharing its mobile", {card("Novak;Jan", "+49171"), card("Novak;Jana", "+49171")},
         {card("Novak;J.", "+49171")}, {-1, -1}},
        {"a cut name with its own mobile, not the first the name allows",
         {card("Berg;Christine", "+49172"), card("Berg;Christin", "+49171")},
         {card("Berg;Christin", "+49171"), card("Berg;Christin", "+49172")}, {1, 0}},
        {"a cut name of another's mobile stays two", {card("Berg;Christine", "+49172")},
         {card("Berg;Christin", "+49171")}, {-1}},
        // Namesakes: an own number each says two people; without one, two
        // candidates as good as each other are a tie.
        {"two namesakes, a third with a mobile of their own",
         {with("Mueller;Thomas", "TEL;CELL:+49170100"), with("Mueller;Thomas", "TEL;CELL:+49170200")},
         {with("Mueller;Thomas", "TEL;CELL:+49170300")}, {-1, -1}},
        {"two namesakes, a third without a number",
         {with("Mueller;Thomas", "TEL;CELL:+49170100"), with("Mueller;Thomas", "TEL;CELL:+49170200")},
         {with("Mueller;Thomas", "")}, {-1, -1}},
        {"two namesakes, one holds the third's mobile",
         {with("Mueller;Thomas", "TEL;CELL:+49170100"), with("Mueller;Thomas", "TEL;CELL:+49170200")},
         {with("Mueller;Thomas", "TEL:+49170200")}, {-1, 0}},
        {"the same name, a mobile on one side only", {with("Mueller;Thomas", "TEL;CELL:+49170100")},
         {with("Mueller;Thomas", "TEL;HOME:+4930100")}, {0}},
        // A number neither side types as a landline, that no other item of
        // its side holds.
        {"Other against an untyped number", {with("Frank;Johann", "TEL;VOICE:+4930123")},
         {with("Frank;J.", "TEL:+4930123")}, {0}},
        {"Other against an untyped number another phone entry holds",
         {with("Frank;Johann", "TEL;VOICE:+4930123")},
         {with("Frank;J.", "TEL:+4930123"), with("Kim;Lee", "TEL:+4930123")}, {-1}, true},
        {"a home number against an untyped one", {with("Frank;Johann", "TEL;HOME:+4930123")},
         {with("Frank;J.", "TEL:+4930123")}, {-1}},
        {"a mobile two contacts of the PIM hold",
         {with("Frank;Johann", "TEL;CELL:+49170123"), with("Meyer;Paul", "TEL;CELL:+49170123")},
         {with("Frank;J.", "TEL:+49170123")}, {-1, -1}, true},
        // Copies of one entry: each pairs with one or stays alone.
        {"two copies, one contact", {with("Smith;Jo", "TEL;HOME:+4930555")},
         {with("Smith;Jo", "TEL:+4930555"), with("Smith;Jo", "TEL:+4930555")}, {0}},
        // ... the copy left over with the longer name cut to it, sharing the
        // household's line, not with one holding another line or two names.
        {"two copies, a contact and the name cut to them",
         {with("Berg;Christine", "TEL;HOME:+4930300"), with("Berg;Christin", "TEL;HOME:+4930300")},
         {with("Berg;Christin", "TEL:+4930300"), with("Berg;Christin", "TEL:+4930300")}, {1, 0}, true},
        {"two copies, a contact and the cut name with another line",
         {with("Berg;Christine", "TEL;HOME:+4930301"), with("Berg;Christin", "TEL;HOME:+4930300")},
         {with("Berg;Christin", "TEL:+4930300"), with("Berg;Christin", "TEL:+4930300")}, {-1, 0}, true},
        {"two copies, a contact and two names cut to them",
         {with("Berg;Christine", "TEL;HOME:+4930300"), with("Berg;Christin", "TEL;HOME:+4930300"),
          with("Berg;Christina", "TEL;HOME:+4930300")},
         {with("Berg;Christin", "TEL:+4930300"), with("Berg;Christin", "TEL:+4930300")}, {-1, 0, -1}, true},
        {"two copies, a contact and the cut name, each with an own e-mail",
         {with("Berg;Christine", "TEL;HOME:+4930300|EMAIL:c@berg.example"), with("Berg;Christin", "TEL;HOME:+4930300")},
         {with("Berg;Christin", "TEL:+4930300|EMAIL:cb@mail.example"),
          with("Berg;Christin", "TEL:+4930300|EMAIL:cb@mail.example")},
         {-1, 0}, true},
    };
    VcfFieldInfo given8 = {VCARD_N, 0, {0, 0, 8}};
    const VcfFieldList phoneFields = {&given8, 1};
    enum Path { INDEXED, PLAIN, TEXTS, UNPARSED };
    for (const Case &c : cases)
        for (Path path : {INDEXED, PLAIN, TEXTS, UNPARSED}) {
            if (c.sideCounted && (path == TEXTS || path == UNPARSED)) continue;
            SyncPairOps ops;
            ASSERT_EQ(SyncMatch_ops("vCard", &ops), 0);
            ops.setFields(ops.ctx, 1, &phoneFields);
            if (path == PLAIN) ops.keys = nullptr;
            if (path == TEXTS) ops.parse = nullptr, ops.parseIn = nullptr;
            if (path == UNPARSED) {
                ops.parse = [](void *, AbsFile *) -> void * { return nullptr; };
                ops.parseIn = [](void *, AbsFile *, int) -> void * { return nullptr; };
            }
            Items pim(c.pim), phone(c.phone);
            EXPECT_EQ(SyncPair_match(pim.v, phone.v, ops, nullptr), c.pairs) << c.name << " path " << path;
            ops.done(ops.ctx);
        }
    Stdout_enable(1);
}

// Items paired before take no part in a pairing, yet a number they hold is
// not another item's own.
TEST(SyncPair, ItemsPairedBeforeCountForTheNumbersASideShares) {
    Stdout_enable(0);
    auto card = [](const char *n, const char *tel) {
        return std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN:") + n + "\r\n" + tel + "\r\nEND:VCARD\r\n";
    };
    Items pim({card("Frank;Johann", "TEL;VOICE:+4930123")}), phone({card("Frank;J.", "TEL:+4930123")});
    Items pairedPim({card("Frank;Maria", "TEL;VOICE:+4930123")}), pairedPhone({card("Zorn;Eva", "TEL:+4930999")});
    for (bool indexed : {true, false}) {
        SyncPairOps ops;
        ASSERT_EQ(SyncMatch_ops("vCard", &ops), 0);
        if (!indexed) ops.keys = nullptr;
        SyncPairOthers none, others;
        EXPECT_EQ(SyncPair_match(pim.v, phone.v, ops, nullptr, 0, &none), std::vector<int>{0});
        others.side[1] = pairedPhone.v;
        EXPECT_EQ(SyncPair_match(pim.v, phone.v, ops, nullptr, 0, &others), std::vector<int>{0});
        others.side[0] = pairedPim.v;
        EXPECT_EQ(SyncPair_match(pim.v, phone.v, ops, nullptr, 0, &others), std::vector<int>{-1});
        ops.done(ops.ctx);
    }
    Stdout_enable(1);
}
