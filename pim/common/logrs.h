// The change-log (Mod), snapshot (Snp) and writes-under-way (Pnd) tables a
// sync connector keeps per data source in "plug_db.qdb", as row records and
// bound statements: the PIM connectors key their rows by the item's EntryID,
// the phone-side client by the phone index. Stands on the database layer.
#pragma once
#include <stdint.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pim/common/pimdate.h"
#include "platform/db/qeldb.h"

// One change: Id is the change counter the connector hands out as its anchor.
struct ModRow {
    int64_t Id = 0;
    std::string EntryID; // the key as text (a phone index as its decimal digits)
    int32_t Action = 0;  // 1 added or changed, 2 deleted
};

// One item as last seen.
struct SnpRow {
    std::string EntryID;
    DbTime LastModifyTime;
    int32_t Checked = 0; // 1 seen by the refresh under way
};

// A row's key: a text, or a number for a table keyed by an integer column.
struct LogKey {
    LogKey(std::string_view t) : text(t) {}
    LogKey(const std::string &t) : text(t) {}
    LogKey(const char *t) : text(t) {}
    LogKey(int n) : num(n), isNum(true) {}
    LogKey(int64_t n) : num(n), isNum(true) {}
    std::string_view text;
    int64_t num = 0;
    bool isNum = false;
};

// Every operation answers ERR_OK (or a count or 1/0 where said) or the
// database layer's negative code; ERR_NOTOPEN before Open. Identifiers are
// stored whole, however long. keyColumn names the table's key column.

// Change-log table: Id INTEGER PRIMARY KEY AUTOINCREMENT, the key, Action.
class COLModRS {
public:
    explicit COLModRS(QelDb &db, std::string_view keyColumn = "EntryID");
    // Open-or-create: createSql as for OpenOrCreateTable ("%s" is the name).
    bool Open(std::string_view table, std::string_view createSql);
    // Opens the table only when it is there already.
    bool OpenExisting(std::string_view table);
    bool IsOpen() const { return !table_.empty(); }
    void Close();
    const std::string &Table() const { return table_; }

    // Appends a change; its Id into newId when given.
    int Add(LogKey key, int action, int64_t *newId);
    // The largest Id, 0 for an empty table.
    int MaxId(int64_t *id);
    int Count(int64_t *n);
    // The newest rows, newest first, at most limit of them.
    int Newest(int limit, std::vector<ModRow> *rows);
    // Keeps the newest keep rows: deletes every row below the keep-th newest Id.
    int TrimToNewest(int keep);
    // The Ids handed out from now on are above id (an anchor the log gave
    // out before a power cut took its newest rows): no Id is given twice.
    int ContinueAbove(int64_t id);

private:
    QelDb &db_;
    std::string key_;
    std::string name_;  // the table's name as SQLite keeps its sequence
    std::string table_;
    QelDbStmt add_; // prepared once per table: a refresh appends one row per changed item
};

// Snapshot table: the key, what the connector compares by, Checked. The
// statements on the key and Checked serve every connector; Find, Add, Update,
// Put and ListChecked read and write the PIM connectors' LastModifyTime.
class COLSnpRS {
public:
    explicit COLSnpRS(QelDb &db, std::string_view keyColumn = "EntryID");
    bool Open(std::string_view table, std::string_view createSql);
    bool IsOpen() const { return !table_.empty(); }
    void Close();
    const std::string &Table() const { return table_; }

    // 1 and the row when found, 0 when not.
    int Find(std::string_view entryId, SnpRow *row);
    int Add(const SnpRow &row);
    // Time and Checked of the row with that EntryID; 1 when a row changed, 0 when none.
    int Update(const SnpRow &row);
    // Update, or Add when there is no row yet.
    int Put(const SnpRow &row);
    int ListChecked(int checked, std::vector<SnpRow> *rows);
    // Every row, in one statement.
    int All(std::vector<SnpRow> *rows);

    int SetChecked(LogKey key, int checked);
    int SetAllChecked(int checked);
    // The keys of the rows with that Checked value (every row when checked < 0), ascending.
    int Keys(int checked, std::vector<std::string> *keys);
    // Deletes every row of that key; the number deleted.
    int Remove(LogKey key);
    // Deletes the rows with that Checked value (every row when checked < 0).
    int RemoveChecked(int checked);

    // A PIM connector's table may keep a content digest per row and when it
    // was taken (Digest TEXT, DigestAt INTEGER: milliseconds since 1970 on
    // this machine's clock): AddDigests gives the table the columns it lacks,
    // Digests reads the rows that keep one, SetDigest writes a row's ("" clears it).
    struct Digest {
        std::string digest;
        int64_t at = 0;
    };
    int AddDigests();
    int Digests(std::unordered_map<std::string, Digest> *out);
    int SetDigest(std::string_view entryId, std::string_view digest, int64_t at);
    // The same rows with their digests, each in one statement (a refresh
    // writes one row per changed item): AllDigested reads every row and, row
    // for row, its digest; AddDigested and UpdateDigested write the row with
    // its digest (as Add and Update); PutDigested updates or adds.
    int AllDigested(std::vector<SnpRow> *rows, std::vector<Digest> *digests);
    int AddDigested(const SnpRow &row, const Digest &digest);
    int UpdateDigested(const SnpRow &row, const Digest &digest);
    int PutDigested(const SnpRow &row, const Digest &digest);

protected:
    QelDb &db_;
    std::string key_;
    std::string table_;
    QelDbStmt add_, update_, remove_, digest_, addDigested_, updateDigested_; // prepared once per table
};

// A change logged ahead of the write it stands for: its Id in the change log,
// the item's key as text, and another key the item may end under (-1: none).
struct PndRow {
    int64_t Id = 0;
    std::string EntryID;
    int32_t Alt = -1;
};

// Writes under way, beside the change log their changes are in: Id INTEGER
// PRIMARY KEY (the change's), the key, Alt INTEGER. A write's change is
// logged before the item goes out, so that a host killed once the store took
// the item leaves the change for the next refresh to settle by the key.
class COLPndRS {
public:
    explicit COLPndRS(QelDb &db, std::string_view keyColumn = "EntryID");
    // Open-or-create, beside mod, the open change log.
    bool Open(std::string_view table, std::string_view createSql, COLModRS &mod);
    bool IsOpen() const { return !table_.empty(); }
    void Close() { table_.clear(); }

    // Logs a change of key (action 1) in the change log and keeps it as a
    // write under way; its Id into *id.
    int LogAhead(LogKey key, int alt, int64_t *id);
    // Every write under way, oldest first.
    int All(std::vector<PndRow> *rows);
    // The write landed as key: its change names key; it is under way no more.
    int Settle(int64_t id, LogKey key);
    // The write did not land: its change goes with it.
    int Withdraw(int64_t id);
    // Forgets every write (their change log is new).
    int Clear();

private:
    int drop(int64_t id);
    QelDb &db_;
    std::string key_;
    std::string table_;
    COLModRS *mod_ = nullptr;
};

// The Lotus Notes connector's names for the same record sets.
using CLNModRS = COLModRS;
using CLNSnpRS = COLSnpRS;
