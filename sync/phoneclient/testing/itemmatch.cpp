// ItemMatch: two sides' contacts matched one to one. Stands on the item
// comparison library.
#include "sync/phoneclient/testing/itemmatch.h"

#include "base/membuf.h"
#include "sync/matcher/syncitem.h"

namespace {

const char *const kType = "vCard";

SyncItem *itemOf(const std::string &text) {
    AbsFile *af = MemBuf_new(static_cast<int>(text.size()) + 16, 0);
    AbsFile_write(af, text.data(), static_cast<int>(text.size()));
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    SyncItem *item = SyncItem_new(kType, af);
    MemBuf_delete(af);
    return item;
}

} // namespace

std::string ItemMatch_sameContacts(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    std::vector<SyncItem *> pa, pb;
    for (const auto &t : a) pa.push_back(itemOf(t));
    for (const auto &t : b) pb.push_back(itemOf(t));
    std::string out;
    auto check = [&out](const std::vector<SyncItem *> &x, const std::vector<SyncItem *> &y,
                        const std::vector<std::string> &texts, const char *side) {
        for (size_t i = 0; i < x.size(); ++i) {
            int n = 0;
            for (SyncItem *other : y) n += SyncItem_compare(x[i], other) == 0;
            if (n != 1) out += std::string(side) + " card matched " + std::to_string(n) + " times: " + texts[i] + "\n";
        }
    };
    check(pa, pb, a, "first side");
    check(pb, pa, b, "second side");
    for (SyncItem *p : pa) SyncItem_delete(p);
    for (SyncItem *p : pb) SyncItem_delete(p);
    return out;
}
