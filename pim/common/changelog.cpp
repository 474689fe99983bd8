// The change log a PIM sync connector keeps for a PIM that has none: a
// snapshot of every item's last modification time (and, while the PIM's
// clock may still give an edit the same time, its content's digest) and a numbered log of
// changes whose row numbers are the anchors, in a pair of tables of
// "plug_db.qdb" named by a base name. Stands on the change-log record sets and the sync-client records.
#include "pim/common/changelog.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <unordered_map>

#include "base/absfile.h"
#include "base/stdout.h"
#include "base/syncclt.h"
#include "pim/common/dbutil.h"

namespace {

std::string withWidth(const char *fmt, int width) {
    char buf[256];
    snprintf(buf, sizeof buf, fmt, width);
    return buf;
}

std::string newToken() {
    std::random_device rd;
    std::mt19937_64 gen(((uint64_t)rd() << 32) ^ (uint64_t)time(nullptr) ^ ((uint64_t)getpid() << 16));
    char buf[17];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)gen());
    return buf;
}

// An item saved again a moment after it was logged (the user's edit of
// what a sync just wrote) has a time only a fraction of a second later:
// the snapshot keeps thousandths. A row of whole seconds, written before it
// kept them, tells a change to the second.
bool timesDiffer(const DbTime &stored, const OleDate &now) {
    bool nowValid = now.status == OLEDATE_VALID;
    if (stored.valid != nowValid) return true;
    if (!nowValid) return false;
    return !DbTime_same(stored, stored.milli < 0 ? OleDate_toTime(now) : OleDate_toTimeMs(now));
}

// A PIM may stamp whole seconds: an edit within the second an item was last
// logged has the very time logged. Its content tells then, as long as the
// PIM's clock may still be in that second: no item it shows is a whole
// second newer, and this machine's clock (whatever the PIM's is set to, it
// runs as fast) has not gone on by two seconds since the digest was taken.
constexpr double kSecond = 1.0 / 86400;
constexpr int64_t kDigestMs = 2000;

int64_t nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool mayRepeat(const OleDate &t, double newest) { return t.status == OLEDATE_VALID && newest - t.date < kSecond; }

double newestTime(const std::vector<ChangeLogItem> &items) {
    double newest = 0;
    bool any = false;
    for (const ChangeLogItem &it : items)
        if (it.modified.status == OLEDATE_VALID && (!any || it.modified.date > newest)) {
            newest = it.modified.date;
            any = true;
        }
    return newest;
}

void copyField(char *dst, const std::string &s) {
    size_t n = s.size() < SYNC_TEXT_SIZE - 1 ? s.size() : SYNC_TEXT_SIZE - 1;
    memcpy(dst, s.data(), n);
}

} // namespace

// Each item's row as the refresh finds it.
struct ChangeLogStore::Known {
    struct Row {
        DbTime time;
        bool seen;
        COLSnpRS::Digest digest; // "" for none
    };
    std::unordered_map<std::string, Row> rows;
    int64_t now = nowMs();
    size_t count(const std::string &id) const { return rows.count(id); }
};

ChangeLogStore::ChangeLogStore(QelDb &db, ChangeLogParams params)
    : db_(db), p_(std::move(params)), mod_(db), snp_(db), pnd_(db) {}

ChangeLogStore::~ChangeLogStore() { Close(); }

void ChangeLogStore::Close() {
    mod_.Close();
    snp_.Close();
    pnd_.Close();
}

int ChangeLogStore::Open() {
    Close();
    if (!db_.isOpen()) return ERR_NOTOPEN;
    if (p_.baseName.empty() || p_.keyWidth < 1) return ERR_ARG;
    std::string modName = p_.baseName + "Mod", snpName = p_.baseName + "Snp", tokName = p_.baseName + "Tok";
    std::string modSql = withWidth("CREATE TABLE %%s (Id INTEGER PRIMARY KEY AUTOINCREMENT,EntryID TEXT(%d), Action "
                                   "INTEGER)",
                                   p_.keyWidth);
    std::string snpSql = withWidth("CREATE TABLE %%s (EntryID TEXT(%d) NOT NULL PRIMARY KEY,LastModifyTime DATETIME, "
                                   "Checked INTEGER )",
                                   p_.keyWidth);
    token_.clear();
    if (!db_.tableExists(modName)) {
        // The log and its token are born together: a log without its token
        // would report the bare DID again with Ids starting over. Inserts
        // logged ahead into a log gone before go with it.
        QelDbTxn txn(db_);
        if (!txn.ok()) return txn.error();
        std::string tok = newToken();
        bool ok = mod_.Open(modName, modSql) && db_.exec("DROP TABLE IF EXISTS " + QelDb_quoteIdent(pndName())) == 0 &&
                  db_.exec("DROP TABLE IF EXISTS " + QelDb_quoteIdent(tokName)) == 0 &&
                  db_.exec("CREATE TABLE " + QelDb_quoteIdent(tokName) + " (Token TEXT)") == 0 &&
                  QelDbStmt(db_, "INSERT INTO " + QelDb_quoteIdent(tokName) + " (Token) VALUES (?1)")
                          .bindText(1, tok)
                          .run() == 0;
        int rc = ok ? txn.commit() : ERR_SYSTEM;
        if (rc != ERR_OK) {
            mod_.Close();
            return rc;
        }
        token_ = tok;
    } else {
        if (!mod_.Open(modName, modSql)) return ERR_SYSTEM;
        // Logs made before tokens existed keep reporting the bare DID.
        if (db_.tableExists(tokName)) {
            QelDbStmt st(db_, "SELECT Token FROM " + QelDb_quoteIdent(tokName) + " LIMIT 1");
            if (st.step() == 1) token_ = st.colText(0);
        }
    }
    // The inserts under way have a table once a connector logs one ahead.
    if (!snp_.Open(snpName, snpSql) || snp_.AddDigests() != ERR_OK || (db_.tableExists(pndName()) && !openPending())) {
        Close();
        return ERR_SYSTEM;
    }
    return ERR_OK;
}

std::string ChangeLogStore::Did() const {
    std::string d = token_.empty() ? p_.did : p_.did + "-" + token_;
    if (d.size() > SYNC_TEXT_SIZE - 1) d.resize(SYNC_TEXT_SIZE - 1);
    return d;
}

std::string ChangeLogStore::pndName() const { return p_.baseName + "Pnd"; }

bool ChangeLogStore::openPending() {
    return pnd_.IsOpen() ||
           pnd_.Open(pndName(),
                     withWidth("CREATE TABLE %%s (Id INTEGER PRIMARY KEY, EntryID TEXT(%d), Alt INTEGER)", p_.keyWidth),
                     mod_);
}

int ChangeLogStore::checkId(const std::string &id) const {
    if (id.empty()) return ERR_ARG;
    if ((int)id.size() > p_.keyWidth) return ERR_RANGE;
    return ERR_OK;
}

int ChangeLogStore::Refresh(const std::vector<ChangeLogItem> &items,
                            const std::function<bool(const std::string &id)> &erased, const ChangeLogDigest &digest) {
    if (!IsOpen()) return ERR_NOTOPEN;
    std::vector<SnpRow> rows;
    std::vector<COLSnpRS::Digest> digests;
    int rc = snp_.AllDigested(&rows, &digests);
    if (rc < 0) return rc;
    Known known;
    known.rows.reserve(rows.size() + items.size());
    for (size_t i = 0; i < rows.size(); ++i)
        known.rows.emplace(std::move(rows[i].EntryID),
                           Known::Row{rows[i].LastModifyTime, false, std::move(digests[i])});
    rows.clear();
    digests.clear();

    QelDbTxn txn(db_);
    if (!txn.ok()) return txn.error();
    if ((rc = settleAhead(items, erased, &known)) < 0) return rc;
    const double newest = newestTime(items);
    for (const ChangeLogItem &it : items) {
        if (checkId(it.id) != ERR_OK) {
            Stdout_printf("ChangeLog: item id of %d bytes skipped\n", (int)it.id.size());
            continue;
        }
        if ((rc = refreshItem(it, &known, newest, digest)) < 0) return rc;
    }
    for (const auto &k : known.rows) {
        if (k.second.seen) continue;
        if ((rc = mod_.Add(k.first, SYNC_ACT_HARD_DELETED, nullptr)) < 0 || (rc = snp_.Remove(k.first)) < 0) return rc;
    }
    if ((rc = snp_.SetAllChecked(1)) < 0 || (rc = mod_.TrimToNewest(KEEP_ROWS)) < 0) return rc;
    return txn.commit();
}

int ChangeLogStore::settleAhead(const std::vector<ChangeLogItem> &items,
                                const std::function<bool(const std::string &id)> &erased, Known *known) {
    // Inserts a killed host left logged ahead: the item shown is the one
    // the insert saved, and its change stands for it.
    std::vector<PndRow> ahead;
    int rc;
    if (pnd_.IsOpen() && (rc = pnd_.All(&ahead)) < 0) return rc;
    for (const PndRow &p : ahead) {
        const ChangeLogItem *shown = nullptr;
        for (const ChangeLogItem &it : items)
            if (it.id == p.EntryID) shown = &it;
        if (shown && !known->count(p.EntryID)) {
            SnpRow snp{p.EntryID, OleDate_toTimeMs(shown->modified), 1};
            known->rows.emplace(p.EntryID, Known::Row{snp.LastModifyTime, false, {}});
            rc = snp_.Add(snp);
            if (rc >= 0) rc = pnd_.Settle(p.Id, p.EntryID);
        } else if (!shown && !known->count(p.EntryID) && erased && erased(p.EntryID)) {
            rc = mod_.Add(p.EntryID, SYNC_ACT_HARD_DELETED, nullptr);
            if (rc >= 0) rc = pnd_.Settle(p.Id, p.EntryID);
        } else {
            rc = pnd_.Withdraw(p.Id);
        }
        if (rc < 0) return rc;
    }
    return ERR_OK;
}

int ChangeLogStore::refreshItem(const ChangeLogItem &it, Known *known, double newest, const ChangeLogDigest &digest) {
    SnpRow snp{it.id, OleDate_toTimeMs(it.modified), 1};
    auto f = known->rows.find(it.id);
    const bool isNew = f == known->rows.end();
    if (!isNew && f->second.seen) return ERR_OK; // the same item shown twice
    if (isNew) f = known->rows.emplace(it.id, Known::Row{snp.LastModifyTime, false, {}}).first;
    Known::Row &row = f->second;
    row.seen = true;
    const bool recent = digest && mayRepeat(it.modified, newest);
    const std::string &had = row.digest.digest;
    bool changed = isNew || timesDiffer(row.time, it.modified);
    COLSnpRS::Digest now = row.digest;
    if (!changed && !had.empty()) {
        // The same time: the content tells. One that cannot be read now is
        // no change.
        std::string d = digest ? digest(it.id) : std::string();
        if (!d.empty() && d != had) changed = true, now = {std::move(d), known->now};
    } else if (changed) {
        now = {recent ? digest(it.id) : std::string(), known->now};
    }
    if (!recent || known->now - now.at >= kDigestMs) now.digest.clear();
    int rc;
    if (changed) {
        // The row and its digest in one statement.
        if ((rc = mod_.Add(it.id, SYNC_ACT_CHANGED, nullptr)) < 0 ||
            (rc = isNew ? snp_.AddDigested(snp, now) : snp_.UpdateDigested(snp, now)) < 0)
            return rc;
    } else if (now.digest != had && (rc = snp_.SetDigest(it.id, now.digest, now.at)) < 0) {
        return rc;
    }
    return ERR_OK;
}

int ChangeLogStore::LogModification(const std::string &id, int action, std::string *anchor) {
    if (!IsOpen()) return ERR_NOTOPEN;
    int rc = checkId(id);
    if (rc != ERR_OK) return rc;
    int64_t newId = 0;
    rc = mod_.Add(id, action, &newId);
    if (rc == ERR_OK && anchor) *anchor = std::to_string(newId);
    return rc;
}

int ChangeLogStore::LogSnapshot(const std::string &id, int action, const OleDate &modified, const std::string &digest) {
    if (!IsOpen()) return ERR_NOTOPEN;
    int rc = checkId(id);
    if (rc != ERR_OK) return rc;
    if (action == SYNC_ACT_CHANGED) return snp_.PutDigested(SnpRow{id, OleDate_toTimeMs(modified), 0}, {digest, nowMs()});
    rc = snp_.Remove(id);
    return rc < 0 ? rc : ERR_OK;
}

int ChangeLogStore::LogOwnChange(const std::string &id, int action, const OleDate &modified, std::string *anchor,
                                 int64_t pending, const std::string &digest) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbTxn txn(db_);
    if (!txn.ok()) return txn.error();
    std::string a = std::to_string(pending);
    int rc = LogSnapshot(id, action, modified, digest);
    if (rc == ERR_OK)
        rc = !pending ? LogModification(id, action, &a) : openPending() ? pnd_.Settle(pending, id) : ERR_SYSTEM;
    if (rc == ERR_OK) rc = txn.commit();
    if (rc == ERR_OK && anchor) *anchor = a;
    return rc;
}

int ChangeLogStore::LogAhead(const std::string &id, int64_t *pending) {
    if (!IsOpen()) return ERR_NOTOPEN;
    int rc = checkId(id);
    if (rc != ERR_OK) return rc;
    // Outlives the host being killed once the PIM saves the item; a power
    // cut that takes it leaves the saved item to the next refresh, and the
    // engine's record of what it sent finds it there.
    QelDbTxn txn(db_);
    if (!txn.ok()) return txn.error();
    rc = openPending() ? pnd_.LogAhead(id, -1, pending) : ERR_SYSTEM;
    return rc == ERR_OK ? txn.commit() : rc;
}

int ChangeLogStore::Withdraw(int64_t pending) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbTxn txn(db_);
    if (!txn.ok()) return txn.error();
    int rc = openPending() ? pnd_.Withdraw(pending) : ERR_SYSTEM;
    return rc == ERR_OK ? txn.commit() : rc;
}

int ChangeLogStore::GetChangeLog(const char *sinceAnchor, int *complete, AbsFile *sink, bool rewind) {
    if (complete) *complete = 0;
    if (!IsOpen()) return ERR_NOTOPEN;
    // Anchors come back from the engine's store: one this log never gave out
    // (negative, beyond any Id, or text that only starts with digits) neither
    // passes for "from the start" nor for the number it starts with.
    long long since = 0;
    int rc = SyncClt_anchorParse(sinceAnchor, &since);
    if (rc != ERR_OK) {
        Stdout_printf("ChangeLog: anchor %.40s cannot be read\n", sinceAnchor);
        return rc;
    }
    std::vector<ModRow> rows; // newest first
    rc = mod_.Newest(KEEP_ROWS, &rows);
    if (rc < 0) return rc;
    bool whole = rows.empty() ? since == 0 : rows.front().Id >= since && rows.back().Id <= since + 1;
    // An anchor above every Id: a power cut took rows this log gave out.
    // Those Ids are not given again, and what they told is compared anew.
    if ((rows.empty() ? 0 : rows.front().Id) < since && (rc = mod_.ContinueAbove(since)) < 0) return rc;
    // A log that no longer reaches back still hands out the changes it kept:
    // a full comparison takes them as known changes of this side.
    if (sink) {
        if (rewind) AbsFile_seek(sink, 0, ABSFILE_SEEK_SET);
        for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
            if (r->Id <= since) continue;
            SyncChangeRec rec;
            memset(&rec, 0, sizeof rec);
            rec.action = r->Action;
            copyField(rec.anchor, std::to_string(r->Id));
            copyField(rec.uid, r->EntryID);
            if (AbsFile_write(sink, &rec, (int)sizeof rec) != (int)sizeof rec) return ERR_SHORTWRITE;
        }
    }
    if (complete) *complete = whole ? 1 : 0;
    return ERR_OK;
}

int ChangeLogStore::GetAnchor(std::string *anchor) {
    if (!IsOpen()) return ERR_NOTOPEN;
    // The engine stores what it is given: the rows it covers are on the
    // disk first, so that no anchor outlives the rows it names.
    int rc = db_.syncCommits();
    if (rc != ERR_OK) return rc;
    int64_t id = 0;
    rc = mod_.MaxId(&id);
    if (rc == ERR_OK && anchor) *anchor = std::to_string(id);
    return rc;
}
