// The Mitsubishi, Sharp and other-brand plug-ins on their phones (their
// tables are in the other brands' table test): Mitsubishi's infrared uploads
// over TinyTP, the link re-opened before every third message, OtherBrands in
// IrMC mode.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "gsmat/msmng.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/mcmsinfo.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/qel232.h"
#include "platform/qelirda.h"
#include "platform/testing/fakesock.h"
#include "sim/handsetsim.h"

namespace {

// A phone on the other end of a TinyTP connection: the OBEX phone's inbox on
// a socket pair, one per connect.
struct TtpPhone {
    // The simulated "obex-phone" whose file system receives the uploads; the test reads them back
    // with HandsetSim_fsRead.
    HandsetSim *sim = HandsetSim_new("obex-phone");
    // Counts the calls to make; after one tone and one picture upload the test expects 2.
    int connects = 0;
    // Socket maker handed to QelTtp_setFactory with this object as ctx. It counts the call first,
    // then stops the phone and starts a new socket pair, so each connect begins on a fresh pair.
    static Sock *make(void *ctx) {
        TtpPhone *p = static_cast<TtpPhone *>(ctx);
        p->connects++;
        HandsetSim_stop(p->sim);
        return Qel232_toSock(Qel232_newFd(HandsetSim_startSocketPair(p->sim), 1));
    }
    // The factory stays registered for the object's whole life. The test re-initialises the
    // plug-in after creating a TtpPhone, so the stores it uses are built while the factory is in
    // place.
    TtpPhone() { QelTtp_setFactory(make, this); }
    // Clears the factory before deleting the phone, so no later connect can reach a deleted
    // simulation.
    ~TtpPhone() {
        QelTtp_setFactory(nullptr, nullptr);
        HandsetSim_delete(sim);
    }
};

// Runs writeBeg, write and writeEnd and returns the first failure. A short write returns its byte
// count instead. index starts at 7 so the check below shows writeEnd really set it to -1.
int upload(MsRecItf *store, void *sel, const std::string &data) {
    int r = store->writeBeg(store, sel, 0, 1);
    if (r < 0) return r;
    if ((r = store->write(store, data.data(), (int)data.size())) != (int)data.size()) return r;
    int index = 7;
    r = store->writeEnd(store, &index);
    if (r >= 0) { EXPECT_EQ(index, -1); }
    return r;
}

// A cable connection gets no upload stores, an infrared one gets both, and an upload with no phone
// in range fails.
TEST(MiscPlugins, MitsubishiUploadsOverTinyTpOnInfraredLinksOnly) {
    PlugFolder dir{"libMitsubishi", "libGsmAtBase.so"};
    PlugLib plug(dir.lib("MitsubishiOther"));
    ASSERT_TRUE(plug.ok());
    {
        // On a cable there is nothing to upload to.
        PlugFixConn conn("Mitsubishi");
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        void *itf = nullptr;
        // Interface 21 is the tone store and 22 the picture store; both answer -94 on a cable.
        EXPECT_EQ(plug.getItf(21, &itf), -94);
        EXPECT_EQ(plug.getItf(22, &itf), -94);
        // Cleanup lets the same PlugLib be initialised again on the infrared connection below.
        plug.cleanup();
    }
    PlugFixConn conn("Mitsubishi");
    // With irdaLink set, build also creates the TinyTP link and the two put stores over it.
    conn.mng.irdaLink = 1;
    PlugFixLog log;
    ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
    MsRecItf *tones = nullptr, *pics = nullptr;
    ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
    ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
    MsToneInfo ti = {};
    ASSERT_EQ(tones->getExtInfo(tones, &ti), 0);
    // 2 is MSTONE_MID alone, the one format in kMitsubishiTones.
    EXPECT_EQ(ti.formats, 2);
    MsLogoInfo li = {};
    ASSERT_EQ(pics->getExtInfo(pics, &li), 0);
    EXPECT_EQ(li.kinds, 1);
    ASSERT_EQ(li.limitCount, 5);
    // The five limit rows come back in the order of kMitsubishiLimits.
    const int kinds[] = {1, 8, 2, 32, 64};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(li.limits[i].kind, kinds[i]);
        EXPECT_EQ(li.limits[i].format, 1792);
        EXPECT_EQ(li.limits[i].bitsPerPixel, 8);
        // Packs width and height into one number so one check covers both: 101 * 1000 + 80 =
        // 101080.
        EXPECT_EQ(li.limits[i].width * 1000 + li.limits[i].height, 101080);
    }
    // A null result pointer is refused with -81.
    EXPECT_EQ(tones->getExtInfo(tones, nullptr), -81);

    // No infrared here: the upload finds no device, and says so.
    MsToneItem tone = {};
    tone.format = MSTONE_MID;
    // No TtpPhone has registered a factory yet, so the upload fails with -25.
    EXPECT_EQ(upload(tones, &tone, "MThd no device"), -25);

    // With a phone in range the objects reach its inbox; unnamed ones by their format.
    {
        TtpPhone phone;
        plug.cleanup();
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
        ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
        // 3000 bytes is more than the 2048 given to QelTtp_new for each buffer.
        const std::string tune(3000, 'm');
        ASSERT_EQ(upload(tones, &tone, tune), 0);
        MsLogoItem pic = {};
        pic.kind = 1;
        pic.format = MSLOGO_FMT_BMP;
        snprintf(pic.name, sizeof pic.name, "%s", "sea.bmp");
        ASSERT_EQ(upload(pics, &pic, "BM picture"), 0);
        std::vector<char> got(4096);
        // The tone has no name, so it lands under a name made from its format; the 4096-byte
        // buffer holds all 3000 bytes.
        EXPECT_EQ(HandsetSim_fsRead(phone.sim, "/unknown.mid", got.data(), (int)got.size()), (int)tune.size());
        // 10 is the length of "BM picture", stored under the name the item gave.
        EXPECT_EQ(HandsetSim_fsRead(phone.sim, "/sea.bmp", got.data(), (int)got.size()), 10);
        // The other store's turn closes the first one's connection.
        EXPECT_EQ(phone.connects, 2);
        // Cleanup runs inside the scope, so the plug-in's link is gone before TtpPhone's
        // destructor clears the factory and deletes the phone.
        plug.cleanup();
    }
}

TEST(MiscPlugins, SharpAndMitsubishiReopenTheLinkBeforeEveryThirdMessage) {
    for (const char *name : {"SharpOther", "MitsubishiOther"}) {
        SCOPED_TRACE(name);
        PlugFixSimConn c("generic");
        // One folder holds both libraries, so the loop can load either plug-in by name.
        PlugFolder dir{"libSharp", "libMitsubishi", "libGsmAtBase.so"};
        PlugLib plug(dir.lib(name));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);
        MsRecItf *sms = nullptr;
        // Interface 11 is the message store.
        ASSERT_EQ(plug.getItf(11, (void **)&sms), 0);
        MsSmsSubmit m = {};
        snprintf(m.number, sizeof m.number, "%s", "+31612345678");
        std::vector<int> dropsAfter;
        for (int i = 0; i < 7; i++) {
            snprintf(m.text, sizeof m.text, "message %d", i + 1);
            EXPECT_GE(sms->send(sms, 0, &m), 0) << i + 1;
            // Records the link's drop count after each send, so the test sees when each re-open
            // happened.
            dropsAfter.push_back(c.link->drops);
        }
        // Re-opened before the fourth and the seventh.
        EXPECT_EQ(dropsAfter, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
        // Nothing drops after the last send.
        EXPECT_EQ(c.link->drops, 2);
        plug.cleanup();
    }
}

// Mitsubishi's phonebook names are always in the GSM set, whatever the
// phone lists; Sharp takes the phone's best (UCS2 here). The set is chosen
// before the first entry is read.
TEST(MiscPlugins, PhonebookCharacterSetMitsubishiGsmSharpThePhones) {
    struct Row {
        const char *plug, *cs;
    } rows[] = {{"MitsubishiOther", "GSM"}, {"SharpOther", "UCS2"}};
    PlugFolder dir{"libSharp", "libMitsubishi", "libGsmAtBase.so"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.plug);
        PlugFixSimConn c("generic");
        PlugLib plug(dir.lib(row.plug));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);
        MsRecItf *pb = nullptr;
        ASSERT_EQ(plug.getItf(12, (void **)&pb), 0);
        std::string names;
        int index = 0;
        // listBeg with first=1 starts the listing; each later call with 0 moves to the next entry
        // until it stops returning 1.
        for (int first = 1; pb->listBeg(pb, nullptr, &index, first) == 1; first = 0) {
            std::string card;
            char buf[64];
            for (int n; (n = pb->listRead(pb, buf, sizeof buf)) > 0;) card.append(buf, n);
            size_t at = card.find("\r\nN:");
            // Cuts the N value between "\r\nN:" and the next CR. With "\r\nN:Bob\r\n", at points
            // at the first CR, the value starts at at+4, and the search from at+2 finds the CR
            // after "Bob", giving a length of 3.
            if (at != std::string::npos) names += card.substr(at + 4, card.find('\r', at + 2) - at - 4) + ";";
        }
        // Only the start is checked: the first two names, each followed by ";".
        EXPECT_EQ(names.rfind("Anna Schmidt;Bob;", 0), 0u) << names;
        std::string sent = c.received();
        size_t cs = sent.find("AT+CSCS=\"");
        ASSERT_NE(cs, std::string::npos) << sent;
        // Compares the whole AT+CSCS line, up to its newline, against the set expected for this
        // plug-in.
        EXPECT_EQ(sent.substr(cs, sent.find('\n', cs) - cs), std::string("AT+CSCS=\"") + row.cs + "\"");
        // The first AT+CSCS must come before the first AT+CPBR=1 in what the phone received.
        EXPECT_LT(cs, sent.find("AT+CPBR=1")) << "the set is chosen before the first entry is read";
        plug.cleanup();
    }
}

TEST(MiscPlugins, OtherBrandsInIrmcModeHandsOutTheVcardStoreAndTheConnectionsInformation) {
    // The virtual clock starts at 0, so the test does not wait on real time.
    QelVos_useVirtualClock(0);
    HandsetSim *phone = HandsetSim_new("irmc-phone");
    FakeSock *irda = FakeSock_new();
    // Connecting the fake infrared socket fails with ERR_NOLINK.
    FakeSock_setConnectResult(irda, ERR_NOLINK);
    struct Ctx {
        HandsetSim *phone;
        FakeSock *irda;
    } ctx{phone, irda};
    // The first callback gives no socket, the second hands out the fake infrared socket, the third
    // starts the IrMC phone on a new socket pair, and the fourth reports 5 and 0.
    MsMngLinkFactory f = {
        [](void *, int, int) -> Sock * { return nullptr; },
        [](void *x, int) { return FakeSock_sock(static_cast<Ctx *>(x)->irda); },
        [](void *x, int) {
            HandsetSim *p = static_cast<Ctx *>(x)->phone;
            HandsetSim_stop(p);
            return Qel232_toSock(Qel232_newFd(HandsetSim_startSocketPair(p), 1));
        },
        [](void *, int *major, int *minor) { *major = 5, *minor = 0; },
        &ctx,
    };
    MsMng_setLinkFactory(&f);
    MsMng *mng = nullptr;
    MsId id;
    // An IrDA link at 9600; connecting must leave the connection in IrMC mode.
    MsLinkCfg cfg = {"IrDA", "", "9600"};
    ASSERT_EQ(MsMng_connect(&mng, &cfg, &id), 0);
    ASSERT_EQ(mng->irmcMode, 1);
    {
        PlugFolder dir{"libOtherBrands", "libGsmAtBase.so"};
        PlugLib plug(dir.lib("OtherBrands"));
        ASSERT_TRUE(plug.ok());
        PlugFixLog log;
        ASSERT_EQ(plug.init(mng, nullptr, 0), 0);
        // A non-null start value shows that a refused request clears the result.
        void *itf = (void *)0x1;
        // In IrMC mode build creates only the vCard store, so the message store (11) and the
        // phonebook (12) are absent and answer -94.
        EXPECT_EQ(plug.getItf(11, &itf), -94);
        EXPECT_EQ(plug.getItf(12, &itf), -94);
        EXPECT_EQ(itf, nullptr);
        ASSERT_EQ(plug.getItf(15, &itf), 0);
        // The plug-in has no OthInfo here, so info() hands out the connection's own McMsInfo
        // object.
        EXPECT_EQ(itf, (void *)McMsInfo_toMsInfo(mng->mcMsInfo));
        MsRecItf *cards = nullptr;
        ASSERT_EQ(plug.getItf(13, (void **)&cards), 0);
        int n = 0, idx = -1;
        for (int first = 1; cards->listBeg(cards, nullptr, &idx, first) == 1; first = 0) {
            char buf[512];
            std::string card;
            for (int got; (got = cards->listRead(cards, buf, sizeof buf)) > 0;) card.append(buf, got);
            EXPECT_NE(card.find("BEGIN:VCARD"), std::string::npos);
            n++;
        }
        EXPECT_EQ(n, 3);
        // The connection's information still answers over the shared link.
        char man[64];
        // The connection's information still answers after the vCard listing used the same link.
        EXPECT_GT(MsInfo_getMan(McMsInfo_toMsInfo(mng->mcMsInfo), man, sizeof man), 0);
        EXPECT_STREQ(man, "Korvane");
        EXPECT_EQ(plug.cleanup(), 0);
        // OtherBrands has PLUGKIT_QUIET, so the log holds no "MsPlug_" lines.
        EXPECT_EQ(log.text.find("MsPlug_"), std::string::npos) << log.text;
    }
    // Disconnects before clearing the link factory and deleting the fake socket and the phone it
    // hands out.
    MsMng_disconnect(mng);
    MsMng_setLinkFactory(nullptr);
    FakeSock_delete(irda);
    HandsetSim_delete(phone);
    QelVos_setClock(nullptr);
}

} // namespace
