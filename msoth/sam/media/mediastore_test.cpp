#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/qelerr.h"
#include "msoth/sam/media/mediastore.h"
#include "msoth/sam/media/testing/scriptphone.h"

namespace {

const MsLogoLimit kLimit[] = {{1, 512, 1, 16, 128, 127, 0}};

struct Store {
    ScriptPhone phone;
    MediaStore *ms = nullptr;
    MsRecItf *itf = nullptr;
    Store(int kind, const char *build = "SamsungP408", const char *model = "SGH-P408") {
        ms = MediaStore_new(nullptr, kind, phone.te, kLimit, 1);
        MediaStore_setVariant(ms, MediaVar_get(build));
        MediaStore_setIdentity(ms, "SAMSUNG", model, model);
        itf = MediaStore_toItf(ms);
    }
    ~Store() { MediaStore_delete(ms); }
};

// A phone's slot table for +MELR / +IMGR: a name, "!" for a slot that
// answers with an error, nothing for an empty slot.
std::function<std::string(const std::string &)> slotPhone(const char *what, std::map<int, std::string> slots) {
    std::string w = what;
    return [w, slots](const std::string &cmd) -> std::string {
        if (cmd == "+" + w + "?") return "\r\n+" + w + ": 25\r\n\r\nOK\r\n";
        if (cmd.rfind("+" + w + "=", 0) == 0) {
            int i = atoi(cmd.c_str() + w.size() + 2);
            auto it = slots.find(i);
            if (it == slots.end()) return "\r\nOK\r\n";
            if (it->second == "!") return "\r\n+CME ERROR: 21\r\n";
            // Phones write the values right after the colon or after a blank.
            return "\r\n+" + w + (i % 2 ? ":" : ": ") + std::to_string(i) + ",\"" + it->second + "\",3\r\n\r\nOK\r\n";
        }
        return "\r\nERROR\r\n";
    };
}

struct Listed {
    int index;
    std::string name;
    int format;
};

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
        EXPECT_TRUE(tone.phone.cmds.empty());
    }
    EXPECT_EQ(MediaVar_get("SamsungE700"), nullptr);
}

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
    s.phone.onCmd = slotPhone("MELR", {{1, "ring"}, {2, "!"}, {3, "song.mid"}, {25, "x.imy"}});
    int cap = 0, used = 0, first = 0, last = 0;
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
    std::vector<Listed> got = listTones(s.itf);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(s.phone.cmds.empty()); // the names were known
    EXPECT_EQ(got[0].index, 1);
    EXPECT_EQ(got[0].name, "ring");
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

TEST(MediaStore, MelodyListingErrors) {
    Store s(MEDIASTORE_TONE);
    s.phone.onCmd = slotPhone("MELR", {});
    MsToneItem sel = {};
    int index = 0;
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), ERR_REFUSED); // content cannot be listed
    EXPECT_EQ(MsRecItf_listBeg(s.itf, nullptr, &index, 1), ERR_REFUSED);
    sel.listInfoOnly = 1;
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), ERR_NOTOPEN); // no listing started
    EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 1), 0);           // all slots empty
    EXPECT_TRUE(s.phone.cmds.size() == 26u);

    // A link that drops in the middle of the query ends it with the fault.
    Store d(MEDIASTORE_TONE);
    d.phone.onCmd = [&](const std::string &c) -> std::string {
        if (c == "+MELR=3") FakeSock_setLinkFault(d.phone.fs, ERR_CLOSED);
        return slotPhone("MELR", {})(c);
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
        auto base = slotPhone("MELR", {{1, "a"}, {2, "!"}, {3, "c"}});
        s.phone.onCmd = [&](const std::string &c) {
            std::string r = base(c);
            if (c == "+MELR=2" && c100) r += "\r\nOK\r\n";
            return r;
        };
        int cap = 0, used = 0, first = 0, last = 0;
        ASSERT_EQ(MsRecItf_getRowInfo(s.itf, nullptr, &cap, &used, &first, &last), 0);
        EXPECT_EQ(used, 24);
        std::vector<Listed> got = listTones(s.itf);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].name, "c");
    }
}

TEST(MediaStore, SlotPicturesListedBeforeAnyRowInfoStartWithTheQuery) {
    Store s(MEDIASTORE_PICTURE);
    s.phone.onCmd = slotPhone("IMGR", {{2, "wallpaper"}});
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

// A phone taking one +MELW / +IMGW upload: the slot line, then a prompt for
// every piece and one after the content, then OK.
struct UploadPhone {
    std::string slotLine = "5";
    size_t expect = 0;
    size_t got = 0;
    bool refuse = false;
    void attach(ScriptPhone &p) {
        p.onCmd = [this](const std::string &c) -> std::string {
            if (c == "Z") return "\r\nOK\r\n";
            if (c.rfind("+MELW=", 0) == 0 || c.rfind("+IMGW=", 0) == 0) {
                if (refuse) return "\r\n+CME ERROR: 4\r\n";
                return "\r\n" + slotLine + "\r\n>";
            }
            return "\r\nERROR\r\n";
        };
        p.onData = [this](const std::string &d) -> std::string {
            got += d.size();
            return got >= expect ? ">\r\nOK\r\n" : ">";
        };
    }
};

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
        UploadPhone up;
        up.expect = r.size;
        up.attach(s.phone);
        std::string content = testBytes(r.size);
        uint64_t before = QelVos_virtualElapsed();
        int index = -1;
        ASSERT_EQ(writeTone(s.itf, "a.b.c", content, &index), 0)
            << s.phone.log << s.phone.cmdList() << s.phone.data.size();
        EXPECT_EQ(index, 5);
        ASSERT_EQ(s.phone.cmds.size(), 2u);
        EXPECT_EQ(s.phone.cmds[0], "Z");
        EXPECT_EQ(s.phone.cmds[1],
                  "+MELW=0,\"a.b\",4," + std::to_string(r.size) + ", " + std::to_string(crcOf(content)) + " ");
        EXPECT_EQ(s.phone.data, content);
        EXPECT_EQ(QelVos_virtualElapsed() - before, r.pauses);
    }
}

TEST(MediaStore, UploadRepliesThatEndTheUpload) {
    {
        Store s(MEDIASTORE_TONE);
        UploadPhone up;
        up.refuse = true;
        up.attach(s.phone);
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), ERR_REFUSED);
        EXPECT_EQ(index, -1);
        EXPECT_TRUE(s.phone.data.empty());
    }
    {
        // A slot that is no number: nothing is sent and the reply is read to its end.
        Store s(MEDIASTORE_TONE);
        UploadPhone up;
        up.slotLine = "+MELW: full";
        up.attach(s.phone);
        s.phone.onCmd = [&, inner = s.phone.onCmd](const std::string &c) {
            std::string r = inner(c);
            return c.rfind("+MELW", 0) == 0 ? "\r\n+MELW: full\r\n\r\nOK\r\n" : r;
        };
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), ERR_PARSE);
        EXPECT_TRUE(s.phone.data.empty());
        EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
    }
    {
        // The slot may follow the command's name.
        Store s(MEDIASTORE_TONE);
        UploadPhone up;
        up.slotLine = "+MELW: 7";
        up.expect = 3;
        up.attach(s.phone);
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), 0);
        EXPECT_EQ(index, 7);
    }
    {
        // The phone refuses the content.
        Store s(MEDIASTORE_TONE);
        UploadPhone up;
        up.expect = 3;
        up.attach(s.phone);
        s.phone.onData = [](const std::string &) { return std::string(">\r\nERROR\r\n"); };
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, "a.mid", "abc", &index), ERR_REFUSED);
    }
}

TEST(MediaStore, NamesThatWouldEndOrChainACommandAreRefusedBeforeAnythingIsSent) {
    for (const char *name : {"a\".mid", "a\r+CPBW=1.mid", "a\n.mid", "a\x1a.mid"}) {
        Store s(MEDIASTORE_TONE);
        UploadPhone up;
        up.attach(s.phone);
        int index = -1;
        EXPECT_EQ(writeTone(s.itf, name, "abc", &index), ERR_ARG);
        EXPECT_TRUE(s.phone.cmds.empty());
        MsLogoItem pic = {};
        Store p(MEDIASTORE_PICTURE);
        up.attach(p.phone);
        pic.kind = 1;
        snprintf(pic.name, sizeof pic.name, "%s", name);
        ASSERT_EQ(MsRecItf_writeBeg(p.itf, &pic, 0, 1), 0);
        MsRecItf_write(p.itf, "abc", 3);
        EXPECT_EQ(MsRecItf_writeEnd(p.itf, &index), ERR_ARG);
        EXPECT_TRUE(p.phone.cmds.empty());
    }
}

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
        {"SamsungP408", 1, "logo.bmp", 0, 4, 0, true}, // replace slot 4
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
        UploadPhone up;
        up.expect = 700;
        up.attach(s.phone);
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
            std::string base = std::string(r.name).substr(0, std::string(r.name).find('.'));
            EXPECT_EQ(s.phone.cmds[1], "+IMGW=" + std::to_string(r.at) + ",\"" + base + "\",2,0,0,0,0,100,700," +
                                           std::to_string(crcOf(content)) + " ");
            EXPECT_EQ(s.phone.data, content);
            EXPECT_EQ(index, 5);
        }
    }
}

namespace {

// A phone with photos for +UPLL? / +UPLL / +UPLU.
struct PhotoPhone {
    std::vector<std::string> names;
    std::map<int, std::string> contents;
    bool echo = false;
    bool form3 = false;
    int block = 400;
    std::string countReply;
    void attach(ScriptPhone &p) {
        p.onCmd = [this](const std::string &c) -> std::string {
            std::string e = echo ? "AT" + c + "\r" : "";
            if (c == "+UPLL?")
                return e + (countReply.empty() ? "\r\n+UPLL: 30," + std::to_string(names.size()) + "\r\n\r\nOK\r\n"
                                               : countReply);
            if (c == "+UPLL") {
                std::string r = e;
                for (size_t i = 0; i < names.size(); i++)
                    r += "\r\n+UPLL:" + std::to_string(i + 1) + ",12/05/2004 10:30,\"" + names[i] + "\",100";
                return r + "\r\n\r\nOK\r\n";
            }
            if (c.rfind("+UPLU=", 0) == 0) {
                int i = atoi(c.c_str() + 6);
                if (!contents.count(i)) return e + "\r\n+CME ERROR: 22\r\n";
                return e + upluReply(names[i - 1], contents[i], block, form3);
            }
            return e + "\r\nERROR\r\n";
        };
    }
};

} // namespace

TEST(MediaStore, PhotosAreCountedListedAndDownloadedWithCrcCheck) {
    for (bool echo : {false, true}) {
        for (bool form3 : {false, true}) {
            SCOPED_TRACE(std::string(echo ? "echo " : "") + (form3 ? "three-field headers" : "two-field headers"));
            Store s(MEDIASTORE_PICTURE, "SamsungV200", "SGH-V200");
            PhotoPhone ph;
            ph.names = {"pic1", "pic2"};
            ph.contents = {{1, testBytes(1000, 1)}, {2, testBytes(3, 2)}};
            ph.echo = echo;
            ph.form3 = form3;
            ph.attach(s.phone);
            MsLogoItem sel = {};
            sel.kind = 16;
            int cap = 0, used = 0, first = 0, last = 0;
            ASSERT_EQ(MsRecItf_getRowInfo(s.itf, &sel, &cap, &used, &first, &last), 0);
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
                EXPECT_EQ(sel.format, 1024);
                EXPECT_EQ(std::string(sel.name), "pic" + std::to_string(i) + ".jpg");
                std::string got;
                char buf[100];
                for (int n; (n = MsRecItf_listRead(s.itf, buf, sizeof buf)) > 0;) got.append(buf, n);
                EXPECT_EQ(got, ph.contents[i]);
            }
            EXPECT_EQ(MsRecItf_listBeg(s.itf, &sel, &index, 0), 0);
            EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
        }
    }
}

TEST(MediaStore, PhotoDownloadFaults) {
    struct Row {
        const char *what;
        std::function<std::string(const std::string &)> reply;
        int result;
        bool contentKept;
    };
    std::string content = testBytes(900);
    std::string good = upluReply("p", content, 400);
    std::string blocks3 = good;
    // The second block numbered 2.
    size_t at = blocks3.find("+UPLU:400,1\"");
    blocks3.replace(at, 12, "+UPLU:400,2\"");
    std::string zero = "\r\n+UPLU:1,d,\"p\",900,1\r\n+UPLU:0,0\"";
    Row rows[] = {
        {"crc", [&](const std::string &) { return upluReply("p", content, 400, false, 1234, true); }, ERR_CRC, true},
        {"block number", [&](const std::string &) { return blocks3; }, ERR_PARSE, false},
        {"empty block", [&](const std::string &) { return zero; }, ERR_PARSE, false},
        {"refused", [&](const std::string &) { return std::string("\r\n+CME ERROR: 22\r\n"); }, ERR_REFUSED, false},
        {"bad info", [&](const std::string &) { return std::string("\r\n+UPLU:1,d,p,900,1\r\n\r\nOK\r\n"); }, ERR_PARSE,
         false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Store s(MEDIASTORE_PICTURE);
        s.phone.onCmd = r.reply;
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
    Store s(MEDIASTORE_PICTURE);
    MsLogoItem sel = {};
    sel.kind = 1;
    EXPECT_EQ(MsRecItf_readBeg(s.itf, &sel, 1), ERR_REFUSED); // slot pictures cannot be read
    EXPECT_TRUE(s.phone.cmds.empty());
}

TEST(MediaStore, PhotoCountReplies) {
    struct Row {
        const char *reply;
        int result, used;
    } rows[] = {
        {"\r\n+UPLL: 30,4\r\n\r\nOK\r\n", 0, 4},
        {"\r\n+UPLL:30,0\r\n\r\nOK\r\n", 0, 0},
        {"\r\n+UPLL: 4\r\n\r\nOK\r\n", ERR_PARSE, -7},
        {"\r\n+UPLL: a,b\r\n\r\nOK\r\n", ERR_PARSE, -7},
        {"\r\nERROR\r\n", ERR_REFUSED, -7},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.reply);
        Store s(MEDIASTORE_PICTURE);
        PhotoPhone ph;
        ph.countReply = r.reply;
        ph.attach(s.phone);
        MsLogoItem sel = {};
        sel.kind = 16;
        int cap = 0, used = -7, first = 0, last = 0;
        EXPECT_EQ(MsRecItf_getRowInfo(s.itf, &sel, &cap, &used, &first, &last), r.result);
        EXPECT_EQ(used, r.used);
        EXPECT_EQ(FakeSock_pending(s.phone.fs), 0);
    }
}
