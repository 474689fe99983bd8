/*
 * Drives a MediaStore through its MsRecItf interface against a simulated Samsung phone and checks
 * the AT commands it sends, what it parses from the replies and the errors it returns. Each test
 * builds a Store fixture, arranges the phone's slots, photos or raw replies, and calls the
 * interface. It then compares the results, the recorded command list, the uploaded bytes and the
 * virtual time spent. Row tables cover how builds and models differ. The helpers fill slots, list
 * tones by name only, and write a tone in chunks.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/qelerr.h"
#include "msoth/sam/media/mediastore.h"
#include "base/qelvos.h"
#include "sim/families/samsung/testing/sammediaphone.h"

namespace {

// The one-entry limit table for picture stores; the store keeps the pointer rather than a copy, so
// this must be static, and the info test compares the returned pointer with it.
const MsLogoLimit kLimit[] = {{1, 512, 1, 16, 128, 127, 0}};

// Fixture that pairs a simulated phone with a store on its terminal. The phone is declared first,
// so it exists before the store is made and outlives it.
struct Store {
    SamMediaPhone phone;
    MediaStore *ms = nullptr;
    MsRecItf *itf = nullptr;
    // The variant is set before the identity because the identity derives the model code from the
    // chosen build; the model text is passed as both model and model id.
    Store(int kind, const char *build = "SamsungP408", const char *model = "SGH-P408") {
        ms = MediaStore_new(nullptr, kind, phone.te, kLimit, 1);
        MediaStore_setVariant(ms, MediaVar_get(build));
        MediaStore_setIdentity(ms, "SAMSUNG", model, model);
        itf = MediaStore_toItf(ms);
    }
    ~Store() { MediaStore_delete(ms); }
};

// A phone's slots: a name, "!" for a slot whose item the phone will not read
// out; the slots not named are empty and (as on these phones) answer OK.
void fillSlots(SamMediaPhone &phone, int store, std::map<int, std::string> slots) {
    // With "ok", slots that are not named answer OK as empty. A "!" entry becomes a locked slot
    // that the phone will not read out.
    phone.set("media.empty", "ok");
    for (const auto &s : slots)
        phone.slot(store, s.first, s.second == "!" ? "locked" : s.second, "", s.second == "!");
}

// One listed tone: slot index, name and the format the store derived from the name.
struct Listed {
    int index;
    std::string name;
    int format;
};

// Lists names only (listInfoOnly set). The first call passes 1 to start and later calls pass 0 to
// continue. Only a result of 1 adds an entry, so 0 (end) and any negative error both simply stop
// the loop.
std::vector<Listed> listTones(MsRecItf *itf) {
    std::vector<Listed> out;
    MsToneItem sel = {};
    sel.listInfoOnly = 1;
    int index = 0;
    for (int r = MsRecItf_listBeg(itf, &sel, &index, 1); r == 1; r = MsRecItf_listBeg(itf, &sel, &index, 0))
        out.push_back({index, sel.name, sel.format});
    return out;
}

} // namespace

// Worked row: SamsungV200 with SGH-X450 gives model code 4, so tones report formats 6 and ops 130
// (not code 2), and pictures report kinds 1 and ops 159. SamsungE600 with SGH-X450 gives code 0
// because that build knows codes 1 and 2 only.
TEST(MediaStore, BuildsAndModelsChooseInformationAndOperations) {
    struct Row {
        const char *build, *model;
        int code, toneFormats, toneOps, picKinds, picOps;
    } rows[] = {
        {"SamsungP408", "SGH-P408", 0, 4, 130, 17, 130}, {"SamsungV200", "SGH-V200", 2, 4, 131, 17, 159},
        {"SamsungV200", "SGH-X450", 4, 6, 130, 1, 159},  {"SamsungV200", "sgh-x458", 4, 6, 130, 1, 159},
        {"SamsungV200", "SGH-D410", 5, 4, 130, 17, 159}, {"SamsungV200", "SGH-52DREAMSP18", 6, 4, 130, 17, 159},
        {"SamsungV200", "SGH-C100", 1, 4, 130, 17, 130}, {"SamsungE600", "SGH-E600", 0, 4, 131, 17, 143},
        {"SamsungE600", "SGH-X450", 0, 4, 131, 17, 143}, // knows codes 1 and 2 only
        {"SamsungE600", "SGH-V208", 2, 4, 131, 17, 143}, {"SamsungS300", "SGH-S300", 0, 4, 131, 1, 143},
        {"SamsungC100", "SGH-C100", 1, 4, 130, 1, 143},  {"SamsungC100", "SGH-E700", 2, 4, 131, 1, 143},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.build) + " " + r.model);
        Store tone(MEDIASTORE_TONE, r.build, r.model), pic(MEDIASTORE_PICTURE, r.build, r.model);
        EXPECT_EQ(MediaStore_getModelCode(tone.ms), r.code);
        MsToneInfo ti = {};
        ASSERT_EQ(MsRecItf_getExtInfo(tone.itf, &ti), 0);
        EXPECT_EQ(ti.formats, r.toneFormats);
        EXPECT_EQ(ti.flag, 1);
        int bits = 0;
        MsRecItf_getOpSupp(tone.itf, &bits);
        EXPECT_EQ(bits, r.toneOps);
        MsLogoInfo li = {};
        ASSERT_EQ(MsRecItf_getExtInfo(pic.itf, &li), 0);
        EXPECT_EQ(li.kinds, r.picKinds);
        EXPECT_EQ(li.limits, kLimit);
        EXPECT_EQ(li.limitCount, 1);
        MsRecItf_getOpSupp(pic.itf, &bits);
        EXPECT_EQ(bits, r.picOps);
        // Info and operation bits come from the build data alone: no command reaches the phone.
        EXPECT_TRUE(tone.phone.cmds.empty());
    }
    // A build name missing from the table yields NULL.
    EXPECT_EQ(MediaVar_get("SamsungE700"), nullptr);
}

// Storage 2 is reported and only 0 and 2 are accepted. Operations the store does not offer return
// ERR_NOTSUPP. Reading a tone returns ERR_REFUSED. Write calls before any writeBeg return
// ERR_NOTOPEN. listRead and read with nothing open return 0 bytes.
TEST(MediaStore, StorageAndUnofferedSlots) {
    Store s(MEDIASTORE_TONE);
    int stor = 0;
    EXPECT_EQ(MsRecItf_getWorkStor(s.itf, &stor), 0);
    EXPECT_EQ(stor, 2);
    EXPECT_EQ(MsRecItf_setWorkStor(s.itf, 0), 0);
    EXPECT_EQ(MsRecItf_setWorkStor(s.itf, 2), 0);
    EXPECT_EQ(MsRecItf_setWorkStor(s.itf, 1), ERR_ARG);
    EXPECT_EQ(MsRecItf_getExtInfo(s.itf, nullptr), ERR_ARG);
    EXPECT_EQ(MsRecItf_delAll(s.itf), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_send(s.itf, 0, nullptr), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getCtrl(s.itf, 1, nullptr, 0), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_setCtrl(s.itf, 1, nullptr), ERR_NOTSUPP);
    MsToneItem sel = {};
    EXPECT_EQ(MsRecItf_del(s.itf, &sel, 1), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_readBeg(s.itf, &sel, 1), ERR_REFUSED);
    EXPECT_EQ(MsRecItf_write(s.itf, "x", 1), ERR_NOTOPEN);
    int index = 0;
    EXPECT_EQ(MsRecItf_writeEnd(s.itf, &index), ERR_NOTOPEN);
    char buf[8];
    EXPECT_EQ(MsRecItf_listRead(s.itf, buf, sizeof buf), 0);
    EXPECT_EQ(MsRecItf_read(s.itf, buf, sizeof buf), 0);
}

TEST(MediaStore, MelodySlotsAreQueriedAndListedByName) {
    Store s(MEDIASTORE_TONE);
    // Slot 2 is locked, and slot 25 is the last of the 25 slots; the other slots are empty.
    fillSlots(s.phone, SIM_MEDIA_MELODY, {{1, "ring"}, {2, "!"}, {3, "song.mid"}, {25, "x.imy"}});
    // Phones write the values right after the colon or after a blank.
    s.phone.set("media.colon", "tight");
    int cap = 0, used = 0, first = 0, last = 0;
    // With no selector the tone query sends +MELR? and then +MELR=1 to +MELR=25, 26 commands in
    // all. The empty slots count as used, so only the locked one is missing from 24.
    ASSERT_EQ(MsRecItf_getRowInfo(s.itf, nullptr, &cap, &used, &first, &last), 0);
    EXPECT_EQ(cap, 25);
    EXPECT_EQ(used, 24); // every slot but the refused one
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 25);
    ASSERT_EQ(s.phone.cmds.size(), 26u);
    EXPECT_EQ(s.phone.cmds[0], "+MELR?");
    EXPECT_EQ(s.phone.cmds[25], "+MELR=25");

    // A second query must not double the names.
    ASSERT_EQ(MsRecItf_getRowInfo(s.itf, nullptr, &cap, &used, &first, &last), 0);
    s.phone.cmds.clear();
    // Listing right after the query uses the names the query gathered and sends nothing.
    std::vector<Listed> got = listTones(s.itf);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(s.phone.cmds.empty()); // the names were known
    EXPECT_EQ(got[0].index, 1);
    EXPECT_EQ(got[0].name, "ring");
    // Formats follow the name's extension: no extension 4, song.mid 2, x.imy 16.
    EXPECT_EQ(got[0].format, 4); // no tone extension
    EXPECT_EQ(got[1].index, 3);
    EXPECT_EQ(got[1].format, 2);
    EXPECT_EQ(got[2].index, 25);
    EXPECT_EQ(got[2].format, 16);

    // A later listing still finds the tones: it asks the phone again.
    got = listTones(s.itf);
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(s.phone.cmds.size(), 26u);
}

// Tones can be listed by name only: a content listing or a null selector is refused, and
// continuing before any start returns ERR_NOTOPEN.
TEST(MediaStore, MelodyListingErrors) {
    Store s(MEDIASTORE_TONE);
    fillSlots(s.phone, SIM_MEDIA_MELODY, {});
    MsToneItem sel = {};
    int index = 0;
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), ERR_REFUSED); // content cannot be listed
    EXPECT_EQ(MsRecItf_listBeg(s.itf, nullptr, &index, 1), ERR_REFUSED);
    sel.listInfoOnly = 1;
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), ERR_NOTOPEN); // no listing started
    // With every slot empty the start still runs the full 26-command query and returns 0 (no
    // items).
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), 0);           // all slots empty
    EXPECT_TRUE(s.phone.cmds.size() == 26u);

    // A link that drops in the middle of the query ends it with the fault.
    Store d(MEDIASTORE_TONE);
    fillSlots(d.phone, SIM_MEDIA_MELODY, {});
    // The link fault is set when +MELR=3 arrives, so the query stops partway and getRowInfo passes
    // ERR_CLOSED up to the caller.
    d.phone.onCommand = [&](const std::string &c) {
        if (c == "+MELR=3") FakeSock_setLinkFault(d.phone.fs, ERR_CLOSED);
        return false;
    };
    int cap = 0, used = 0, first = 0, last = 0;
    EXPECT_EQ(MsRecItf_getRowInfo(d.itf, nullptr, &cap, &used, &first, &last), ERR_CLOSED);
}

TEST(MediaStore, C100ReadsOneMoreLineAfterARefusedSlot) {
    // The C100 follows an error with one more line before the next slot.
    for (const char *build : {"SamsungC100", "SamsungP408"}) {
        SCOPED_TRACE(build);
        Store s(MEDIASTORE_TONE, build, "SGH-C100");
        bool c100 = std::string(build) == "SamsungC100";
        fillSlots(s.phone, SIM_MEDIA_MELODY, {{1, "a"}, {2, "!"}, {3, "c"}});
        if (c100) s.phone.set("media.errline", "1");
        int cap = 0, used = 0, first = 0, last = 0;
        ASSERT_EQ(MsRecItf_getRowInfo(s.itf, nullptr, &cap, &used, &first, &last), 0);
        EXPECT_EQ(used, 24);
        std::vector<Listed> got = listTones(s.itf);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].name, "c");
    }
}

// Slot pictures (kind 1) listed with no earlier row query trigger the +IMGR? query first. A null
// selector here gives ERR_ARG, unlike the ERR_REFUSED from the tone store.
TEST(MediaStore, SlotPicturesListedBeforeAnyRowInfoStartWithTheQuery) {
    Store s(MEDIASTORE_PICTURE);
    fillSlots(s.phone, SIM_MEDIA_PICTURE, {{2, "wallpaper"}});
    MsLogoItem sel = {};
    sel.kind = 1;
    int index = 0;
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), ERR_REFUSED); // slot content cannot be listed
    sel.listInfoOnly = 1;
    ASSERT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), 1);
    EXPECT_EQ(s.phone.cmds[0], "+IMGR?");
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(sel.name, "wallpaper");
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), 0);
    EXPECT_EQ(MsRecItf_listBeg(s.itf, nullptr, &index, 1), ERR_ARG);
}

namespace {

// A phone with slots 1 to 4 of both stores taken: an upload that leaves the
// slot to the phone goes to slot 5.
void takeFourSlots(SamMediaPhone &phone) {
    // Each taken slot gets a name and content "x" in both the melody and the picture store.
    for (int store : {SIM_MEDIA_MELODY, SIM_MEDIA_PICTURE})
        for (int i = 1; i <= 4; i++) phone.slot(store, i, "old" + std::to_string(i), "x");
}

// Writes a tone in 300-byte pieces, for example 1025 bytes as 300, 300, 300 and 125, and ignores
// each write's result. It returns the writeBeg error at once, otherwise the writeEnd result, which
// also sets *index.
int writeTone(MsRecItf *itf, const char *name, const std::string &content, int *index, int insert = 1, int at = 0) {
    MsToneItem sel = {};
    snprintf(sel.name, sizeof sel.name, "%s", name);
    int r = MsRecItf_writeBeg(itf, &sel, at, insert);
    if (r < 0) return r;
    // The caller's record may be gone before the write ends.
    memset(&sel, 'Z', sizeof sel);
    for (size_t at2 = 0; at2 < content.size(); at2 += 300)
        MsRecItf_write(itf, content.data() + at2, (int)std::min<size_t>(300, content.size() - at2));
    return MsRecItf_writeEnd(itf, index);
}

} // namespace

// The P408 pause is 1000 ms per piece of at most 512 bytes plus one after the closing prompt: 1025
// bytes make 512, 512 and 1, so 4000 ms, and 512 bytes make 2000 ms. E600 and C100 do not pause.
TEST(MediaStore, MelodyUploadSendsPiecesAfterPromptsWithLengthAndCrc) {
    struct Row {
        const char *build;
        int size;
        uint64_t pauses; // ms of fixed waits
    } rows[] = {
        {"SamsungP408", 1025, 4000}, // 512, 512, 1, and the pause after the closing prompt
        {"SamsungP408", 512, 2000},
        {"SamsungE600", 1025, 0},
        {"SamsungC100", 10, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.build) + " " + std::to_string(r.size));
        Store s(MEDIASTORE_TONE, r.build);
        takeFourSlots(s.phone);
        std::string content = testBytes(r.size);
        uint64_t before = QelVos_virtualElapsed();
        int index = -1;
        ASSERT_EQ(writeTone(s.itf, "a.b.c", content, &index), 0)
            << s.phone.log << s.phone.cmdList() << s.phone.data.size();
        // Four slots are taken, so the phone puts the new tone in slot 5.
        EXPECT_EQ(index, 5);
        ASSERT_EQ(s.phone.cmds.size(), 2u);
        EXPECT_EQ(s.phone.cmds[0], "Z");
        // Slot 0 leaves the choice to the phone. The name "a.b.c" is sent as "a.b" with format 4,
        // followed by the byte count, a blank, the CRC-32 and a trailing blank.
        EXPECT_EQ(s.phone.cmds[1],
                  "+MELW=0,\"a.b\",4," + std::to_string(r.size) + ", " + std::to_string(crcOf(content)) + " ");
        EXPECT_EQ(s.phone.data, content);
        EXPECT_EQ(QelVos_virtualElapsed() - before, r.pauses);
    }
}

TEST(MediaStore, UploadRepliesThatEndTheUpload) {
    {
        Store s(MEDIASTORE_TONE);
        // A CME error in reply to +MELW ends the upload with ERR_REFUSED, leaves index untouched
        // and sends no data.
        s.phone.answerRaw("+MELW", "\r\n+CME ERROR: 4\r\n");
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), ERR_REFUSED);
        EXPECT_EQ(index, -1);
        EXPECT_TRUE(s.phone.data.empty());
    }
    {
        // A slot that is no number: nothing is sent and the reply is read to its end.
        Store s(MEDIASTORE_TONE);
        s.phone.answerRaw("+MELW", "\r\n+MELW: full\r\n\r\nOK\r\n");
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), ERR_PARSE);
        EXPECT_TRUE(s.phone.data.empty());
        EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
    }
    {
        // The slot may follow the command's name.
        Store s(MEDIASTORE_TONE);
        // Six slots are taken here, so the slot the phone reports after the command's name is 7.
        for (int i = 1; i <= 6; i++) s.phone.slot(SIM_MEDIA_MELODY, i, "old", "x");
        s.phone.set("media.slotline", "named");
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), 0);
        EXPECT_EQ(index, 7);
    }
    {
        // The phone refuses the content.
        Store s(MEDIASTORE_TONE);
        // The phone accepts the command but refuses the content afterwards, which also ends as
        // ERR_REFUSED.
        s.phone.set("media.refuse", "1");
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), ERR_REFUSED);
    }
}

TEST(MediaStore, NamesThatWouldEndOrChainACommandAreRefusedBeforeAnythingIsSent) {
    // Each name holds a quote, CR, LF or 0x1A, which would end or chain the AT command line.
    for (const char *name : {"a\".mid", "a\r+CPBW=1.mid", "a\n.mid", "a\x1a.mid"}) {
        Store s(MEDIASTORE_TONE);
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, name, "abc", &index), ERR_ARG);
        EXPECT_TRUE(s.phone.cmds.empty());
        MsLogoItem pic = {};
        Store p(MEDIASTORE_PICTURE);
        pic.kind = 1;
        snprintf(pic.name, sizeof pic.name, "%s", name);
        // A picture's writeBeg accepts such a name; the refusal comes at writeEnd, still before
        // any command is sent.
        ASSERT_EQ(MsRecItf_writeBeg(p.itf, &pic, 0, 1), 0);
        MsRecItf_write(p.itf, "abc", 3);
        EXPECT_EQ(MsRecItf_writeEnd(p.itf, &index), ERR_ARG);
        EXPECT_TRUE(p.phone.cmds.empty());
    }
}

// Worked rows: replacing (insert 0) needs a slot, so slot 0 gives ERR_ARG. Kind 16 is refused.
// P408 refuses op.wbmp while E600 sends it. A .jpg is not a slot picture format.
TEST(MediaStore, PictureUploadChecksKindSlotAndFormat) {
    struct Row {
        const char *build;
        int kind;
        const char *name;
        int insert, at;
        int result;
        bool sent;
    } rows[] = {
        {"SamsungP408", 1, "logo.bmp", 1, 0, 0, true},
        {"SamsungP408", 1, "logo", 1, 0, 0, true},     // no extension: a bitmap
        {"SamsungP408", 1, "logo.bmp", 0, 5, 0, true}, // replace slot 5
        {"SamsungP408", 1, "logo.bmp", 0, 0, ERR_ARG, false},
        {"SamsungP408", 16, "logo.bmp", 1, 0, ERR_REFUSED, false},
        {"SamsungP408", 16, "logo.bmp", 0, 3, ERR_REFUSED, false},
        {"SamsungP408", 1, "op.wbmp", 1, 0, ERR_NOTSUPP, false},
        {"SamsungE600", 1, "op.wbmp", 1, 0, 0, true}, // this build leaves a WBMP to the phone
        {"SamsungP408", 1, "photo.jpg", 1, 0, ERR_NOTSUPP, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.build) + " " + r.name);
        Store s(MEDIASTORE_PICTURE, r.build);
        takeFourSlots(s.phone);
        std::string content = testBytes(700);
        MsLogoItem sel = {};
        sel.kind = r.kind;
        snprintf(sel.name, sizeof sel.name, "%s", r.name);
        ASSERT_EQ(MsRecItf_writeBeg(s.itf, &sel, r.at, r.insert), 0);
        MsRecItf_write(s.itf, content.data(), (int)content.size());
        int index = -1;
        EXPECT_EQ(MsRecItf_writeEnd(s.itf, &index), r.result);
        EXPECT_EQ(!s.phone.cmds.empty(), r.sent);
        if (r.sent) {
            // The expected name is the text before the first dot: "logo.bmp" is sent as "logo",
            // and "logo" stays as it is.
            std::string base = std::string(r.name).substr(0, std::string(r.name).find('.'));
            // The replace row sends slot 5 in the command and gets 5 back, just as the inserts get
            // the free slot 5.
            EXPECT_EQ(s.phone.cmds[1], "+IMGW=" + std::to_string(r.at) + ",\"" + base + "\",2,0,0,0,0,100,700," +
                                           std::to_string(crcOf(content)) + " ");
            EXPECT_EQ(s.phone.data, content);
            EXPECT_EQ(index, 5);
        }
    }
}

// Photos (kind 16) are run with and without command echo and with both reply header forms. A
// 400-byte block size splits the 1000-byte photo into three blocks.
TEST(MediaStore, PhotosAreCountedListedAndDownloadedWithCrcCheck) {
    for (bool echo : {false, true}) {
        for (bool form3 : {false, true}) {
            SCOPED_TRACE(std::string(echo ? "echo " : "") + (form3 ? "three-field headers" : "two-field headers"));
            Store s(MEDIASTORE_PICTURE, "SamsungV200", "SGH-V200");
            std::map<int, std::string> contents = {{1, testBytes(1000, 1)}, {2, testBytes(3, 2)}};
            s.phone.photo(1, "pic1", contents[1]);
            s.phone.photo(2, "pic2", contents[2]);
            s.phone.engine.echo = echo;
            s.phone.set("photo.header", form3 ? "data" : "short");
            s.phone.set("photo.block", "400");
            MsLogoItem sel = {};
            sel.kind = 16;
            int cap = 0, used = 0, first = 0, last = 0;
            ASSERT_EQ(MsRecItf_getRowInfo(s.itf, &sel, &cap, &used, &first, &last), 0);
            // Photo stores report no capacity and no first index (-1), and the last index equals
            // the count, 2.
            EXPECT_EQ(cap, -1);
            EXPECT_EQ(used, 2);
            EXPECT_EQ(first, -1);
            EXPECT_EQ(last, 2);

            // Names only.
            sel.listInfoOnly = 1;
            int index = 0;
            ASSERT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), 1);
            EXPECT_EQ(index, 1);
            EXPECT_STREQ(sel.name, "pic1");
            ASSERT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), 1);
            EXPECT_STREQ(sel.name, "pic2");
            EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), 0);

            // With content.
            sel.listInfoOnly = 0;
            for (int i = 1; i <= 2; i++) {
                ASSERT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, i == 1), 1) << s.phone.log;
                EXPECT_EQ(index, i);
                // Content listing reports format 1024 and adds ".jpg" to each photo's name. The
                // content is drained with listRead in 100-byte reads.
                EXPECT_EQ(sel.format, 1024);
                EXPECT_EQ(std::string(sel.name), "pic" + std::to_string(i) + ".jpg");
                std::string got;
                char buf[100];
                for (int n; (n = MsRecItf_listRead(s.itf, buf, sizeof buf)) > 0;) got.append(buf, n);
                EXPECT_EQ(got, contents[i]);
            }
            EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), 0);
            // After the listing ends, no reply bytes are left waiting on the link.
            EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
        }
    }
}

TEST(MediaStore, PhotoDownloadFaults) {
    struct Row {
        const char *what;
        std::function<void(SamMediaPhone &)> arrange;
        int result;
        bool contentKept;
    };
    std::string content = testBytes(900);
    Row rows[] = {
        {"crc", [](SamMediaPhone &p) { p.set("media.badcrc", "1"); }, ERR_CRC, true},
        // The second block numbered 2.
        {"block number", [](SamMediaPhone &p) { p.set("photo.badblock", "1"); }, ERR_PARSE, false},
        {"empty block", [](SamMediaPhone &p) { p.answerRaw("+UPLU", "\r\n+UPLU:1,d,\"p\",900,1\r\n+UPLU:0,0\""); },
         ERR_PARSE, false},
        {"refused", [](SamMediaPhone &p) { SimSamMedia_clear(p.engine); }, ERR_REFUSED, false},
        {"bad info", [](SamMediaPhone &p) { p.answerRaw("+UPLU", "\r\n+UPLU:1,d,p,900,1\r\n\r\nOK\r\n"); },
         ERR_PARSE, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Store s(MEDIASTORE_PICTURE);
        s.phone.photo(1, "p", content);
        s.phone.set("photo.block", "400");
        r.arrange(s.phone);
        MsLogoItem sel = {};
        sel.kind = 16;
        EXPECT_EQ(MsRecItf_readBeg(s.itf, &sel, 1), r.result);
        if (r.contentKept) {
            std::string got;
            char buf[256];
            for (int n; (n = MsRecItf_read(s.itf, buf, sizeof buf)) > 0;) got.append(buf, n);
            EXPECT_EQ(got, content);
            // The final result was read: nothing is left for the next command.
            EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
        }
    }
    // Reading a slot picture is refused before any command is sent.
    Store s(MEDIASTORE_PICTURE);
    MsLogoItem sel = {};
    sel.kind = 1;
    EXPECT_EQ(MsRecItf_readBeg(s.itf, &sel, 1), ERR_REFUSED); // slot pictures cannot be read
    EXPECT_TRUE(s.phone.cmds.empty());
}

TEST(MediaStore, PhotoCountReplies) {
    struct Row {
        // Each photo is stored with content "x"; only the count matters here.
        int photos;        // the camera's photos
        bool tight;        // no blank after the colon
        const char *reply; // or what the phone answers instead
        int result, used;
    } rows[] = {
        {4, false, nullptr, 0, 4},
        {0, true, nullptr, 0, 0},
        {0, false, "\r\n+UPLL: 4\r\n\r\nOK\r\n", ERR_PARSE, -7},
        {0, false, "\r\n+UPLL: a,b\r\n\r\nOK\r\n", ERR_PARSE, -7},
        {0, false, "\r\nERROR\r\n", ERR_REFUSED, -7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.reply ? r.reply : std::to_string(r.photos) + " photos");
        Store s(MEDIASTORE_PICTURE);
        for (int i = 1; i <= r.photos; i++) s.phone.photo(i, "p" + std::to_string(i), "x");
        if (r.tight) s.phone.set("media.colon", "tight");
        if (r.reply) s.phone.answerRaw("+UPLL?", r.reply);
        MsLogoItem sel = {};
        sel.kind = 16;
        int cap = 0, used = -7, first = 0, last = 0;
        EXPECT_EQ(MsRecItf_getRowInfo(s.itf, &sel, &cap, &used, &first, &last), r.result);
        EXPECT_EQ(used, r.used);
        EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
    }
}
