// Adapter from the item comparison library to the pairing's comparer: the
// library's plain test, and its parse-once items with their match keys.
// Stands on the item comparison library.
#include "sync/engine/syncmatch.h"

#include <new>
#include <string>

#include "base/qelerr.h"
#include "sync/matcher/syncdata.h"
#include "sync/matcher/syncitem.h"

namespace {

struct Ctx {
    SyncDataItf *itf;
    std::string type;
};

int compare(void *ctx, AbsFile *a, AbsFile *b) { return static_cast<Ctx *>(ctx)->itf->compare(a, b); }

void *parse(void *ctx, AbsFile *item) { return SyncItem_new(static_cast<Ctx *>(ctx)->type.c_str(), item); }

void release(void *, void *parsed) { SyncItem_delete(static_cast<SyncItem *>(parsed)); }

int compareParsed(void *, const void *a, const void *b) {
    return SyncItem_compare(static_cast<const SyncItem *>(a), static_cast<const SyncItem *>(b));
}

void keys(void *, const void *parsed, std::vector<std::string> &out) {
    const SyncItem *it = static_cast<const SyncItem *>(parsed);
    int n = SyncItem_keyCount(it);
    for (int i = 0; i < n; ++i)
        if (const char *k = SyncItem_key(it, i)) out.emplace_back(k);
}

void done(void *ctx) { delete static_cast<Ctx *>(ctx); }

} // namespace

int SyncMatch_ops(const char *typeName, SyncPairOps *ops) {
    SyncDataItf *itf = nullptr;
    int rc = SyncDataUtil_getItf(typeName, &itf);
    if (rc < 0) return rc;
    if (!itf) return ERR_NOTSUPP;
    Ctx *ctx = new (std::nothrow) Ctx{itf, typeName ? typeName : ""};
    if (!ctx) return ERR_NOMEM;
    *ops = SyncPairOps();
    ops->ctx = ctx;
    ops->compare = compare;
    ops->parse = parse;
    ops->release = release;
    ops->compareParsed = compareParsed;
    ops->keys = keys;
    ops->done = done;
    // The library calls an item without keys different from every item.
    ops->keylessNeverSame = true;
    return 0;
}
