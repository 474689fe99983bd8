// The small database layer the sync side keeps its sync map and change logs
// in: one file, prepared statements with bound values, transactions. Stands
// on SQLite and the log.
#pragma once
#include <stdint.h>
#include <string>
#include <string_view>
#include <vector>

#include "base/qelerr.h"

struct sqlite3;
struct sqlite3_stmt;

// Several clients (connectors, the phone-side client, the engine) share one
// file; a writer that finds it locked waits this long before giving up.
constexpr int QELDB_BUSY_TIMEOUT_MS = 10000;

// Open modes. Paths are plain file names: no URI forms are honoured.
enum QelDbMode {
    QELDB_READONLY = 1,  // fails when the file is missing
    QELDB_READWRITE = 2, // fails when the file is missing
    QELDB_CREATE = 3     // read-write, the file made when missing
};

// An identifier with outside text in it (a serial, a folder hash) made safe
// to stand as a table or column name: wrapped in double quotes, embedded
// quotes doubled. The text ends at a NUL byte.
std::string QelDb_quoteIdent(std::string_view name);

// Statements run in this process (each exec and each first step of a
// prepared statement counts one), for benchmarks that bound the work per item.
uint64_t QelDb_statements();

// Results: ERR_OK, ERR_BUSY while another client holds the file past the
// busy time-out, ERR_FILE when the file cannot be opened or is no database,
// ERR_NOTOPEN without a connection, ERR_ARG for more than one statement in
// one text, ERR_CONFLICT for a broken key or constraint, ERR_SYSTEM for every
// other database error (a bad statement, a missing table). Nothing throws.
class QelDb {
public:
    QelDb() = default;
    ~QelDb();
    QelDb(const QelDb &) = delete;
    QelDb &operator=(const QelDb &) = delete;

    int open(const std::string &path, QelDbMode mode = QELDB_READWRITE);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string &path() const { return path_; }

    // One statement that takes no values (CREATE, DROP, DELETE of a whole table).
    int exec(std::string_view sql);
    // Whether a table of that name exists (names compare as SQLite does: ASCII case folded).
    bool tableExists(std::string_view name);
    // The same told apart from a schema that cannot be read: 1 when the
    // table exists, 0 when it does not, else the error.
    int hasTable(std::string_view name);

    // The file showed itself damaged (no database, or a malformed page) since
    // the last open began; the first time it does, a line naming the file
    // goes to the log. What was in the file is left as it is.
    bool damaged() const { return damaged_; }
    // The file of the last open, kept after close (for the damage report).
    const std::string &file() const { return file_; }

    int64_t lastInsertId() const;
    int changes() const; // rows touched by the last statement
    bool inTransaction() const;
    const std::string &lastError() const { return err_; }

    int setBusyTimeout(int ms);
    int busyTimeout() const { return busyMs_; }

    // What this connection has committed is on the disk when it returns: a
    // file in WAL mode whose commits only outlive the process (synchronous
    // NORMAL) has its log synced once, when anything was committed since
    // the last call; other modes sync at each commit already.
    int syncCommits();
    // Compacts the file in place (never by copying a file over an open database).
    int vacuum();

    sqlite3 *handle() const { return db_; }

    // Records the connection's last error text; returns the mapped code.
    int fail(int rc);

private:
    sqlite3 *db_ = nullptr;
    std::string path_;
    std::string file_;
    std::string err_;
    int busyMs_ = QELDB_BUSY_TIMEOUT_MS;
    bool damaged_ = false;
    int64_t synced_ = 0; // the connection's count of changed rows at its last syncCommits
};

// A prepared statement. Values are bound by position from 1; a row's columns
// are read from 0. The statement must not outlive its QelDb.
class QelDbStmt {
public:
    QelDbStmt() = default;
    QelDbStmt(QelDb &db, std::string_view sql) { prepare(db, sql); }
    ~QelDbStmt();
    QelDbStmt(const QelDbStmt &) = delete;
    QelDbStmt &operator=(const QelDbStmt &) = delete;
    QelDbStmt(QelDbStmt &&o) noexcept;
    QelDbStmt &operator=(QelDbStmt &&o) noexcept;

    int prepare(QelDb &db, std::string_view sql);
    bool ok() const { return st_ != nullptr; }
    int error() const { return rc_; }

    // Bind errors are kept and reported by the next step or run.
    QelDbStmt &bindText(int pos, std::string_view text);
    QelDbStmt &bindInt(int pos, int64_t v);
    QelDbStmt &bindBlob(int pos, const void *data, size_t len);
    QelDbStmt &bindNull(int pos);
    // The same without copying the bytes (a key looked up once per item of
    // a sync): they must stay as they are until the statement is reset.
    QelDbStmt &bindTextRef(int pos, std::string_view text);
    QelDbStmt &bindBlobRef(int pos, const void *data, size_t len);

    // 1 when a row is ready, 0 when the statement is done, or a negative error.
    int step();
    // Steps to the end, ignoring rows: ERR_OK or a negative error.
    int run();
    // Ready to run again with the same values (rebind as needed).
    int reset();

    int columnCount() const;
    bool isNull(int col) const;
    int64_t colInt(int col) const;
    std::string colText(int col) const;
    std::vector<uint8_t> colBlob(int col) const;
    // The blob's bytes, valid until the next step, reset or column call.
    const void *colBlobPtr(int col, int *len) const;

private:
    int bindRc(int rc);
    QelDb *db_ = nullptr;
    sqlite3_stmt *st_ = nullptr;
    int rc_ = ERR_NOTOPEN;
};

// One transaction as an object: begun by the constructor, rolled back by the
// destructor unless commit succeeded. Inside another transaction it becomes
// a savepoint, so a failed inner step rolls back only its own changes.
class QelDbTxn {
public:
    explicit QelDbTxn(QelDb &db);
    ~QelDbTxn();
    QelDbTxn(const QelDbTxn &) = delete;
    QelDbTxn &operator=(const QelDbTxn &) = delete;

    bool ok() const { return rc_ == ERR_OK && active_; }
    int error() const { return rc_; }
    int commit();
    int rollback();

private:
    QelDb &db_;
    std::string savepoint_; // empty for an outer transaction
    bool active_ = false;
    int rc_ = ERR_OK;
};
