// Change-log decoding, reduction to the newest entry per item and conflict
// kinds. Stands on the sync-client records and the standard containers.
#include "sync/engine/syncchg.h"

#include <cstring>

namespace {
// strnlen stops at the field's size, so a field that its text fills to the end, with no NUL, still
// gives at most size characters.
std::string fieldText(const char *f, size_t size) { return std::string(f, strnlen(f, size)); }
} // namespace

void SyncChg_decode(const void *data, size_t len, SyncChangeLog &out) {
    const char *p = static_cast<const char *>(data);
    for (size_t off = 0; off < len; off += sizeof(SyncChangeRec)) {
        SyncChangeRec rec;
        memset(&rec, 0, sizeof rec);
        // A short last piece copies only the bytes it has. The rest stays zero from the memset, so
        // a text cut off there ends at the first missing byte.
        size_t n = len - off < sizeof rec ? len - off : sizeof rec;
        memcpy(&rec, p + off, n);
        SyncChange c;
        c.action = static_cast<int32_t>(uint32_get(&rec.action));
        c.anchor = fieldText(rec.anchor, sizeof rec.anchor);
        c.uid = fieldText(rec.uid, sizeof rec.uid);
        out.push_back(std::move(c));
    }
}

bool SyncChg_reduce(SyncChangeLog &log, int anchorType) {
    std::unordered_map<std::string, const std::string *> newest;
    newest.reserve(log.size());
    for (const SyncChange &c : log) {
        if (c.anchor.empty()) return false;
        // Each uid maps to a pointer into the log's own anchor. The pointers stay valid because
        // the log is not touched until the swap.
        auto [it, fresh] = newest.emplace(c.uid, &c.anchor);
        if (fresh) continue;
        int newer = SyncClt_anchorNewer(c.anchor.c_str(), it->second->c_str(), anchorType);
        // A negative answer means the anchor type has no order. Nothing has changed yet, so the
        // log is left as it came.
        if (newer < 0) return false;
        if (newer) it->second = &c.anchor;
    }
    SyncChangeLog kept;
    kept.reserve(log.size());
    for (SyncChange &c : log)
        if (*newest[c.uid] == c.anchor) kept.push_back(c);
    log.swap(kept);
    return true;
}

SyncChgIndex::SyncChgIndex(const SyncChangeLog &log) {
    pos_.reserve(log.size());
    // emplace leaves an existing key alone, so a repeated uid keeps its first position.
    for (size_t i = 0; i < log.size(); ++i) pos_.emplace(log[i].uid, static_cast<int>(i));
}

int SyncChgIndex::first(const std::string &uid) const {
    auto it = pos_.find(uid);
    return it == pos_.end() ? -1 : it->second;
}

int SyncChg_conflictKind(const SyncChange &local, const std::string &pairedUid, const SyncChangeLog &remote,
                         const SyncChgIndex &remoteIdx) {
    if (pairedUid.empty()) return SYNC_KIND_NONE;
    int at = remoteIdx.first(pairedUid);
    if (at < 0) return SYNC_KIND_NONE;
    int r = remote[at].action;
    bool lchg = SyncChg_isChange(local.action), rchg = SyncChg_isChange(r);
    // The order of the checks settles mixed cases: a change against a delete is tested before both
    // changes. A delete against a delete, or any other action, falls through to agree.
    if (lchg && SyncChg_isDelete(r)) return SYNC_KIND_CHG_DEL;
    if (SyncChg_isDelete(local.action) && rchg) return SYNC_KIND_DEL_CHG;
    if (lchg && rchg) return SYNC_KIND_CHG_CHG;
    return SYNC_KIND_AGREE;
}
