// ItemMatch: the item comparison library's parsed items as the pairing's
// comparer. Stands on the item comparison library.
#include "sync/phoneclient/testing/itemmatch.h"

#include <string.h>
#include <strings.h>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "sync/matcher/syncitem.h"

namespace {

const char *const kType = "vCard";

void *parse(void *, AbsFile *item) { return SyncItem_new(kType, item); }
void release(void *, void *parsed) { SyncItem_delete(static_cast<SyncItem *>(parsed)); }
int compareParsed(void *, const void *a, const void *b) {
    return SyncItem_compare(static_cast<const SyncItem *>(a), static_cast<const SyncItem *>(b));
}
void keys(void *, const void *parsed, std::vector<std::string> &out) {
    const SyncItem *item = static_cast<const SyncItem *>(parsed);
    for (int i = 0; i < SyncItem_keyCount(item); ++i)
        out.emplace_back(SyncItem_key(item, i));
}
int compare(void *, AbsFile *a, AbsFile *b) {
    SyncItem *x = SyncItem_new(kType, a), *y = SyncItem_new(kType, b);
    int r = SyncItem_compare(x, y);
    SyncItem_delete(x);
    SyncItem_delete(y);
    return r;
}

SyncItem *itemOf(const std::string &text) {
    AbsFile *af = MemBuf_new(static_cast<int>(text.size()) + 16, 0);
    AbsFile_write(af, text.data(), static_cast<int>(text.size()));
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    SyncItem *item = SyncItem_new(kType, af);
    MemBuf_delete(af);
    return item;
}

} // namespace

int ItemMatch_source(const char *typeName, SyncPairOps *ops) {
    if (!typeName || strcasecmp(typeName, kType) != 0 || !ops)
        return ERR_NOTSUPP;
    *ops = SyncPairOps{};
    ops->compare = compare;
    ops->parse = parse;
    ops->release = release;
    ops->compareParsed = compareParsed;
    ops->keys = keys;
    return 0;
}

std::string ItemMatch_sameContacts(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    std::vector<SyncItem *> pa, pb;
    for (const auto &t : a)
        pa.push_back(itemOf(t));
    for (const auto &t : b)
        pb.push_back(itemOf(t));
    std::string out;
    auto check = [&out](const std::vector<SyncItem *> &x, const std::vector<SyncItem *> &y,
                        const std::vector<std::string> &texts, const char *side) {
        for (size_t i = 0; i < x.size(); ++i) {
            int n = 0;
            for (SyncItem *other : y)
                n += SyncItem_compare(x[i], other) == 0;
            if (n != 1)
                out += std::string(side) + " card matched " + std::to_string(n) + " times: " + texts[i] + "\n";
        }
    };
    check(pa, pb, a, "first side");
    check(pb, pa, b, "second side");
    for (SyncItem *p : pa)
        SyncItem_delete(p);
    for (SyncItem *p : pb)
        SyncItem_delete(p);
    return out;
}
