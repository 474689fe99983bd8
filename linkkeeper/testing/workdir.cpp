// The test working folder: made, entered, left and removed.
// Stands on std::filesystem and the program-folder override.
#include "linkkeeper/testing/workdir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/qelsys.h"

namespace fs = std::filesystem;

// Builds the whole tree under a fresh mkdtemp folder before touching the working directory, so a
// copy_file failure throws while the caller's directory is unchanged; null entries in libs are
// skipped.
TestWorkDir::TestWorkDir(std::initializer_list<const char *> libs) {
    char tmpl[] = "/tmp/qel-work-XXXXXX";
    path = mkdtemp(tmpl);
    files = path + "/files";
    fs::create_directories(path + "/MsMngPlugs");
    fs::create_directories(path + "/ini");
    fs::create_directories(files);
    for (const char *lib : libs)
        if (lib) fs::copy_file(std::string(QEL_TESTPLUGS_DIR) + "/" + lib, plug(lib));
    // Saved before the change so the destructor can return to it.
    oldCwd_ = fs::current_path();
    fs::current_path(path);
    QelSys_setExeDir(QEL_BIN_DIR);
    setenv("QEL_RUN_DIR", path.c_str(), 1);
    setenv("QEL_TESTFLD_ROOT", files.c_str(), 1);
}

// Leaves the folder before removing it; remove_all takes an error_code so a cleanup failure is
// ignored rather than thrown.
TestWorkDir::~TestWorkDir() {
    fs::current_path(oldCwd_);
    QelSys_setExeDir(nullptr);
    std::error_code ec;
    fs::remove_all(path, ec);
}

void TestWorkDir::writeIni(const std::string &text) const { std::ofstream(path + "/ini/set.ini") << text; }

std::string TestWorkDir::plug(const char *lib) const { return path + "/MsMngPlugs/" + lib; }

std::string TestWorkDir::file(const std::string &name) const { return files + "/" + name; }
