// Tests of the SMS object against the simulated handset: records of listed and
// read messages, storing and sending through the record stream, asynchronous
// reception with the indications the phone pushes, and the row information.
#include "gsmat/othsms.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "gsmat/testing/testsim.h"

namespace {

// Builds a simulated handset of the given profile, an OthSms over its manager and terminal, and
// the interface pointer; the destructor deletes the object.
struct Fx {
    TestSim s;
    OthSms *obj;
    MsRecItf *itf;
    explicit Fx(const char *profile = "generic")
        : s(profile), obj(OthSms_new(nullptr, s.mng, s.te)), itf(obj ? &obj->itf : nullptr) {}
    ~Fx() { OthSms_delete(obj); }
    // Lists from the first message while listBeg returns 1, reading each record whole. An
    // ERR_PARSE therefore ends the list as well.
    std::vector<std::pair<int, MsSmsRec>> listAll() {
        std::vector<std::pair<int, MsSmsRec>> out;
        int index = 0;
        for (int r = MsRecItf_listBeg(itf, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(itf, nullptr, &index, 0)) {
            MsSmsRec rec;
            EXPECT_EQ(MsRecItf_listRead(itf, &rec, sizeof rec), (int)sizeof rec);
            out.emplace_back(index, rec);
        }
        return out;
    }
};

// The record is zeroed first, so smsc, validity and reportRequest stay 0 unless a test sets them.
MsSmsSubmit submit(const char *number, const char *text) {
    MsSmsSubmit s;
    memset(&s, 0, sizeof s);
    snprintf(s.number, sizeof s.number, "%s", number);
    snprintf(s.text, sizeof s.text, "%s", text);
    return s;
}

// The generic phone's SIM holds delivered texts in 7-bit and UCS-2, stored
// outgoing messages and a status report; both modes must give the same records.
TEST(OthSms, ListsEveryKindInBothModes) {
    // One phone offers both modes and the other only mode 1; the records must come out the same
    // either way.
    for (const char *modes : {"0,1", "1"}) {
        Fx f;
        f.s.set("cmgf.supported", modes);
        f.s.set("charsets", "\"GSM\",\"UCS2\"");
        auto all = f.listAll();
        // The generic SIM holds six messages: delivered texts, an unread UCS-2 one at [1], a
        // stored outgoing one at [3] and a status report at [5].
        ASSERT_EQ(all.size(), 6u) << modes;
        const MsSmsRec &first = all[0].second;
        EXPECT_EQ(all[0].first, 1);
        EXPECT_EQ(first.kind, 1);
        EXPECT_EQ(first.content, 1);
        EXPECT_EQ(first.stat, 1);
        EXPECT_STREQ(first.number, "+491761234567");
        EXPECT_STREQ(first.text, "Hello from the simulator");
        EXPECT_EQ(first.time.year, 2005);
        EXPECT_EQ(first.time.hour, 9);
        EXPECT_STREQ(all[1].second.text, "Grüße aus Köln – Ελένη") << modes;
        EXPECT_EQ(all[1].second.stat, 0);
        const MsSmsRec &out = all[3].second;
        EXPECT_EQ(out.kind, 2) << modes;
        EXPECT_EQ(out.stat, 2);
        EXPECT_STREQ(out.number, "+4930123456");
        const MsSmsRec &report = all[5].second;
        EXPECT_EQ(report.kind, 1) << modes;
        EXPECT_EQ(report.content, 2);
        EXPECT_EQ(report.text[0], 0);
        EXPECT_EQ(report.ref, 7);
    }
}

TEST(OthSms, ReadByIndexAndTheStreamsWithoutARecord) {
    Fx f;
    char buf[8];
    // Both read slots refuse before any record has been opened.
    EXPECT_EQ(MsRecItf_read(f.itf, buf, sizeof buf), ERR_NOTOPEN);
    EXPECT_EQ(MsRecItf_listRead(f.itf, buf, sizeof buf), ERR_NOTOPEN);
    EXPECT_EQ(MsRecItf_readBeg(f.itf, nullptr, 3), 1);
    MsSmsRec rec;
    EXPECT_EQ(MsRecItf_read(f.itf, &rec, sizeof rec), (int)sizeof rec);
    EXPECT_EQ(MsRecItf_read(f.itf, &rec, sizeof rec), 0) << "used up";
    EXPECT_STREQ(rec.text, "Price: 5€ [net] {ok}");
    // Place 20 is empty: readBeg gives 0 and closes the stream again.
    EXPECT_EQ(MsRecItf_readBeg(f.itf, nullptr, 20), 0);
    EXPECT_EQ(MsRecItf_read(f.itf, buf, sizeof buf), ERR_NOTOPEN);
    int bits = 0;
    MsRecItf_getOpSupp(f.itf, &bits);
    // The five operations that getOpSupp reports.
    EXPECT_EQ(bits, 0x3E);
    // getExtInfo has an empty slot in kItf, so it is refused.
    EXPECT_EQ(MsRecItf_getExtInfo(f.itf, buf), ERR_NOTSUPP);
}

TEST(OthSms, StoresThroughTheRecordStreamAndSends) {
    Fx f;
    // Writing over an index is refused, and writing before writeBeg is ERR_NOTOPEN.
    EXPECT_EQ(MsRecItf_writeBeg(f.itf, nullptr, 1, 0), ERR_NOTSUPP);
    MsSmsSubmit s = submit("+4917098765", "Stored by the host");
    EXPECT_EQ(MsRecItf_write(f.itf, &s, sizeof s), ERR_NOTOPEN);
    ASSERT_EQ(MsRecItf_writeBeg(f.itf, nullptr, 0, 1), 0);
    // The record goes in two pieces, 100 bytes and then the rest, to show the stream joins them.
    ASSERT_EQ(MsRecItf_write(f.itf, &s, 100), 100);
    ASSERT_EQ(MsRecItf_write(f.itf, (const char *)&s + 100, sizeof s - 100), (int)(sizeof s - 100));
    int index = -2;
    ASSERT_EQ(MsRecItf_writeEnd(f.itf, &index), 0);
    // The new message comes after the six already stored.
    EXPECT_GT(index, 6);
    ASSERT_EQ(MsRecItf_readBeg(f.itf, nullptr, index), 1);
    MsSmsRec rec;
    ASSERT_EQ(MsRecItf_read(f.itf, &rec, sizeof rec), (int)sizeof rec);
    EXPECT_EQ(rec.kind, 2);
    EXPECT_EQ(rec.stat, 2);
    EXPECT_STREQ(rec.number, "+4917098765");
    EXPECT_STREQ(rec.text, "Stored by the host");
    // The validity of 0 left by submit() reads back as 0xA9.
    EXPECT_EQ(rec.validity, 0xA9) << "three days";

    MsSmsSubmit out = submit("+4917098765", "Sent");
    out.reportRequest = 1;
    out.validity = 60;
    // A successful send gives 1.
    EXPECT_EQ(MsRecItf_send(f.itf, 0, &out), 1);
    // Host records without terminators are read within their fields.
    memset(out.smsc, '1', sizeof out.smsc);
    EXPECT_EQ(MsRecItf_send(f.itf, 0, &out), ERR_ARG) << "a 46-digit service centre is too long";
    memset(out.number, '5', sizeof out.number);
    EXPECT_EQ(MsRecItf_send(f.itf, 0, &out), ERR_CONVERT) << "40 digits are no address";
}

TEST(OthSms, AsyncReceptionChoosesTheIndicationsThePhoneOffers) {
    Fx f;
    MsSmsAsync async = {};
    // The simulator's log is cleared so that only this exchange is checked.
    f.s.clear();
    EXPECT_EQ(MsRecItf_setCtrl(f.itf, MSCTRL_ASYNCRX, &async), ERR_NOTSUPP);
    EXPECT_NE(f.s.received().find("AT+CNMI=2,1,0,2,1\n"), std::string::npos) << f.s.received();
    EXPECT_EQ(f.s.value("cnmi"), "2,1,0,2,1");
    // Switching off sets every value to 0, and the result is still ERR_NOTSUPP.
    EXPECT_EQ(MsRecItf_setCtrl(f.itf, MSCTRL_ASYNCRX, nullptr), ERR_NOTSUPP);
    EXPECT_EQ(f.s.value("cnmi"), "0,0,0,0,0");
    // Once reception is forbidden, switching on sends the query and nothing more.
    OthSms_ctrlAsync(f.obj, 0);
    f.s.clear();
    EXPECT_EQ(MsRecItf_setCtrl(f.itf, MSCTRL_ASYNCRX, &async), ERR_NOTSUPP);
    EXPECT_EQ(f.s.received(), "AT+CNMI=?\n");
}

// Collects what the callbacks were given: storage and index pairs, and pushed records with their
// indexes.
struct Seen {
    std::vector<std::pair<int, int>> indexes; // stor, index
    std::vector<MsSmsRec> messages;
    std::vector<int> messageIndexes;
};

MsSmsAsync catcher(Seen *seen) {
    MsSmsAsync a;
    a.user = seen;
    a.onIndex = [](void *u, int stor, int index) { static_cast<Seen *>(u)->indexes.emplace_back(stor, index); };
    a.onMessage = [](void *u, int index, const MsSmsRec *rec) {
        static_cast<Seen *>(u)->messages.push_back(*rec);
        static_cast<Seen *>(u)->messageIndexes.push_back(index);
    };
    return a;
}

TEST(OthSms, StoredMessagesAreAnnouncedByStorageAndIndex) {
    Fx f;
    Seen seen;
    MsSmsAsync a = catcher(&seen);
    MsRecItf_setCtrl(f.itf, MSCTRL_ASYNCRX, &a);
    int index = HandsetSim_deliverText(f.s.sim, "+4917011111", "new one");
    ASSERT_GT(index, 0);
    int stor = 0;
    // Indications are taken in during the next exchange, so getWorkStor here only lets them
    // arrive.
    MsRecItf_getWorkStor(f.itf, &stor); // any exchange reads what came meanwhile
    ASSERT_EQ(seen.indexes.size(), 1u);
    EXPECT_EQ(seen.indexes[0], std::make_pair((int)MS_STOR_SM, index));
}

// The PDU of a pushed message begins with the service-centre address; its
// length octet tells its size whatever type of address it has.
TEST(OthSms, PushedMessagesLoseTheirServiceCentreAddressByItsLength) {
    const char *tpdu = "040C91947110325476000050104190030000"
                       "05E8329BFD06"; // "hello"
    // Five service-centre prefixes, among them the bare "00"; each must be stripped to the same
    // TPDU.
    const char *scas[] = {"0791947101670000", "0781947101670000", "07A1947101670000", "00", "02D041"};
    for (const char *sca : scas) {
        Fx f;
        Seen seen;
        MsSmsAsync a = catcher(&seen);
        MsRecItf_setCtrl(f.itf, MSCTRL_ASYNCRX, &a);
        std::string pdu = std::string(sca) + tpdu;
        // The header gives the TPDU length without the service-centre prefix, and the PDU follows
        // on the next line.
        HandsetSim_unsolicited(f.s.sim, ("+CMT: ," + std::to_string(strlen(tpdu) / 2) + "\n" + pdu).c_str(), 1);
        int stor = 0;
        MsRecItf_getWorkStor(f.itf, &stor);
        ASSERT_EQ(seen.messages.size(), 1u) << sca;
        EXPECT_EQ(seen.messageIndexes[0], -1);
        EXPECT_STREQ(seen.messages[0].number, "+491701234567") << sca;
        EXPECT_STREQ(seen.messages[0].text, "hello") << sca;
    }
}

TEST(OthSms, PushedStatusReportsAndBrokenPushesAreNotLostInTheReply) {
    Fx f;
    Seen seen;
    MsSmsAsync a = catcher(&seen);
    MsRecItf_setCtrl(f.itf, MSCTRL_ASYNCRX, &a);
    // A status report pushed by +CDS arrives as content 2 with reference 7, and the getWorkStor
    // reply around it is still read.
    HandsetSim_unsolicited(f.s.sim, "+CDS: 24\n0006070A919403214365501041900300005010419003000000", 2);
    int stor = 0;
    EXPECT_EQ(MsRecItf_getWorkStor(f.itf, &stor), 0);
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0].content, 2);
    EXPECT_EQ(seen.messages[0].ref, 7);
    // A PDU that is no hex, or whose address runs past its end, is logged and dropped.
    HandsetSim_unsolicited(f.s.sim, "+CMT: ,5\nNOT HEX", 1);
    HandsetSim_unsolicited(f.s.sim, "+CMT: ,5\n0F91", 1);
    // Broken pushes are dropped, and the storage reply is still parsed correctly.
    EXPECT_EQ(MsRecItf_getWorkStor(f.itf, &stor), 0);
    EXPECT_EQ(stor, MS_STOR_SM) << f.s.log;
    EXPECT_EQ(seen.messages.size(), 1u);
}

TEST(OthSms, RowInformationOfTheStorage) {
    Fx f;
    int capacity = 0, used = 0, first = 0, last = 0;
    // The generic SIM has 30 places with 6 in use, giving indexes 1 to 30.
    EXPECT_EQ(MsRecItf_getRowInfo(f.itf, nullptr, &capacity, &used, &first, &last), 0);
    EXPECT_EQ(capacity, 30);
    EXPECT_EQ(used, 6);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 30);
    EXPECT_NE(f.s.log.find("OthSms_getRowInfo: used=6, total=30 (1-30)"), std::string::npos);
    // Null outputs are accepted and still give 0.
    EXPECT_EQ(MsRecItf_getRowInfo(f.itf, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // With the SIM's first index set to 0, the range moves to 0 to 29.
    OthSms_setIndexLow(f.obj, MS_STOR_SM, 0);
    EXPECT_EQ(MsRecItf_getRowInfo(f.itf, nullptr, &capacity, &used, &first, &last), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 29);
}

TEST(OthSms, DeleteOneAndAll) {
    Fx f;
    EXPECT_EQ(MsRecItf_del(f.itf, nullptr, 2), 0);
    // The deleted place now reads as empty (0).
    EXPECT_EQ(MsRecItf_readBeg(f.itf, nullptr, 2), 0);
    EXPECT_EQ(MsRecItf_delAll(f.itf), 0);
    // After deleting all, the listing ends at once.
    EXPECT_TRUE(f.listAll().empty());
}

} // namespace
