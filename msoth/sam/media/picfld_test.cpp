/*
 * Exercises the picture folder through its MsFld interface against a simulated Samsung media
 * phone, and tests the photo-transfer parsers directly. The Folder fixture owns the phone, an
 * interface manager and a heap-allocated PicFld set to one date order, and configures the phone
 * for the block header with a leading word and 512-byte blocks. A photo can be fetched only after
 * a listing, because the listing fills the index-to-name map that each fetch searches.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/qelerr.h"
#include "msoth/sam/media/photoxfer.h"
#include "msoth/sam/media/picfld.h"
#include "sim/families/samsung/testing/sammediaphone.h"

namespace {

struct Folder {
    SamMediaPhone phone;
    ItfMng *mng = ItfMng_new(12);
    PicFld *pf = nullptr;
    MsFld *fld = nullptr;
    std::map<int, std::string> contents; // the camera's photos by number
    explicit Folder(int order = PICFLD_DATE_DMY) {
        // With no memory given, PicFld_new allocates and owns the folder, so PicFld_delete frees
        // it.
        pf = PicFld_new(nullptr, mng, phone.te);
        PicFld_setDateOrder(pf, order);
        fld = PicFld_toMsFld(pf);
        // The picture folder's phones put a word before each block's length.
        phone.set("photo.header", "data");
        phone.set("photo.block", "512");
    }
    void photo(int number, const std::string &name, const std::string &content,
               const std::string &date = "12/05/2004 10:30") {
        contents[number] = content;
        phone.photo(number, name, content, date);
    }
    // The next listing as the phone sends it, lines the phone should not send among them.
    void rawListing(const std::vector<std::string> &lines) {
        std::string r;
        for (const std::string &l : lines) r += "\r\n" + l;
        phone.answerRaw("+UPLL", r + "\r\n\r\nOK\r\n");
    }
    ~Folder() {
        // The folder goes first because PicFld_delete unregisters its id from the manager, which
        // must still exist then.
        PicFld_delete(pf);
        ItfMng_delete(mng);
    }
    std::vector<MsFldItem> list() {
        std::vector<MsFldItem> out;
        MsFldItem it;
        // listBeg sends +UPLL and, like listNext, returns 1 per entry, 0 at the final result and a
        // negative code on a fault; any value other than 1 ends the loop.
        for (int r = MsFld_listBeg(fld, &it, nullptr); r == 1; r = MsFld_listNext(fld, &it)) out.push_back(it);
        return out;
    }
    std::string fetch(const char *name, int *result, int32_t *size = nullptr) {
        // -2 stays when getFileBeg fails before it parses the information line, so a test can tell
        // that no size was reported.
        int32_t sz = -2;
        *result = MsFld_getFileBeg(fld, name, &sz);
        if (size) *size = sz;
        std::string got;
        char buf[300];
        // Each fetch replaces the buffer before the name lookup, so an unknown name reads back
        // empty; after a transfer the buffer is rewound, so received bytes are readable even on a
        // fault.
        for (int n; (n = MsFld_read(fld, buf, sizeof buf)) > 0;) got.append(buf, n);
        return got;
    }
};

} // namespace

TEST(PicFld, OperationsOfAReadOnlyFlatFolder) {
    Folder f;
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(f.fld, &bits), 0);
    // The CD, LIST and GET bits that pfGetOpSupp sets, taken together.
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
    // fileBuf is still NULL, so pfRead returns 0 rather than a fault.
    EXPECT_EQ(MsFld_read(f.fld, buf, sizeof buf), 0); // nothing fetched yet
    EXPECT_TRUE(f.phone.cmds.empty());
    EXPECT_EQ(MsFld_cd(f.fld, "/"), 0);
    EXPECT_EQ(f.phone.cmdList(), "+UPLL\n");
    // Id 0 from the new manager; -1 would mean no manager.
    EXPECT_EQ(f.pf->itfId, 0); // registered with the manager
}

TEST(PicFld, EmptyFolderListsNothing) {
    Folder f;
    MsFldItem it;
    // The 0x5A fill shows that pfListBeg clears the item, since readEntry writes nothing when the
    // final OK arrives first.
    memset(&it, 0x5A, sizeof it);
    EXPECT_EQ(MsFld_listBeg(f.fld, &it, nullptr), 0);
    MsFldItem zero = {};
    EXPECT_EQ(memcmp(&it, &zero, sizeof it), 0);
}

TEST(PicFld, EntriesWithNamesDatesAndSizes) {
    struct Row {
        int order;
        std::string phoneName, phoneDate; // the photo as the camera lists it
        std::string raw;                  // or the phone's listing line as it stands
        std::string name;
        uint32_t size;
        MsFldDate date;
    } rows[] = {
        {PICFLD_DATE_DMY, "pic1", "12/05/2004 10:30", "", "pic1.jpg", 2048, {2004, 5, 12, 10, 30, 0, 0}},
        {PICFLD_DATE_DMY, "", "", "+upll: 2, 01/01/2005 00:15, \"night\", 7", "night.jpg", 7, {2005, 1, 1, 0, 15, 0, 0}},
        {PICFLD_DATE_DMY, "m13", "12/13/2004 10:30", "", "m13.jpg", 1, {}},
        {PICFLD_DATE_DMY, "noTime", "12/05/2004", "", "noTime.jpg", 1, {}},
        {PICFLD_DATE_DMY, "d32", "32/05/2004 10:30", "", "d32.jpg", 1, {}},
        // The most an item holds with ".jpg", and a byte more: no name is cut.
        {PICFLD_DATE_DMY, std::string(123, 'n'), "12/05/2004 10:30", "", std::string(123, 'n') + ".jpg", 1,
         {2004, 5, 12, 10, 30, 0, 0}},
        {PICFLD_DATE_DMY, std::string(124, 'n'), "12/05/2004 10:30", "", "", 1, {}},
        {PICFLD_DATE_YMD, "e600", "2004/05/12 10:30:45", "", "e600.jpg", 9, {2004, 5, 12, 10, 30, 45, 0}},
        {PICFLD_DATE_YMD, "mid", "2004/05/12 00:00:00", "", "mid.jpg", 9, {2004, 5, 12, 0, 0, 0, 0}},
        {PICFLD_DATE_YMD, "s61", "2004/05/12 10:30:61", "", "s61.jpg", 9, {}},
        {PICFLD_DATE_YMD, "dmy", "12/05/2004 10:30", "", "dmy.jpg", 9, {}},
    };
    for (const Row &r : rows) {
        // Long names are cut to 8 characters so the trace stays short.
        SCOPED_TRACE(r.raw.empty() ? r.phoneName.substr(0, 8) + " " + r.phoneDate : r.raw);
        Folder f(r.order);
        if (r.raw.empty())
            f.photo(7, r.phoneName, testBytes((int)r.size), r.phoneDate);
        else
            f.rawListing({r.raw});
        std::vector<MsFldItem> got = f.list();
        // An empty expected name means parseEntry returned 0 and the photo was left out: 124
        // characters plus ".jpg" is more than MsFldItem_setName accepts, as this test expects.
        if (r.name.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 'F');
        EXPECT_EQ(std::string(got[0].name), r.name);
        EXPECT_EQ(strlen(got[0].name), r.name.size());
        EXPECT_EQ(got[0].size, r.size);
        // A rejected date is all zero. For example, "12/13/2004 10:30" in DMY order gives month
        // 13, and "2004/05/12 10:30:61" gives second 61; "12/05/2004" has only 3 numbers, fewer
        // than the 5 DMY needs.
        EXPECT_EQ(memcmp(&got[0].modified, &r.date, sizeof r.date), 0)
            << got[0].modified.year << "-" << got[0].modified.month << "-" << got[0].modified.day << " "
            << got[0].modified.hour;
    }
}

TEST(PicFld, ListingSkipsForeignLinesAndStopsCleanlyAtABadEntry) {
    Folder f;
    // readEntry skips "+XYZ: 3" because it lacks the "+UPLL:" prefix, which it compares without
    // regard to case.
    f.rawListing({"+UPLL:1,12/05/2004 10:30,\"a\",1", "+XYZ: 3", "+UPLL:2,12/05/2004 10:30,\"b\",2"});
    EXPECT_EQ(f.list().size(), 2u);

    // "x" is no index: parseEntry logs retCode -221, and readEntry reads the rest of the reply
    // before returning.
    f.rawListing({"+UPLL:1,12/05/2004 10:30,\"a\",1", "+UPLL:x,12/05/2004,\"b\",2", "+UPLL:3,12/05/2004,\"c\",3"});
    MsFldItem it;
    ASSERT_EQ(MsFld_listBeg(f.fld, &it, nullptr), 1);
    EXPECT_EQ(MsFld_listNext(f.fld, &it), ERR_PARSE);
    EXPECT_NE(f.phone.log.find("retCode -221"), std::string::npos);
    // The rest of the listing was read: the next command gets its own answer.
    EXPECT_EQ(FakeSock_pending(f.phone.fs), 0);
    EXPECT_EQ(MsFld_listBeg(f.fld, &it, nullptr), 0);
}

TEST(PicFld, PhotosAreFetchedByTheirWholeNameWithCrcCheck) {
    Folder f;
    int r = 0;
    EXPECT_EQ(f.fetch("pic1.jpg", &r), "");
    // The name map is empty until a listing fills it.
    EXPECT_EQ(r, ERR_NONAME); // nothing listed yet
    f.photo(4, "pic2", testBytes(900, 4));
    f.photo(2, "pic1", testBytes(1300, 2));
    ASSERT_EQ(f.list().size(), 2u);
    for (bool form3 : {true, false}) {
        f.phone.set("photo.header", form3 ? "data" : "short");
        f.phone.cmds.clear();
        // Cleared so that the option log holds only this fetch's calls.
        FakeSock_clearOpts(f.phone.fs);
        int32_t size = 0;
        // The upper-case name matches "pic1.jpg" because the lookup ignores case. 1300 bytes in
        // 512-byte blocks come as blocks 0, 1 and 2 of 512, 512 and 276 bytes.
        EXPECT_EQ(f.fetch("PIC1.JPG", &r, &size), f.contents[2]);
        EXPECT_EQ(r, 1) << f.phone.log;
        EXPECT_EQ(size, 1300);
        EXPECT_EQ(f.phone.cmdList(), "+UPLU=2\n");
        // The auxiliary raw option is 0 during the transfer and restored after.
        int32_t v = -1;
        FakeSock_optValue(f.phone.fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, &v);
        EXPECT_EQ(v, 0);
        bool setZero = false;
        // The option log must show RAWAUX set to 0 at some point during the transfer.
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
    struct Row {
        const char *what;
        std::function<void(Folder &)> arrange;
        int result;
        bool contentKept, replyDone;
    } rows[] = {
        // A wrong CRC: the received bytes stay readable and the exchange is finished.
        {"crc", [](Folder &f) { f.phone.set("media.badcrc", "1"); }, ERR_CRC, true, true},
        {"refused", [](Folder &f) { SimSamMedia_clear(f.phone.engine); }, ERR_REFUSED, false, true},
        {"bad size",
         [](Folder &f) { f.phone.answerRaw("+UPLU", "\r\n+UPLU:1,d,\"p\",many,1\r\n\r\nOK\r\n"); }, ERR_PARSE,
         false, true},
        // The second block numbered wrong.
        {"block number", [](Folder &f) { f.phone.set("photo.badblock", "1"); }, ERR_PARSE, false, false},
        {"link drop",
         [](Folder &f) {
             f.phone.dropAfter = 600;
             f.phone.dropFault = ERR_CLOSED;
         },
         ERR_CLOSED, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Folder f;
        f.photo(1, "p", content);
        f.list();
        row.arrange(f);
        int r = 0;
        std::string got = f.fetch("p.jpg", &r);
        EXPECT_EQ(r, row.result);
        if (row.contentKept) { EXPECT_EQ(got, content); }
        if (row.replyDone) { EXPECT_EQ(FakeSock_pending(f.phone.fs), 0); }
    }
}

TEST(PhotoXfer, InformationLinesAndBlockHeaders) {
    PhotoInfo info;
    EXPECT_EQ(PhotoXfer_parseInfo("+UPLU:3,12/05/2004 10:30,\"My pic\",1234,99", &info), 0);
    EXPECT_STREQ(info.name, "My pic");
    EXPECT_EQ(info.size, 1234u);
    EXPECT_EQ(info.crc, 99u);
    // Blanks after the colon and around fields are accepted, and strtoul carries the largest
    // 32-bit CRC whole.
    EXPECT_EQ(PhotoXfer_parseInfo("+UPLU: 3, 20040512, \"x\", 1, 4294967295", &info), 0);
    EXPECT_EQ(info.crc, 4294967295u);
    // Rejected, in order: an unquoted name, a missing CRC, a non-digit CRC, no '+', no colon, and
    // empty text.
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
        // On failure the outputs keep their -1, since they are written only on success.
        EXPECT_EQ(num, r.num) << r.text;
    }
}
