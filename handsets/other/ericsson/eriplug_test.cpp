// The Ericsson OBEX plug-ins on the simulated phones: the folder, the uploads
// and the vCard phonebook take turns on the "*EOBEX" switch, and cleanup
// leaves the phone in AT mode.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/strbuf.h"
#include "base/syncclt.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"

namespace {

// How often the phone was switched to OBEX so far.
int switches(PlugFixSimConn &c) {
    std::string all = c.received();
    int count = 0;
    for (size_t at = all.find("AT*EOBEX\n"); at != std::string::npos; at = all.find("AT*EOBEX\n", at + 1)) count++;
    return count;
}

std::vector<std::string> listing(MsFld *fld) {
    std::vector<std::string> names;
    MsFldItem item;
    int r;
    for (r = MsFld_listBeg(fld, &item, nullptr); r > 0; r = MsFld_listNext(fld, &item)) names.push_back(item.name);
    if (r < 0) names.push_back("error " + std::to_string(r));
    return names;
}

PlugFolder &folder() {
    static PlugFolder dir{"libEricsson", "libGsmAtBase.so"};
    return dir;
}

TEST(EricssonPlugins, T610FolderUploadsAndPhonebookTakeTurnsOnTheSwitch) {
    PlugFixSimConn c("ericsson-t610", "Ericsson", "T610", "");
    ASSERT_NE(c.sim, nullptr);
    LogCapture log;
    PlugLib plug(folder().lib("EricssonT610"));
    ASSERT_TRUE(plug.ok());
    ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);
    EXPECT_EQ(switches(c), 0); // nothing goes to OBEX before it is used

    MsFld *fld = nullptr;
    ASSERT_EQ(plug.getItf(31, (void **)&fld), 0);
    EXPECT_EQ(listing(fld), (std::vector<std::string>{"Pictures", "Sounds", "readme.txt"}));

    MsRecItf *pics = nullptr;
    ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
    MsLogoItem pic{};
    pic.kind = 1;
    pic.format = MSLOGO_FMT_JPG;
    ASSERT_EQ(pics->writeBeg(pics, &pic, 0, 1), 0);
    ASSERT_EQ(pics->write(pics, "JFIF", 4), 4);
    int index = 0;
    ASSERT_EQ(pics->writeEnd(pics, &index), 0);
    char got[16] = {};
    EXPECT_EQ(HandsetSim_fsRead(c.sim, "/unknown.jpg", got, sizeof got), 4);
    EXPECT_STREQ(got, "JFIF");

    MsRecItf *cards = nullptr;
    ASSERT_EQ(plug.getItf(13, (void **)&cards), 0);
    int n = 0, idx = -1;
    for (int first = 1; cards->listBeg(cards, nullptr, &idx, first) == 1; first = 0) n++;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(switches(c), 3); // folder, upload, phonebook: each went over once

    // The sync client reads the same three contacts through the phone's own IrMC service.
    SyncClt *sync = nullptr;
    ASSERT_EQ(plug.getItf(51, (void **)&sync), 0);
    ASSERT_EQ(sync->setDataType(sync, "vCard"), 0);
    ASSERT_EQ(sync->open(sync), 0);
    StrBuf *uid = StrBuf_new(64);
    AbsFile *item = MemBuf_new(1024, 0);
    n = 0;
    for (int first = 1; sync->list(sync, uid, item, first) == 1; first = 0) n++;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sync->close(sync), 0);
    MemBuf_delete(item);
    StrBuf_delete(uid);
    EXPECT_EQ(switches(c), 4);

    // The AT phonebook keeps the SIM; the phone memory is the vCard store's.
    MsRecItf *pb = nullptr;
    ASSERT_EQ(plug.getItf(12, (void **)&pb), 0);
    EXPECT_EQ(pb->setWorkStor(pb, 2), -94);
    EXPECT_EQ(plug.getItf(13, (void **)&cards), 0);
    ASSERT_EQ(cards->listBeg(cards, nullptr, &idx, 1), 1);

    EXPECT_EQ(plug.cleanup(), 0);
    EXPECT_TRUE(c.answersAt());
}

// The K700 refuses a listing whose Type comes without its NUL; its build sends it.
TEST(EricssonPlugins, FolderListingsOfEachObexBuild) {
    struct Row {
        const char *plug, *profile, *model;
        bool lists;
    } rows[] = {
        {"EricssonK700", "ericsson-k700", "K700", true},
        {"EricssonZ600", "ericsson-z208", "Z208", true},
        {"EricssonT610", "ericsson-k700", "K700", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.plug) + " on " + row.profile);
        PlugFixSimConn c(row.profile, "Ericsson", row.model, "");
        ASSERT_NE(c.sim, nullptr);
        LogCapture log;
        PlugLib plug(folder().lib(row.plug));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);
        MsFld *fld = nullptr;
        ASSERT_EQ(plug.getItf(31, (void **)&fld), 0);
        std::vector<std::string> names = listing(fld);
        if (row.lists)
            EXPECT_EQ(names, (std::vector<std::string>{"Pictures", "Sounds", "readme.txt"}));
        else
            EXPECT_TRUE(names.empty() || names.back().rfind("error", 0) == 0);
        EXPECT_EQ(plug.cleanup(), 0);
        EXPECT_TRUE(c.answersAt());
    }
}

// Each simulated Ericsson phone with the plug-in its rows lead to: the phones
// with OBEX mode list their three vCards over the switch, the others have no
// vCard store.
TEST(EricssonPlugins, TheSimulatedPhonesAndTheirVcardStores) {
    struct Row {
        const char *profile, *plug, *model;
        int card; // getItf(13)
    } rows[] = {
        {"ericsson-t68", "EricssonT68", "T68i", 0},
        {"ericsson-t39", "EricssonT39T65", "T39", 0},
        {"ericsson-r320", "EricssonR320R380", "R320", -95},
        {"sonyericsson-obex", "EricssonOther", "K750i", 0},
        {"sonyericsson-at", "EricssonOther", "K300", -94},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.profile);
        PlugFixSimConn c(row.profile, "Ericsson", row.model, "");
        ASSERT_NE(c.sim, nullptr);
        LogCapture log;
        PlugLib plug(folder().lib(row.plug));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);
        MsRecItf *cards = nullptr;
        ASSERT_EQ(plug.getItf(13, (void **)&cards), row.card);
        if (cards) {
            int n = 0, idx = -1;
            for (int first = 1; cards->listBeg(cards, nullptr, &idx, first) == 1; first = 0) n++;
            EXPECT_EQ(n, 3);
            EXPECT_EQ(switches(c), 1);
        }
        EXPECT_EQ(plug.cleanup(), 0);
        EXPECT_TRUE(c.answersAt());
    }
}

} // namespace
