/*
 * These tests load each built Samsung plug-in library and drive its entry points against a
 * connection object over a scripted fake socket. kPlugs holds what each plug-in must show: its
 * model table, the interface types it hands out, whether it sets the raw socket option, and what
 * its media stores report. Conn captures stdout into a log and presets the raw option, so the
 * tests can tell whether init and cleanup changed and restored it. A last test runs the P408
 * plug-in over a simulated handset and reads tones, folder files, the model and phonebook vCards.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "gsmat/testing/testsim.h"
#include "msoth/msitf.h"
#include "msoth/msfld.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "msoth/kit/testing/plugload.h"
#include "platform/qeldl.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

// What each Samsung plug-in must show, written from the plug-in variants.
struct PlugRow {
    // The library name passed to PlugFolder::lib.
    const char *name;
    // The models in the order getSupp must list them; each is both model and model id.
    std::vector<const char *> models;
    std::vector<int> itfs; // interfaces handed out on an ordinary model
    const char *model;     // the model the connection reports
    bool rawOpt;           // keeps the link in raw mode while loaded
    bool x450Rule;         // no folder for models containing "x450"
    // The text the capture log must start with after init.
    const char *initLog;
    int toneOps;             // ring-tone store's operations on model
    int picKinds, picLimits; // picture store's kinds and limit rows (0: none)
};

// Rows whose init log names E700 or E800 count as the file-system family below: their init may
// talk to the phone, and their folder reports other operation bits.
const PlugRow kPlugs[] = {
    {"SamsungP408",
     {"P408Plus", "P400Plus", "P400"},
     {11, 12, 15, 21, 22, 31},
     "SGH-P408",
     true,
     true,
     "MsPlug_init BEG V200...\n",
     130,
     17,
     1},
    {"SamsungV200",
     {"V200", "V208", "X450", "X458", "D410", "D418", "52DREAMSP18", "52DREAMSP10"},
     {11, 12, 15, 21, 22, 31},
     "SGH-V200",
     true,
     true,
     "MsPlug_init BEG V200...\n",
     131,
     17,
     1},
    {"SamsungE600",
     {"E600", "E608"},
     {11, 12, 15, 21, 22, 31},
     "SGH-E600",
     true,
     false,
     "MsPlug_init BEG V200...\n",
     131,
     17,
     2},
    {"SamsungS300",
     {"S300", "S308", "D108", "D100", "S200", "S208"},
     {11, 12, 15, 21, 22},
     "SGH-S300",
     true,
     false,
     "MsPlug_init BEG V200...\n",
     131,
     1,
     1},
    {"SamsungC100",
     {"C100", "K358"},
     {11, 12, 15, 21},
     "SGH-C100",
     true,
     false,
     "MsPlug_init BEG V200...\n",
     130,
     0,
     0},
    {"SamsungOther", {"Misc"}, {11, 12, 15}, "SGH-Z999", false, false, "MsPlug_init BEG...\n", 0, 0, 0},
    // The file-system family: tones and pictures are files of the folder.
    {"SamsungE700",
     {"E700", "E708", "E108", "E100", "E100A"},
     {11, 12, 13, 15, 21, 22, 31},
     "SGH-E700",
     true,
     false,
     "MsPlug_init BEG E700...\n",
     158,
     17,
     2},
    {"SamsungX600",
     {"X600", "X608", "X100", "X108"},
     {11, 12, 13, 15, 21, 22, 31},
     "SGH-X600",
     true,
     false,
     "MsPlug_init BEG E700...\n",
     158,
     17,
     2},
    {"SamsungE800",
     {"E800", "E808"},
     {11, 12, 13, 15, 21, 22, 31},
     "SGH-E800",
     true,
     false,
     "MsPlug_init BEG E800...\n",
     158,
     17,
     2},
};

// Family B's init resets the phone and asks for its model; every other
// command is simply accepted.
void answerAll(FakeSock *fs, const uint8_t *data, int n, void *) {
    // A chunk that does not end in a carriage return gets no reply, so only a completed command is
    // answered.
    std::string s((const char *)data, n);
    if (s.empty() || s.back() != '\r') return;
    // +CGMM gets the E700 model name; every other command gets a plain OK.
    const char *reply = s.find("+CGMM") != std::string::npos ? "\r\nSGH-E700\r\n\r\nOK\r\n" : "\r\nOK\r\n";
    FakeSock_feedText(fs, reply);
}

// A connection object over the scripted socket, as MsMng_connect leaves it.
struct Conn {
    // The socket is created with the object and freed last in the destructor, after the AT engine
    // that uses it.
    FakeSock *fs = FakeSock_new();
    MsMng mng = {};
    std::string log;
    explicit Conn(const char *model) {
        // This switches to a virtual clock, which the destructor undoes with
        // QelVos_setClock(nullptr).
        QelVos_useVirtualClock(0);
        hook();
        mng.own = 1;
        mng.sock = FakeSock_sock(fs);
        mng.atTe = AtTe_new(mng.sock);
        mng.itfMng = ItfMng_new(12);
        MsId_setField(mng.msId.man, "SAMSUNG");
        MsId_setField(mng.msId.model, model);
        MsId_setField(mng.msId.modelId, model);
        // A preset of 7 lets the tests see a raw build set 1 at init and put 7 back at cleanup,
        // while other builds leave it alone.
        FakeSock_presetOpt(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, 7);
        FakeSock_onSend(fs, answerAll, nullptr);
    }
    // Stdout output and the hook are restored here, so a nested Conn going away also drops the
    // outer one's capture; the main test then calls hook again.
    ~Conn() {
        ItfMng_delete(mng.itfMng);
        AtTe_delete(mng.atTe);
        FakeSock_delete(fs);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        QelVos_setClock(nullptr);
    }
    void hook() {
        // The lambda appends every printed text to this object's log and silences the console
        // while the hook is in place.
        Stdout_setHook([](const char *t, void *ctx) { static_cast<Conn *>(ctx)->log += t; }, this);
        Stdout_enable(0);
    }
    int32_t rawOpt() {
        int32_t v = 0;
        FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RAW, &v);
        return v;
    }
};

// A linear membership test over the expected interface list.
bool has(const std::vector<int> &v, int x) {
    for (int i : v)
        if (i == x) return true;
    return false;
}

} // namespace

// Every library must export exactly the plug-in kit's five entry points, no more and no fewer.
TEST(SamsungPlugins, ExportExactlyTheFiveEntryPoints) {
    for (const PlugRow &row : kPlugs)
        EXPECT_EQ(PlugLoad_exports(PlugLoad_built(row.name)), PlugLoad_fiveEntryPoints()) << row.name;
}

TEST(SamsungPlugins, ModelsInterfacesAndLifecycle) {
    PlugFolder dir{"libSamsung", "libGsmAtBase.so"};
    for (const PlugRow &row : kPlugs) {
        SCOPED_TRACE(row.name);
        PlugLib plug(dir.lib(row.name));
        ASSERT_TRUE(plug.ok()) << QelDl_error();

        // Model table and version, before any init.
        EXPECT_EQ(plug.getSupp(nullptr, nullptr), (int)row.models.size());
        const char *category = nullptr;
        const MsModelRow *rows = nullptr;
        ASSERT_EQ(plug.getSupp(&category, &rows), (int)row.models.size());
        EXPECT_STREQ(category, "Other");
        for (size_t i = 0; i < row.models.size(); i++) {
            EXPECT_STREQ(rows[i].maker, "SamSung");
            EXPECT_STREQ(rows[i].model, row.models[i]);
            EXPECT_STREQ(rows[i].modelId, row.models[i]);
        }
        int major = -1, minor = -1, build = -1;
        EXPECT_EQ(plug.getVer(&major, &minor, &build), 0);
        // The three parts must combine to 100, for example 1, 0, 0.
        EXPECT_EQ(major * 100 + minor * 10 + build, 100);

        // Nothing before init.
        void *itf = (void *)0x1;
        // Before init the call fails with ERR_SYSTEM and leaves the sentinel 0x1 in the output
        // untouched.
        EXPECT_EQ(plug.getItf(15, &itf), ERR_SYSTEM);
        EXPECT_EQ(itf, (void *)0x1);

        Conn conn(row.model);
        uint32_t identity = 0;
        ASSERT_EQ(plug.init(&conn.mng, &identity, 0), 0) << conn.log;
        EXPECT_EQ(identity, MSPLUG_IDENTITY);
        // rfind from position 0 returns 0 only when the log starts with the build's init line.
        EXPECT_EQ(conn.log.rfind(row.initLog, 0), 0u) << conn.log;
        EXPECT_NE(conn.log.find("MsPlug_init OK_END\n"), std::string::npos);
        bool fileSystem = std::string(row.initLog).find("E700") != std::string::npos ||
                          std::string(row.initLog).find("E800") != std::string::npos;
        // Non-file-system builds must create their objects without sending any command.
        if (!fileSystem) { EXPECT_EQ(FakeSock_sendCount(conn.fs), 0); } // init talks to no phone
        EXPECT_EQ(conn.rawOpt(), row.rawOpt ? 1 : 7);

        // Every type from 0 to 60 is tried. Offered ones must succeed with a non-null pointer; all
        // others must give ERR_NOTIMPL and set the output to null.
        for (int type = 0; type <= 60; type++) {
            void *p = (void *)0x1;
            int r = plug.getItf(type, &p);
            if (has(row.itfs, type)) {
                EXPECT_EQ(r, 0) << type;
                EXPECT_NE(p, nullptr) << type;
            } else {
                EXPECT_EQ(r, ERR_NOTIMPL) << type;
                EXPECT_EQ(p, nullptr) << type;
            }
        }
        // The media stores carry the build and the phone's model.
        if (has(row.itfs, MSITF_TONE)) {
            MsRecItf *tone = nullptr;
            plug.getItf(MSITF_TONE, (void **)&tone);
            int bits = 0;
            MsRecItf_getOpSupp(tone, &bits);
            EXPECT_EQ(bits, row.toneOps);
        }
        if (has(row.itfs, MSITF_LOGO)) {
            MsRecItf *pic = nullptr;
            plug.getItf(MSITF_LOGO, (void **)&pic);
            MsLogoInfo li = {};
            MsRecItf_getExtInfo(pic, &li);
            EXPECT_EQ(li.kinds, row.picKinds);
            EXPECT_EQ(li.limitCount, row.picLimits);
        }
        if (has(row.itfs, MSITF_FLD)) {
            MsFld *fld = nullptr;
            plug.getItf(MSITF_FLD, (void **)&fld);
            int32_t bits = 0;
            MsFld_getOpSupp(fld, &bits);
            // The file-system family reports wider folder operation bits than the picture folder.
            EXPECT_EQ(bits, fileSystem ? 0x0703 : 0x0103);
        }

        // A second init leaves the first instance as it was.
        void *info = nullptr;
        plug.getItf(MSITF_INFO, &info);
        {
            // A second connection with its own log and raw preset, so that the refused init can be
            // checked apart from the first.
            Conn other("SGH-OTHER");
            uint32_t id2 = 0;
            // The refused init writes no identity and leaves this socket's raw option at its
            // preset.
            EXPECT_EQ(plug.init(&other.mng, &id2, 0), ERR_SYSTEM);
            EXPECT_NE(other.log.find("MsPlug_init ERR_END (already inited)\n"), std::string::npos);
            EXPECT_EQ(id2, 0u);
            EXPECT_EQ(other.rawOpt(), 7);
        }
        // The inner Conn's destructor cleared the stdout hook, so the outer capture is restored
        // before logging is checked again.
        conn.hook();
        void *info2 = nullptr;
        EXPECT_EQ(plug.getItf(MSITF_INFO, &info2), 0);
        // The same info pointer shows the first instance survived the refused init.
        EXPECT_EQ(info2, info);

        conn.log.clear();
        plug.cleanup();
        EXPECT_NE(conn.log.find("MsPlug_cleanup OK_END\n"), std::string::npos);
        // Cleanup puts the raw option back to the preset for every build, including those that
        // never changed it.
        EXPECT_EQ(conn.rawOpt(), 7); // as it was before init
        itf = (void *)0x1;
        EXPECT_EQ(plug.getItf(15, &itf), ERR_SYSTEM);
        EXPECT_EQ(itf, (void *)0x1);
        conn.log.clear();
        plug.cleanup();
        // A second cleanup logs only its start line and the already-cleaned error.
        EXPECT_EQ(conn.log, "MsPlug_cleanup BEG...\nMsPlug_cleanup ERR_END (already cleanuped)\n");

        // Init again after cleanup, without an identity pointer.
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        plug.cleanup();
    }
}

// P408 and V200 carry the "x450" rule, matched in any case as a substring, so "SGH-X458" keeps its
// folder; E600 has no such rule.
TEST(SamsungPlugins, FolderIsNotOfferedForX450Models) {
    PlugFolder dir{"libSamsung", "libGsmAtBase.so"};
    struct Row {
        const char *plug, *model;
        bool folder;
    } rows[] = {
        {"SamsungP408", "SGH-X450", false}, {"SamsungP408", "sgh-x450v", false}, {"SamsungP408", "SGH-X458", true},
        {"SamsungV200", "SGH-X450", false}, {"SamsungV200", "SGH-V200", true},   {"SamsungE600", "SGH-X450", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.plug) + " " + r.model);
        PlugLib plug(dir.lib(r.plug));
        ASSERT_TRUE(plug.ok());
        Conn conn(r.model);
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        void *itf = (void *)0x1;
        // ERR_NOTIMPL with a null output is the same answer the main test expects for any type not
        // offered.
        EXPECT_EQ(plug.getItf(MSITF_FLD, &itf), r.folder ? 0 : ERR_NOTIMPL);
        EXPECT_EQ(itf != nullptr, r.folder);
        plug.cleanup();
    }
}

TEST(SamsungPlugins, P408OverTheSimulatedHandset) {
    PlugFolder dir{"libSamsung", "libGsmAtBase.so"};
    PlugLib plug(dir.lib("SamsungP408"));
    ASSERT_TRUE(plug.ok());
    // The names, the file size 1303, and the phonebook name and number checked below come from
    // this simulated handset's script.
    TestSim sim("samsung-p408");
    MsMng conn = {};
    conn.own = 1;
    conn.sock = AtTe_getSock(sim.te);
    conn.atTe = sim.te;
    conn.itfMng = sim.mng;
    MsId_setField(conn.msId.man, "SAMSUNG ELECTRONICS");
    MsId_setField(conn.msId.model, "SGH-P408");
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);

    MsRecItf *tone = nullptr;
    ASSERT_EQ(plug.getItf(MSITF_TONE, (void **)&tone), 0);
    MsToneItem sel = {};
    sel.listInfoOnly = 1;
    int index = 0;
    // With listInfoOnly set, the first listing yields only the entry's name, format and size.
    ASSERT_EQ(MsRecItf_listBeg(tone, &sel, &index, 1), 1) << sim.log;
    EXPECT_STREQ(sel.name, "Bell.mmf");

    MsFld *fld = nullptr;
    ASSERT_EQ(plug.getItf(MSITF_FLD, (void **)&fld), 0);
    MsFldItem it;
    ASSERT_EQ(MsFld_listBeg(fld, &it, nullptr), 1);
    EXPECT_STREQ(it.name, "Photo001.jpg");
    // The listing is drained before a file is opened on the same folder.
    while (MsFld_listNext(fld, &it) == 1) {}
    int32_t size = 0;
    ASSERT_EQ(MsFld_getFileBeg(fld, "Photo001.jpg", &size), 1) << sim.log;
    EXPECT_EQ(size, 1303);

    MsInfo *info = nullptr;
    ASSERT_EQ(plug.getItf(MSITF_INFO, (void **)&info), 0);
    char model[64] = "", modelId[64] = "";
    EXPECT_GE(MsInfo_getModel(info, model, sizeof model, modelId, sizeof modelId), 0);
    EXPECT_STREQ(model, "SGH-P408");

    // The phonebook in the Samsung build: the SIM's entries as vCards.
    MsRecItf *pb = nullptr;
    ASSERT_EQ(plug.getItf(MSITF_PB, (void **)&pb), 0);
    // The phonebook works on SIM storage, where the simulated entries are.
    ASSERT_EQ(MsRecItf_setWorkStor(pb, MS_STOR_SM), 0) << sim.log;
    std::string cards;
    // The first listBeg passes first=1 and each later one 0; each entry's vCard text is read with
    // listRead until it returns 0, and the text is gathered into cards.
    for (int r = MsRecItf_listBeg(pb, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(pb, nullptr, &index, 0)) {
        char buf[256];
        for (int n; (n = MsRecItf_listRead(pb, buf, sizeof buf)) > 0;) cards.append(buf, n);
    }
    EXPECT_NE(cards.find("Schmidt"), std::string::npos) << cards << sim.log;
    EXPECT_NE(cards.find("+491761234567"), std::string::npos) << cards;
    plug.cleanup();
}
