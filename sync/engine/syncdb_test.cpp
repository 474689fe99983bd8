#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "sync/engine/syncdb.h"

namespace {

class SyncDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/syncdbXXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/sync_map.qdb";
        ASSERT_TRUE(CreateDB(path_));
        db_ = std::make_unique<SyncDB>(path_);
        ASSERT_TRUE(db_->IsOpen());
    }
    void TearDown() override {
        db_.reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)system(cmd.c_str());
    }
    // The whole value of one column of the open map, or "" when none.
    std::string mapColumnCount(const std::string &sql) {
        QelDbStmt st(db_->Db(), sql);
        return st.step() == 1 ? st.colText(0) : std::string("?");
    }
    std::string dir_, path_;
    std::unique_ptr<SyncDB> db_;
};

SyncDevInfo devInfo(const char *man, const char *model, const char *sn) {
    SyncDevInfo d;
    memset(&d, 0, sizeof d);
    strcpy(d.manufacture, man);
    strcpy(d.model, model);
    strcpy(d.sn, sn);
    return d;
}

} // namespace

TEST_F(SyncDBTest, AnchorsOfPairsNeverAddedOrJustAdded) {
    std::string a1 = "x", a2 = "y";
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "0/0");
    EXPECT_FALSE(db_->SetLastAccAnchor("A", "B", "1", "2", 2)); // a row is never made here
    ASSERT_TRUE(db_->AddPair("A", "B", 2));
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "0/0");
    ASSERT_TRUE(db_->SetLastAccAnchor("A", "B", "11", "22", 2));
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "11/22");
    db_->GetLastAccAnchor("A", "B", a1, a2, 1); // another object type is another pair
    EXPECT_EQ(a1 + "/" + a2, "0/0");
}

TEST_F(SyncDBTest, PairAskedTheOtherWayRoundReadsAndWritesCrosswise) {
    ASSERT_TRUE(db_->AddPair("A", "B", 2));
    ASSERT_TRUE(db_->SetLastAccAnchor("A", "B", "11", "22", 2));
    std::string t1 = db_->GetMapTableName("A", "B", 2);
    EXPECT_FALSE(db_->IsSwapped());
    EXPECT_EQ(db_->GetMapTableName("B", "A", 2), t1);
    EXPECT_TRUE(db_->IsSwapped());
    std::string a1, a2;
    db_->GetLastAccAnchor("B", "A", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "22/11");
    ASSERT_TRUE(db_->SetLastAccAnchor("B", "A", "33", "44", 2));
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + "/" + a2, "44/33");

    ASSERT_TRUE(db_->OpenMap("B", "A", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "b-uid", "a-uid"));
    EXPECT_EQ(mapColumnCount("SELECT UID2 || '|' || UID1 FROM " + t1), "b-uid|a-uid");
    std::string out;
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_REMOTE, "a-uid", out));
    EXPECT_EQ(out, "b-uid");
    db_->CloseMap();
    ASSERT_TRUE(db_->OpenMap("A", "B", 2));
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_LOCAL, "a-uid", out));
    EXPECT_EQ(out, "b-uid");
}

TEST_F(SyncDBTest, DeviceRowsAreUpdatedInPlace) {
    ASSERT_TRUE(db_->StoreDevInfo(devInfo("Maker", "M1", "S1")));
    ASSERT_TRUE(db_->StoreDevInfo(devInfo("Maker", "M2", "S1")));
    EXPECT_EQ(mapColumnCount("SELECT COUNT(*) || Model FROM DevInfo"), "1M2");

    EXPECT_EQ(db_->GetDID("S1", 2), "");
    EXPECT_EQ(db_->GetAnchType("S1", 2), 1); // no row
    ASSERT_TRUE(db_->SetDID("S1", "did-1", 2));
    EXPECT_EQ(db_->GetAnchType("S1", 2), 0); // a row whose type was never set
    ASSERT_TRUE(db_->SetAnchType("S1", 2, 2));
    ASSERT_TRUE(db_->SetDID("S1", "did-2", 2));
    EXPECT_EQ(db_->GetDID("S1", 2), "did-2");
    EXPECT_EQ(db_->GetAnchType("S1", 2), 2);
    EXPECT_EQ(mapColumnCount("SELECT COUNT(*) FROM DevAccInfo"), "1");
}

TEST_F(SyncDBTest, MapTablesTakeTheLowestFreeNumber) {
    for (const char *b : {"B0", "B1", "B2", "B3"}) ASSERT_TRUE(db_->AddPair("A", b, 2));
    ASSERT_TRUE(db_->RemovePair("B2", "A", 2)); // either order
    EXPECT_EQ(db_->GetMapTableName("A", "B2", 2), "");
    ASSERT_TRUE(db_->AddPair("A", "B4", 2));
    EXPECT_EQ(db_->GetMapTableName("A", "B4", 2), "MapTable000002");
    EXPECT_EQ(db_->GetMapTableName("A", "B3", 2), "MapTable000003");
    EXPECT_FALSE(db_->RemovePair("A", "nobody", 2));
    EXPECT_EQ(mapColumnCount("SELECT COUNT(*) FROM ConverInfo"), "4");
}

TEST_F(SyncDBTest, MapPairsReplaceAndDeleteAndKeepWholeIdentifiers) {
    ASSERT_TRUE(db_->OpenMap("A", "B", 2)); // adds the pair on the way
    EXPECT_FALSE(db_->InsertMap(SYNCDB_DIR_LOCAL, "", "x"));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r1"));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "l1", "r2")); // replaces the old pair
    std::string out;
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_LOCAL, "l1", out));
    EXPECT_EQ(out, "r2");
    EXPECT_FALSE(db_->LookupMap(SYNCDB_DIR_REMOTE, "r1", out));
    EXPECT_EQ(out, "");

    // Identifiers longer than the declared column, with quotes and SQL in them.
    std::string longL = std::string(300, 'L') + "'; DROP TABLE ConverInfo; --";
    std::string longR = std::string(400, 'R') + "\"]";
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_REMOTE, longR, longL));
    EXPECT_TRUE(db_->LookupMap(SYNCDB_DIR_LOCAL, longL, out));
    EXPECT_EQ(out, longR);
    EXPECT_EQ(db_->MapSize(), 2);
    EXPECT_TRUE(db_->DeleteMap(SYNCDB_DIR_LOCAL, longL, "other"));
    EXPECT_EQ(db_->MapSize(), 2);
    EXPECT_TRUE(db_->DeleteMap(SYNCDB_DIR_LOCAL, longL, longR));
    EXPECT_EQ(db_->MapSize(), 1);
    ASSERT_TRUE(db_->ClearMap("A", "B", 2));
    EXPECT_EQ(db_->MapSize(), 0);
    EXPECT_TRUE(db_->Db().tableExists("ConverInfo"));
}

TEST_F(SyncDBTest, SerialsWithQuotesAreValuesNotSql) {
    const char *sn = "S'1\"; DROP TABLE DevInfo; --";
    ASSERT_TRUE(db_->StoreDevInfo(devInfo("M'aker", "Mo\"del", sn)));
    ASSERT_TRUE(db_->SetDID(sn, "d'id", 2));
    EXPECT_EQ(db_->GetDID(sn, 2), "d'id");
    ASSERT_TRUE(db_->OpenMap(sn, "B", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, "x'", "y\""));
    EXPECT_TRUE(db_->Db().tableExists("DevInfo"));
}

TEST_F(SyncDBTest, MissingMapTableIsMadeAgainWithBothIdentifiersIndexed) {
    ASSERT_TRUE(db_->AddPair("A", "B", 2));
    std::string t = db_->GetMapTableName("A", "B", 2);
    ASSERT_EQ(db_->Db().exec("DROP TABLE " + t), ERR_OK);
    ASSERT_TRUE(db_->OpenMap("A", "B", 2));
    ASSERT_TRUE(db_->InsertMap(SYNCDB_DIR_LOCAL, std::string(200, 'a'), "b"));
    for (const char *col : {"UID1", "UID2"}) {
        QelDbStmt st(db_->Db(),
                     "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql LIKE ?");
        st.bindText(1, t).bindText(2, std::string("%(") + col + ")%");
        ASSERT_EQ(st.step(), 1);
        EXPECT_EQ(st.colInt(0), 1) << col;
    }
}

TEST_F(SyncDBTest, ClosedDatabaseAnswersDefaults) {
    db_->Close();
    std::string a1, a2;
    db_->GetLastAccAnchor("A", "B", a1, a2, 2);
    EXPECT_EQ(a1 + a2, "00");
    EXPECT_EQ(db_->GetAnchType("A", 2), 1);
    EXPECT_EQ(db_->GetDID("A", 2), "");
    EXPECT_FALSE(db_->AddPair("A", "B", 2));
    EXPECT_FALSE(db_->OpenMap("A", "B", 2));
    EXPECT_FALSE(db_->ClearMap("A", "B", 2));
    std::string out;
    EXPECT_FALSE(db_->LookupMap(0, "x", out));
}
