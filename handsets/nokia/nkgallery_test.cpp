// The Nokia6510 tone and picture folders over the phone's own file system on
// the scripted core: the gallery folders by product code found by id, one
// pair of folders per plug-in life, and the models that get the logo record.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "handsets/nokia/testing/nkplugfix.h"
#include "base/qelerr.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"

namespace {

// Names of a media listing (names and sizes only).
template <class Sel> std::string names(MsRecItf *itf, Sel sel) {
    // sel is a copy taken by value, so setting listInfoOnly here and the names each step writes
    // into it never reach the caller's item.
    sel.listInfoOnly = 1;
    std::string out;
    int index = 0;
    // The first call passes 1 to start from the top and later calls pass 0 to go on. The loop ends
    // on any result other than 1, whether 0 at the end or a negative error, so a listing that
    // fails partway yields the names gathered so far.
    for (int r = MsRecItf_listBeg(itf, &sel, &index, 1); r == 1; r = MsRecItf_listBeg(itf, &sel, &index, 0))
        out += std::string(sel.name) + " ";
    return out;
}

// Each case names the ids at which that product's gallery row expects the picture, photo and tone
// folders. The phone's tree puts the folders at exactly those ids, so the right files are listed
// only when the store picks its folders by id from the row for the product code.
TEST(NokiaGallery, FoldersOfTheProductsGalleryRow) {
    struct Case {
        const char *code;
        int pictureA, pictureB, tones;
    } cases[] = {{"RH-12", 6, 4, 8}, {"NHL-4", 3, 5, 4}, {"NHL-4JX", 4, 3, 5}, {"RM-1", 5, 3, 8}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.code);
        NkPlugged p("Nokia6510", "x", k.code);
        // Node 1 is the root, with parent -1, and node 2 is "Gallery" under it. Each node gives
        // id, parent, a folder flag and a name, and file nodes add a file type and content.
        std::vector<NkNode> tree = {{1, -1, true, ""}, {2, 1, true, "Gallery"}};
        // Slots 3 to 9 cover every id used in the cases. Slots left null get no folder, so the
        // loop below adds only the three folders the row names.
        const char *folder[10] = {};
        folder[k.pictureA] = "Graphics";
        folder[k.pictureB] = "Images";
        folder[k.tones] = "Tones";
        for (int id = 3; id < 10; id++)
            if (folder[id]) tree.push_back({id, 2, true, folder[id]});
        // Each folder holds one file. The tone folder's "ring" is expected to list as "ring.mid".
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
        // The picture kind lists only the Graphics folder, and the photo kind lists only the
        // Images folder, although both kinds share one picture interface.
        pic.kind = MSLOGO_KIND_PICTURE;
        EXPECT_EQ(names(pictures, pic), "op.bmp ");
        pic.kind = MSLOGO_KIND_PHOTO;
        EXPECT_EQ(names(pictures, pic), "cam.jpg ");
        // One pair of folders for the plug-in's life.
        void *again = nullptr;
        // A second getItf returns the same pointer. The log shows the tree read once across all
        // three listings, so the folder paths are found once and then kept.
        ASSERT_EQ(p.lib.getItf(MSITF_LOGO, &again), 0);
        EXPECT_EQ(again, pictures);
        EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getNextFileFolder 1"), 1) << "the tree is read once";
    }
}

// A gallery folder the phone lacks: that store refuses everything and never
// lists, writes or deletes in the folder the file folder (shared with the
// FTP side) stands in; the folders the phone has keep working.
TEST(NokiaGallery, AMissingGalleryFolderIsRefusedNotTakenFromTheFileFolder) {
    struct Case {
        const char *what;
        // A zero entry adds no folder, so {0, 0, 0} leaves "Gallery" empty.
        int have[3]; // ids of the folders the phone has (0: none)
        bool tones, pictures, photos;
    } cases[] = {
        {"no tone folder (id 8)", {6, 4, 0}, false, true, true},
        {"no photo folder (id 4)", {6, 8, 0}, true, true, false},
        {"no gallery at all", {0, 0, 0}, false, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        NkPlugged p("Nokia6510", "6230", "RH-12");
        // Node 30, "Music", holds the files that must survive. They sit outside the gallery, so
        // only a store that fell back to the file folder could reach them.
        std::vector<NkNode> tree = {{1, -1, true, ""}, {2, 1, true, "Gallery"}, {30, 1, true, "Music"}};
        for (int id : k.have)
            if (id) tree.push_back({id, 2, true, id == 8 ? "Tones" : id == 6 ? "Graphics" : "Images"});
        tree.push_back({31, 30, false, "keep.mid", NK_FILE_MIDI, "MThd-keep"});
        tree.push_back({32, 30, false, "keep.bmp", NK_FILE_BMP, "BM-keep"});
        NkPlugFix_pushTree(tree);
        // The FTP side stands in the user's own folder.
        MsFld *fld = p.itf<MsFld>(MSITF_FLD);
        ASSERT_NE(fld, nullptr);
        ASSERT_GE(MsFld_cd(fld, "Music"), 0);
        MsRecItf *tones = p.itf<MsRecItf>(MSITF_TONE);
        MsRecItf *pictures = p.itf<MsRecItf>(MSITF_LOGO);
        MsToneItem t{};
        // The selectors carry the names of the files in "Music", so a read, write or delete aimed
        // at the current folder would hit them.
        strcpy(t.name, "keep.mid");
        MsLogoItem pic{}, photo{};
        pic.kind = MSLOGO_KIND_PICTURE;
        photo.kind = MSLOGO_KIND_PHOTO;
        strcpy(pic.name, "keep.bmp");
        strcpy(photo.name, "keep.bmp");
        struct Store {
            MsRecItf *itf;
            void *sel;
            bool there;
        } stores[] = {{tones, &t, k.tones}, {pictures, &pic, k.pictures}, {pictures, &photo, k.photos}};
        for (const Store &st : stores) {
            int used = -5, index = 0;
            // used starts at -5 so the check can tell whether it was written.
            int rows = MsRecItf_getRowInfo(st.itf, st.sel, nullptr, &used, nullptr, nullptr);
            if (st.there) {
                EXPECT_EQ(rows, 0);
                EXPECT_EQ(used, 0) << "the gallery folder is empty";
                continue;
            }
            // Each missing store refuses row info, read, write and delete with ERR_NOTSUPP, and
            // its listing returns 0 or less.
            EXPECT_EQ(rows, ERR_NOTSUPP);
            EXPECT_LE(MsRecItf_listBeg(st.itf, st.sel, &index, 1), 0) << "nothing listed";
            EXPECT_EQ(MsRecItf_readBeg(st.itf, st.sel, -1), ERR_NOTSUPP);
            EXPECT_EQ(MsRecItf_writeBeg(st.itf, st.sel, -1, 0), ERR_NOTSUPP);
            EXPECT_EQ(MsRecItf_del(st.itf, st.sel, -1), ERR_NOTSUPP);
        }
        // No deleteFile or addFilePart call appears in the log, so no refused operation reached
        // the phone's files.
        std::string calls = NkPlugFix_calls();
        EXPECT_EQ(NkPlugFix_count(calls, "deleteFile"), 0) << calls;
        EXPECT_EQ(NkPlugFix_count(calls, "addFilePart"), 0) << calls;
        MsFldItem item;
        // Going to the root and back into "Music" lists the folder afresh. Both files must still
        // be there, in tree order.
        ASSERT_GE(MsFld_cd(fld, "/"), 0);
        ASSERT_GE(MsFld_cd(fld, "Music"), 0);
        std::string left;
        for (int r = MsFld_listBeg(fld, &item, nullptr); r > 0; r = MsFld_listNext(fld, &item))
            left += std::string(item.name) + " ";
        EXPECT_EQ(left, "keep.mid keep.bmp ");
    }
}

// Every code gets kinds 17 and six limit rows. Row 0's size and the default colour and depth
// follow the product code, and the unknown XYZ-1 gets the same values as NHL-4.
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
        // Width and height are packed into one number, so a single check covers both: 96 wide by
        // 65 high gives 96065.
        EXPECT_EQ(info.limits[0].width * 1000 + info.limits[0].height, k.width * 1000 + k.height);
        EXPECT_EQ(info.defLimit[0], k.colour);
        EXPECT_EQ(info.defLimit[1], k.bpp);
    }
}

} // namespace
