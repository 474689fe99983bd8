// EricssonCore's picture and tone uploads through its exports, over the
// "*EOBEX" switch to the simulated phone's inbox.
#include "handsets/other/ericsson/core/eriupload.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "handsets/other/ericsson/core/eripete.h"
#include "msoth/msdefs.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"

namespace {

// Two picture-limit rows that differ only in kind (1 and 8); the logo store keeps this pointer
// rather than a copy, so the array must outlive the store.
const MsLogoLimit kLimits[] = {{1, 0x2600, 1, 16, 128, 160, 0}, {8, 0x2600, 1, 16, 128, 160, 0}};
const MsToneInfo kTones = {22, 0};

// One simulated phone behind a serial link, an AT terminal on that link, the "*EOBEX" switch over
// the terminal, and both stores sharing the switch's socket.
struct EriLogoOnSim : ::testing::Test {
    HandsetSim *sim = HandsetSim_new("switch-eobex");
    Qel232 *link = nullptr;
    AtTe *te = nullptr;
    ItfMng *mng = ItfMng_new(8);
    PeTe *pe = nullptr;
    EriLogo1 *logo = nullptr;
    EriTone1 *tone = nullptr;
    int atId = -1;
    LogCapture log;

    void SetUp() override {
        // Starts the virtual clock at 0; TearDown restores the default clock with
        // QelVos_setClock(nullptr).
        QelVos_useVirtualClock(0);
        ASSERT_NE(sim, nullptr);
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        te = AtTe_new(Qel232_toSock(link));
        AtTe_setRxTimeout(te, 3000, nullptr);
        // Registers the fixture itself as a user with no callbacks; ItfMng_exec on this id makes
        // the current link holder give the link up, ending its OBEX session.
        atId = ItfMng_reg(mng, this, nullptr, nullptr);
        pe = PeTe_new(te);
        ASSERT_NE(pe, nullptr);
        logo = EriLogo1_new(nullptr, mng, PeTe_toSock(pe), kLimits, 2);
        tone = EriTone1_new(nullptr, mng, PeTe_toSock(pe), &kTones);
        ASSERT_NE(logo, nullptr);
        ASSERT_NE(tone, nullptr);
    }
    // The stores go before the switch they run over, and the switch goes before the terminal and
    // link beneath it.
    void TearDown() override {
        EriLogo1_delete(logo);
        EriTone1_delete(tone);
        PeTe_delete(pe);
        ItfMng_delete(mng);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    // writeBeg, a single write of all bytes, then writeEnd; a short write returns its count or
    // error without ending the record, and a full upload returns writeEnd's result.
    int upload(MsRecItf *itf, void *item, const std::string &data) {
        int r = itf->writeBeg(itf, item, 0, 1);
        if (r < 0) return r;
        r = itf->write(itf, data.data(), (int)data.size());
        if (r != (int)data.size()) return r;
        int index = 0;
        return itf->writeEnd(itf, &index);
    }
    std::string file(const char *path) {
        char buf[4096];
        int n = HandsetSim_fsRead(sim, path, buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(buf, (size_t)n);
    }
    // Counts each "AT*EOBEX" the phone received, one per switch into OBEX mode; p++ moves past the
    // start of each match.
    int switches() {
        char buf[8192] = {};
        HandsetSim_received(sim, buf, sizeof buf);
        int n = 0;
        for (const char *p = buf; (p = strstr(p, "AT*EOBEX")) != nullptr; p++) n++;
        return n;
    }
};

// An unnamed picture is stored as /unknown.png and an unnamed tone as /unknown.mid; the named
// second picture keeps its name.
TEST_F(EriLogoOnSim, UploadsSwitchThePhoneAndTheAtUserGetsItBack) {
    MsLogoItem pic{};
    pic.kind = 1;
    pic.format = MSLOGO_FMT_PNG;
    ASSERT_EQ(upload(EriUpload_itf(logo), &pic, "PNG-1"), 0);
    strcpy(pic.name, "wall.png");
    ASSERT_EQ(upload(EriUpload_itf(logo), &pic, "PNG-2"), 0);
    EXPECT_EQ(switches(), 1); // the second upload kept the OBEX session
    MsToneItem ring{};
    ring.format = MSTONE_IMY;
    ASSERT_EQ(upload(EriUpload_itf(tone), &ring, "BEGIN:IMELODY"), 0);
    EXPECT_EQ(logo->open, 0); // the tone store took the link over
    EXPECT_EQ(switches(), 2);
    EXPECT_EQ(file("/unknown.png"), "PNG-1");
    EXPECT_EQ(file("/wall.png"), "PNG-2");
    EXPECT_EQ(file("/unknown.mid"), "BEGIN:IMELODY");

    // Handing the link to the AT user closes the tone store's session, so the phone answers AT
    // commands again.
    ASSERT_EQ(ItfMng_exec(mng, atId), 0);
    EXPECT_EQ(tone->open, 0);
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(te, "", nullptr, &errNo), 0); // the phone answers AT again
}

// A phone that keeps quiet after the OBEX DISCONNECT still comes back: the
// switch waits for its OK, then ends the OBEX session itself.
TEST_F(EriLogoOnSim, APhoneSilentAfterTheDisconnectIsBroughtBack) {
    char out[64];
    // Makes the phone stay silent after the OBEX DISCONNECT, so the switch must wait its 1.5 s and
    // then send its own DISCONNECT; the log is printed if this fails.
    ASSERT_EQ(HandsetSim_control(sim, "set eobex-silent 1", out, sizeof out), 0);
    MsToneItem ring{};
    strcpy(ring.name, "quiet.mid");
    ASSERT_EQ(upload(EriUpload_itf(tone), &ring, "MThd"), 0);
    ASSERT_EQ(ItfMng_exec(mng, atId), 0) << log.all;
    EXPECT_EQ(tone->open, 0);
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(te, "", nullptr, &errNo), 0);
    EXPECT_EQ(file("/quiet.mid"), "MThd");
}

// Info queries and refused calls never reach the phone, so the switch count stays at 0.
TEST_F(EriLogoOnSim, RecordsAndRefusals) {
    MsRecItf *l = EriUpload_itf(logo), *t = EriUpload_itf(tone);
    MsLogoInfo li{};
    ASSERT_EQ(l->getExtInfo(l, &li), 0);
    EXPECT_EQ(li.kinds, 1);
    EXPECT_EQ(li.limits, kLimits);
    EXPECT_EQ(li.limitCount, 2);
    EXPECT_EQ(li.defLimit[0], 0);
    MsToneInfo ti{};
    ASSERT_EQ(t->getExtInfo(t, &ti), 0);
    EXPECT_EQ(ti.formats, 22);
    EXPECT_EQ(l->getExtInfo(l, nullptr), ERR_ARG);
    MsToneItem ring{};
    int idx = 0;
    EXPECT_EQ(t->listBeg(t, &ring, &idx, 1), ERR_NOTSUPP);
    EXPECT_EQ(t->writeBeg(t, &ring, 0, 0), ERR_NOTSUPP);
    EXPECT_EQ(t->writeBeg(t, nullptr, 0, 1), ERR_ARG);
    EXPECT_EQ(switches(), 0);
    // Caller memory and no manager: the object is the memory, nothing registered.
    EriTone1 mem;
    // With caller memory and no manager, the returned object is that memory and its itfId stays
    // -1.
    EXPECT_EQ(EriTone1_new(&mem, nullptr, PeTe_toSock(pe), &kTones), &mem);
    EXPECT_EQ(mem.itfId, -1);
    EriTone1_delete(&mem);
    // Without a socket, no store is made.
    EXPECT_EQ(EriLogo1_new(nullptr, mng, nullptr, kLimits, 2), nullptr);
}

} // namespace
