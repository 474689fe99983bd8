// SiemensS42SL45 loaded as the connection manager loads it, over GsmAtBase's
// connection to the simulated SL45i on the cable and (through the injected
// link factory) over infrared; and its AT-only vCard phonebook.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "gsmat/msmng.h"
#include "handsets/siemens/core/testing/s45link.h"
#include "handsets/siemens/s42sl45/smevcf1.h"
#include "msoth/msdefs.h"
#include "msoth/msfld.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"

namespace {

// Members are initialized in declaration order, so lib is opened before any symbol lookup runs.
// RTLD_NOW makes unresolved symbols fail at dlopen. When the library does not open, sym yields
// null for every entry point, so the fixture can report dlerror instead of crashing in an
// initializer.
struct Plug {
    void *lib = dlopen((std::string(QEL_BIN_DIR) + "/MsMngPlugs/libSiemensS42SL45.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    MsPlugGetSuppFn getSupp = (MsPlugGetSuppFn)sym("MsPlug_getSupp");
    MsPlugGetVerFn getVer = (MsPlugGetVerFn)sym("MsPlug_getVer");
    MsPlugInitFn init = (MsPlugInitFn)sym("MsPlug_init");
    MsPlugGetItfFn getItf = (MsPlugGetItfFn)sym("MsPlug_getItf");
    MsPlugCleanupFn cleanup = (MsPlugCleanupFn)sym("MsPlug_cleanup");
    void *sym(const char *n) { return lib ? dlsym(lib, n) : nullptr; }
    ~Plug() {
        if (lib) dlclose(lib);
    }
};

// Both the cable and the infrared port reach the simulated SL45i.
HandsetSim *gSim = nullptr;
// Stops the simulator's earlier connection before starting a new socket pair, so each link the
// manager opens gets a fresh connection to the same simulated phone.
Sock *simLink(void *, int, int) {
    HandsetSim_stop(gSim);
    return Qel232_toSock(Qel232_newFd(HandsetSim_startSocketPair(gSim), 1));
}
// Infrared goes the same way as the cable, so the IrDA tests reach the same simulated SL45i and
// its files.
Sock *simIrda(void *ctx, int baud) { return simLink(ctx, 0, baud); }
// Fills the factory's version slot with 5 and 1.
void version(void *, int *major, int *minor) {
    *major = 5;
    *minor = 1;
}

// SetUp installs the virtual clock, the simulator and the link factory before any connect. The
// library check comes last, so if it fails the factory is already set and TearDown, which gtest
// still runs, resets it.
struct S42SL45Plug : ::testing::Test {
    Plug plug;
    MsMng *mng = nullptr;
    LogCapture log;
    void SetUp() override {
        QelVos_useVirtualClock(0);
        gSim = HandsetSim_new("siemens-sl45i");
        ASSERT_NE(gSim, nullptr);
        // Static, so the factory handed to the manager stays valid after SetUp returns.
        static const MsMngLinkFactory f = {simLink, simIrda, nullptr, version, nullptr};
        MsMng_setLinkFactory(&f);
        ASSERT_NE(plug.lib, nullptr) << dlerror();
    }
    void TearDown() override {
        // The manager is disconnected while the factory and the simulator that its link uses still
        // exist.
        if (mng) MsMng_disconnect(mng);
        MsMng_setLinkFactory(nullptr);
        HandsetSim_delete(gSim);
        QelVos_setClock(nullptr);
    }
    // Connects over the given link type on com1 at 115200, then runs the plug-in's init on that
    // manager. The captured log is attached to each failure message.
    void connect(const char *type) {
        MsLinkCfg cfg = {type, "com1", "115200"};
        MsId id;
        ASSERT_EQ(MsMng_connect(&mng, &cfg, &id), 0) << log.all;
        uint32_t identity = 0;
        ASSERT_EQ(plug.init(mng, &identity, 0), 0) << log.all;
    }
    // A negative result from getItf becomes null, so callers can test the pointer directly.
    template <class T> T *itf(int type) {
        void *p = nullptr;
        int r = plug.getItf(type, &p);
        return r < 0 ? nullptr : static_cast<T *>(p);
    }
    std::string simFile(const char *path) {
        std::string buf(1 << 16, '\0');
        int n = HandsetSim_fsRead(gSim, path, buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : buf.substr(0, (size_t)n);
    }
};

TEST_F(S42SL45Plug, ModelsVersionAndOneInstance) {
    const char *category = nullptr;
    const MsModelRow *rows = nullptr;
    // The count returned is the number of model rows, and rows points at the plug-in's own table.
    ASSERT_EQ(plug.getSupp(&category, &rows), 4);
    EXPECT_STREQ(category, "Other");
    const char *want[4][2] = {{"SL45i", "6688i"}, {"SL45", "6688"}, {"SL42i", "6686i"}, {"SL42", "6686"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(rows[i].maker, "Siemens");
        EXPECT_STREQ(rows[i].model, want[i][0]);
        EXPECT_STREQ(rows[i].modelId, want[i][1]);
    }
    int a = 0, b = 0, c = 0;
    plug.getVer(&a, &b, &c);
    // The three version parts are folded into one number: 1, 0 and 0 give 100.
    EXPECT_EQ(a * 100 + b * 10 + c, 100);
    void *p = nullptr;
    // Before init no interface is handed out.
    EXPECT_EQ(plug.getItf(MSITF_SMS, &p), -51);
    connect("Cable");
    uint32_t identity = 0;
    // connect has already run init once, so this second call must be refused and logged.
    EXPECT_EQ(plug.init(mng, &identity, 0), -51);
    EXPECT_NE(log.all.find("MsPlug_init ERR_END (already inited)"), std::string::npos);
    EXPECT_EQ(plug.cleanup(), 0);
    EXPECT_NE(log.all.find("MsPlug_cleanup OK_END"), std::string::npos);
}

TEST_F(S42SL45Plug, OnTheCableEveryInterfaceWorksOverTheBinaryMode) {
    connect("Cable");
    struct Row {
        int type;
        bool offered;
    } rows[] = {{MSITF_SMS, true},  {MSITF_PB, true},   {MSITF_CARD, true}, {MSITF_GRP, false},    {MSITF_INFO, true},
                {MSITF_TONE, true}, {MSITF_LOGO, true}, {MSITF_FLD, true},  {MSITF_SYNCCLT, false}};
    for (auto &r : rows) {
        // p starts non-null, so the check below shows that getItf clears it for types it does not
        // offer. GRP and SYNCCLT have no entry in the plug-in's table.
        void *p = (void *)1;
        EXPECT_EQ(plug.getItf(r.type, &p), r.offered ? 0 : ERR_NOTSUPP) << r.type;
        EXPECT_EQ(p != nullptr, r.offered) << r.type;
    }
    // The vCard phonebook reports the plug-in's field rows without probing.
    MsRecItf *card = itf<MsRecItf>(MSITF_CARD);
    MsExtInfo ext;
    ASSERT_EQ(card->getExtInfo(card, &ext), 0);
    // Nine rows, as the plug-in passes them. Row 7 is {8, 0x40, {80, 0, 0, 40, ...}}, so its type
    // is 8 and max[3] is 40.
    ASSERT_EQ(ext.fields.count, 9);
    EXPECT_EQ(ext.fields.rows[7].type, 8);
    EXPECT_EQ(ext.fields.rows[7].max[3], 40);
    std::set<int> cards;
    int index = -1;
    // The first call passes first=1, later ones 0, until listBeg stops returning 1. The simulator
    // holds cards 0 and 1.
    for (int first = 1; card->listBeg(card, nullptr, &index, first) == 1; first = 0) cards.insert(index);
    EXPECT_EQ(cards, (std::set<int>{0, 1}));

    // The folder terminal shows the phone's non-ASCII names as UTF-8.
    MsFld *fld = itf<MsFld>(MSITF_FLD);
    int32_t bits = 0;
    MsFld_getOpSupp(fld, &bits);
    EXPECT_EQ(bits & (MSFLD_REN | MSFLD_INFO), MSFLD_REN | MSFLD_INFO);
    std::set<std::string> names;
    MsFldItem item;
    ASSERT_EQ(MsFld_cd(fld, "/"), 0);
    ASSERT_EQ(MsFld_cd(fld, "Ringing tone"), 0) << log.all;
    for (int r = MsFld_listBeg(fld, &item, nullptr); r == 1; r = MsFld_listNext(fld, &item)) names.insert(item.name);
    EXPECT_TRUE(names.count("\xE4\xB8\xAD\xE6\x96\x87.mid")) << log.all;
    EXPECT_TRUE(names.count("bells.mid"));
    // The new name is split into two literals because a \x escape takes every following hex digit:
    // written as one literal, the "c" of "ckchen" would join the escape.
    ASSERT_EQ(MsFld_ren(fld, "bells.mid",
                        "gl\xC3\xB6"
                        "ckchen.mid"),
              0);
    // The rename must reach the simulator's file system under the new name.
    EXPECT_NE(simFile("/Ringing tone/gl\xC3\xB6"
                      "ckchen.mid"),
              "<none>");

    // Tones and pictures each open a BFB session of their own on the same terminal.
    MsRecItf *tone = itf<MsRecItf>(MSITF_TONE);
    int used = 0;
    ASSERT_EQ(tone->getRowInfo(tone, nullptr, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 2);
    MsRecItf *logo = itf<MsRecItf>(MSITF_LOGO);
    MsLogoInfo li;
    ASSERT_EQ(logo->getExtInfo(logo, &li), 0);
    // These cable values differ from the infrared test's 0x22 and 2, where the logo object is
    // built with other flags.
    EXPECT_EQ(li.kinds, 0x23);
    EXPECT_EQ(li.limitCount, 3);
    // And the AT side still answers.
    MsInfo *info = itf<MsInfo>(MSITF_INFO);
    char man[64];
    EXPECT_GT(info->getMan(info, man, sizeof man), 0);
    EXPECT_STREQ(man, "SIEMENS");
    EXPECT_EQ(plug.cleanup(), 0);
}

TEST_F(S42SL45Plug, OverInfraredOnlyWhatAtCommandsReach) {
    connect("IrDA");
    // The manager marks an "IrDA" link, and build uses that mark to skip the BFB link.
    ASSERT_EQ(mng->irdaLink, 1);
    void *p = (void *)1;
    // Over infrared build makes no tone or folder object, so both are refused and p is cleared.
    EXPECT_EQ(plug.getItf(MSITF_TONE, &p), ERR_NOTSUPP);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(plug.getItf(MSITF_FLD, &p), ERR_NOTSUPP);
    MsRecItf *card = itf<MsRecItf>(MSITF_CARD);
    ASSERT_NE(card, nullptr);
    MsExtInfo ext;
    ASSERT_EQ(card->getExtInfo(card, &ext), 0);
    EXPECT_EQ(ext.fields.count, 9);
    std::map<int, std::string> cards;
    int index = -1;
    for (int first = 1; card->listBeg(card, nullptr, &index, first) == 1; first = 0) {
        char buf[512];
        int n = card->read(card, buf, sizeof buf);
        // A failed read stores an empty string, so the comparison below fails instead of reading
        // past the buffer.
        cards[index] = std::string(buf, n > 0 ? (size_t)n : 0);
    }
    ASSERT_EQ(cards.size(), 2u);
    // Card 1 must come back byte for byte as the simulator stores it.
    EXPECT_EQ(cards[1], simFile("/telecom/pb/1.vcf"));
    MsRecItf *logo = itf<MsRecItf>(MSITF_LOGO);
    MsLogoInfo li;
    ASSERT_EQ(logo->getExtInfo(logo, &li), 0);
    EXPECT_EQ(li.kinds, 0x22);
    EXPECT_EQ(li.limitCount, 2);
    EXPECT_EQ(plug.cleanup(), 0);
}

// SmeVcf1 straight on the simulated S45's AT side.
struct SmeVcf1OnSim : S45Link {
    ItfMng *mng = ItfMng_new(2);
    SmeVcf1 *v = nullptr;
    MsRecItf *itf = nullptr;
    void SetUp() override {
        S45Link::SetUp();
        v = SmeVcf1_new(nullptr, mng, te);
        itf = &v->itf;
    }
    void TearDown() override {
        // Deleted before the manager, since delete unregisters from it.
        SmeVcf1_delete(v);
        ItfMng_delete(mng);
        S45Link::TearDown();
    }
    // Puts a card straight into the simulator's phonebook folder under its index.
    void card(int i, const std::string &data) {
        HandsetSim_fsWrite(sim, ("/telecom/pb/" + std::to_string(i) + ".vcf").c_str(), data.data(), (int)data.size());
    }
    // Runs writeBeg, write and writeEnd, stopping at the first negative result; otherwise it
    // returns writeEnd's result.
    int write(int index, int insert, const std::string &data, int *got) {
        int r = itf->writeBeg(itf, nullptr, index, insert);
        if (r >= 0) r = itf->write(itf, data.data(), (int)data.size());
        return r < 0 ? r : itf->writeEnd(itf, got);
    }
};

TEST_F(SmeVcf1OnSim, ListingReachesTheLastIndexPastLongGaps) {
    card(40, "BEGIN:VCARD\r\nN:Forty\r\nEND:VCARD\r\n");
    card(249, "BEGIN:VCARD\r\nN:Last\r\nEND:VCARD\r\n");
    std::set<int> seen;
    int index = -1, r;
    // The simulator's cards 0 and 1 plus 40 and 249: the listing must cross the gaps from 2 to 39
    // and from 41 to 248, then end with 0.
    for (int first = 1; (r = itf->listBeg(itf, nullptr, &index, first)) == 1; first = 0) seen.insert(index);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(seen, (std::set<int>{0, 1, 40, 249}));
    int cap = 0, used = 0, fi = -2, la = 0;
    ASSERT_EQ(itf->getRowInfo(itf, nullptr, &cap, &used, &fi, &la), 0);
    // Capacity is last - first + 1: 249 - 0 + 1 = 250. Used is -1 because getRowInfo passes no
    // count.
    EXPECT_EQ(cap, 250);
    EXPECT_EQ(used, -1);
    EXPECT_EQ(la, 249);
}

TEST_F(SmeVcf1OnSim, WritesInsideTheRangeStoreAndOutsideAreRefused) {
    int got = 0;
    const std::string c = "BEGIN:VCARD\r\nN:Neu\r\nEND:VCARD\r\n";
    // A phone that files cards by index: a write to the last index replaces
    // the last card, so nothing outside the range may be moved there.
    HandsetSim_setValue(sim, "vcf-last", "replace");
    const std::string last = "BEGIN:VCARD\r\nN:Last\r\nEND:VCARD\r\n";
    card(249, last);
    struct Row {
        int index, insert, result;
    } rows[] = {{250, 0, ERR_RANGE}, {-1, 0, ERR_RANGE}, {7, 0, 0},
                {-1, 1, ERR_RANGE},  {250, 1, ERR_RANGE}, {2, 1, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.index) + (r.insert ? " insert" : " replace"));
        HandsetSim_clearReceived(sim);
        got = 0;
        EXPECT_EQ(write(r.index, r.insert, c, &got), r.result);
        // writeEnd always reports -1 as the stored index, on success too.
        EXPECT_EQ(got, -1);
        char rx[4096] = "";
        HandsetSim_received(sim, rx, sizeof rx);
        if (r.result < 0) {
            // A refused write must send no object-writing command at all.
            EXPECT_EQ(std::string(rx).find("^SBNW"), std::string::npos) << "nothing written: " << rx;
        } else {
            EXPECT_EQ(simFile("/telecom/pb/" + std::to_string(r.index) + ".vcf"), c);
        }
        // After every row, card 249 must stay as it was.
        EXPECT_EQ(simFile("/telecom/pb/249.vcf"), last);
    }
    ASSERT_EQ(itf->readBeg(itf, nullptr, 7), 1);
    char buf[128];
    int n = itf->read(itf, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), c);
    ASSERT_EQ(itf->del(itf, nullptr, 7), 0);
    EXPECT_EQ(simFile("/telecom/pb/7.vcf"), "<none>");
    ASSERT_EQ(itf->delAll(itf), 0);
    int index;
    EXPECT_EQ(itf->listBeg(itf, nullptr, &index, 1), 0);
    // The last writeEnd freed the buffer, so one without writeBeg finds nothing open.
    EXPECT_EQ(itf->writeEnd(itf, &got), ERR_NOTOPEN);
}

} // namespace
