// NokiaCore's file tree over the dummy driver's simulated Nokia 7210: ids,
// parents, sizes, transfers both ways, and what names and ids may reach the driver.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "handsets/nokia/core/nkcore.h"
#include "base/stdout.h"
#include "sim/families/nokia/simnokia.h"
#include "handsets/nokia/core/testing/nkgparts.h"
#include "handsets/nokia/core/testing/nktest.h"

namespace {

// One handed-out record in the form the tests compare: id, parent id, folder flag, size taken from
// f->used, and the name converted to UTF-8.
struct Entry {
    int id, parent, folder, size;
    std::string name;
};

// Each test gets a fresh temporary directory holding a simulated Nokia 7210 made by
// SimNokia_prepare. The test runs inside that directory so the core finds ini/set.ini, whose
// GammuConfig points at the simulator's gammurc.
class NokiaCoreFiles : public ::testing::Test {
protected:
    // dir is the temporary directory, rc is the gammurc path that SimNokia_prepare fills in, and
    // old is the working directory TearDown returns to.
    std::string dir, rc, old;
    // Set only by connect(); TearDown disconnects it only when it is set.
    NkConnBlock *b = nullptr;

    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable array and not a string
        // literal.
        char tmpl[] = "/tmp/nkfilesXXXXXX";
        dir = mkdtemp(tmpl);
        std::string err;
        ASSERT_TRUE(SimNokia_prepare("nokia-7210", dir, rc, err)) << err;
        char cwd[4096];
        // Saved before the chdir so TearDown can leave dir before removing it.
        old = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        std::filesystem::create_directory("ini");
        // Because GammuConfig is set, readSettings uses the gammurc as it is and never looks up a
        // port for the link type.
        std::ofstream("ini/set.ini") << "[nokiacore]\nGammuConfig=" << rc << "\nIdentity=7210,NHL-4\n";
        // Silences the core's log lines during the test; TearDown turns them back on.
        Stdout_enable(0);
    }
    void TearDown() override {
        if (b) MsMng_disconnect(reinterpret_cast<MsMng *>(b));
        Stdout_enable(1);
        EXPECT_EQ(chdir(old.c_str()), 0);
        std::filesystem::remove_all(dir);
    }
    void connect() {
        // The port text goes unused here, because readSettings returns early when GammuConfig is
        // set.
        MsLinkCfg cfg = {"Cable", "COM1", "115200"};
        MsMng *m = nullptr;
        ASSERT_EQ(MsMng_connect(&m, &cfg, nullptr), 0);
        b = reinterpret_cast<NkConnBlock *>(m);
    }
    // Collects the whole tree through NkPhone_getNextFileFolder, passing start=1 on the first call
    // and 0 after it. It stops at the first result that is not NK_OK and hands that result out
    // through end. The 1000-call guard keeps a tree that never ends from hanging the test.
    std::vector<Entry> walk(int *end = nullptr) {
        std::vector<Entry> out;
        NkFileRec *f = NkFile_new(-1);
        int r = NkPhone_getNextFileFolder(b, f, 1);
        for (int guard = 0; r == NK_OK && guard < 1000; guard++) {
            // Every record's idText must be its numeric id written in decimal.
            EXPECT_EQ(std::to_string(f->id), f->idText);
            out.push_back({f->id, f->parentId, f->folder, f->used, NkTest_utf8(f->name)});
            r = NkPhone_getNextFileFolder(b, f, 0);
        }
        NkFile_delete(f);
        if (end) *end = r;
        return out;
    }
    // Runs the gammu command line against the same simulated phone, with stderr folded into the
    // returned text.
    std::string gammu(const std::string &args) { return NkTest_run("gammu -c '" + rc + "' " + args + " 2>&1"); }
    // Where the simulator keeps a phone path on disk.
    std::string phonePath(const std::string &rel) { return dir + "/phone/fs/" + rel; }
};

TEST_F(NokiaCoreFiles, TheTreeIsNumberedDepthFirstByNameWithSizes) {
    connect();
    int end = 0;
    std::vector<Entry> got = walk(&end);
    EXPECT_EQ(end, NK_ERR_EMPTY);
    // The ids follow the order in which records come out. For example, Sunset.jpg is 8 because
    // Gallery(1), Images(4), Holiday(6) and 2004(7) come before it, and its parent 7 is the folder
    // just above it.
    const std::vector<Entry> want = {
        {0, -1, 1, 0, ""},
        {1, 0, 1, 0, "Gallery"},
        {2, 1, 1, 0, "Graphics"},
        {3, 2, 0, 93, "Logo.bmp"},
        {4, 1, 1, 0, "Images"},
        {5, 4, 0, 22, "Beach.jpg"},
        {6, 4, 1, 0, "Holiday"},
        {7, 6, 1, 0, "2004"},
        {8, 7, 0, 28, "Sunset.jpg"},
        {9, 1, 1, 0, "Tones"},
        {10, 9, 0, 34, "Klingelt\xC3\xB6ne.mid"},
        {11, 9, 0, 34, "Ringer"},
        {12, 0, 1, 0, "incoming"}, // the driver's own
        {13, 0, 1, 0, "Notes"},
        {14, 13, 0, 27, "readme.txt"},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].id, want[i].id) << want[i].name;
        EXPECT_EQ(got[i].parent, want[i].parent) << want[i].name;
        EXPECT_EQ(got[i].folder, want[i].folder) << want[i].name;
        EXPECT_EQ(got[i].name, want[i].name);
        // Only files have their sizes compared; folder sizes are not checked.
        if (!want[i].folder) { EXPECT_EQ(got[i].size, want[i].size) << want[i].name; }
    }
}

TEST_F(NokiaCoreFiles, AFileComesWholeInItsParts) {
    connect();
    // The walk must run first, because it fills the id map that the idText "11" is looked up in.
    walk();
    NkFileRec *f = NkFile_new(-1);
    snprintf(f->idText, sizeof f->idText, "11"); // Ringer, a MIDI file without extension
    f->id = 11;
    int32_t handle = 0, size = 0;
    int r, parts = 0;
    while ((r = NkPhone_getFilePart(b, f, &handle, &size)) == NK_OK && parts < 100) parts++;
    EXPECT_EQ(r, NK_ERR_EMPTY);
    std::ifstream in(phonePath("Gallery/Tones/Ringer"), std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint8_t *data = f->data;
    ASSERT_NE(data, nullptr);
    // After the last part, used is the whole file's size and data holds all of its bytes.
    ASSERT_EQ(f->used, (int)want.size());
    EXPECT_EQ(std::string((const char *)data, f->used), want);
    // Ringer has no extension, yet its bytes begin with the MIDI header.
    EXPECT_EQ(memcmp(data, "MThd", 4), 0);
    NkFile_delete(f);
}

// Each part reaches the record as it comes; a record without data starts
// the file anew, also after a reader left it part way.
TEST_F(NokiaCoreFiles, APhonesPartsReachTheRecordAsTheyComeAndAFreshRecordStartsAgain) {
    connect();
    walk();
    std::ifstream in(phonePath("Gallery/Tones/Ringer"), std::ios::binary);
    std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(want.size(), 34u);
    // With this setting each part adds 10 bytes, as the checks below show. The 34-byte file
    // therefore arrives in four parts, and the record holds 10, 20, 30 and then 34 bytes.
    NkGParts_set(10);
    // The first pass leaves the record after two parts. The second pass uses a fresh record and
    // must start again from byte 0, not carry on from byte 20.
    for (int leaveAfter : {2, 0}) {
        NkFileRec *f = NkFile_new(-1);
        snprintf(f->idText, sizeof f->idText, "11");
        int32_t handle = 0, size = 0;
        NkGParts_reset();
        int r = NK_OK;
        for (int k = 1; r == NK_OK && (leaveAfter == 0 || k <= leaveAfter); k++) {
            r = NkPhone_getFilePart(b, f, &handle, &size);
            // Parts 1 to 3 answer NK_OK; the fourth brings bytes 30 to 33 and answers
            // NK_ERR_EMPTY.
            EXPECT_EQ(r, k < 4 ? NK_OK : NK_ERR_EMPTY) << k;
            size_t has = std::min<size_t>(10 * k, want.size());
            ASSERT_EQ(f->used, (int)has) << k;
            EXPECT_EQ(std::string((const char *)f->data, has), want.substr(0, has)) << k;
            // The phone reports the size with every part, not only with the first.
            EXPECT_EQ(size, 34) << k;
        }
        // Counts the calls made since NkGParts_reset: 2 for the pass that leaves early, 4 for the
        // whole file.
        EXPECT_EQ(NkGParts_calls(), leaveAfter ? leaveAfter : 4);
        NkFile_delete(f);
    }
    NkGParts_set(0);
}

TEST_F(NokiaCoreFiles, FoldersAndFilesAddedAreWhatGammuReads) {
    connect();
    walk();
    NkFileRec *folder = NkFile_new(-1);
    folder->parentId = 9; // Tones
    folder->folder = 1;
    NkTest_put(folder->name, "Mine");
    ASSERT_EQ(NkPhone_addFolder(b, folder), NK_OK);
    // New entries take the next ids after 14, so the folder gets 15 and the file in it gets 16.
    EXPECT_EQ(folder->id, 15);
    EXPECT_STREQ(folder->idText, "15");
    NkFileRec *f = NkFile_new(-1);
    const std::string body = "MThd-not-quite-a-tune";
    // The buffer gets one byte more than asked for, so used must be set to say how many bytes
    // belong to the file.
    ASSERT_EQ(NkFile_allocBuf(f, (int)body.size()), NK_OK);
    memcpy(f->data, body.data(), body.size());
    f->used = (int)body.size();
    f->parentId = folder->id;
    f->type = NK_FILE_MIDI;
    NkTest_put(f->name, "tune.mid");
    int32_t pos = 0, handle = 0;
    int r, parts = 0;
    while ((r = NkPhone_addFilePart(b, f, &pos, &handle)) == NK_OK && parts < 100) parts++;
    EXPECT_EQ(r, NK_ERR_EMPTY);
    EXPECT_EQ(f->id, 16);
    EXPECT_EQ(f->parentId, 15);
    std::string flat = gammu("getfilesystem -flatall");
    EXPECT_NE(flat.find("Gallery/Tones/Mine/tune.mid"), std::string::npos) << flat;
    // gammu getfiles writes into the current directory, hence the cd before the cat.
    std::string got = NkTest_run("cd '" + dir + "' && gammu -c '" + rc +
                                 "' getfiles 'Gallery/Tones/Mine/tune.mid' >/dev/null 2>&1; cat tune.mid");
    EXPECT_EQ(got, body);
    // The tree handed out next time has them in their places.
    std::vector<Entry> tree = walk();
    bool found = false;
    for (const Entry &e : tree) found = found || (e.name == "tune.mid" && e.size == (int)body.size());
    EXPECT_TRUE(found);
    NkFile_delete(f);
    NkFile_delete(folder);
}

// Entries that gammu adds before the connect must appear in the core's walk.
TEST_F(NokiaCoreFiles, WhatGammuAddsNokiaCoreFinds) {
    // 'peer data' is 9 bytes, the size checked below.
    NkTest_run("printf 'peer data' > '" + dir + "/peer.txt'");
    gammu("addfolder Notes Peer");
    gammu("addfile Notes/Peer '" + dir + "/peer.txt'");
    connect();
    std::vector<Entry> tree = walk();
    int peerFolder = -1;
    for (const Entry &e : tree)
        if (e.name == "Peer") peerFolder = e.id;
    ASSERT_GE(peerFolder, 0);
    bool file = false;
    for (const Entry &e : tree) file = file || (e.name == "peer.txt" && e.parent == peerFolder && e.size == 9);
    EXPECT_TRUE(file);
}

TEST_F(NokiaCoreFiles, NamesAndIdsThatWouldLeaveTheTreeAreRefused) {
    connect();
    walk();
    // Each name breaks one of NkTree_nameOk's rules: empty, containing a separator, a dot name, or
    // a control character (tab, DEL).
    const char *bad[] = {"", "a/b", "..", ".", "x\\y", "tab\there", "\x7f"};
    for (const char *name : bad) {
        NkFileRec *f = NkFile_new(-1);
        f->parentId = 13;
        NkTest_put(f->name, name);
        // Both calls must refuse with ERR_ARG before anything reaches the driver.
        EXPECT_EQ(NkResult_toErr(NkPhone_addFolder(b, f)), ERR_ARG) << name;
        int32_t pos = 0, handle = 0;
        EXPECT_EQ(NkResult_toErr(NkPhone_addFilePart(b, f, &pos, &handle)), ERR_ARG) << name;
        NkFile_delete(f);
    }
    // Only ids this tree handed out reach the driver.
    const char *ids[] = {"../../etc/passwd", "Gallery/Tones/Ringer", "99", "-1", "", "1x"};
    // The paths, unknown numbers, negative, empty and trailing-text ids must all be refused by
    // both delete and read.
    for (const char *id : ids) {
        EXPECT_NE(NkPhone_deleteFile(b, id), NK_OK) << id;
        NkFileRec *f = NkFile_new(-1);
        snprintf(f->idText, sizeof f->idText, "%s", id);
        int32_t handle = 0, size = 0;
        EXPECT_NE(NkPhone_getFilePart(b, f, &handle, &size), NK_OK) << id;
        NkFile_delete(f);
    }
    // The refused delete by path left the file on disk.
    EXPECT_TRUE(std::filesystem::exists(phonePath("Gallery/Tones/Ringer")));
    EXPECT_NE(NkPhone_deleteFile(b, "0"), NK_OK) << "the root stays";
}

TEST_F(NokiaCoreFiles, DeletingAFolderTakesWhatIsInIt) {
    connect();
    walk();
    // 4 is Images; its subfolders Holiday and 2004 go with it.
    ASSERT_EQ(NkPhone_deleteFile(b, "4"), NK_OK); // Images, with Holiday/2004 inside
    EXPECT_FALSE(std::filesystem::exists(phonePath("Gallery/Images")));
    EXPECT_EQ(gammu("getfilesystem -flatall").find("Images"), std::string::npos);
    ASSERT_EQ(NkPhone_deleteFile(b, "14"), NK_OK);
    EXPECT_FALSE(std::filesystem::exists(phonePath("Notes/readme.txt")));
    // The deleted id is no longer mapped, so a second delete answers NK_ERR_EMPTY.
    EXPECT_EQ(NkPhone_deleteFile(b, "14"), NK_ERR_EMPTY) << "gone from the map too";
}

// When the phone's own entries are named by numbers, those numbers are kept as their ids.
TEST_F(NokiaCoreFiles, PhonesThatNumberTheirEntriesKeepTheirIds) {
    std::filesystem::remove_all(dir + "/phone/fs");
    std::filesystem::create_directories(dir + "/phone/fs/3");
    std::filesystem::create_directories(dir + "/phone/fs/5");
    // A file named 17 holding nine bytes.
    std::ofstream(dir + "/phone/fs/17") << "seventeen";
    connect();
    std::vector<Entry> tree = walk();
    std::map<int, int> parentOf;
    for (const Entry &e : tree) parentOf[e.id] = e.parent;
    // The driver adds its "incoming" folder, numbered above the kept ids.
    EXPECT_EQ(parentOf, (std::map<int, int>{{0, -1}, {3, 0}, {5, 0}, {17, 0}, {18, 0}}));
}

TEST_F(NokiaCoreFiles, ATreeDeeperThanTheLimitIsRefused) {
    std::string deep = dir + "/phone/fs/d";
    // "d" plus 40 more levels gives 41 nested folders, beyond NKTREE_MAX_DEPTH.
    for (int i = 0; i < 40; i++) deep += "/d";
    std::filesystem::create_directories(deep);
    connect();
    int end = 0;
    walk(&end);
    // The walk stops with a result that maps to ERR_NOMEM instead of NK_ERR_EMPTY.
    EXPECT_EQ(NkResult_toErr(end), ERR_NOMEM);
}

} // namespace
