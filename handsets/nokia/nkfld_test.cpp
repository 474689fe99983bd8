// The Nokia phone's file system as a folder, on the scripted core: the tree
// read once, names and dates as listed, moving around, fetching once and
// sending with the replaced file going last, and the bounds on names and sizes.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "handsets/nokia/core/testing/nktest.h"
#include "handsets/nokia/nkfld.h"
#include "handsets/nokia/testing/nkplugfix.h"

namespace {

// Builds a file record whose used count is the byte length of data and whose other fields are
// zero, and pushes it as the scripted answer to record 111, which the fetch tests read file parts
// from.
void pushFile(const std::string &data) {
    std::unique_ptr<NkFileRec> r(new NkFileRec());
    memset(r.get(), 0, sizeof *r);
    std::vector<uint8_t> bytes(data.begin(), data.end());
    r->used = (int)data.size();
    r->data = bytes.data();
    NkScript_pushRecord(111, r.get());
}

// Node 1 with parent -1 and an empty name is the root; the MIDI file named "ring" lists as
// "ring.mid", while "Tune.MID" keeps its own name.
const std::vector<NkNode> kTree = {
    {1, -1, true, ""},         {2, 1, true, "Gallery"},       {3, 2, true, "Tones"},
    {4, 2, true, "Images"},    {5, 3, false, "ring", NK_FILE_MIDI, "MThd...."},
    {6, 3, false, "Tune.MID", NK_FILE_MIDI, "MThd"},           {7, 4, false, "a.jpg", NK_FILE_JPEG, "\xFF\xD8jpegdata"},
    {8, 2, true, "Empty"},
};

struct NokiaFld : ::testing::Test {
    std::unique_ptr<NkPlugged> p;
    MsFld *fld = nullptr;
    // Each test starts plugged in as product NHL-4 with kTree scripted, so the tree is there for
    // the first folder call that loads it.
    void SetUp() override {
        p = std::make_unique<NkPlugged>("Nokia6510", "7210", "NHL-4");
        fld = p->itf<MsFld>(MSITF_FLD);
        NkPlugFix_pushTree(kTree);
    }
    // Collects each listed item as "D:" or "F:" plus its name, stopping at the first result other
    // than 1, whether the list ended or failed.
    std::vector<std::string> list(const char *name = nullptr) {
        std::vector<std::string> out;
        MsFldItem item;
        for (int r = MsFld_listBeg(fld, &item, name); r == 1; r = MsFld_listNext(fld, &item))
            out.push_back(std::string(item.type == MSFLD_DIR ? "D:" : "F:") + item.name);
        return out;
    }
    // Size starts at -5 so the size check fails if getFileBeg never writes it; reading in 3-byte
    // pieces makes a file arrive over many reads.
    std::string get(const char *name) {
        int32_t size = -5;
        int r = MsFld_getFileBeg(fld, name, &size);
        if (r != 1) return "error " + std::to_string(r);
        std::string out;
        char buf[3];
        int n;
        while ((n = MsFld_read(fld, buf, sizeof buf)) > 0) out.append(buf, n);
        EXPECT_EQ((int)out.size(), size);
        return out;
    }
    // Returns the first negative result of begin or write, else what putFileEnd gives.
    int put(const char *name, const std::string &data) {
        int r = MsFld_putFileBeg(fld, name, (int32_t)data.size());
        if (r < 0) return r;
        r = MsFld_write(fld, data.data(), (int)data.size());
        if (r < 0) return r;
        return MsFld_putFileEnd(fld);
    }
};

TEST_F(NokiaFld, TreeIsReadOnceAndWalked) {
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(fld, &bits), 0);
    // The supported-operations mask is compared as a whole value.
    EXPECT_EQ(bits, 0x770F);
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Gallery"}));
    EXPECT_EQ(MsFld_cd(fld, ".."), 0) << "the root has no parent";
    EXPECT_EQ(MsFld_cd(fld, "gallery"), 0) << "names compare without case";
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Tones", "D:Images", "D:Empty"}));
    EXPECT_EQ(list("Tones"), (std::vector<std::string>{"F:ring.mid", "F:Tune.MID"}));
    EXPECT_EQ(MsFld_cd(fld, "Tones"), 0);
    EXPECT_EQ(list("ring.mid"), (std::vector<std::string>{"F:ring.mid"})) << "a file's name lists that file";
    MsFldItem item;
    EXPECT_EQ(MsFld_listBeg(fld, &item, "nothing"), ERR_NOTFOUND);
    EXPECT_EQ(MsFld_cd(fld, "ring.mid"), ERR_NOTFOUND) << "not a folder";
    EXPECT_EQ(MsFld_cd(fld, "nothing"), ERR_NOTFOUND);
    EXPECT_EQ(MsFld_cd(fld, ".."), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Tones", "D:Images", "D:Empty"}));
    EXPECT_EQ(MsFld_cd(fld, "\\"), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Gallery"}));
    // Eight nodes give nine getNextFileFolder calls, and every cd and list above adds none.
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getNextFileFolder"), (int)kTree.size() + 1) << "read once";
    int32_t cap = 0, used = 0, fr = 0, items = 0;
    // The status record gives 300 free and 700 used, so capacity comes out as their sum, 1000, and
    // the item count is every node but the root, 7.
    NkFsStatus st = {300, 700};
    NkScript_pushRecord(113, &st);
    EXPECT_EQ(MsFld_getInfo(fld, &cap, &used, &fr, &items), 0);
    EXPECT_EQ(cap, 1000);
    EXPECT_EQ(used, 700);
    EXPECT_EQ(fr, 300);
    EXPECT_EQ(items, (int)kTree.size() - 1);
}

TEST_F(NokiaFld, ListedNamesAndDates) {
    NkScript_reset();
    std::string longName;
    // 70 two-byte characters make 140 bytes, more than an item's 127.
    for (int i = 0; i < 70; i++) longName += "\xC3\xA4"; // 140 bytes of two-byte characters
    struct Case {
        NkDateTime in;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {{4, 59, 30, 23, 31, 12, 2030}, 2030, 12, 31, 23, 30, 59},
        {{0, 61, 61, 24, 32, 0, 12000}, 1900, 1, 1, 0, 0, 0},
        {{0, 60, 60, 0, 0, 13, -1}, 1900, 1, 1, 0, 60, 60},
    };
    // Cut to the 127 bytes an item holds, the long name would stand for
    // another file: it is left out.
    std::vector<NkNode> tree = {{1, -1, true, ""}, {2, 1, false, longName}};
    // Files f0 to f2 follow the long name under the root, each with one of the dates above.
    for (size_t i = 0; i < 3; i++) {
        NkNode n{(int)i + 3, 1, false, "f" + std::to_string(i)};
        n.modified = cases[i].in;
        tree.push_back(n);
    }
    NkPlugFix_pushTree(tree);
    MsFldItem item;
    int r = MsFld_listBeg(fld, &item, nullptr);
    // The first case is a full date taken as given; in the second, an hour of 24 and values past
    // 60 give 1900-01-01 00:00:00; in the third the date falls to 1900-01-01 while a minute and
    // second of 60 are kept.
    for (const Case &k : cases) {
        ASSERT_EQ(r, 1);
        EXPECT_EQ(item.modified.year, k.year);
        EXPECT_EQ(item.modified.month, k.month);
        EXPECT_EQ(item.modified.day, k.day);
        EXPECT_EQ(item.modified.hour, k.hour);
        EXPECT_EQ(item.modified.minute, k.minute);
        EXPECT_EQ(item.modified.second, k.second);
        // Every listed item reports permissions 7, 7 and 7.
        EXPECT_EQ(item.userPerm * 100 + item.groupPerm * 10 + item.otherPerm, 777);
        r = MsFld_listNext(fld, &item);
    }
    // After f2 the list ends, so the long-named file never appeared.
    EXPECT_EQ(r, 0);
    MsFld_listBeg(fld, &item, nullptr);
    EXPECT_STREQ(item.name, "f0");
    // The first field of the phone's date, 4 in the first case, comes through as utc.
    EXPECT_EQ(item.modified.utc, 4);
}

TEST_F(NokiaFld, FilesAreFetchedOnce) {
    ASSERT_EQ(MsFld_cd(fld, "Gallery"), 0);
    ASSERT_EQ(MsFld_cd(fld, "Images"), 0);
    pushFile("\xFF\xD8jpegdata");
    EXPECT_EQ(get("a.jpg"), "\xFF\xD8jpegdata");
    // The name in other case finds the same file, and it is served from what the first get kept:
    // one getFilePart for id 7.
    EXPECT_EQ(get("A.JPG"), "\xFF\xD8jpegdata");
    std::string calls = NkPlugFix_calls();
    EXPECT_EQ(NkPlugFix_count(calls, "getFilePart 7"), 1) << calls;
    EXPECT_EQ(get("missing"), "error " + std::to_string(ERR_NOTFOUND));
    EXPECT_EQ(MsFld_cd(fld, ".."), 0);
    // Tones is a folder, so getting it is refused, and no file is open afterwards for read.
    EXPECT_EQ(get("Tones"), "error " + std::to_string(ERR_REFUSED));
    char buf[4];
    EXPECT_EQ(MsFld_read(fld, buf, sizeof buf), ERR_NOTOPEN);
    ASSERT_EQ(MsFld_cd(fld, "Tones"), 0);
    // A fetch answered with a timeout gives ERR_TIMEOUT; one answered with a lost link gives
    // ERR_CLOSED.
    NkScript_setResult(111, NK_ERR_TIMEOUT, 1);
    EXPECT_EQ(get("ring.mid"), "error " + std::to_string(ERR_TIMEOUT));
    NkScript_setResult(111, NK_ERR_LINKLOST, 1);
    EXPECT_EQ(get("ring.mid"), "error " + std::to_string(ERR_CLOSED));
}

// A file the phone sends in parts reaches the reader part by part: the first
// asked for by getFileBeg, each next one only once the reader has the ones
// before, and none once the reader has left the file for another operation.
TEST_F(NokiaFld, PartsAreHandedOutAsTheyComeAndNoneAskedAfterTheReaderLeft) {
    ASSERT_EQ(MsFld_cd(fld, "Gallery"), 0);
    ASSERT_EQ(MsFld_cd(fld, "Images"), 0);
    std::string body(1000, 0);
    // Byte i is i*37+5, so a part handed out in the wrong place shows in the comparison.
    for (size_t i = 0; i < body.size(); i++) body[i] = (char)(i * 37 + 5);
    // With 100-byte parts the 1000-byte file comes in 10 parts.
    NkScript_setFilePart(100);
    pushFile(body);
    NkScript_clearCalls();
    auto parts = [] { return NkPlugFix_count(NkPlugFix_calls(), "getFilePart 7"); };
    int32_t size = 0;
    ASSERT_EQ(MsFld_getFileBeg(fld, "a.jpg", &size), 1);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(parts(), 1);
    std::string got;
    char buf[460];
    // Each read hands out a single 100-byte part though the buffer holds 460, and the part for
    // read k is asked for only then, so after read k the count is k.
    for (int k = 1; k <= 3; k++) {
        int n = MsFld_read(fld, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, n);
        EXPECT_EQ(parts(), k) << got.size() << " bytes read";
    }
    EXPECT_EQ(got, body.substr(0, 300));
    // Listing leaves the half-read file, and part 4 is never asked for.
    EXPECT_EQ(list(), std::vector<std::string>{"F:a.jpg"});
    EXPECT_EQ(parts(), 3) << "asked for after the reader left";
    // Begun again, the file comes from its start and, read to its end, stays.
    pushFile(body);
    EXPECT_EQ(get("a.jpg"), body);
    // Read again from the start it takes all 10 parts; the second full read takes none.
    EXPECT_EQ(parts(), 3 + 10);
    EXPECT_EQ(get("a.jpg"), body);
    EXPECT_EQ(parts(), 3 + 10);
}

TEST_F(NokiaFld, SendingReplacesTheOldFileLast) {
    ASSERT_EQ(MsFld_cd(fld, "Gallery"), 0);
    ASSERT_EQ(MsFld_cd(fld, "Images"), 0);
    // The new file gets id 50 from the scripted core.
    NkScript_setNextFileId(50);
    NkScript_clearCalls();
    ASSERT_EQ(MsFld_putFileBeg(fld, "a.jpg", 3), 0);
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "deleteFile"), 0) << "the old file stays while the new one comes";
    ASSERT_EQ(MsFld_write(fld, "GIF89a", 6), 6);
    ASSERT_EQ(MsFld_putFileEnd(fld), 0);
    std::string calls = NkPlugFix_calls();
    // The call order is fetch of the old file's bytes, then delete of old id 7, then the new file
    // sent under parent 4 with its 6 bytes.
    EXPECT_LT(calls.find("deleteFile 7"), calls.find("addFilePart 4 6")) << calls;
    EXPECT_LT(calls.find("getFilePart"), calls.find("deleteFile 7")) << "the old file's bytes are kept first";
    NkFileRec sent;
    NkScript_lastRecord(112, &sent, sizeof sent);
    // The type comes from the bytes "GIF89a", not from the .jpg name.
    EXPECT_EQ(sent.type, NK_FILE_GIF);
    EXPECT_EQ(NkTest_utf8(sent.name), "a.jpg");
    EXPECT_EQ(sent.parentId, 4);
    EXPECT_EQ(list(), (std::vector<std::string>{"F:a.jpg"}));
    NkScript_clearCalls();
    EXPECT_EQ(get("a.jpg"), "GIF89a") << "kept from the upload, not fetched";
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "getFilePart"), 0);
    // A failed delete of the old file sends nothing.
    NkScript_clearCalls();
    // Scripting record 114 to answer with a permission fault makes the delete of the old file
    // fail.
    NkScript_setResult(114, NK_ERR_PERMISSION, 1);
    EXPECT_EQ(put("a.jpg", "new"), ERR_PERMISSION);
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "addFilePart"), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"F:a.jpg"}));
    // Types from the first bytes.
    struct Sniff {
        std::string data;
        int type;
    } sniffs[] = {{"BMxx", NK_FILE_BMP},           {std::string("\0\0\x10", 3), NK_FILE_WBMP},
                  {"\x89PNG", NK_FILE_PNG},        {"\xFF\xD8\xFF", NK_FILE_JPEG},
                  {"MThd", NK_FILE_MIDI},          {"GI", NK_FILE_OTHER},
                  {"text", NK_FILE_OTHER}};
    for (const Sniff &s : sniffs) {
        SCOPED_TRACE(s.type);
        ASSERT_EQ(put("s.bin", s.data), 0);
        NkScript_lastRecord(112, &sent, sizeof sent);
        EXPECT_EQ(sent.type, s.type);
        EXPECT_EQ(sent.used, (int)s.data.size());
    }
}

TEST_F(NokiaFld, NamesAndSizesThePhoneCannotTake) {
    ASSERT_EQ(MsFld_cd(fld, "Gallery"), 0);
    // Each bad name is refused by both putFileBeg and md before anything reaches the phone.
    for (const char *bad : {"", "a/b", "a\\b", "..", "x..y", "/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MsFld_putFileBeg(fld, bad, 1), ERR_ARG);
        EXPECT_EQ(MsFld_md(fld, bad), ERR_ARG);
    }
    EXPECT_EQ(MsFld_putFileBeg(fld, std::string(151, 'n').c_str(), 1), ERR_ARG) << "longer than the phone keeps";
    EXPECT_EQ(MsFld_putFileBeg(fld, "Tones", 1), ERR_REFUSED) << "a folder of that name";
    EXPECT_EQ(MsFld_write(fld, "x", 1), ERR_NOTOPEN);
    EXPECT_EQ(MsFld_putFileEnd(fld), ERR_NOTOPEN);
    // The "addF" prefix counts every add call of either kind.
    EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "addF"), 0);
    // No more than the phone has room for.
    NkFsStatus st = {10, 990};
    NkScript_pushRecord(113, &st);
    ASSERT_EQ(MsFld_putFileBeg(fld, "big", 20), 0);
    EXPECT_EQ(MsFld_write(fld, "0123456789", 10), 10);
    EXPECT_EQ(MsFld_write(fld, "!", 1), ERR_FULL);
}

TEST_F(NokiaFld, FoldersMadeAndRemoved) {
    ASSERT_EQ(MsFld_cd(fld, "Gallery"), 0);
    NkScript_setNextFileId(90);
    ASSERT_EQ(MsFld_md(fld, "New"), 0);
    NkFileRec made;
    // Record 115 carries the new folder: parent 2 is Gallery and the folder flag is 1; it lists
    // after the existing folders.
    NkScript_lastRecord(115, &made, sizeof made);
    EXPECT_EQ(made.parentId, 2);
    EXPECT_EQ(made.folder, 1);
    EXPECT_EQ(NkTest_utf8(made.name), "New");
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Tones", "D:Images", "D:Empty", "D:New"}));
    ASSERT_EQ(MsFld_cd(fld, "New"), 0);
    ASSERT_EQ(put("inside", "1"), 0);
    ASSERT_EQ(MsFld_cd(fld, ".."), 0);
    NkScript_clearCalls();
    // rd refuses New, which holds the file just put there, and deletes Empty as id 8; a second rd
    // no longer finds it.
    EXPECT_EQ(MsFld_rd(fld, "New"), ERR_REFUSED) << "not while it holds a file";
    EXPECT_EQ(MsFld_rd(fld, "Empty"), 0);
    EXPECT_NE(NkPlugFix_calls().find("deleteFile 8"), std::string::npos);
    EXPECT_EQ(MsFld_rd(fld, "Empty"), ERR_NOTFOUND);
    NkScript_setResult(114, NK_ERR_TIMEOUT, 1);
    // del of Tones, which holds two files, fails once with the scripted timeout and leaves the
    // listing as it was, then succeeds.
    EXPECT_EQ(MsFld_del(fld, "Tones"), ERR_TIMEOUT);
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Tones", "D:Images", "D:New"})) << "unchanged by the failure";
    EXPECT_EQ(MsFld_del(fld, "Tones"), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"D:Images", "D:New"}));
    // A full answer to the folder record gives ERR_FULL from md.
    NkScript_setResult(115, NK_ERR_FULL, 1);
    EXPECT_EQ(MsFld_md(fld, "Full"), ERR_FULL);
}

TEST(NokiaFldLoad, FailuresAndLargeTrees) {
    struct Case {
        int result;
        int want;
    } cases[] = {{NK_ERR_LINKLOST, ERR_CLOSED}, {NK_ERR_EMPTY, ERR_SYSTEM}};
    // Each case plugs in afresh, so the tree has not been loaded and the scripted failure on
    // record 110 hits the first list: a lost link gives ERR_CLOSED, an empty answer ERR_SYSTEM.
    for (const Case &k : cases) {
        NkPlugged p("Nokia6510", "7210", "NHL-4");
        MsFld *fld = p.itf<MsFld>(MSITF_FLD);
        NkScript_setResult(110, k.result, 1);
        MsFldItem item;
        EXPECT_EQ(MsFld_listBeg(fld, &item, nullptr), k.want);
    }
    NkPlugged p("Nokia6510", "7210", "NHL-4");
    MsFld *fld = p.itf<MsFld>(MSITF_FLD);
    std::vector<NkNode> tree = {{1, -1, true, ""}};
    // 3000 files under the root, all listed.
    for (int i = 0; i < 3000; i++) tree.push_back({i + 2, 1, false, "f" + std::to_string(i)});
    NkPlugFix_pushTree(tree);
    MsFldItem item;
    int n = 0;
    for (int r = MsFld_listBeg(fld, &item, nullptr); r == 1; r = MsFld_listNext(fld, &item)) n++;
    EXPECT_EQ(n, 3000) << "no fixed number of entries";
}

TEST(NokiaFldPath, PathsById) {
    // The plug state is built by hand and attached straight to the file system, without going
    // through NkPlugged.
    NkConnBlock *b = NkPlugFix_connect("7210", "NHL-4");
    NkPlugState st = {};
    st.block = b;
    NkUtil_setState(b, &st);
    ASSERT_EQ(NkFld_attach(&st), 0);
    std::vector<NkNode> tree = {{1, -1, true, ""}, {2, 1, true, "Gallery"}, {3, 2, true, "Tones"}};
    // A chain of 17 folders below the root.
    for (int i = 0; i < 17; i++) tree.push_back({100 + i, i ? 99 + i : 1, true, "d" + std::to_string(i)});
    // A name of 130 bytes cannot fit a 128-byte path buffer.
    tree.push_back({200, 1, true, std::string(130, 'x')});
    NkPlugFix_pushTree(tree);
    char path[128] = "old";
    EXPECT_EQ(NkFld_getPathById(&st, 3, path, sizeof path), 0);
    EXPECT_STREQ(path, "/Gallery/Tones");
    EXPECT_EQ(NkFld_getPathById(&st, 115, path, sizeof path), 0) << "sixteen levels";
    EXPECT_EQ(NkFld_getPathById(&st, 116, path, sizeof path), ERR_SYSTEM) << "seventeen";
    EXPECT_EQ(NkFld_getPathById(&st, 77, path, sizeof path), ERR_SYSTEM);
    strcpy(path, "old");
    EXPECT_EQ(NkFld_getPathById(&st, 200, path, sizeof path), ERR_PATHLEN);
    EXPECT_STREQ(path, "");
    // Cleanup runs in the reverse order of setup: detach, clear the state, disconnect.
    NkFld_detach(&st);
    NkUtil_setState(b, nullptr);
    MsMng_disconnect(reinterpret_cast<MsMng *>(b));
}

} // namespace
