/*
 * Checks the tone-name helpers: a tone extension counts only where its first occurrence ends the
 * name, in any case. On a match the format is written; otherwise it is left alone. The test also
 * checks which format codes have a static name.
 */
#include <gtest/gtest.h>

#include "msoth/msmedia.h"

TEST(MsTone, ExtensionMustEndTheNameAtItsFirstOccurrence) {
    struct Row {
        const char *name;
        int ok;
        int format;
    } rows[] = {
        {"a.mid", 1, MSTONE_MID},
        {"A.MID", 1, MSTONE_MID},
        {".mid", 1, MSTONE_MID}, // four characters are enough
        {"mid", 0, -7},
        {"x.mid.mid", 0, -7}, // the first ".mid" is inside the name
        {"song.edit", 1, MSTONE_EDIT},
        {"ring.rtl", 1, MSTONE_RTL},
        {"t.imy", 1, MSTONE_IMY},
        {"t.Mmf", 1, MSTONE_MMF},
        {"x.mid.mmf", 1, MSTONE_MMF}, // ".mid" does not end it, ".mmf" does
        {"tone", 0, -7},
        {"", 0, -7},
    };
    for (const Row &r : rows) {
        // -7 is no tone format code, so a rejected name must leave it exactly as set here.
        int format = -7;
        EXPECT_EQ(MsTone_isToneFile(r.name, &format), r.ok) << r.name;
        EXPECT_EQ(format, r.format) << r.name;
        // A null format pointer must not change the answer.
        EXPECT_EQ(MsTone_isToneFile(r.name, nullptr), r.ok) << r.name;
    }
    // A null name is rejected before any length is taken.
    EXPECT_EQ(MsTone_isToneFile(nullptr, nullptr), 0);
}

// Only RTL, MID and IMY have names, so MMF, EDIT and 0 all fall through to "unknown".
TEST(MsTone, FormatNames) {
    EXPECT_STREQ(MsTone_formatToName(MSTONE_RTL), "rtx"); // not the extension's text
    EXPECT_STREQ(MsTone_formatToName(MSTONE_MID), "mid");
    EXPECT_STREQ(MsTone_formatToName(MSTONE_IMY), "imy");
    EXPECT_STREQ(MsTone_formatToName(MSTONE_MMF), "unknown");
    EXPECT_STREQ(MsTone_formatToName(MSTONE_EDIT), "unknown");
    EXPECT_STREQ(MsTone_formatToName(0), "unknown");
}
