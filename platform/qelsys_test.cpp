/*
 * Tests the process-level services and the loaders built on them: Windows-style path conversion
 * and the program folder with its override, the Bedrock_init/Bedrock_cleanup pairing, qel_exit's
 * code, library name mapping, loading and symbol lookup, and named locks within one process and
 * across a forked one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/qelerr.h"
#include "platform/qeldl.h"
#include "platform/qellock.h"
#include "base/qelsys.h"

TEST(QelSys, PathsAndProgramFolder) {
    char buf[64];
    EXPECT_EQ(QelSys_nativePath("ini\\set.ini", buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "ini/set.ini");
    // Five bytes cannot hold the eleven characters plus the terminator, so the conversion refuses
    // rather than truncating.
    EXPECT_EQ(QelSys_nativePath("ini\\set.ini", buf, 5), ERR_ARG);
    char dir[4096];
    ASSERT_GT(QelSys_exeDir(dir, sizeof dir), 0);
    std::string d(dir);
    EXPECT_EQ(d.back(), '/');
    // The reported folder must be the one holding this test program itself, which is named
    // platform_tests.
    EXPECT_EQ(access((d + "platform_tests").c_str(), X_OK), 0);
    // The override gains a trailing slash like the real folder; passing nullptr goes back to the
    // real folder, which the last check compares.
    QelSys_setExeDir("/opt/korvane");
    QelSys_exeDir(dir, sizeof dir);
    EXPECT_STREQ(dir, "/opt/korvane/");
    QelSys_setExeDir(nullptr);
    QelSys_exeDir(dir, sizeof dir);
    EXPECT_EQ(std::string(dir), d);
}

TEST(QelSys, InitAndCleanupPair) {
    EXPECT_EQ(Bedrock_init(), 0);
    EXPECT_EQ(Bedrock_init(), 0);
    EXPECT_EQ(Bedrock_cleanup(), 0);
    EXPECT_EQ(Bedrock_cleanup(), 0);
    // The counter never goes below zero, so an unmatched cleanup still answers 0.
    EXPECT_EQ(Bedrock_cleanup(), 0); // one too many does no harm
}

TEST(QelSysDeathTest, ExitEndsWithTheGivenCode) { EXPECT_EXIT(qel_exit(7), ::testing::ExitedWithCode(7), ""); }

TEST(QelDl, MapsWindowsNamesToSharedObjects) {
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"MsMngPlugs\\GsmAtBase.dll", "MsMngPlugs/libGsmAtBase.so"},
        {"MsMngPlugs\\SamsungE700.DLL", "MsMngPlugs/libSamsungE700.so"},
        {"Bedrock", "libBedrock.so"},
        {"libx.so", "libx.so"},
        {"/abs/dir/Thing.dll", "/abs/dir/libThing.so"},
    };
    char out[256];
    for (const Row &r : rows) {
        ASSERT_GT(QelDl_fileName(r.in, out, sizeof out), 0) << r.in;
        EXPECT_STREQ(out, r.out);
    }
    // The mapped name "MsMngPlugs/libGsmAtBase.so" has 26 characters, so a buffer of 10 is
    // refused.
    EXPECT_EQ(QelDl_fileName("MsMngPlugs\\GsmAtBase.dll", out, 10), ERR_ARG);
}

TEST(QelDl, LoadsFromTheProgramFolderAndResolvesByName) {
    // Pointing the program folder at the build output lets the relative name "Bedrock.dll" be
    // found there as libBedrock.so.
    QelSys_setExeDir(QEL_BIN_DIR);
    QelDl *dl = QelDl_open("Bedrock.dll");
    ASSERT_NE(dl, nullptr) << QelDl_error();
    auto isFault = reinterpret_cast<int (*)(int)>(QelDl_sym(dl, "NetUtil_isFaultErr"));
    ASSERT_NE(isFault, nullptr);
    EXPECT_EQ(isFault(-12), 1);
    EXPECT_EQ(QelDl_sym(dl, "NoSuchExport"), nullptr);
    EXPECT_STRNE(QelDl_error(), "");
    QelDl_close(dl);
    EXPECT_EQ(QelDl_open("MsMngPlugs\\NoSuchLibrary.dll"), nullptr);
    EXPECT_STRNE(QelDl_error(), "");
    QelSys_setExeDir(nullptr);
}

TEST(QelLock, OneHolderAtATime) {
    char tmpl[] = "/tmp/lockXXXXXX";
    std::string dir = mkdtemp(tmpl);
    setenv("QEL_RUN_DIR", dir.c_str(), 1);
    QelLock *a = QelLock_acquire("Korvane_HandsetFtpd");
    ASSERT_NE(a, nullptr);
    // A second flock on a fresh open of the same file conflicts even within one process.
    EXPECT_EQ(QelLock_acquire("Korvane_HandsetFtpd"), nullptr);
    QelLock *other = QelLock_acquire("Other\\Name");
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(access((dir + "/Other_Name.lock").c_str(), F_OK), 0); // stays inside the run folder
    // Another process is refused as well.
    EXPECT_EXIT(exit(QelLock_acquire("Korvane_HandsetFtpd") ? 0 : 3), ::testing::ExitedWithCode(3), "");
    QelLock_release(a);
    QelLock *again = QelLock_acquire("Korvane_HandsetFtpd");
    EXPECT_NE(again, nullptr);
    QelLock_release(again);
    QelLock_release(other);
    unsetenv("QEL_RUN_DIR");
    // Releasing leaves the lock files behind, so they are removed before the temporary folder can
    // go.
    std::remove((dir + "/Korvane_HandsetFtpd.lock").c_str());
    std::remove((dir + "/Other_Name.lock").c_str());
    rmdir(dir.c_str());
}
