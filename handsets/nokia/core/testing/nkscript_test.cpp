// The scripted NokiaCore the plug-in tests stand on: its results, records,
// call log, link faults and callbacks on cue behave as the script says.
#include "handsets/nokia/core/testing/nkscript.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

struct NokiaCoreScripted : ::testing::Test {
    NkConnBlock *b = nullptr;
    void SetUp() override {
        // Resetting before connect makes the connect the first entry of the call log, so the
        // expected logs below all begin with "connect irda".
        NkScript_reset();
        connect();
    }
    // The connection manager handle and the NkConnBlock are the same pointer, cast each way: tests
    // read the block's fields and hand it back as MsMng here.
    void TearDown() override { MsMng_disconnect(reinterpret_cast<MsMng *>(b)); }
    void connect(const char *type = "IrDA") {
        MsLinkCfg cfg = {type, "COM1", "115200"};
        MsMng *m = nullptr;
        // ASSERT inside this void helper returns only from connect(), so on failure b stays null
        // and the test body still runs.
        ASSERT_EQ(MsMng_connect(&m, &cfg, nullptr), 0);
        b = reinterpret_cast<NkConnBlock *>(m);
    }
    // The script's log of core calls, one line per call, copied out through a 4096-byte buffer.
    std::string calls() {
        char buf[4096];
        NkScript_calls(buf, sizeof buf);
        return buf;
    }
};

// Identity and features given to the script reach both the caller's MsId and the block, and the
// link type "Cable" is kept lower-case. A scripted connect result comes back as it is, and one
// link type is refused even when the script says 0.
TEST(NokiaCoreScript, IdentityFeaturesAndConnectFaultsAreScripted) {
    NkScript_reset();
    NkScript_setIdentity("3310", "NHM-5");
    // The trailing 0 ends the feature list; index 2 is checked to be that 0.
    const int features[] = {NK_F_NOFILESYSTEM, NK_F_NOPICTURE, 0};
    NkScript_setFeatures(features);
    MsLinkCfg cfg = {"Cable", "COM1", "115200"};
    MsMng *m = nullptr;
    MsId id;
    ASSERT_EQ(MsMng_connect(&m, &cfg, &id), 0);
    NkConnBlock *b = reinterpret_cast<NkConnBlock *>(m);
    EXPECT_STREQ(id.model, "3310");
    EXPECT_STREQ(id.modelId, "NHM-5");
    EXPECT_STREQ(b->link.productCode, "NHM-5");
    EXPECT_STREQ(b->linkType, "cable");
    EXPECT_EQ(b->link.modelInfo.features[0], NK_F_NOFILESYSTEM);
    EXPECT_EQ(b->link.modelInfo.features[1], NK_F_NOPICTURE);
    EXPECT_EQ(b->link.modelInfo.features[2], 0);
    MsMng_disconnect(m);
    NkScript_setConnectResult(ERR_TIMEOUT);
    EXPECT_EQ(MsMng_connect(&m, &cfg, &id), ERR_TIMEOUT);
    // A failed connect hands back no manager.
    EXPECT_EQ(m, nullptr);
    cfg.type = "Bluetooth(WIDCOMM)";
    NkScript_setConnectResult(0);
    // With the connect result back at 0, only the link type can give this ERR_REFUSED.
    EXPECT_EQ(MsMng_connect(&m, &cfg, &id), ERR_REFUSED);
}

TEST_F(NokiaCoreScripted, RecordsComeInOrderThenTheSlotRunsEmpty) {
    // One entry object is pushed twice with different locations and both come back, so each push
    // keeps what the entry held at that moment.
    NkMemEntry *e = new NkMemEntry();
    for (int loc : {3, 9}) {
        e->memoryType = NK_MEM_ME;
        e->location = loc;
        e->count = 1;
        e->entries[0].type = NK_PBK_NAME;
        NkScript_pushRecord(36, e);
    }
    NkMemEntry *got = new NkMemEntry();
    got->memoryType = NK_MEM_ME;
    got->location = 1;
    // Records of slot 36 come back one per call in push order, whatever location is asked for. In
    // the log, the second number of each getMemory is got->location as it was before that call: 1,
    // then 3, then 9.
    EXPECT_EQ(NkPhone_getMemory(b, got), NK_OK);
    EXPECT_EQ(got->location, 3);
    EXPECT_EQ(NkPhone_getMemory(b, got), NK_OK);
    EXPECT_EQ(got->location, 9);
    EXPECT_EQ(NkPhone_getMemory(b, got), NK_ERR_EMPTY);
    // What a plug-in writes is kept for the test to read.
    got->location = 4;
    got->count = 2;
    EXPECT_EQ(NkPhone_setMemory(b, got), NK_OK);
    NkMemEntry *last = new NkMemEntry();
    // lastRecord copies what setMemory wrote for slot 38 and returns the byte count copied.
    EXPECT_EQ(NkScript_lastRecord(38, last, sizeof *last), (int)sizeof *last);
    EXPECT_EQ(last->location, 4);
    EXPECT_EQ(last->count, 2);
    EXPECT_EQ(calls(), "connect irda\ngetMemory 1 1\ngetMemory 1 3\ngetMemory 1 9\nsetMemory 1 4 2\n");
    delete e;
    delete got;
    delete last;
}

TEST_F(NokiaCoreScripted, ScriptedResultsComeFirstAndLinkFaultsMapToFaults) {
    // Results for slot 46 queue with repeat counts: two NK_ERR_LINKLOST, then one NK_ERR_TIMEOUT,
    // then the slot falls back to NK_ERR_EMPTY once none are left.
    NkScript_setResult(46, NK_ERR_LINKLOST, 2);
    NkScript_setResult(46, NK_ERR_TIMEOUT, 1);
    NkSmsStatus st;
    EXPECT_EQ(NkPhone_getSmsStatus(b, &st), NK_ERR_LINKLOST);
    EXPECT_EQ(NkPhone_getSmsStatus(b, &st), NK_ERR_LINKLOST);
    EXPECT_EQ(NkPhone_getSmsStatus(b, &st), NK_ERR_TIMEOUT);
    EXPECT_EQ(NkPhone_getSmsStatus(b, &st), NK_ERR_EMPTY);
    EXPECT_EQ(NkResult_toErr(NK_ERR_LINKLOST), ERR_CLOSED);
    // A count of -1 repeats the result on every call; three calls are checked.
    NkScript_setResult(87, NK_ERR_NOTIMPLEMENTED, -1);
    NkBitmap bmp = {};
    for (int i = 0; i < 3; i++) EXPECT_EQ(NkPhone_setBitmap(b, &bmp), NK_ERR_NOTIMPLEMENTED);
    // Slots no phone offers answer "not supported".
    EXPECT_EQ(b->ops->rsv55[0](&b->link), NK_ERR_NOTSUPPORTED);
}

// Globals, because the callbacks are captureless lambdas that become plain function pointers.
int gIncoming = 0, gReports = 0, gFailed = -1, gRef = -1;
std::u16string gText;

// Events are given a number of waits: an incoming message due at 2 fires inside the second wait, a
// report due at 3 inside the third wait after the send, and one due at 0 inside sendSms.
TEST_F(NokiaCoreScripted, CallbacksFireOnCueInsideCalls) {
    gIncoming = gReports = 0;
    b->incomingSms = [](NkConnBlock *, NkSmsMsg *m) {
        gIncoming++;
        // The text is read as zero-terminated; new NkSmsMsg() zeroes it, so text[2] ends "Hi".
        gText = std::u16string((const char16_t *)m->text);
    };
    b->sendStatus = [](NkConnBlock *, int failed, int ref) {
        gReports++;
        gFailed = failed;
        gRef = ref;
    };
    NkSmsMsg *msg = new NkSmsMsg();
    msg->text[0] = 'H';
    msg->text[1] = 'i';
    NkScript_incomingSms(msg, 2);
    EXPECT_EQ(NkUtil_wait(&b->link, 0), NK_OK);
    EXPECT_EQ(gIncoming, 0);
    EXPECT_EQ(NkUtil_wait(&b->link, 0), NK_OK);
    EXPECT_EQ(gIncoming, 1);
    EXPECT_EQ(gText, u"Hi");
    // A send report three waits after the send, with its reference.
    NkScript_sendReport(3, 0, 77);
    EXPECT_EQ(NkPhone_sendSms(b, msg), NK_OK);
    for (int i = 0; i < 2; i++) NkUtil_wait(&b->link, 0);
    EXPECT_EQ(gReports, 0);
    NkUtil_wait(&b->link, 0);
    EXPECT_EQ(gReports, 1);
    EXPECT_EQ(gRef, 77);
    EXPECT_EQ(gFailed, 0);
    // A report due at once comes inside the send itself.
    NkScript_sendReport(0, 1, 300);
    EXPECT_EQ(NkPhone_sendSms(b, msg), NK_OK);
    EXPECT_EQ(gReports, 2);
    EXPECT_EQ(gFailed, 1);
    EXPECT_EQ(gRef, 300);
    delete msg;
}

TEST_F(NokiaCoreScripted, FilesGetDecimalIdsAndCarryTheirData) {
    // Ids are handed out in order as decimal text in idText: the folder gets 40, the file part 41.
    NkScript_setNextFileId(40);
    NkFileRec *f = NkFile_new(-1);
    f->parentId = 6;
    EXPECT_EQ(NkPhone_addFolder(b, f), NK_OK);
    EXPECT_STREQ(f->idText, "40");
    int32_t pos = 0, handle = 0;
    f->used = 5;
    // NK_ERR_EMPTY here means the whole file went in this one call.
    EXPECT_EQ(NkPhone_addFilePart(b, f, &pos, &handle), NK_ERR_EMPTY);
    EXPECT_STREQ(f->idText, "41");
    NkFileRec *scripted = NkFile_new(5);
    memcpy(scripted->data, "hello", 5);
    scripted->used = 5;
    scripted->id = 41;
    NkScript_pushRecord(111, scripted);
    NkFile_delete(scripted); // the script keeps its own copy
    NkFileRec *got = NkFile_new(-1);
    snprintf(got->idText, sizeof got->idText, "41");
    int32_t size = 0;
    // The file is found by its idText; all of its data comes in one call, in a buffer the core
    // places in got.
    EXPECT_EQ(NkPhone_getFilePart(b, got, &handle, &size), NK_ERR_EMPTY);
    uint8_t *data = got->data;
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string((const char *)data, got->used), "hello");
    EXPECT_EQ(NkPhone_deleteFile(b, "41"), NK_OK);
    char id[NK_FILE_ID];
    // deleteFile's id is kept as text in slot 114.
    NkScript_lastRecord(114, id, sizeof id);
    EXPECT_STREQ(id, "41");
    NkFile_delete(f);
    NkFile_delete(got);
}

TEST_F(NokiaCoreScripted, TheLinkIsHandedToOthersAndTakenBack) {
    // A second disc also returns 0, and only one disc appears in the log.
    EXPECT_EQ(NokiaCore_disc(b), 0);
    EXPECT_EQ(NokiaCore_disc(b), 0);
    // Running another interface through ItfMng makes the next phone call reopen the link first;
    // the log shows reopen just before getMemoryStatus.
    int other = ItfMng_reg(b->itfMng, this, nullptr, nullptr);
    ASSERT_EQ(ItfMng_exec(b->itfMng, other), 0);
    NkMemStatus st = {NK_MEM_SM, 0, 0};
    NkPhone_getMemoryStatus(b, &st); // takes the link and reopens it
    EXPECT_EQ(calls(), "connect irda\ndisc\nreopen\ngetMemoryStatus 2\n");
    EXPECT_EQ(NokiaCore_disc(b), 0);
    NkScript_setReopenResult(ERR_TIMEOUT);
    // A scripted reopen failure makes conn fail, and phone calls report NK_ERR_NOTCONNECTED until
    // a reopen succeeds.
    EXPECT_EQ(NokiaCore_conn(b), ERR_TIMEOUT);
    EXPECT_EQ(NkPhone_getMemoryStatus(b, &st), NK_ERR_NOTCONNECTED);
    NkScript_setReopenResult(0);
    EXPECT_EQ(NokiaCore_conn(b), 0);
    EXPECT_EQ(MsMng_isConnected(reinterpret_cast<MsMng *>(b)), 1);
    // The play slot plays, the second table's stops.
    EXPECT_EQ(NkPhone_playTone(b, 440, 5, 1), NK_OK);
    EXPECT_EQ(b->ops2->playTone(&b->link, 65025, 0, 0), NK_OK);
    std::string log = calls();
    // find rather than equality, because the log also holds every earlier call of this test.
    EXPECT_NE(log.find("playTone 440 5 1\nstopTone 65025 0 0\n"), std::string::npos) << log;
}

} // namespace
