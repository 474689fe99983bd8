// The change-log (Mod), snapshot (Snp) and writes-under-way (Pnd) tables a
// sync connector keeps per data source in "plug_db.qdb", as row records and
// bound statements. Stands on the database layer.
#include "pim/common/logrs.h"

#include "base/syncclt.h"
#include "pim/common/dbutil.h"

namespace {

// Keys with isNum set are bound as integers and all others as text.
QelDbStmt &bindKey(QelDbStmt &st, int pos, const LogKey &key) {
    return key.isNum ? st.bindInt(pos, key.num) : st.bindText(pos, key.text);
}

// Steps until a result other than 1 and returns that result (negative on error). A NULL time
// becomes an unset DbTime. With rows null, the rows are read and dropped.
int fetchSnp(QelDbStmt &st, std::vector<SnpRow> *rows) {
    int r;
    while ((r = st.step()) == 1) {
        SnpRow row;
        row.EntryID = st.colText(0);
        row.LastModifyTime = st.isNull(1) ? DbTime() : DbTime_fromText(st.colText(1));
        row.Checked = (int32_t)st.colInt(2);
        if (rows) rows->push_back(std::move(row));
    }
    return r;
}

// Prepares the statement the first time, resets it afterwards for new values.
QelDbStmt &cached(QelDbStmt &st, QelDb &db, const std::string &sql) {
    // A statement emptied by Close is not ok, so the next use prepares it again with the current
    // table's name.
    if (!st.ok())
        st.prepare(db, sql);
    else
        st.reset();
    return st;
}

// A time unset is NULL, as a row an earlier version wrote may hold it.
QelDbStmt &bindTime(QelDbStmt &st, int pos, const DbTime &t) {
    return t.valid ? st.bindText(pos, DbTime_toText(t)) : st.bindNull(pos);
}

// A digest and when it was taken at pos and pos + 1; none is two NULLs.
QelDbStmt &bindDigest(QelDbStmt &st, int pos, std::string_view digest, int64_t at) {
    return digest.empty() ? st.bindNull(pos).bindNull(pos + 1) : st.bindText(pos, digest).bindInt(pos + 1, at);
}

// " WHERE Checked = ?1" unless every row is meant.
std::string checkedFilter(int checked) { return checked < 0 ? std::string() : " WHERE Checked = ?1"; }

} // namespace

// ---- COLModRS ----

COLModRS::COLModRS(QelDb &db, std::string_view keyColumn) : db_(db), key_(QelDb_quoteIdent(keyColumn)) {}

// The cached insert names the old table, so it is dropped; Add after reopening prepares it again.
void COLModRS::Close() {
    table_.clear();
    name_.clear();
    add_ = QelDbStmt();
}

// Close comes first, so a failed open leaves the set closed. name_ keeps the bare name for
// sqlite_sequence, and table_ keeps the quoted form for SQL.
bool COLModRS::Open(std::string_view table, std::string_view createSql) {
    Close();
    if (!OpenOrCreateTable(db_, table, createSql)) return false;
    table_ = QelDb_quoteIdent(table);
    name_ = table;
    return true;
}

// Unlike Open, this never creates the table.
bool COLModRS::OpenExisting(std::string_view table) {
    Close();
    if (!db_.tableExists(table)) return false;
    table_ = QelDb_quoteIdent(table);
    name_ = table;
    return true;
}

// Id is not bound; the table assigns it, and newId is read from lastInsertId only after a
// successful insert.
int COLModRS::Add(LogKey key, int action, int64_t *newId) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(add_, db_, "INSERT INTO " + table_ + " (" + key_ + ", Action) VALUES (?1, ?2)");
    int rc = bindKey(st, 1, key).bindInt(2, action).run();
    if (rc == ERR_OK && newId) *newId = db_.lastInsertId();
    return rc;
}

// An error from step is passed on; an empty table gives 0.
int COLModRS::MaxId(int64_t *id) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT max(Id) FROM " + table_);
    int r = st.step();
    if (r < 0) return r;
    // max() of an empty table is one NULL row.
    if (id) *id = r == 1 && !st.isNull(0) ? st.colInt(0) : 0;
    return ERR_OK;
}

int COLModRS::Count(int64_t *n) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT count(*) FROM " + table_);
    int r = st.step();
    if (r < 0) return r;
    if (n) *n = r == 1 ? st.colInt(0) : 0;
    return ERR_OK;
}

// Newest first: a limit of 3 on Ids 1 to 5 gives 5, 4, 3.
int COLModRS::Newest(int limit, std::vector<ModRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Id, " + key_ + ", Action FROM " + table_ + " ORDER BY Id DESC LIMIT ?1");
    // A negative limit would mean no limit at all.
    st.bindInt(1, limit < 0 ? 0 : limit);
    int r;
    while ((r = st.step()) == 1) {
        if (rows) rows->push_back(ModRow{st.colInt(0), st.colText(1), (int32_t)st.colInt(2)});
    }
    return r < 0 ? r : ERR_OK;
}

// keep below 1 empties the table. Otherwise OFFSET keep-1 finds the keep-th newest Id, and smaller
// Ids go: Ids 1 to 10 with keep 3 find 8 and delete 1 to 7. With fewer rows than keep, the
// subquery is NULL and no row matches.
int COLModRS::TrimToNewest(int keep) {
    if (!IsOpen()) return ERR_NOTOPEN;
    if (keep < 1) return QelDbStmt(db_, "DELETE FROM " + table_).run();
    QelDbStmt st(db_, "DELETE FROM " + table_ + " WHERE Id < (SELECT Id FROM " + table_ +
                          " ORDER BY Id DESC LIMIT 1 OFFSET ?1)");
    return st.bindInt(1, keep - 1).run();
}

// Raises this table's sqlite_sequence counter to id, never lowering it (seq < ?1), so the next Add
// gets a higher Id: seq 5 with id 20 becomes 20, and the next Id is 21. The insert covers a table
// that has no counter row yet.
int COLModRS::ContinueAbove(int64_t id) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt up(db_, "UPDATE sqlite_sequence SET seq = ?1 WHERE name = ?2 AND seq < ?1");
    int rc = up.bindInt(1, id).bindText(2, name_).run();
    if (rc != ERR_OK) return rc;
    QelDbStmt add(db_, "INSERT INTO sqlite_sequence (name, seq) SELECT ?2, ?1 "
                       "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = ?2)");
    return add.bindInt(1, id).bindText(2, name_).run();
}

// ---- COLSnpRS ----

COLSnpRS::COLSnpRS(QelDb &db, std::string_view keyColumn) : db_(db), key_(QelDb_quoteIdent(keyColumn)) {}

// Each cached statement names the old table, so all are dropped together.
void COLSnpRS::Close() {
    table_.clear();
    add_ = QelDbStmt();
    update_ = QelDbStmt();
    remove_ = QelDbStmt();
    digest_ = QelDbStmt();
    addDigested_ = QelDbStmt();
    updateDigested_ = QelDbStmt();
}

bool COLSnpRS::Open(std::string_view table, std::string_view createSql) {
    Close();
    if (!OpenOrCreateTable(db_, table, createSql)) return false;
    table_ = QelDb_quoteIdent(table);
    return true;
}

// Returns 1 when found, 0 when no row has the key, negative on error; only the first row is
// copied.
int COLSnpRS::Find(std::string_view entryId, SnpRow *row) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT " + key_ + ", LastModifyTime, Checked FROM " + table_ + " WHERE " + key_ + "=?1");
    st.bindText(1, entryId);
    std::vector<SnpRow> rows;
    int r = fetchSnp(st, &rows);
    if (r < 0) return r;
    if (rows.empty()) return 0;
    if (row) *row = rows.front();
    return 1;
}

int COLSnpRS::Add(const SnpRow &row) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st =
        cached(add_, db_, "INSERT INTO " + table_ + " (" + key_ + ", LastModifyTime, Checked) VALUES (?1, ?2, ?3)");
    return bindTime(st.bindText(1, row.EntryID), 2, row.LastModifyTime).bindInt(3, row.Checked).run();
}

// Returns 1 when a row was changed, 0 when no row has that EntryID, negative on error.
int COLSnpRS::Update(const SnpRow &row) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st =
        cached(update_, db_, "UPDATE " + table_ + " SET LastModifyTime=?2, Checked=?3 WHERE " + key_ + "=?1");
    int rc = bindTime(st.bindText(1, row.EntryID), 2, row.LastModifyTime).bindInt(3, row.Checked).run();
    return rc < 0 ? rc : (db_.changes() > 0 ? 1 : 0);
}

// The update runs first, and only a 0 (no such row) leads to the insert.
int COLSnpRS::Put(const SnpRow &row) {
    int r = Update(row);
    if (r != 0) return r < 0 ? r : ERR_OK;
    return Add(row);
}

// Unlike Keys, a negative checked is matched as a value, not taken as every row.
int COLSnpRS::ListChecked(int checked, std::vector<SnpRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT " + key_ + ", LastModifyTime, Checked FROM " + table_ + " WHERE Checked=?1");
    st.bindInt(1, checked);
    int r = fetchSnp(st, rows);
    return r < 0 ? r : ERR_OK;
}

int COLSnpRS::All(std::vector<SnpRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT " + key_ + ", LastModifyTime, Checked FROM " + table_);
    int r = fetchSnp(st, rows);
    return r < 0 ? r : ERR_OK;
}

int COLSnpRS::SetChecked(LogKey key, int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "UPDATE " + table_ + " SET Checked=?2 WHERE " + key_ + "=?1");
    return bindKey(st, 1, key).bindInt(2, checked).run();
}

int COLSnpRS::SetAllChecked(int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    // The rows that hold the value already are not written again: a refresh
    // that finds nothing changed rewrites no row.
    QelDbStmt st(db_, "UPDATE " + table_ + " SET Checked=?1 WHERE Checked IS NOT ?1");
    return st.bindInt(1, checked).run();
}

// A negative checked lists every row, sorted by key. ?1 is bound only when the filter adds it.
int COLSnpRS::Keys(int checked, std::vector<std::string> *keys) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT " + key_ + " FROM " + table_ + checkedFilter(checked) + " ORDER BY " + key_);
    if (checked >= 0) st.bindInt(1, checked);
    int r;
    while ((r = st.step()) == 1)
        if (keys) keys->push_back(st.colText(0));
    return r < 0 ? r : ERR_OK;
}

// Returns the number of rows deleted (0 when the key is absent), or a negative error.
int COLSnpRS::Remove(LogKey key) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(remove_, db_, "DELETE FROM " + table_ + " WHERE " + key_ + "=?1");
    int rc = bindKey(st, 1, key).run();
    return rc < 0 ? rc : db_.changes();
}

// A negative checked empties the table.
int COLSnpRS::RemoveChecked(int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "DELETE FROM " + table_ + checkedFilter(checked));
    if (checked >= 0) st.bindInt(1, checked);
    return st.run();
}

// Column 1 of table_info is the column name. Each missing column is added, so a table that already
// has Digest gets only DigestAt, and a second call changes nothing.
int COLSnpRS::AddDigests() {
    if (!IsOpen()) return ERR_NOTOPEN;
    bool digest = false, at = false;
    QelDbStmt info(db_, "PRAGMA table_info(" + table_ + ")");
    int r;
    while ((r = info.step()) == 1) {
        digest = digest || info.colText(1) == "Digest";
        at = at || info.colText(1) == "DigestAt";
    }
    if (r < 0) return r;
    if (!digest && (r = db_.exec("ALTER TABLE " + table_ + " ADD COLUMN Digest TEXT")) != ERR_OK) return r;
    return at ? ERR_OK : db_.exec("ALTER TABLE " + table_ + " ADD COLUMN DigestAt INTEGER");
}

// Rows without a digest are skipped; emplace keeps the first entry for a repeated key.
int COLSnpRS::Digests(std::unordered_map<std::string, Digest> *out) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT " + key_ + ", Digest, DigestAt FROM " + table_ + " WHERE Digest IS NOT NULL");
    int r;
    while ((r = st.step()) == 1)
        if (out) out->emplace(st.colText(0), Digest{st.colText(1), st.colInt(2)});
    return r < 0 ? r : ERR_OK;
}

// An empty digest sets both columns to NULL. No matching row changes nothing, and the call still
// succeeds.
int COLSnpRS::SetDigest(std::string_view entryId, std::string_view digest, int64_t at) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(digest_, db_, "UPDATE " + table_ + " SET Digest=?2, DigestAt=?3 WHERE " + key_ + "=?1");
    return bindDigest(st.bindText(1, entryId), 2, digest, at).run();
}

// Both vectors get one entry per row in the same order, so index i in each refers to the same
// item. A NULL digest gives an empty Digest.
int COLSnpRS::AllDigested(std::vector<SnpRow> *rows, std::vector<Digest> *digests) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT " + key_ + ", LastModifyTime, Checked, Digest, DigestAt FROM " + table_);
    int r;
    while ((r = st.step()) == 1) {
        if (rows)
            rows->push_back(SnpRow{st.colText(0), st.isNull(1) ? DbTime() : DbTime_fromText(st.colText(1)),
                                   (int32_t)st.colInt(2)});
        if (digests) digests->push_back(st.isNull(3) ? Digest() : Digest{st.colText(3), st.colInt(4)});
    }
    return r < 0 ? r : ERR_OK;
}

int COLSnpRS::AddDigested(const SnpRow &row, const Digest &digest) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(addDigested_, db_,
                           "INSERT INTO " + table_ + " (" + key_ +
                               ", LastModifyTime, Checked, Digest, DigestAt) VALUES (?1, ?2, ?3, ?4, ?5)");
    return bindDigest(bindTime(st.bindText(1, row.EntryID), 2, row.LastModifyTime).bindInt(3, row.Checked), 4,
                      digest.digest, digest.at)
        .run();
}

int COLSnpRS::UpdateDigested(const SnpRow &row, const Digest &digest) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(updateDigested_, db_,
                           "UPDATE " + table_ + " SET LastModifyTime=?2, Checked=?3, Digest=?4, DigestAt=?5 WHERE " +
                               key_ + "=?1");
    int rc = bindDigest(bindTime(st.bindText(1, row.EntryID), 2, row.LastModifyTime).bindInt(3, row.Checked), 4,
                        digest.digest, digest.at)
                 .run();
    return rc < 0 ? rc : (db_.changes() > 0 ? 1 : 0);
}

// As Put: the update runs first, and only when no row has the EntryID does the insert follow.
int COLSnpRS::PutDigested(const SnpRow &row, const Digest &digest) {
    int r = UpdateDigested(row, digest);
    if (r != 0) return r < 0 ? r : ERR_OK;
    return AddDigested(row, digest);
}

// ---- COLPndRS ----

COLPndRS::COLPndRS(QelDb &db, std::string_view keyColumn) : db_(db), key_(QelDb_quoteIdent(keyColumn)) {}

// mod must be open; its address is kept, so it must stay alive while this set is used.
bool COLPndRS::Open(std::string_view table, std::string_view createSql, COLModRS &mod) {
    Close();
    if (!mod.IsOpen() || !OpenOrCreateTable(db_, table, createSql)) return false;
    table_ = QelDb_quoteIdent(table);
    mod_ = &mod;
    return true;
}

// A SYNC_ACT_CHANGED row is first added to Mod to obtain its Id; that Id, the key and alt are then
// kept here. id is set only when both writes succeed.
int COLPndRS::LogAhead(LogKey key, int alt, int64_t *id) {
    if (!IsOpen() || !mod_->IsOpen()) return ERR_NOTOPEN;
    int64_t newId = 0;
    int rc = mod_->Add(key, SYNC_ACT_CHANGED, &newId);
    if (rc != ERR_OK) return rc;
    QelDbStmt st(db_, "INSERT OR REPLACE INTO " + table_ + " (Id, " + key_ + ", Alt) VALUES (?1, ?2, ?3)");
    rc = bindKey(st.bindInt(1, newId), 2, key).bindInt(3, alt).run();
    if (rc == ERR_OK && id) *id = newId;
    return rc;
}

// Oldest first, by the Id shared with the Mod rows.
int COLPndRS::All(std::vector<PndRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Id, " + key_ + ", Alt FROM " + table_ + " ORDER BY Id");
    int r;
    while ((r = st.step()) == 1)
        if (rows) rows->push_back(PndRow{st.colInt(0), st.colText(1), (int32_t)st.colInt(2)});
    return r < 0 ? r : ERR_OK;
}

// No open check here: Settle and Withdraw check before calling.
int COLPndRS::drop(int64_t id) {
    return QelDbStmt(db_, "DELETE FROM " + table_ + " WHERE Id = ?1").bindInt(1, id).run();
}

// Rewrites the key of the Mod row logged ahead, then forgets its pending row; a failed update
// leaves the pending row.
int COLPndRS::Settle(int64_t id, LogKey key) {
    if (!IsOpen() || !mod_->IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "UPDATE " + mod_->Table() + " SET " + key_ + " = ?1 WHERE Id = ?2");
    int rc = bindKey(st, 1, key).bindInt(2, id).run();
    return rc < 0 ? rc : drop(id);
}

// Removes the Mod row logged ahead, then its pending row.
int COLPndRS::Withdraw(int64_t id) {
    if (!IsOpen() || !mod_->IsOpen()) return ERR_NOTOPEN;
    int rc = QelDbStmt(db_, "DELETE FROM " + mod_->Table() + " WHERE Id = ?1").bindInt(1, id).run();
    return rc < 0 ? rc : drop(id);
}

// Only the pending rows go; their Mod rows stay.
int COLPndRS::Clear() {
    if (!IsOpen()) return ERR_NOTOPEN;
    return QelDbStmt(db_, "DELETE FROM " + table_).run();
}
