// Tests of the E700-family file folder against the scripted phone: listing,
// paths, transfers with their handshake and CRC, the read-only guard, unsafe
// names and dates.
#include "msoth/sam/fs/fsfld.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "msoth/sam/fs/testing/e700test.h"
#include "base/csutil.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

// Fixture over the scripted E700 phone: each test starts with "/Sounds/My sounds", "/Images" and
// the file "/Sounds/My sounds/a.mid", and with the folder rooted at "/".
class FsFldTest : public E700PhoneTest {
protected:
    // The same folder seen two ways: obj for its fields such as cwd, fld for the MsFld calls under
    // test.
    FsFld *obj = nullptr;
    MsFld *fld = nullptr;

    void SetUp() override {
        E700PhoneTest::SetUp();
        phone->addDir("/Sounds/My sounds");
        phone->addDir("/Images");
        phone->addFile("/Sounds/My sounds/a.mid", "MThd-tune");
        // NULL memory makes FsFld_new allocate; NULL manager leaves itfId at -1, so no interface
        // manager takes part in these tests.
        obj = FsFld_new(nullptr, nullptr, te);
        fld = FsFld_toMsFld(obj);
        ASSERT_EQ(FsFld_setRoot(obj, "/"), 0);
        // setRoot changes the phone to the root, so its command is dropped here; each test's
        // expected command list then holds only what the test itself caused.
        phone->commands.clear();
    }
    void TearDown() override {
        FsFld_delete(obj);
        E700PhoneTest::TearDown();
    }
    // Collects every item while listBeg and listNext return 1, copying each one because the same
    // MsFldItem is reused; end gets the last result: 0 for a clean end, negative for a failure.
    std::vector<MsFldItem> list(const char *dir, int *end = nullptr) {
        std::vector<MsFldItem> out;
        MsFldItem it;
        int r = MsFld_listBeg(fld, &it, dir);
        while (r == 1) {
            out.push_back(it);
            r = MsFld_listNext(fld, &it);
        }
        if (end) *end = r;
        return out;
    }
    // Reads until MsFld_read gives 0 or a negative value, even after a failed getFileBeg, so a
    // refused name yields an empty string; the size from getFileBeg is not checked here.
    std::string get(const char *name, int *result) {
        int32_t size = 0;
        *result = MsFld_getFileBeg(fld, name, &size);
        std::string out;
        char buf[300];
        int n;
        while ((n = MsFld_read(fld, buf, sizeof buf)) > 0) out.append(buf, n);
        // The phone's check, or a fault, ends the reading.
        if (n < 0) *result = n;
        return out;
    }
    // The handshakes the folder has sent the phone so far: one per block asked for.
    int handshakes() {
        int count = 0;
        for (int i = 0; i < FakeSock_sendCount(fs); i++) {
            int n = 0;
            const uint8_t *p = FakeSock_sendAt(fs, i, &n);
            if (n == 5 && memcmp(p, "##>\r\n", 5) == 0) count++;
        }
        return count;
    }
    // Writes in pieces of 460, not a multiple of 512, so the folder must regroup them into its own
    // blocks: 1025 bytes go in as 460, 460 and 105.
    int put(const char *name, const std::string &data) {
        int r = MsFld_putFileBeg(fld, name, -1);
        if (r < 0) return r;
        for (size_t off = 0; off < data.size(); off += 460) {
            std::string piece = data.substr(off, 460);
            r = MsFld_write(fld, piece.data(), (int)piece.size());
            if (r < 0) return r;
        }
        return MsFld_putFileEnd(fld);
    }
};

// A relative name is made absolute from cwd "/", and directories (+FSDI) come before files
// (+FSDL); one handshake goes out per entry, here one directory and one file, hence two.
TEST_F(FsFldTest, ListsDirectoriesBeforeFilesAndAnswersEveryEntry) {
    phone->addFile("/Sounds/b.mmf", std::string(700, 'x'), "2004-05-12 10:00:00");
    int end = 1;
    std::vector<MsFldItem> items = list("Sounds", &end);
    EXPECT_EQ(end, 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, MSFLD_DIR);
    EXPECT_STREQ(items[0].name, "My sounds");
    EXPECT_EQ(items[0].userPerm, 7);
    EXPECT_EQ(items[1].type, MSFLD_FILE);
    EXPECT_STREQ(items[1].name, "b.mmf");
    EXPECT_EQ(items[1].size, 700u);
    EXPECT_EQ(items[1].modified.year, 2004);
    EXPECT_EQ(items[1].modified.month, 5);
    EXPECT_EQ(items[1].modified.day, 12);
    EXPECT_EQ(items[1].modified.hour, 10);
    std::vector<std::string> want = {"+FSIF", "+FSDI=\"/Sounds\"", "+FSDL=\"/Sounds\""};
    EXPECT_EQ(phone->commands, want);
    std::string sent = FakeSock_sentText(fs);
    size_t acks = 0;
    for (size_t at = 0; (at = sent.find("##>\r\n", at)) != std::string::npos; at++) acks++;
    EXPECT_EQ(acks, 2u);
}

// Cut to the 127 bytes an item holds, the second name would list as the
// first; it is left out and the listing goes on past it.
TEST_F(FsFldTest, AnEntryWhoseNameTheItemCannotHoldIsLeftOut) {
    // With the terminator, a 127-byte name fills the item exactly, while the 128-byte one cannot
    // be held and must not appear cut down.
    std::string fits(127, 'n'), longer = fits + "Z";
    phone->addFile("/Images/" + fits, "short");
    phone->addFile("/Images/" + longer, "long");
    phone->addFile("/Images/z.jpg", "z");
    int end = 1;
    std::vector<std::string> names;
    for (const MsFldItem &it : list("Images", &end)) names.push_back(it.name);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(names, (std::vector<std::string>{fits, "z.jpg"}));
}

TEST_F(FsFldTest, EmptyFolderListsNothingAndLeavesTheItemZeroed) {
    MsFldItem it;
    // Filling the item with 0x55 shows that listBeg clears every byte of it, not just the fields
    // it sets, when there is nothing to list.
    memset(&it, 0x55, sizeof it);
    EXPECT_EQ(MsFld_listBeg(fld, &it, "Images"), 0);
    MsFldItem zero;
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&it, &zero, sizeof it), 0);
    EXPECT_EQ(MsFld_listNext(fld, &it), 0);
}

// An error to +FSDI, or an OK to it followed by an error to +FSDL, both give ERR_REFUSED rather
// than an empty listing, and the listing is then over, so listNext gives 0.
TEST_F(FsFldTest, FolderThePhoneDoesNotHaveIsNoEmptyListing) {
    struct {
        const char *fsdi, *fsdl;
    } cases[] = {
        {"\r\n+CME ERROR: 22\r\n", nullptr},
        {"\r\nERROR\r\n", nullptr},
        {"\r\nOK\r\n", "\r\n+CME ERROR: 22\r\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.fsdi);
        // From here the replies are scripted one by one; rulesLeft 0 then shows every scripted
        // reply was asked for.
        FakeSock_onSend(fs, nullptr, nullptr);
        FakeSock_replyTo(fs, "AT+FSIF\r", "\r\nOK\r\n");
        FakeSock_replyTo(fs, "AT+FSDI", c.fsdi);
        if (c.fsdl) FakeSock_replyTo(fs, "AT+FSDL", c.fsdl);
        MsFldItem it;
        EXPECT_EQ(MsFld_listBeg(fld, &it, "Nowhere"), ERR_REFUSED);
        EXPECT_EQ(MsFld_listNext(fld, &it), 0);
        EXPECT_EQ(FakeSock_rulesLeft(fs), 0);
    }
}

// Only a full "YYYY-MM-DD hh:mm:ss" with a month in range fills the date; month 13, a date without
// time and an empty field all leave it zero, and utc stays 0 in every case.
TEST_F(FsFldTest, DatesOfEntries) {
    struct {
        const char *date;
        int year, month, day, hour, minute;
    } cases[] = {
        {"2004-05-12 10:00:00", 2004, 5, 12, 10, 0},
        {"2005-01-01 00:30:15", 2005, 1, 1, 0, 30}, // the midnight hour keeps its date
        {"2004-13-12 10:00:00", 0, 0, 0, 0, 0},
        {"2004-05-12", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        phone->clearFiles();
        phone->addFile("/Images/p.jpg", "x", c.date);
        std::vector<MsFldItem> items = list("/Images");
        ASSERT_EQ(items.size(), 1u) << c.date;
        EXPECT_EQ(items[0].modified.year, c.year) << c.date;
        EXPECT_EQ(items[0].modified.month, c.month) << c.date;
        EXPECT_EQ(items[0].modified.day, c.day) << c.date;
        EXPECT_EQ(items[0].modified.hour, c.hour) << c.date;
        EXPECT_EQ(items[0].modified.minute, c.minute) << c.date;
        EXPECT_EQ(items[0].modified.utc, 0);
    }
}

// An entry whose name lacks its quotes stops the listing at once with ERR_PARSE instead of being
// skipped.
TEST_F(FsFldTest, MalformedEntryEndsTheListingWithParseError) {
    FakeSock_onSend(fs, nullptr, nullptr);
    FakeSock_replyTo(fs, "AT+FSIF\r", "\r\nOK\r\n");
    FakeSock_replyTo(fs, "AT+FSDI", "\r\n+FSDI: 0,noquote\r\n");
    MsFldItem it;
    EXPECT_EQ(MsFld_listBeg(fld, &it, nullptr), ERR_PARSE);
    EXPECT_EQ(MsFld_listNext(fld, &it), 0);
}

// Cases run in order on one folder, so cwd carries over: "/Sounds", then "/Sounds/My sounds", ".."
// back to "/Sounds", the spaced "/Images/" trimmed to "/Images", and "\\" to "/". A refused cd
// leaves cwd unchanged, while a quote, CR LF or ESC is refused before anything is sent.
TEST_F(FsFldTest, ChangeDirectorySendsTheWholePath) {
    struct {
        const char *arg;
        int result;
        const char *sent; // NULL: nothing sent
        const char *cwd;
    } cases[] = {
        {"Sounds", 0, "+FSCD=\"/Sounds\"", "/Sounds"},
        {"My sounds", 0, "+FSCD=\"/Sounds/My sounds\"", "/Sounds/My sounds"},
        {"..", 0, "+FSCD=\"/Sounds\"", "/Sounds"},
        {" /Images/ ", 0, "+FSCD=\"/Images\"", "/Images"},
        {"\\", 0, "+FSCD=\"/\"", "/"},
        {"Nowhere", ERR_REFUSED, "+FSCD=\"/Nowhere\"", "/"},
        {"bad\"name", ERR_ARG, nullptr, "/"},
        {"two\r\nAT+FSFE=0,\"x\"", ERR_ARG, nullptr, "/"},
        {"esc\x1b", ERR_ARG, nullptr, "/"},
    };
    for (auto &c : cases) {
        phone->commands.clear();
        EXPECT_EQ(MsFld_cd(fld, c.arg), c.result) << c.arg;
        if (c.sent)
            EXPECT_EQ(phone->commands, std::vector<std::string>{c.sent}) << c.arg;
        else
            EXPECT_TRUE(phone->commands.empty()) << c.arg;
        EXPECT_STREQ(obj->cwd, c.cwd) << c.arg;
    }
}

TEST_F(FsFldTest, PathsAreBoundedBeforeTheyAreCopied) {
    // From "/" a 128-byte relative name makes 129 characters, one past the 127 that cwd can hold;
    // 126 bytes make exactly 127 and fit, after which "x" would make 129.
    std::string a128(128, 'a'), a126(126, 'b'), abs200 = "/" + std::string(200, 'c');
    EXPECT_EQ(MsFld_cd(fld, a128.c_str()), ERR_PATHLEN);
    EXPECT_EQ(MsFld_cd(fld, abs200.c_str()), ERR_PATHLEN);
    MsFldItem it;
    EXPECT_EQ(MsFld_listBeg(fld, &it, abs200.c_str()), ERR_PATHLEN);
    EXPECT_EQ(MsFld_getFileBeg(fld, (abs200 + "/x").c_str(), nullptr), ERR_PATHLEN);
    phone->addDir("/" + a126);
    EXPECT_EQ(MsFld_cd(fld, a126.c_str()), 0);
    EXPECT_EQ(strlen(obj->cwd), 127u);
    EXPECT_EQ(MsFld_cd(fld, "x"), ERR_PATHLEN);
}

// With the root at "/Sounds", ".." and a spelling that canonicalizes to "/" are both refused, and
// the failed calls leave cwd at the root, so "My sounds" still resolves below it.
TEST_F(FsFldTest, RootGuardHoldsForAnySpelling) {
    ASSERT_EQ(FsFld_setRoot(obj, "/Sounds"), 0);
    EXPECT_EQ(FsFld_setRoot(obj, "Sounds"), ERR_ARG);
    EXPECT_EQ(MsFld_cd(fld, ".."), ERR_REFUSED);
    EXPECT_EQ(MsFld_cd(fld, "/Sounds/My sounds/../.."), ERR_REFUSED);
    EXPECT_EQ(MsFld_cd(fld, "My sounds"), 0);
    EXPECT_STREQ(obj->cwd, "/Sounds/My sounds");
}

TEST_F(FsFldTest, GetsAFileWithItsCrc) {
    std::string data;
    // 1500 bytes span several blocks, and CR, LF and a comma, which delimit the phone's reply
    // lines and fields, are put in the data to show they pass through as file bytes.
    for (int i = 0; i < 1500; i++) data += char(i * 7);
    data[3] = '\r';
    data[4] = '\n';
    data[5] = ',';
    phone->addFile("/Images/photo.jpg", data);
    ASSERT_EQ(MsFld_cd(fld, "Images"), 0);
    int r = 0;
    int32_t size = 0;
    EXPECT_EQ(MsFld_getFileBeg(fld, "photo.jpg", &size), 1);
    EXPECT_EQ(size, 1500);
    std::string got = get("photo.jpg", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(got, data);
    int32_t raw = -1;
    // After the transfer the socket's SOCKOPT_RAWAUX option reads 0.
    FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RAWAUX, &raw);
    EXPECT_EQ(raw, 0);
}

// A missing file is refused; a bad CRC gives ERR_CRC while all 600 bytes stay readable; an empty
// name and a name ending in "/" have no file part and give ERR_ARG with no data.
TEST_F(FsFldTest, GetFailures) {
    phone->addFile("/Images/p.jpg", std::string(600, 'p'));
    int r = 0;
    get("missing.jpg", &r);
    EXPECT_EQ(r, ERR_REFUSED);
    phone->badCrc = true;
    std::string got = get("/Images/p.jpg", &r);
    EXPECT_EQ(r, ERR_CRC);
    EXPECT_EQ(got.size(), 600u); // what arrived stays readable
    EXPECT_EQ(get("", &r), "");
    EXPECT_EQ(r, ERR_ARG);
    EXPECT_EQ(get("/Images/", &r), "");
    EXPECT_EQ(r, ERR_ARG);
}

// The download is lazy: getFileBeg sends no handshake, and the first read asks for one block. A cd
// before the rest is read must first drain the download so the phone answers it, and an absolute
// name does not move cwd.
TEST_F(FsFldTest, HandsOutEachBlockAsItComesAndReadsOutAnUnreadOneBeforeTheNextCommand) {
    std::string data;
    for (int i = 0; i < 5000; i++) data += char('a' + i % 26);
    phone->addFile("/Images/big.bin", data);
    int32_t size = 0;
    ASSERT_EQ(MsFld_getFileBeg(fld, "/Images/big.bin", &size), 1);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(handshakes(), 0) << "no block asked for before the caller reads";
    char buf[100];
    ASSERT_EQ(MsFld_read(fld, buf, sizeof buf), 100);
    EXPECT_EQ(std::string(buf, 100), data.substr(0, 100));
    EXPECT_EQ(handshakes(), 1) << "the first block reached the caller on its own";
    // The caller moves on: the rest is read out first, and the phone answers
    // the next command as ever.
    EXPECT_EQ(MsFld_cd(fld, "Sounds"), 0);
    EXPECT_STREQ(obj->cwd, "/Sounds");
    int r = 0;
    EXPECT_EQ(get("/Images/big.bin", &r), data);
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(obj->cwd, "/Sounds");
}

// The opening reply announces a small file, then a block reply claims far more than that; the
// folder stops with ERR_PARSE instead of accepting the block.
TEST_F(FsFldTest, ABlockRunningPastTheSizeIsRefused) {
    FakeSock_onSend(fs, nullptr, nullptr);
    FakeSock_replyTo(fs, "AT+FSFR", "\r\n+FSFR: -1,\"a\",0,0,0,4,0,0,0,0,123#OK#\r\n");
    FakeSock_replyTo(fs, "##>\r\n", "\r\n+FSFR: 99999,0,abcd\r\n");
    int r = 0;
    get("a", &r);
    EXPECT_EQ(r, ERR_PARSE);
}

// A name with a directory part becomes +FSCD to that directory, +FSFR with the bare name and +FSCD
// back to cwd; the way back is taken even when the read is refused.
TEST_F(FsFldTest, NameWithDirectoryVisitsItAndComesBack) {
    ASSERT_EQ(MsFld_cd(fld, "Images"), 0);
    phone->commands.clear();
    int r = 0;
    EXPECT_EQ(get("/Sounds/My sounds/a.mid", &r), "MThd-tune");
    EXPECT_EQ(r, 1);
    std::vector<std::string> want = {"+FSCD=\"/Sounds/My sounds\"", "+FSFR=-1, \"a.mid\"", "+FSCD=\"/Images\""};
    EXPECT_EQ(phone->commands, want);
    EXPECT_STREQ(obj->cwd, "/Images");
    // A refusal comes back too, so the caller's directory holds.
    get("/Sounds/nothing.mid", &r);
    EXPECT_EQ(r, ERR_REFUSED);
    EXPECT_STREQ(obj->cwd, "/Images");
}

TEST_F(FsFldTest, PutsInBlocksOf512) {
    std::string data(1025, 'q');
    // A Ctrl-Z and a quote at the start are bytes that would matter in command text, so they show
    // the data blocks go out raw.
    data[0] = '\x1a';
    data[1] = '"';
    EXPECT_EQ(put("/Sounds/My sounds/new.mid", data), 1);
    EXPECT_EQ(phone->file("/Sounds/My sounds/new.mid"), data);
    std::vector<int> sizes;
    for (int i = 0; i < FakeSock_sendCount(fs); i++) {
        int n = 0;
        const uint8_t *p = FakeSock_sendAt(fs, i, &n);
        // Sends starting with 'A' are commands and those with '#' handshakes; the rest are data
        // blocks, whose sizes show the 460-byte writes regrouped into 512, 512 and 1.
        if (n && p[0] != 'A' && p[0] != '#') sizes.push_back(n);
    }
    EXPECT_EQ(sizes, (std::vector<int>{512, 512, 1}));
    EXPECT_STREQ(obj->cwd, "/");
}

// Every spelling is canonicalized before the check: case, "//", "." and ".." do not get round it.
// "a.mid" from "/" and the last name both resolve into "/", so the root is among the read-only
// directories here.
TEST_F(FsFldTest, ReadOnlyDirectoriesRefuseUploadsWhateverTheSpelling) {
    phone->addDir("/Photos/My album1");
    const char *refused[] = {"a.mid",
                             "/Sounds/a.mid",
                             "/Sounds/x.mid",
                             "/sounds//x.mid",
                             "/Sounds/My sounds/../x.mid",
                             "/Photos/./My album1/p.jpg",
                             "/Sounds/My sounds/../../x.mid"};
    for (const char *name : refused) {
        phone->commands.clear();
        EXPECT_EQ(put(name, "data"), ERR_REFUSED) << name;
        // No +FSFW may be sent for a refused upload, and cwd stays "/".
        for (const std::string &c : phone->commands) EXPECT_EQ(c.find("+FSFW"), std::string::npos) << name;
        EXPECT_STREQ(obj->cwd, "/") << name;
    }
    EXPECT_EQ(MsFld_cd(fld, "Sounds/"), 0);
    EXPECT_EQ(put("x.mid", "data"), ERR_REFUSED);
    // After an upload refused at its start, putFileEnd reports ERR_REFUSED rather than
    // ERR_NOTOPEN.
    EXPECT_EQ(MsFld_putFileEnd(fld), ERR_REFUSED);
}

// End or write with nothing open gives ERR_NOTOPEN; a quote in the name is refused before sending;
// a refusal of +FSFW or of the only block gives ERR_REFUSED; a refusal after an earlier block was
// taken gives ERR_SHORTWRITE; a link fault passes through as ERR_CLOSED.
TEST_F(FsFldTest, UploadFailures) {
    EXPECT_EQ(MsFld_putFileEnd(fld), ERR_NOTOPEN);
    EXPECT_EQ(MsFld_write(fld, "x", 1), ERR_NOTOPEN);
    EXPECT_EQ(put("/Images/bad\".jpg", "x"), ERR_ARG);
    ASSERT_EQ(MsFld_cd(fld, "Images"), 0);
    FakeSock_onSend(fs, nullptr, nullptr);
    FakeSock_replyTo(fs, "AT+FSFW", "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(put("refused.jpg", "x"), ERR_REFUSED);
    FakeSock_replyTo(fs, "AT+FSFW", "\r\n+FSFW: 0\r\n");
    FakeSock_replyTo(fs, "abc", "\r\nERROR\r\n");
    EXPECT_EQ(put("bad.jpg", "abc"), ERR_REFUSED);
    // Refused before its last block, the phone holds the blocks it took: the
    // caller learns a partial file is there.
    FakeSock_replyTo(fs, "AT+FSFW", "\r\n+FSFW: 0\r\n");
    FakeSock_replyTo(fs, "ppp", "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(put("part.jpg", std::string(512, 'p') + "tail"), ERR_SHORTWRITE);
    FakeSock_setLinkFault(fs, ERR_CLOSED);
    EXPECT_EQ(put("gone.jpg", "abc"), ERR_CLOSED);
}

// The phone's storage full before the upload or filling during it: the
// caller hears -201 (a full phone, not a refusal) and nothing of the upload
// is left; a phone that took blocks had already replaced its own file.
TEST_F(FsFldTest, AFullPhoneLeavesNothingOfTheUpload) {
    struct Case {
        const char *fault, *value, *name;
        bool oldStays;
    } cases[] = {
        {"fs.capacity", "100", "/Images/old.jpg", true},
        {"fs.cutwrite", "512", "/Images/new.jpg", true},
        {"fs.cutwrite", "512", "/Images/old.jpg", false},
    };
    // Each case puts the old file back and then removes its fault, so the cases do not leak into
    // one another.
    for (const Case &c : cases) {
        phone->addFile("/Images/old.jpg", "old photo");
        phone->engine.cmee = &c == cases ? 2 : 1; // "memory full" in words once, else as 20
        phone->engine.profile.values[c.fault] = c.value;
        EXPECT_EQ(put(c.name, std::string(1025, 'n')), ERR_FULL) << c.fault << " " << c.name;
        phone->engine.profile.values.erase(c.fault);
        EXPECT_FALSE(phone->hasFile("/Images/new.jpg")) << c.fault;
        EXPECT_EQ(phone->hasFile("/Images/old.jpg"), c.oldStays) << c.fault << " " << c.name;
        if (c.oldStays) { EXPECT_EQ(phone->file("/Images/old.jpg"), "old photo"); }
        EXPECT_STREQ(obj->cwd, "/");
    }
}

TEST_F(FsFldTest, DeletesAFile) {
    // Deleting twice: the second +FSFE is refused because the file is gone, and a name holding CR
    // LF is refused before sending.
    EXPECT_EQ(MsFld_del(fld, "/Sounds/My sounds/a.mid"), 0);
    EXPECT_FALSE(phone->hasFile("/Sounds/My sounds/a.mid"));
    EXPECT_EQ(MsFld_del(fld, "/Sounds/My sounds/a.mid"), ERR_REFUSED);
    EXPECT_EQ(MsFld_del(fld, "x\r\nAT+FSFE=0,\"y"), ERR_ARG);
    EXPECT_STREQ(obj->cwd, "/");
}

// Only the slots shown in the support bits work; md, rd, ren, getInfo and both reserved slots
// answer ERR_NOTSUPP.
TEST_F(FsFldTest, SlotsItDoesNotOffer) {
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(fld, &bits), 0);
    EXPECT_EQ(bits, 0x0703);
    int32_t a, b, c, d;
    EXPECT_EQ(MsFld_getInfo(fld, &a, &b, &c, &d), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_md(fld, "x"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_rd(fld, "x"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_ren(fld, "x", "y"), ERR_NOTSUPP);
    EXPECT_EQ(fld->rsv1(fld), ERR_NOTSUPP);
    EXPECT_EQ(fld->rsv2(fld), ERR_NOTSUPP);
}

// Converts GBK bytes to UTF-8 with iconv, keeping at most 255 bytes of output so the terminator
// always fits.
std::string fromGbk(const std::vector<unsigned char> &bytes) {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    EXPECT_NE(cd, (iconv_t)-1);
    std::string in(bytes.begin(), bytes.end());
    char out[256] = "";
    char *ip = in.data(), *op = out;
    size_t il = in.size(), ol = sizeof out - 1;
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    *op = 0;
    return out;
}

TEST_F(FsFldTest, LocalLanguageNamesTravelAsUtf8Once) {
    // The read-only table in the phone's own spelling (GBK bytes as the phone
    // documents them), compared in UTF-8 as every MsFld name.
    std::string photos = fromGbk({0x2f, 0xcf, 0xe0, 0xc6, 0xac, 0x2f, 0xcf, 0xe0, 0xc6, 0xac, 0x2f, 0xce, 0xd2, 0xb5,
                                  0xc4, 0xcf, 0xe0, 0xc6, 0xac});
    std::string album =
        fromGbk({0x2f, 0xcf, 0xe0, 0xc6, 0xac, 0x2f, 0xce, 0xd2, 0xb5, 0xc4, 0xcf, 0xe0, 0xb2, 0xe1, 0x32});
    std::string sounds = fromGbk({0x2f, 0xc1, 0xe5, 0xc9, 0xf9});
    FsFld_setUtf8Names(obj, 1);
    // With utf8Names set, the UTF-8 read-only table applies, also with a trailing "/", and the
    // English "/Sounds" no longer counts.
    EXPECT_TRUE(FsFld_isReadOnly(obj, photos.c_str()));
    EXPECT_TRUE(FsFld_isReadOnly(obj, (album + "/").c_str()));
    EXPECT_TRUE(FsFld_isReadOnly(obj, sounds.c_str()));
    EXPECT_FALSE(FsFld_isReadOnly(obj, "/Sounds"));
    FsFld_setUtf8Names(obj, 0);
    // Without utf8Names the English table applies, and case does not matter.
    EXPECT_TRUE(FsFld_isReadOnly(obj, "/SOUNDS"));

    // A UTF-8 name from the folder server reaches the phone byte for byte,
    // whatever the computer's code page.
    ASSERT_EQ(CsUtil_setLocalCharset("GBK"), 0);
    FsFld_setUtf8Names(obj, 1);
    std::string dir = "/" + std::string("\xe6\x88\x91\xe7\x9a\x84"); // "my"
    phone->addDir(dir);
    phone->commands.clear();
    EXPECT_EQ(MsFld_cd(fld, dir.substr(1).c_str()), 0);
    EXPECT_EQ(phone->commands, std::vector<std::string>{"+FSCD=\"" + dir + "\""});
    EXPECT_EQ(put("\xe6\xad\x8c.mid", "x"), 1);
    EXPECT_TRUE(phone->hasFile(dir + "/\xe6\xad\x8c.mid"));
    // Resets the local charset so later tests run without GBK.
    CsUtil_setLocalCharset(nullptr);
}

} // namespace
