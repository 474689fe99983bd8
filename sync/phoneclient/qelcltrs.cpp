// The phone-side sync client's snapshot contents and change-log identity
// table as bound statements. Stands on the change-log record sets and the database layer.
#include "sync/phoneclient/qelcltrs.h"

#include <stdlib.h>

#include "base/qelerr.h"
#include "pim/common/dbutil.h"

// Ids are never reused: anchors handed out before must keep their order.
const char *const QELRS_MOD_CREATE =
    "CREATE TABLE %s (Id INTEGER PRIMARY KEY AUTOINCREMENT, Idx INTEGER , Action INTEGER)";
// Idx is the primary key, so each phone index has at most one snapshot row. Refresh uses Checked
// to mark the rows it saw on the phone, then removes the ones left at 0.
const char *const QELRS_SNP_CREATE = "CREATE TABLE %s (Idx INTEGER PRIMARY KEY, Content LONGBINARY, Checked INTEGER)";
// A write logged ahead: the index asked for and an alternative place it may land on.
const char *const QELRS_PND_CREATE = "CREATE TABLE %s (Id INTEGER PRIMARY KEY, Idx INTEGER, Alt INTEGER)";
// Keyed by the change's Id, so a write's sent text is found again from its Pnd row.
const char *const QELRS_SNT_CREATE = "CREATE TABLE %s (Id INTEGER PRIMARY KEY, Content LONGBINARY)";
const char *const QELRS_NAM_CREATE = "CREATE TABLE %s (Idx INTEGER PRIMARY KEY, Held LONGBINARY, Wrote LONGBINARY)";
// The table has no key, so nothing stops two rows for one serial and type. Store keeps it to one
// by updating first.
const char *const QELRS_DID_CREATE = "CREATE TABLE %s (SN TEXT(255), DataType INTEGER, DID TEXT(255))";
const char *const QELRS_DID_TABLE = "DIDDB";
const char *const QELRS_KEY = "Idx";

namespace {

// A column of the row st stands on, a blob, as text.
void blobText(QelDbStmt &st, std::string *out, int col = 0) {
    // A null blob pointer is read as empty text. Otherwise len bytes are copied, so zero bytes
    // inside the blob are kept.
    int len = 0;
    const void *p = st.colBlobPtr(col, &len);
    out->assign(p ? static_cast<const char *>(p) : "", p ? static_cast<size_t>(len) : 0);
}

} // namespace

// ---- SnapshotRS ----

int SnapshotRS::Find(int idx, std::string *content) {
    if (!IsOpen()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Content FROM " + table_ + " WHERE Idx = ?1");
    // Idx is the key, so one step reaches the only possible row. The content is read only when
    // step answers 1.
    int r = st.bindInt(1, idx).step();
    if (r == 1 && content) blobText(st, content);
    return r;
}

int SnapshotRS::Put(int idx, std::string_view content, int checked) {
    if (!IsOpen()) return ERR_NOTOPEN;
    // Replacing on the key rewrites the whole row, so Checked is always set along with the
    // content.
    QelDbStmt st(db_, "INSERT OR REPLACE INTO " + table_ + " (Idx, Content, Checked) VALUES (?1, ?2, ?3)");
    return st.bindInt(1, idx).bindBlob(2, content.data(), content.size()).bindInt(3, checked).run();
}

int SnapshotRS::Indexes(int checked, std::vector<int> *idx) {
    std::vector<std::string> keys;
    int r = Keys(checked, &keys);
    // A failure of the key query is passed on, and nothing is added to idx.
    if (r < 0) return r;
    // Keys come ordered as the column's numbers; texts turn back into them.
    if (idx)
        for (const std::string &k : keys) idx->push_back(static_cast<int>(strtol(k.c_str(), nullptr, 10)));
    return ERR_OK;
}

// ---- SentRS ----

bool SentRS::Open(std::string_view table) {
    // Cleared first, so a failed Open leaves every call answering ERR_NOTOPEN rather than using an
    // older table.
    table_.clear();
    if (!OpenOrCreateTable(db_, table, QELRS_SNT_CREATE)) return false;
    // The name goes into the statement text, not a bound parameter, so it is quoted as an
    // identifier.
    table_ = QelDb_quoteIdent(table);
    return true;
}

int SentRS::Put(int64_t id, std::string_view content) {
    if (table_.empty()) return ERR_NOTOPEN;
    // Id is the key, so a second Put for the same change replaces what was sent.
    QelDbStmt st(db_, "INSERT OR REPLACE INTO " + table_ + " (Id, Content) VALUES (?1, ?2)");
    return st.bindInt(1, id).bindBlob(2, content.data(), content.size()).run();
}

int SentRS::Find(int64_t id, std::string *content) {
    if (table_.empty()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Content FROM " + table_ + " WHERE Id = ?1");
    int r = st.bindInt(1, id).step();
    if (r == 1 && content) blobText(st, content);
    return r;
}

int SentRS::Clear() {
    if (table_.empty()) return ERR_NOTOPEN;
    // Removes every row but keeps the table.
    return QelDbStmt(db_, "DELETE FROM " + table_).run();
}

// ---- NameRS ----

bool NameRS::Open(std::string_view table) {
    table_.clear();
    if (!OpenOrCreateTable(db_, table, QELRS_NAM_CREATE)) return false;
    table_ = QelDb_quoteIdent(table);
    return true;
}

int NameRS::Put(int idx, std::string_view held, std::string_view wrote) {
    if (table_.empty()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "INSERT OR REPLACE INTO " + table_ + " (Idx, Held, Wrote) VALUES (?1, ?2, ?3)");
    return st.bindInt(1, idx).bindBlob(2, held.data(), held.size()).bindBlob(3, wrote.data(), wrote.size()).run();
}

int NameRS::Remove(int idx) {
    if (table_.empty()) return ERR_NOTOPEN;
    return QelDbStmt(db_, "DELETE FROM " + table_ + " WHERE Idx = ?1").bindInt(1, idx).run();
}

int NameRS::All(std::vector<std::pair<int, HeldNameRow>> *rows) {
    if (table_.empty()) return ERR_NOTOPEN;
    QelDbStmt st(db_, "SELECT Idx, Held, Wrote FROM " + table_ + " ORDER BY Idx");
    int r;
    // step answers 1 per row, 0 at the end, or a negative error. Rows read before an error stay in
    // *rows and the error is returned.
    while ((r = st.step()) == 1) {
        HeldNameRow row;
        blobText(st, &row.held, 1);
        blobText(st, &row.wrote, 2);
        if (rows) rows->emplace_back(static_cast<int>(st.colInt(0)), std::move(row));
    }
    return r < 0 ? r : ERR_OK;
}

int NameRS::Clear() {
    if (table_.empty()) return ERR_NOTOPEN;
    return QelDbStmt(db_, "DELETE FROM " + table_).run();
}

// ---- DidRS ----

int DidRS::Store(std::string_view sn, int dataType, std::string_view did) {
    // Unlike Find, Store makes the table when it is missing, so the first identity for a log can
    // always be stored.
    if (!db_.isOpen()) return ERR_NOTOPEN;
    if (!OpenOrCreateTable(db_, QELRS_DID_TABLE, QELRS_DID_CREATE)) return ERR_SYSTEM;
    const std::string table = QelDb_quoteIdent(QELRS_DID_TABLE);
    QelDbStmt up(db_, "UPDATE " + table + " SET DID = ?1 WHERE SN = ?2 AND DataType = ?3");
    int rc = up.bindText(1, did).bindText(2, sn).bindInt(3, dataType).run();
    // A failed update is returned as is. Only when it changed no row does the insert run. For
    // example, the first Store for a serial and type inserts, and later ones only update.
    if (rc != ERR_OK || db_.changes() > 0) return rc;
    QelDbStmt ins(db_, "INSERT INTO " + table + " (SN, DataType, DID) VALUES (?1, ?2, ?3)");
    return ins.bindText(1, sn).bindInt(2, dataType).bindText(3, did).run();
}

int DidRS::Find(std::string_view sn, int dataType, std::string *did) {
    if (!db_.isOpen()) return ERR_NOTOPEN;
    // The table is not created here: a missing DIDDB fails in the statement and comes back
    // negative. With more than one matching row, the first stepped row gives the DID.
    QelDbStmt st(db_, "SELECT DID FROM " + QelDb_quoteIdent(QELRS_DID_TABLE) + " WHERE SN = ?1 AND DataType = ?2");
    int r = st.bindText(1, sn).bindInt(2, dataType).step();
    if (r == 1 && did) *did = st.colText(0);
    return r;
}
