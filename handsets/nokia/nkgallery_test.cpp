// The Nokia6510 tone and picture folders over the phone's own file system on
// the scripted core: the gallery folders by product code found by id, one
// pair of folders per plug-in life, and the models that get the logo record.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

namespace {

// Names of a media listing (names and sizes only).
template <class Sel> std::string names(MsRecItf *itf, Sel sel) {
    sel.listInfoOnly = 1;
    std::string out;
    int index = 0;
    for (int r = MsRecItf_listBeg(itf, &sel, &index, 1); r == 1; r = MsRecItf_listBeg(itf, &sel, &index, 0))
        out += std::string(sel.name) + " ";
    return out;
}

TEST(NokiaGallery, FoldersOfTheProductsGalleryRow) {
    struct Case {
        const char *code;
        int pictureA, pictureB, tones;
    } cases[] = {{"RH-12", 6, 4, 8}, {"NHL-4", 3, 5, 4}, {"NHL-4JX", 4, 3, 5}, {"RM-1", 5, 3, 8}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.code);
        NkPlugged p("Nokia6510", "x", k.code);
        std::vector<NkNode> tree = {{1, -1, true, ""}, {2, 1, true, "Gallery"}};
        const char *folder[10] = {};
        folder[k.pictureA] = "Graphics";
        folder[k.pictureB] = "Images";
        folder[k.tones] = "Tones";
        for (int id = 3; id < 10; id++)
            if (folder[id]) tree.push_back({id, 2, true, folder[id]});
        tree.push_back({20, k.pictureA, false, "op.bmp", NK_FILE_BMP, "BM12"});
        tree.push_back({21, k.pictureB, false, "cam.jpg", NK_FILE_JPEG, "\xFF\xD8xx"});
        tree.push_back({22, k.tones, false, "ring", NK_FILE_MIDI, "MThd"});
        NkPlugFix_pushTree(tree);
        MsRecItf *tones = p.itf<MsRecItf>(MSITF_TONE);
        MsRecItf *pictures = p.itf<MsRecItf>(MSITF_LOGO);
        ASSERT_TRUE(tones && pictures);
        MsToneItem t{};
        EXPECT_EQ(names(tones, t), "ring.mid ");
        MsLogoItem pic{};
        pic.kind = MSLOGO_KIND_PICTURE;
        EXPECT_EQ(names(pictures, pic), "op.bmp ");
        pic.kind = MSLOGO_KIND_PHOTO;
        EXPECT_EQ(names(pictures, pic), "cam.jpg ");
        // One pair of folders for the plug-in's life.
        void *again = nullptr;
        ASSERT_EQ(p.lib.getItf(MSITF_LOGO, &again), 0);
        EXPECT_EQ(again, pictures);
        EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getNextFileFolder 1"), 1) << "the tree is read once";
    }
}

TEST(NokiaGallery, PictureLimitsByProductCode) {
    struct Case {
        const char *code;
        int colour, bpp, width, height;
    } cases[] = {{"NPM-9", 0, 1, 96, 65}, {"RH-9", 1, 8, 96, 65}, {"NHL-8", 1, 16, 320, 240},
                 {"NMM-3", 1, 16, 128, 160}, {"NHL-4", 1, 16, 128, 128}, {"XYZ-1", 1, 16, 128, 128}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.code);
        NkPlugged p("Nokia6510", "x", k.code);
        MsRecItf *pictures = p.itf<MsRecItf>(MSITF_LOGO);
        MsLogoInfo info;
        ASSERT_EQ(MsRecItf_getExtInfo(pictures, &info), 0);
        EXPECT_EQ(info.kinds, 17);
        ASSERT_EQ(info.limitCount, 6);
        EXPECT_EQ(info.limits[2].kind, 1);
        EXPECT_EQ(info.limits[5].format, 0x700);
        EXPECT_EQ(info.limits[0].width * 1000 + info.limits[0].height, k.width * 1000 + k.height);
        EXPECT_EQ(info.defLimit[0], k.colour);
        EXPECT_EQ(info.defLimit[1], k.bpp);
    }
}

} // namespace
