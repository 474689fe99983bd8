/*
 * Runs the change-log and snapshot record sets against a fresh plug_db.qdb, made in a new
 * temporary directory for each test. One test takes a change log through appends, trimming and a
 * reopen. Another takes a snapshot through one refresh round. The last keeps both tables keyed by
 * an integer Idx column. Each test opens its record set before anything else, since calls on a
 * closed one answer ERR_NOTOPEN.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "pim/common/dbutil.h"
#include "pim/common/logrs.h"

namespace fs = std::filesystem;

namespace {

// The "%s" takes the table name given to Open; the SQL runs only when the table is not there yet.
const char *kModSql = "CREATE TABLE %s (Id INTEGER PRIMARY KEY AUTOINCREMENT,EntryID TEXT(255), Action INTEGER)";
const char *kSnpSql =
    "CREATE TABLE %s (EntryID TEXT(255) NOT NULL PRIMARY KEY,LastModifyTime DATETIME, Checked INTEGER )";

// Each test gets its own directory from mkdtemp, so no table carries over; TearDown closes the
// database before it deletes the directory under it.
struct LogDb : ::testing::Test {
    fs::path dir;
    QelDb db;
    void SetUp() override {
        char tmpl[] = "/tmp/pimcommon_logXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string path = (dir / "plug_db.qdb").string();
        ASSERT_TRUE(CreateDB(path));
        ASSERT_EQ(db.open(path), ERR_OK);
    }
    void TearDown() override {
        db.close();
        fs::remove_all(dir);
    }
};

// Gives a valid time on 2005-03-01 with milli left at -1, so it is stored in whole seconds: at(11,
// 30, 59) reads back as "2005-03-01 11:30:59".
DbTime at(int h, int m, int s) {
    DbTime t;
    t.year = 2005, t.month = 3, t.day = 1, t.hour = h, t.minute = m, t.second = s, t.valid = true;
    return t;
}

} // namespace

TEST_F(LogDb, ChangeLogCountsUpTrimsAndNeverReusesAnchors) {
    // Base names come from folder hashes: whatever they hold, they stay names.
    COLModRS mod(db);
    EXPECT_EQ(mod.Add("x", 1, nullptr), ERR_NOTOPEN);
    // The name holds a single quote, a double quote, a semicolon and "--", yet it opens and works
    // as one table name.
    ASSERT_TRUE(mod.Open("OL'0a1b\"c;--Mod", kModSql));
    int64_t id = -1;
    ASSERT_EQ(mod.MaxId(&id), ERR_OK);
    EXPECT_EQ(id, 0);

    std::string longId(600, 'E'); // longer than the declared width: kept whole
    // Ids run from 1 to 150. Every third row (i % 3 == 0) is a deletion, so row 51 carries Action
    // 2, and the last row carries the 600-character key.
    for (int i = 1; i <= 150; ++i) {
        int64_t got = 0;
        ASSERT_EQ(mod.Add(i == 150 ? longId : "id" + std::to_string(i), i % 3 ? 1 : 2, &got), ERR_OK);
        EXPECT_EQ(got, i);
    }
    // Keeping 100 of 150 rows drops Ids 1 to 50, so Newest returns 150 down to 51.
    ASSERT_EQ(mod.TrimToNewest(100), ERR_OK);
    int64_t n = 0;
    ASSERT_EQ(mod.Count(&n), ERR_OK);
    EXPECT_EQ(n, 100);
    std::vector<ModRow> rows;
    ASSERT_EQ(mod.Newest(100, &rows), 0);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows.front().Id, 150);
    EXPECT_EQ(rows.front().EntryID, longId);
    EXPECT_EQ(rows.back().Id, 51);
    EXPECT_EQ(rows.back().EntryID, "id51");
    EXPECT_EQ(rows.back().Action, 2);

    ASSERT_EQ(mod.TrimToNewest(200), ERR_OK); // fewer rows than kept: nothing goes
    ASSERT_EQ(mod.Count(&n), ERR_OK);
    EXPECT_EQ(n, 100);
    // Trimming to zero empties the table, yet the next Id is 151, not 1, because AUTOINCREMENT
    // hands out no Id twice.
    ASSERT_EQ(mod.TrimToNewest(0), ERR_OK);
    ASSERT_EQ(mod.Count(&n), ERR_OK);
    EXPECT_EQ(n, 0);
    int64_t next = 0;
    ASSERT_EQ(mod.Add("again", 1, &next), ERR_OK);
    EXPECT_EQ(next, 151);
    ASSERT_EQ(mod.MaxId(&id), ERR_OK);
    EXPECT_EQ(id, 151);

    // A second record set over the same table finds it.
    COLModRS again(db);
    // The table exists, so this create text is never executed; if it were run, it would fail.
    ASSERT_TRUE(again.Open("OL'0a1b\"c;--Mod", "not run"));
    ASSERT_EQ(again.MaxId(&id), ERR_OK);
    EXPECT_EQ(id, 151);
}

TEST_F(LogDb, SnapshotRefreshRound) {
    CLNSnpRS snp(db);
    ASSERT_TRUE(snp.Open("LNDominoSnp", kSnpSql));
    SnpRow r;
    r.EntryID = "A";
    r.LastModifyTime = at(10, 0, 0);
    r.Checked = 1;
    ASSERT_EQ(snp.Add(r), ERR_OK);
    EXPECT_EQ(snp.Add(r), ERR_CONFLICT); // the key holds
    r.EntryID = "B";
    r.LastModifyTime = DbTime(); // inserted with no time yet
    // Put inserts B because no row has that key yet; Find later shows its unset time as valid
    // false.
    ASSERT_EQ(snp.Put(r), ERR_OK);
    r.EntryID = "C";
    r.LastModifyTime = at(11, 30, 59);
    ASSERT_EQ(snp.Put(r), ERR_OK);

    // A refresh: everything unseen, then A and B seen, C gone.
    ASSERT_EQ(snp.SetAllChecked(0), ERR_OK);
    ASSERT_EQ(snp.SetChecked("A", 1), ERR_OK);
    SnpRow b;
    ASSERT_EQ(snp.Find("B", &b), 1);
    EXPECT_FALSE(b.LastModifyTime.valid);
    b.LastModifyTime = at(12, 0, 1);
    b.Checked = 1;
    ASSERT_EQ(snp.Put(b), ERR_OK);
    std::vector<SnpRow> gone;
    // Only C was not marked again after SetAllChecked(0): A was marked by SetChecked and B by the
    // Put with Checked 1.
    ASSERT_EQ(snp.ListChecked(0, &gone), 0);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].EntryID, "C");
    EXPECT_EQ(DbTime_toText(gone[0].LastModifyTime), "2005-03-01 11:30:59");
    EXPECT_EQ(snp.Remove("C"), 1);
    EXPECT_EQ(snp.Remove("C"), 0);

    SnpRow found;
    ASSERT_EQ(snp.Find("B", &found), 1);
    EXPECT_EQ(DbTime_toText(found.LastModifyTime), "2005-03-01 12:00:01");
    EXPECT_EQ(found.Checked, 1);
    EXPECT_EQ(snp.Find("C", &found), 0);
    EXPECT_EQ(snp.Find("b", &found), 0); // identifiers compare whole and exact
    SnpRow none;
    none.EntryID = "nobody";
    EXPECT_EQ(snp.Update(none), 0);
}

// The phone-side client keys both tables by the phone index, an integer column.
TEST_F(LogDb, TablesKeyedByANumber) {
    const char *modSql = "CREATE TABLE %s (Id INTEGER PRIMARY KEY AUTOINCREMENT, Idx INTEGER , Action INTEGER)";
    const char *snpSql = "CREATE TABLE %s (Idx INTEGER PRIMARY KEY, Content LONGBINARY, Checked INTEGER)";
    COLModRS mod(db, "Idx");
    EXPECT_FALSE(mod.OpenExisting("PhoneMod")); // never made here
    ASSERT_TRUE(mod.Open("PhoneMod", modSql));
    int64_t id = -1;
    ASSERT_EQ(mod.MaxId(&id), ERR_OK); // no rows: max() is NULL
    EXPECT_EQ(id, 0);
    // Ids 1 to 3 hold Idx 10, 2 and 10; only Idx 2 is logged as a deletion.
    for (int idx : {10, 2, 10}) ASSERT_EQ(mod.Add(idx, idx == 2 ? 2 : 1, nullptr), ERR_OK);
    std::vector<ModRow> rows;
    ASSERT_EQ(mod.Newest(-1, &rows), ERR_OK); // a negative limit reads nothing, not the whole log
    EXPECT_TRUE(rows.empty());
    ASSERT_EQ(mod.Newest(2, &rows), ERR_OK);
    ASSERT_EQ(rows.size(), 2u);
    // Newest first: Id 3 (Idx 10), then Id 2 (Idx 2), each number given as its decimal digits.
    EXPECT_EQ(rows[0].EntryID, "10");
    EXPECT_EQ(rows[1].EntryID, "2");
    EXPECT_EQ(rows[1].Action, 2);
    COLModRS again(db, "Idx");
    ASSERT_TRUE(again.OpenExisting("PhoneMod"));

    COLSnpRS snp(db, "Idx");
    ASSERT_TRUE(snp.Open("PhoneSnp", snpSql));
    // These rows go in by hand because this table has no LastModifyTime, which COLSnpRS::Add
    // writes; reset readies the one statement for each run.
    QelDbStmt put(db, "INSERT INTO PhoneSnp (Idx, Content, Checked) VALUES (?1, 'x', 1)");
    for (int idx : {10, 2, 33}) {
        ASSERT_EQ(put.reset(), ERR_OK);
        ASSERT_EQ(put.bindInt(1, idx).run(), ERR_OK);
    }
    ASSERT_EQ(snp.SetAllChecked(0), ERR_OK);
    ASSERT_EQ(snp.SetChecked(10, 1), ERR_OK);
    std::vector<std::string> keys;
    ASSERT_EQ(snp.Keys(0, &keys), ERR_OK);
    // As text, "10" would sort before "2"; the integer column puts 2 first.
    EXPECT_EQ(keys, (std::vector<std::string>{"2", "33"})); // in the column's order, numbers
    keys.clear();
    ASSERT_EQ(snp.Keys(-1, &keys), ERR_OK);
    EXPECT_EQ(keys, (std::vector<std::string>{"2", "10", "33"}));
    EXPECT_EQ(snp.Remove(33), 1);
    // After 33 was removed, only Idx 2 still has Checked 0, so Idx 10 is the one row left.
    ASSERT_EQ(snp.RemoveChecked(0), ERR_OK);
    keys.clear();
    ASSERT_EQ(snp.Keys(-1, &keys), ERR_OK);
    EXPECT_EQ(keys, std::vector<std::string>{"10"});
}
