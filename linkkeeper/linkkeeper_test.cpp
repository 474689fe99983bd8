// The connection manager over the test connection libraries and plug-ins:
// the connect sequence, the switch to another connection library and its
// bound, and what is left loaded after failures.
#include "linkkeeper/linkkeeper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"
#include "msoth/msdefs.h"
#include "linkkeeper/testing/workdir.h"
#include "msoth/msfld.h"
#include "platform/qeldl.h"

namespace {

// Matches TestLink_stats, which fills the connect count, the disconnect count and the connections
// still open.
typedef void (*StatsFn)(int *, int *, int *);
typedef const char *(*BaudFn)(void);

// Holds a connection library loaded so its counters outlive the manager's
// unloading.
struct LinkProbe {
    QelDl *dl;
    // The probe opens the library by the same path the manager loads, so the counters it reads are
    // the ones the manager's connects move.
    explicit LinkProbe(const std::string &path) : dl(QelDl_open(path.c_str())) {}
    ~LinkProbe() { QelDl_close(dl); }
    // Connections the library holds open now, its connects minus its disconnects; 0 once every
    // connect has been matched by a disconnect.
    int open() const {
        int c, d, o = -1;
        reinterpret_cast<StatsFn>(QelDl_sym(dl, "TestLink_stats"))(&c, &d, &o);
        return o;
    }
    // The baud text the library's last MsMng_connect received, "(none)" when the configuration or
    // its baud was null.
    std::string baud() const { return reinterpret_cast<BaudFn>(QelDl_sym(dl, "TestLink_lastBaud"))(); }
};

struct Manager : ::testing::Test {
    // Declared before a and b so that dir exists when their initialisers call dir.plug, since
    // members are built in declaration order.
    TestWorkDir dir{{"libTestLink.so", "libTestLinkB.so", "libTestPlug.so", "libTestPlugB.so"}};
    LinkProbe a{dir.plug("libTestLink.so")}, b{dir.plug("libTestLinkB.so")};
    // Zeroed and sized as the MsId record so id() can read the identity LinkKeeper_conn writes
    // into it.
    char msId[sizeof(MsId)] = {};

    void SetUp() override {
        // ComBaud is left out on purpose; the first test checks what baud text then reaches the
        // library.
        dir.writeIni("[comset]\nSelectPhone=TestLink\nComType=Test\nComPort=com1\n");
        // A refresh of 1 makes the registry rescan the plug-in folder, where the fixture's test
        // plug-ins are.
        ASSERT_EQ(LinkKeeper_init(1), 0);
    }
    void TearDown() override {
        // Disconnecting first is harmless after a failed test, because a disconnect with nothing
        // connected answers 0; the variables are unset so no case leaks its identity or failure
        // code into the next test.
        LinkKeeper_disc();
        LinkKeeper_exit();
        for (const char *v :
             {"QEL_TESTLINK_ID", "QEL_TESTLINK_ID_TESTLINK", "QEL_TESTLINK_ID_TESTLINKB", "QEL_TESTLINK_FAIL"})
            unsetenv(v);
    }
    const MsId &id() const { return *reinterpret_cast<const MsId *>(msId); }
};

TEST_F(Manager, ConnectsHandsOutInterfacesAndDisconnects) {
    // Points itf at something non-null so the test can see the call clear it.
    void *itf = &itf;
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), ERR_SYSTEM);
    EXPECT_EQ(itf, nullptr);

    ASSERT_EQ(LinkKeeper_conn(msId), 0);
    EXPECT_STREQ(id().man, "Korvane");
    EXPECT_STREQ(id().model, "TF-100");
    EXPECT_EQ(a.open(), 1);
    EXPECT_EQ(a.baud(), "0"); // ComBaud missing from the ini file
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), 0);
    EXPECT_NE(itf, nullptr);
    // The test plug-in offers only the folder interface; it nulls *itf before refusing any other
    // type.
    EXPECT_EQ(LinkKeeper_getItf(MSITF_PB, &itf), ERR_NOTIMPL);
    EXPECT_EQ(itf, nullptr);

    EXPECT_EQ(LinkKeeper_disc(), 0);
    EXPECT_EQ(a.open(), 0);
    // A second disconnect finds nothing connected and answers 0.
    EXPECT_EQ(LinkKeeper_disc(), 0);
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), ERR_SYSTEM);
    EXPECT_EQ(itf, nullptr);
    // A plug-in cleaned up by the disconnect can be initialised again.
    ASSERT_EQ(LinkKeeper_conn(msId), 0);
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), 0);
}

TEST_F(Manager, SecondConnectIsRefusedAndLeavesTheFirstConnectionAlone) {
    ASSERT_EQ(LinkKeeper_conn(msId), 0);
    void *first = nullptr;
    ASSERT_EQ(LinkKeeper_getItf(MSITF_FLD, &first), 0);
    char again[sizeof(MsId)] = {};
    // The refused connect must not open a second link or clean up the plug-in; the identical
    // interface pointer and a working listing below show both.
    EXPECT_EQ(LinkKeeper_conn(again), ERR_SYSTEM);
    EXPECT_EQ(a.open(), 1); // no second link
    void *itf = nullptr;
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), 0);
    EXPECT_EQ(itf, first); // the plug-in was not cleaned up under it
    MsFldItem item;
    EXPECT_GE(MsFld_listBeg(static_cast<MsFld *>(itf), &item, nullptr), 0);
    EXPECT_EQ(LinkKeeper_disc(), 0);
    EXPECT_EQ(a.open(), 0);
}

TEST_F(Manager, PhoneOfAnotherLibrarySwitchesLibrary) {
    // TF-200 is listed only by the other library's plug-in, so the connect moves from a to b and
    // leaves a with nothing open.
    setenv("QEL_TESTLINK_ID", "Korvane,TF-200", 1);
    ASSERT_EQ(LinkKeeper_conn(msId), 0);
    EXPECT_STREQ(id().model, "TF-200");
    EXPECT_EQ(a.open(), 0);
    EXPECT_EQ(b.open(), 1);
    void *itf = nullptr;
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), 0);
}

// The maker the phone names: matched whole, else by its first word.
TEST_F(Manager, MakerTextWholeElseItsFirstWordPicksThePlugIn) {
    const struct {
        const char *id;
        bool otherLibrary;
    } cases[] = {{"Sony Ericsson,K700i", true},
                 {"SONY ERICSSON,K700i", true},
                 {"Sony,K700i", false},
                 {"Sony Mobile,K700i", false}};
    // Each case disconnects at its end, so the next connect starts from the library that
    // SelectPhone names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        setenv("QEL_TESTLINK_ID", c.id, 1);
        ASSERT_EQ(LinkKeeper_conn(msId), 0);
        EXPECT_EQ(b.open(), c.otherLibrary ? 1 : 0);
        EXPECT_EQ(a.open(), c.otherLibrary ? 0 : 1);
        EXPECT_EQ(LinkKeeper_disc(), 0);
    }
}

TEST_F(Manager, SwitchingStopsAtTheBoundWithNothingLoaded) {
    // Each library identifies a phone of the other one.
    setenv("QEL_TESTLINK_ID_TESTLINK", "Korvane,TF-200", 1);
    setenv("QEL_TESTLINK_ID_TESTLINKB", "Korvane,TF-100", 1);
    EXPECT_EQ(LinkKeeper_conn(msId), ERR_SYSTEM);
    EXPECT_EQ(a.open(), 0);
    EXPECT_EQ(b.open(), 0);
    void *itf = nullptr;
    EXPECT_EQ(LinkKeeper_getItf(MSITF_FLD, &itf), ERR_SYSTEM);
}

TEST_F(Manager, FailuresLeaveNothingConnected) {
    struct Case {
        const char *ini, *id, *fail;
        int rc;
    } cases[] = {
        {"[comset]\nSelectPhone=TestLink\n", nullptr, nullptr, ERR_SYSTEM}, // no ComType
        {"[comset]\nComType=Test\n", nullptr, nullptr, ERR_SYSTEM},         // no SelectPhone
        {"[comset]\nSelectPhone=Nobody\nComType=Test\n", nullptr, nullptr, ERR_NOTFOUND},
        {"[comset]\nSelectPhone=TestLink\nComType=Test\n", nullptr, "-8", ERR_LINKLOST},
        {"[comset]\nSelectPhone=TestLink\nComType=Test\n", "Acme,Z1", nullptr, ERR_NOTFOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        // The ini file and both variables are rewritten for every case, so no case inherits the
        // previous one's configuration.
        dir.writeIni(c.ini);
        if (c.id)
            setenv("QEL_TESTLINK_ID", c.id, 1);
        else
            unsetenv("QEL_TESTLINK_ID");
        if (c.fail)
            setenv("QEL_TESTLINK_FAIL", c.fail, 1);
        else
            unsetenv("QEL_TESTLINK_FAIL");
        // The failure code set through QEL_TESTLINK_FAIL comes back from the manager as
        // ERR_LINKLOST; an unknown maker or SelectPhone gives ERR_NOTFOUND.
        EXPECT_EQ(LinkKeeper_conn(msId), c.rc);
        // After every kind of failure no link is left open and a disconnect finds nothing to do.
        EXPECT_EQ(a.open(), 0);
        EXPECT_EQ(LinkKeeper_disc(), 0);
    }
}

} // namespace
