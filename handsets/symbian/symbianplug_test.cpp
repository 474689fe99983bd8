// SymbianPlug loaded as the connection manager loads it, on the simulated
// Symbian phone over a socket pair: its exports and interface map, the file
// folder over the agent's packet link, the link handed back and forth between
// the AT objects and OBEX, and the agent's faults.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/syncclt.h"
#include "gsmat/testing/testsim.h"
#include "msoth/msdefs.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msplug.h"

namespace {

std::string listing(MsFld *f, int *rc = nullptr) {
    MsFldItem it;
    std::string out;
    int r = MsFld_listBeg(f, &it, nullptr);
    for (; r == 1; r = MsFld_listNext(f, &it)) out += std::string(1, (char)it.type) + " " + it.name + "\n";
    if (rc) *rc = r;
    return out;
}

struct SymbianOnSim : ::testing::Test {
    TestSim t{"symbian"};
    PlugLib plug{PlugLoad_built("SymbianPlug")};
    MsMng conn{};
    void SetUp() override {
        ASSERT_TRUE(plug.ok());
        conn.sock = AtTe_getSock(t.te);
        conn.atTe = t.te;
        conn.itfMng = t.mng;
        MsId_setField(conn.msId.man, "Korvane");
        MsId_setField(conn.msId.model, "Symbian");
    }
    void TearDown() override { plug.cleanup(); }
    template <typename T> T *itf(int type) {
        void *p = nullptr;
        EXPECT_EQ(plug.getItf(type, &p), 0) << type;
        return static_cast<T *>(p);
    }
    MsFld *folder() {
        EXPECT_EQ(plug.init(&conn, nullptr, 0), 0);
        return itf<MsFld>(MSITF_FLD);
    }
    std::string simFile(const char *path) {
        std::string buf(1 << 16, '\0');
        int n = HandsetSim_fsRead(t.sim, path, buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : buf.substr(0, n);
    }
};

TEST(SymbianPlug, ExportsExactlyTheFiveEntryPoints) {
    EXPECT_EQ(PlugLoad_exports(PlugLoad_built("SymbianPlug")), PlugLoad_fiveEntryPoints());
}

TEST_F(SymbianOnSim, ModelTableVersionAndInterfaceMap) {
    const char *category = nullptr;
    const MsModelRow *rows = nullptr;
    ASSERT_EQ(plug.getSupp(&category, &rows), 1);
    EXPECT_STREQ(category, "Other");
    EXPECT_STREQ(rows[0].maker, "Korvane");
    EXPECT_STREQ(rows[0].model, "Symbian");
    EXPECT_TRUE(rows[0].modelId == nullptr || rows[0].modelId[0] == 0);
    int v[3] = {-1, -1, -1};
    EXPECT_EQ(plug.getVer(&v[0], &v[1], &v[2]), 0);
    EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 100);
    void *p = &p;
    EXPECT_EQ(plug.getItf(MSITF_FLD, &p), ERR_SYSTEM);
    uint32_t identity = 0;
    ASSERT_EQ(plug.init(&conn, &identity, 0), 0);
    EXPECT_EQ(plug.init(&conn, &identity, 0), ERR_SYSTEM);
    EXPECT_NE(t.log.find("MsPlug_init ERR_END (already inited)\n"), std::string::npos);
    struct Row {
        int type;
        int result;
    } map[] = {{MSITF_SMS, 0},     {MSITF_PB, 0},    {MSITF_CARD, 0},   {MSITF_INFO, 0},   {MSITF_FLD, 0},
               {MSITF_SYNCCLT, 0}, {MSITF_GRP, -94}, {MSITF_TONE, -94}, {MSITF_LOGO, -94}, {99, -94}};
    for (const Row &r : map) {
        p = &p;
        EXPECT_EQ(plug.getItf(r.type, &p), r.result) << r.type;
        EXPECT_EQ(p == nullptr, r.result != 0) << r.type;
    }
    EXPECT_NE(t.log.find("getImei addr2: "), std::string::npos);
    EXPECT_EQ(plug.cleanup(), 0);
    EXPECT_NE(t.log.find("MsPlug_cleanup OK_END\n"), std::string::npos);
    plug.cleanup();
    EXPECT_NE(t.log.find("MsPlug_cleanup ERR_END (already cleanuped)\n"), std::string::npos);
}

TEST_F(SymbianOnSim, FolderOverThePacketLinkTakesTurnsWithTheAtObjects) {
    MsFld *f = folder();
    ASSERT_NE(f, nullptr);
    uint64_t before = QelVos_virtualElapsed();
    EXPECT_EQ(listing(f), "D Documents\nD Images\nD Sounds\n");
    EXPECT_EQ(QelVos_virtualElapsed() - before, 1000u); // the agent's switch time
    ASSERT_EQ(MsFld_cd(f, "Documents"), 0);
    int32_t size = 0;
    ASSERT_EQ(MsFld_getFileBeg(f, "readme.txt", &size), 0);
    char buf[256];
    int n = MsFld_read(f, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, n), simFile("/Documents/readme.txt"));
    while (MsFld_read(f, buf, sizeof buf) > 0) {}

    // An AT object takes the link: the agent leaves packet mode first.
    MsInfo *info = itf<MsInfo>(MSITF_INFO);
    char imei[64] = "";
    t.clear();
    ASSERT_GE(MsInfo_getImei(info, imei, sizeof imei), 0);
    EXPECT_STREQ(imei, "351234567890125");
    std::string seen = t.received();
    EXPECT_LT(seen.find("AT+TCOM=0\r"), seen.find("+CGSN"));

    // And the folder takes it back: packet mode again (a new OBEX session
    // starts at the top), and the agent's rename.
    ASSERT_EQ(MsFld_cd(f, "Documents"), 0);
    ASSERT_EQ(MsFld_putFileBeg(f, "a.txt", 5), 0);
    ASSERT_GE(MsFld_write(f, "hello", 5), 0);
    ASSERT_EQ(MsFld_putFileEnd(f), 0);
    EXPECT_EQ(TestSim::count(t.received(), "+TCOM=1"), 1u);
    EXPECT_EQ(MsFld_ren(f, "/Documents/a.txt", "/Images/b.txt"), 0);
    EXPECT_EQ(simFile("/Documents/a.txt"), "<none>");
    EXPECT_EQ(simFile("/Images/b.txt"), "hello");
    EXPECT_NE(t.log.find("from=\"/Documents/a.txt\"; to=\"/Images/b.txt\"\n"), std::string::npos);
    EXPECT_NE(t.log.find("total: 38\n"), std::string::npos);
    // A path its one-byte length cannot carry would name another file.
    std::string longName = "/Images/" + std::string(250, 'x');
    EXPECT_EQ(MsFld_ren(f, "/Images/b.txt", longName.c_str()), ERR_ARG);
    EXPECT_EQ(simFile("/Images/b.txt"), "hello");
    EXPECT_EQ(MsFld_ren(f, "/Images/none.txt", "/Images/c.txt"), ERR_NOTFOUND);

    // Cleanup hands the link back in AT mode.
    EXPECT_EQ(plug.cleanup(), 0);
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(t.te, "", nullptr, &errNo), 0);
}

// The whole phonebook through the vCard store: index -> item; rc the result that ended it.
std::map<int, std::string> cards(MsRecItf *pb, int *rc) {
    std::map<int, std::string> out;
    int idx = -1, r;
    for (int first = 1; (r = MsRecItf_listBeg(pb, nullptr, &idx, first)) == 1; first = 0) {
        char buf[256];
        for (int n; (n = MsRecItf_listRead(pb, buf, sizeof buf)) > 0;) out[idx].append(buf, n);
    }
    *rc = r;
    return out;
}

TEST_F(SymbianOnSim, VcardPhonebookAndFolderShareThePacketLink) {
    MsFld *f = folder();
    MsRecItf *pb = itf<MsRecItf>(MSITF_CARD);
    ASSERT_NE(pb, nullptr);
    int rc = 1;
    std::map<int, std::string> first = cards(pb, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_FALSE(first.empty());
    for (auto &c : first) EXPECT_EQ(c.second.rfind("BEGIN:VCARD", 0), 0u) << c.first;
    // The two OBEX users take turns; the AT objects' turn comes in between.
    EXPECT_EQ(listing(f), "D Documents\nD Images\nD Sounds\n");
    char imei[64] = "";
    EXPECT_GE(MsInfo_getImei(itf<MsInfo>(MSITF_INFO), imei, sizeof imei), 0);
    EXPECT_EQ(cards(pb, &rc), first);
    EXPECT_EQ(rc, 0);
    std::string seen = t.received();
    EXPECT_EQ(TestSim::count(seen, "+TCOM=1"), TestSim::count(seen, "AT+TCOM=0") + 1);
}

TEST_F(SymbianOnSim, SyncClientTakesTurnsAndCleanupLeavesPacketMode) {
    MsFld *f = folder();
    SyncClt *sync = itf<SyncClt>(MSITF_SYNCCLT);
    ASSERT_NE(sync, nullptr);
    ASSERT_EQ(sync->setDataType(sync, "vCard"), 0);
    ASSERT_EQ(sync->open(sync), 0);
    ASSERT_EQ(sync->setAnchorType(sync, SYNC_ANCH_CC), 0);
    StrBuf *anchor = StrBuf_new(16);
    AbsFile *item = MemBuf_new(256, 0);
    ASSERT_EQ(sync->getAnchor(sync, anchor), 0);
    EXPECT_STREQ(StrBuf_buf(anchor), "3");
    // The folder and an AT object take the link in the middle of the run.
    EXPECT_EQ(listing(f), "D Documents\nD Images\nD Sounds\n");
    char imei[64] = "";
    EXPECT_GE(MsInfo_getImei(itf<MsInfo>(MSITF_INFO), imei, sizeof imei), 0);
    ASSERT_EQ(sync->read(sync, "2", item), 1);
    EXPECT_NE(SyncClt_itemText(item).find("Okafor"), std::string::npos);
    std::string seen = t.received();
    EXPECT_EQ(TestSim::count(seen, "+TCOM=1"), 3u);
    EXPECT_EQ(TestSim::count(seen, "AT+TCOM=0"), 2u);
    StrBuf_delete(anchor);
    MemBuf_delete(item);
    // Cleaned up with the run still open: the link goes back to AT mode.
    EXPECT_EQ(plug.cleanup(), 0);
    EXPECT_EQ(TestSim::count(t.received(), "AT+TCOM=0"), 3u);
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(t.te, "", nullptr, &errNo), 0);
}

TEST_F(SymbianOnSim, AgentFaults) {
    struct Case {
        const char *key;
        int first; // the first listing's result (0: listed to its end)
    } cases[] = {
        {"tcom-finalok", 0},           {"tcom-split", 0},          {"tcom-empty", 0},
        {"obex-nononce", ERR_REFUSED}, {"tcom-short", ERR_FORMAT},
    };
    MsFld *f = folder();
    ASSERT_NE(f, nullptr);
    MsInfo *info = itf<MsInfo>(MSITF_INFO);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        t.set(c.key, "1");
        int rc = 0;
        listing(f, &rc);
        EXPECT_EQ(rc, c.first);
        t.set(c.key, "0");
        // Whatever went wrong, the next user of either kind finds its mode.
        char imei[64] = "";
        EXPECT_GE(MsInfo_getImei(info, imei, sizeof imei), 0);
        EXPECT_EQ(listing(f, &rc), "D Documents\nD Images\nD Sounds\n");
        EXPECT_EQ(rc, 0);
        EXPECT_GE(MsInfo_getImei(info, imei, sizeof imei), 0);
    }
}

} // namespace
