// Adapter from the item comparison library to the pairing's comparer: its
// parse-once items with their match keys, read as items of the store each
// side's field list describes, weighed on the library's scale. Stands on the
// item comparison library and the stores' field records.
#include "sync/engine/syncmatch.h"

#include <new>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "sync/matcher/syncdata.h"
#include "sync/matcher/syncitem.h"

namespace {

struct Ctx {
    std::string type;
    // Each side's field rows, copied: the client's list may not outlive the call.
    std::vector<VcfFieldInfo> rows[2];
    bool known[2] = {false, false};
};

void *parse(void *ctx, AbsFile *item) { return SyncItem_new(static_cast<Ctx *>(ctx)->type.c_str(), item); }

void setFields(void *ctx, int side, const VcfFieldList *fields) {
    Ctx *c = static_cast<Ctx *>(ctx);
    if (side < 0 || side > 1) return;
    c->rows[side].clear();
    c->known[side] = fields && fields->rows && fields->count > 0;
    if (c->known[side]) c->rows[side].assign(fields->rows, fields->rows + fields->count);
}

void *parseIn(void *ctx, AbsFile *item, int side) {
    Ctx *c = static_cast<Ctx *>(ctx);
    if (side < 0 || side > 1 || !c->known[side]) return parse(ctx, item);
    VcfFieldList list = {c->rows[side].data(), static_cast<int32_t>(c->rows[side].size())};
    return SyncItem_newIn(c->type.c_str(), item, &list);
}

void release(void *, void *parsed) { SyncItem_delete(static_cast<SyncItem *>(parsed)); }

// The pairing's answer tells apart names nothing else can tell (a cut copy
// sharing a household's line); compare, the engine's test of alike, does not.
int compareParsed(void *, const void *a, const void *b) {
    return SyncItem_weighLoose(static_cast<const SyncItem *>(a), static_cast<const SyncItem *>(b));
}

// The two texts a (from side aSide, -1 not known) and b (from the other)
// parsed as their stores keep them, then answered by f; 0 for either that
// cannot be read.
template <class F>
int onParsed(void *ctx, AbsFile *a, AbsFile *b, int aSide, F f) {
    void *x = aSide < 0 ? parse(ctx, a) : parseIn(ctx, a, aSide);
    void *y = aSide < 0 ? parse(ctx, b) : parseIn(ctx, b, 1 - aSide);
    const int v = x && y ? f(static_cast<const SyncItem *>(x), static_cast<const SyncItem *>(y)) : 0;
    if (x) release(ctx, x);
    if (y) release(ctx, y);
    return v;
}

// The same answer for two texts: the exported comparer's 0 or 1 would not
// tell a relaxed likeness from an exact one, nor an own number from none.
int compare(void *ctx, AbsFile *a, AbsFile *b, int aSide) { return onParsed(ctx, a, b, aSide, SyncItem_weigh); }

int agree(void *ctx, AbsFile *a, AbsFile *b, int aSide) { return onParsed(ctx, a, b, aSide, SyncItem_agree); }

void keys(void *, const void *parsed, std::vector<std::string> &out) {
    const SyncItem *it = static_cast<const SyncItem *>(parsed);
    int n = SyncItem_keyCount(it);
    for (int i = 0; i < n; ++i)
        if (const char *k = SyncItem_key(it, i)) out.emplace_back(k);
}

void numbers(void *, const void *parsed, std::vector<std::string> &out) {
    const SyncItem *it = static_cast<const SyncItem *>(parsed);
    for (int i = 0; i < SyncItem_numberCount(it); ++i) out.emplace_back(SyncItem_number(it, i));
}

void shareNumber(void *, void *parsed, const std::string &number) {
    SyncItem_shareNumber(static_cast<SyncItem *>(parsed), number.c_str());
}

void done(void *ctx) { delete static_cast<Ctx *>(ctx); }

} // namespace

int SyncMatch_ops(const char *typeName, SyncPairOps *ops) {
    SyncDataItf *itf = nullptr;
    int rc = SyncDataUtil_getItf(typeName, &itf);
    if (rc < 0) return rc;
    if (!itf) return ERR_NOTSUPP;
    Ctx *ctx = new (std::nothrow) Ctx{typeName ? typeName : ""};
    if (!ctx) return ERR_NOMEM;
    *ops = SyncPairOps();
    ops->ctx = ctx;
    ops->compare = compare;
    ops->agree = agree;
    ops->parse = parse;
    ops->setFields = setFields;
    ops->parseIn = parseIn;
    ops->release = release;
    ops->compareParsed = compareParsed;
    ops->keys = keys;
    ops->numbers = numbers;
    ops->shareNumber = shareNumber;
    ops->done = done;
    // The library calls an item without keys different from every item.
    ops->keylessNeverSame = true;
    return 0;
}
