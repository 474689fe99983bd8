// Tests of the family table: a profile's family key picks the command tables
// of the family modules, several kinds may be named, an unknown one is reported.
#include "sim/simfamily.h"

#include <gtest/gtest.h>

#include "sim/testphone.h"

namespace {

bool answers(TestPhone &p, const char *cmd) {
    return p.send(std::string(cmd) + "\r").find("ERROR") == std::string::npos;
}

TEST(SimFamily, FamilyKeyPicksTheTables) {
    struct Case {
        const char *family;
        bool known;
        bool fs, media; // +FSIF of the E700 kind, +MELR=? of the AT-command kind
    } cases[] = {
        {"", true, false, false},
        {"samsung-b", true, true, false},
        {"samsung-a", true, false, true},
        {"samsung-a;samsung-b", true, true, true},
        {"nokia-x;samsung-b", false, true, false},
        {"no-such", false, false, false},
    };
    for (const auto &c : cases) {
        SimProfile prof = SimProfile_builtin();
        prof.values["family"] = c.family;
        TestRecorder out;
        SimEngine e(prof, out);
        EXPECT_EQ(SimFamily_register(e), c.known) << c.family;
        TestPhone p(prof);
        EXPECT_TRUE(answers(p, "AT+CGMI")) << c.family;
        EXPECT_EQ(answers(p, "AT+FSIF"), c.fs) << c.family;
        EXPECT_EQ(answers(p, "AT+MELR=?"), c.media) << c.family;
    }
}

} // namespace
