/*
 * Drives McVcf through the record interface that McVcf_toMsCard hands out, against two phones: a
 * simulated IrMC phone reached over a socket pair, and a scripted OBEX peer that answers from a
 * queue of prepared responses. The fixture builds the interface manager, then the store, then its
 * interface, and TearDown deletes them in reverse order. A virtual clock is in force from SetUp to
 * TearDown. The helpers wrap the interface's call sequences: listing repeats listBeg, item pairs
 * readBeg with read, and store runs writeBeg, write and writeEnd, stopping at the first negative
 * result.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/mcvcf.h"
#include "platform/testing/fakesock.h"
#include "platform/testing/simlink.h"
#include "platform/testing/testbufs.h"

namespace {
// The phonebook on the simulated IrMC phone over a socket pair (the link stays open).
struct VcfOnSim : ::testing::Test {
    SimLink phone{"irmc-phone"};
    // TearDown deletes it only after the store that was built with it.
    ItfMng *mng = ItfMng_new(4);
    McVcf *vcf = nullptr;
    MsRecItf *pb = nullptr;
    LogCapture log;
    void SetUp() override {
        QelVos_useVirtualClock(0);
        ASSERT_NE(phone.sim, nullptr);
        // nullptr lets the constructor allocate the object; defaultCapacity 1000, maxFieldInfos
        // 30, linkShared 1.
        vcf = McVcf_new(nullptr, mng, phone.sock(), 1000, 30, 1);
        pb = McVcf_toMsCard(vcf);
    }
    void TearDown() override {
        McVcf_delete(vcf);
        ItfMng_delete(mng);
        QelVos_setClock(nullptr);
    }
    // The simulator answers "?" to a command it did not take; the command text goes into the
    // failure message.
    void control(const std::string &c) { ASSERT_NE(phone.control(c), "?") << c; }
    std::string simCount() { return phone.control("irmc count pb"); }
    std::string readRest(int (*rd)(MsRecItf *, void *, int)) {
        std::string s;
        char buf[100];
        // Reads 100 bytes at a time until the reader answers 0 or an error; the error itself is
        // dropped and only the gathered text is returned.
        for (int n; (n = rd(pb, buf, sizeof buf)) > 0;) s.append(buf, n);
        return s;
    }
    // index -> item text; rc gets the first result that was neither 1 nor -221.
    std::map<int, std::string> listing(int *rc = nullptr, int *contentErrors = nullptr) {
        std::map<int, std::string> out;
        int idx = -1, r;
        if (contentErrors) *contentErrors = 0;
        // first is 1 only on the first pass, which starts the listing over; later passes ask for
        // the next item, and idx receives each item's index.
        for (int first = 1;; first = 0) {
            r = MsRecItf_listBeg(pb, nullptr, &idx, first);
            // With a counter, a content error is counted and the loop asks for the next item;
            // without one, it ends the loop like any other result but 1.
            if (r == ERR_PARSE && contentErrors) {
                ++*contentErrors;
                continue;
            }
            if (r != 1) break;
            out[idx] = readRest(MsRecItf_listRead);
        }
        if (rc) *rc = r;
        return out;
    }
    std::string item(int index, int *rc = nullptr) {
        int r = MsRecItf_readBeg(pb, nullptr, index);
        if (rc) *rc = r;
        // Any result but 1, whether 0 for an empty slot or an error, gives an empty string.
        return r == 1 ? readRest(MsRecItf_read) : "";
    }
    int store(int index, int insert, const std::string &card, int *outIndex) {
        int r = MsRecItf_writeBeg(pb, nullptr, index, insert);
        // outIndex receives the stored item's index from writeEnd.
        if (r < 0) return r;
        if ((r = MsRecItf_write(pb, card.data(), (int)card.size())) < 0) return r;
        return MsRecItf_writeEnd(pb, outIndex);
    }
};

// A minimal vCard 2.1 with only the N property, n put in as given, for example "Okafor;Chidinma".
std::string card(const std::string &n) { return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + n + "\r\nEND:VCARD\r\n"; }
} // namespace

TEST_F(VcfOnSim, LevelFourPhonebookKeepsEveryItemsIndex) {
    int bits = 0, cap, used, first, last;
    ASSERT_EQ(MsRecItf_getOpSupp(pb, &bits), 0);
    EXPECT_EQ(bits, 0x3D);
    ASSERT_EQ(MsRecItf_getRowInfo(pb, nullptr, &cap, &used, &first, &last), 0);
    EXPECT_EQ(cap, 500);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 499);
    MsExtInfo ext;
    ASSERT_EQ(MsRecItf_getExtInfo(pb, &ext), 0);
    ASSERT_GE(ext.fields.count, 2);
    EXPECT_EQ(ext.fields.rows[1].params, 0x140);

    int rc;
    // rc 0: the listing ended without error after all three items.
    std::map<int, std::string> once = listing(&rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(once.size(), 3u);
    EXPECT_NE(once[1].find("N:Okafor;Chidi"), std::string::npos);
    EXPECT_EQ(listing(), once) << "the same phonebook listed again gives the same indexes";
    EXPECT_NE(item(2).find("Jürgen"), std::string::npos);

    int idx = -1;
    // A write to index 1 with insert 0 replaces that item and keeps its index.
    ASSERT_EQ(store(1, 0, card("Okafor;Chidinma"), &idx), 0);
    EXPECT_EQ(idx, 1);
    EXPECT_NE(item(1).find("N:Okafor;Chidinma"), std::string::npos);
    // Here the insert gets index 3, the one after the three listed items.
    ASSERT_EQ(store(0, 1, card("New;One"), &idx), 0);
    EXPECT_EQ(idx, 3);
    EXPECT_NE(item(3).find("N:New;One"), std::string::npos);
    EXPECT_EQ(simCount(), "4");

    // Deleting index 1 frees slot 1; the next insert may take it.
    ASSERT_EQ(MsRecItf_del(pb, nullptr, 1), 0);
    item(1, &rc);
    EXPECT_EQ(rc, 0) << "an empty slot reads as no item";
    // A second delete of the same index finds no item.
    EXPECT_EQ(MsRecItf_del(pb, nullptr, 1), ERR_NOITEM);
    ASSERT_EQ(store(0, 1, card("New;Two"), &idx), 0);
    EXPECT_EQ(idx, 1);
    // A write to an empty slot inserts there.
    ASSERT_EQ(MsRecItf_del(pb, nullptr, 0), 0);
    // A write without insert to the freed index 0 puts the new item back at 0.
    ASSERT_EQ(store(0, 0, card("Back;Zero"), &idx), 0);
    EXPECT_EQ(idx, 0);
    std::map<int, std::string> now = listing();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_NE(now[0].find("Back;Zero"), std::string::npos);
    EXPECT_NE(now[1].find("New;Two"), std::string::npos);

    int stor = 0;
    // The phonebook reports working store 2 and refuses to change it; control queries are refused
    // as well.
    EXPECT_EQ(MsRecItf_getWorkStor(pb, &stor), 0);
    EXPECT_EQ(stor, 2);
    EXPECT_EQ(MsRecItf_setWorkStor(pb, 1), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getCtrl(pb, 1, nullptr, 0), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_write(pb, "x", 1), ERR_NOTOPEN) << "write without writeBeg";
}

TEST_F(VcfOnSim, ThePhonesFaultsCostOneItemNotTheListing) {
    // An item without its LUID is that item's content error; the rest is listed.
    control("irmc noluid 2");
    // With this setting one item comes without its LUID: the listing counts one content error and
    // still returns the other two.
    int rc, bad;
    std::map<int, std::string> got = listing(&rc, &bad);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(got.size(), 2u);
    control("irmc noluid 0");
    std::map<int, std::string> all = listing();
    ASSERT_EQ(all.size(), 3u);
    // With LUIDs back, index 0 holds the same text, so the faulty item shifted no other index.
    EXPECT_EQ(all[0], got[0]);

    // An insert answered without a LUID gets no index (and none twice).
    control("irmc noids 1");
    int idx = -1;
    EXPECT_EQ(store(0, 1, card("No;Luid"), &idx), ERR_NOREADBACK);
    control("irmc noids 0");
    // The failed insert took no index, so this one gets 3.
    ASSERT_EQ(store(0, 1, card("With;Luid"), &idx), 0);
    EXPECT_EQ(idx, 3);

    // A delete the phone refuses keeps the slot; one of an item already gone frees it.
    control("obex fail 1 0xC3");
    // After the phone fails the delete request, index 0 still reads as an item (rc 1).
    EXPECT_EQ(MsRecItf_del(pb, nullptr, 0), ERR_REFUSED);
    item(0, &rc);
    EXPECT_EQ(rc, 1);
    // The simulator deletes an item itself, so McVcf's delete of index 0 finds it gone:
    // ERR_NOTFOUND, and index 0 then reads as empty.
    control("irmc delete pb 1");
    EXPECT_EQ(MsRecItf_del(pb, nullptr, 0), ERR_NOTFOUND);
    item(0, &rc);
    EXPECT_EQ(rc, 0);
}

TEST_F(VcfOnSim, APhoneWithTheWholeStoreOnly) {
    // After this setting the support bits become 0x28 and only whole-store operations work.
    control("irmc iel 0x02");
    int bits = 0;
    ASSERT_EQ(MsRecItf_getOpSupp(pb, &bits), 0);
    EXPECT_EQ(bits, 0x28);
    int rc;
    std::map<int, std::string> got = listing(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got.size(), 3u);
    // Indexes still start at 0 in a listing over the whole store.
    EXPECT_EQ(got.begin()->first, 0);
    int idx;
    // Reading, writing and deleting by index all answer ERR_NOTSUPP; store stops at writeBeg's
    // error.
    EXPECT_EQ(MsRecItf_readBeg(pb, nullptr, 0), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_writeBeg(pb, nullptr, 0, 0), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_del(pb, nullptr, 0), ERR_NOTSUPP);
    EXPECT_EQ(store(0, 1, card("X;Y"), &idx), ERR_NOTSUPP);
    // delAll works on the whole store: the simulator then counts 0 and a new listing is empty.
    ASSERT_EQ(MsRecItf_delAll(pb), 0);
    EXPECT_EQ(simCount(), "0");
    EXPECT_EQ(listing().size(), 0u);
}

TEST(McVcfScripted, CapacityAndTelLengthsFromAnInfoLogWithGaps) {
    using namespace obxtest;
    QelVos_useVirtualClock(0);
    LogCapture log;
    Peer peer;
    // No interface manager and linkShared 0; the test sees one CONNECT on first use and one
    // DISCONNECT at delete.
    McVcf *v = McVcf_new(nullptr, nullptr, peer.sock, 1000, 8, 0);
    // 30 becomes the length of TEL rows that give none, as the check on rows[0] shows.
    McVcf_setMaxTelDef(v, 30);
    MsRecItf *pb = McVcf_toMsCard(v);
    // Maximum-Records "*" leaves the capacity unknown; TEL;CELL carries no length and N carries
    // 20.
    const std::string info = "Maximum-Records:*\r\nTotal-Records:10\r\nFree-Records:90\r\nIEL:0x08\r\nSAT:TS\r\n"
                             "X-IRMC-FIELDS:\r\n<BEGIN>\r\nTEL;CELL:\r\nN:=20\r\n<END>\r\n";
    // The queue holds the CONNECT answer and one information answer, both taken by getOpSupp.
    peer.then(connRsp(0xA0, 255, connId(1)));
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, info)));
    int bits = 0;
    ASSERT_EQ(MsRecItf_getOpSupp(pb, &bits), 0);
    EXPECT_EQ(bits, 0x3D); // levels 1, 2 and 4
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 1);
    MsExtInfo ext;
    ASSERT_EQ(MsRecItf_getExtInfo(pb, &ext), 0);
    ASSERT_EQ(ext.fields.count, 2);
    EXPECT_EQ(ext.fields.rows[0].max[0], 30) << "a TEL row without a length gets the plug-in's default";
    EXPECT_EQ(v->useMaxCc, 0) << "time stamps only: no change counters to send";
    // getRowInfo reads the information again, so a second answer is queued.
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, info)));
    int cap, used, first, last;
    ASSERT_EQ(MsRecItf_getRowInfo(pb, nullptr, &cap, &used, &first, &last), 0);
    // Total 10 plus free 90 gives capacity 100, slots 0 to 99.
    EXPECT_EQ(cap, 100) << "used and free stand in for the unknown maximum";
    EXPECT_EQ(last, 99);
    EXPECT_EQ(used, 10);
    // The phone answers the DISCONNECT with an error: the link is released all the same.
    peer.then(rsp(0xD0));
    McVcf_delete(v);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);
    QelVos_setClock(nullptr);
}
