// The Nokia message store on the scripted core: listing with its folders and
// garbled frames, the record conversions both ways, store, delete, send with
// its report on the virtual clock, the service centre and incoming messages.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/qelvos.h"
#include "handsets/nokia/core/testing/nktest.h"
#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"

namespace {

// A received, read, plain message; it is marked inbox only in folder 1. The test expects the time
// fields back as year 2026, month 12, day 24, 10:15:30, zone 8.
NkSmsMsg message(int location, int folder, const std::string &number, const std::string &text) {
    NkSmsMsg m;
    memset(&m, 0, sizeof m);
    m.pduType = NK_PDU_DELIVER;
    m.state = NK_SMS_READ;
    m.folder = folder;
    m.inbox = folder == 1;
    m.location = location;
    m.udhType = NK_UDH_NONE;
    m.dateTime = NkDateTime{8, 30, 15, 10, 24, 12, 2026};
    NkTest_put(m.number, number);
    NkTest_put(m.text, text);
    return m;
}

// Queues one message as an answer of slot 48, the call that listing and delete-all read from.
void pushList(const NkSmsMsg &m) {
    auto multi = std::make_unique<NkMultiSms>();
    memset(multi.get(), 0, sizeof *multi);
    multi->count = 1;
    multi->sms[0] = m;
    NkScript_pushRecord(48, multi.get());
}

// The text is copied without a terminator when it fills the field, which fromSubmit reads with a
// bound.
MsSmsSubmit submit(const std::string &number, const std::string &text, const std::string &smsc = "",
                   int validity = 0, int report = 0) {
    MsSmsSubmit s;
    memset(&s, 0, sizeof s);
    snprintf(s.number, sizeof s.number, "%s", number.c_str());
    memcpy(s.text, text.data(), text.size() < sizeof s.text ? text.size() : sizeof s.text);
    snprintf(s.smsc, sizeof s.smsc, "%s", smsc.c_str());
    s.validity = validity;
    s.reportRequest = (uint16_t)report;
    return s;
}

struct NokiaSms : ::testing::Test {
    std::unique_ptr<NkPlugged> p;
    MsRecItf *sms = nullptr;
    // Resetting first tears the old plug-in down before a new one with another product code or
    // other features is built.
    void open(const char *code = "NHL-4", const int *features = nullptr) {
        p.reset();
        p = std::make_unique<NkPlugged>("Nokia6510", "7210", code, features);
        sms = p->itf<MsRecItf>(MSITF_SMS);
    }
    void SetUp() override { open(); }
    MsSmsRec read() {
        MsSmsRec r;
        // Filling with 0xEE makes any byte listRead fails to write stand out.
        memset(&r, 0xEE, sizeof r);
        EXPECT_EQ(MsRecItf_listRead(sms, &r, sizeof r), (int)sizeof r);
        return r;
    }
    NkSmsMsg lastWritten(int slot) {
        NkSmsMsg m;
        memset(&m, 0, sizeof m);
        NkScript_lastRecord(slot, &m, sizeof m);
        return m;
    }
};

TEST_F(NokiaSms, StorageAndRowInfo) {
    int c = 0, u = 0, f = 0, l = 0;
    NkSmsStatus none = {};
    NkScript_pushRecord(46, &none);
    // The storage starts unset, and getRowInfo answers ERR_SYSTEM for it.
    EXPECT_EQ(MsRecItf_getRowInfo(sms, nullptr, &c, &u, &f, &l), ERR_SYSTEM) << "no storage chosen yet";
    EXPECT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_ME), ERR_NOTSUPP);
    int index = 0;
    EXPECT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 1), 0) << "nothing listed from the phone memory alone";
    int bits = 0;
    EXPECT_EQ(MsRecItf_getOpSupp(sms, &bits), 0);
    EXPECT_EQ(bits, 0x3A);
    struct Case {
        int stor, capacity, used;
    } cases[] = {{MS_STOR_SM, 30 + 150, 4 + 9}};
    for (const Case &k : cases) {
        EXPECT_EQ(MsRecItf_setWorkStor(sms, k.stor), 0);
        // SIM 4 of 30 and phone 9 of 150 are expected to add up to used 13 and capacity 180.
        NkSmsStatus st = {1, 4, 30, 0, 2, 9, 150};
        NkScript_pushRecord(46, &st);
        EXPECT_EQ(MsRecItf_getRowInfo(sms, nullptr, &c, &u, &f, &l), 0);
        EXPECT_EQ(c, k.capacity);
        EXPECT_EQ(u, k.used);
        EXPECT_EQ(f, 1);
        EXPECT_EQ(l, k.capacity);
    }
    NkScript_setResult(46, NK_ERR_TIMEOUT, 1);
    EXPECT_EQ(MsRecItf_getRowInfo(sms, nullptr, &c, &u, &f, &l), ERR_TIMEOUT);
}

TEST_F(NokiaSms, ListingTakesPlainMessagesOfTheFoldersInOrder) {
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    // The concatenated part in folder 1 is skipped, and folder 3 counts because this phone has a
    // file system, giving indexes 1, 2 and 3 in order.
    NkSmsMsg concat = message(12, 1, "+4911", "part");
    concat.udhType = NK_UDH_CONCAT;
    pushList(message(10, 1, "+4910", "one"));
    pushList(concat);
    pushList(message(11, 2, "+4912", "two"));
    pushList(message(13, 3, "+4913", "three")); // a user folder of a phone with a file system
    int index = 0;
    std::vector<std::string> texts;
    std::vector<int> indexes;
    for (int first = 1; MsRecItf_listBeg(sms, nullptr, &index, first) == 1; first = 0) {
        MsSmsRec r = read();
        texts.push_back(r.text);
        indexes.push_back(index);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(indexes, (std::vector<int>{1, 2, 3}));
    // The listed index deletes its own location.
    EXPECT_EQ(MsRecItf_del(sms, nullptr, 2), 0);
    EXPECT_EQ(lastWritten(51).location, 11);
    // The first delete removed the mapping, so the same index is refused afterwards.
    EXPECT_EQ(MsRecItf_del(sms, nullptr, 2), ERR_REFUSED) << "an index handed out once";
    EXPECT_EQ(MsRecItf_del(sms, nullptr, 77), ERR_REFUSED);
    EXPECT_EQ(MsRecItf_del(sms, nullptr, 0), ERR_REFUSED);
}

TEST_F(NokiaSms, UserFoldersAreSkippedWithoutAFileSystem) {
    const int f29[] = {NK_F_NOFILESYSTEM, 0};
    // Without a file system the folder 3 message is skipped; location 0 is listed and deleted
    // because the map stores location + 1.
    open("NPM-9", f29);
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    pushList(message(13, 3, "+4913", "user folder"));
    pushList(message(0, 1, "+4910", "at location 0"));
    int index = 0;
    ASSERT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 1), 1);
    EXPECT_STREQ(read().text, "at location 0");
    EXPECT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 0), 0);
    // Location 0 is a location like any other.
    EXPECT_EQ(MsRecItf_del(sms, nullptr, index), 0);
    EXPECT_EQ(lastWritten(51).location, 0);
}

TEST_F(NokiaSms, GarbledFramesAreAskedAgainThreeTimes) {
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    int index = 0;
    for (int garbled : {3, 4}) {
        SCOPED_TRACE(garbled);
        NkScript_reset();
        pushList(message(5, 1, "+49", "after"));
        // Slot 48 answers a garbled frame 3 or 4 times before the message; three are asked again,
        // and the fourth comes back as ERR_FORMAT.
        NkScript_setResult(48, NK_ERR_FRAME, garbled);
        EXPECT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 1), garbled <= 3 ? 1 : ERR_FORMAT);
    }
    NkScript_reset();
    // The error 1001 is expected as ERR_CLOSED, not as the 0 that ends a listing.
    NkScript_setResult(48, 1001, 1);
    EXPECT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 1), ERR_CLOSED) << "a lost link is not the end of the list";
}

TEST_F(NokiaSms, ManyMessagesGetDistinctIndexes) {
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    // 600 messages are more than the 500 the map starts with, so it must grow during the listing.
    for (int i = 0; i < 600; i++) pushList(message(i, 1, "+49", "m"));
    std::vector<bool> seen(2000);
    int index = 0, n = 0;
    for (int first = 1; MsRecItf_listBeg(sms, nullptr, &index, first) == 1; first = 0, n++) {
        ASSERT_GT(index, 0);
        ASSERT_LT(index, 2000);
        EXPECT_FALSE(seen[index]) << index;
        seen[index] = true;
    }
    EXPECT_EQ(n, 600);
    EXPECT_EQ(MsRecItf_del(sms, nullptr, 550), 0);
    // Indexes were handed out in order from 1, so index 550 is the message at location 549.
    EXPECT_EQ(lastWritten(51).location, 549);
}

TEST_F(NokiaSms, ReceivedRecordsByKind) {
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    struct Case {
        int pdu, inbox, validityFormat, validity;
        int kind, content, minutes;
    } cases[] = {
        {NK_PDU_DELIVER, 1, 0, 0, 1, 1, 0},     {NK_PDU_DELIVER, 0, 2, 11, 2, 1, 60},
        {NK_PDU_SUBMIT, 0, 2, 71, 2, 1, 360},   {NK_PDU_SUBMIT, 0, 2, 167, 2, 1, 1440},
        {NK_PDU_SUBMIT, 0, 2, 169, 2, 1, 4320}, {NK_PDU_SUBMIT, 0, 2, 173, 2, 1, 10080},
        {NK_PDU_SUBMIT, 0, 2, 255, 2, 1, 43200}, {NK_PDU_SUBMIT, 0, 2, 12, 2, 1, 1},
        {NK_PDU_SUBMIT, 0, NK_VALIDITY_NONE, 255, 2, 1, 0}, {NK_PDU_STATUSREPORT, 1, 0, 0, 1, 2, 0},
        {9, 1, 0, 0, 1, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.pdu * 1000 + k.validity);
        NkSmsMsg m = message(7, 1, "+4930", "hello");
        m.pduType = k.pdu;
        m.inbox = k.inbox;
        m.smsc.validityFormat = k.validityFormat;
        m.smsc.validity = k.validity;
        m.messageRef = 42;
        m.deliveryStatus = 3;
        pushList(m);
        int index = 0;
        ASSERT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 1), 1);
        MsSmsRec r = read();
        EXPECT_EQ(r.kind, k.kind);
        EXPECT_EQ(r.content, k.content);
        EXPECT_EQ(r.stat, NK_SMS_READ);
        EXPECT_STREQ(r.number, "+4930");
        EXPECT_STREQ(r.text, k.content == 1 ? "hello" : "");
        if (k.kind == 1) {
            EXPECT_EQ(r.time.year, 2026);
            EXPECT_EQ(r.time.month, 12);
            EXPECT_EQ(r.time.day, 24);
            EXPECT_EQ(r.time.hour, 10);
            EXPECT_EQ(r.time.minute, 15);
            EXPECT_EQ(r.time.second, 30);
            EXPECT_EQ(r.time.zone, 8);
        } else {
            EXPECT_EQ(r.validity, k.minutes);
        }
        EXPECT_EQ(r.ref, k.content == 2 ? 42 : 0);
        EXPECT_EQ(r.status, k.content == 2 ? 3 : 0);
    }
}

TEST_F(NokiaSms, LongTextsEndAtAWholeCharacterWithTheirTerminator) {
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    NkSmsMsg m = message(1, 1, "", "");
    // 150 characters of two UTF-8 bytes each make 300 bytes, more than the record holds; only
    // whole characters and a terminator are kept.
    for (int i = 0; i < 150; i++) m.text[i] = 0x00E4; // two UTF-8 bytes each
    m.text[150] = 0;
    for (int i = 0; i < 50; i++) m.number[i] = '1';
    m.number[50] = 0;
    pushList(m);
    int index = 0;
    ASSERT_EQ(MsRecItf_listBeg(sms, nullptr, &index, 1), 1);
    MsSmsRec r = read();
    EXPECT_EQ(strnlen(r.text, sizeof r.text), 210u) << "105 whole characters and the terminator";
    // 50 digits are cut to 43 with room for the terminator.
    EXPECT_EQ(strnlen(r.number, sizeof r.number), 43u);
}

TEST_F(NokiaSms, StoreGoesToFolderTwoThenFour) {
    MsSmsSubmit s = submit("+49 301", "hi there");
    int index = 0;
    EXPECT_EQ(MsRecItf_writeBeg(sms, nullptr, 0, 0), ERR_NOTSUPP) << "only inserts";
    struct Case {
        bool noFs;
        int failures;
        int result;
        std::vector<int> folders;
    } cases[] = {
        {false, 0, 308, {2}},
        {false, 1, 308, {2, 4}},
        {false, 2, ERR_FULL, {2, 4}},
        {true, 1, ERR_FULL, {2}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.failures + 10 * k.noFs);
        const int f29[] = {NK_F_NOFILESYSTEM, 0};
        open("NHL-4", k.noFs ? f29 : nullptr);
        // Slot 50 answers NK_ERR_FULL for the first k.failures adds; after that it returns the
        // pushed message at location 33.
        NkScript_setResult(50, NK_ERR_FULL, k.failures);
        NkSmsMsg placed = message(33, 2, "", "");
        NkScript_pushRecord(50, &placed);
        ASSERT_EQ(MsRecItf_writeBeg(sms, nullptr, 0, 1), 0);
        ASSERT_EQ(MsRecItf_write(sms, &s, sizeof s), (int)sizeof s);
        EXPECT_EQ(MsRecItf_writeEnd(sms, &index), k.result);
        std::string calls = NkPlugFix_calls();
        EXPECT_EQ(NkPlugFix_count(calls, "addSms 2"), 1) << calls;
        EXPECT_EQ(NkPlugFix_count(calls, "addSms 4"), (int)k.folders.size() - 1) << calls;
        // 308 is the submit size writeEnd returns on success; the stored message is then deleted
        // by its new index at location 33.
        if (k.result > 0) {
            EXPECT_GT(index, 0);
            EXPECT_EQ(MsRecItf_del(sms, nullptr, index), 0);
            EXPECT_EQ(lastWritten(51).location, 33);
        }
    }
    NkSmsMsg w = lastWritten(50);
    EXPECT_EQ(NkTest_utf8(w.number), "+49 301");
    EXPECT_EQ(NkTest_utf8(w.text), "hi there");
    EXPECT_EQ(w.coding, NK_CODING_DEFAULT);
    EXPECT_EQ(w.state, NK_SMS_UNSENT);
    EXPECT_EQ(w.smsc.location, 1) << "the phone's own service centre";
    EXPECT_EQ(w.pduType, NK_PDU_SUBMIT);
    EXPECT_EQ(w.msgClass, -1);
    EXPECT_EQ(w.udhType, NK_UDH_NONE);
    // The last writeEnd closed the write, so a second one finds none open.
    EXPECT_EQ(MsRecItf_writeEnd(sms, &index), ERR_NOTOPEN) << "no record begun";
    ASSERT_EQ(MsRecItf_writeBeg(sms, nullptr, 0, 1), 0);
    EXPECT_EQ(MsRecItf_write(sms, nullptr, 308), ERR_ARG);
    ASSERT_EQ(MsRecItf_write(sms, &s, 100), 100);
    // 100 bytes are less than one whole MsSmsSubmit, so the record is refused.
    EXPECT_EQ(MsRecItf_writeEnd(sms, &index), ERR_ARG) << "a short record";
}

TEST_F(NokiaSms, SubmittedRecordsAsThePhoneTakesThem) {
    struct Case {
        std::string text, smsc;
        int validity, report;
        int result, coding, code, pdu;
    } cases[] = {
        {"plain", "", 0, 0, 0, NK_CODING_DEFAULT, 0, NK_PDU_SUBMIT},
        {"plain", "+4917", 0, 1, 0, NK_CODING_DEFAULT, 169, NK_PDU_STATUSREPORT},
        {"plain", "+4917", 60, 0, 0, NK_CODING_DEFAULT, 11, NK_PDU_SUBMIT},
        {"plain", "+4917", 61, 0, 0, NK_CODING_DEFAULT, 71, NK_PDU_SUBMIT},
        {"plain", "+4917", 1440, 0, 0, NK_CODING_DEFAULT, 167, NK_PDU_SUBMIT},
        {"plain", "+4917", 4000, 0, 0, NK_CODING_DEFAULT, 169, NK_PDU_SUBMIT},
        {"plain", "+4917", 10080, 0, 0, NK_CODING_DEFAULT, 173, NK_PDU_SUBMIT},
        {"plain", "+4917", 20000, 0, 0, NK_CODING_DEFAULT, 255, NK_PDU_SUBMIT},
        {"gr\xC3\xBC\xC3\x9F" "e", "", 0, 0, 0, NK_CODING_UCS2, 0, NK_PDU_SUBMIT},
        {std::string(160, 'a'), "", 0, 0, 0, NK_CODING_DEFAULT, 0, NK_PDU_SUBMIT},
        {std::string(159, 'a') + "{", "", 0, 0, ERR_ARG, 0, 0, 0},
        {std::string(70, 'a') + "\xC3\xBC", "", 0, 0, ERR_ARG, 0, 0, 0},
    };
    NkScript_sendReport(0, 0, 7);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text.size() * 1000 + k.validity);
        MsSmsSubmit s = submit("+4930", k.text, k.smsc, k.validity, k.report);
        NkScript_clearCalls();
        // Each send waits for its report, so one carrying reference 7 is queued before every case.
        NkScript_sendReport(0, 0, 7);
        int r = MsRecItf_send(sms, 0, &s);
        if (k.result < 0) {
            EXPECT_EQ(r, k.result);
            EXPECT_EQ(NkPlugFix_count(NkPlugFix_calls(), "sendSms"), 0) << "nothing cut and sent";
            continue;
        }
        EXPECT_EQ(r, 7);
        NkSmsMsg m;
        memset(&m, 0, sizeof m);
        ASSERT_GT(NkScript_lastRecord(52, &m, sizeof m), 0);
        EXPECT_EQ(m.coding, k.coding);
        EXPECT_EQ(m.pduType, k.pdu);
        EXPECT_EQ(NkTest_utf8(m.number), "+4930");
        EXPECT_EQ(m.smsc.location, k.smsc.empty() ? 1 : 0);
        if (!k.smsc.empty()) {
            EXPECT_EQ(NkTest_utf8(m.smsc.number), k.smsc);
            EXPECT_EQ(m.smsc.format, NK_SMSC_TEXT);
            EXPECT_EQ(m.smsc.validity, k.code);
        }
    }
}

TEST_F(NokiaSms, SendWaitsForTheReportOnTheVirtualClock) {
    // On the virtual clock every SEND_POLL_MS delay adds 10 ms, so a report after n waits costs
    // exactly n × 10 ms.
    QelVos_useVirtualClock(1000);
    MsSmsSubmit s = submit("+4930", "ping");
    struct Case {
        int afterWaits; // -1: no report
        int failed, reference;
        int result;
    } cases[] = {
        {0, 0, 255, 255}, {3, 0, 12, 12}, {2, 0, 300, 0}, {1, 1, 5, ERR_REFUSED}, {-1, 0, 0, ERR_TIMEOUT},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.afterWaits);
        NkScript_clearCalls();
        if (k.afterWaits >= 0) NkScript_sendReport(k.afterWaits, k.failed, k.reference);
        uint64_t before = QelVos_virtualElapsed();
        EXPECT_EQ(MsRecItf_send(sms, 0, &s), k.result);
        uint64_t spent = QelVos_virtualElapsed() - before;
        if (k.afterWaits >= 0) {
            EXPECT_EQ(spent, (uint64_t)k.afterWaits * 10);
        } else {
            EXPECT_GE(spent, 30000u);
            EXPECT_LT(spent, 30100u);
        }
        EXPECT_EQ(p->b->sendStatus, nullptr) << "the callback goes once the send is over";
    }
    // A failing send returns at once; NK_ERR_NOTCONNECTED is expected as ERR_NOLINK.
    NkScript_setResult(52, NK_ERR_NOTCONNECTED, 1);
    EXPECT_EQ(MsRecItf_send(sms, 0, &s), ERR_NOLINK);
    // Puts the real clock back so later tests do not run on virtual time.
    QelVos_setClock(nullptr);
}

TEST_F(NokiaSms, DeleteAllStopsWhereTheDeleteFails) {
    // Location 2 sits in user folder 3, so only locations 1 and 3 are deleted.
    for (int loc : {1, 2, 3}) pushList(message(loc, loc == 2 ? 3 : 1, "+49", "x"));
    EXPECT_EQ(MsRecItf_delAll(sms), 0);
    std::string calls = NkPlugFix_calls();
    EXPECT_EQ(NkPlugFix_count(calls, "deleteSms"), 2) << "the user folder is left alone: " << calls;
    NkScript_reset();
    for (int loc : {1, 2}) pushList(message(loc, 1, "+49", "x"));
    // The first delete fails, and delAll stops there with that error.
    NkScript_setResult(51, NK_ERR_SECURITY, 1);
    EXPECT_EQ(MsRecItf_delAll(sms), ERR_SECURITY) << "a message that stayed is not success";
    NkScript_reset();
    // The listing itself times out, and that error is returned.
    NkScript_setResult(48, NK_ERR_TIMEOUT, 1);
    EXPECT_EQ(MsRecItf_delAll(sms), ERR_TIMEOUT);
}

TEST_F(NokiaSms, ServiceCentreAndControls) {
    NkSmsc c;
    memset(&c, 0, sizeof c);
    NkTest_put(c.number, "+491710760000");
    NkScript_pushRecord(44, &c);
    char buf[64] = "";
    EXPECT_EQ(MsRecItf_getCtrl(sms, MSCTRL_SMSC, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "+491710760000");
    // An empty centre is expected as ERR_ARG.
    NkScript_setResult(44, NK_ERR_EMPTYSMSC, 1);
    EXPECT_EQ(MsRecItf_getCtrl(sms, MSCTRL_SMSC, buf, sizeof buf), ERR_ARG);
    EXPECT_EQ(MsRecItf_getCtrl(sms, 7, buf, sizeof buf), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_setCtrl(sms, MSCTRL_SMSC, nullptr), ERR_NOTIMPL);
    EXPECT_EQ(MsRecItf_setCtrl(sms, MSCTRL_SENDSTORED, nullptr), ERR_NOTIMPL);
    EXPECT_EQ(MsRecItf_setCtrl(sms, 99, nullptr), ERR_NOTSUPP);
    for (auto *slot : {sms->getExtInfo}) EXPECT_EQ(slot(sms, buf), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_readBeg(sms, nullptr, 1), ERR_NOTSUPP);
}

TEST_F(NokiaSms, IncomingMessagesReachTheHostWithAnIndex) {
    struct Got {
        int index = -1;
        MsSmsRec rec;
        int calls = 0;
    } got;
    MsSmsAsync async = {&got, nullptr, [](void *user, int index, const MsSmsRec *rec) {
                            Got *g = static_cast<Got *>(user);
                            g->index = index;
                            g->rec = *rec;
                            g->calls++;
                        }};
    NkSmsMsg m = message(44, 1, "+4940", "incoming");
    MsInfo *info = p->itf<MsInfo>(MSITF_INFO);
    int level = 0;
    // The scripted phone hands a message in inside its next call.
    auto phoneCall = [&] { MsInfo_getBattery(info, &level); };
    // The scripted phone hands the queued message in during its next call of any kind, here a
    // battery query.
    NkScript_incomingSms(&m, 0);
    phoneCall();
    EXPECT_EQ(got.calls, 0) << "no host callback before asynchronous reception is on";
    ASSERT_EQ(MsRecItf_setCtrl(sms, MSCTRL_ASYNCRX, &async), 0);
    // Clearing the caller's copy shows that the store keeps and calls its own copy.
    async.onMessage = nullptr; // the store keeps its own copy
    NkScript_incomingSms(&m, 0);
    phoneCall();
    EXPECT_EQ(got.calls, 1);
    EXPECT_STREQ(got.rec.text, "incoming");
    EXPECT_EQ(got.rec.kind, 1);
    ASSERT_GT(got.index, 0);
    // The index handed to the host deletes location 44, as any listed index would.
    EXPECT_EQ(MsRecItf_del(sms, nullptr, got.index), 0);
    NkSmsMsg d;
    NkScript_lastRecord(51, &d, sizeof d);
    EXPECT_EQ(d.location, 44);
    EXPECT_EQ(MsRecItf_setCtrl(sms, MSCTRL_ASYNCRX, nullptr), 0);
    NkScript_incomingSms(&m, 0);
    phoneCall();
    EXPECT_EQ(got.calls, 1);
    // Slot 54 refuses to turn reception on, and setCtrl answers ERR_NOTSUPP.
    NkScript_setResult(54, NK_ERR_NOTSUPPORTED, 1);
    EXPECT_EQ(MsRecItf_setCtrl(sms, MSCTRL_ASYNCRX, &async), ERR_NOTSUPP);
}

} // namespace
