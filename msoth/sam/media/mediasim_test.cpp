// The media stores and the picture folder against the simulated SGH-P408.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/qelerr.h"
#include "gsmat/othpb.h"
#include "gsmat/testing/testsim.h"
#include "msoth/sam/media/mediastore.h"
#include "msoth/sam/media/picfld.h"
#include "platform/crc32.h"

namespace {

// One limit row for the picture store, which only passes it back through its extra info; no test
// below reads its values.
const MsLogoLimit kLimit[] = {{1, 512, 1, 16, 128, 127, 0}};

// Reads a file of the simulator's data tree as raw bytes. A file that cannot be opened gives an
// empty string, so a comparison against it then fails.
std::string simFile(const char *rel) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/sim/data/p408-media/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Content that can be rebuilt from its size and seed: byte i is (i * 13 + seed) & 0xFF. With seed
// 3 the bytes are 3, 16, 29, 42 and so on. Each upload size passes itself as the seed, so the
// sizes give different bytes.
std::string bytes(int n, int seed) {
    std::string s(n, '\0');
    for (int i = 0; i < n; i++) s[i] = (char)((i * 13 + seed) & 0xFF);
    return s;
}

// A tone store and a picture store on the simulator's terminal, both set to the SamsungP408 build
// and identity before any call. The derived destructor runs before TestSim's, so the stores are
// gone before the terminal they talk to.
struct SimStores : TestSim {
    MediaStore *tone, *pic;
    SimStores() : TestSim("samsung-p408") {
        tone = MediaStore_new(nullptr, MEDIASTORE_TONE, te, nullptr, 0);
        pic = MediaStore_new(nullptr, MEDIASTORE_PICTURE, te, kLimit, 1);
        for (MediaStore *s : {tone, pic}) {
            MediaStore_setVariant(s, MediaVar_get("SamsungP408"));
            MediaStore_setIdentity(s, "SAMSUNG", "SGH-P408", "SGH-P408");
        }
    }
    ~SimStores() {
        MediaStore_delete(tone);
        MediaStore_delete(pic);
    }
    // Reads slot i of a simulated store straight from the handset, bypassing the AT link. A
    // negative length means an empty slot, which becomes "<empty>" so a failed comparison still
    // prints something readable. The 64 KiB buffer bounds the content that can come back.
    std::string slot(int store, int i, std::string *name) {
        char n[128] = "";
        std::string buf(1 << 16, '\0');
        int len = HandsetSim_mediaSlot(sim, store, i, n, sizeof n, buf.data(), (int)buf.size());
        if (name) *name = n;
        return len < 0 ? "<empty>" : buf.substr(0, len);
    }
};

// Drains the list buffer or the read buffer in 333-byte calls until one returns 0 or less, so an
// error ends the loop the same way the end of the data does.
std::string readAll(MsRecItf *itf, bool list) {
    std::string got;
    char buf[333];
    for (int n; (n = list ? MsRecItf_listRead(itf, buf, sizeof buf) : MsRecItf_read(itf, buf, sizeof buf)) > 0;)
        got.append(buf, n);
    return got;
}

} // namespace

// The simulator starts with two melodies, so the listing gives exactly two names. Each new upload
// must land in slot 3 or later.
TEST(MediaOverSim, MelodiesListAndUpload) {
    SimStores s;
    MsRecItf *itf = MediaStore_toItf(s.tone);
    int cap = 0, used = 0, first = 0, last = 0;
    ASSERT_EQ(MsRecItf_getRowInfo(itf, nullptr, &cap, &used, &first, &last), 0) << s.log;
    EXPECT_EQ(cap, 25);
    EXPECT_EQ(used, 2);
    MsToneItem sel = {};
    sel.listInfoOnly = 1;
    int index = 0;
    // first = 1 starts the listing, and first = 0 steps it. The format is derived from the name's
    // extension.
    ASSERT_EQ(MsRecItf_listBeg(itf, &sel, &index, 1), 1);
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(sel.name, "Bell.mmf");
    EXPECT_EQ(sel.format, 4);
    ASSERT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 1);
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(sel.name, "Classic.mid");
    EXPECT_EQ(sel.format, 2);
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 0);

    // The zero-length case still costs one prompt and one pause. For 1300 bytes the pieces are
    // 512, 512 and 276, followed by an empty read: 4 pauses, which is 4000 ms on the virtual
    // clock.
    for (int size : {1300, 1024, 0}) {
        SCOPED_TRACE(size);
        std::string content = bytes(size, size);
        MsToneItem w = {};
        snprintf(w.name, sizeof w.name, "new.tone.mid");
        uint64_t before = QelVos_virtualElapsed();
        // insert = 1 leads to writeNew, where the phone picks the slot and reports it through at.
        ASSERT_EQ(MsRecItf_writeBeg(itf, &w, 0, 1), 0);
        if (size) MsRecItf_write(itf, content.data(), size);
        int at = -1;
        ASSERT_EQ(MsRecItf_writeEnd(itf, &at), 0) << s.log;
        EXPECT_GE(at, 3);
        std::string name;
        EXPECT_EQ(s.slot(1, at, &name), content);
        // The upload drops only the last extension, so "new.tone.mid" arrives as "new.tone".
        EXPECT_EQ(name, "new.tone");
        // One pause per piece and one after the closing prompt.
        EXPECT_EQ(QelVos_virtualElapsed() - before, (uint64_t)((size + 511) / 512 + 1) * 1000);
    }
}

// An upload resets the phone (ATZ): the phone book, which had chosen UCS2,
// sets its character set again before it writes.
TEST(MediaOverSim, UploadResetLeavesNoWriteInTheWrongCharacterSet) {
    // Reading the row info makes the phone book choose UCS2, which the next assertion checks. The
    // melody upload then resets the phone with ATZ.
    SimStores s;
    OthPb *pb = OthPb_new(nullptr, s.mng, s.te);
    ASSERT_NE(pb, nullptr);
    int cap = 0, used = 0, first = 0, last = 0;
    ASSERT_EQ(MsRecItf_getRowInfo(&pb->itf, nullptr, &cap, &used, &first, &last), 0) << s.log;
    ASSERT_EQ(PbTe_getCs(pb->pbTe, nullptr), PBCS_UCS2);
    MsToneItem w = {};
    snprintf(w.name, sizeof w.name, "reset.mid");
    ASSERT_EQ(MsRecItf_writeBeg(MediaStore_toItf(s.tone), &w, 0, 1), 0);
    MsRecItf_write(MediaStore_toItf(s.tone), "abc", 3);
    int at = -1;
    ASSERT_EQ(MsRecItf_writeEnd(MediaStore_toItf(s.tone), &at), 0) << s.log;
    // Forgets the traffic so far, so the checks below see only the phone book's write.
    s.clear();
    // The name holds bytes above 0x7F, so the write depends on the character set being right.
    const std::string card = "BEGIN:VCARD\r\nN:Zo\xC3\xAB\r\nTEL:123\r\nEND:VCARD\r\n";
    ASSERT_EQ(MsRecItf_writeBeg(&pb->itf, nullptr, 30, 0), 0);
    ASSERT_EQ(MsRecItf_write(&pb->itf, card.data(), (int)card.size()), (int)card.size());
    ASSERT_EQ(MsRecItf_writeEnd(&pb->itf, &at), 0);
    std::string rx = s.received();
    size_t cs = rx.find("AT+CSCS=\"UCS2\"");
    ASSERT_NE(cs, std::string::npos) << rx;
    EXPECT_LT(cs, rx.find("AT+CPBW=30,")) << rx;
    OthPb_delete(pb);
}

TEST(MediaOverSim, PictureSlotsListAndUpload) {
    SimStores s;
    MsRecItf *itf = MediaStore_toItf(s.pic);
    MsLogoItem sel = {};
    sel.kind = 1;
    sel.listInfoOnly = 1;
    int index = 0;
    ASSERT_EQ(MsRecItf_listBeg(itf, &sel, &index, 1), 1) << s.log;
    EXPECT_STREQ(sel.name, "Wallpaper.bmp");
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 0);

    std::string content = bytes(2000, 3);
    MsLogoItem w = {};
    w.kind = 1;
    snprintf(w.name, sizeof w.name, "logo.bmp");
    // insert = 0 with index 5 goes to writeAt, and the slot comes back unchanged.
    ASSERT_EQ(MsRecItf_writeBeg(itf, &w, 5, 0), 0);
    MsRecItf_write(itf, content.data(), (int)content.size());
    int at = -1;
    ASSERT_EQ(MsRecItf_writeEnd(itf, &at), 0) << s.log;
    EXPECT_EQ(at, 5);
    std::string name;
    EXPECT_EQ(s.slot(2, 5, &name), content);
    EXPECT_EQ(name, "logo");

    // A name the phone's command line cannot carry never reaches it.
    snprintf(w.name, sizeof w.name, "a\",\"b.bmp");
    s.clear();
    ASSERT_EQ(MsRecItf_writeBeg(itf, &w, 0, 1), 0);
    MsRecItf_write(itf, "x", 1);
    EXPECT_EQ(MsRecItf_writeEnd(itf, &at), ERR_ARG);
    EXPECT_EQ(s.received(), "");
}

// Runs once for each photo header form the simulator can send. Blocks of 300 bytes make each photo
// span several blocks.
TEST(MediaOverSim, PhotosDownloadWithCrcCheck) {
    for (const char *header : {"short", "long"}) {
        SCOPED_TRACE(header);
        SimStores s;
        s.control(std::string("set photo.header ") + header);
        s.control("set photo.block 300");
        MsRecItf *itf = MediaStore_toItf(s.pic);
        MsLogoItem sel = {};
        sel.kind = 16;
        int cap = 0, used = 0, first = 0, last = 0;
        ASSERT_EQ(MsRecItf_getRowInfo(itf, &sel, &cap, &used, &first, &last), 0) << s.log;
        EXPECT_EQ(used, 2);
        int index = 0;
        const char *files[] = {"photos/Photo001.jpg", "photos/Photo002.jpg"};
        for (int i = 0; i < 2; i++) {
            // Without listInfoOnly, each listing step downloads the photo into the list buffer.
            ASSERT_EQ(MsRecItf_listBeg(itf, &sel, &index, i == 0), 1) << s.log;
            EXPECT_EQ(std::string(sel.name), std::string("Photo00") + std::to_string(i + 1) + ".jpg");
            EXPECT_EQ(readAll(itf, true), simFile(files[i]));
        }
        EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 0);

        // A download the phone announces with a wrong CRC; the next one is fine.
        s.control("set media.badcrc 1");
        // The bytes received before the CRC check failed stay in the read buffer.
        EXPECT_EQ(MsRecItf_readBeg(itf, &sel, 2), ERR_CRC);
        EXPECT_EQ(readAll(itf, false), simFile(files[1])); // what came is kept
        EXPECT_EQ(MsRecItf_readBeg(itf, &sel, 2), 1);
        EXPECT_EQ(readAll(itf, false), simFile(files[1]));
        // Only two photos exist, so index 9 is refused.
        EXPECT_EQ(MsRecItf_readBeg(itf, &sel, 9), ERR_REFUSED);
    }
}

TEST(MediaOverSim, PhotoFolderListsAndFetches) {
    TestSim s("samsung-p408");
    PicFld *pf = PicFld_new(nullptr, s.mng, s.te);
    MsFld *fld = PicFld_toMsFld(pf);
    int32_t size = 0;
    // The folder knows no names until it has been listed once.
    EXPECT_EQ(MsFld_getFileBeg(fld, "Photo001.jpg", &size), ERR_NONAME); // nothing listed yet
    MsFldItem it;
    std::vector<MsFldItem> items;
    for (int r = MsFld_listBeg(fld, &it, nullptr); r == 1; r = MsFld_listNext(fld, &it)) items.push_back(it);
    ASSERT_EQ(items.size(), 2u) << s.log;
    EXPECT_STREQ(items[0].name, "Photo001.jpg");
    EXPECT_EQ(items[0].size, 1303u);
    EXPECT_EQ(items[0].type, 'F');
    EXPECT_GE(items[0].modified.year, 2000); // the camera's date
    EXPECT_GE(items[0].modified.month, 1);
    EXPECT_STREQ(items[1].name, "Photo002.jpg");
    EXPECT_EQ(MsFld_getFileBeg(fld, "Photo002.jpg", &size), 1) << s.log;
    EXPECT_EQ(size, 1303);
    std::string got;
    char buf[500];
    for (int n; (n = MsFld_read(fld, buf, sizeof buf)) > 0;) got.append(buf, n);
    EXPECT_EQ(got, simFile("photos/Photo002.jpg"));
    PicFld_delete(pf);
}
