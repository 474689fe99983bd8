/*
 * Checks the media name helpers against tables of names and expected results: picture extensions
 * matched in any case and only at the end of a name, format codes turned back into extension texts
 * with a round trip through both, the folder chosen for a picture kind, limit rows filtered by
 * kind bits within the room given, and vCard names.
 */
#include <gtest/gtest.h>

#include <string>

#include "msoth/mediafile.h"

TEST(MediaFile, PictureExtensionsAndFormatNames) {
    struct Row {
        const char *name;
        int ok;
        int format;
    } rows[] = {
        {"logo.bmp", 1, MSLOGO_FMT_BMP},
        {"LOGO.BMP", 1, MSLOGO_FMT_BMP},
        {"op.wbmp", 1, MSLOGO_FMT_WBMP},
        {"photo.jpg", 1, MSLOGO_FMT_JPG},
        {"photo.JPEG", 1, MSLOGO_FMT_JPG},
        {"a.gif", 1, MSLOGO_FMT_GIF},
        {"a.png", 1, MSLOGO_FMT_PNG},
        {"a.jpg.txt", 0, -7},
        {"bmp", 0, -7},
        {"", 0, -7},
    };
    for (const Row &r : rows) {
        // No call writes -7, so a row expecting -7 shows the format was left untouched on a miss.
        int format = -7;
        EXPECT_EQ(MsLogo_isLogoFile(r.name, &format), r.ok) << r.name;
        EXPECT_EQ(format, r.format) << r.name;
    }
    EXPECT_EQ(MsLogo_isLogoFile(nullptr, nullptr), 0);
    for (int f : {MSLOGO_FMT_WBMP, MSLOGO_FMT_BMP, MSLOGO_FMT_JPG, MSLOGO_FMT_GIF, MSLOGO_FMT_PNG}) {
        // Each format's text, made into a name, maps back to the same format; JPG gives "jpg",
        // since the ".jpeg" row has no name.
        std::string name = std::string("x.") + MsLogo_formatToName(f);
        int back = 0;
        EXPECT_EQ(MsLogo_isLogoFile(name.c_str(), &back), 1) << name;
        EXPECT_EQ(back, f) << name;
    }
    // 4096 is in no row of the table, so the fallback text comes back.
    EXPECT_STREQ(MsLogo_formatToName(4096), "unknown");
}

TEST(MediaFile, FolderOfAKind) {
    const char *const two[] = {"/Images", "/Photos/My photos", nullptr};
    const char *const one[] = {"/picture", nullptr};
    const char *const none[] = {nullptr};
    EXPECT_STREQ(MsLogo_typeToDir(two, MSLOGO_KIND_PICTURE), "/Images");
    EXPECT_STREQ(MsLogo_typeToDir(two, MSLOGO_KIND_PHOTO), "/Photos/My photos");
    // Kind 64 is not a photo, so the first folder is chosen.
    EXPECT_STREQ(MsLogo_typeToDir(two, 64), "/Images");
    // A one-entry list gives its only folder even for photos.
    EXPECT_STREQ(MsLogo_typeToDir(one, MSLOGO_KIND_PHOTO), "/picture");
    EXPECT_EQ(MsLogo_typeToDir(none, 1), nullptr);
    EXPECT_EQ(MsLogo_typeToDir(nullptr, 1), nullptr);
}

TEST(MediaFile, LimitTableCopiesTheKindsAskedWithinRoom) {
    const MsLogoLimit src[] = {
        {1, 512, 1, 16, 128, 128, 0}, {16, 1024, 1, 16, 160, 120, 0}, {64, 3328, 1, 16, 160, 120, 0}};
    MsLogoLimit dst[3] = {};
    // Bits 16 and 64 match the second and third rows but not the first row's kind 1, so two rows
    // are copied, in source order.
    EXPECT_EQ(MsLogo_copyLimitTab(dst, 3, src, 3, 16 | 64), 2);
    EXPECT_EQ(dst[0].kind, 16);
    EXPECT_EQ(dst[0].width, 160);
    EXPECT_EQ(dst[1].format, 3328);
    EXPECT_EQ(MsLogo_copyLimitTab(dst, 1, src, 3, 0xFF), 1); // never past the room given
    // Bit 2 matches no row, so nothing is copied.
    EXPECT_EQ(MsLogo_copyLimitTab(dst, 3, src, 3, 2), 0);
    EXPECT_EQ(MsLogo_copyLimitTab(dst, 3, nullptr, 3, 1), 0);
}

TEST(MediaFile, VcardNames) {
    EXPECT_EQ(MsCard_isVcfFile("001.vcf"), 1);
    EXPECT_EQ(MsCard_isVcfFile("301.VCF"), 1);
    // ".vcf" must end the name; a later suffix makes it no vCard name.
    EXPECT_EQ(MsCard_isVcfFile("a.vcf.bak"), 0);
    EXPECT_EQ(MsCard_isVcfFile("vcf"), 0);
    EXPECT_EQ(MsCard_isVcfFile(nullptr), 0);
}
