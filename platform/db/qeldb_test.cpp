/*
 * Tests QelDb, QelDbStmt and QelDbTxn against real database files made in a fresh temporary
 * directory for each test. They cover quoting of outside names, the one-statement-per-text rule,
 * values read back by type, row ids that are never reused, rollback of transactions and
 * savepoints, two connections waiting on one file, open modes, vacuum and the statement counter.
 * Each test opens its own QelDb through the fixture's file(), and the count helper reads row
 * counts back through QelDb_quoteIdent.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/db/qeldb.h"

namespace fs = std::filesystem;

namespace {

// Every test runs in its own directory, so files left by one test never meet another.
struct DbDir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // array; a null result stops the test before it touches any file.
        char tmpl[] = "/tmp/qeldb_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const char *name) { return (dir / name).string(); }
};

// Returns -1 when the select gives no row: a prepare that failed makes step return a negative
// error, which is not 1.
int64_t count(QelDb &db, const std::string &table) {
    QelDbStmt st(db, "SELECT count(*) FROM " + QelDb_quoteIdent(table));
    return st.step() == 1 ? st.colInt(0) : -1;
}

} // namespace

// Table names carry serials and folder hashes from outside: whatever they
// hold, they name exactly one table and never change the statement.
TEST_F(DbDir, HostileTableNamesStayOneIdentifier) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE victim (a INTEGER)"), ERR_OK);
    const char *names[] = {
        "x\"; DROP TABLE victim; --",
        "a]b[c",
        "it's",
        "\"\"",
        "  spaced name  ",
        "Mod;DELETE FROM victim",
        "\xc3\xa4\xc3\xb6\xc3\xbc-serial",
        "356789012345678/01",
        "select",
    };
    // Each name gets its own table, and its text is also stored and read back as a bound value, so
    // the quoting and the binding are checked together.
    for (const char *n : names) {
        SCOPED_TRACE(n);
        std::string q = QelDb_quoteIdent(n);
        ASSERT_EQ(db.exec("CREATE TABLE " + q + " (UID1 TEXT(255), UID2 TEXT(255))"), ERR_OK) << db.lastError();
        EXPECT_TRUE(db.tableExists(n));
        QelDbStmt ins(db, "INSERT INTO " + q + " (UID1, UID2) VALUES (?1, ?2)");
        ASSERT_TRUE(ins.ok()) << db.lastError();
        EXPECT_EQ(ins.bindText(1, n).bindText(2, "'); DROP TABLE victim; --").run(), ERR_OK);
        QelDbStmt sel(db, "SELECT UID1, UID2 FROM " + q + " WHERE UID1=?1");
        sel.bindText(1, n);
        ASSERT_EQ(sel.step(), 1);
        EXPECT_EQ(sel.colText(0), n);
        EXPECT_EQ(sel.colText(1), "'); DROP TABLE victim; --");
    }
    EXPECT_TRUE(db.tableExists("victim"));
    // "x" is what the first name would have created had quoting cut it at its embedded quote.
    EXPECT_FALSE(db.tableExists("x"));
    // A NUL ends the name: the rest cannot reach the statement.
    EXPECT_EQ(QelDb_quoteIdent(std::string_view("ab\0\"; DROP", 10)), "\"ab\"");
}

TEST_F(DbDir, OneTextIsOneStatement) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    // A trailing semicolon with nothing after it still counts as one statement.
    ASSERT_EQ(db.exec("CREATE TABLE t (a INTEGER);"), ERR_OK);
    // The table still exists and is empty afterwards (checked below), so not even the INSERT
    // before the semicolon ran.
    EXPECT_EQ(db.exec("INSERT INTO t VALUES (1); DROP TABLE t"), ERR_ARG);
    QelDbStmt st(db, "SELECT 1; DROP TABLE t");
    EXPECT_FALSE(st.ok());
    // The prepare error is kept in the statement, and step reports it instead of running anything.
    EXPECT_EQ(st.step(), ERR_ARG);
    EXPECT_TRUE(db.tableExists("t"));
    EXPECT_EQ(count(db, "t"), 0);
    EXPECT_EQ(db.exec("SELEC nonsense"), ERR_SYSTEM);
    EXPECT_EQ(db.exec("SELECT * FROM missing"), ERR_SYSTEM);
    // Empty text counts as a bad argument, not as a database error.
    EXPECT_EQ(db.exec(""), ERR_ARG);
}

// A double-quoted name that names no column must not quietly become a text value.
TEST_F(DbDir, QuotedNameNeverTurnsIntoAValue) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE t (a TEXT)"), ERR_OK);
    ASSERT_EQ(db.exec("INSERT INTO t VALUES ('x')"), ERR_OK);
    // Unquoted, "x" would name no column, and SQLite's fallback of reading a double-quoted unknown
    // name as the string 'x' would match the row; a failed prepare shows that this fallback does
    // not happen.
    QelDbStmt st(db, "SELECT count(*) FROM t WHERE a=" + QelDb_quoteIdent("x"));
    EXPECT_FALSE(st.ok());
}

TEST_F(DbDir, ValuesRoundTripByType) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE s (Idx INTEGER PRIMARY KEY, Content LONGBINARY, Name TEXT(255), N INTEGER)"),
              ERR_OK);
    // The explicit length of 21 keeps the NUL and the high bytes: 13 bytes up to the line break,
    // the NUL, 0xff, 0x80, then five for " tail". A C-string constructor would stop at the NUL.
    std::string bin("BEGIN:VCARD\r\n\0\xff\x80 tail", 21);
    std::string longName(1000, 'u'); // longer than the declared width: kept whole
    QelDbStmt ins(db, "INSERT INTO s (Idx, Content, Name, N) VALUES (?1, ?2, ?3, ?4)");
    // -5000000000 needs more than 32 bits, so reading it back intact shows that bindInt and colInt
    // keep all 64.
    ins.bindInt(1, 7).bindBlob(2, bin.data(), bin.size()).bindText(3, longName).bindInt(4, -5000000000LL);
    ASSERT_EQ(ins.run(), ERR_OK);
    // reset keeps the bound values, so the second row rebinds all four positions.
    ins.reset();
    ins.bindInt(1, 8).bindBlob(2, nullptr, 0).bindNull(3).bindInt(4, 0);
    ASSERT_EQ(ins.run(), ERR_OK);

    QelDbStmt sel(db, "SELECT Content, Name, N, typeof(Content) FROM s ORDER BY Idx");
    ASSERT_EQ(sel.step(), 1);
    std::vector<uint8_t> got = sel.colBlob(0);
    EXPECT_EQ(std::string(got.begin(), got.end()), bin);
    EXPECT_EQ(sel.colText(1), longName);
    EXPECT_EQ(sel.colInt(2), -5000000000LL);
    EXPECT_EQ(sel.colText(3), "blob");
    ASSERT_EQ(sel.step(), 1);
    EXPECT_EQ(sel.colText(3), "blob"); // an empty item is still an item, not NULL
    EXPECT_TRUE(sel.isNull(1));
    EXPECT_EQ(sel.step(), 0);

    QelDbStmt bad(db, "SELECT ?1");
    // The statement has one parameter, so the bind at 5 fails; the failure waits until step, which
    // returns ERR_ARG.
    bad.bindInt(5, 1); // no such position
    EXPECT_EQ(bad.step(), ERR_ARG);
}

// Change-log anchors are row ids: an id once handed out never comes back,
// even after the newest rows were trimmed away.
TEST_F(DbDir, AutoincrementIdsAreNeverReused) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE m (Id INTEGER PRIMARY KEY AUTOINCREMENT, EntryID TEXT(255), Action INTEGER)"),
              ERR_OK);
    QelDbStmt ins(db, "INSERT INTO m (EntryID, Action) VALUES (?1, 1)");
    // reset comes before each run: a statement that has already run to its end has to be reset
    // before it can run again.
    for (int i = 0; i < 3; ++i) {
        ins.reset();
        ASSERT_EQ(ins.bindText(1, "e" + std::to_string(i)).run(), ERR_OK);
    }
    // The three inserts got the ids 1, 2 and 3.
    EXPECT_EQ(db.lastInsertId(), 3);
    ASSERT_EQ(db.exec("DELETE FROM m"), ERR_OK);
    db.close();
    // AUTOINCREMENT keeps the highest id used in the file itself, so even with the table empty and
    // the connection reopened the next id is 4, not 1.
    ASSERT_EQ(db.open(file("q.qdb")), ERR_OK);
    QelDbStmt again(db, "INSERT INTO m (EntryID, Action) VALUES ('x', 1)");
    ASSERT_EQ(again.run(), ERR_OK);
    EXPECT_EQ(db.lastInsertId(), 4);
}

TEST_F(DbDir, TransactionRollsBackWhenNotCommitted) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE p (SN TEXT(255) PRIMARY KEY, V INTEGER)"), ERR_OK);
    ASSERT_EQ(db.exec("INSERT INTO p VALUES ('keep', 1)"), ERR_OK);

    // A step fails half way (duplicate key): leaving the scope undoes the first step.
    auto pairing = [&](bool failSecond) {
        // Each early return leaves the scope with txn uncommitted, and its destructor rolls back
        // the first insert.
        QelDbTxn txn(db);
        if (!txn.ok()) return txn.error();
        int rc = QelDbStmt(db, "INSERT INTO p VALUES ('new', 2)").run();
        if (rc != ERR_OK) return rc;
        rc = QelDbStmt(db, failSecond ? "INSERT INTO p VALUES ('keep', 3)" : "UPDATE p SET V=9 WHERE SN='keep'").run();
        if (rc != ERR_OK) return rc;
        return txn.commit();
    };
    // The second insert repeats the primary key 'keep', which gives ERR_CONFLICT; the 'new' row is
    // rolled back, so only 'keep' is left.
    EXPECT_EQ(pairing(true), ERR_CONFLICT);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(count(db, "p"), 1);
    // Both steps succeed this time: 'new' is inserted and 'keep' is updated, so the table holds
    // two rows.
    EXPECT_EQ(pairing(false), ERR_OK);
    EXPECT_EQ(count(db, "p"), 2);

    // Explicit rollback, and DDL inside a transaction is undone too.
    {
        QelDbTxn txn(db);
        ASSERT_TRUE(txn.ok());
        // The DROP and the CREATE are undone together with everything else by the rollback below.
        ASSERT_EQ(db.exec("DROP TABLE p"), ERR_OK);
        ASSERT_EQ(db.exec("CREATE TABLE MapTable000000 (UID1 TEXT(255), UID2 TEXT(255))"), ERR_OK);
        EXPECT_EQ(txn.rollback(), ERR_OK);
    }
    EXPECT_TRUE(db.tableExists("p"));
    EXPECT_FALSE(db.tableExists("MapTable000000"));
}

TEST_F(DbDir, InnerTransactionIsASavepoint) {
    QelDb db;
    ASSERT_EQ(db.open(file("q.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE t (a INTEGER)"), ERR_OK);
    {
        QelDbTxn outer(db);
        ASSERT_TRUE(outer.ok());
        ASSERT_EQ(db.exec("INSERT INTO t VALUES (1)"), ERR_OK);
        {
            // Made while outer is open, so this one is a savepoint; leaving the scope uncommitted
            // undoes only row 2.
            QelDbTxn inner(db);
            ASSERT_TRUE(inner.ok());
            ASSERT_EQ(db.exec("INSERT INTO t VALUES (2)"), ERR_OK);
        } // not committed: only the inner row goes
        // Undoing the savepoint leaves the outer transaction open.
        EXPECT_TRUE(db.inTransaction());
        {
            QelDbTxn inner(db);
            ASSERT_EQ(db.exec("INSERT INTO t VALUES (3)"), ERR_OK);
            EXPECT_EQ(inner.commit(), ERR_OK);
        }
        EXPECT_EQ(outer.commit(), ERR_OK);
    }
    QelDbStmt st(db, "SELECT group_concat(a) FROM t");
    ASSERT_EQ(st.step(), 1);
    // Row 2 went with the first savepoint; rows 1 and 3 were committed by the outer transaction.
    EXPECT_EQ(st.colText(0), "1,3");
}

TEST_F(DbDir, BusyTimeoutWaitsForTheOtherWriter) {
    QelDb a, b;
    ASSERT_EQ(a.open(file("shared.qdb"), QELDB_CREATE), ERR_OK);
    EXPECT_EQ(a.busyTimeout(), QELDB_BUSY_TIMEOUT_MS);
    ASSERT_EQ(a.exec("CREATE TABLE t (a INTEGER)"), ERR_OK);
    ASSERT_EQ(b.open(file("shared.qdb")), ERR_OK);
    EXPECT_EQ(b.busyTimeout(), QELDB_BUSY_TIMEOUT_MS);

    // Held on the heap so that the release thread can commit it through the pointer while b waits.
    auto held = std::make_unique<QelDbTxn>(a);
    ASSERT_TRUE(held->ok());
    ASSERT_EQ(a.exec("INSERT INTO t VALUES (1)"), ERR_OK);

    // Without patience the second client is refused at once, and nothing is half-done.
    ASSERT_EQ(b.setBusyTimeout(0), ERR_OK);
    {
        // With a time-out of 0, starting the transaction against a's pending write fails at once;
        // b is left with no transaction open.
        QelDbTxn txn(b);
        EXPECT_FALSE(txn.ok());
        EXPECT_EQ(txn.error(), ERR_BUSY);
    }
    EXPECT_FALSE(b.inTransaction());

    // With the time-out it waits until the first one commits.
    ASSERT_EQ(b.setBusyTimeout(QELDB_BUSY_TIMEOUT_MS), ERR_OK);
    // The commit comes after about 100 ms, well within b's 10 s time-out, so b's insert waits for
    // it instead of failing.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(held->commit(), ERR_OK);
    });
    int rc = b.exec("INSERT INTO t VALUES (2)");
    release.join();
    EXPECT_EQ(rc, ERR_OK) << b.lastError();
    // Two rows: the one a committed and the one b wrote after its wait.
    EXPECT_EQ(count(b, "t"), 2);
}

TEST_F(DbDir, OpenModesAndFilesThatAreNoDatabase) {
    QelDb db;
    // The default mode is READWRITE, which fails on a missing file and does not create it.
    EXPECT_EQ(db.open(file("missing.qdb")), ERR_FILE);
    EXPECT_FALSE(fs::exists(file("missing.qdb")));
    EXPECT_EQ(db.open(file("missing.qdb"), QELDB_READONLY), ERR_FILE);
    // An empty path is refused as an argument before any file is tried.
    EXPECT_EQ(db.open(""), ERR_ARG);
    // A path is a path: no URI options.
    EXPECT_EQ(db.open("file:" + file("u.qdb") + "?mode=memory", QELDB_READWRITE), ERR_FILE);

    // A file with text in it opens as no database: ERR_FILE, and no connection is kept.
    std::ofstream(file("text.qdb")) << "this is not a database file, it is some text of a user's\n";
    EXPECT_EQ(db.open(file("text.qdb")), ERR_FILE);
    EXPECT_FALSE(db.isOpen());

    ASSERT_EQ(db.open(file("ro.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE t (a INTEGER)"), ERR_OK);
    db.close();
    ASSERT_EQ(db.open(file("ro.qdb"), QELDB_READONLY), ERR_OK);
    // A write on a read-only connection maps to ERR_FILE, while reads still succeed.
    EXPECT_EQ(db.exec("INSERT INTO t VALUES (1)"), ERR_FILE);
    EXPECT_EQ(db.exec("SELECT * FROM t"), ERR_OK);

    // Never opened: every entry point reports that there is no connection instead of crashing.
    QelDb closed;
    EXPECT_EQ(closed.exec("SELECT 1"), ERR_NOTOPEN);
    EXPECT_EQ(QelDbStmt(closed, "SELECT 1").step(), ERR_NOTOPEN);
    EXPECT_FALSE(QelDbTxn(closed).ok());
    EXPECT_FALSE(closed.tableExists("t"));
}

TEST_F(DbDir, VacuumCompactsInPlace) {
    QelDb db;
    ASSERT_EQ(db.open(file("big.qdb"), QELDB_CREATE), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE s (Idx INTEGER PRIMARY KEY, Content LONGBINARY)"), ERR_OK);
    // 200 rows of 4000 bytes each, about 800 KB, written in one transaction.
    std::string blob(4000, 'x');
    {
        QelDbTxn txn(db);
        QelDbStmt ins(db, "INSERT INTO s (Content) VALUES (?1)");
        for (int i = 0; i < 200; ++i) {
            ins.reset();
            ASSERT_EQ(ins.bindBlob(1, blob.data(), blob.size()).run(), ERR_OK);
        }
        ASSERT_EQ(txn.commit(), ERR_OK);
    }
    // Deleting all rows but one frees their pages, but the file keeps its size until a vacuum.
    ASSERT_EQ(db.exec("DELETE FROM s WHERE Idx > 1"), ERR_OK);
    auto before = fs::file_size(file("big.qdb"));
    {
        QelDbTxn txn(db);
        // The transaction is left without a commit, so its destructor rolls it back before the
        // next vacuum.
        EXPECT_EQ(db.vacuum(), ERR_BUSY); // never inside a transaction
    }
    EXPECT_EQ(db.vacuum(), ERR_OK) << db.lastError();
    // With 1 of 200 rows left, the compacted file falls below a quarter of its earlier size.
    EXPECT_LT(fs::file_size(file("big.qdb")), before / 4);
    EXPECT_EQ(count(db, "s"), 1);
}

TEST_F(DbDir, StatementCounterCountsRunsNotRows) {
    QelDb db;
    ASSERT_EQ(db.open(file("c.qdb"), QELDB_CREATE), ERR_OK);
    // The counter is shared by the whole process, so only the difference over this test is
    // checked.
    uint64_t at = QelDb_statements();
    ASSERT_EQ(db.exec("CREATE TABLE t (v INTEGER)"), ERR_OK);
    QelDbStmt ins(db, "INSERT INTO t (v) VALUES (?1)");
    for (int i = 0; i < 3; ++i) {
        ins.reset();
        ASSERT_EQ(ins.bindInt(1, i).run(), ERR_OK);
    }
    // Stepped four times (three rows, then done), but counted once, at its first step.
    QelDbStmt sel(db, "SELECT v FROM t");
    int rows = 0;
    while (sel.step() == 1) ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(QelDb_statements() - at, 5u); // one exec, three inserts, one select of three rows
}
