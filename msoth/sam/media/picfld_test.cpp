#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/qelerr.h"
#include "msoth/sam/media/photoxfer.h"
#include "msoth/sam/media/picfld.h"
#include "msoth/sam/media/testing/scriptphone.h"

namespace {

struct Folder {
    ScriptPhone phone;
    ItfMng *mng = ItfMng_new(12);
    PicFld *pf = nullptr;
    MsFld *fld = nullptr;
    std::vector<std::string> entries; // "+UPLL:" lines the phone lists
    std::map<int, std::string> contents;
    std::map<int, std::string> names;
    bool form3 = true;
    explicit Folder(int order = PICFLD_DATE_DMY) {
        pf = PicFld_new(nullptr, mng, phone.te);
        PicFld_setDateOrder(pf, order);
        fld = PicFld_toMsFld(pf);
        phone.onCmd = [this](const std::string &c) -> std::string {
            if (c == "+UPLL") {
                std::string r;
                for (const std::string &e : entries) r += "\r\n" + e;
                return r + "\r\n\r\nOK\r\n";
            }
            if (c.rfind("+UPLU=", 0) == 0) {
                int i = atoi(c.c_str() + 6);
                if (!contents.count(i)) return "\r\n+CME ERROR: 22\r\n";
                return upluReply(names[i], contents[i], 512, form3);
            }
            return "\r\nERROR\r\n";
        };
    }
    ~Folder() {
        PicFld_delete(pf);
        ItfMng_delete(mng);
    }
    std::vector<MsFldItem> list() {
        std::vector<MsFldItem> out;
        MsFldItem it;
        for (int r = MsFld_listBeg(fld, &it, nullptr); r == 1; r = MsFld_listNext(fld, &it)) out.push_back(it);
        return out;
    }
    std::string fetch(const char *name, int *result, int32_t *size = nullptr) {
        int32_t sz = -2;
        *result = MsFld_getFileBeg(fld, name, &sz);
        if (size) *size = sz;
        std::string got;
        char buf[300];
        for (int n; (n = MsFld_read(fld, buf, sizeof buf)) > 0;) got.append(buf, n);
        return got;
    }
};

} // namespace

TEST(PicFld, OperationsOfAReadOnlyFlatFolder) {
    Folder f;
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(f.fld, &bits), 0);
    EXPECT_EQ(bits, 0x0103);
    int32_t a, b, c, d;
    EXPECT_EQ(MsFld_getInfo(f.fld, &a, &b, &c, &d), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_md(f.fld, "x"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_rd(f.fld, "x"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_putFileBeg(f.fld, "x", 1), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_write(f.fld, "x", 1), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_putFileEnd(f.fld), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_del(f.fld, "x"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_ren(f.fld, "x", "y"), ERR_NOTSUPP);
    EXPECT_EQ(f.fld->rsv1(f.fld), ERR_NOTSUPP);
    EXPECT_EQ(f.fld->rsv2(f.fld), ERR_NOTSUPP);
    char buf[4];
    EXPECT_EQ(MsFld_read(f.fld, buf, sizeof buf), 0); // nothing fetched yet
    EXPECT_TRUE(f.phone.cmds.empty());
    EXPECT_EQ(MsFld_cd(f.fld, "/"), 0);
    EXPECT_EQ(f.phone.cmdList(), "+UPLL\n");
    EXPECT_EQ(f.pf->itfId, 0); // registered with the manager
}

TEST(PicFld, EmptyFolderListsNothing) {
    Folder f;
    MsFldItem it;
    memset(&it, 0x5A, sizeof it);
    EXPECT_EQ(MsFld_listBeg(f.fld, &it, nullptr), 0);
    MsFldItem zero = {};
    EXPECT_EQ(memcmp(&it, &zero, sizeof it), 0);
}

TEST(PicFld, EntriesWithNamesDatesAndSizes) {
    std::string longName(127, 'n');
    struct Row {
        int order;
        std::string line;
        std::string name;
        uint32_t size;
        MsFldDate date;
    } rows[] = {
        {PICFLD_DATE_DMY, "+UPLL:1,12/05/2004 10:30,\"pic1\",2048", "pic1.jpg", 2048, {2004, 5, 12, 10, 30, 0, 0}},
        {PICFLD_DATE_DMY, "+upll: 2, 01/01/2005 00:15, \"night\", 7", "night.jpg", 7, {2005, 1, 1, 0, 15, 0, 0}},
        {PICFLD_DATE_DMY, "+UPLL:3,12/13/2004 10:30,\"m13\",1", "m13.jpg", 1, {}},
        {PICFLD_DATE_DMY, "+UPLL:4,12/05/2004,\"noTime\",1", "noTime.jpg", 1, {}},
        {PICFLD_DATE_DMY, "+UPLL:5,32/05/2004 10:30,\"d32\",1", "d32.jpg", 1, {}},
        {PICFLD_DATE_DMY,
         "+UPLL:6,12/05/2004 10:30,\"" + longName + "\",1",
         std::string(123, 'n') + ".jpg",
         1,
         {2004, 5, 12, 10, 30, 0, 0}},
        {PICFLD_DATE_YMD, "+UPLL:7,2004/05/12 10:30:45,\"e600\",9", "e600.jpg", 9, {2004, 5, 12, 10, 30, 45, 0}},
        {PICFLD_DATE_YMD, "+UPLL:8,2004/05/12 00:00:00,\"mid\",9", "mid.jpg", 9, {2004, 5, 12, 0, 0, 0, 0}},
        {PICFLD_DATE_YMD, "+UPLL:9,2004/05/12 10:30:61,\"s61\",9", "s61.jpg", 9, {}},
        {PICFLD_DATE_YMD, "+UPLL:10,12/05/2004 10:30,\"dmy\",9", "dmy.jpg", 9, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line);
        Folder f(r.order);
        f.entries = {r.line};
        std::vector<MsFldItem> got = f.list();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 'F');
        EXPECT_EQ(std::string(got[0].name), r.name);
        EXPECT_EQ(strlen(got[0].name), r.name.size());
        EXPECT_EQ(got[0].size, r.size);
        EXPECT_EQ(memcmp(&got[0].modified, &r.date, sizeof r.date), 0)
            << got[0].modified.year << "-" << got[0].modified.month << "-" << got[0].modified.day << " "
            << got[0].modified.hour;
    }
}

TEST(PicFld, ListingSkipsForeignLinesAndStopsCleanlyAtABadEntry) {
    Folder f;
    f.entries = {"+UPLL:1,12/05/2004 10:30,\"a\",1", "+XYZ: 3", "+UPLL:2,12/05/2004 10:30,\"b\",2"};
    EXPECT_EQ(f.list().size(), 2u);

    f.entries = {"+UPLL:1,12/05/2004 10:30,\"a\",1", "+UPLL:x,12/05/2004,\"b\",2", "+UPLL:3,12/05/2004,\"c\",3"};
    MsFldItem it;
    ASSERT_EQ(MsFld_listBeg(f.fld, &it, nullptr), 1);
    EXPECT_EQ(MsFld_listNext(f.fld, &it), ERR_PARSE);
    EXPECT_NE(f.phone.log.find("retCode -221"), std::string::npos);
    // The rest of the listing was read: the next command gets its own answer.
    EXPECT_EQ(FakeSock_pending(f.phone.fs), 0);
    f.entries = {};
    EXPECT_EQ(MsFld_listBeg(f.fld, &it, nullptr), 0);
}

TEST(PicFld, PhotosAreFetchedByTheirWholeNameWithCrcCheck) {
    Folder f;
    int r = 0;
    EXPECT_EQ(f.fetch("pic1.jpg", &r), "");
    EXPECT_EQ(r, ERR_NONAME); // nothing listed yet
    f.entries = {"+UPLL:4,12/05/2004 10:30,\"pic2\",900", "+UPLL:2,12/05/2004 10:30,\"pic1\",1300"};
    f.names = {{2, "pic1"}, {4, "pic2"}};
    f.contents = {{2, testBytes(1300, 2)}, {4, testBytes(900, 4)}};
    ASSERT_EQ(f.list().size(), 2u);
    for (bool form3 : {true, false}) {
        f.form3 = form3;
        f.phone.cmds.clear();
        FakeSock_clearOpts(f.phone.fs);
        int32_t size = 0;
        EXPECT_EQ(f.fetch("PIC1.JPG", &r, &size), f.contents[2]);
        EXPECT_EQ(r, 1) << f.phone.log;
        EXPECT_EQ(size, 1300);
        EXPECT_EQ(f.phone.cmdList(), "+UPLU=2\n");
        // The auxiliary raw option is 0 during the transfer and restored after.
        int32_t v = -1;
        FakeSock_optValue(f.phone.fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, &v);
        EXPECT_EQ(v, 0);
        bool setZero = false;
        for (int i = 0; i < FakeSock_optCount(f.phone.fs); i++) {
            const FakeSockOpt *o = FakeSock_optAt(f.phone.fs, i);
            if (o->set && o->opt == SOCKOPT_RAWAUX && o->value == 0) setZero = true;
        }
        EXPECT_TRUE(setZero);
    }
    EXPECT_EQ(f.fetch("pic2.jpg", &r), f.contents[4]);
    EXPECT_EQ(r, 1);
    // A name the phone does not have is no photo of its own, even where it
    // begins or ends another photo's name.
    for (const char *missing : {"pic3", "pic", "PIC", "", "pic1", "pic1.jpg.jpg", "c1.jpg"}) {
        f.phone.cmds.clear();
        EXPECT_EQ(f.fetch(missing, &r), "") << missing;
        EXPECT_EQ(r, ERR_NONAME) << missing;
        EXPECT_TRUE(f.phone.cmds.empty()) << missing;
    }
    EXPECT_EQ(FakeSock_pending(f.phone.fs), 0);
}

TEST(PicFld, FetchFaults) {
    std::string content = testBytes(900);
    std::string badBlock = upluReply("p", content, 512, true);
    badBlock.replace(badBlock.find("+UPLU:DATA,388,1"), 16, "+UPLU:DATA,388,3");
    struct Row {
        const char *what;
        std::function<void(Folder &)> reply;
        int result;
        bool contentKept, replyDone;
    } rows[] = {
        // A wrong CRC: the received bytes stay readable and the exchange is finished.
        {"crc",
         [&](Folder &f) {
             f.phone.onCmd = [&](const std::string &) { return upluReply("p", content, 512, true, 77, true); };
         },
         ERR_CRC, true, true},
        {"refused",
         [](Folder &f) { f.phone.onCmd = [](const std::string &) { return std::string("\r\n+CME ERROR: 22\r\n"); }; },
         ERR_REFUSED, false, true},
        {"bad size",
         [](Folder &f) {
             f.phone.onCmd = [](const std::string &) {
                 return std::string("\r\n+UPLU:1,d,\"p\",many,1\r\n\r\nOK\r\n");
             };
         },
         ERR_PARSE, false, true},
        {"block number", [&](Folder &f) { f.phone.onCmd = [&](const std::string &) { return badBlock; }; }, ERR_PARSE,
         false, false},
        {"link drop",
         [&](Folder &f) {
             f.phone.onCmd = [&f, &content](const std::string &) {
                 std::string s = upluReply("p", content, 512, true);
                 FakeSock_feed(f.phone.fs, s.data(), 600);
                 FakeSock_feedError(f.phone.fs, ERR_CLOSED);
                 return std::string();
             };
         },
         ERR_CLOSED, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Folder f;
        f.entries = {"+UPLL:1,12/05/2004 10:30,\"p\",900"};
        f.list();
        row.reply(f);
        int r = 0;
        std::string got = f.fetch("p.jpg", &r);
        EXPECT_EQ(r, row.result);
        if (row.contentKept) EXPECT_EQ(got, content);
        if (row.replyDone) EXPECT_EQ(FakeSock_pending(f.phone.fs), 0);
    }
}

TEST(PhotoXfer, InformationLinesAndBlockHeaders) {
    PhotoInfo info;
    EXPECT_EQ(PhotoXfer_parseInfo("+UPLU:3,12/05/2004 10:30,\"My pic\",1234,99", &info), 0);
    EXPECT_STREQ(info.name, "My pic");
    EXPECT_EQ(info.size, 1234u);
    EXPECT_EQ(info.crc, 99u);
    EXPECT_EQ(PhotoXfer_parseInfo("+UPLU: 3, 20040512, \"x\", 1, 4294967295", &info), 0);
    EXPECT_EQ(info.crc, 4294967295u);
    for (const char *bad : {"+UPLU:3,d,x,1,2", "+UPLU:3,d,\"x\",1", "+UPLU:3,d,\"x\",1,z", "UPLU:3,d,\"x\",1,2",
                            "+UPLU 3,d,\"x\",1,2", ""}) {
        EXPECT_EQ(PhotoXfer_parseInfo(bad, &info), ERR_PARSE) << bad;
    }
    struct Row {
        const char *text;
        int result, len, num;
    } rows[] = {
        {"+UPLU:1024,0\"", 0, 1024, 0},        {"+UPLU: 512,7\"", 0, 512, 7},
        {"\r\n+UPLU:DATA,300,2\"", 0, 300, 2}, {"+UPLU:1024\"", ERR_PARSE, -1, -1},
        {"+UPLU:a,b\"", ERR_PARSE, -1, -1},    {"+UPLU:w,1,2,3\"", ERR_PARSE, -1, -1},
        {"+UPLU:1024;0\"", ERR_PARSE, -1, -1}, {"+UPLU:99999999999,0\"", ERR_PARSE, -1, -1},
        {"1024,0\"", ERR_PARSE, -1, -1},
    };
    for (const Row &r : rows) {
        int len = -1, num = -1;
        EXPECT_EQ(PhotoXfer_parseBlockHeader(r.text, &len, &num), r.result) << r.text;
        EXPECT_EQ(len, r.len) << r.text;
        EXPECT_EQ(num, r.num) << r.text;
    }
}
