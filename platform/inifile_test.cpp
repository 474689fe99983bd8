/*
 * Runs IniFile against a file in a fresh directory made by mkdtemp for each test; TearDown removes
 * set.ini and then the directory. write and read use binary mode so line ends are compared byte
 * for byte. get also checks that the returned count equals the length of the string left in the
 * buffer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/qelerr.h"
#include "platform/inifile.h"

namespace {
struct IniTest : ::testing::Test {
    std::string dir, path;
    void SetUp() override {
        char tmpl[] = "/tmp/initestXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/set.ini";
    }
    void TearDown() override {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    void write(const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    std::string read() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string get(const char *sec, const char *key, const char *def, int size = 64) {
        // Starting from "untouched" makes a call that writes no terminator show up in the result;
        // size must stay at or below 256.
        char buf[256] = "untouched";
        int n = IniFile_getString(sec, key, def, buf, size, path.c_str());
        EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
        return buf;
    }
};
} // namespace

TEST_F(IniTest, ReadsLikeThePrivateProfileCalls) {
    // A CRLF file with a comment row, trailing blanks, a quoted value and an empty value.
    write("; settings\r\n[comset]\r\nSelectPhone = Acme X1  \r\nComType=Cable\r\n"
          "ComPort=com3\r\nQuoted=\" spaced \"\r\nEmpty=\r\n[Other]\r\nComType=IrDA\r\n");
    struct Row {
        const char *sec, *key, *def;
        int size;
        const char *want;
    } rows[] = {
        {"comset", "SelectPhone", "", 64, "Acme X1"},
        {"COMSET", "comtype", "", 64, "Cable"}, // names match without regard to case
        {"Other", "ComType", "", 64, "IrDA"},
        {"comset", "ComBaud", "115200", 64, "115200"}, // missing key: the default
        {"nosuch", "ComType", "dflt  ", 64, "dflt"},
        {"comset", "ComType", "", 4, "Cab"}, // cut to the buffer
        {"comset", "Quoted", "", 64, " spaced "},
        {"comset", "Empty", "x", 64, ""},
        {"comset", "Missing", nullptr, 64, ""},
    };
    for (const Row &r : rows) EXPECT_EQ(get(r.sec, r.key, r.def, r.size), r.want) << r.sec << "/" << r.key;
    // "com3" has no leading digits, so the result is 0 and not the default.
    EXPECT_EQ(IniFile_getInt("comset", "ComPort", 7, path.c_str()), 0);
    EXPECT_EQ(IniFile_getInt("comset", "Nope", 7, path.c_str()), 7);
}

TEST_F(IniTest, MissingFileGivesTheDefaultAndLongValuesAreCut) {
    EXPECT_EQ(get("comset", "ComType", "Cable"), "Cable");
    IniFile_writeString("OutlookSettings", "RootDirectory2", std::string(2000, 'E').c_str(), path.c_str());
    char buf[1024];
    // A 2000-byte value is cut to 1023 bytes plus the terminator.
    EXPECT_EQ(IniFile_getString("OutlookSettings", "RootDirectory2", "", buf, sizeof buf, path.c_str()), 1023);
}

TEST_F(IniTest, WritesCreateReplaceAndRemove) {
    ASSERT_EQ(IniFile_writeString("comset", "ComType", "Cable", path.c_str()), 0);
    ASSERT_EQ(IniFile_writeString("comset", "ComPort", "com1", path.c_str()), 0);
    ASSERT_EQ(IniFile_writeString("Lang", "CurLangType", "english", path.c_str()), 0);
    // Differently cased names reach the existing section and key, and the row takes the new
    // spelling.
    ASSERT_EQ(IniFile_writeString("COMSET", "comport", "com4", path.c_str()), 0);
    EXPECT_EQ(read(), "[comset]\nComType=Cable\ncomport=com4\n[Lang]\nCurLangType=english\n");
    EXPECT_EQ(get("comset", "ComPort", ""), "com4");
    ASSERT_EQ(IniFile_writeString("comset", "ComType", nullptr, path.c_str()), 0);
    ASSERT_EQ(IniFile_writeString("Lang", nullptr, nullptr, path.c_str()), 0);
    EXPECT_EQ(read(), "[comset]\ncomport=com4\n");
    // The temp file cannot be opened in a missing directory, so the write ends with ERR_FILE.
    EXPECT_EQ(IniFile_writeString("s", "k", "v", "/nonexistent-folder/x.ini"), ERR_FILE);
}

TEST_F(IniTest, KeepsWindowsLineEndsAndAddsKeysInsideTheirSection) {
    write("[a]\r\nk1=1\r\n\r\n[b]\r\nk=2\r\n");
    ASSERT_EQ(IniFile_writeString("a", "k2", "x", path.c_str()), 0);
    // k2 goes before the blank row, and every row keeps CRLF.
    EXPECT_EQ(read(), "[a]\r\nk1=1\r\nk2=x\r\n\r\n[b]\r\nk=2\r\n");
    // The Windows-style path form reaches the same file.
    std::string winPath = path;
    // Swaps the last '/' for '\\', so finding the key shows that the path conversion reaches the
    // same file.
    winPath[winPath.rfind('/')] = '\\';
    char buf[8];
    EXPECT_EQ(IniFile_getString("b", "k", "", buf, sizeof buf, winPath.c_str()), 1);
}
