// The E700-family plug-ins loaded as the connection manager loads them: their
// exports, model tables, interface matrix, one instance per process, the
// socket option they borrow, and the folder names each phone model gets.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "msoth/msdefs.h"
#include "msoth/msitf.h"
#include "msoth/msfld.h"
#include "msoth/msmedia.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msplug.h"
#include "sim/families/samsung/testing/e700phone.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

// One plug-in build under test: its library name, the model ids its table must list in order, the
// log line its init prints, and two "+CGMM" answers, one that selects local-language folders and
// one that does not.
struct PlugCase {
    const char *name;
    std::vector<std::string> models;
    const char *initLog;
    const char *localModel; // a "+CGMM" answer that selects local-language folders
    const char *plainModel;
};

// For the X600 build "SGH-E708" is a plain answer, because that build matches local folders only
// on "SGH-X608"; E708 counts as local only in the E700 build.
const PlugCase kPlugs[] = {
    {"SamsungE700", {"E700", "E708", "E108", "E100", "E100A"}, "MsPlug_init BEG E700...\n", "SGH-E100A", "SGH-E700"},
    {"SamsungX600", {"X600", "X608", "X100", "X108"}, "MsPlug_init BEG E700...\n", "SGH-X608", "SGH-E708"},
    {"SamsungE800", {"E800", "E808"}, "MsPlug_init BEG E800...\n", "SGH-E808", "SGH-E800"},
};

// Interfaces every family member hands out; every other number gives -95.
const std::set<int> kOffered = {MSITF_SMS, MSITF_PB, MSITF_CARD, MSITF_INFO, MSITF_TONE, MSITF_LOGO, MSITF_FLD};
// Mixes offered numbers with ones no build offers (group, sync client, 0 and 99), so the loop
// checks both sides of the interface table.
const int kAsked[] = {MSITF_SMS,  MSITF_PB,  MSITF_CARD,    MSITF_GRP, MSITF_INFO, MSITF_TONE,
                      MSITF_LOGO, MSITF_FLD, MSITF_SYNCCLT, 0,         99};

class E700PlugTest : public ::testing::TestWithParam<PlugCase> {
protected:
    FakeSock *fs = nullptr;
    E700Phone *phone = nullptr;
    // A connection built by hand in SetUp; its unset fields stay zero.
    MsMng conn;
    std::string log;

    // The raw option is preset to 7 so the tests can see init change it to 1, and cleanup or a
    // failed init put it back.
    void SetUp() override {
        QelVos_useVirtualClock(0);
        Stdout_setHook([](const char *text, void *ctx) { *static_cast<std::string *>(ctx) += text; }, &log);
        Stdout_enable(0);
        fs = FakeSock_new();
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, 3000);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, 7);
        phone = new E700Phone(fs);
        phone->model = GetParam().plainModel;
        // Zeroes the connection before filling the socket, AT terminal, interface manager and
        // identity fields.
        memset(&conn, 0, sizeof conn);
        conn.sock = FakeSock_sock(fs);
        conn.atTe = AtTe_new(conn.sock);
        conn.itfMng = ItfMng_new(12);
        MsId_setField(conn.msId.man, "SAMSUNG");
        // The identity carries the plain model, while the fake phone's answer to "+CGMM" comes
        // from phone->model, which a test may change.
        MsId_setField(conn.msId.model, GetParam().plainModel);
    }
    // Frees everything in roughly the reverse order of SetUp and restores stdout and the clock, so
    // the next parameter starts afresh.
    void TearDown() override {
        ItfMng_delete(conn.itfMng);
        AtTe_delete(conn.atTe);
        delete phone;
        FakeSock_delete(fs);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        QelVos_setClock(nullptr);
    }
    // Reads the raw-mode option the fake socket holds now; v starts at -1.
    int32_t rawOpt() {
        int32_t v = -1;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, &v);
        return v;
    }
};

TEST_P(E700PlugTest, ExportsExactlyTheFiveEntryPoints) {
    EXPECT_EQ(PlugLoad_exports(PlugLoad_built(GetParam().name)), PlugLoad_fiveEntryPoints());
}

// Checks what the kit answers before any init: the table, the version and the refusal to hand out
// interfaces.
TEST_P(E700PlugTest, ModelTableAndVersionBeforeInit) {
    PlugLib plug(PlugLoad_built(GetParam().name));
    ASSERT_TRUE(plug.ok()) << QelDl_error();
    const std::vector<std::string> &models = GetParam().models;
    EXPECT_EQ(plug.getSupp(nullptr, nullptr), (int)models.size());
    const char *category = nullptr;
    const MsModelRow *rows = nullptr;
    ASSERT_EQ(plug.getSupp(&category, &rows), (int)models.size());
    EXPECT_STREQ(category, "Other");
    for (size_t i = 0; i < models.size(); i++) {
        EXPECT_STREQ(rows[i].maker, "SamSung");
        EXPECT_EQ(rows[i].model, models[i]);
        EXPECT_EQ(rows[i].modelId, models[i]);
    }
    int major = -1, minor = -1, build = -1;
    EXPECT_EQ(plug.getVer(&major, &minor, &build), 0);
    // The descriptor's version {1, 0, 0} gives 1*100 + 0*10 + 0 = 100.
    EXPECT_EQ(major * 100 + minor * 10 + build, 100);
    // The out pointer is seeded with a known address so the test sees that a refused call leaves
    // it untouched.
    void *itf = &major;
    EXPECT_EQ(plug.getItf(MSITF_FLD, &itf), ERR_SYSTEM);
    EXPECT_EQ(itf, &major);
}

TEST_P(E700PlugTest, OneInstanceInterfacesAndTheBorrowedOption) {
    PlugLib plug(PlugLoad_built(GetParam().name));
    ASSERT_TRUE(plug.ok()) << QelDl_error();
    uint32_t id = 0;
    ASSERT_EQ(plug.init(&conn, &id, 0), 0);
    EXPECT_EQ(id, MSPLUG_IDENTITY);
    EXPECT_NE(log.find(GetParam().initLog), std::string::npos);
    // The reset first; the folder goes to its root before the model is asked.
    ASSERT_FALSE(phone->commands.empty());
    // The fake phone records the command without its CR; the stray leading "A" ends a file
    // transfer left over from an earlier session.
    EXPECT_EQ(phone->commands[0], "AATZ");
    auto at = [&](const char *c) { return std::find(phone->commands.begin(), phone->commands.end(), c); };
    // FsFld_setRoot sends "+FSCD=\"/\"" in build before the model is asked.
    EXPECT_LT(at("+FSCD=\"/\""), at("+CGMM"));
    EXPECT_NE(at("+CGMM"), phone->commands.end());
    EXPECT_EQ(rawOpt(), 1);

    log.clear();
    // The descriptor refuses a second init, and the first instance keeps running.
    EXPECT_EQ(plug.init(&conn, nullptr, 0), ERR_SYSTEM);
    EXPECT_NE(log.find("MsPlug_init ERR_END (already inited)\n"), std::string::npos);

    for (int type : kAsked) {
        void *itf = &id;
        int r = plug.getItf(type, &itf);
        if (kOffered.count(type)) {
            EXPECT_EQ(r, 0) << type;
            EXPECT_NE(itf, nullptr) << type;
        } else {
            EXPECT_EQ(r, ERR_NOTIMPL) << type;
            EXPECT_EQ(itf, nullptr) << type;
        }
    }
    // The first instance still works after the refused second init.
    MsFld *fld = nullptr;
    ASSERT_EQ(plug.getItf(MSITF_FLD, (void **)&fld), 0);
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(fld, &bits), 0);
    // The fixed mask the folder's getOpSupp reports.
    EXPECT_EQ(bits, 0x0703);

    plug.cleanup();
    EXPECT_EQ(rawOpt(), 7);
    log.clear();
    // A second cleanup only logs its refusal.
    plug.cleanup();
    EXPECT_EQ(log, "MsPlug_cleanup BEG...\nMsPlug_cleanup ERR_END (already cleanuped)\n");
    void *itf = &id;
    EXPECT_EQ(plug.getItf(MSITF_INFO, &itf), ERR_SYSTEM);
    EXPECT_EQ(itf, &id);
}

// The reset's fault comes back from init itself, no instance stays behind, the option is restored,
// and a later init succeeds once the fault is cleared.
TEST_P(E700PlugTest, LinkFaultDuringInitLeavesNoInstance) {
    PlugLib plug(PlugLoad_built(GetParam().name));
    ASSERT_TRUE(plug.ok()) << QelDl_error();
    FakeSock_setLinkFault(fs, ERR_CLOSED);
    EXPECT_EQ(plug.init(&conn, nullptr, 0), ERR_CLOSED);
    EXPECT_EQ(rawOpt(), 7);
    void *itf = nullptr;
    EXPECT_EQ(plug.getItf(MSITF_FLD, &itf), ERR_SYSTEM);
    FakeSock_setLinkFault(fs, 0);
    EXPECT_EQ(plug.init(&conn, nullptr, 0), 0);
    plug.cleanup();
    EXPECT_EQ(rawOpt(), 7);
}

// Each case puts one tone file only in the folder its model should use, so one used row proves
// that the tone store read that folder.
TEST_P(E700PlugTest, ModelAnswerChoosesTheStoresFolders) {
    struct {
        const char *model;
        const char *toneDir;
    } cases[] = {
        {GetParam().plainModel, "/Sounds/My sounds"},
        {GetParam().localModel, "/铃声/我的铃声"},
    };
    for (auto &c : cases) {
        PlugLib plug(PlugLoad_built(GetParam().name));
        ASSERT_TRUE(plug.ok()) << QelDl_error();
        phone->model = c.model;
        phone->clearFiles();
        // clearFiles empties the fake phone's files first, so a file left from the other case
        // cannot be counted.
        phone->addFile(std::string(c.toneDir) + "/ring.mid", "MThd");
        ASSERT_EQ(plug.init(&conn, nullptr, 0), 0) << c.model;
        MsRecItf *tone = nullptr;
        ASSERT_EQ(plug.getItf(MSITF_TONE, (void **)&tone), 0);
        int cap = 0, used = 0, first = 0, last = 0;
        MsToneItem sel;
        memset(&sel, 0, sizeof sel);
        EXPECT_EQ(MsRecItf_getRowInfo(tone, &sel, &cap, &used, &first, &last), 0) << c.model;
        EXPECT_EQ(used, 1) << c.model;
        plug.cleanup();
    }
}

// Test names come from the plug-in names.
INSTANTIATE_TEST_SUITE_P(Family, E700PlugTest, ::testing::ValuesIn(kPlugs),
                         [](const ::testing::TestParamInfo<PlugCase> &i) { return std::string(i.param.name); });

} // namespace
