// SyncCarry: a contact's edit carried onto the item the other side holds.
// Stands on the card items, their fit into field rows and the item matcher.
#include "sync/engine/synccarry.h"

#include <strings.h>

#include <memory>
#include <vector>

#include "base/membuf.h"
#include "pim/common/vcfitems.h"
#include "sync/matcher/syncitem.h"

namespace {

struct ItemDel {
    void operator()(SyncItem *it) const { SyncItem_delete(it); }
};
using ItemPtr = std::unique_ptr<SyncItem, ItemDel>;

struct BufDel {
    void operator()(AbsFile *af) const { MemBuf_delete(af); }
};

ItemPtr parsed(const std::string &text, const VcfFieldList *fields) {
    std::unique_ptr<AbsFile, BufDel> af(MemBuf_new(static_cast<int>(text.size()) + 1, 0));
    if (!af || AbsFile_write(af.get(), text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
        return nullptr;
    AbsFile_seek(af.get(), 0, ABSFILE_SEEK_SET);
    return ItemPtr(SyncItem_newIn("vCard", af.get(), fields));
}

// Whether the target keeps its name: the source's is the same person's,
// each read as its store keeps it (a name cut where its field ends, a whole
// name in one field), and says nothing the target's does not: its form of
// the target's name, not an edit of it. A source that holds names whole
// (no field list) also dropped nothing of the target's but what the
// target's store keeps in its own form.
bool keepsName(const std::string &src, const VcfFieldList *fs, const std::string &dst, const VcfFieldList *fd) {
    ItemPtr x = parsed(src, fs), y = parsed(dst, fd);
    if (!x || !y || SyncItem_nameMatch(x.get(), y.get()) == SYNCITEM_DIFFERENT) return false;
    if (SyncItem_nameAdds(x.get(), y.get())) return false;
    return fs || !SyncItem_nameAdds(y.get(), x.get());
}

size_t chars(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Whether a source store's value is what its row keeps of the target's: the
// same text (a number's letters in either case: phones keep them small), or
// the text cut where the row ends (at its length, or one short of it where
// the store counts a terminator in the length it reports).
bool keeps(const VcfItem &src, const VcfItem &dst, const VcfFieldInfo &row) {
    if (src.text == dst.text) return true;
    if (src.type == VCARD_TEL && strcasecmp(src.text.c_str(), dst.text.c_str()) == 0) return true;
    const size_t n = chars(src.text);
    return row.max[0] > 0 && n + 1 >= static_cast<size_t>(row.max[0]) && chars(dst.text) > n &&
           dst.text.compare(0, src.text.size(), src.text) == 0;
}

const VcfItem *first(const std::vector<VcfItem> &items, int type) {
    for (const VcfItem &i : items)
        if (i.type == type) return &i;
    return nullptr;
}

bool named(int type) { return type == VCARD_N || type == VCARD_FN; }

std::vector<int> rowsOf(const std::vector<int> &fit, size_t count) {
    std::vector<int> row(count, -1);
    for (size_t r = 0; r < fit.size(); ++r)
        if (fit[r] >= 0) row[static_cast<size_t>(fit[r])] = static_cast<int>(r);
    return row;
}

} // namespace

std::string SyncCarry_card(const std::string &source, const VcfFieldList *sourceFields, const std::string &target,
                           const VcfFieldList *targetFields) {
    const std::vector<VcfItem> src = VcfItems_ofText(source), dst = VcfItems_ofText(target);
    if (src.empty() || dst.empty()) return std::string();
    const VcfItem *dstName = first(dst, VCARD_N), *srcName = first(src, VCARD_N);
    // A source without a name says nothing against the target's.
    const bool keepName = dstName && (!srcName || keepsName(source, sourceFields, target, targetFields));
    const bool rows = sourceFields && sourceFields->rows && sourceFields->count > 0;
    const std::vector<int> fitSrc = VcfItems_fit(src, sourceFields), fitDst = VcfItems_fit(dst, sourceFields);
    const std::vector<int> dstRow = rowsOf(fitDst, dst.size()), srcRow = rowsOf(fitSrc, src.size());
    std::vector<char> used(src.size(), 0);

    std::vector<VcfItem> out;
    if (!dstName && srcName) out.push_back(*srcName);
    for (size_t i = 0; i < dst.size(); ++i) {
        const VcfItem &d = dst[i];
        if (d.type == VCARD_OTHER) continue; // the card's identity and extensions are each store's own
        if (named(d.type)) {
            if (keepName)
                out.push_back(d);
            else if (&d == dstName)
                out.push_back(*srcName);
            continue;
        }
        if (!rows) continue; // the source's card holds these
        const int r = dstRow[i];
        if (r < 0) {
            // No row of the source took it: it stays, unless the source sent
            // one of the same kind outside its rows too.
            VcfItem kept = d;
            for (size_t j = 0; j < src.size(); ++j)
                if (!used[j] && srcRow[j] < 0 && src[j].type == d.type && src[j].flags == d.flags) {
                    kept.text = src[j].text;
                    used[j] = 1;
                    break;
                }
            out.push_back(kept);
            continue;
        }
        const int j = fitSrc[static_cast<size_t>(r)];
        if (j < 0) continue; // the source holds this field, and it is empty there
        used[static_cast<size_t>(j)] = 1;
        VcfItem now = d;
        if (!keeps(src[static_cast<size_t>(j)], d, sourceFields->rows[r])) now.text = src[static_cast<size_t>(j)].text;
        out.push_back(now);
    }
    for (size_t j = 0; j < src.size(); ++j) {
        const VcfItem &s = src[j];
        if (used[j] || s.type == VCARD_OTHER || named(s.type)) continue;
        out.push_back(s);
    }
    if (!keepName)
        for (const VcfItem &s : src)
            if (s.type == VCARD_FN) out.push_back(s);

    std::vector<VcfItem> plain;
    for (const VcfItem &s : src)
        if (s.type != VCARD_OTHER) plain.push_back(s);
    if (out == plain) return std::string();
    return VcfItems_text(out);
}
