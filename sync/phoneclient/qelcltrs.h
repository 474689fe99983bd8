// The phone-side sync client's tables in "plug_db.qdb": the change log (Mod)
// and snapshot (Snp) of one phone store keyed by phone index, and the
// change-log identities (DIDDB). Stands on the database layer.
#pragma once
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/qeldb.h"

// Table texts; "%s" stands for the table name, quoted as an identifier.
extern const char *const QELRS_MOD_CREATE;
extern const char *const QELRS_SNP_CREATE;
extern const char *const QELRS_DID_CREATE;
extern const char *const QELRS_DID_TABLE; // "DIDDB"

// One change: Id is the anchor the client hands out.
struct ModifyRow {
    int64_t Id = 0;
    int32_t Idx = 0;
    int32_t Action = 0; // 1 added or changed, 2 deleted
};

// Every operation answers ERR_OK (or a count, or 1/0 where said) or the
// database layer's negative code; ERR_NOTOPEN before Open.

class ModifyRS {
public:
    explicit ModifyRS(QelDb &db) : db_(db) {}
    // True when the table is there (creating it when create is set).
    bool Open(std::string_view table, bool create);
    bool IsOpen() const { return !table_.empty(); }
    void Close() { table_.clear(); }

    int Add(int idx, int action, int64_t *newId);
    int MaxId(int64_t *id); // 0 for an empty table
    // The newest rows, newest first, at most limit of them.
    int Newest(int limit, std::vector<ModifyRow> *rows);
    // Deletes every row whose Id is below id.
    int DeleteBelow(int64_t id);

private:
    QelDb &db_;
    std::string table_; // quoted
};

class SnapshotRS {
public:
    explicit SnapshotRS(QelDb &db) : db_(db) {}
    bool Open(std::string_view table);
    bool IsOpen() const { return !table_.empty(); }
    void Close() { table_.clear(); }

    // 1 and the content when a row has that index, 0 when none.
    int Find(int idx, std::string *content);
    // Adds the row or replaces its content and Checked.
    int Put(int idx, std::string_view content, int checked);
    int SetChecked(int idx, int checked);
    int SetAllChecked(int checked);
    // The indexes of the rows with that Checked value (every row when checked < 0), ascending.
    int Indexes(int checked, std::vector<int> *idx);
    int Remove(int idx);
    // Deletes the rows with that Checked value (every row when checked < 0).
    int RemoveChecked(int checked);

private:
    QelDb &db_;
    std::string table_;
};

// DIDDB: one change-log identity per serial and object type code.
class DidRS {
public:
    explicit DidRS(QelDb &db) : db_(db) {}
    // Creates the table when missing; inserts or updates the row.
    int Store(std::string_view sn, int dataType, std::string_view did);
    // 1 and the DID when found; 0 when no row; the table is not created here
    // (a missing table is a database error).
    int Find(std::string_view sn, int dataType, std::string *did);

private:
    QelDb &db_;
};
