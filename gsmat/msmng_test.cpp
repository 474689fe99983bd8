// Tests of the connection entry points: a real connect over a pty to the
// simulated handset, identification against the handset's answers, and the
// link kinds reached through an injected link factory.
#include "gsmat/msmng.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "gsmat/othinfo.h"
#include "msoth/mcmsinfo.h"
#include "platform/qel232.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"
#include "sim/handsetsim.h"

namespace {

// Text printed through the Stdout hook piles up here between captureLog and releaseLog; tests
// search it both for expected messages and to check that IMEI, IMSI and serial numbers never
// appear in full.
std::string gLog;

// Clears the previous test's text, then sets the hook before Stdout_enable(0). Tests read gLog
// after this call, so printed text still reaches the hook. releaseLog undoes both steps in the
// reverse order.
void captureLog() {
    gLog.clear();
    Stdout_setHook([](const char *text, void *) { gLog += text; }, nullptr);
    Stdout_enable(0);
}

void releaseLog() {
    Stdout_enable(1);
    Stdout_setHook(nullptr, nullptr);
}

// Restarts each search one character past the last hit, so overlapping hits count: "aa" occurs
// twice in "aaa".
size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}

// A negative answer from the simulator gives an empty string rather than whatever the buffer held.
std::string simValue(HandsetSim *sim, const char *key) {
    char buf[128];
    return HandsetSim_getValue(sim, key, buf, sizeof buf) >= 0 ? buf : "";
}

// The link makers a test puts in: the serial one hands out the handset over a
// socket pair (or a scripted link), the infrared ones scripted links.
struct Links {
    // The handset handed out over a socket pair when no scripted serial link is set.
    HandsetSim *sim = nullptr;
    // When set, the serial maker returns this scripted link and ignores sim.
    FakeSock *serialFake = nullptr;
    FakeSock *irdaFake = nullptr;
    FakeSock *ttpFake = nullptr;
    // When null, the TinyTP maker falls back to ttpFake.
    HandsetSim *ttpSim = nullptr; // when set, TinyTP reaches this phone's OBEX service
    // The platform major version reported to MsMng_connect; 4 sends infrared down the legacy
    // serial-port-four path.
    int major = 5;
    // Every serial request in order, so tests can check the parsed port number and the baud
    // actually used.
    std::vector<std::pair<int, int>> serialCalls; // port, baud
    int irdaCalls = 0, ttpCalls = 0;

    // Records the request first, so refused or failed links still show up in serialCalls. Then it
    // returns the scripted link, then the simulator, else NULL.
    static Sock *serial(void *ctx, int port, int baud) {
        Links *l = static_cast<Links *>(ctx);
        l->serialCalls.emplace_back(port, baud);
        if (l->serialFake) return FakeSock_sock(l->serialFake);
        if (!l->sim) return nullptr;
        HandsetSim_stop(l->sim); // one link at a time: each connect plugs the cable in anew
        return Qel232_toSock(Qel232_newFd(HandsetSim_startSocketPair(l->sim), 1));
    }
    // Always hands out the same scripted infrared link and counts how often it was asked for.
    static Sock *irda(void *ctx, int) {
        Links *l = static_cast<Links *>(ctx);
        l->irdaCalls++;
        return FakeSock_sock(l->irdaFake);
    }
    // Restarts ttpSim on a fresh socket pair each time, as the serial maker does, otherwise hands
    // out the scripted TinyTP link.
    static Sock *ttp(void *ctx, int) {
        Links *l = static_cast<Links *>(ctx);
        l->ttpCalls++;
        if (l->ttpSim) {
            HandsetSim_stop(l->ttpSim);
            return Qel232_toSock(Qel232_newFd(HandsetSim_startSocketPair(l->ttpSim), 1));
        }
        return FakeSock_sock(l->ttpFake);
    }
    // The minor version is always 0; only the major version steers the connect.
    static void version(void *ctx, int *major, int *minor) {
        *major = static_cast<Links *>(ctx)->major;
        *minor = 0;
    }
    // Passes this as ctx, so the static makers can find the Links object they belong to.
    void install() {
        MsMngLinkFactory f = {serial, irda, ttp, version, this};
        MsMng_setLinkFactory(&f);
    }
};

// Each test gets its own scripted infrared and TinyTP links, the injected factory and a captured
// log. A test that wants a phone adds one with useSim or useSilentLink.
class MsMngTest : public ::testing::Test {
protected:
    Links links;
    HandsetSim *sim = nullptr;

    // The virtual clock starting at 0 lets the tests check the connect's sleeps through
    // QelVos_virtualElapsed without really waiting. The factory is installed before any connect
    // can run.
    void SetUp() override {
        QelVos_useVirtualClock(0);
        links.irdaFake = FakeSock_new();
        links.ttpFake = FakeSock_new();
        links.install();
        captureLog();
    }
    // Restores the default factory before the fakes it points at are freed, then drops the virtual
    // clock.
    void TearDown() override {
        releaseLog();
        MsMng_setLinkFactory(nullptr);
        if (links.serialFake) FakeSock_delete(links.serialFake);
        FakeSock_delete(links.irdaFake);
        FakeSock_delete(links.ttpFake);
        if (sim) HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    // Stores the handset in both the fixture and Links, so the serial maker finds it and TearDown
    // deletes it.
    void useSim(const char *profile) {
        sim = HandsetSim_new(profile);
        ASSERT_NE(sim, nullptr);
        links.sim = sim;
    }
    // A serial link whose phone never answers.
    void useSilentLink() { links.serialFake = FakeSock_new(); }
    // Builds the link configuration from type, port and baud text, the same three strings a host
    // passes.
    int connect(const char *type, const char *port, const char *baud, MsMng **mng, MsId *id) {
        MsLinkCfg cfg = {type, port, baud};
        return MsMng_connect(mng, &cfg, id);
    }
};

// The version is folded into one number: 1*100 + 2*10 + 0 = 120. c starts at 7 so that the build
// number is seen to be overwritten. Null output pointers are allowed for getSupp, and a NULL
// connection is reported as not connected.
TEST(MsMngTable, SupportAndVersion) {
    const char *category = nullptr;
    const MsLinkInfo *rows = nullptr;
    EXPECT_EQ(MsMng_getSupp(&category, &rows), 3);
    EXPECT_STREQ(category, "Other");
    EXPECT_STREQ(rows[0].name, "Bluetooth(Serial Port)");
    EXPECT_STREQ(rows[0].ports, "any");
    EXPECT_STREQ(rows[1].name, "IrDA");
    EXPECT_STREQ(rows[1].ports, "");
    EXPECT_STREQ(rows[2].name, "Cable");
    EXPECT_STREQ(rows[2].bauds, "115200, 57600,38400,19200,9600");
    EXPECT_EQ(MsMng_getSupp(nullptr, nullptr), 3);
    int a = 0, b = 0, c = 7;
    EXPECT_EQ(MsMng_getVer(&a, &b, &c), 0);
    EXPECT_EQ(a * 100 + b * 10 + c, 120);
    EXPECT_EQ(MsMng_isConnected(nullptr), 0);
}

// Loads the library by its path under the plug-in directory and checks that each entry point a
// host looks up is exported.
TEST(MsMngTable, LibraryIsLoadableByNameWithItsEntryPoints) {
    void *lib = dlopen(QEL_BIN_DIR "/MsMngPlugs/libGsmAtBase.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name : {"MsMng_getSupp", "MsMng_getVer", "MsMng_connect", "MsMng_disconnect", "MsMng_isConnected",
                             "GmcTe_getMan", "GmcTe_getClock", "OthInfo_new", "OthInfo_delete"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

// The whole way a host goes: a cable on a COM port that the ini maps to the
// handset's pty, the identity, every phone-information operation, disconnect.
TEST(MsMngPty, ConnectIdentifyAskAndDisconnect) {
    // Unlike the fixture tests, this one uses the default link factory, so the connect opens a
    // real serial device: the simulator's pty.
    HandsetSim *sim = HandsetSim_new("samsung-e700");
    ASSERT_NE(sim, nullptr);
    char pty[64];
    ASSERT_EQ(HandsetSim_startPty(sim, pty, sizeof pty), 0);
    // Works in a fresh temporary directory so that the relative ini/set.ini that maps COM5 to the
    // pty is found there and nowhere else.
    char tmpl[] = "/tmp/msmngXXXXXX";
    std::string dir = mkdtemp(tmpl);
    char cwd[4096];
    std::string old = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir("ini", 0700);
    FILE *f = fopen("ini/set.ini", "w");
    fprintf(f, "[ports]\r\nCOM5=%s\r\n", pty);
    fclose(f);
    captureLog();

    MsMng *mng = nullptr;
    MsId id;
    // Filling id with 0x5A first means the later memcmp only passes if the connect wrote the same
    // bytes it keeps in mng->msId.
    memset(&id, 0x5A, sizeof id);
    MsLinkCfg cfg = {"cable", "COM5", "115200"};
    ASSERT_EQ(MsMng_connect(&mng, &cfg, &id), 0) << gLog;
    ASSERT_NE(mng, nullptr);
    EXPECT_STREQ(id.man, "SAMSUNG ELECTRONICS");
    EXPECT_STREQ(id.model, "SGH-E700") << "cut from the MODEL= answer";
    EXPECT_STREQ(id.modelId, "SGH-E700");
    EXPECT_EQ(memcmp(&id, &mng->msId, sizeof id), 0);
    EXPECT_EQ(mng->own, 1);
    EXPECT_EQ(mng->irdaLink, 0);
    EXPECT_EQ(mng->irmcMode, 0);
    EXPECT_EQ(MsMng_isConnected(mng), 1);

    // Builds the phone-information interface over the connection's own interface manager and AT
    // terminal, as a host would.
    OthInfo *info = OthInfo_new(nullptr, mng->itfMng, mng->atTe);
    MsInfo *mi = &info->info;
    char buf[80], second[80];
    EXPECT_GT(MsInfo_getMan(mi, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "SAMSUNG ELECTRONICS");
    EXPECT_GT(MsInfo_getModel(mi, buf, sizeof buf, second, sizeof second), 0);
    EXPECT_STREQ(buf, "MODEL=\"SGH-E700\"");
    EXPECT_STREQ(second, "SGH-E700");
    EXPECT_GT(MsInfo_getVer(mi, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "E700XXBD1");
    // The software version takes the link but is not implemented.
    EXPECT_EQ(MsInfo_getSwVer(mi, buf, sizeof buf), ERR_NOTIMPL);
    EXPECT_EQ(MsInfo_getImei(mi, buf, sizeof buf), 15);
    EXPECT_EQ(buf, simValue(sim, "imei"));
    EXPECT_EQ(MsInfo_getImsi(mi, buf, sizeof buf), 15);
    EXPECT_EQ(buf, simValue(sim, "imsi"));
    EXPECT_EQ(MsInfo_getOwnNo(mi, buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "+491729876543");
    // The network code is the first five digits of the IMSI.
    EXPECT_EQ(MsInfo_getNetCode(mi, buf, sizeof buf), 5);
    EXPECT_EQ(buf, simValue(sim, "imsi").substr(0, 5));
    EXPECT_EQ(MsInfo_getNetType(mi, buf, sizeof buf), 3);
    int level = -1, percent = -2;
    EXPECT_EQ(MsInfo_getBattery(mi, &level), 0);
    EXPECT_EQ(level, 60);
    EXPECT_EQ(MsInfo_getSignal(mi, &percent), 0);
    // The signal answer 18 on the 0..31 scale becomes 18*100/31 = 58 percent in integer
    // arithmetic.
    EXPECT_EQ(percent, 18 * 100 / 31);
    MsClock clock;
    EXPECT_EQ(MsInfo_getClock(mi, &clock), 0);
    // Dates are folded as year*10000 + month*100 + day, so 50307 is year 5, March 7; the zone
    // comes back as 4.
    EXPECT_EQ(clock.year * 10000 + clock.month * 100 + clock.day, 50307);
    EXPECT_EQ(clock.hour * 10000 + clock.minute * 100 + clock.second, 81500);
    EXPECT_EQ(clock.zone, 4);
    // Written in the same field order that the following reads check: year 6, month 2, day 28,
    // 23:59:58, zone -8.
    MsClock set = {6, 2, 28, 23, 59, 58, -8};
    EXPECT_EQ(MsInfo_setClock(mi, &set), 0);
    EXPECT_EQ(MsInfo_getClock(mi, &clock), 0);
    EXPECT_EQ(clock.year * 10000 + clock.month * 100 + clock.day, 60228);
    EXPECT_EQ(clock.zone, -8);
    // The handset's answers came with its echo: nothing was lost or shifted.
    EXPECT_EQ(MsInfo_getMan(mi, buf, sizeof buf), 19);
    OthInfo_delete(info);

    // The connection's RING handler takes an incoming call between answers.
    HandsetSim_unsolicited(sim, "RING", 2);
    EXPECT_EQ(MsMng_isConnected(mng), 1);
    EXPECT_NE(gLog.find("Incoming call detected (RING)"), std::string::npos);

    // IMEI and IMSI never reach the log in full.
    EXPECT_EQ(gLog.find(simValue(sim, "imei")), std::string::npos);
    EXPECT_EQ(gLog.find(simValue(sim, "imsi")), std::string::npos);

    // The log shows that disconnect ran to its end.
    EXPECT_EQ(MsMng_disconnect(mng), 0);
    EXPECT_NE(gLog.find("MsMng_disconnect END"), std::string::npos);
    releaseLog();
    HandsetSim_delete(sim);
    // Goes back to the old working directory before removing the temporary one.
    EXPECT_EQ(chdir(old.c_str()), 0);
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Port text "com1" becomes port 1 regardless of case, and the baud from the configuration is
// passed through.
TEST_F(MsMngTest, GenericPhoneOverASocketPair) {
    useSim("generic");
    MsMng *mng = nullptr;
    MsId id;
    ASSERT_EQ(connect("Cable", "com1", "57600", &mng, &id), 0) << gLog;
    EXPECT_STREQ(id.man, "GENERIC");
    EXPECT_STREQ(id.model, "GSM-100");
    EXPECT_EQ(links.serialCalls, (std::vector<std::pair<int, int>>{{1, 57600}}));
    // The handset hangs up: queries end with the link fault, the link no longer answers.
    HandsetSim_hangUp(sim);
    OthInfo *info = OthInfo_new(nullptr, mng->itfMng, mng->atTe);
    char buf[32];
    // Once the handset hangs up, the query reports ERR_CLOSED rather than an empty answer.
    EXPECT_EQ(MsInfo_getMan(&info->info, buf, sizeof buf), ERR_CLOSED);
    OthInfo_delete(info);
    EXPECT_EQ(MsMng_isConnected(mng), 0);
    EXPECT_EQ(MsMng_disconnect(mng), 0);
}

// Each case overrides only the listed commands and leaves the rest to the generic profile. The
// last case shows that a 36-character model is cut to 31 characters.
TEST_F(MsMngTest, IdentityFromWhatThePhoneAnswers) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> replies; // command prefix, raw answer
        const char *man, *model, *modelId;
    } cases[] = {
        {"manufacturer refused twice", {{"+CGMI", "\r\nERROR\r\n"}, {"+GMM", "\r\nERROR\r\n"}}, "", "GSM-100", ""},
        {"Motorola in any case",
         {{"+CGMI", "\r\n+CGMI: \"MOTOROLA INCORPORATED\"\r\n\r\nOK\r\n"}, {"+GMM", "\r\n+CME ERROR: 4\r\n"}},
         "Motorola",
         "GSM-100",
         ""},
        {"no model query answers",
         {{"+GMM", "\r\nERROR\r\n"}, {"+CGMM", "\r\nERROR\r\n"}, {"I", "\r\nPhone 9 \r\n\r\nOK\r\n"}},
         "GENERIC",
         "Phone 9",
         "Phone 9"},
        {"model names longer than the identity fields",
         {{"+GMM", "\r\nMODEL=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"\r\n\r\nOK\r\n"}},
         "GENERIC",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
         "GSM-100"},
    };
    // Each case gets a fresh handset. sim is reset to null after deleting it, so TearDown does not
    // delete it again.
    for (const Case &c : cases) {
        useSim("generic");
        for (const auto &r : c.replies) HandsetSim_setReply(sim, r.first, r.second, -1);
        MsMng *mng = nullptr;
        MsId id;
        ASSERT_EQ(connect("Cable", "COM1", "115200", &mng, &id), 0) << c.what << gLog;
        EXPECT_STREQ(id.man, c.man) << c.what;
        EXPECT_STREQ(id.model, c.model) << c.what;
        EXPECT_STREQ(id.modelId, c.modelId) << c.what;
        MsMng_disconnect(mng);
        HandsetSim_delete(sim);
        sim = nullptr;
    }
}

// Lone carriage returns, junk bytes and a slow 19200 rate make answers arrive split and padded;
// identification must still pair each answer with its own command.
TEST_F(MsMngTest, PhoneGarbageBetweenAnswersDoesNotShiftThem) {
    useSim("generic");
    HandsetSim_setLoneCr(sim, 50);
    HandsetSim_setGarbage(sim, 5);
    HandsetSim_setBaud(sim, 19200); // answers trickle in a few bytes at a time
    MsMng *mng = nullptr;
    MsId id;
    ASSERT_EQ(connect("Cable", "COM1", "115200", &mng, &id), 0) << gLog;
    EXPECT_STREQ(id.man, "GENERIC");
    EXPECT_STREQ(id.model, "GSM-100");
    MsMng_disconnect(mng);
}

// Bluetooth serial ignores the configured 9600 and uses 115200, and "Com12" parses to port 12.
TEST_F(MsMngTest, SerialPortTextAndRate) {
    useSim("generic");
    MsMng *mng = nullptr;
    ASSERT_EQ(connect("bluetooth(serial port)", "Com12", "9600", &mng, nullptr), 0);
    EXPECT_EQ(links.serialCalls.back(), std::make_pair(12, 115200)) << "Bluetooth serial always runs at 115200";
    MsMng_disconnect(mng);

    // A port not named COMn is refused after a 3000 ms sleep on the virtual clock, without asking
    // the factory for a link, so serialCalls stays at one.
    EXPECT_EQ(connect("Cable", "USB1", "115200", &mng, nullptr), ERR_ARG);
    EXPECT_EQ(mng, nullptr);
    EXPECT_NE(gLog.find("No port selected, sleep 3000ms, and return!!!"), std::string::npos);
    EXPECT_EQ(QelVos_virtualElapsed(), 3000u);
    EXPECT_EQ(links.serialCalls.size(), 1u);

    // An unknown link type and a NULL configuration are also refused; the log line carries the
    // code the connect returned.
    EXPECT_EQ(connect("Parallel", "COM1", "115200", &mng, nullptr), ERR_ARG);
    EXPECT_EQ(MsMng_connect(&mng, nullptr, nullptr), ERR_ARG);
    EXPECT_NE(gLog.find("MsMng_connect ERR_END (-81)"), std::string::npos);
}

// With platform major 4, infrared is opened as serial port 4 at 19200 and never through the
// infrared maker.
TEST_F(MsMngTest, LegacySystemsOfferInfraredAsSerialPortFour) {
    links.major = 4;
    useSim("generic");
    MsMng *mng = nullptr;
    ASSERT_EQ(connect("irda", "", "115200", &mng, nullptr), 0);
    EXPECT_EQ(links.serialCalls.back(), std::make_pair(4, 19200));
    EXPECT_EQ(links.irdaCalls, 0);
    EXPECT_EQ(mng->irdaLink, 0);
    // The virtual clock started at 0, so the whole 2000 ms is port 4's wait.
    EXPECT_EQ(QelVos_virtualElapsed(), 2000u) << "port 4 settles for two seconds";
    MsMng_disconnect(mng);
    ASSERT_EQ(connect("Cable", "COM3", "115200", &mng, nullptr), 0);
    // The elapsed time is still 2000 ms, so the COM3 connect added no wait.
    EXPECT_EQ(QelVos_virtualElapsed(), 2000u) << "other ports do not wait";
    MsMng_disconnect(mng);
}

// All three infrared scenarios share the same two scripted links, so the call counts below add up
// across the attempts.
TEST_F(MsMngTest, InfraredPaths) {
    MsMng *mng = nullptr;
    // No device: no TinyTP attempt.
    FakeSock_setConnectResult(links.irdaFake, ERR_NOTFOUND);
    EXPECT_EQ(connect("IrDA", "", "9600", &mng, nullptr), ERR_NOTFOUND);
    EXPECT_EQ(links.ttpCalls, 0);
    EXPECT_EQ(FakeSock_calls(links.irdaFake, FAKESOCK_DEL), 1) << "the link is released";

    // Another failure falls back to TinyTP with IrMC; this peer never answers it.
    FakeSock_setConnectResult(links.irdaFake, ERR_NOLINK);
    EXPECT_EQ(connect("IrDA", "", "9600", &mng, nullptr), ERR_TIMEOUT);
    EXPECT_EQ(mng, nullptr);
    EXPECT_EQ(links.ttpCalls, 1);
    // Two disconnects in total: one for each of the two failed infrared attempts so far.
    EXPECT_EQ(FakeSock_calls(links.irdaFake, FAKESOCK_DISCONNECT), 2);
    EXPECT_EQ(FakeSock_calls(links.ttpFake, FAKESOCK_CONNECT), 1);
    EXPECT_EQ(FakeSock_calls(links.ttpFake, FAKESOCK_DEL), 1);

    // The TinyTP link itself failing to connect ends the connect with that link's code.
    FakeSock_setConnectResult(links.ttpFake, ERR_TIMEOUT);
    EXPECT_EQ(connect("IrDA", "", "9600", &mng, nullptr), ERR_TIMEOUT);

    // An infrared AT link that works is a phone like any other.
    FakeSock_setConnectResult(links.irdaFake, 0);
    FakeSock_replyTo(links.irdaFake, "AT\r", "\r\nOK\r\n");
    FakeSock_replyTo(links.irdaFake, "AT+CNMI", "\r\nOK\r\n");
    FakeSock_replyTo(links.irdaFake, "AT\r", "\r\nOK\r\n");
    FakeSock_replyTo(links.irdaFake, "ATE1\r", "ATE1\r\r\nOK\r\n");
    FakeSock_replyTo(links.irdaFake, "AT+CGMI\r", "AT+CGMI\r\r\nIRPHONE\r\n\r\nOK\r\n");
    FakeSock_replyTo(links.irdaFake, "AT+GMM\r", "AT+GMM\r\r\nIR-1\r\n\r\nOK\r\n");
    FakeSock_replyTo(links.irdaFake, "AT+CGMM\r", "AT+CGMM\r\r\nIR-1\r\n\r\nOK\r\n");
    MsId id;
    ASSERT_EQ(connect("IrDA", "", "9600", &mng, &id), 0) << gLog;
    EXPECT_EQ(mng->irdaLink, 1);
    EXPECT_STREQ(id.man, "IRPHONE");
    MsMng_disconnect(mng);
}

// TinyTP reaches the simulated phone's OBEX service. The connect then runs in IrMC mode with no AT
// terminal, and the identity comes from the phone's device information.
TEST_F(MsMngTest, InfraredFallbackIdentifiesThePhoneByItsIrmcService) {
    HandsetSim *phone = HandsetSim_new("irmc-phone");
    ASSERT_NE(phone, nullptr);
    links.ttpSim = phone;
    FakeSock_setConnectResult(links.irdaFake, ERR_NOLINK);
    MsMng *mng = nullptr;
    MsId id;
    // Filling id with 'x' first shows that the empty modelId was actually written, not left over.
    memset(&id, 'x', sizeof id);
    ASSERT_EQ(connect("IrDA", "", "9600", &mng, &id), 0) << gLog;
    EXPECT_EQ(mng->irmcMode, 1);
    EXPECT_EQ(mng->atTe, nullptr);
    ASSERT_NE(mng->mcMsInfo, nullptr);
    EXPECT_STREQ(id.man, "Korvane");
    EXPECT_STREQ(id.model, "IrMC phone");
    EXPECT_STREQ(id.modelId, "");
    // The log names the phone but not its serial number.
    EXPECT_NE(gLog.find("!!!Man-Korvane; Model-IrMC phone; Imei-***********0125\n"), std::string::npos) << gLog;
    EXPECT_EQ(gLog.find("351234567890125"), std::string::npos);

    // The link test reads the device information again, never an AT command.
    EXPECT_EQ(MsMng_isConnected(mng), 1);
    EXPECT_EQ(MsMng_isConnected(mng), 1);
    char lines[256];
    // The phone received no AT text at all, neither during connect nor during the two link tests.
    EXPECT_EQ(HandsetSim_received(phone, lines, sizeof lines), 0) << lines;
    MsInfo *info = McMsInfo_toMsInfo(mng->mcMsInfo);
    char buf[64], second[8];
    EXPECT_EQ(MsInfo_getMan(info, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Korvane");
    EXPECT_EQ(MsInfo_getModel(info, buf, sizeof buf, second, sizeof second), 10);
    EXPECT_STREQ(second, "");
    // A 6-byte buffer holds five IMEI digits plus the terminator.
    EXPECT_EQ(MsInfo_getImei(info, buf, 6), 5);
    EXPECT_STREQ(buf, "35123");
    EXPECT_EQ(MsInfo_getNetType(info, buf, sizeof buf), 3);
    // Battery reading is not supported over IrMC, even with a NULL output pointer.
    EXPECT_EQ(MsInfo_getBattery(info, nullptr), ERR_NOTSUPP);

    // The phone goes away: the link test says so.
    HandsetSim_hangUp(phone);
    EXPECT_EQ(MsMng_isConnected(mng), 0);
    EXPECT_EQ(MsMng_disconnect(mng), 0);
    // The link tests and the disconnect did not reopen TinyTP.
    EXPECT_EQ(links.ttpCalls, 1);

    // A phone whose OBEX server has no IrMC service: the connect fails with its answer.
    HandsetSim *plain = HandsetSim_new("obex-phone");
    links.ttpSim = plain;
    EXPECT_EQ(connect("IrDA", "", "9600", &mng, nullptr), ERR_REFUSED);
    EXPECT_EQ(mng, nullptr);
    HandsetSim_delete(plain);
    HandsetSim_delete(phone);
    links.ttpSim = nullptr;
}

// Both spellings are recognised and refused without asking the factory for a serial link. The log
// counts show that the stack check runs on every connect, while the driver prompt is shown at most
// once per process.
TEST_F(MsMngTest, WidcommStackIsMissing) {
    MsMng *mng = nullptr;
    EXPECT_EQ(connect("Bluetooth(WIDCOMM)", "", "", &mng, nullptr), ERR_REFUSED);
    EXPECT_EQ(connect("bluetooth(widcomm)", "", "", &mng, nullptr), ERR_REFUSED);
    EXPECT_EQ(count(gLog, "WidBtDll(53): detected WIDCOMM not installed"), 2u);
    EXPECT_LE(count(gLog, "Please install Bluetooth dongle driver first!  "), 1u) << "shown once per process";
    EXPECT_EQ(links.serialCalls.size(), 0u);
}

// Both attempts use only a scripted serial link, with no handset behind it.
TEST_F(MsMngTest, PhoneThatNeverAnswersIsALostLink) {
    useSilentLink();
    MsMng *mng = nullptr;
    EXPECT_EQ(connect("Cable", "COM1", "115200", &mng, nullptr), ERR_LINKLOST);
    EXPECT_EQ(mng, nullptr);
    EXPECT_EQ(FakeSock_calls(links.serialFake, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(FakeSock_calls(links.serialFake, FAKESOCK_DEL), 1);
    // The connect gives up after three one-second probes with no answer, then disconnects and
    // deletes the link once each.
    EXPECT_EQ(QelVos_virtualElapsed(), 3000u) << "three one-second probes, on the virtual clock";

    // A link that breaks while the phone is identified ends the connect with that fault.
    FakeSock_delete(links.serialFake);
    links.serialFake = FakeSock_new();
    for (const char *cmd : {"AT\r", "AT+CNMI", "AT\r", "ATE1"}) FakeSock_replyTo(links.serialFake, cmd, "\r\nOK\r\n");
    FakeSock_replyTo(links.serialFake, "AT+CGMI", nullptr);
    FakeSock_setIdle(links.serialFake, 0);
    EXPECT_EQ(connect("Cable", "COM1", "115200", &mng, nullptr), ERR_CLOSED);
    EXPECT_EQ(mng, nullptr);
}

} // namespace
