// ItemMatch: two sides' contacts matched one to one. Stands on the engine's
// comparer adapter over the item comparison library.
#include "sync/phoneclient/testing/itemmatch.h"

#include "base/membuf.h"
#include "sync/engine/syncmatch.h"

// Without a comparer registered for vCard, the answer is that message and not an empty string, so
// a missing comparer never passes as a match.
std::string ItemMatch_sameContacts(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    SyncPairOps ops;
    if (SyncMatch_ops("vCard", &ops) < 0) return "no comparer for vCard\n";
    auto parse = [&ops](const std::vector<std::string> &texts) {
        std::vector<void *> out;
        for (const std::string &t : texts) {
            AbsFile *af = MemBuf_new(static_cast<int>(t.size()) + 16, 0);
            AbsFile_write(af, t.data(), static_cast<int>(t.size()));
            AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
            out.push_back(ops.parse(ops.ctx, af));
            MemBuf_delete(af);
        }
        return out;
    };
    std::vector<void *> pa = parse(a), pb = parse(b);
    std::string out;
    // For each card of x, this counts the cards of y that the comparer does not call different,
    // and exactly one is required. It runs both ways: if a has one card and b has two copies of
    // it, the first side reports "matched 2 times", while each copy in b matches once.
    auto check = [&](const std::vector<void *> &x, const std::vector<void *> &y, const std::vector<std::string> &texts,
                     const char *side) {
        for (size_t i = 0; i < x.size(); ++i) {
            int n = 0;
            for (void *other : y) n += ops.compareParsed(ops.ctx, x[i], other) != SYNCITEM_DIFFERENT;
            if (n != 1) out += std::string(side) + " card matched " + std::to_string(n) + " times: " + texts[i] + "\n";
        }
    };
    check(pa, pb, a, "first side");
    check(pb, pa, b, "second side");
    // Every parsed item goes back through the comparer's release before its context is ended, and
    // done is called only when the comparer provides it.
    for (void *p : pa) ops.release(ops.ctx, p);
    for (void *p : pb) ops.release(ops.ctx, p);
    if (ops.done) ops.done(ops.ctx);
    return out;
}
