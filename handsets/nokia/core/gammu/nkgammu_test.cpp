// NokiaCore over libgammu against the simulated Nokia 7210: libgammu's dummy
// driver on a copy of the phone's storage, and the gammu program as the outside peer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "handsets/nokia/core/nkcore.h"
#include "base/stdout.h"
#include "sim/families/nokia/simnokia.h"
#include "handsets/nokia/core/testing/nktest.h"

namespace {

// A working folder with a copy of the phone, its gammurc and the suite's ini.
class NokiaCoreDummy : public ::testing::Test {
protected:
    std::string dir, phone, rc, old;
    // The connection block from the last connect, or nullptr; TearDown disconnects it when set, so
    // a test that disconnects on its own must reset it to nullptr first, or the block is
    // disconnected a second time.
    NkConnBlock *b = nullptr;

    // Each test gets a fresh folder: mkdtemp replaces the X's in tmpl with a unique name. The
    // chdir into it comes before writeIni, so the relative "ini/set.ini" lands inside the folder,
    // and mkdir has to make "ini" before the first write.
    void SetUp() override {
        char tmpl[] = "/tmp/nkdummyXXXXXX";
        dir = mkdtemp(tmpl);
        phone = dir + "/phone";
        std::string err;
        // SimNokia_prepare is given rc, and from then on rc is the gammurc path that writeRc,
        // writeIni and gammu use.
        ASSERT_TRUE(SimNokia_prepare("nokia-7210", dir, rc, err)) << err;
        char cwd[4096];
        // The starting folder is kept so TearDown can return there before the test folder is
        // removed.
        old = getcwd(cwd, sizeof cwd);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        mkdir("ini", 0700);
        // The default ini makes the phone answer as a 7210 with code NHL-4; tests that want the
        // dummy driver's own identity write an ini without this line.
        writeIni("Identity=7210,NHL-4\n");
        // Stdout_enable(0) turns off the core's printing for the test; TearDown turns it back on.
        Stdout_enable(0);
    }
    // The block is disconnected while the test folder still exists, and the folder is removed only
    // after leaving it.
    void TearDown() override {
        if (b) MsMng_disconnect(reinterpret_cast<MsMng *>(b));
        Stdout_enable(1);
        EXPECT_EQ(chdir(old.c_str()), 0);
        NkTest_run("rm -rf '" + dir + "'");
    }
    // Rewrites the gammurc for the dummy model, with no connection and the phone copy as the
    // device; a features line is written only when the list is non-empty.
    void writeRc(const std::string &features) {
        std::ofstream f(rc);
        f << "[gammu]\ndevice = " << phone << "\nconnection = none\nmodel = dummy\n";
        if (!features.empty()) f << "features = " << features << "\n";
    }
    // Replaces the whole ini on each call; GammuConfig always comes first, and extra supplies
    // every other setting. Anything a test set earlier is gone after the next call.
    void writeIni(const std::string &extra) {
        std::ofstream f("ini/set.ini");
        f << "[nokiacore]\nGammuConfig=" << rc << "\n" << extra;
    }
    // Connects on COM1 at 115200. The manager that MsMng_connect hands back is used as the
    // connection block. b is assigned on failure too, so failure tests can check that it came back
    // nullptr.
    int connect(const char *type = "Cable", MsId *id = nullptr) {
        MsLinkCfg cfg = {type, "COM1", "115200"};
        MsMng *m = nullptr;
        int r = MsMng_connect(&m, &cfg, id);
        b = reinterpret_cast<NkConnBlock *>(m);
        return r;
    }
    // Runs the gammu program against the same gammurc, so it sees the same phone storage; stderr
    // is merged into the returned text so that its errors show in failure output.
    std::string gammu(const std::string &args) { return NkTest_run("gammu -c '" + rc + "' " + args + " 2>&1"); }
};

// A connect with the ini's identity fills both the MsId and the link fields, and the simple
// getters work right after it.
TEST_F(NokiaCoreDummy, ConnectFillsTheBlockAndTheIdentity) {
    MsId id;
    ASSERT_EQ(connect("Cable", &id), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->self, b);
    EXPECT_STREQ(id.man, "Nokia");
    EXPECT_STREQ(id.model, "7210");
    EXPECT_STREQ(id.modelId, "NHL-4");
    EXPECT_STREQ(b->link.productCode, "NHL-4");
    EXPECT_STREQ(b->linkType, "cable");
    EXPECT_NE(b->link.firmware[0], 0);
    EXPECT_EQ(strlen(b->link.imei), 15u);
    // The features list ends at its first zero. This rc names no features, so the list is empty.
    EXPECT_EQ(b->link.modelInfo.features[0], 0) << "the 7210 has all features";
    EXPECT_EQ(MsMng_isConnected(reinterpret_cast<MsMng *>(b)), 1);
    char hw[32];
    EXPECT_EQ(NkPhone_getHardware(b, hw), NK_OK);
    NkDateTime t = {};
    EXPECT_EQ(NkPhone_getDateTime(b, &t), NK_OK);
    // The time comes from the dummy's clock, so the test only checks that the year is plausible.
    EXPECT_GE(t.year, 2020);
    NkSmsc smsc = {};
    EXPECT_EQ(NkPhone_getSmsc(b, &smsc), NK_OK);
    EXPECT_EQ(NkTest_utf8(smsc.number), "123456");
}

TEST_F(NokiaCoreDummy, PhoneDataStaysOutOfTheLogs) {
    std::string log;
    // Every line the core prints while the hook is set is appended to log.
    Stdout_setHook([](const char *t, void *c) { *static_cast<std::string *>(c) += t; }, &log);
    writeIni("Identity=7210,NHL-4\n"); // no DebugFile: libgammu logs nothing
    ASSERT_EQ(connect(), 0);
    NkMemEntry *e = new NkMemEntry();
    e->memoryType = NK_MEM_ME;
    e->location = 1;
    EXPECT_EQ(NkPhone_getMemory(b, e), NK_OK);
    Stdout_setHook(nullptr, nullptr);
    // The full 15-digit IMEI must never be printed, but substr(11) gives its last four digits, and
    // those are expected to appear.
    EXPECT_EQ(log.find(b->link.imei), std::string::npos) << log;
    EXPECT_NE(log.find(std::string(b->link.imei).substr(11)), std::string::npos) << "the last digits tell phones apart";
    EXPECT_EQ(log.find("Alice"), std::string::npos);
    // Counts every entry in the folder besides the ini folder, the phone copy and the gammurc; any
    // other file would be a log written by libgammu.
    int files = 0;
    for (const auto &f : std::filesystem::directory_iterator(dir))
        files += f.path().filename() != "ini" && f.path().filename() != "phone" && f.path().filename() != "gammurc";
    EXPECT_EQ(files, 0) << "no debug file written";
    MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    b = nullptr;
    // With DebugFile named, libgammu's log goes there.
    writeIni("DebugFile=" + dir + "/gammu.log\n");
    ASSERT_EQ(connect(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/gammu.log"));
    delete e;
}

TEST_F(NokiaCoreDummy, FeaturesComeByMeaningAndIdentityOnlyOnTheDummy) {
    // 1.42 numbers "no file system" 33; the plug-ins test 29.
    writeRc("NOFILESYSTEM, NOPICTURE, NOCALENDAR");
    // Connects with a different identity (6510, NPM-9) to show that the ini's code replaces the
    // driver's.
    writeIni("Identity=6510,NPM-9\n");
    ASSERT_EQ(connect(), 0);
    std::vector<int> features;
    // NOCALENDAR has no row in the conversion table, so only the two mapped features remain, in
    // the order libgammu lists them.
    for (int i = 0; b->link.modelInfo.features[i]; i++) features.push_back(b->link.modelInfo.features[i]);
    EXPECT_EQ(features, (std::vector<int>{NK_F_NOFILESYSTEM, NK_F_NOPICTURE}));
    EXPECT_STREQ(b->link.productCode, "NPM-9");
    MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    b = nullptr;
    // With no Identity line, the model and code come from the dummy driver.
    writeIni(""); // the driver's own identity
    MsId id;
    ASSERT_EQ(connect("Cable", &id), 0);
    EXPECT_STREQ(id.model, "Dummy");
    EXPECT_STREQ(id.modelId, "DUMMY-001");
}

// Each case pairs a link type and ini with the error connect must return. In every case the block
// must come back null.
TEST_F(NokiaCoreDummy, ConnectFailuresLeaveNothingBehind) {
    const struct {
        const char *type;
        std::string ini;
        int err;
    } cases[] = {
        {"USB", "GammuConfig=" + rc + "\n", ERR_ARG},
        {"Bluetooth(WIDCOMM)", "GammuConfig=" + rc + "\n", ERR_REFUSED},
        {"Cable", "GammuConfig=" + dir + "/missing-gammurc\n", ERR_FILE},
        // libgammu as Debian builds it has no infrared: the phone's refusal.
        {"IrDA", "", ERR_REFUSED},
        // A cable on a port that is no device.
        {"Cable", "Connection=fbus\n", ERR_REFUSED},
    };
    for (const auto &c : cases) {
        {
            // The braces close the stream, so the ini is flushed before connect reads it. Each
            // case maps COM1 to a path that does not exist.
            std::ofstream f("ini/set.ini");
            f << "[ports]\nCOM1=" << dir << "/no-such-device\n[nokiacore]\n" << c.ini;
        }
        EXPECT_EQ(connect(c.type), c.err) << c.type << " " << c.ini;
        EXPECT_EQ(b, nullptr);
    }
}

TEST_F(NokiaCoreDummy, PhonebookReadsTheCardsFieldByField) {
    ASSERT_EQ(connect(), 0);
    // The status call fills in how many locations are used and how many are free.
    NkMemStatus st = {NK_MEM_ME, 0, 0};
    ASSERT_EQ(NkPhone_getMemoryStatus(b, &st), NK_OK);
    EXPECT_EQ(st.used, 3);
    NkMemEntry *e = new NkMemEntry();
    e->memoryType = NK_MEM_ME;
    e->location = 1;
    ASSERT_EQ(NkPhone_getMemory(b, e), NK_OK);
    std::vector<std::pair<int, std::string>> got;
    // Each sub-entry is collected as its kind and its text in UTF-8, in the order the card holds
    // them.
    for (int i = 0; i < e->count; i++) got.push_back({e->entries[i].type, NkTest_utf8(e->entries[i].text)});
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{NK_PBK_NAME, "Alice Example"},
                                                             {NK_PBK_MOBILE, "+358401234567"},
                                                             {NK_PBK_GENERAL, "+35891234567"},
                                                             {NK_PBK_EMAIL, "alice@example.com"},
                                                             {NK_PBK_NOTE, "Met at the fair"},
                                                             {NK_PBK_URL, "http://example.com/alice"}}));
    e->location = 3;
    ASSERT_EQ(NkPhone_getMemory(b, e), NK_OK);
    int postal = 0;
    for (int i = 0; i < e->count; i++) postal += e->entries[i].type == NK_PBK_POSTAL;
    // The conversion drops a sub-entry whose kind, number and text all equal one already kept.
    EXPECT_EQ(postal, 1) << "an address the driver reads back twice is kept once";
    // The name's text passes through two-byte units and NkTest_utf8 turns it back into UTF-8, so
    // the accented letters must survive both steps.
    EXPECT_EQ(NkTest_utf8(e->entries[0].text), "Caf\xC3\xA9 M\xC3\xBCller");
    // Empty locations inside the memory, and the memory's end.
    e->location = 4;
    // Location 4 lies inside the memory but holds no card, so the answer is "empty". used + free +
    // 1 is one past the last location, so the answer there is a location error.
    EXPECT_EQ(NkPhone_getMemory(b, e), NK_ERR_EMPTY);
    e->location = st.used + st.free + 1;
    EXPECT_EQ(NkPhone_getMemory(b, e), NK_ERR_LOCATION);
    // The SIM memory is read through the same call, selected by memoryType alone.
    e->memoryType = NK_MEM_SM;
    e->location = 2;
    ASSERT_EQ(NkPhone_getMemory(b, e), NK_OK);
    EXPECT_EQ(NkTest_utf8(e->entries[0].text), "Taxi");
    delete e;
}

TEST_F(NokiaCoreDummy, WalkingAMemoryEndsAfterItsLastCard) {
    ASSERT_EQ(connect(), 0);
    NkMemEntry *e = new NkMemEntry();
    std::vector<int> locations;
    e->memoryType = NK_MEM_ME;
    // The first call passes 1 to start from the beginning, and each later call passes 0 to
    // continue. The guard stops the loop after 10 rounds, so a walk that never ends fails the test
    // instead of hanging it.
    int r = NkPhone_getNextMemory(b, e, 1);
    for (int guard = 0; r == NK_OK && guard < 10; guard++) {
        locations.push_back(e->location);
        r = NkPhone_getNextMemory(b, e, 0);
    }
    EXPECT_EQ(r, NK_ERR_EMPTY);
    EXPECT_EQ(locations, (std::vector<int>{1, 2, 3}));
    delete e;
}

TEST_F(NokiaCoreDummy, WrittenCardsAreWhatGammuReads) {
    ASSERT_EQ(connect(), 0);
    NkMemEntry *e = new NkMemEntry();
    e->memoryType = NK_MEM_ME;
    // Location 7 is beyond the three cards the phone ships with.
    e->location = 7;
    const struct {
        int type;
        const char *text;
    } subs[] = {{NK_PBK_NAME, "Dora Writer"},
                {NK_PBK_WORK, "+3581234"},
                {NK_PBK_HOME, "+3585678"},
                {NK_PBK_FAX, "+3589999"},
                {NK_PBK_EMAIL, "dora@example.org"}};
    // new NkMemEntry() value-initialises the entry, so count starts at 0 and each sub-entry is
    // appended after the last.
    for (const auto &s : subs) {
        e->entries[e->count].type = s.type;
        NkTest_put(e->entries[e->count++].text, s.text);
    }
    ASSERT_EQ(NkPhone_setMemory(b, e), NK_OK);
    // The gammu program reads the storage directly, as an outside peer would.
    std::string all = gammu("getallmemory ME");
    EXPECT_NE(all.find("Dora Writer"), std::string::npos) << all;
    EXPECT_NE(all.find("+3581234"), std::string::npos);
    EXPECT_NE(all.find("dora@example.org"), std::string::npos);
    // Read back field by field: work and home keep their kinds.
    NkMemEntry *back = new NkMemEntry();
    back->memoryType = NK_MEM_ME;
    back->location = 7;
    ASSERT_EQ(NkPhone_getMemory(b, back), NK_OK);
    // Work and home numbers go to libgammu as general numbers with a location, and the kinds must
    // come back as they were written.
    ASSERT_EQ(back->count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(back->entries[i].type, subs[i].type);
        EXPECT_EQ(NkTest_utf8(back->entries[i].text), subs[i].text);
    }
    // No sub-entries: the location is emptied, and the walk still ends.
    e->count = 0;
    ASSERT_EQ(NkPhone_setMemory(b, e), NK_OK);
    EXPECT_EQ(NkPhone_getMemory(b, back), NK_ERR_EMPTY);
    NkMemStatus st = {NK_MEM_ME, 0, 0};
    ASSERT_EQ(NkPhone_getMemoryStatus(b, &st), NK_OK);
    EXPECT_EQ(st.used, 3);
    delete e;
    delete back;
}

TEST_F(NokiaCoreDummy, MessagesListWithTheirFoldersKindsAndStates) {
    ASSERT_EQ(connect(), 0);
    NkSmsStatus st = {};
    ASSERT_EQ(NkPhone_getSmsStatus(b, &st), NK_OK);
    EXPECT_EQ(st.simUsed, 3);
    EXPECT_EQ(st.phoneUsed, 5);
    NkMultiSms *m = new NkMultiSms();
    struct Seen {
        int folder, pdu, state, udh;
        std::string number, text;
        // The comparison lets each record be checked as a whole, and the loop below names the
        // message that differs.
        bool operator==(const Seen &o) const {
            return folder == o.folder && pdu == o.pdu && state == o.state && udh == o.udh && number == o.number &&
                   text == o.text;
        }
    };
    std::vector<Seen> seen;
    int r = NkPhone_getNextSms(b, m, 1);
    // Each message must arrive as a single part, concatenated parts included. The guard of 20
    // rounds keeps a walk that never ends from hanging the test.
    for (int guard = 0; r == NK_OK && guard < 20; guard++) {
        ASSERT_EQ(m->count, 1);
        const NkSmsMsg &s = m->sms[0];
        seen.push_back({s.folder, s.pduType, s.state, s.udhType, NkTest_utf8(s.number), NkTest_utf8(s.text)});
        r = NkPhone_getNextSms(b, m, 0);
    }
    EXPECT_EQ(r, NK_ERR_EMPTY);
    // The order follows the driver's listing: folder 1 first, then 2 to 5. The two concatenated
    // parts are listed as separate messages, and the status report has no text.
    const std::vector<Seen> want = {
        {1, NK_PDU_DELIVER, NK_SMS_UNREAD, NK_UDH_NONE, "+358407654321", "Meeting moved to 3pm"},
        {1, NK_PDU_DELIVER, NK_SMS_READ, NK_UDH_NONE, "+358401112222", "Caf\xC3\xA9 at noon?"},
        {2, NK_PDU_SUBMIT, NK_SMS_SENT, NK_UDH_NONE, "+358409998888", "On my way"},
        {3, NK_PDU_STATUSREPORT, NK_SMS_READ, NK_UDH_NONE, "+358409998888", ""},
        {3, NK_PDU_DELIVER, NK_SMS_READ, NK_UDH_CONCAT, "+358405556666", "Part 1 of a long message"},
        {3, NK_PDU_DELIVER, NK_SMS_READ, NK_UDH_CONCAT, "+358405556666", "Part 2 of a long message"},
        {4, NK_PDU_SUBMIT, NK_SMS_UNSENT, NK_UDH_NONE, "+358403334444", "Draft in the phone"},
        {5, NK_PDU_SUBMIT, NK_SMS_UNSENT, NK_UDH_NONE, "", "Call me back"},
    };
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(seen[i] == want[i]) << "message " << i << " " << seen[i].text;
    delete m;
}

TEST_F(NokiaCoreDummy, AStoredMessageIsFoundAgainToDeleteIt) {
    ASSERT_EQ(connect(), 0);
    NkSmsMsg *s = new NkSmsMsg();
    s->pduType = NK_PDU_SUBMIT;
    s->state = NK_SMS_UNSENT;
    s->coding = NK_CODING_DEFAULT;
    s->udhType = NK_UDH_NONE;
    // -1 goes to libgammu's Class unchanged.
    s->msgClass = -1;
    s->folder = 2;
    s->smsc.location = 1;
    NkTest_put(s->number, "+4912345");
    NkTest_put(s->text, "Stored by the core");
    ASSERT_EQ(NkPhone_addSms(b, s), NK_OK);
    EXPECT_EQ(s->location, 20002) << "as the driver lists it";
    EXPECT_NE(gammu("getallsms").find("Stored by the core"), std::string::npos);
    NkSmsMsg del = {};
    del.folder = 0;
    del.location = s->location;
    // The delete request carries only the location that addSms returned, with folder 0.
    ASSERT_EQ(NkPhone_deleteSms(b, &del), NK_OK);
    EXPECT_EQ(gammu("getallsms").find("Stored by the core"), std::string::npos);
    delete s;
}

TEST_F(NokiaCoreDummy, WhatGammuSavesAndAddsNokiaCoreReadsFieldByField) {
    {
        std::ofstream f(dir + "/new.vcf");
        f << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Peer;Paula\r\nTEL;CELL:+3587654\r\nEMAIL:paula@example.net\r\n"
             "END:VCARD\r\n";
    }
    // gammu adds the vCard and saves the message before the core connects, so the core must read
    // what the outside peer wrote.
    gammu("addnew '" + dir + "/new.vcf' -yes -memory ME");
    gammu("savesms TEXT -folder 4 -sender +3581230000 -text 'Saved by gammu'");
    ASSERT_EQ(connect(), 0);
    NkMemEntry *e = new NkMemEntry();
    e->memoryType = NK_MEM_ME;
    e->location = 4;
    // Location 4 is the first free one after the three shipped cards. The vCard's "N:Peer;Paula"
    // comes back as one name, "Paula Peer", built from its parts.
    ASSERT_EQ(NkPhone_getMemory(b, e), NK_OK);
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < e->count; i++) got.push_back({e->entries[i].type, NkTest_utf8(e->entries[i].text)});
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {NK_PBK_NAME, "Paula Peer"}, {NK_PBK_MOBILE, "+3587654"}, {NK_PBK_EMAIL, "paula@example.net"}}));
    NkMultiSms *m = new NkMultiSms();
    bool found = false;
    // Scans at most 20 messages for the one gammu saved and checks its fields where it is found.
    for (int r = NkPhone_getNextSms(b, m, 1), guard = 0; r == NK_OK && guard < 20;
         r = NkPhone_getNextSms(b, m, 0), guard++)
        if (NkTest_utf8(m->sms[0].text) == "Saved by gammu") {
            found = true;
            EXPECT_EQ(m->sms[0].folder, 4);
            EXPECT_EQ(m->sms[0].pduType, NK_PDU_SUBMIT);
            EXPECT_EQ(m->sms[0].state, NK_SMS_SENT);
            EXPECT_EQ(NkTest_utf8(m->sms[0].number), "+3581230000");
            EXPECT_EQ(m->sms[0].coding, NK_CODING_DEFAULT);
        }
    EXPECT_TRUE(found);
    delete e;
    delete m;
}

// Globals because the callback is a lambda with no captures, which the block's callback field can
// hold. gInside counts how many times it ran.
int gFailed = -1, gRef = -1, gInside = 0;

TEST_F(NokiaCoreDummy, ASendReportsItsReferenceInsideTheCall) {
    ASSERT_EQ(connect(), 0);
    b->sendStatus = [](NkConnBlock *, int failed, int ref) {
        gFailed = failed;
        gRef = ref;
        gInside++;
    };
    NkSmsMsg *s = new NkSmsMsg();
    s->pduType = NK_PDU_SUBMIT;
    s->coding = NK_CODING_DEFAULT;
    s->udhType = NK_UDH_NONE;
    s->msgClass = -1;
    s->smsc.location = 1;
    NkTest_put(s->number, "+4912345");
    NkTest_put(s->text, "Hello");
    ASSERT_EQ(NkPhone_sendSms(b, s), NK_OK);
    // The callback has already run once when NkPhone_sendSms returns, and it reported reference
    // 255 with no failure.
    EXPECT_EQ(gInside, 1);
    EXPECT_EQ(gFailed, 0);
    EXPECT_EQ(gRef, 255);
    // One more read of the device after the send still answers NK_OK.
    EXPECT_EQ(NkUtil_wait(&b->link, 0), NK_OK);
    delete s;
}

TEST_F(NokiaCoreDummy, TheLinkGoesToOtherUsersAndComesBack) {
    ASSERT_EQ(connect(), 0);
    EXPECT_EQ(NokiaCore_disc(b), 0);
    // Closing an already closed link returns 0 again.
    EXPECT_EQ(NokiaCore_disc(b), 0) << "twice is harmless";
    EXPECT_EQ(MsMng_isConnected(reinterpret_cast<MsMng *>(b)), 1) << "taking the link reopens it";
    // Another user takes the link; the next operation takes it back.
    int other = ItfMng_reg(b->itfMng, this, nullptr, nullptr);
    ASSERT_GE(other, 0);
    EXPECT_EQ(ItfMng_exec(b->itfMng, other), 0);
    EXPECT_EQ(NokiaCore_disc(b), 0);
    NkMemStatus st = {NK_MEM_SM, 0, 0};
    // The next phone operation takes the link back without an explicit conn, so the SIM status
    // still reads 2 used.
    EXPECT_EQ(NkPhone_getMemoryStatus(b, &st), NK_OK);
    EXPECT_EQ(st.used, 2);
    EXPECT_EQ(NokiaCore_conn(b), 0);
    EXPECT_EQ(NkPhone_getMemoryStatus(b, &st), NK_OK);
    // What the dummy has no part of answers as a phone without it would.
    NkBitmap bmp = {};
    bmp.type = NK_BMP_STARTUP;
    // The dummy has no startup bitmap, and the result maps to a negative error.
    EXPECT_LT(NkResult_toErr(NkPhone_getBitmap(b, &bmp)), 0);
}

} // namespace
