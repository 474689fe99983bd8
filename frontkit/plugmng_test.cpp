// The registry over a plug-in folder of test libraries: which plug-in fits a
// phone, which connection library a selection names, and names that would
// leave the folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/qelerr.h"
#include "msoth/msdefs.h"
#include "linkkeeper/testing/workdir.h"
#include "frontkit/plugmng.h"

namespace {

// Each test starts from a freshly built table over the six libraries listed here, and SetUp checks
// that every one of them is found.
struct Registry : ::testing::Test {
    TestWorkDir dir{{"libTestLink.so", "libTestLinkB.so", "libTestPlug.so", "libTestPlugB.so", "libTestPlugSam.so",
                     "libTestPlugMisc.so"}};
    void SetUp() override {
        // The folder names use '\', which init accepts. Nothing is scanned until refresh.
        ASSERT_EQ(PlugMng_init(nullptr, "MsMngPlugs\\", "Database\\"), 0);
        // refresh returns the number of libraries found, so 6 means each listed library was
        // accepted as a connection library or a plug-in.
        ASSERT_EQ(PlugMng_refresh(), 6);
    }
    // The lifecycle test below expects -51 and runs after these tests, so exit must leave the
    // registry as it was before init.
    void TearDown() override { PlugMng_exit(); }
};

// MsId{} zeroes every byte, so fields not set here stay zero in the 96-byte identity.
MsId identity(const char *man, const char *model, const char *modelId) {
    MsId id{};
    MsId_setField(id.man, man);
    MsId_setField(id.model, model);
    MsId_setField(id.modelId, modelId);
    return id;
}

// Rows that expect a miss also expect both outputs to be "". The buffers start as "", so a miss
// may either leave them untouched or write an empty string. "SGH-E700" fits through its last part
// after '-', while "E7000" fits no model and falls to the maker's "Misc" row.
TEST_F(Registry, PhoneIdentityPicksThePlugInAndItsClass) {
    struct Case {
        const char *man, *model, *modelId;
        int rc;
        const char *plug, *cls;
    } cases[] = {
        {"Korvane", "TF-100", "", 0, "libTestPlug.so", "libTestLink.so"},
        {"KORVANE", "tf-100", "", 0, "libTestPlug.so", "libTestLink.so"},       // case does not matter
        {"Korvane", "TF-200", "", 0, "libTestPlugB.so", "libTestLinkB.so"},     // another class
        {"SAMSUNG", "SGH-E700", "", 0, "libTestPlugSam.so", "libTestLink.so"},  // family prefix
        {"SAMSUNG", "SGH-E100A", "", 0, "libTestPlugSam.so", "libTestLink.so"}, // not E100
        {"SAMSUNG", "", "SGH-E100", 0, "libTestPlugSam.so", "libTestLink.so"},  // second model
        {"SAMSUNG", "SGH-X999", "", 0, "libTestPlugMisc.so", "libTestLink.so"}, // maker's catch-all
        {"SAMSUNG", "E7000", "", 0, "libTestPlugMisc.so", "libTestLink.so"},    // no prefix match
        // The maker text whole, else its first word.
        {"SAMSUNG ELECTRONICS", "SGH-E700", "", 0, "libTestPlugSam.so", "libTestLink.so"},
        {"SAMSUNG ELECTRONICS", "SGH-X999", "", 0, "libTestPlugMisc.so", "libTestLink.so"},
        {"Sony Ericsson", "K700i", "", 0, "libTestPlugB.so", "libTestLinkB.so"},
        {"SONY ERICSSON", "K700i", "", 0, "libTestPlugB.so", "libTestLinkB.so"},
        {"Sony", "K700i", "", 0, "libTestPlug.so", "libTestLink.so"},
        {"Sony Mobile", "K700i", "", 0, "libTestPlug.so", "libTestLink.so"},
        {"Sony Ericsson", "TF-100", "", ERR_NOTFOUND, "", ""},
        {"ELECTRONICS SAMSUNG", "SGH-E700", "", ERR_NOTFOUND, "", ""},
        {"Nokia", "6230", "", ERR_NOTFOUND, "", ""},
        {"", "TF-100", "", ERR_NOTFOUND, "", ""},
    };
    for (const Case &c : cases) {
        MsId id = identity(c.man, c.model, c.modelId);
        char cls[256] = "", plug[256] = "";
        // The trace names the row, so a failure in the loop shows which identity caused it.
        SCOPED_TRACE(std::string(c.man) + "/" + c.model + "/" + c.modelId);
        // queryPlug reads the identity as raw bytes, so the struct's address is passed directly.
        int rc = PlugMng_queryPlug(reinterpret_cast<const char *>(&id), cls, sizeof cls, plug, sizeof plug);
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(plug, c.plug);
        EXPECT_STREQ(cls, c.cls);
    }
}

// A selection matches a category without regard to case ("testlinkb"), a file name, or a "maker
// model" row. A name that leaves the folder, relative or absolute, is refused and leaves base
// empty.
TEST_F(Registry, SelectionNamesTheConnectionLibrary) {
    struct Case {
        const char *select;
        int rc;
        const char *base;
    } cases[] = {
        {"TestLink", 0, "libTestLink.so"},
        {"testlinkb", 0, "libTestLinkB.so"},
        {"libTestLinkB.so", 0, "libTestLinkB.so"},
        {"SamSung E700", 0, "libTestLink.so"},
        {"Korvane TF-200", 0, "libTestLinkB.so"},
        {"Nothing", ERR_NOTFOUND, ""},
        {"", ERR_NOTFOUND, ""},
        {"../libTestLink.so", ERR_ARG, ""},
        {"/tmp/libTestLink.so", ERR_ARG, ""},
    };
    for (const Case &c : cases) {
        char base[256] = "";
        SCOPED_TRACE(c.select);
        EXPECT_EQ(PlugMng_queryBase(c.select, base, sizeof base), c.rc);
        EXPECT_STREQ(base, c.base);
    }
}

// queryClass maps a library file to its category, and queryBase turns that category back into the
// same file. Here "TestLinkB" goes back to libTestLinkB.so. A 32-byte buffer is enough for that
// name.
TEST_F(Registry, ClassGivesBackASelection) {
    char sel[32] = "";
    EXPECT_EQ(PlugMng_queryClass("libTestLinkB.so", sel, sizeof sel), 0);
    EXPECT_STREQ(sel, "TestLinkB");
    char base[256];
    EXPECT_EQ(PlugMng_queryBase(sel, base, sizeof base), 0);
    EXPECT_STREQ(base, "libTestLinkB.so");
    EXPECT_EQ(PlugMng_queryClass("libNone.so", sel, sizeof sel), ERR_NOTFOUND);
    EXPECT_EQ(PlugMng_queryClass("../MsMngPlugs/libTestLink.so", sel, sizeof sel), ERR_ARG);
    // ".." on its own is refused as well, because it would leave the folder.
    EXPECT_EQ(PlugMng_queryClass("..", sel, sizeof sel), ERR_ARG);
}

// This test rescans over the table SetUp built. The count stays 6, so neither the copy in the
// subfolder nor the file that is not a library is added.
TEST_F(Registry, OnlyLibrariesDirectlyInTheFolderAreScanned) {
    // A library one folder down, and a file that is no library, are not entries.
    std::filesystem::create_directories("MsMngPlugs/deeper");
    std::filesystem::copy_file(dir.plug("libTestLinkB.so"), "MsMngPlugs/deeper/libTestLinkC.so");
    std::ofstream("MsMngPlugs/libBroken.so") << "not a library";
    EXPECT_EQ(PlugMng_refresh(), 6);
    char sel[32];
    EXPECT_EQ(PlugMng_queryClass("libTestLinkC.so", sel, sizeof sel), ERR_NOTFOUND);
}

// This test uses no fixture, so init is never called, and every entry point answers -51 rather
// than reading an empty table.
TEST(RegistryLifecycle, QueriesBeforeInitAnswer51) {
    char buf[256];
    MsId id{};
    EXPECT_EQ(PlugMng_refresh(), ERR_SYSTEM);
    EXPECT_EQ(PlugMng_queryBase("TestLink", buf, sizeof buf), ERR_SYSTEM);
    EXPECT_EQ(PlugMng_queryPlug(reinterpret_cast<const char *>(&id), buf, sizeof buf, buf, sizeof buf), ERR_SYSTEM);
    EXPECT_EQ(PlugMng_queryClass("libTestLink.so", buf, sizeof buf), ERR_SYSTEM);
}

} // namespace
