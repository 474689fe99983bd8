// The SiemensST55 plug-in loaded as the connection manager loads it, on the
// simulated ST55: its exports, model table, interface map, one instance per
// process, and the media folders over its "+QF" folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/msdefs.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "handsets/siemens/st55/testing/st55link.h"
#include "sim/handsetsim.h"

namespace {

std::string libPath() { return std::string(QEL_BIN_DIR) + "/MsMngPlugs/libSiemensST55.so"; }

// Each test loads the library afresh and fills the connection with the shared link, terminal,
// manager and a SIEMENS ST55 identity before calling init.
struct St55PlugOnSim : ::testing::Test, St55Link {
    MsMng conn{};
    void *lib = nullptr;
    MsPlugGetSuppFn getSupp = nullptr;
    MsPlugGetVerFn getVer = nullptr;
    MsPlugInitFn init = nullptr;
    MsPlugGetItfFn getItf = nullptr;
    MsPlugCleanupFn cleanup = nullptr;
    LogCapture log;

    void SetUp() override {
        ASSERT_NE(te, nullptr);
        conn.sock = Qel232_toSock(link);
        conn.atTe = te;
        conn.itfMng = mng;
        MsId_setField(conn.msId.man, "SIEMENS");
        MsId_setField(conn.msId.model, "ST55");
        // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at a
        // later call.
        lib = dlopen(libPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        getSupp = (MsPlugGetSuppFn)dlsym(lib, "MsPlug_getSupp");
        getVer = (MsPlugGetVerFn)dlsym(lib, "MsPlug_getVer");
        init = (MsPlugInitFn)dlsym(lib, "MsPlug_init");
        getItf = (MsPlugGetItfFn)dlsym(lib, "MsPlug_getItf");
        cleanup = (MsPlugCleanupFn)dlsym(lib, "MsPlug_cleanup");
    }
    void TearDown() override {
        // Calls cleanup before dlclose, because the instance's code lives in the library. A test
        // that already cleaned up sets cleanup to nullptr to skip this.
        if (cleanup) cleanup();
        if (lib) dlclose(lib);
    }
    // A failed getItf is recorded, but the pointer is still returned, possibly null.
    template <class T> T *itf(int type) {
        void *p = nullptr;
        EXPECT_EQ(getItf(type, &p), 0) << type;
        return static_cast<T *>(p);
    }
};

// "name size content" of every item a media listing gives.
template <class Sel> std::string listMedia(MsRecItf *m, Sel &sel) {
    std::string out;
    int index;
    // Sel is an item struct with name and size. With listInfoOnly set, no content is read and each
    // line ends in "size \n".
    for (int r = MsRecItf_listBeg(m, &sel, &index, 1); r == 1; r = MsRecItf_listBeg(m, &sel, &index, 0)) {
        char buf[256];
        int n = MsRecItf_listRead(m, buf, sizeof buf);
        out += std::string(sel.name) + " " + std::to_string(sel.size) + " " + std::string(buf, n > 0 ? n : 0) + "\n";
    }
    return out;
}

} // namespace

TEST_F(St55PlugOnSim, ExportsModelsAndTheInterfaceMap) {
    // Only the five entry points leave the library.
    FILE *nm = popen(("nm -D --defined-only " + libPath() + " | awk '{print $3}'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[256];
    while (fgets(line, sizeof line, nm)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        if (!s.empty() && s[0] != '_') names.insert(s);
    }
    pclose(nm);
    EXPECT_EQ(names, (std::set<std::string>{"MsPlug_cleanup", "MsPlug_getItf", "MsPlug_getSupp", "MsPlug_getVer",
                                            "MsPlug_init"}));

    const char *category = nullptr;
    const MsModelRow *rows = nullptr;
    ASSERT_EQ(getSupp(&category, &rows), 6);
    EXPECT_STREQ(category, "Other");
    EXPECT_STREQ(rows[3].maker, "HML1K3F372C04V7");
    EXPECT_STREQ(rows[3].model, "GSM Mobile Station");
    EXPECT_STREQ(rows[5].maker, "HML1K3F");
    int major = -1, minor = -1, build = -1;
    getVer(&major, &minor, &build);
    EXPECT_EQ(major * 100 + minor * 10 + build, 100);

    // p points at itself so the loop below can see getItf set it to null.
    void *p = &p;
    EXPECT_EQ(getItf(MSITF_FLD, &p), ERR_SYSTEM); // before init
    uint32_t id = 0;
    ASSERT_EQ(init(&conn, &id, 0), 0);
    EXPECT_EQ(init(&conn, &id, 0), ERR_SYSTEM);
    EXPECT_NE(log.all.find("MsPlug_init ERR_END (already inited)\n"), std::string::npos);
    const std::set<int> offered = {MSITF_SMS, MSITF_PB, MSITF_CARD, MSITF_INFO, MSITF_TONE, MSITF_LOGO, MSITF_FLD};
    // Types 0 to 60 are tried. Offered types give 0 and a pointer; any other gives ERR_NOTSUPP and
    // sets p to null.
    for (int type = 0; type <= 60; type++) {
        p = &p;
        int r = getItf(type, &p);
        if (offered.count(type)) {
            EXPECT_EQ(r, 0) << type;
            EXPECT_NE(p, nullptr) << type;
        } else {
            EXPECT_EQ(r, ERR_NOTSUPP) << type;
            EXPECT_EQ(p, nullptr) << type;
        }
    }
    int32_t bits = 0;
    MsFld *fld = itf<MsFld>(MSITF_FLD);
    MsFld_getOpSupp(fld, &bits);
    EXPECT_EQ(bits, 0x703);
    MsToneInfo ti{};
    ASSERT_EQ(MsRecItf_getExtInfo(itf<MsRecItf>(MSITF_TONE), &ti), 0);
    EXPECT_EQ(ti.formats, 36);
    MsLogoInfo li{};
    ASSERT_EQ(MsRecItf_getExtInfo(itf<MsRecItf>(MSITF_LOGO), &li), 0);
    EXPECT_EQ(li.kinds, 17);
    ASSERT_EQ(li.limitCount, 5);
    EXPECT_EQ(li.limits[2].kind, 32);
    EXPECT_EQ(li.limits[4].height, 160);
    EXPECT_EQ(li.defLimit[3], 160);

    // A second cleanup still returns 0 and only logs. cleanup is then set to nullptr so TearDown
    // makes no third call.
    EXPECT_EQ(cleanup(), 0);
    EXPECT_EQ(cleanup(), 0);
    EXPECT_NE(log.all.find("MsPlug_cleanup ERR_END (already cleanuped)\n"), std::string::npos);
    cleanup = nullptr;
}

TEST_F(St55PlugOnSim, TonesAndPicturesLiveInTheirFoldersOfTheFileSystem) {
    uint32_t id = 0;
    ASSERT_EQ(init(&conn, &id, 0), 0);
    MsRecItf *tones = itf<MsRecItf>(MSITF_TONE), *pics = itf<MsRecItf>(MSITF_LOGO);
    MsToneItem t{};
    // The text file beside it is no tone.
    EXPECT_EQ(listMedia(tones, t), std::string("Klingel.mmf 21 MMMD\0\0\0\x10melody-data-1\n", 37));
    EXPECT_EQ(t.format, MSTONE_MMF);
    MsLogoItem l{};
    // Photos and pictures are asked for by kind over the same interface, each giving one file.
    l.kind = MSLOGO_KIND_PHOTO;
    l.listInfoOnly = 1;
    EXPECT_EQ(listMedia(pics, l), "foto1.jpg 22 \n");
    l.kind = MSLOGO_KIND_PICTURE;
    EXPECT_EQ(listMedia(pics, l), "logo.bmp 17 \n");

    // A tone written shows in the next listing and on the phone.
    MsToneItem w{};
    strcpy(w.name, "Neu.mmf");
    w.size = 4;
    ASSERT_EQ(MsRecItf_writeBeg(tones, &w, 0, 0), 0);
    ASSERT_EQ(MsRecItf_write(tones, "MMMD", 4), 4);
    ASSERT_EQ(MsRecItf_writeEnd(tones, nullptr), 0);
    char buf[16];
    // The written file is checked on the simulated phone's file system; after the delete, the same
    // read gives -1.
    EXPECT_EQ(HandsetSim_fsRead(sim, "/ml/ri/Neu.mmf", buf, sizeof buf), 4);
    t.listInfoOnly = 1;
    EXPECT_EQ(listMedia(tones, t), "Klingel.mmf 21 \nNeu.mmf 4 \n");
    ASSERT_EQ(MsRecItf_del(tones, &w, 0), 0);
    EXPECT_EQ(HandsetSim_fsRead(sim, "/ml/ri/Neu.mmf", buf, sizeof buf), -1);
}
