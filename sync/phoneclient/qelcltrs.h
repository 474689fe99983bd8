// The phone-side sync client's tables in "plug_db.qdb": the change log (Mod),
// snapshot (Snp), writes under way (Pnd), what they sent (Snt) and the name
// fields written where the phone keeps one text (Nam) of one phone store
// keyed by phone index, and the change-log identities (DIDDB).
// Stands on the change-log record sets and the database layer.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <vector>

#include "pim/common/logrs.h"
#include "platform/db/qeldb.h"

// Table texts; "%s" stands for the table name, quoted as an identifier.
extern const char *const QELRS_MOD_CREATE;
extern const char *const QELRS_SNP_CREATE;
extern const char *const QELRS_PND_CREATE;
extern const char *const QELRS_SNT_CREATE;
extern const char *const QELRS_NAM_CREATE;
extern const char *const QELRS_DID_CREATE;
extern const char *const QELRS_DID_TABLE; // "DIDDB"
extern const char *const QELRS_KEY;       // "Idx", the key column of Mod and Snp

// The change log: COLModRS over the Idx column; a row's index is its key.
// Its Action is 1 (added or changed) or 2 (deleted), or QELRS_ACT_REPLACED:
// an item added where the log last saw another one, which the phone's user
// deleted (the phone gave the new one that place); handed out as that
// deletion and the addition, under one anchor.
enum { QELRS_ACT_REPLACED = 4 };
// The writes under way (Pnd): COLPndRS over the same column.
static inline int QelRs_index(const ModRow &row) { return static_cast<int>(strtol(row.EntryID.c_str(), nullptr, 10)); }

// Every operation answers ERR_OK (or a count, or 1/0 where said) or the
// database layer's negative code; ERR_NOTOPEN before Open.

// The snapshot: the item's bytes as last seen, per phone index.
class SnapshotRS : public COLSnpRS {
public:
    explicit SnapshotRS(QelDb &db) : COLSnpRS(db, QELRS_KEY) {}
    bool Open(std::string_view table) { return COLSnpRS::Open(table, QELRS_SNP_CREATE); }

    // 1 and the content when a row has that index, 0 when none.
    int Find(int idx, std::string *content);
    // Adds the row or replaces its content and Checked.
    int Put(int idx, std::string_view content, int checked);
    // The indexes of the rows with that Checked value (every row when checked < 0), ascending.
    int Indexes(int checked, std::vector<int> *idx);
};

// What each write under way sent the phone, by its change's Id: the refresh
// that settles a write that landed tells by it whether the phone's user
// edited the item after.
class SentRS {
public:
    explicit SentRS(QelDb &db) : db_(db) {}
    bool Open(std::string_view table);
    int Put(int64_t id, std::string_view content);
    // 1 and the content when the write left one, 0 when not.
    int Find(int64_t id, std::string *content);
    // Forgets every one: the writes are settled, or their change log is new.
    int Clear();

private:
    QelDb &db_;
    std::string table_;
};

// The name fields the client wrote to a store that keeps a name as one text
// (HeldName), per phone index: the N value the phone gives back (Held) and
// the one written (Wrote), kept while the phone holds that text.
struct HeldNameRow {
    std::string held, wrote;
};
class NameRS {
public:
    explicit NameRS(QelDb &db) : db_(db) {}
    // Creates the table when missing (a file of an older client has none).
    bool Open(std::string_view table);
    int Put(int idx, std::string_view held, std::string_view wrote);
    int Remove(int idx);
    // Every row by index.
    int All(std::vector<std::pair<int, HeldNameRow>> *rows);
    int Clear();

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
