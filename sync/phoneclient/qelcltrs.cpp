// The phone-side sync client's change log, snapshot and change-log identity
// tables as bound statements. Stands on the database layer.
#include "sync/phoneclient/qelcltrs.h"

#include <functional>

#include "base/qelerr.h"
#include "pim/common/dbutil.h"

// Ids are never reused: anchors handed out before must keep their order.
const char *const QELRS_MOD_CREATE =
    "CREATE TABLE %s (Id INTEGER PRIMARY KEY AUTOINCREMENT, Idx INTEGER , Action INTEGER)";
const char *const QELRS_SNP_CREATE = "CREATE TABLE %s (Idx INTEGER PRIMARY KEY, Content LONGBINARY, Checked INTEGER)";
const char *const QELRS_DID_CREATE = "CREATE TABLE %s (SN TEXT(255), DataType INTEGER, DID TEXT(255))";
const char *const QELRS_DID_TABLE = "DIDDB";

namespace {

int stepAll(QelDbStmt &st, const std::function<void(QelDbStmt &)> &row) {
    int r;
    while ((r = st.step()) == 1) row(st);
    return r;
}

} // namespace

// ---- ModifyRS ----

bool ModifyRS::Open(std::string_view table, bool create) {
    table_.clear();
    bool ok = create ? OpenOrCreateTable(db_, table, QELRS_MOD_CREATE) : db_.tableExists(table);
    if (ok) table_ = QelDb_quoteIdent(table);
    return ok;
}

int ModifyRS::Add(int idx, int action, int64_t *newId) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "INSERT INTO " + table_ + " (Idx, Action) VALUES (?1, ?2)");
    int rc = st.bindInt(1, idx).bindInt(2, action).run();
    if (rc == ERR_OK && newId) *newId = db_.lastInsertId();
    return rc;
}

int ModifyRS::MaxId(int64_t *id) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT max(Id) FROM " + table_);
    int r = st.step();
    if (r < 0) return r;
    if (id) *id = r == 1 && !st.isNull(0) ? st.colInt(0) : 0;
    return ERR_OK;
}

int ModifyRS::Newest(int limit, std::vector<ModifyRow> *rows) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Id, Idx, Action FROM " + table_ + " ORDER BY Id DESC LIMIT ?1");
    st.bindInt(1, limit);
    int r = stepAll(st, [&](QelDbStmt &s) {
        if (rows)
            rows->push_back(
                ModifyRow{s.colInt(0), static_cast<int32_t>(s.colInt(1)), static_cast<int32_t>(s.colInt(2))});
    });
    return r < 0 ? r : ERR_OK;
}

int ModifyRS::DeleteBelow(int64_t id) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "DELETE FROM " + table_ + " WHERE Id < ?1");
    return st.bindInt(1, id).run();
}

// ---- SnapshotRS ----

bool SnapshotRS::Open(std::string_view table) {
    table_.clear();
    if (!OpenOrCreateTable(db_, table, QELRS_SNP_CREATE)) return false;
    table_ = QelDb_quoteIdent(table);
    return true;
}

int SnapshotRS::Find(int idx, std::string *content) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Content FROM " + table_ + " WHERE Idx = ?1");
    int r = st.bindInt(1, idx).step();
    if (r == 1 && content) {
        int len = 0;
        const void *p = st.colBlobPtr(0, &len);
        content->assign(p ? static_cast<const char *>(p) : "", p ? static_cast<size_t>(len) : 0);
    }
    return r;
}

int SnapshotRS::Put(int idx, std::string_view content, int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "INSERT OR REPLACE INTO " + table_ + " (Idx, Content, Checked) VALUES (?1, ?2, ?3)");
    return st.bindInt(1, idx).bindBlob(2, content.data(), content.size()).bindInt(3, checked).run();
}

int SnapshotRS::SetChecked(int idx, int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "UPDATE " + table_ + " SET Checked = ?1 WHERE Idx = ?2");
    return st.bindInt(1, checked).bindInt(2, idx).run();
}

int SnapshotRS::SetAllChecked(int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "UPDATE " + table_ + " SET Checked = ?1");
    return st.bindInt(1, checked).run();
}

int SnapshotRS::Indexes(int checked, std::vector<int> *idx) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Idx FROM " + table_ + (checked < 0 ? "" : " WHERE Checked = ?1") + " ORDER BY Idx");
    if (checked >= 0) st.bindInt(1, checked);
    int r = stepAll(st, [&](QelDbStmt &s) {
        if (idx) idx->push_back(static_cast<int>(s.colInt(0)));
    });
    return r < 0 ? r : ERR_OK;
}

int SnapshotRS::Remove(int idx) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "DELETE FROM " + table_ + " WHERE Idx = ?1");
    return st.bindInt(1, idx).run();
}

int SnapshotRS::RemoveChecked(int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "DELETE FROM " + table_ + (checked < 0 ? "" : " WHERE Checked = ?1"));
    if (checked >= 0) st.bindInt(1, checked);
    return st.run();
}

// ---- DidRS ----

int DidRS::Store(std::string_view sn, int dataType, std::string_view did) {
    if (!db_.isOpen()) return ERR_NOTOPEN;
    if (!OpenOrCreateTable(db_, QELRS_DID_TABLE, QELRS_DID_CREATE)) return ERR_SYSTEM;
    const std::string table = QelDb_quoteIdent(QELRS_DID_TABLE);
    QelDbStmt up(db_, "UPDATE " + table + " SET DID = ?1 WHERE SN = ?2 AND DataType = ?3");
    int rc = up.bindText(1, did).bindText(2, sn).bindInt(3, dataType).run();
    if (rc != ERR_OK || db_.changes() > 0) return rc;
    QelDbStmt ins(db_, "INSERT INTO " + table + " (SN, DataType, DID) VALUES (?1, ?2, ?3)");
    return ins.bindText(1, sn).bindInt(2, dataType).bindText(3, did).run();
}

int DidRS::Find(std::string_view sn, int dataType, std::string *did) {
    if (!db_.isOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT DID FROM " + QelDb_quoteIdent(QELRS_DID_TABLE) + " WHERE SN = ?1 AND DataType = ?2");
    int r = st.bindText(1, sn).bindInt(2, dataType).step();
    if (r == 1 && did) *did = st.colText(0);
    return r;
}
