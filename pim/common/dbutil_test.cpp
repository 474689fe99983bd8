/*
 * Tests the program-folder lookup and its override, the database path, database creation,
 * compaction and table creation. The fixture makes a temporary folder holding a host folder with
 * blanks in its path and points GetExeDir at it. It also gathers every log line through the Stdout
 * hook so tests can compare the exact text. TearDown undoes each step so later tests see the real
 * folder.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pim/common/dbutil.h"
#include "base/qelsys.h"
#include "base/stdout.h"

namespace fs = std::filesystem;

namespace {

// A host folder with blanks in its path, and the log captured.
struct HostDir : ::testing::Test {
    // root is the temporary folder that TearDown removes whole; host, inside it, serves as the
    // program folder.
    fs::path root, host;
    std::string log;
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so tmpl must be a writable array.
        char tmpl[] = "/tmp/pimcommon_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        host = root / "Program Files" / "Korvane Suite";
        fs::create_directories(host);
        SetExeDirOverride(host.string());
        // Every line the library prints is appended to log through the context pointer.
        Stdout_setHook([](const char *text, void *ctx) { *static_cast<std::string *>(ctx) += text; }, &log);
        Stdout_enable(0);
    }
    void TearDown() override {
        Stdout_setHook(nullptr, nullptr);
        Stdout_enable(1);
        // Clearing the override lets later tests get the executable's folder again.
        SetExeDirOverride("");
        fs::remove_all(root);
    }
    // Counts only regular files, so any file left beside a database raises the count above one.
    size_t filesIn(const fs::path &dir) {
        size_t n = 0;
        for (auto &e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
};

} // namespace

// The override is cleared first so the answer comes from the base library: the /proc/self/exe link
// cut at its last '/'.
TEST(ExeDir, IsTheFolderOfTheRunningProgram) {
    SetExeDirOverride("");
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(GetExeDir(), exe.substr(0, exe.rfind('/')));
    // A host that moves the base library's program folder moves the databases with it.
    QelSys_setExeDir("/tmp/somehost/");
    EXPECT_EQ(GetExeDir(), "/tmp/somehost");
    QelSys_setExeDir(nullptr);
    EXPECT_EQ(GetExeDir(), exe.substr(0, exe.rfind('/')));
}

// GetPlugDbPath makes the Database folder but not the file. CreateDB then writes a non-empty file,
// and its log line quotes the path because it contains blanks.
TEST_F(HostDir, PlugDbLivesInTheDatabaseFolder) {
    EXPECT_EQ(GetExeDir(), host.string());
    EXPECT_FALSE(fs::exists(host / "Database"));
    std::string path = GetPlugDbPath();
    EXPECT_EQ(path, (host / "Database" / "plug_db.qdb").string());
    EXPECT_TRUE(fs::is_directory(host / "Database"));
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(CreateDB(path));
    EXPECT_GT(fs::file_size(path), 0u);
    EXPECT_EQ(log, "CreateDB : Create \"" + path + "\" Success\n");
    QelDb db;
    EXPECT_EQ(db.open(path), ERR_OK);

    log.clear();
    EXPECT_TRUE(CreateDB(path)); // already there: nothing done, nothing logged
    EXPECT_EQ(log, "");

    // CreateDB makes no folders, so a path in a missing folder fails and logs "Failed".
    EXPECT_FALSE(CreateDB((host / "no such folder" / "x.qdb").string()));
    EXPECT_NE(log.find("Failed\n"), std::string::npos);
}

// One hundred rows of 3000 bytes (about 300,000 bytes) are reduced to one row, leaving free pages.
// Compaction must bring the file below a quarter of its size.
TEST_F(HostDir, CompactionShrinksInPlaceAndLeavesNoFiles) {
    std::string path = GetPlugDbPath();
    ASSERT_TRUE(CreateDB(path));
    QelDb db;
    ASSERT_EQ(db.open(path), ERR_OK);
    ASSERT_EQ(db.exec("CREATE TABLE s (Idx INTEGER PRIMARY KEY, Content LONGBINARY)"), ERR_OK);
    std::string blob(3000, 'v');
    {
        // One transaction makes the hundred inserts a single commit; reset lets the one prepared
        // insert be bound again.
        QelDbTxn txn(db);
        QelDbStmt ins(db, "INSERT INTO s (Content) VALUES (?1)");
        for (int i = 0; i < 100; ++i) {
            ins.reset();
            ASSERT_EQ(ins.bindBlob(1, blob.data(), blob.size()).run(), ERR_OK);
        }
        ASSERT_EQ(txn.commit(), ERR_OK);
    }
    ASSERT_EQ(db.exec("DELETE FROM s WHERE Idx <> 50"), ERR_OK);
    auto before = fs::file_size(path);

    // Another client still has the file open (idle): compaction goes ahead and
    // that client keeps reading the same data.
    log.clear();
    EXPECT_TRUE(CompactDB(path));
    EXPECT_NE(log.find("Pack OK!!!!\n"), std::string::npos);
    EXPECT_LT(fs::file_size(path), before / 4);
    QelDbStmt st(db, "SELECT Idx, length(Content) FROM s");
    ASSERT_EQ(st.step(), 1);
    EXPECT_EQ(st.colInt(0), 50);
    EXPECT_EQ(st.colInt(1), 3000);
    // The prepared statement is released before close, so afterwards only the database file
    // remains in the folder.
    st = QelDbStmt();
    db.close();
    EXPECT_EQ(filesIn(host / "Database"), 1u);
}

// A missing file gives true and is not created. A text file that is no database gives "Pack Fail"
// and keeps its size.
TEST_F(HostDir, CompactionOfMissingOrForeignFiles) {
    std::string missing = (host / "Database" / "none.qdb").string();
    EXPECT_TRUE(CompactDB(missing));
    EXPECT_FALSE(fs::exists(missing));

    fs::create_directories(host / "Database");
    std::string foreign = (host / "Database" / "notes.qdb").string();
    std::ofstream(foreign) << "a user's text file that only has the name of a database";
    auto size = fs::file_size(foreign);
    log.clear();
    EXPECT_FALSE(CompactDB(foreign));
    EXPECT_NE(log.find("Pack Fail\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(foreign), size);
}

TEST_F(HostDir, OpenOrCreateTable) {
    std::string path = GetPlugDbPath();
    ASSERT_TRUE(CreateDB(path));
    QelDb db;
    ASSERT_EQ(db.open(path), ERR_OK);
    // The name holds a double quote, a bracket, semicolons and a second statement; quoted as one
    // identifier it makes one table, and victim still exists.
    const std::string name = "LN\"Domino]; DROP TABLE victim;--Mod";
    ASSERT_EQ(db.exec("CREATE TABLE victim (a INTEGER)"), ERR_OK);
    const char *create = "CREATE TABLE %s (Id INTEGER PRIMARY KEY AUTOINCREMENT, \tEntryID TEXT(50) , Action INTEGER)";
    EXPECT_TRUE(OpenOrCreateTable(db, name, create));
    EXPECT_TRUE(db.tableExists(name));
    EXPECT_TRUE(db.tableExists("victim"));
    QelDbStmt st(db, "SELECT count(*) FROM " + QelDb_quoteIdent(name));
    ASSERT_EQ(st.step(), 1);
    EXPECT_EQ(st.colInt(0), 0);
    st = QelDbStmt();
    // Found the second time; the statement is not run again.
    EXPECT_TRUE(OpenOrCreateTable(db, name, "this would fail"));
    // A statement that fails, or makes another table, gives false.
    EXPECT_FALSE(OpenOrCreateTable(db, "T2", "CREATE TABL %s (a)"));
    // This statement runs but makes a different table, so T3 is still not found.
    EXPECT_FALSE(OpenOrCreateTable(db, "T3", "CREATE TABLE other (a)"));
    db.close();
    // On a closed database, false comes before any statement is run.
    EXPECT_FALSE(OpenOrCreateTable(db, "T4", "CREATE TABLE %s (a)"));

    // Read-only: a new table cannot be made, yet an existing one is still found.
    ASSERT_EQ(db.open(path, QELDB_READONLY), ERR_OK);
    EXPECT_FALSE(OpenOrCreateTable(db, "T5", "CREATE TABLE %s (a)"));
    EXPECT_TRUE(OpenOrCreateTable(db, name, "CREATE TABLE %s (a)"));
}
