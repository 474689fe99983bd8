/*
 * Checks that CIniFile reads back what it wrote and gives the default for a missing file, section
 * or key. Long values are cut to 1023 characters, and an empty or unwritable path refuses writes.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "pim/common/inifile.h"

namespace fs = std::filesystem;

TEST(CIniFile, ReadsWritesAndDefaults) {
    char tmpl[] = "/tmp/pimcommon_iniXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    CIniFile ini((dir / "set.ini").string());

    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory2", "dflt"), "dflt"); // no file
    ASSERT_TRUE(ini.WriteString("OutlookSettings", "RootDirectory2", "00000000ABCD"));
    ASSERT_TRUE(ini.WriteString("OutlookSettings", "RootDirectory1", ""));
    // Section and key names match regardless of letter case.
    EXPECT_EQ(ini.ReadString("outlooksettings", "rootdirectory2", ""), "00000000ABCD");
    // An empty value is returned as empty, not replaced by the default.
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory1", "dflt"), "");
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory3", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("comset", "RootDirectory2", ""), "");

    // A value of 2000 characters comes back as its first 1023.
    std::string longValue;
    for (int i = 0; i < 2000; ++i) longValue += char('a' + i % 26);
    ASSERT_TRUE(ini.WriteString("OutlookSettings", "RootDirectory3", longValue.c_str()));
    // The read buffer holds 1024 bytes, one of them the terminator, so 1023 characters come back.
    EXPECT_EQ(ini.ReadString("OutlookSettings", "RootDirectory3", ""), longValue.substr(0, 1023));

    CIniFile none("");
    EXPECT_EQ(none.ReadString("OutlookSettings", "RootDirectory2", "dflt"), "dflt");
    EXPECT_FALSE(none.WriteString("OutlookSettings", "RootDirectory2", "x"));
    // The writer makes no folders, so a path in a missing folder cannot be written.
    CIniFile unwritable((dir / "no such folder" / "set.ini").string());
    EXPECT_FALSE(unwritable.WriteString("OutlookSettings", "RootDirectory2", "x"));
    fs::remove_all(dir);
}
