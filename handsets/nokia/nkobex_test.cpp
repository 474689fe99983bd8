// The infrared OBEX link of the Nokia6230 and Nokia7600 plug-ins: folder
// browsing on the simulated phone over a TinyTP link a test factory makes,
// with NokiaCore's link closed around each OBEX session and reopened after,
// on the virtual clock; cable and Bluetooth links make none.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "platform/qel232.h"
#include "platform/qelirda.h"
#include "sim/handsetsim.h"

namespace {

// The fixture holds a simulated phone, the connection block, the loaded plug-in library and its
// name, and a log of everything printed through Stdout.
struct NokiaObex : ::testing::Test {
    HandsetSim *sim = HandsetSim_new("obex-phone");
    NkConnBlock *b = nullptr;
    std::unique_ptr<NkPlugLib> lib;
    std::string log, name;
    void SetUp() override {
        ASSERT_NE(sim, nullptr);
        // On the virtual clock the plug-in's delays are counted rather than waited, so the tests
        // can check the handover times exactly.
        QelVos_useVirtualClock(0);
        // While this factory is set, every infrared connection stops the simulator and starts it
        // on a fresh socket pair with a 3000 ms receive timeout. Without a factory no infrared
        // device is found.
        QelTtp_setFactory(
            [](void *ctx) -> Sock * {
                // Each infrared connection is a new link to the phone.
                HandsetSim *sim = static_cast<HandsetSim *>(ctx);
                HandsetSim_stop(sim);
                Qel232 *l = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
                Sock *s = l ? Qel232_toSock(l) : nullptr;
                if (s) Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 3000);
                return s;
            },
            sim);
        // Everything printed through Stdout is appended to log, which the Bluetooth test counts
        // notices in.
        Stdout_setHook([](const char *t, void *c) { *static_cast<std::string *>(c) += t; }, &log);
    }
    // The plug-in is cleaned up before its library goes, and the block is disconnected before the
    // hooks, the simulator and the clock are reset.
    void TearDown() override {
        if (lib) lib->cleanup();
        lib.reset();
        if (b) MsMng_disconnect(reinterpret_cast<MsMng *>(b));
        Stdout_setHook(nullptr, nullptr);
        QelTtp_setFactory(nullptr, nullptr);
        HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    // The library stays loaded across opens of the same plug-in, as in a host process.
    void open(const char *plug, const char *type) {
        b = NkPlugFix_connect("6230", "RH-12", nullptr, type);
        // The library is made anew only when the plug-in name changes. Repeated opens of one
        // plug-in share its process-wide state, such as the one-time Bluetooth notice.
        if (!lib || name != plug) lib = std::make_unique<NkPlugLib>(plug);
        name = plug;
        ASSERT_EQ(lib->init(reinterpret_cast<MsMng *>(b), nullptr, 0), 0);
        // Clears the call log so that each check sees only the calls made after init.
        NkScript_clearCalls();
    }
    std::vector<std::string> list(MsFld *f) {
        std::vector<std::string> out;
        MsFldItem item;
        // Collects item names for as long as listBeg and then listNext return 1.
        for (int r = MsFld_listBeg(f, &item, nullptr); r == 1; r = MsFld_listNext(f, &item)) out.push_back(item.name);
        return out;
    }
};

TEST_F(NokiaObex, FolderBrowsingHandsThePortBackAndForth) {
    for (const char *plug : {"Nokia6230", "Nokia7600"}) {
        SCOPED_TRACE(plug);
        open(plug, "IrDA");
        void *itf = nullptr;
        ASSERT_EQ(lib->getItf(MSITF_FLD, &itf), 0);
        MsFld *f = static_cast<MsFld *>(itf);
        uint64_t before = QelVos_virtualElapsed();
        std::vector<std::string> names = list(f);
        EXPECT_EQ(names, (std::vector<std::string>{"Pictures", "Sounds", "readme.txt"}));
        // The only NokiaCore call during the listing is the disconnect that frees the port.
        EXPECT_EQ(NkPlugFix_calls(), "disc\n") << "NokiaCore lets go of the port first";
        // 3000 ms is the handover wait made before the infrared OBEX connect.
        EXPECT_EQ(QelVos_virtualElapsed() - before, 3000u);
        // A phone operation takes the link back: OBEX ends, NokiaCore reopens.
        MsInfo *info = nullptr;
        ASSERT_EQ(lib->getItf(MSITF_INFO, reinterpret_cast<void **>(&info)), 0);
        int level = 0;
        MsInfo_getBattery(info, &level);
        std::string calls = NkPlugFix_calls();
        // NokiaCore must reopen the link before it asks for the battery level.
        EXPECT_LT(calls.find("reopen"), calls.find("getBatteryCharge")) << calls;
        // Another 3000 ms, waited when the OBEX session ends, brings the total to 6000.
        EXPECT_EQ(QelVos_virtualElapsed() - before, 6000u);
        EXPECT_EQ(list(f), names) << "and OBEX comes back for the next listing";
        EXPECT_EQ(lib->cleanup(), 0);
        MsMng_disconnect(reinterpret_cast<MsMng *>(b));
        b = nullptr;
    }
}

TEST_F(NokiaObex, NoDeviceGivesNokiaCoreItsPortBack) {
    // With no factory the infrared connect fails, which exercises the path where the OBEX connect
    // fails.
    QelTtp_setFactory(nullptr, nullptr);
    open("Nokia6230", "IrDA");
    MsFld *f = nullptr;
    ASSERT_EQ(lib->getItf(MSITF_FLD, reinterpret_cast<void **>(&f)), 0);
    MsFldItem item;
    EXPECT_EQ(MsFld_listBeg(f, &item, nullptr), ERR_NOTFOUND) << "no infrared device here";
    // The failed connect still gives NokiaCore its port back: a disconnect followed at once by a
    // reopen.
    EXPECT_EQ(NkPlugFix_calls(), "disc\nreopen\n");
}

TEST_F(NokiaObex, CableAndBluetoothMakeNoLink) {
    struct Case {
        const char *type;
        int notices;
    } cases[] = {{"Cable", 0}, {"Bluetooth(Serial Port)", 1}, {"Bluetooth(Serial Port)", 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        log.clear();
        open("Nokia6230", k.type);
        for (int type : {MSITF_TONE, MSITF_LOGO, MSITF_FLD}) {
            // itf is preset to a non-null value, so the check below proves that getItf clears it
            // on refusal.
            void *itf = &log;
            EXPECT_EQ(lib->getItf(type, &itf), ERR_NOTSUPP);
            EXPECT_EQ(itf, nullptr);
        }
        size_t n = 0;
        for (size_t p = 0; (p = log.find("Please install Bluetooth dongle driver first!", p)) != std::string::npos; p++)
            n++;
        EXPECT_EQ((int)n, k.notices) << "the notice once per process";
        // The WIDCOMM line is printed on every Bluetooth open, unlike the one-time notice, and
        // never for a cable.
        EXPECT_EQ(log.find("WIDCOMM not installed") != std::string::npos, strncmp(k.type, "Blue", 4) == 0);
        lib->cleanup();
        MsMng_disconnect(reinterpret_cast<MsMng *>(b));
        b = nullptr;
    }
}

} // namespace
