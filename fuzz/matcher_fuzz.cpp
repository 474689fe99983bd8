// Contacts as phones and PIMs send them, split at each NUL, each from one of
// two sides (a store's field lengths and number room, or none, chosen by the
// selector bytes): the matcher must keep its promises, not only survive. Its
// answer is the same both ways round; items it calls alike share a match
// key (so share a name, a number or an e-mail); the pairing answers alike
// with its index and walking every item against every other.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzzkit.h"
#include "base/stdout.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "sync/engine/syncmatch.h"
#include "sync/engine/syncpair.h"
#include "sync/matcher/syncitem.h"

namespace {

const size_t kMaxItems = 8;

// A promise broken: the fuzzer reports it with the input.
void broken(const char *what) {
    fprintf(stderr, "matcher promise broken: %s\n", what);
    abort();
}

// A side's store: a SIM's one text of 1 to 32 letters and one number of no
// kind, or a phone's given name field of as many, or no field list at all.
struct Store {
    VcfFieldInfo rows[2] = {{VCARD_N, 0, {0}}, {VCARD_TEL, VCARD_NOLOC | VCARD_VOICE, {20}}};
    VcfFieldList list = {rows, 1};
    bool known = false;
    explicit Store(uint8_t how) {
        known = how & 1;
        const int len = 1 + (how >> 3) % 32;
        if (how & 2)
            rows[0].max[0] = len, list.count = 2;
        else
            rows[0].max[2] = len;
    }
    const VcfFieldList *fields() const { return known ? &list : nullptr; }
};

std::set<std::string> keysOf(const SyncItem *it) {
    std::set<std::string> out;
    for (int i = 0; i < SyncItem_keyCount(it); ++i) {
        const char *k = SyncItem_key(it, i);
        out.insert(std::string(k, strlen(k)));
    }
    return out;
}

bool shareKey(const SyncItem *a, const SyncItem *b) {
    const std::set<std::string> ka = keysOf(a);
    for (const std::string &k : keysOf(b))
        if (ka.count(k)) return true;
    return false;
}

// The pairing of the two sides through the library's comparer, with its
// index or without.
std::vector<int> pairing(const std::vector<AbsFile *> side[2], const Store *stores[2], bool indexed) {
    SyncPairOps ops;
    if (SyncMatch_ops("vCard", &ops) < 0) broken("no comparer for vCard");
    for (int s = 0; s < 2; ++s) ops.setFields(ops.ctx, s, stores[s]->fields());
    if (!indexed) ops.keys = nullptr;
    std::vector<int> out = SyncPair_match(side[0], side[1], ops, nullptr);
    ops.done(ops.ctx);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = (Stdout_enable(0), true);
    (void)quiet;
    const Store stores[2] = {Store(FuzzKit_take(data, size)), Store(FuzzKit_take(data, size))};
    const uint8_t sides = FuzzKit_take(data, size);
    const bool calendar = sides & 0x80; // the second item a calendar entry
    std::vector<std::unique_ptr<FuzzStream>> texts;
    for (size_t at = 0; at <= size && texts.size() < kMaxItems;) {
        const uint8_t *nul = static_cast<const uint8_t *>(memchr(data + at, 0, size - at));
        const size_t end = nul ? static_cast<size_t>(nul - data) : size;
        texts.push_back(std::make_unique<FuzzStream>(data + at, end - at));
        at = end + 1;
    }
    std::vector<SyncItem *> items;
    std::vector<AbsFile *> side[2];
    for (size_t i = 0; i < texts.size(); ++i) {
        const int s = (sides >> (i % 7)) & 1;
        const char *type = calendar && i == 1 ? "vCalendar" : "vCard";
        items.push_back(SyncItem_newIn(type, texts[i]->af, stores[s].fields()));
        if (std::string(type) == "vCard") side[s].push_back(texts[i]->af);
    }
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = 0; j < items.size(); ++j) {
            const SyncItem *p = items[i], *q = items[j];
            const int w = SyncItem_weigh(p, q);
            if (w != SyncItem_weigh(q, p)) broken("weigh differs the other way round");
            if (SyncItem_nameMatch(p, q) != SyncItem_nameMatch(q, p)) broken("names differ the other way round");
            if (SyncItem_agree(p, q) != SyncItem_agree(q, p)) broken("agree differs the other way round");
            if (SyncItem_compare(p, q) != (w == SYNCITEM_DIFFERENT)) broken("compare is not weigh");
            if (w != SYNCITEM_DIFFERENT && !shareKey(p, q)) broken("items alike share no key");
            const int loose = SyncItem_weighLoose(p, q);
            if (loose != SyncItem_weighLoose(q, p)) broken("the loose weigh differs the other way round");
            if (w != SYNCITEM_DIFFERENT && loose != w) broken("the loose weigh is not weigh where that says alike");
            if (loose != SYNCITEM_DIFFERENT && !shareKey(p, q)) broken("items loosely alike share no key");
        }
    const Store *st[2] = {&stores[0], &stores[1]};
    if (pairing(side, st, true) != pairing(side, st, false)) broken("the indexed and the plain walk differ");
    for (SyncItem *it : items) SyncItem_delete(it);
    return 0;
}
