// Text-equality comparer for tests, counting its comparisons.
// Stands on the stream interface.
#include "sync/engine/testing/textmatch.h"

#include <string>

#include "base/syncclt.h"

namespace {
// Counts calls of both comparison forms; only TextMatch_reset sets it back to zero.
long gCompares = 0;

// Equal texts are the same item and hold the same numbers: exact and own.
constexpr int kSame = SYNCITEM_EXACT | SYNCITEM_OWN;

int compare(void *, AbsFile *a, AbsFile *b, int) {
    ++gCompares;
    return SyncClt_itemText(a) == SyncClt_itemText(b) ? kSame : SYNCITEM_DIFFERENT;
}
// The parsed form is a heap copy of the item text, freed by release.
void *parse(void *, AbsFile *item) { return new std::string(SyncClt_itemText(item)); }
void release(void *, void *p) { delete static_cast<std::string *>(p); }
int compareParsed(void *, const void *a, const void *b) {
    ++gCompares;
    return *static_cast<const std::string *>(a) == *static_cast<const std::string *>(b) ? kSame : SYNCITEM_DIFFERENT;
}
// The whole text is the one key, so only equal texts share a key.
void keys(void *, const void *p, std::vector<std::string> &out) { out.push_back(*static_cast<const std::string *>(p)); }
} // namespace

int TextMatch_ops(const char *, SyncPairOps *ops, bool indexed) {
    *ops = SyncPairOps();
    ops->compare = compare;
    if (indexed) {
        ops->parse = parse;
        ops->release = release;
        ops->compareParsed = compareParsed;
        ops->keys = keys;
    }
    // Always succeeds, whatever the type name.
    return 0;
}

int TextMatch_plainSource(const char *t, SyncPairOps *ops) { return TextMatch_ops(t, ops, false); }
int TextMatch_indexedSource(const char *t, SyncPairOps *ops) { return TextMatch_ops(t, ops, true); }
long TextMatch_comparisons() { return gCompares; }
void TextMatch_reset() { gCompares = 0; }
