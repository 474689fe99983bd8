// The change-log (Mod) and snapshot (Snp) tables a PIM sync connector keeps
// per folder set in "plug_db.qdb", as row records and bound statements. Stands on the database layer.
#pragma once
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>

#include "pim/common/pimdate.h"
#include "platform/db/qeldb.h"

// One change: Id is the change counter the connector hands out as its anchor.
struct ModRow {
    int64_t Id = 0;
    std::string EntryID;
    int32_t Action = 0; // 1 added or changed, 2 deleted
};

// One item as last seen.
struct SnpRow {
    std::string EntryID;
    DbTime LastModifyTime;
    int32_t Checked = 0; // 1 seen by the refresh under way
};

// Every operation answers ERR_OK (or a count or 1/0 where said) or the
// database layer's negative code; ERR_NOTOPEN before Open. Identifiers are
// stored whole, however long.

// Change-log table: Id INTEGER PRIMARY KEY AUTOINCREMENT, EntryID, Action.
class COLModRS {
public:
    explicit COLModRS(QelDb &db) : db_(db) {}
    // Open-or-create: createSql as for OpenOrCreateTable ("%s" is the name).
    bool Open(std::string_view table, std::string_view createSql);
    bool IsOpen() const { return !table_.empty(); }
    void Close();
    const std::string &Table() const { return table_; }

    // Appends a change; its Id into newId when given.
    int Add(std::string_view entryId, int action, int64_t *newId);
    // The largest Id, 0 for an empty table.
    int MaxId(int64_t *id);
    int Count(int64_t *n);
    // The newest rows, newest first, at most limit of them.
    int Newest(int limit, std::vector<ModRow> *rows);
    // Keeps the newest keep rows: deletes every row below the keep-th newest Id.
    int TrimToNewest(int keep);

private:
    QelDb &db_;
    std::string table_;
    QelDbStmt add_; // prepared once per table: a refresh appends one row per changed item
};

// Snapshot table: EntryID primary key, LastModifyTime, Checked.
class COLSnpRS {
public:
    explicit COLSnpRS(QelDb &db) : db_(db) {}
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
    int SetChecked(std::string_view entryId, int checked);
    int SetAllChecked(int checked);
    int ListChecked(int checked, std::vector<SnpRow> *rows);
    // Every row, in one statement.
    int All(std::vector<SnpRow> *rows);
    // Deletes every row of that EntryID; the number deleted.
    int Remove(std::string_view entryId);

private:
    QelDb &db_;
    std::string table_;
    QelDbStmt add_, update_, remove_; // prepared once per table
};

// The Lotus Notes connector's names for the same record sets.
using CLNModRS = COLModRS;
using CLNSnpRS = COLSnpRS;
