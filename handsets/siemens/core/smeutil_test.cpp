// SmeUtil: the Siemens name encoding both ways, and the rename and memory
// hooks against the simulated S45's file-system target.
#include "handsets/siemens/core/smeutil.h"

#include <gtest/gtest.h>

#include <string>

#include "base/qelerr.h"
#include "handsets/siemens/core/testing/s45link.h"

namespace {

// Turns an error into text such as "ERR-81", so each table row can compare one string whatever the
// result. The default size of 256 is below the 512-byte array.
std::string enc(const std::string &s, int size = 256) {
    char out[512];
    int n = SmeUtil_utf8ToSme(s.c_str(), out, size);
    return n < 0 ? "ERR" + std::to_string(n) : std::string(out, (size_t)n);
}
std::string dec(const std::string &s, int size = 256) {
    char out[512];
    int n = SmeUtil_smeToUtf8(s.c_str(), out, size);
    return n < 0 ? "ERR" + std::to_string(n) : std::string(out, (size_t)n);
}

// Each non-ASCII character of n bytes becomes 2n bytes, and the name gains one 0x1F mark. A 3-byte
// character therefore takes 6 bytes, and a 4-byte one takes 8.
TEST(SmeUtilNames, EncodingTable) {
    struct Row {
        const char *what;
        std::string utf8, sme;
    } rows[] = {
        {"ASCII unchanged", "Ringing tone.mid", "Ringing tone.mid"},
        {"3-byte", "\xE4\xB8\xAD.mid", "\x1F\xC3\xA4\xC2\xB8\xC2\xAD.mid"},
        {"2-byte",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "\x1FGr\xC2\xA3\xC2\xBC\xC2\xA3\xC2\x9F"
         "e"},
        {"2-byte lead D0", "\xD0\x96", "\x1F\xC2\xA0\xC2\x96"},
        {"4-byte", "\xF0\x9F\x98\x80", "\x1F\xC4\xA0\xC2\x9F\xC2\x98\xC2\x80"},
        {"a stray continuation byte", "a\x80", "ERR-81"},
        {"a character cut short", "a\xE4\xB8", "ERR-81"},
        {"a five-byte lead", "\xF8\x88\x80\x80\x80", "ERR-81"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(enc(r.utf8), r.sme);
    }
}

// Decoding reads a group's length from its first byte minus 0xC0. Values outside 2..4, a group
// that runs past the end, a second byte outside 0xA0..0xAF, or a bad continuation byte each give
// -81.
TEST(SmeUtilNames, DecodingTable) {
    struct Row {
        const char *what;
        std::string sme, utf8;
    } rows[] = {
        {"unmarked names copied", "bells.mid", "bells.mid"},
        {"3-byte", "\x1F\xC3\xA4\xC2\xB8\xC2\xAD.mid", "\xE4\xB8\xAD.mid"},
        {"2-byte takes four bytes, not six",
         "\x1FGr\xC2\xA3\xC2\xBC\xC2\xA3\xC2\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"2-byte leads 0 and 1 come back as D0 and D1", "\x1F\xC2\xA0\xC2\x96\xC2\xA1\xC2\x90", "\xD0\x96\xD1\x90"},
        {"4-byte takes eight bytes", "\x1F\xC4\xA0\xC2\x9F\xC2\x98\xC2\x80x", "\xF0\x9F\x98\x80x"},
        {"a group cut short at the end", "\x1F\xC3\xA4\xC2\xB8\xC2", "ERR-81"},
        {"a group of no known length", "\x1F\xC9\xA4\xC2\xB8", "ERR-81"},
        {"a group whose second byte is no lead nibble", "\x1F\xC2\x41\xC2\x96", "ERR-81"},
        {"a continuation that is none", "\x1F\xC2\xA3\xC2\x41", "ERR-81"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(dec(r.sme), r.utf8);
    }
}

TEST(SmeUtilNames, NamesThatDoNotFitAreRefusedNotCutAndInPlaceEncodingKeepsItsInput) {
    // Worked count: the mark (1), plus two 3-byte characters at 6 each (12), plus ".mid" (4),
    // gives 17 bytes.
    std::string name = "\xE4\xB8\xAD\xE6\x96\x87.mid"; // 17 bytes encoded
    EXPECT_EQ(enc(name, 18), "\x1F\xC3\xA4\xC2\xB8\xC2\xAD\xC3\xA6\xC2\x96\xC2\x87.mid");
    // The terminator needs an 18th byte. With size 17, finish refuses the name instead of cutting
    // it.
    EXPECT_EQ(enc(name, 17), "ERR-81");
    // Six ASCII bytes plus the terminator need 7. The copy path has the same rule as the encoded
    // path.
    EXPECT_EQ(enc("abcdef", 6), "ERR-81");
    EXPECT_EQ(dec("abcdef", 6), "ERR-81");
    EXPECT_EQ(dec(enc(name), 7), "ERR-81");

    char buf[64];
    strcpy(buf, name.c_str());
    // Source and destination are one buffer. The encoder builds its result in a separate string,
    // so it reads its whole input before anything is written over.
    ASSERT_EQ(SmeUtil_utf8ToSme(buf, buf, sizeof buf), 17);
    EXPECT_EQ(std::string(buf), enc(name));
    ASSERT_EQ(SmeUtil_smeToUtf8(buf, buf, sizeof buf), (int)name.size());
    EXPECT_EQ(std::string(buf), name);
    strcpy(buf, "plain.txt");
    // An all-ASCII name is not moved at all when src and dst are the same buffer. Only its length
    // comes back.
    EXPECT_EQ(SmeUtil_utf8ToSme(buf, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "plain.txt");
}

using SmeUtilOnSim = S45Link;

TEST_F(SmeUtilOnSim, RenamesMoveFilesWhateverTheirNames) {
    ASSERT_EQ(open(), 0);
    // The folder terminal converts a path component by component.
    char name[64];
    // The folder terminal converts each path component to the phone's form. Here only the file
    // name is converted, and the folder part stays ASCII.
    SmeUtil_utf8ToSme("\xC3\xBC\xE4\xB8\xAD.mid", name, sizeof name);
    std::string from = "Ringing tone/bells.mid", to = std::string("Ringing tone/") + name;
    std::string bells = simFile("/Ringing tone/bells.mid");
    ASSERT_EQ(SmeUtil_renFile(obx, from.c_str(), to.c_str()), 0);
    EXPECT_EQ(simFile("/Ringing tone/bells.mid"), "<none>");
    // The simulator stores the new name in UTF-8, so the test looks it up in that form.
    EXPECT_EQ(simFile("/Ringing tone/\xC3\xBC\xE4\xB8\xAD.mid"), bells);
    // SmeUtil_renFile logs the size of the parameters it built.
    EXPECT_NE(log.all.find("total: "), std::string::npos);
    // Back, from the phone's form of the name.
    ASSERT_EQ(SmeUtil_renFile(obx, to.c_str(), "Ringing tone/bells.mid"), 0);
    EXPECT_EQ(simFile("/Ringing tone/bells.mid"), bells);
    // A rename of a file that does not exist is refused by the phone and comes back as an OBEX
    // error.
    EXPECT_LT(SmeUtil_renFile(obx, "Ringing tone/none.mid", "Ringing tone/x.mid"), 0);
    // 128 units is one more than SMEUTIL_NAME_UNITS, so the call fails with -81 before any request
    // is sent.
    EXPECT_EQ(SmeUtil_renFile(obx, std::string(128, 'a').c_str(), "b"), ERR_ARG);
    EXPECT_EQ(SmeUtil_renFile(obx, "b", std::string(128, 'a').c_str()), ERR_ARG);
    EXPECT_EQ(close(), 0);
}

TEST_F(SmeUtilOnSim, MemoryQueriesGiveCapacityAndFreeBytes) {
    struct Row {
        const char *free; // profile key fs-free; "" the bytes the files leave
        int32_t capacity, used, freeBytes;
    } rows[] = {
        {"524288", 1048576, 524288, 524288},
        {"0", 1048576, -1, 0},
    };
    // The link is opened again for each row, so that the phone reads the new fs-free value.
    for (auto &r : rows) {
        SCOPED_TRACE(r.free);
        HandsetSim_setValue(sim, "fs-free", r.free);
        ASSERT_EQ(open(), 0);
        int32_t cap = 0, used = 0, fr = 0, items = 0;
        ASSERT_EQ(SmeUtil_getFldInfo(obx, &cap, &used, &fr, &items), 0);
        EXPECT_EQ(cap, r.capacity);
        // In the second row the free memory is 0. Used is worked out only when both answers are
        // above 0, so it comes back as -1.
        EXPECT_EQ(used, r.used);
        EXPECT_EQ(fr, r.freeBytes);
        EXPECT_EQ(items, -1);
        EXPECT_EQ(close(), 0);
    }
}

} // namespace
