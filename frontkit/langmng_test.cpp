// Language texts: the chosen language's file, the defaults, and names that
// would leave the language folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/qelerr.h"
#include "linkkeeper/testing/workdir.h"
#include "frontkit/langmng.h"

namespace {

TEST(Languages, TextsOfTheChosenLanguageElseTheDefault) {
    TestWorkDir dir{{nullptr}};
    std::filesystem::create_directories("language");
    std::ofstream("language/english.dat") << "[Texts]\nReady=Ready to serve\n";
    std::ofstream("language/deutsch.dat") << "[Texts]\nReady=Bereit\n";
    // The folder is given with a trailing backslash and the extension without a dot.
    ASSERT_EQ(LangMng_init(nullptr, "language\\", "dat"), 0);
    char out[64];
    // Two .dat files give 2, listed in sorted order.
    EXPECT_EQ(LangMng_listLang(out, sizeof out), 2);
    EXPECT_STREQ(out, "deutsch,english");
    EXPECT_EQ(LangMng_setLang("deutsch"), 0);
    LangMng_get("Ready", "?", out, sizeof out);
    EXPECT_STREQ(out, "Bereit");
    LangMng_get("Missing", "fallback", out, sizeof out);
    EXPECT_STREQ(out, "fallback");
    // This is refused by the '/' check before any file lookup, so deutsch stays chosen.
    EXPECT_EQ(LangMng_setLang("../english"), ERR_ARG);
    // The failed choice clears deutsch as well, so the lookup below returns the default rather
    // than "Bereit".
    EXPECT_EQ(LangMng_setLang("klingon"), ERR_NOTFOUND);
    LangMng_get("Ready", "default", out, sizeof out);
    EXPECT_STREQ(out, "default");
    LangMng_exit();
}

} // namespace
