// Pairing by comparison: the plain all-against-all walk, and the same walk
// narrowed to candidates that share a match key, settled by one set of
// rounds. Stands on the standard containers and the sync-client item helpers.
#include "sync/engine/syncpair.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/syncclt.h"

namespace {

constexpr int kOwnExact = SYNCITEM_EXACT | SYNCITEM_OWN, kOwnRelaxed = SYNCITEM_RELAXED | SYNCITEM_OWN;

// The answers some round pairs by: the first three by their rank, the last
// by any, names nothing tells apart included.
bool mayPair(int verdict) {
    return verdict == kOwnExact || verdict == kOwnRelaxed || verdict == SYNCITEM_EXACT || verdict == SYNCITEM_RELAXED;
}

// The items of one side by kind: items of one kind have the same candidates
// and the same answers, so each kind is parsed and compared once.
struct Kinds {
    std::vector<int> of;    // per item
    std::vector<int> first; // per kind: its first item
    int count = 0;

    int add(size_t item) {
        first.push_back(static_cast<int>(item));
        return count++;
    }
    // Copies by their bytes: a store full of copies of one entry (a phone's
    // doubles, an address book imported twice) is read once, not once per
    // copy. A parse reads on from where the stream stands: only items read
    // from their start are copies by their bytes.
    static Kinds byBytes(const std::vector<AbsFile *> &list) {
        Kinds k;
        std::vector<std::string> texts(list.size());
        std::unordered_map<std::string_view, int> seen;
        seen.reserve(list.size());
        k.of.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            if (AbsFile_tell(list[i]) != 0) {
                k.of.push_back(k.add(i));
                continue;
            }
            texts[i] = SyncClt_itemText(list[i]);
            auto [it, fresh] = seen.try_emplace(texts[i], k.count);
            k.of.push_back(fresh ? k.add(i) : it->second);
        }
        return k;
    }
};

// What the comparer said of a local kind and a remote kind that some round
// may pair.
struct Edge {
    int kind; // remote
    int verdict;
};

// Each local kind's answers: a run of one array.
struct Answers {
    std::vector<Edge> edges;
    std::vector<std::pair<size_t, size_t>> of; // per local kind: from, to
    explicit Answers(int kinds) : of(static_cast<size_t>(kinds), {0, 0}) {}
    std::span<const Edge> at(int kind) const {
        const auto [from, to] = of[static_cast<size_t>(kind)];
        return std::span<const Edge>(edges).subspan(from, to - from);
    }
};

// The remote items of each kind in list order, as one array, with the
// matched ones skipped in near-constant time: next[p] leads to the first
// unmatched place at or after p.
struct Remaining {
    std::vector<int> item;  // remote items by kind, then position
    std::vector<int> start; // per kind: where its items begin; one more at the end
    std::vector<int> place; // per remote item: where it stands in item
    std::vector<int> next;
    std::vector<int> left; // per kind: how many are unmatched
    explicit Remaining(const Kinds &k) : start(static_cast<size_t>(k.count) + 1, 0), left(static_cast<size_t>(k.count), 0) {
        for (int kind : k.of) ++left[static_cast<size_t>(kind)];
        for (int c = 0; c < k.count; ++c) start[static_cast<size_t>(c) + 1] = start[static_cast<size_t>(c)] + left[static_cast<size_t>(c)];
        std::vector<int> fillAt(start.begin(), start.end() - 1);
        item.resize(k.of.size());
        place.resize(k.of.size());
        for (size_t j = 0; j < k.of.size(); ++j) {
            const int at = fillAt[static_cast<size_t>(k.of[j])]++;
            item[static_cast<size_t>(at)] = static_cast<int>(j);
            place[j] = at;
        }
        next.resize(item.size() + 1);
        for (size_t p = 0; p < next.size(); ++p) next[p] = static_cast<int>(p);
    }
    int find(int p) {
        while (next[static_cast<size_t>(p)] != p) {
            next[static_cast<size_t>(p)] = next[static_cast<size_t>(next[static_cast<size_t>(p)])];
            p = next[static_cast<size_t>(p)];
        }
        return p;
    }
    // The first unmatched remote item of a kind, -1 for none.
    int first(int kind) {
        const int p = find(start[static_cast<size_t>(kind)]);
        return p < start[static_cast<size_t>(kind) + 1] ? item[static_cast<size_t>(p)] : -1;
    }
    void take(int j, int kind) {
        next[static_cast<size_t>(place[static_cast<size_t>(j)])] = place[static_cast<size_t>(j)] + 1;
        --left[static_cast<size_t>(kind)];
    }
};

// How well an answer fits, the rounds' order: 0 for none a round pairs by.
int rankOf(int verdict) {
    switch (verdict) {
    case kOwnExact: return 3;
    case kOwnRelaxed: return 2;
    case SYNCITEM_EXACT: return 1;
    default: return 0;
    }
}

// The rounds of SyncPair_match over the answers of each local kind.
class Settle {
public:
    Settle(const Kinds &lk, const Kinds &rk, const Answers &answers)
        : lk_(lk), rk_(rk), answers_(answers), out_(lk.of.size(), -1), remote_(rk),
          leftL_(static_cast<size_t>(lk.count), 0), copiesR_(remote_.left), ownL_(static_cast<size_t>(lk.count), 0),
          ownR_(static_cast<size_t>(rk.count), 0) {
        for (int kind : lk.of) ++leftL_[static_cast<size_t>(kind)];
        copiesL_ = leftL_;
        // Each remote kind's answers, the other way round: a run of one array.
        backStart_.assign(static_cast<size_t>(rk.count) + 1, 0);
        for (const Edge &e : answers.edges) ++backStart_[static_cast<size_t>(e.kind) + 1];
        for (size_t r = 0; r < static_cast<size_t>(rk.count); ++r) backStart_[r + 1] += backStart_[r];
        backEdges_.resize(answers.edges.size());
        std::vector<size_t> fillAt(backStart_.begin(), backStart_.end() - 1);
        for (int l = 0; l < lk.count; ++l)
            for (const Edge &e : answers.at(l)) {
                backEdges_[fillAt[static_cast<size_t>(e.kind)]++] = {l, e.verdict};
                if (e.verdict & SYNCITEM_OWN) ownL_[static_cast<size_t>(l)] = ownR_[static_cast<size_t>(e.kind)] = 1;
            }
    }

    std::vector<int> run() {
        for (int rank = 3; rank >= 1; --rank) pair(partners(rank));
        pair(copyPartners());
        return out_;
    }

private:
    std::span<const Edge> back(int r) const {
        const size_t from = backStart_[static_cast<size_t>(r)], to = backStart_[static_cast<size_t>(r) + 1];
        return std::span<const Edge>(backEdges_).subspan(from, to - from);
    }
    int leftR(int r) const { return remote_.left[static_cast<size_t>(r)]; }
    int leftL(int l) const { return leftL_[static_cast<size_t>(l)]; }

    // The one kind that fits best among those with unmatched items, -1 for
    // none or a tie, when it fits at rank; at rank 0, the one kind with
    // unmatched items that fits at all.
    template <class Left> static int single(std::span<const Edge> edges, int rank, Left left) {
        int best = 0, only = -1, ties = 0;
        for (const Edge &e : edges) {
            if (left(e.kind) <= 0) continue;
            const int r = rank == 0 ? 0 : rankOf(e.verdict);
            if (r > best || only < 0)
                best = r, only = e.kind, ties = 0;
            else if (r == best && e.kind != only) ++ties;
        }
        return best == rank && ties == 0 ? only : -1;
    }

    // Each local kind's partner in one of the first three rounds, decided on
    // what the rounds before left, so no pair of this round takes another's
    // place. Kinds that met one sharing their own number or e-mail are in
    // doubt where only a name speaks.
    std::vector<int> partners(int rank) const {
        std::vector<int> partner(static_cast<size_t>(lk_.count), -1);
        auto unmatchedR = [this](int r) { return leftR(r); };
        auto unmatchedL = [this](int l) { return leftL(l); };
        for (int l = 0; l < lk_.count; ++l) {
            if (leftL(l) <= 0 || (rank == 1 && ownL_[static_cast<size_t>(l)])) continue;
            const int r = single(answers_.at(l), rank, unmatchedR);
            if (r < 0 || (rank == 1 && ownR_[static_cast<size_t>(r)])) continue;
            if (single(back(r), rank, unmatchedL) == l) partner[static_cast<size_t>(l)] = r;
        }
        return partner;
    }

    // The last round: a copy left over, where another copy of its kind
    // paired, with the one kind left it fits, that fits no other kind left.
    // The other end, when no such copy itself, must not be in doubt.
    std::vector<int> copyPartners() const {
        std::vector<int> partner(static_cast<size_t>(lk_.count), -1);
        auto unmatchedR = [this](int r) { return leftR(r); };
        auto unmatchedL = [this](int l) { return leftL(l); };
        for (int l = 0; l < lk_.count; ++l) {
            if (leftL(l) <= 0) continue;
            const int r = single(answers_.at(l), 0, unmatchedR);
            if (r < 0 || single(back(r), 0, unmatchedL) != l) continue;
            const bool copyL = leftL(l) < copiesL_[static_cast<size_t>(l)];
            const bool copyR = leftR(r) < copiesR_[static_cast<size_t>(r)];
            if (!copyL && !copyR) continue;
            if ((!copyL && ownL_[static_cast<size_t>(l)]) || (!copyR && ownR_[static_cast<size_t>(r)])) continue;
            partner[static_cast<size_t>(l)] = r;
        }
        return partner;
    }

    // Copies pair in list order, the first with the first.
    void pair(const std::vector<int> &partner) {
        for (size_t i = 0; i < out_.size(); ++i) {
            const int l = lk_.of[i], r = partner[static_cast<size_t>(l)];
            if (out_[i] >= 0 || r < 0) continue;
            const int j = remote_.first(r);
            if (j < 0) continue;
            out_[i] = j;
            remote_.take(j, r);
            --leftL_[static_cast<size_t>(l)];
        }
    }

    const Kinds &lk_, &rk_;
    const Answers &answers_;
    std::vector<int> out_;
    Remaining remote_;
    std::vector<int> leftL_, copiesL_, copiesR_; // per kind: unmatched items, and all of them
    std::vector<char> ownL_, ownR_;
    std::vector<size_t> backStart_;
    std::vector<Edge> backEdges_;
};

// Parsed forms of one side, one per kind, released together.
struct Parsed {
    const SyncPairOps &ops;
    std::vector<void *> of; // per kind; null: unparsable
    Parsed(const SyncPairOps &o, const std::vector<AbsFile *> &list, const Kinds &kinds, int side) : ops(o) {
        of.reserve(static_cast<size_t>(kinds.count));
        for (int item : kinds.first) of.push_back(parseOne(list[static_cast<size_t>(item)], side));
    }
    ~Parsed() {
        for (void *p : of)
            if (p) ops.release(ops.ctx, p);
    }
    void *parseOne(AbsFile *af, int side) const {
        return ops.parseIn ? ops.parseIn(ops.ctx, af, side) : ops.parse(ops.ctx, af);
    }
};

// Tells each parsed kind of one side which of its numbers more than one item
// of that side holds, copies and the items paired before counted.
void markShared(const SyncPairOps &ops, const Parsed &p, const Kinds &k, const std::vector<AbsFile *> *others,
                int side) {
    if (!ops.numbers || !ops.shareNumber) return;
    std::vector<long> copies(static_cast<size_t>(k.count), 0);
    for (int kind : k.of) ++copies[static_cast<size_t>(kind)];
    std::unordered_map<std::string, long> holders;
    holders.reserve(static_cast<size_t>(k.count) + (others ? others->size() : 0));
    auto numbersOf = [&](const void *parsed, std::vector<std::string> &numbers) {
        ops.numbers(ops.ctx, parsed, numbers);
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    };
    // Each kind's numbers, read once for both passes.
    std::vector<std::vector<std::string>> of(static_cast<size_t>(k.count));
    for (int c = 0; c < k.count; ++c)
        if (const void *parsed = p.of[static_cast<size_t>(c)]) {
            numbersOf(parsed, of[static_cast<size_t>(c)]);
            for (const std::string &n : of[static_cast<size_t>(c)]) holders[n] += copies[static_cast<size_t>(c)];
        }
    std::vector<std::string> numbers;
    for (size_t i = 0; others && i < others->size(); ++i)
        if (void *parsed = p.parseOne((*others)[i], side)) {
            numbers.clear();
            numbersOf(parsed, numbers);
            for (std::string &n : numbers) holders[std::move(n)] += 1;
            ops.release(ops.ctx, parsed);
        }
    for (int c = 0; c < k.count; ++c)
        if (void *parsed = p.of[static_cast<size_t>(c)])
            for (const std::string &n : of[static_cast<size_t>(c)])
                if (holders[n] > 1) ops.shareNumber(ops.ctx, parsed, n);
}

// Each side's kinds, parsed (where the comparer parses) and told which of
// their numbers their side shares.
struct Sides {
    Kinds lk, rk;
    std::unique_ptr<Parsed> lp, rp;
    Sides(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote, const SyncPairOps &ops,
          int localSide, const SyncPairOthers *others)
        : lk(Kinds::byBytes(local)), rk(Kinds::byBytes(remote)) {
        if (!ops.parsed()) return;
        lp = std::make_unique<Parsed>(ops, local, lk, localSide);
        rp = std::make_unique<Parsed>(ops, remote, rk, 1 - localSide);
        markShared(ops, *lp, lk, others ? &others->side[0] : nullptr, localSide);
        markShared(ops, *rp, rk, others ? &others->side[1] : nullptr, 1 - localSide);
    }
    // What the comparer says of a local kind and a remote kind.
    int verdict(const SyncPairOps &ops, const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                int l, int r, int localSide) const {
        const void *a = lp ? lp->of[static_cast<size_t>(l)] : nullptr, *b = rp ? rp->of[static_cast<size_t>(r)] : nullptr;
        if (a && b) return ops.compareParsed(ops.ctx, a, b);
        // An item the comparer could not parse is judged as by texts.
        return ops.compare ? ops.compare(ops.ctx, local[static_cast<size_t>(lk.first[static_cast<size_t>(l)])],
                                         remote[static_cast<size_t>(rk.first[static_cast<size_t>(r)])], localSide)
                           : SYNCITEM_DIFFERENT;
    }
};

// Every kind of one side against every kind of the other.
std::vector<int> matchPlain(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                            const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide,
                            const SyncPairOthers *others) {
    const Sides sides(local, remote, ops, localSide, others);
    Answers answers(sides.lk.count);
    std::vector<char> done(static_cast<size_t>(sides.lk.count), 0);
    for (size_t i = 0; i < local.size(); ++i) {
        const int l = sides.lk.of[i];
        if (!done[static_cast<size_t>(l)]) {
            done[static_cast<size_t>(l)] = 1;
            answers.of[static_cast<size_t>(l)].first = answers.edges.size();
            for (int r = 0; r < sides.rk.count; ++r) {
                const int v = sides.verdict(ops, local, remote, l, r, localSide);
                if (mayPair(v)) answers.edges.push_back({r, v});
            }
            answers.of[static_cast<size_t>(l)].second = answers.edges.size();
        }
        if (afterEach) afterEach();
    }
    return Settle(sides.lk, sides.rk, answers).run();
}

std::vector<int> matchIndexed(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                              const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide,
                              const SyncPairOthers *others) {
    const Sides sides(local, remote, ops, localSide, others);
    const Kinds &lk = sides.lk, &rk = sides.rk;
    const Parsed &lp = *sides.lp, &rp = *sides.rp;

    // The remote kinds naming each key; "everywhere" holds the remote kinds
    // without keys (or that did not parse), which are candidates for every
    // keyed item.
    // (Each key's kinds are one run of an array: key number, kind pairs
    // sorted.)
    std::unordered_map<std::string, int> keyNumber;
    keyNumber.reserve(2 * static_cast<size_t>(rk.count)); // a name's key and a number's, most often
    std::vector<std::pair<int, int>> named; // key number, remote kind
    std::vector<int> everywhere;
    std::vector<std::string> keys;
    for (int k = 0; k < rk.count; ++k) {
        keys.clear();
        void *p = rp.of[static_cast<size_t>(k)];
        if (p) ops.keys(ops.ctx, p, keys);
        if (keys.empty()) {
            if (!(p && ops.keylessNeverSame)) everywhere.push_back(k);
            continue;
        }
        for (std::string &key : keys)
            named.push_back({keyNumber.try_emplace(std::move(key), static_cast<int>(keyNumber.size())).first->second, k});
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    std::vector<size_t> keyStart(keyNumber.size() + 1, named.size());
    for (size_t i = named.size(); i-- > 0;) keyStart[static_cast<size_t>(named[i].first)] = i;
    auto kindsOf = [&](const std::string &key) {
        auto it = keyNumber.find(key);
        if (it == keyNumber.end()) return std::span<const std::pair<int, int>>();
        const size_t k = static_cast<size_t>(it->second);
        return std::span<const std::pair<int, int>>(named).subspan(keyStart[k], keyStart[k + 1] - keyStart[k]);
    };

    Answers answers(lk.count);
    answers.edges.reserve(local.size());
    std::vector<char> done(static_cast<size_t>(lk.count), 0);
    std::vector<int> seen(static_cast<size_t>(rk.count), -1);
    auto judge = [&](int l, int r) {
        if (seen[static_cast<size_t>(r)] == l) return;
        seen[static_cast<size_t>(r)] = l;
        const int v = sides.verdict(ops, local, remote, l, r, localSide);
        if (mayPair(v)) answers.edges.push_back({r, v});
    };
    for (size_t i = 0; i < local.size(); ++i) {
        const int l = lk.of[i];
        if (!done[static_cast<size_t>(l)]) {
            done[static_cast<size_t>(l)] = 1;
            answers.of[static_cast<size_t>(l)].first = answers.edges.size();
            keys.clear();
            void *p = lp.of[static_cast<size_t>(l)];
            if (p) ops.keys(ops.ctx, p, keys);
            if (keys.empty() && !(p && ops.keylessNeverSame)) {
                for (int r = 0; r < rk.count; ++r) judge(l, r);
            } else if (!keys.empty()) {
                for (const std::string &key : keys)
                    for (auto [number, r] : kindsOf(key)) judge(l, r);
                for (int r : everywhere) judge(l, r);
            }
            answers.of[static_cast<size_t>(l)].second = answers.edges.size();
        }
        if (afterEach) afterEach();
    }
    return Settle(lk, rk, answers).run();
}

} // namespace

std::vector<int> SyncPair_match(const std::vector<AbsFile *> &local, const std::vector<AbsFile *> &remote,
                                const SyncPairOps &ops, const std::function<void()> &afterEach, int localSide,
                                const SyncPairOthers *others) {
    if (ops.indexed()) return matchIndexed(local, remote, ops, afterEach, localSide, others);
    if (!ops.parsed() && !ops.compare) return std::vector<int>(local.size(), -1);
    return matchPlain(local, remote, ops, afterEach, localSide, others);
}
