// The simulated Nokia phones as libgammu's own program sees them.
#include "sim/families/nokia/simnokia.h"

#include <gtest/gtest.h>

#include <string>

#include "handsets/nokia/core/testing/nktest.h"

namespace {

// A features value of nullptr means the gammurc must have no features line. All three profiles
// copy the same storage folder.
TEST(SimNokia, ProfilesShareOneStorageWithTheirOwnFeatures) {
    const struct {
        const char *profile, *features;
    } cases[] = {{"nokia-7210", nullptr}, {"nokia-6510", "NOFILESYSTEM"}, {"nokia-3310", nullptr}};
    for (const auto &c : cases) {
        NkTestDir d;
        std::string rc, err;
        // d.path is a fresh folder for each case.
        ASSERT_TRUE(SimNokia_prepare(c.profile, d.path, rc, err)) << err;
        std::string text = NkTest_run("cat '" + rc + "'");
        // Only whether a features line is present is compared, not its value.
        EXPECT_EQ(text.find("features") != std::string::npos, c.features != nullptr) << text;
        // gammu's own program finds the phone's cards, messages and files.
        std::string cards = NkTest_run("gammu -c '" + rc + "' getallmemory ME 2>&1");
        EXPECT_NE(cards.find("Alice Example"), std::string::npos) << cards;
        std::string sms = NkTest_run("gammu -c '" + rc + "' getallsms 2>&1");
        EXPECT_NE(sms.find("Meeting moved to 3pm"), std::string::npos) << sms;
        EXPECT_NE(sms.find("part 2 of 2"), std::string::npos);
        std::string files = NkTest_run("gammu -c '" + rc + "' getfilesystem -flatall 2>&1");
        EXPECT_NE(files.find("Gallery/Tones/Ringer"), std::string::npos) << files;
    }
}

// Deleting the copy's messages must not touch the source, so a second prepare brings them back.
TEST(SimNokia, APreparedPhoneStartsAfreshAndTheSourceStaysUntouched) {
    NkTestDir d;
    std::string rc, err;
    ASSERT_TRUE(SimNokia_prepare("nokia-7210", d.path, rc, err)) << err;
    NkTest_run("gammu -c '" + rc + "' deleteallsms 1 2>&1");
    EXPECT_EQ(NkTest_run("gammu -c '" + rc + "' getallsms 2>&1").find("Meeting moved"), std::string::npos);
    // Preparing again removes the old phone folder before it copies.
    ASSERT_TRUE(SimNokia_prepare("nokia-7210", d.path, rc, err)) << err;
    EXPECT_NE(NkTest_run("gammu -c '" + rc + "' getallsms 2>&1").find("Meeting moved"), std::string::npos);
    // An unknown profile fails, and err names it.
    EXPECT_FALSE(SimNokia_prepare("nokia-9999", d.path, rc, err));
    EXPECT_NE(err.find("nokia-9999"), std::string::npos);
}

} // namespace
