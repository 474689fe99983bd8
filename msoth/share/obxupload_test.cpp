/*
 * Drives the OBEX inbox stores against a simulated phone. Each upload runs writeBeg, writes in
 * pieces and writeEnd, then the simulator's file system and inbox report show what arrived. The
 * fixture connects the simulator through a socket pair wrapped in SimDropLink, which counts
 * disconnects. It also shares an 8-slot manager with a second registrant, otherId, whose
 * ItfMng_exec takes the link away and so runs the store's closeObex. The tests cover default
 * names, packet sizes, the put's time-out, link ownership, a refused CONNECT, answers given
 * without the phone, the 16 MiB cap and failing constructors.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/mediafile.h"
#include "msoth/msdefs.h"
#include "msoth/share/obxupload.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"
#include "sim/testdroplink.h"

namespace {

// Given to every store made by make(). The test reads back the same pointer and a count of 2.
const MsLogoLimit kLimits[] = {{1, 0x2600, 1, 16, 128, 160, 0}, {8, 0x2600, 1, 16, 128, 160, 0}};
// Its first field, formats, is read back as 22 through getExtInfo.
const MsToneInfo kTones = {22, 0};

// A link the store lets go while it owns the OBEX connection; it notes what
// was done to it.
struct PreSock {
    Sock sock{};
    std::vector<std::string> calls;
    // The lambdas capture nothing so they convert to the Sock's function pointers; they find their
    // PreSock through impl.
    PreSock() {
        sock.impl = this;
        sock.connect = [](Sock *s, int, int, int) {
            static_cast<PreSock *>(s->impl)->calls.push_back("connect");
            return 0;
        };
        sock.disconnect = [](Sock *s) {
            static_cast<PreSock *>(s->impl)->calls.push_back("disconnect");
            return 0;
        };
    }
};

// The inbox stores against the simulated phone's OBEX inbox over a socket
// pair whose disconnect drops the phone's line (as a closed IrDA connection
// ends its OBEX session); another object on the same link takes it over as
// an AT user would.
struct ObxUploadOnSim : ::testing::Test {
    HandsetSim *sim = HandsetSim_new("obex-phone");
    Qel232 *link = nullptr;
    std::unique_ptr<SimDropLink> drop;
    ItfMng *mng = ItfMng_new(8);
    ObxUpload *store = nullptr;
    int otherId = -1;
    PreSock pre; // outlives the store
    LogCapture log;

    void SetUp() override {
        // The clock is virtual from 0; TearDown hands the clock back with
        // QelVos_setClock(nullptr).
        QelVos_useVirtualClock(0);
        ASSERT_NE(sim, nullptr);
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        // The store is given drop->sock, so every disconnect it makes shows up in drop->drops.
        drop = std::make_unique<SimDropLink>(Qel232_toSock(link), sim);
        // 3000 is below the put's 30000, so each put raises the time-out unless a test sets
        // another value.
        Sock_setOptInt(sock(), SOCKOPT_RXTIMEOUT, 3000);
        // A registrant with no enter or leave; executing it only makes the store's leave run.
        otherId = ItfMng_reg(mng, this, nullptr, nullptr);
    }
    void TearDown() override {
        // The store goes first so its closeObex and unregistration run while the link and manager
        // still exist.
        ObxUpload_delete(store);
        drop.reset();
        ItfMng_delete(mng);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    Sock *sock() { return &drop->sock; }
    // Deleting the previous store closes its session before the new one is made.
    void make(const ObxUploadBuild *b, Sock *pre = nullptr) {
        ObxUpload_delete(store);
        store = ObxUpload_new(nullptr, b, mng, sock(), pre, 0, 0);
        ASSERT_NE(store, nullptr);
        ObxUpload_setLogoLimits(store, kLimits, 2);
        ObxUpload_setToneInfo(store, &kTones);
    }
    MsRecItf *itf() { return ObxUpload_toItf(store); }
    // One whole upload: writeBeg with the item, the content in pieces of 1000, writeEnd.
    int upload(void *item, const std::string &data) {
        int r = itf()->writeBeg(itf(), item, 0, 1);
        if (r < 0) return r;
        // A 5000-byte object takes 5 writes, a 40000-byte one takes 40, and a 1-byte one takes a
        // single write.
        for (size_t at = 0; at < data.size(); at += 1000) {
            int n = (int)std::min<size_t>(1000, data.size() - at);
            r = itf()->write(itf(), data.data() + at, n);
            if (r != n) return r < 0 ? r : ERR_SHORTWRITE;
        }
        // Preset to 7, so a successful writeEnd must turn it into -1 and a failed one must leave
        // it untouched.
        int index = 7;
        r = itf()->writeEnd(itf(), &index);
        EXPECT_EQ(index, r < 0 ? index : -1);
        return r;
    }
    std::string inboxFile(const std::string &name) {
        // 1 MiB is above every object the tests store, the largest being 70000 bytes.
        std::vector<char> buf(1 << 20);
        int n = HandsetSim_fsRead(sim, ("/" + name).c_str(), buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : std::string(buf.data(), (size_t)n);
    }
    std::string control(const char *cmd) {
        char out[4096] = {};
        EXPECT_EQ(HandsetSim_control(sim, cmd, out, sizeof out), 0) << cmd;
        return out;
    }
};

// Kind 1 is MSLOGO_KIND_PICTURE, which the test expects in the extended info. If the name fills
// the field, strncpy leaves no NUL.
MsLogoItem logoItem(const char *name, int format, int kind = 1) {
    MsLogoItem it{};
    it.kind = kind;
    it.format = format;
    strncpy(it.name, name, sizeof it.name);
    return it;
}
MsToneItem toneItem(const char *name, int format) {
    MsToneItem it{};
    it.format = format;
    strncpy(it.name, name, sizeof it.name);
    return it;
}

std::string content(size_t n) {
    std::string s(n, 0);
    // The body begins with a NUL and varies from byte to byte, so a cut, shifted or reordered body
    // fails the comparison.
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + i / 251);
    return s;
}

// A given name is kept, the 64-character one included. Without a name, eriTone stores
// "unknown.mid" even for an IMY tone because its toneName wins, while putTone names the file by
// format. The 40000- and 70000-byte bodies pass the 32 KiB and 64 KiB starting buffers, so the
// buffer must grow.
TEST_F(ObxUploadOnSim, ObjectsReachTheInboxUnderTheirNameOrTheBuildsDefault) {
    const std::string longName = std::string(60, 'n') + ".mid";
    struct Row {
        const ObxUploadBuild *build;
        bool logo;
        std::string name;
        int format;
        size_t bytes;
        std::string stored;
    } rows[] = {
        {&ObxUploadBuild_eriLogo, true, "op.png", MSLOGO_FMT_PNG, 5000, "op.png"},
        {&ObxUploadBuild_eriLogo, true, "", MSLOGO_FMT_JPG, 40000, "unknown.jpg"},
        {&ObxUploadBuild_eriTone, false, "", MSTONE_IMY, 300, "unknown.mid"},
        {&ObxUploadBuild_eriTone, false, "bells.imy", MSTONE_IMY, 1, "bells.imy"},
        {&ObxUploadBuild_putLogo, true, "", MSLOGO_FMT_BMP, 70000, "unknown.bmp"},
        {&ObxUploadBuild_putTone, false, "", MSTONE_IMY, 10, "unknown.imy"},
        {&ObxUploadBuild_putTone, false, longName, MSTONE_MID, 2000, longName},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        make(row.build);
        std::string data = content(row.bytes);
        MsLogoItem li = logoItem("", row.format);
        MsToneItem ti = toneItem("", row.format);
        // The field was zeroed, so a name copied without its NUL still ends.
        memcpy(row.logo ? li.name : ti.name, row.name.data(), row.name.size());
        EXPECT_EQ(upload(row.logo ? (void *)&li : (void *)&ti, data), 0);
        // On a mismatch only the stored size is printed, not the binary body.
        EXPECT_TRUE(inboxFile(row.stored) == data) << inboxFile(row.stored).size() << " bytes stored";
    }
}

// 32 KiB with its headers: 163 packets of at most 208 bytes, four more when
// the phone gives the inbox a Connection Id (five bytes in every packet).
TEST_F(ObxUploadOnSim, PutsGoIn208BytePackets) {
    struct Row {
        const char *connId;
        const char *push;
    } rows[] = {{"0", "a.mid 32768 163 208\n"}, {"1", "b.mid 32768 167 208\n"}};
    make(&ObxUploadBuild_putTone);
    for (const Row &row : rows) {
        control((std::string("set obex-inbox-connid ") + row.connId).c_str());
        // Without this, b.mid would reuse a.mid's session, because openObex returns early while
        // open.
        ASSERT_EQ(ItfMng_exec(mng, otherId), 0); // the next upload connects again
        MsToneItem ti = toneItem(row.push[0] == 'a' ? "a.mid" : "b.mid", MSTONE_MID);
        ASSERT_EQ(upload(&ti, content(32768)), 0);
    }
    std::string pushes = control("obex inbox");
    for (const Row &row : rows) EXPECT_NE(pushes.find(row.push), std::string::npos) << pushes;
}

TEST_F(ObxUploadOnSim, ThePutsTimeOutIsRaisedAndAlwaysRestored) {
    struct Row {
        int32_t before;
        bool logged;
    } rows[] = {{5000, true}, {0, true}, {40000, false}, {30000, false}};
    make(&ObxUploadBuild_putTone);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.before);
        // Cleared per row so the search sees only this upload's log.
        log.all.clear();
        Sock_setOptInt(sock(), SOCKOPT_RXTIMEOUT, row.before);
        MsToneItem ti = toneItem("t.mid", MSTONE_MID);
        ASSERT_EQ(upload(&ti, content(3000)), 0);
        int32_t after = -1;
        Sock_getOptInt(sock(), SOCKOPT_RXTIMEOUT, &after);
        EXPECT_EQ(after, row.before);
        std::string line = "set sock timeout back to " + std::to_string(row.before) + "\n";
        EXPECT_EQ(log.all.find(line) != std::string::npos, row.logged) << log.all;
    }
}

TEST_F(ObxUploadOnSim, OneConnectionWhileTheStoreOwnsTheLinkAndNoneAfterAnotherTakesIt) {
    // Giving the PreSock lets the test watch the other link being let go and taken back.
    make(&ObxUploadBuild_eriLogo, &pre.sock);
    MsLogoItem li = logoItem("a.png", MSLOGO_FMT_PNG);
    ASSERT_EQ(upload(&li, "one"), 0);
    ObxClt *first = store->obx;
    EXPECT_EQ(store->open, 1);
    // Only one disconnect so far: the second upload below finds the store open and does not touch
    // the other link.
    EXPECT_EQ(pre.calls, std::vector<std::string>{"disconnect"});
    li = logoItem("b.png", MSLOGO_FMT_PNG);
    ASSERT_EQ(upload(&li, "two"), 0);
    EXPECT_EQ(store->obx, first); // the second take-over did not reconnect
    EXPECT_EQ(drop->drops, 0);
    // The store's leave runs here: the socket is dropped once and the other link reconnected.
    ASSERT_EQ(ItfMng_exec(mng, otherId), 0);
    EXPECT_EQ(store->open, 0);
    EXPECT_EQ(store->obx, nullptr);
    EXPECT_EQ(drop->drops, 1);
    EXPECT_EQ(pre.calls, (std::vector<std::string>{"disconnect", "connect"}));
    // Back again: a new connection, and the phone still takes objects.
    li = logoItem("c.png", MSLOGO_FMT_PNG);
    ASSERT_EQ(upload(&li, "three"), 0);
    EXPECT_EQ(inboxFile("c.png"), "three");
}

TEST_F(ObxUploadOnSim, ARefusedConnectLeavesTheStoreClosedAndTheNextUploadConnects) {
    make(&ObxUploadBuild_putLogo, &pre.sock);
    // The simulator refuses the next OBEX CONNECT.
    control("obex fail 1 0x43");
    MsLogoItem li = logoItem("x.gif", MSLOGO_FMT_GIF);
    int r = upload(&li, "gif");
    EXPECT_LT(r, 0);
    // The refusal must not count as a link fault.
    EXPECT_FALSE(NetUtil_isFaultErr(r)) << r;
    EXPECT_EQ(store->open, 0);
    EXPECT_EQ(store->obx, nullptr);
    // The failure path disconnected the socket it had just connected, and gave the other link
    // back.
    EXPECT_EQ(drop->drops, 1);
    EXPECT_EQ(pre.calls, (std::vector<std::string>{"disconnect", "connect"}));
    EXPECT_EQ(inboxFile("x.gif"), "<none>");
    // open stayed 0, so the same item connects again and goes through.
    EXPECT_EQ(upload(&li, "gif"), 0);
    EXPECT_EQ(inboxFile("x.gif"), "gif");
}

TEST_F(ObxUploadOnSim, WhatTheStoresRefuseOrAnswerWithoutThePhone) {
    make(&ObxUploadBuild_eriLogo);
    MsRecItf *l = itf();
    // A tone store on the same socket and manager. It never uploads, so it never connects.
    ObxUpload *tone = ObxUpload_new(nullptr, &ObxUploadBuild_putTone, mng, sock(), nullptr, 0, 0);
    ASSERT_NE(tone, nullptr);
    ObxUpload_setToneInfo(tone, &kTones);
    MsRecItf *t = ObxUpload_toItf(tone);
    MsLogoItem pic = logoItem("p.png", MSLOGO_FMT_PNG);
    MsLogoItem wallpaper = logoItem("w.png", MSLOGO_FMT_PNG, 8);
    MsToneItem ring = toneItem("r.mid", MSTONE_MID);
    char buf[16];
    int idx = 0;
    // Each row's call runs while rows[] is built, in order, before the loop checks anything.
    struct Row {
        const char *what;
        int got, want;
    } rows[] = {
        {"logo writeBeg insert 0", l->writeBeg(l, &pic, 0, 0), ERR_NOTSUPP},
        {"logo writeBeg kind 8", l->writeBeg(l, &wallpaper, 0, 1), ERR_NOTSUPP},
        {"logo writeBeg no item", l->writeBeg(l, nullptr, 0, 1), ERR_ARG},
        {"tone writeBeg no item", t->writeBeg(t, nullptr, 0, 1), ERR_ARG},
        {"logo rowInfo no item", l->getRowInfo(l, nullptr, nullptr, nullptr, nullptr, nullptr), ERR_ARG},
        {"logo rowInfo kind 8", l->getRowInfo(l, &wallpaper, nullptr, nullptr, nullptr, nullptr), ERR_NOTSUPP},
        {"tone rowInfo no item", t->getRowInfo(t, nullptr, nullptr, nullptr, nullptr, nullptr), 0},
        {"logo extInfo no record", l->getExtInfo(l, nullptr), ERR_ARG},
        {"tone extInfo no record", t->getExtInfo(t, nullptr), ERR_ARG},
        {"write before writeBeg", l->write(l, "x", 1), ERR_NOTOPEN},
        {"writeEnd before writeBeg", l->writeEnd(l, &idx), ERR_NOTOPEN},
        {"Ericsson listing", l->listBeg(l, &pic, &idx, 1), ERR_NOTSUPP},
        {"inbox listing", t->listBeg(t, &ring, &idx, 1), 0},
        {"readBeg", l->readBeg(l, &pic, 0), ERR_NOTSUPP},
        {"read", t->read(t, buf, 16), ERR_NOTSUPP},
        {"del", t->del(t, &ring, 0), ERR_NOTSUPP},
        {"delAll", l->delAll(l), ERR_NOTSUPP},
        {"setWorkStor 0", l->setWorkStor(l, 0), 0},
        {"setWorkStor 2", t->setWorkStor(t, MS_STOR_ME), 0},
        {"setWorkStor 1", t->setWorkStor(t, MS_STOR_SM), ERR_NOTSUPP},
    };
    for (const Row &row : rows) EXPECT_EQ(row.got, row.want) << row.what;

    int stor = 0, ops = 0, cap = 0, used = 0, first = 0, last = 0;
    EXPECT_EQ(l->getWorkStor(l, &stor), 0);
    EXPECT_EQ(stor, MS_STOR_ME);
    EXPECT_EQ(t->getOpSupp(t, &ops), 0);
    // 0x82 is MSOP_INSERT | MSOP_MEDIA as getOpSupp sets it.
    EXPECT_EQ(ops, 0x82);
    EXPECT_EQ(l->getRowInfo(l, &pic, &cap, &used, &first, &last), 0);
    EXPECT_EQ(std::vector<int>({cap, used, first, last}), std::vector<int>({-1, -1, -1, -1}));
    MsLogoInfo li{};
    ASSERT_EQ(l->getExtInfo(l, &li), 0);
    EXPECT_EQ(li.kinds, 1);
    // Compared as a pointer: the store keeps the caller's table.
    EXPECT_EQ(li.limits, kLimits);
    EXPECT_EQ(li.limitCount, 2);
    MsToneInfo ti{};
    ASSERT_EQ(t->getExtInfo(t, &ti), 0);
    EXPECT_EQ(ti.formats, 22);
    // A name filling the item's field without a NUL is taken as its 128 bytes.
    MsToneItem full = toneItem("", MSTONE_MID);
    memset(full.name, 'x', sizeof full.name);
    ASSERT_EQ(t->writeBeg(t, &full, 0, 1), 0);
    // The full 128-byte field without a NUL gives a 128-character name.
    EXPECT_EQ(strlen(tone->name), sizeof full.name);
    // Nothing of this went to the phone.
    EXPECT_EQ(control("obex inbox"), "");
    EXPECT_EQ(store->open, 0);
    ObxUpload_delete(tone);
    // 23 is neither the tone nor the picture kind, so no build is found.
    EXPECT_EQ(ObxPutStore_new(nullptr, mng, MSITF_LOGO + 1, sock(), nullptr, 0, 0), nullptr);
}

TEST_F(ObxUploadOnSim, ContentBeyondTheCapIsRefusedAndWhatCameBeforeStays) {
    make(&ObxUploadBuild_putLogo);
    MsLogoItem li = logoItem("big.jpg", MSLOGO_FMT_JPG);
    ASSERT_EQ(itf()->writeBeg(itf(), &li, 0, 1), 0);
    std::string block(1 << 20, 'j');
    // 15 full MiB, then 1 MiB - 10, leaves the buffer 10 bytes short of the cap.
    for (int i = 0; i < 15; i++) ASSERT_EQ(itf()->write(itf(), block.data(), (int)block.size()), 1 << 20);
    ASSERT_EQ(itf()->write(itf(), block.data(), (1 << 20) - 10), (1 << 20) - 10);
    // 11 would pass the cap by one, so it is refused and the earlier content stays.
    EXPECT_EQ(itf()->write(itf(), block.data(), 11), ERR_FULL);
    EXPECT_EQ(itf()->write(itf(), block.data(), 10), 10);
    EXPECT_EQ(itf()->write(itf(), block.data(), -1), ERR_ARG);
    // The last 10-byte write filled the buffer exactly to the cap.
    EXPECT_EQ(MemBuf_len(store->buf), OBXUPLOAD_MAX);
    // A new object starts an empty buffer.
    ASSERT_EQ(itf()->writeBeg(itf(), &li, 0, 1), 0);
    // writeBeg replaced the full buffer with an empty one.
    EXPECT_EQ(MemBuf_len(store->buf), 0);
}

TEST(ObxUpload, StoresNeedASocketAndAKnownKindAndAFullManagerFailsThem) {
    Sock s{};
    EXPECT_EQ(ObxUpload_new(nullptr, &ObxUploadBuild_eriTone, nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(ObxUpload_new(nullptr, nullptr, nullptr, &s, nullptr, 0, 0), nullptr);
    // A one-slot manager already holding one registration leaves no room for the store.
    ItfMng *full = ItfMng_new(1);
    int dummy = 0;
    ASSERT_GE(ItfMng_reg(full, &dummy, nullptr, nullptr), 0);
    EXPECT_EQ(ObxPutStore_new(nullptr, full, MSITF_TONE, &s, nullptr, 0, 0), nullptr);
    ItfMng_delete(full);
    // Caller memory: sizes from the creator, else 208.
    ObxUpload mem;
    // mru 512 is in range and kept; mtu -1 is not, so it becomes 208.
    ObxPutStore *p = ObxPutStore_new(&mem, nullptr, MSITF_TONE, &s, nullptr, 512, -1);
    ASSERT_EQ(p, &mem);
    // own 0 marks memory the store did not allocate.
    EXPECT_EQ(p->own, 0);
    EXPECT_EQ(p->mru, 512);
    EXPECT_EQ(p->mtu, 208);
    ObxPutStore_delete(p);
    // The magic is cleared, so a later delete of this memory returns at once.
    EXPECT_EQ(mem.magic, 0u);
}

} // namespace
