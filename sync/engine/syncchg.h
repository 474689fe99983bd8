// Change logs as the engine holds them: decoding the 516-byte records a client
// writes, keeping the newest entry per item, and telling conflicts apart.
// Stands on the sync-client records.
#pragma once
#include <stddef.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/syncclt.h"

// One change as the engine keeps it. Identifiers stay whole: a list built
// from items (full comparison) may carry identifiers longer than a record holds.
struct SyncChange {
    int action = SYNC_ACT_CHANGED;
    std::string anchor;
    std::string uid;
};
using SyncChangeLog = std::vector<SyncChange>;

// Conflict kinds of a local change against the paired item's remote change.
enum {
    SYNC_KIND_NONE = 0,    // no pair, or the remote log does not name the item
    SYNC_KIND_AGREE = -1,  // both deleted (or another agreeing combination)
    SYNC_KIND_CHG_DEL = 1, // local changed, remote deleted
    SYNC_KIND_DEL_CHG = 2, // local deleted, remote changed
    SYNC_KIND_CHG_CHG = 3  // both changed
};

// Appends the records of a sink's bytes; a short last piece counts as a record
// whose missing bytes are zero. Texts end at their NUL or the field's end.
void SyncChg_decode(const void *data, size_t len, SyncChangeLog &out);

// Keeps only each item's entries that carry its newest anchor, in log order.
// Leaves the log as it is when an entry has no anchor, or an item repeats
// under an anchor type without an order. Returns true when it reduced.
bool SyncChg_reduce(SyncChangeLog &log, int anchorType);

static inline bool SyncChg_isDelete(int action) {
    return action == SYNC_ACT_HARD_DELETED || action == SYNC_ACT_DELETED;
}
// Added or changed: the item is read from its source and written or inserted.
static inline bool SyncChg_isChange(int action) { return action == SYNC_ACT_CHANGED || action == SYNC_ACT_ADDED; }

// The first position of each uid in a log, for conflict lookups.
class SyncChgIndex {
public:
    explicit SyncChgIndex(const SyncChangeLog &log);
    // Position of the first entry with exactly that uid, -1 when none.
    int first(const std::string &uid) const;

private:
    std::unordered_map<std::string, int> pos_;
};

// Kind of conflict between a local change and the remote log entry of the
// item it is paired with (pairedUid empty: no pair).
int SyncChg_conflictKind(const SyncChange &local, const std::string &pairedUid, const SyncChangeLog &remote,
                         const SyncChgIndex &remoteIdx);
