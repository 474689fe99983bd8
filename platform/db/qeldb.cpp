// The small database layer the sync side keeps its sync map and change logs
// in: one file, prepared statements with bound values, transactions. Stands
// on SQLite and the log.
#include "platform/db/qeldb.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <utility>

#include "base/stdout.h"

namespace {

// Counts executions, not rows: exec adds one per call and step adds one only when a statement
// starts a fresh run. Relaxed order is enough for a plain counter read by QelDb_statements.
std::atomic<uint64_t> g_statements{0};
void countStatement() { g_statements.fetch_add(1, std::memory_order_relaxed); }

// Extended result codes are switched on at open, so only the low byte is matched: an extended IO
// error code still maps to ERR_FILE. OK, ROW and DONE map to ERR_OK; fail turns that into
// ERR_SYSTEM.
int mapRc(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERR_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERR_BUSY;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_PERM: return ERR_FILE;
    case SQLITE_CONSTRAINT: return ERR_CONFLICT;
    case SQLITE_NOMEM: return ERR_NOMEM;
    case SQLITE_RANGE:
    case SQLITE_MISUSE: return ERR_ARG;
    default: return ERR_SYSTEM;
    }
}

// True when what follows the first statement is only blanks and semicolons, up to the end or a
// NUL: the tail "; " passes, and "; DROP TABLE t" fails.
bool onlyBlanks(const char *p, const char *end) {
    for (; p < end && *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') return false;
    return true;
}

// Process-wide, so each nested transaction gets a savepoint name no other one is using.
std::atomic<unsigned> g_savepoint{0};

} // namespace

// Wraps the name in double quotes and doubles any quote inside it, so a"b becomes "a""b"; the name
// is cut at its first NUL.
std::string QelDb_quoteIdent(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '\0') break;
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// ---- QelDb ----

QelDb::~QelDb() { close(); }

uint64_t QelDb_statements() { return g_statements.load(std::memory_order_relaxed); }

// Stores the connection's message, or the generic text for the code when there is no connection.
// It never returns ERR_OK, so a success code reaching here still reads as failure.
int QelDb::fail(int rc) {
    int code = mapRc(rc);
    if (db_)
        err_ = sqlite3_errmsg(db_);
    else
        err_ = sqlite3_errstr(rc);
    // A file that is no database, or one with a malformed page, fails the
    // same way at every later try: the log says which file it is.
    if (((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) && !damaged_) {
        // damaged_ is reset at each open, so the file is logged once per open, not at every
        // failing call.
        damaged_ = true;
        Stdout_printf("QelDb: database file \"%s\" is damaged: %s\n", file_.c_str(), err_.c_str());
    }
    return code == ERR_OK ? ERR_SYSTEM : code;
}

// Any earlier connection is closed first. An unknown mode opens read-only.
int QelDb::open(const std::string &path, QelDbMode mode) {
    close();
    if (path.empty() || path.find('\0') != std::string::npos) {
        err_ = "bad path";
        return ERR_ARG;
    }
    int flags = SQLITE_OPEN_READONLY;
    if (mode == QELDB_READWRITE)
        flags = SQLITE_OPEN_READWRITE;
    else if (mode == QELDB_CREATE)
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // Each connection is used by one thread at a time. A path is only ever a
    // path: the library may be built to read "file:" names as URIs with
    // options, and ":memory:" is special, so relative names get "./".
    flags |= SQLITE_OPEN_NOMUTEX;
    // "maps.db" becomes "./maps.db", and ":memory:" or "file:x" become ordinary relative files.
    std::string name = path[0] == '/' ? path : "./" + path;
    // file_ is set before the probe so a damage message can name the file; path_ is set only once
    // the handle exists.
    file_ = path;
    damaged_ = false;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        err_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        int code = mapRc(rc);
        // A handle that failed to open must still be closed to free it; closing null does nothing.
        sqlite3_close(db);
        return code == ERR_OK ? ERR_FILE : code;
    }
    db_ = db;
    path_ = path;
    sqlite3_extended_result_codes(db_, 1);
    // Double-quoted text is always an identifier, never a string literal, so
    // a quoted table name can never turn into a value.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // busyMs_ is kept across connections, so a timeout set while closed applies here.
    sqlite3_busy_timeout(db_, busyMs_);
    // A file that is not a database shows it only on first read: fail the open.
    QelDbStmt probe(*this, "SELECT count(*) FROM sqlite_master");
    // Preparing and stepping this query forces the first page to be read, which is where a
    // non-database file shows itself.
    int prc = probe.ok() ? probe.step() : probe.error();
    if (prc < 0) {
        std::string why = err_;
        // The statement is finalized before close so that the connection really closes, and the
        // probe's error text is kept across the close. Busy stays ERR_BUSY so the caller can
        // retry; every other failure is reported as ERR_FILE.
        probe = QelDbStmt();
        close();
        err_ = why;
        return prc == ERR_BUSY ? ERR_BUSY : ERR_FILE;
    }
    return ERR_OK;
}

void QelDb::close() {
    if (!db_) return;
    // An open transaction is rolled back first; synced_ is reset because a new connection starts
    // its change count from zero.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    synced_ = 0;
    path_.clear();
}

// Runs exactly one statement and discards any rows: empty SQL or a second statement gives ERR_ARG.
// The call is counted even when prepare fails.
int QelDb::exec(std::string_view sql) {
    if (!db_) return ERR_NOTOPEN;
    countStatement();
    sqlite3_stmt *st = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), (int)sql.size(), &st, &tail);
    if (rc != SQLITE_OK) return fail(rc);
    if (!st) {
        err_ = "empty statement";
        return ERR_ARG;
    }
    if (tail && !onlyBlanks(tail, sql.data() + sql.size())) {
        sqlite3_finalize(st);
        err_ = "more than one statement";
        return ERR_ARG;
    }
    do rc = sqlite3_step(st);
    while (rc == SQLITE_ROW);
    int code = rc == SQLITE_DONE ? ERR_OK : fail(rc);
    sqlite3_finalize(st);
    return code;
}

bool QelDb::tableExists(std::string_view name) { return hasTable(name) == 1; }

// Returns 1 if found, 0 if not, or a negative code on error; the match ignores case. tableExists
// treats an error as absent.
int QelDb::hasTable(std::string_view name) {
    QelDbStmt st(*this, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
    st.bindText(1, name.substr(0, name.find('\0')));
    return st.step();
}

int64_t QelDb::lastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int QelDb::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

bool QelDb::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

int QelDb::setBusyTimeout(int ms) {
    // A negative timeout is clamped to 0 and stored even while closed.
    busyMs_ = ms < 0 ? 0 : ms;
    if (!db_) return ERR_OK;
    int rc = sqlite3_busy_timeout(db_, busyMs_);
    return rc == SQLITE_OK ? ERR_OK : fail(rc);
}

int QelDb::syncCommits() {
    if (!db_) return ERR_NOTOPEN;
    // The total count of changed rows on this connection; if it equals the count at the last sync,
    // nothing new was committed and nothing is synced.
    const int64_t made = sqlite3_total_changes64(db_);
    if (made == synced_) return ERR_OK;
    // The log the commits went to (in WAL mode the WAL, open for the
    // connection's life); a rollback journal is closed between transactions.
    sqlite3_file *log = nullptr;
    int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (rc != SQLITE_OK) return fail(rc);
    // With no journal file open (null pointer), the commits count as synced.
    if (log && log->pMethods && (rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL)) != SQLITE_OK) {
        err_ = "the log cannot be synced";
        return ERR_SYSTEM;
    }
    synced_ = made;
    return ERR_OK;
}

int QelDb::vacuum() {
    if (!db_) return ERR_NOTOPEN;
    // Refused inside a transaction with ERR_BUSY, before SQLite is asked.
    if (inTransaction()) {
        err_ = "cannot compact inside a transaction";
        return ERR_BUSY;
    }
    return exec("VACUUM");
}

// ---- QelDbStmt ----

QelDbStmt::~QelDbStmt() {
    if (st_) sqlite3_finalize(st_);
}

// The source is left with no statement and ERR_NOTOPEN, so its destructor does nothing and its
// step returns ERR_NOTOPEN.
QelDbStmt::QelDbStmt(QelDbStmt &&o) noexcept
    : db_(std::exchange(o.db_, nullptr)), st_(std::exchange(o.st_, nullptr)), rc_(std::exchange(o.rc_, ERR_NOTOPEN)) {}

QelDbStmt &QelDbStmt::operator=(QelDbStmt &&o) noexcept {
    if (this != &o) {
        if (st_) sqlite3_finalize(st_);
        db_ = std::exchange(o.db_, nullptr);
        st_ = std::exchange(o.st_, nullptr);
        rc_ = std::exchange(o.rc_, ERR_NOTOPEN);
    }
    return *this;
}

// Finalizes any earlier statement first and accepts only a single statement. db_ is set even when
// the database is closed, so later bind errors can still be routed through fail.
int QelDbStmt::prepare(QelDb &db, std::string_view sql) {
    if (st_) {
        sqlite3_finalize(st_);
        st_ = nullptr;
    }
    db_ = &db;
    if (!db.handle()) return rc_ = ERR_NOTOPEN;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db.handle(), sql.data(), (int)sql.size(), &st_, &tail);
    if (rc != SQLITE_OK) {
        st_ = nullptr;
        return rc_ = db.fail(rc);
    }
    if (!st_ || (tail && !onlyBlanks(tail, sql.data() + sql.size()))) {
        if (st_) sqlite3_finalize(st_);
        st_ = nullptr;
        return rc_ = ERR_ARG;
    }
    return rc_ = ERR_OK;
}

int QelDbStmt::bindRc(int rc) {
    // Only the first bind error is kept, and later binds do not overwrite it; step then returns it
    // without running the statement. reset clears it.
    if (rc != SQLITE_OK && rc_ == ERR_OK) rc_ = db_ ? db_->fail(rc) : ERR_ARG;
    return rc_;
}

QelDbStmt &QelDbStmt::bindText(int pos, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go at once.
    if (st_) bindRc(sqlite3_bind_text(st_, pos, text.data(), (int)text.size(), SQLITE_TRANSIENT));
    return *this;
}

QelDbStmt &QelDbStmt::bindInt(int pos, int64_t v) {
    if (st_) bindRc(sqlite3_bind_int64(st_, pos, v));
    return *this;
}

namespace {
// A zero-length blob stays a blob (not NULL): an empty item is still an item.
int bindBlobTo(sqlite3_stmt *st, int pos, const void *data, size_t len, sqlite3_destructor_type keep) {
    static const char none = 0;
    return sqlite3_bind_blob64(st, pos, data ? data : &none, len, keep);
}
} // namespace

QelDbStmt &QelDbStmt::bindBlob(int pos, const void *data, size_t len) {
    if (st_) bindRc(bindBlobTo(st_, pos, data, len, SQLITE_TRANSIENT));
    return *this;
}

QelDbStmt &QelDbStmt::bindTextRef(int pos, std::string_view text) {
    // SQLITE_STATIC means SQLite keeps the caller's pointer, so the text must outlive every step
    // until the statement is rebound, reset or finalized; the same holds for bindBlobRef.
    if (st_) bindRc(sqlite3_bind_text(st_, pos, text.data(), (int)text.size(), SQLITE_STATIC));
    return *this;
}

QelDbStmt &QelDbStmt::bindBlobRef(int pos, const void *data, size_t len) {
    if (st_) bindRc(bindBlobTo(st_, pos, data, len, SQLITE_STATIC));
    return *this;
}

QelDbStmt &QelDbStmt::bindNull(int pos) {
    if (st_) bindRc(sqlite3_bind_null(st_, pos));
    return *this;
}

// Returns 1 for a row, 0 when done and a negative code on error. On error the statement is reset,
// so the next step runs it again from the start.
int QelDbStmt::step() {
    if (!st_) return rc_ == ERR_OK ? ERR_NOTOPEN : rc_;
    if (rc_ != ERR_OK) return rc_;
    // A statement that is not busy is starting a fresh run, so three rows and a done count as one.
    if (!sqlite3_stmt_busy(st_)) countStatement();
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    int code = db_->fail(rc);
    sqlite3_reset(st_);
    return code;
}

int QelDbStmt::run() {
    int r;
    while ((r = step()) == 1) {}
    return r;
}

// Keeps the bindings (sqlite3_reset leaves them) but clears a sticky bind error.
int QelDbStmt::reset() {
    if (!st_) return rc_;
    sqlite3_reset(st_);
    rc_ = ERR_OK;
    return ERR_OK;
}

int QelDbStmt::columnCount() const { return st_ ? sqlite3_column_count(st_) : 0; }

bool QelDbStmt::isNull(int col) const { return !st_ || sqlite3_column_type(st_, col) == SQLITE_NULL; }

int64_t QelDbStmt::colInt(int col) const { return st_ ? sqlite3_column_int64(st_, col) : 0; }

std::string QelDbStmt::colText(int col) const {
    if (!st_) return {};
    const unsigned char *p = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    // Copies by byte length, so text with embedded NULs survives; NULL yields an empty string.
    return p ? std::string(reinterpret_cast<const char *>(p), (size_t)n) : std::string();
}

std::vector<uint8_t> QelDbStmt::colBlob(int col) const {
    int n = 0;
    const void *p = colBlobPtr(col, &n);
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return p ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
}

// The pointer stays valid only until the next step, reset or finalize; colBlob copies it.
const void *QelDbStmt::colBlobPtr(int col, int *len) const {
    if (!st_) {
        if (len) *len = 0;
        return nullptr;
    }
    const void *p = sqlite3_column_blob(st_, col);
    if (len) *len = sqlite3_column_bytes(st_, col);
    return p;
}

// ---- QelDbTxn ----

QelDbTxn::QelDbTxn(QelDb &db) : db_(db) {
    if (!db.isOpen()) {
        rc_ = ERR_NOTOPEN;
        return;
    }
    // A nested transaction becomes a uniquely named savepoint, so an inner rollback undoes only
    // its own work.
    if (db.inTransaction()) {
        savepoint_ = "qeldb_sp" + std::to_string(++g_savepoint);
        rc_ = db.exec("SAVEPOINT " + savepoint_);
    } else {
        // Take the write lock at once: two clients that both read first and
        // then try to write would otherwise wait on each other until one fails.
        rc_ = db.exec("BEGIN IMMEDIATE");
    }
    // Only a transaction that started is active; the destructor rolls back one that was never
    // committed.
    active_ = rc_ == ERR_OK;
}

QelDbTxn::~QelDbTxn() {
    if (active_) rollback();
}

int QelDbTxn::commit() {
    // If the transaction was already ended, this returns ERR_NOTOPEN; if it never started, it
    // returns the error from construction.
    if (!active_) return rc_ == ERR_OK ? ERR_NOTOPEN : rc_;
    int rc = savepoint_.empty() ? db_.exec("COMMIT") : db_.exec("RELEASE " + savepoint_);
    // A failed commit stays active, so the destructor still rolls it back.
    if (rc == ERR_OK) active_ = false;
    return rc;
}

int QelDbTxn::rollback() {
    if (!active_) return ERR_OK;
    active_ = false;
    // An error may already have ended the outer transaction, so ROLLBACK is sent only if one is
    // still open.
    if (savepoint_.empty()) return db_.inTransaction() ? db_.exec("ROLLBACK") : ERR_OK;
    int rc = db_.exec("ROLLBACK TO " + savepoint_);
    // ROLLBACK TO leaves the savepoint on the stack, so it is released afterwards; the first error
    // is returned.
    int rc2 = db_.exec("RELEASE " + savepoint_);
    return rc != ERR_OK ? rc : rc2;
}
