#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>

#include "base/membuf.h"
#include "sync/engine/syncpair.h"

namespace {

// Items are "name;phone" lines. Two items are the same when their names are
// equal and non-empty, or their phones are equal and non-empty: the keys an
// item names are its non-empty name and phone, and an item with neither
// names none. A name ending in "." is an initial: beside a longer name
// with its first letter, the same only by a relaxed rule; beside another
// name, different. Every comparison is counted.
struct Rec {
    std::string name, phone;
};
long gCompares = 0, gParses = 0;

Rec parseText(const std::string &t) {
    size_t semi = t.find(';');
    return {t.substr(0, semi), semi == std::string::npos ? "" : t.substr(semi + 1)};
}
std::string textOf(AbsFile *af) { return std::string(MemBuf_buf(af), MemBuf_len(af)); }
bool initial(const std::string &n) { return n.size() == 2 && n[1] == '.'; }
int sameRec(const Rec &a, const Rec &b) {
    ++gCompares;
    if (!a.name.empty() && a.name == b.name) return SYNCPAIR_SAME;
    if (a.phone.empty() || a.phone != b.phone) return SYNCPAIR_DIFFERENT;
    if (!initial(a.name) && !initial(b.name)) return SYNCPAIR_SAME;
    if (initial(a.name) == initial(b.name) || a.name.empty() || b.name.empty() || a.name[0] != b.name[0])
        return SYNCPAIR_DIFFERENT;
    return SYNCPAIR_RELAXED;
}

SyncPairOps makeOps(bool indexed) {
    SyncPairOps ops;
    ops.compare = [](void *, AbsFile *a, AbsFile *b) { return sameRec(parseText(textOf(a)), parseText(textOf(b))); };
    if (indexed) {
        ops.parse = [](void *, AbsFile *af) -> void * {
            ++gParses;
            std::string t = textOf(af);
            if (t == "unreadable") return nullptr;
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

TEST(SyncPair, FirstUnmatchedPartnerInListOrder) {
    struct Case {
        const char *name;
        std::vector<std::string> local, remote;
        std::vector<int> pairs;
    } cases[] = {
        // Two equal local items and one remote: the first local item gets it.
        {"two equal locals", {"ann;1", "ann;2"}, {"ann;9"}, {0, -1}},
        // One local equal to two remotes: the first unmatched remote.
        {"two equal remotes", {"bob;5"}, {"x;5", "bob;7"}, {0}},
        {"chain takes the next free", {"a;1", "b;1", "c;1"}, {"z;1", "y;1"}, {0, 1, -1}},
        {"nothing alike", {"a;1"}, {"b;2"}, {-1}},
        // An item with no keys may still equal anything by the comparer.
        {"keyless items", {";", "a;1"}, {";", "a;"}, {-1, 1}},
        {"unreadable falls back to the plain comparer", {"unreadable", "a;1"}, {"a;1", "unreadable"}, {1, 0}},
        {"empty sides", {}, {"a;1"}, {}},
    };
    for (const Case &c : cases)
        for (bool indexed : {false, true}) {
            int ticks = 0;
            EXPECT_EQ(match(c.local, c.remote, indexed, &ticks), c.pairs) << c.name << (indexed ? " indexed" : "");
            EXPECT_EQ(ticks, static_cast<int>(c.local.size())) << c.name;
        }
}

// Items only alike by a relaxed rule pair after the same ones, and only one
// to one: where one fits more than one item of the other side, none pairs.
TEST(SyncPair, RelaxedMatchesPairLastAndOnlyOneToOne) {
    struct Case {
        const char *name;
        std::vector<std::string> local, remote;
        std::vector<int> pairs;
    } cases[] = {
        {"one fits one", {"j.;5"}, {"jan;5"}, {0}},
        {"one local fits two remotes", {"j.;5"}, {"jan;5", "jana;5"}, {-1}},
        {"two locals fit one remote", {"jan;5", "jana;5"}, {"j.;5"}, {-1, -1}},
        {"two copies fit one remote", {"j.;5", "j.;5"}, {"jan;5"}, {-1, -1}},
        {"the same pairs before the relaxed, listed later", {"j.;5", "jan;5"}, {"jan;5"}, {-1, 0}},
        {"the same taken, one relaxed left", {"j.;5", "jan;5"}, {"jan;5", "jo;5"}, {1, 0}},
        {"another initial", {"k.;5"}, {"jan;5"}, {-1}},
        {"relaxed pairs beside same ones", {"ann;1", "j.;5", "bob;2"}, {"bob;2", "jan;5", "ann;1"}, {2, 1, 0}},
    };
    for (const Case &c : cases)
        for (bool indexed : {false, true})
            EXPECT_EQ(match(c.local, c.remote, indexed), c.pairs) << c.name << (indexed ? " indexed" : "");
}

// Copies of items that are alike only by a relaxed rule, among same ones:
// the indexed path answers as the plain walk does.
TEST(SyncPair, RelaxedPairsAgreeWithThePlainWalk) {
    for (unsigned seed : {5u, 6u, 7u}) {
        std::mt19937 rng(seed);
        std::vector<std::string> l, r;
        auto item = [&] {
            static const char *const names[] = {"j.", "jan", "jana", "k.", "kim", ""};
            return std::string(names[rng() % 6]) + ";" + (rng() % 4 ? "p" + std::to_string(rng() % 5) : "");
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
