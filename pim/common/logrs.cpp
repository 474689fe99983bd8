// The change-log (Mod) and snapshot (Snp) tables a PIM sync connector keeps
// per folder set in "plug_db.qdb", as row records and bound statements. Stands on the database layer.
#include "pim/common/logrs.h"

#include "pim/common/dbutil.h"

namespace {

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
    if (!st.ok())
        st.prepare(db, sql);
    else
        st.reset();
    return st;
}

} // namespace

// ---- COLModRS ----

void COLModRS::Close() {
    table_.clear();
    add_ = QelDbStmt();
}

bool COLModRS::Open(std::string_view table, std::string_view createSql) {
    Close();
    if (!OpenOrCreateTable(db_, table, createSql)) return false;
    table_ = QelDb_quoteIdent(table);
    return true;
}

int COLModRS::Add(std::string_view entryId, int action, int64_t *newId) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(add_, db_, "INSERT INTO " + table_ + " (EntryID, Action) VALUES (?1, ?2)");
    int rc = st.bindText(1, entryId).bindInt(2, action).run();
    if (rc == ERR_OK && newId) *newId = db_.lastInsertId();
    return rc;
}

int COLModRS::MaxId(int64_t *id) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT max(Id) FROM " + table_);
    int r = st.step();
    if (r < 0) return r;
    if (id) *id = r == 1 ? st.colInt(0) : 0;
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

int COLModRS::Newest(int limit, std::vector<ModRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Id, EntryID, Action FROM " + table_ + " ORDER BY Id DESC LIMIT ?1");
    st.bindInt(1, limit < 0 ? 0 : limit);
    int r;
    while ((r = st.step()) == 1) {
        if (rows) rows->push_back(ModRow{st.colInt(0), st.colText(1), (int32_t)st.colInt(2)});
    }
    return r;
}

int COLModRS::TrimToNewest(int keep) {
    if (!IsOpen()) return ERR_NOTOPEN;
    if (keep < 1) return QelDbStmt(db_, "DELETE FROM " + table_).run();
    QelDbStmt st(db_, "DELETE FROM " + table_ + " WHERE Id < (SELECT Id FROM " + table_ +
                          " ORDER BY Id DESC LIMIT 1 OFFSET ?1)");
    return st.bindInt(1, keep - 1).run();
}

// ---- COLSnpRS ----

void COLSnpRS::Close() {
    table_.clear();
    add_ = QelDbStmt();
    update_ = QelDbStmt();
    remove_ = QelDbStmt();
}

bool COLSnpRS::Open(std::string_view table, std::string_view createSql) {
    Close();
    if (!OpenOrCreateTable(db_, table, createSql)) return false;
    table_ = QelDb_quoteIdent(table);
    return true;
}

int COLSnpRS::Find(std::string_view entryId, SnpRow *row) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT EntryID, LastModifyTime, Checked FROM " + table_ + " WHERE EntryID=?1");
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
        cached(add_, db_, "INSERT INTO " + table_ + " (EntryID, LastModifyTime, Checked) VALUES (?1, ?2, ?3)");
    st.bindText(1, row.EntryID);
    if (row.LastModifyTime.valid)
        st.bindText(2, DbTime_toText(row.LastModifyTime));
    else
        st.bindNull(2);
    return st.bindInt(3, row.Checked).run();
}

int COLSnpRS::Update(const SnpRow &row) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(update_, db_, "UPDATE " + table_ + " SET LastModifyTime=?2, Checked=?3 WHERE EntryID=?1");
    st.bindText(1, row.EntryID);
    if (row.LastModifyTime.valid)
        st.bindText(2, DbTime_toText(row.LastModifyTime));
    else
        st.bindNull(2);
    int rc = st.bindInt(3, row.Checked).run();
    return rc < 0 ? rc : (db_.changes() > 0 ? 1 : 0);
}

int COLSnpRS::Put(const SnpRow &row) {
    int r = Update(row);
    if (r != 0) return r < 0 ? r : ERR_OK;
    return Add(row);
}

int COLSnpRS::SetChecked(std::string_view entryId, int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "UPDATE " + table_ + " SET Checked=?2 WHERE EntryID=?1");
    return st.bindText(1, entryId).bindInt(2, checked).run();
}

int COLSnpRS::SetAllChecked(int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "UPDATE " + table_ + " SET Checked=?1");
    return st.bindInt(1, checked).run();
}

int COLSnpRS::ListChecked(int checked, std::vector<SnpRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT EntryID, LastModifyTime, Checked FROM " + table_ + " WHERE Checked=?1");
    st.bindInt(1, checked);
    return fetchSnp(st, rows);
}

int COLSnpRS::All(std::vector<SnpRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT EntryID, LastModifyTime, Checked FROM " + table_);
    return fetchSnp(st, rows);
}

int COLSnpRS::Remove(std::string_view entryId) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt &st = cached(remove_, db_, "DELETE FROM " + table_ + " WHERE EntryID=?1");
    int rc = st.bindText(1, entryId).run();
    return rc < 0 ? rc : db_.changes();
}
