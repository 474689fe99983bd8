// Tests of the E700-family tone and picture stores over the file folder and
// the scripted phone: cached listings, reads, new items only, deletes, and
// names that must stay inside the store's folder.
#include "msoth/sam/fs/fsmedia.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "msoth/sam/fs/fsfld.h"
#include "msoth/sam/fs/testing/e700test.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

class FsMediaTest : public E700PhoneTest {
protected:
    ItfMng *mng = nullptr;
    FsFld *fld = nullptr;
    FsTone *toneObj = nullptr;
    FsLogo *logoObj = nullptr;
    MsRecItf *tone = nullptr;
    MsRecItf *logo = nullptr;

    void SetUp() override {
        E700PhoneTest::SetUp();
        // The tone folder holds two tone files, a text file and a directory named like a tone, so
        // listings show which entries the tone store skips.
        phone->addFile("/Sounds/My sounds/a.mid", "MThd-a");
        phone->addFile("/Sounds/My sounds/b.txt", "text");
        phone->addFile("/Sounds/My sounds/c.mmf", "MMMD-c");
        phone->addDir("/Sounds/My sounds/sub.mid");
        phone->addFile("/Images/logo.bmp", "BM-logo");
        phone->addFile("/Photos/My photos/p1.jpg", "JPEG-1");
        mng = ItfMng_new(12);
        fld = FsFld_new(nullptr, mng, te);
        // With the folder rooted at the phone's root, the store folders resolve to the paths the
        // tests check, such as /Sounds/My sounds/new.imy.
        FsFld_setRoot(fld, "/");
        int count = 0;
        const MsLogoLimit *limits = FsLogo_limits(&count);
        // Both stores use the plain folder spellings (utf8Names 0), the shared folder, and the
        // rules set when FsMedia_setRules is not called.
        toneObj = FsTone_new(nullptr, mng, FsFld_toMsFld(fld), FsTone_info(), FsTone_dirs(0));
        logoObj = FsLogo_new(nullptr, mng, FsFld_toMsFld(fld), limits, count, FsLogo_dirs(0));
        tone = FsTone_toItf(toneObj);
        logo = FsLogo_toItf(logoObj);
        // Setup traffic is dropped, so countListings and the command checks see only what a test
        // itself sends.
        phone->commands.clear();
    }
    void TearDown() override {
        // Teardown runs in reverse order of creation: the stores use the folder, and all three are
        // registered with the manager.
        FsTone_delete(toneObj);
        FsLogo_delete(logoObj);
        FsFld_delete(fld);
        ItfMng_delete(mng);
        E700PhoneTest::TearDown();
    }
    // Reads through rd in 64-byte pieces and joins them until rd returns 0 or less; a negative
    // answer ends the loop like the end of the content does.
    std::string drain(int (*rd)(MsRecItf *, void *, int), MsRecItf *itf) {
        std::string out;
        char buf[64];
        int n;
        while ((n = rd(itf, buf, sizeof buf)) > 0) out.append(buf, n);
        return out;
    }
    int countListings() const {
        int n = 0;
        // Each command that starts with +FSDI counts as one listing of a folder.
        for (const std::string &c : phone->commands) n += c.rfind("+FSDI", 0) == 0;
        return n;
    }
};

TEST_F(FsMediaTest, TonesListOnlyToneFilesAndReadTheirContent) {
    MsToneItem sel;
    memset(&sel, 0, sizeof sel);
    std::vector<std::pair<std::string, int>> seen;
    std::vector<std::string> content;
    int index = 0;
    // A first argument of 1 starts the listing and 0 steps on; the loop stops at the first answer
    // other than 1.
    for (int r = MsRecItf_listBeg(tone, &sel, &index, 1); r == 1; r = MsRecItf_listBeg(tone, &sel, &index, 0)) {
        // File stores name their items rather than number them, so every listed item has index -1.
        EXPECT_EQ(index, -1);
        seen.emplace_back(sel.name, sel.format);
        content.push_back(drain([](MsRecItf *i, void *b, int n) { return MsRecItf_listRead(i, b, n); }, tone));
    }
    // b.txt and the directory sub.mid are not tone files and are left out.
    std::vector<std::pair<std::string, int>> want = {{"a.mid", MSTONE_MID}, {"c.mmf", MSTONE_MMF}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(content, (std::vector<std::string>{"MThd-a", "MMMD-c"}));
}

TEST_F(FsMediaTest, ToneListingIsCachedUntilAWriteOrDelete) {
    MsToneItem sel;
    memset(&sel, 0, sizeof sel);
    // With listInfoOnly set, the listing gives names and sizes but no content.
    sel.listInfoOnly = 1;
    int index = 0;
    ASSERT_EQ(MsRecItf_listBeg(tone, &sel, &index, 1), 1);
    // 6 is the length of "MThd-a".
    EXPECT_EQ(sel.size, 6);
    EXPECT_EQ(MsRecItf_listRead(tone, (void *)"x", 1), 0) << "names only: no content";
    // A second listing from the start reuses the cached one, so still only one +FSDI is sent.
    ASSERT_EQ(MsRecItf_listBeg(tone, &sel, &index, 1), 1);
    EXPECT_EQ(countListings(), 1);

    MsToneItem item;
    memset(&item, 0, sizeof item);
    strcpy(item.name, "new.imy");
    item.size = 4;
    // With the E700 rules writeBeg only inserts, so a call with insert clear is refused.
    EXPECT_EQ(MsRecItf_writeBeg(tone, &item, 0, 0), ERR_NOTSUPP) << "replacing is not offered";
    // Index -1 with insert set creates a new file named by item.name.
    ASSERT_EQ(MsRecItf_writeBeg(tone, &item, -1, 1), 0);
    ASSERT_EQ(MsRecItf_write(tone, "BEGI", 4), 4);
    int slot = 0;
    EXPECT_EQ(MsRecItf_writeEnd(tone, &slot), 1);
    EXPECT_EQ(phone->file("/Sounds/My sounds/new.imy"), "BEGI");
    int cap = 0, used = 0, first = 0, last = 0;
    // The write made the cached listing stale, so this listing reads the folder from the phone
    // again.
    ASSERT_EQ(MsRecItf_listBeg(tone, &sel, &index, 1), 1);
    EXPECT_EQ(countListings(), 2);
    // used is 3 (a.mid, c.mmf and new.imy), and capacity and the index range come back as -1.
    EXPECT_EQ(MsRecItf_getRowInfo(tone, &sel, &cap, &used, &first, &last), 0);
    EXPECT_EQ(cap, -1);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);

    // The item is deleted by its name, with index -1.
    EXPECT_EQ(MsRecItf_del(tone, &item, -1), 0);
    EXPECT_FALSE(phone->hasFile("/Sounds/My sounds/new.imy"));
    // The delete drops the cache as well, and used falls back to 2.
    EXPECT_EQ(MsRecItf_getRowInfo(tone, &sel, &cap, &used, &first, &last), 0);
    EXPECT_EQ(used, 2);
}

TEST_F(FsMediaTest, PicturesListByKindAndRefusePhotoUploads) {
    struct {
        int kind;
        const char *name;
        int format;
    } cases[] = {
        {MSLOGO_KIND_PICTURE, "logo.bmp", MSLOGO_FMT_BMP},
        {MSLOGO_KIND_PHOTO, "p1.jpg", MSLOGO_FMT_JPG},
    };
    // Each kind lists its own folder: kind 1 lists /Images and kind 16 lists /Photos/My photos.
    // Each holds one file, so the second step ends with 0.
    for (auto &c : cases) {
        MsLogoItem sel;
        memset(&sel, 0, sizeof sel);
        sel.kind = c.kind;
        sel.listInfoOnly = 1;
        int index = 0;
        ASSERT_EQ(MsRecItf_listBeg(logo, &sel, &index, 1), 1) << c.kind;
        EXPECT_STREQ(sel.name, c.name);
        EXPECT_EQ(sel.format, c.format);
        EXPECT_EQ(MsRecItf_listBeg(logo, &sel, &index, 0), 0);
    }
    MsLogoItem sel;
    memset(&sel, 0, sizeof sel);
    // Kind 4 has no folder, so its listing is refused.
    sel.kind = 4;
    int index = 0;
    EXPECT_EQ(MsRecItf_listBeg(logo, &sel, &index, 1), ERR_NOTSUPP);
    sel.kind = MSLOGO_KIND_PHOTO;
    strcpy(sel.name, "shot.jpg");
    // The E700 rules make kind 16 read-only, so an upload there is refused.
    EXPECT_EQ(MsRecItf_writeBeg(logo, &sel, -1, 1), ERR_REFUSED);
    sel.kind = MSLOGO_KIND_PICTURE;
    ASSERT_EQ(MsRecItf_writeBeg(logo, &sel, -1, 1), 0);
    // Under kind 1 the .jpg name is stored as written in the picture folder, with its content.
    MsRecItf_write(logo, "JPEG", 4);
    int slot = 0;
    EXPECT_EQ(MsRecItf_writeEnd(logo, &slot), 1);
    EXPECT_EQ(phone->file("/Images/shot.jpg"), "JPEG");

    MsLogoInfo info;
    ASSERT_EQ(MsRecItf_getExtInfo(logo, &info), 0);
    // 17 is kinds 1 and 16 together (1 | 16).
    EXPECT_EQ(info.kinds, 17);
    ASSERT_EQ(info.limitCount, 2);
    // The limit rows are the ones from FsLogo_limits that were passed to FsLogo_new.
    EXPECT_EQ(info.limits[0].format, 12032);
    EXPECT_EQ(info.limits[1].width, 160);
}

TEST_F(FsMediaTest, ReadsByNameAndRefusesNamesOutsideTheFolder) {
    MsToneItem sel;
    memset(&sel, 0, sizeof sel);
    strcpy(sel.name, "a.mid");
    // A read by name takes index -1 and answers 1; the format comes from the extension and the
    // size from the file.
    ASSERT_EQ(MsRecItf_readBeg(tone, &sel, -1), 1);
    EXPECT_EQ(sel.format, MSTONE_MID);
    EXPECT_EQ(sel.size, 6);
    EXPECT_EQ(drain([](MsRecItf *i, void *b, int n) { return MsRecItf_read(i, b, n); }, tone), "MThd-a");

    // Names that leave the folder, are empty or would end the command: refused
    // before anything reaches the phone. A name without a tone extension
    // cannot be read as a tone.
    struct {
        const char *name;
        int read, del, write;
    } cases[] = {
        {"b.txt", ERR_ARG, 0, 0},
        {"", ERR_ARG, ERR_ARG, ERR_ARG},
        {"../../Images/x.mid", ERR_ARG, ERR_ARG, ERR_ARG},
        {"/Sounds/a.mid", ERR_ARG, ERR_ARG, ERR_ARG},
        {"sub\\a.mid", ERR_ARG, ERR_ARG, ERR_ARG},
        {"q\".mid", ERR_ARG, ERR_ARG, 0},
    };
    for (auto &c : cases) {
        snprintf(sel.name, sizeof sel.name, "%s", c.name);
        phone->commands.clear();
        EXPECT_EQ(MsRecItf_readBeg(tone, &sel, -1), c.read) << c.name;
        EXPECT_EQ(MsRecItf_writeBeg(tone, &sel, -1, 1), c.write) << c.name;
        // No command starting with +FSF may reach the phone for any of these names.
        for (const std::string &cmd : phone->commands) EXPECT_EQ(cmd.find("+FSF"), std::string::npos) << c.name;
        EXPECT_EQ(MsRecItf_del(tone, &sel, -1), c.del) << c.name;
    }
    MsToneItem item;
    memset(&item, 0, sizeof item);
    strcpy(item.name, "q\".mid");
    ASSERT_EQ(MsRecItf_writeBeg(tone, &item, -1, 1), 0);
    EXPECT_EQ(MsRecItf_writeEnd(tone, nullptr), ERR_ARG) << "a quote must not end the command";
}

TEST_F(FsMediaTest, FixedAnswers) {
    int v = 0;
    // The file stores work in storage 2; setting 0 or 2 succeeds and setting 1 is refused.
    EXPECT_EQ(MsRecItf_getWorkStor(tone, &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(MsRecItf_setWorkStor(logo, 2), 0);
    EXPECT_EQ(MsRecItf_setWorkStor(logo, 0), 0);
    EXPECT_EQ(MsRecItf_setWorkStor(logo, 1), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getOpSupp(tone, &v), 0);
    // 158 is the opSupp value of the E700 rules.
    EXPECT_EQ(v, 158);
    MsToneInfo info;
    ASSERT_EQ(MsRecItf_getExtInfo(tone, &info), 0);
    EXPECT_EQ(info.formats, 22);
    EXPECT_EQ(info.flag, 0);
    for (MsRecItf *itf : {tone, logo}) {
        EXPECT_EQ(MsRecItf_delAll(itf), ERR_NOTSUPP);
        EXPECT_EQ(MsRecItf_send(itf, 0, nullptr), ERR_NOTSUPP);
        EXPECT_EQ(MsRecItf_getCtrl(itf, 0, nullptr, 0), ERR_NOTSUPP);
        EXPECT_EQ(MsRecItf_setCtrl(itf, 0, nullptr), ERR_NOTSUPP);
    }
}

// With the link failing, the folder read behind the first listing fails, and listBeg returns that
// error.
TEST_F(FsMediaTest, LinkFaultEndsTheListing) {
    FakeSock_setLinkFault(fs, ERR_CLOSED);
    MsToneItem sel;
    memset(&sel, 0, sizeof sel);
    int index = 0;
    EXPECT_EQ(MsRecItf_listBeg(tone, &sel, &index, 1), ERR_CLOSED);
}

} // namespace
