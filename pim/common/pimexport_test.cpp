/*
 * Tests the connector entry points that PIM_CONNECTOR_EXPORTS and pimexport build from each
 * description. One test fills PimInfo with 0xFF first, so every byte outside the texts and kind
 * must have been cleared by getPimInfo. Another makes Outlook.Application registered and
 * unregistered, and the answer follows. The third holds the Outlook sync lock from outside and
 * checks the refusal, its log line and the later take. That take leaves the function-local
 * application object holding the lock until ExitInstance.
 */
#include "pim/common/pimexport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "platform/qellock.h"

namespace {

PIM_CONNECTOR_EXPORTS(PimSyncItf, PIM_OUTLOOK_SYNC)

TEST(PimExport, InfoIsClearedBoundedAndKinded) {
    EXPECT_EQ(PimSyncItf_getPimInfo(nullptr), -24);
    struct Case {
        const PimConnectorDesc &d;
        const char *vendor, *product;
        int kind, major, minor;
    } cases[] = {{PIM_OUTLOOK_SYNC, "Microsoft", "Outlook", 1, 1, 0},
                 {PIM_OUTLOOK_MANAGE, "Microsoft", "Outlook", 1, 1, 0},
                 {PIM_NOTES_SYNC, "Lotus", "Notes", 2, 1, 1},
                 {PIM_NOTES_MANAGE, "Lotus", "Notes", 2, 1, 0}};
    for (const Case &c : cases) {
        PimInfo info;
        memset(&info, 0xFF, sizeof info);
        ASSERT_EQ(pimexport::getPimInfo(c.d, &info), 0);
        EXPECT_STREQ(info.vendor, c.vendor);
        EXPECT_STREQ(info.product, c.product);
        EXPECT_EQ(info.kind, c.kind);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(&info);
        // Bytes from the end of the text to each 64-byte field's end must be zero; byte 128 is
        // kind and is skipped.
        for (size_t i = strlen(c.vendor); i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
        for (size_t i = 64 + strlen(c.product); i < 128; ++i) EXPECT_EQ(b[i], 0) << i;
        for (size_t i = 129; i < 256; ++i) EXPECT_EQ(b[i], 0) << i;
        int ma = -1, mi = -1, bu = -1;
        EXPECT_EQ(pimexport::getVer(c.d, &ma, &mi, &bu), 0);
        EXPECT_EQ(ma, c.major);
        EXPECT_EQ(mi, c.minor);
        // Every description has build 0.
        EXPECT_EQ(bu, 0);
    }
}

TEST(PimExport, InstalledWhenTheAutomationClassIsRegistered) {
    // The registry path does not exist, so the first call is expected to find no class.
    setenv("QEL_AUTOMATION", "/nonexistent/automation.ini", 1);
    EXPECT_EQ(PimSyncItf_isPimInstalled(), 0);
    // Only registration is tested; the factory just fails.
    QelAuto_registerClass(
        "Outlook.Application", [](void *, const char *, const char *, QelDisp **) { return QEL_E_FAIL; }, nullptr,
        nullptr);
    EXPECT_EQ(PimSyncItf_isPimInstalled(), 1);
    QelAuto_revokeClass("Outlook.Application");
    unsetenv("QEL_AUTOMATION");
}

TEST(PimExport, AppLockIsRefusedWhileAnotherHolderHasIt) {
    char tmpl[] = "/tmp/pimexport_runXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("QEL_RUN_DIR", tmpl, 1);
    QelLock *other = QelLock_acquire(PLUGAPP_MUTEX_OUTLOOKSYNC);
    ASSERT_NE(other, nullptr);
    std::string log;
    Stdout_setHook([](const char *t, void *u) { *static_cast<std::string *>(u) += t; }, &log);
    // The failed take leaves app(d) without a lock, so the next call tries again.
    EXPECT_FALSE(pimexport::takeAppLock(PIM_OUTLOOK_SYNC, "OutlookSyncPlug:\t", "PimSyncItf_new"));
    Stdout_setHook(nullptr, nullptr);
    EXPECT_NE(log.find("OUTLOOKSYNCPlugAppMutex is held by another process"), std::string::npos) << log;
    QelLock_release(other);
    EXPECT_TRUE(pimexport::takeAppLock(PIM_OUTLOOK_SYNC, "", "PimSyncItf_new"));
    EXPECT_TRUE(pimexport::takeAppLock(PIM_OUTLOOK_SYNC, "", "PimSyncItf_new")); // held: taken once
    EXPECT_EQ(QelLock_acquire(PLUGAPP_MUTEX_OUTLOOKSYNC), nullptr);
    // app(d) lives to process end, so the lock is given back here.
    pimexport::app(PIM_OUTLOOK_SYNC).ExitInstance();
    unsetenv("QEL_RUN_DIR");
    std::filesystem::remove_all(tmpl);
}

} // namespace
