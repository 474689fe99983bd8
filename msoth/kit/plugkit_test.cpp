// Tests of the plug-in kit's entry points over small descriptions: the rules
// every plug-in shares, the ones a description chooses, and the unwinding of
// a failed init.
#include "msoth/kit/plugkit.h"

#include <gtest/gtest.h>

#include <string>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

// What the test description's build and tear-down saw and do.
struct Script {
    // Each callback appends a tag ending in ";", so a test compares the exact order of calls, for
    // example "build;tearDown(object);".
    std::string calls;
    // A negative value makes PlugKit_init unwind: tearDown runs, the link options go back, the
    // record is freed and this value is returned.
    int buildResult = 0;
    // When false, build leaves the object field as calloc zeroed it (NULL), so tearDown logs
    // "tearDown(none)" and the MSITF_INFO getter returns NULL.
    bool buildsObject = true;
    int object = 42;
};
Script g_script;

// kit comes first so the casts from PlugKitInst * are valid; makeDesc gives sizeof(TestInst) as
// instSize, so init allocates room for object.
struct TestInst {
    PlugKitInst kit;
    int *object;
};

int build(PlugKitInst *k) {
    g_script.calls += "build;";
    // The object is g_script's own field, so a test can compare the handed-out interface with
    // &g_script.object.
    if (g_script.buildsObject) reinterpret_cast<TestInst *>(k)->object = &g_script.object;
    return g_script.buildResult;
}
void tearDown(PlugKitInst *k) {
    g_script.calls += reinterpret_cast<TestInst *>(k)->object ? "tearDown(object);" : "tearDown(none);";
}
int handBack(PlugKitInst *) {
    g_script.calls += "handBack;";
    return 0;
}
void *object(PlugKitInst *k) { return reinterpret_cast<TestInst *>(k)->object; }
// Stands for an object that was not built: its rows answer their own missing code, or notOffered
// when that code is 0.
void *never(PlugKitInst *) { return nullptr; }
void handed(void *, void **) { g_script.calls += "handed;"; }

const MsModelRow kRows[] = {{"Maker", "M1", "M1"}, {"Maker", "M2", nullptr}};
// Hands out only the second row with count 1, so a test can tell rowsFn's answer from the static
// table's 2.
int computedRows(const MsModelRow **rows) {
    *rows = kRows + 1;
    return 1;
}

// One row per answer: a built object with a logger, NULL with missing 0 (gives ERR_NOTSUPP), and
// NULL with its own code ERR_ARG.
const PlugKitItf kItfs[] = {
    {MSITF_INFO, object, 0, handed},
    {MSITF_CARD, never, 0, nullptr},
    {MSITF_FLD, never, ERR_ARG, nullptr},
};

// Positional fields in PlugKitDesc order: version 1.2.0, instSize for TestInst, three interface
// rows, ERR_NOTSUPP for types without a row, no brand row.
PlugKitDesc makeDesc(int32_t again, uint32_t flags) {
    return PlugKitDesc{"Other",    kRows,
                       2,          nullptr,
                       {1, 2, 0},  "MsPlug_init BEG...\n",
                       0x54455354, sizeof(TestInst),
                       flags,      again,
                       build,      tearDown,
                       handBack,   kItfs,
                       3,          ERR_NOTSUPP,
                       nullptr};
}

class PlugKitTest : public ::testing::Test {
protected:
    FakeSock *fs = nullptr;
    MsMng conn = {};
    std::string log;
    PlugKitDesc d = makeDesc(PLUGKIT_AGAIN_REFUSE, 0); // outlives the instance, as a plug-in's does

    void SetUp() override {
        g_script = Script();
        // Every printed text is appended to log, so tests check the exact init and cleanup lines.
        Stdout_setHook([](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += t; }, &log);
        Stdout_enable(0);
        fs = FakeSock_new();
        // 7 and 5 differ from the values the kit sets (1 and 0), so a test can tell a borrowed
        // option from a restored one.
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, 7);
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, 5);
        conn.sock = FakeSock_sock(fs);
        // With PLUGKIT_NEEDS_AT, linkOf reaches the fake socket through this terminal.
        conn.atTe = AtTe_new(conn.sock);
        MsId_setField(conn.msId.model, "SGH-T1");
    }
    void TearDown() override {
        PlugKit_cleanup(&d); // a failed test leaves no instance to the next
        // The terminal and socket are deleted only after cleanup, since returnLink reaches the
        // socket through conn.atTe.
        AtTe_delete(conn.atTe);
        FakeSock_delete(fs);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
    }
    int32_t opt(int o) {
        // Stays -1 when the fake socket reports no value for the option.
        int32_t v = -1;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, o, &v);
        return v;
    }
};

TEST_F(PlugKitTest, ModelsAndVersionWithoutInit) {
    d = makeDesc(PLUGKIT_AGAIN_REFUSE, 0);
    EXPECT_EQ(PlugKit_getSupp(&d, nullptr, nullptr), 2);
    const char *cat = nullptr;
    const MsModelRow *rows = nullptr;
    EXPECT_EQ(PlugKit_getSupp(&d, &cat, &rows), 2);
    EXPECT_STREQ(cat, "Other");
    EXPECT_EQ(rows, kRows);
    d.rowsFn = computedRows;
    EXPECT_EQ(PlugKit_getSupp(&d, nullptr, &rows), 1);
    EXPECT_EQ(rows, kRows + 1);
    int v[3] = {-1, -1, -1};
    EXPECT_EQ(PlugKit_getVer(&d, &v[0], &v[1], &v[2]), 0);
    // Version 1.2.0 packs as 1*100 + 2*10 + 0 = 120.
    EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 120);
    EXPECT_EQ(PlugKit_getVer(&d, nullptr, nullptr, nullptr), 0);
}

TEST_F(PlugKitTest, SecondInitByTheBrandsRule) {
    struct Case {
        int32_t again;
        int answer;
        const char *logLine; // logged by the second init
    } cases[] = {
        {PLUGKIT_AGAIN_REFUSE, ERR_SYSTEM, "MsPlug_init ERR_END (already inited)\n"},
        {PLUGKIT_AGAIN_ACCEPT, 0, "MsPlug_init BEG...\n"},
    };
    for (const Case &c : cases) {
        d = makeDesc(c.again, PLUGKIT_NEEDS_AT | PLUGKIT_RAW);
        uint32_t id = 0;
        ASSERT_EQ(PlugKit_init(&d, &conn, &id), 0);
        EXPECT_EQ(id, MSPLUG_IDENTITY);
        PlugKitInst *first = PlugKit_inst();
        log.clear();
        g_script.calls.clear();
        uint32_t id2 = 0;
        // A copy with another model: PlugKit_model still giving "SGH-T1" shows the second init did
        // not replace conn.
        MsMng other = conn;
        MsId_setField(other.msId.model, "OTHER");
        EXPECT_EQ(PlugKit_init(&d, &other, &id2), c.answer) << c.again;
        // In the accept case, only initLog is printed, because it is printed before the check for
        // a live instance.
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        EXPECT_EQ(log.find("OK_END"), std::string::npos) << log;
        // Nothing changed: the same instance, nothing built, no identity.
        EXPECT_EQ(PlugKit_inst(), first);
        EXPECT_STREQ(PlugKit_model(), "SGH-T1");
        EXPECT_EQ(g_script.calls, "");
        // PLUGKIT_IDENTITY_FIRST is not set and the second init returns before the final identity
        // write, so id2 stays 0.
        EXPECT_EQ(id2, 0u);
        PlugKit_cleanup(&d);
        EXPECT_EQ(PlugKit_inst(), nullptr);
    }
}

TEST_F(PlugKitTest, InterfaceAnswers) {
    d = makeDesc(PLUGKIT_AGAIN_REFUSE, PLUGKIT_NEEDS_AT);
    int sentinel = 0;
    void *itf = &sentinel;
    // The live-instance check comes before *itf is cleared, so the output keeps the sentinel.
    EXPECT_EQ(PlugKit_getItf(&d, MSITF_INFO, &itf), ERR_SYSTEM);
    EXPECT_EQ(itf, &sentinel); // untouched before init
    ASSERT_EQ(PlugKit_init(&d, &conn, nullptr), 0);
    EXPECT_EQ(PlugKit_getItf(&d, MSITF_INFO, nullptr), ERR_ARG);
    struct Case {
        int type;
        int answer;
        bool handed;
    } cases[] = {
        {MSITF_INFO, 0, true},            // built
        {MSITF_CARD, ERR_NOTSUPP, false}, // a row whose object is missing: the default code
        {MSITF_FLD, ERR_ARG, false},      // a row with its own code
        {MSITF_SMS, ERR_NOTSUPP, false},  // no row
        {-1, ERR_NOTSUPP, false},
    };
    for (const Case &c : cases) {
        g_script.calls.clear();
        itf = &sentinel;
        EXPECT_EQ(PlugKit_getItf(&d, c.type, &itf), c.answer) << c.type;
        // *itf is set to NULL before the row search, so every failed lookup leaves NULL, not the
        // sentinel.
        EXPECT_EQ(itf, c.answer == 0 ? (void *)&g_script.object : nullptr) << c.type;
        EXPECT_EQ(g_script.calls, c.handed ? "handed;" : "") << c.type;
    }
}

TEST_F(PlugKitTest, FailedBuildLeavesNoInstance) {
    struct Case {
        int result;
        bool object;
    } cases[] = {{ERR_NOMEM, false}, {ERR_NOMEM, true}, {ERR_CLOSED, false}};
    for (const Case &c : cases) {
        // All borrowing flags plus CRC, so the unwinding must restore both options and call
        // Crc32_cleanup.
        d = makeDesc(PLUGKIT_AGAIN_REFUSE, PLUGKIT_NEEDS_AT | PLUGKIT_RAW | PLUGKIT_RAWAUX | PLUGKIT_CRC);
        g_script = Script();
        g_script.buildResult = c.result;
        g_script.buildsObject = c.object;
        log.clear();
        uint32_t id = 0;
        EXPECT_EQ(PlugKit_init(&d, &conn, &id), c.result);
        // The identity is written only after build succeeds.
        EXPECT_EQ(id, 0u);
        // tearDown runs after a failed build too; with buildsObject false it sees no object.
        EXPECT_EQ(g_script.calls, c.object ? "build;tearDown(object);" : "build;tearDown(none);");
        EXPECT_NE(log.find("MsPlug_init ERR_END (" + std::to_string(c.result) + ")\n"), std::string::npos) << log;
        EXPECT_EQ(PlugKit_inst(), nullptr);
        // Both options are back at their preset 7 and 5 after dropInst's returnLink.
        EXPECT_EQ(opt(SOCKOPT_RAW), 7);
        EXPECT_EQ(opt(SOCKOPT_RAWAUX), 5);
        void *itf = nullptr;
        EXPECT_EQ(PlugKit_getItf(&d, MSITF_INFO, &itf), ERR_SYSTEM);
        // A later init starts afresh.
        g_script.buildResult = 0;
        // dropInst cleared the global instance, so a new init succeeds.
        EXPECT_EQ(PlugKit_init(&d, &conn, nullptr), 0);
        PlugKit_cleanup(&d);
    }
}

TEST_F(PlugKitTest, LinkOptionsBorrowedForTheLifetime) {
    struct Case {
        uint32_t flags;
        int32_t raw, aux; // while initialised
    } cases[] = {
        {PLUGKIT_NEEDS_AT, 7, 5},
        {PLUGKIT_NEEDS_AT | PLUGKIT_RAW, 1, 5},
        {PLUGKIT_NEEDS_AT | PLUGKIT_RAW | PLUGKIT_RAWAUX, 1, 0},
    };
    for (const Case &c : cases) {
        d = makeDesc(PLUGKIT_AGAIN_REFUSE, c.flags);
        ASSERT_EQ(PlugKit_init(&d, &conn, nullptr), 0);
        // RAW sets 1 and RAWAUX sets 0; an option whose flag is missing keeps its preset value.
        EXPECT_EQ(opt(SOCKOPT_RAW), c.raw) << c.flags;
        EXPECT_EQ(opt(SOCKOPT_RAWAUX), c.aux) << c.flags;
        g_script.calls.clear();
        log.clear();
        PlugKit_cleanup(&d);
        // The borrowed link goes back before the objects.
        EXPECT_EQ(g_script.calls, "handBack;tearDown(object);");
        EXPECT_EQ(log, "MsPlug_cleanup BEG...\nMsPlug_cleanup OK_END\n");
        EXPECT_EQ(opt(SOCKOPT_RAW), 7) << c.flags;
        EXPECT_EQ(opt(SOCKOPT_RAWAUX), 5) << c.flags;
        log.clear();
        // With no instance left, cleanup logs ERR_END and still returns 0.
        PlugKit_cleanup(&d);
        EXPECT_EQ(log, "MsPlug_cleanup BEG...\nMsPlug_cleanup ERR_END (already cleanuped)\n");
    }
}

TEST_F(PlugKitTest, MissingConnectionIsRefused) {
    MsMng noAt = conn;
    noAt.atTe = nullptr;
    // A vendor library's record: other data where an AT connection keeps its terminal.
    alignas(8) unsigned char other[64] = {0x55};
    MsMng vendor = conn;
    // The pointer is never dereferenced unless PLUGKIT_NEEDS_AT is set; linkOf checks the flag
    // before touching atTe.
    vendor.atTe = reinterpret_cast<AtTe *>(other + 1);
    struct Case {
        uint32_t flags;
        MsMng *conn;
        int answer;
    } cases[] = {
        {PLUGKIT_NEEDS_AT, nullptr, ERR_ARG},
        {0, nullptr, ERR_ARG},
        {PLUGKIT_NEEDS_AT, &noAt, ERR_ARG},
        {0, &noAt, 0}, // a vendor library's connection has no AT terminal
        {0, &vendor, 0},
    };
    for (const Case &c : cases) {
        d = makeDesc(PLUGKIT_AGAIN_REFUSE, c.flags);
        g_script.calls.clear();
        EXPECT_EQ(PlugKit_init(&d, c.conn, nullptr), c.answer);
        EXPECT_EQ(PlugKit_inst() != nullptr, c.answer == 0);
        // Refused before the record is allocated, so build never ran.
        if (c.answer) { EXPECT_EQ(g_script.calls, ""); }
        PlugKit_cleanup(&d);
    }
}

} // namespace
