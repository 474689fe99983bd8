#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "pim/common/plugapp.h"

namespace fs = std::filesystem;

namespace {

// Loading the library in another process: the child's exit code is its InitInstance.
int loadInChild(const char *name) {
    pid_t pid = fork();
    if (pid == 0) {
        CPlugApp app(name);
        _exit(app.InitInstance() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(CPlugApp, OneProcessAtATimeHasTheConnector) {
    char tmpl[] = "/tmp/pimcommon_runXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("QEL_RUN_DIR", tmpl, 1);

    {
        CPlugApp first(PLUGAPP_MUTEX_OUTLOOKSYNC);
        ASSERT_TRUE(first.InitInstance());
        EXPECT_TRUE(first.HoldsLock());
        EXPECT_TRUE(first.InitInstance()); // the same object asked again keeps its lock
        EXPECT_EQ(loadInChild(PLUGAPP_MUTEX_OUTLOOKSYNC), 0);
        EXPECT_EQ(loadInChild(PLUGAPP_MUTEX_NOTESSYNC), 1); // another connector is free
        CPlugApp second(PLUGAPP_MUTEX_OUTLOOKSYNC);
        EXPECT_FALSE(second.InitInstance());
        EXPECT_FALSE(second.HoldsLock());
        EXPECT_EQ(second.ExitInstance(), 0); // gives back nothing it does not hold
        EXPECT_EQ(loadInChild(PLUGAPP_MUTEX_OUTLOOKSYNC), 0);

        EXPECT_EQ(first.ExitInstance(), 0);
        EXPECT_EQ(loadInChild(PLUGAPP_MUTEX_OUTLOOKSYNC), 1);
        ASSERT_TRUE(first.InitInstance());
    } // unloading gives it back
    EXPECT_EQ(loadInChild(PLUGAPP_MUTEX_OUTLOOKSYNC), 1);

    CPlugApp phone(nullptr); // the phone-side client keeps no lock
    EXPECT_TRUE(phone.InitInstance());
    EXPECT_FALSE(phone.HoldsLock());
    unsetenv("QEL_RUN_DIR");
    fs::remove_all(tmpl);
}
