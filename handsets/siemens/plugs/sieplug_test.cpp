// The Siemens plug-ins (the eight of one source and the ST55's) loaded from a
// folder of their own: model tables, versions, the interface map of every
// type, the one-instance rules, the exports; SiemensX65's folder over the
// simulated S65 through the switch; and the model rules over the simulated
// phones of each family.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/membuf.h"
#include "base/syncclt.h"
#include "gsmat/msmng.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/qel232.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/kit/testing/plugrow.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"

namespace {

const PlugRow kPlugs[] = {
    {"SiemensX65",
     {{"siemens", "CX6C", "CX6C"}, {"siemens", "C65", "C65"}, {"siemens", "M65", "M65"}, {"siemens", "S65", "S65"}},
     "S65",
     {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}, {31, 0}},
     -94},
    {"SiemensC62", {{"Siemens", "C62", "C62"}}, "C62", {{11, 0}, {12, 0}, {15, 0}}, -94, PLUG_LOGS_IMEI},
    {"SiemensC45",
     {{"Siemens", "C45", "2118"},
      {"Siemens", "C55", "2128"},
      {"Siemens", "M50", "3118"},
      {"Siemens", "MT50", "MT50"},
      {"Siemens", "A55", "A55"},
      {"Siemens", "A60", "A60"},
      {"Siemens", "CF62", "CF62"}},
     "C45",
     {{11, 0}, {12, 0}, {13, -95}, {14, -95}, {15, 0}, {21, -95}, {22, 0}},
     -81},
    {"SiemensX55",
     {{"Siemens", "S55", "S57"},
      {"Siemens", "SL55", "SL55"},
      {"Siemens", "SL5C", "SL5C"},
      {"Siemens", "M55", "M55"},
      {"Siemens", "U10", "U10"}},
     "SL55",
     {{11, 0}, {12, 0}, {13, 0}, {14, -95}, {15, 0}, {21, 0}, {22, 0}, {31, 0}, {51, 0}},
     -94,
     PLUG_LOGS_IMEI},
    {"SiemensX60", {{"Siemens", "CX65", "CX65"}, {"Siemens", "CXV65", "CXV65"}}, "CX65",
     {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}, {31, 0}, {51, 0}},
     -94, PLUG_LOGS_IMEI},
    {"SiemensS45ME45",
     {{"Siemens", "S45", "6618"}, {"Siemens", "ME45", "3618"}},
     "S45",
     {{11, 0}, {12, 0}, {13, 0}, {14, -95}, {15, 0}, {21, 0}, {22, 0}, {31, 0}},
     -94,
     PLUG_LOGS_IMEI},
    {"SiemensX35",
     {{"Siemens", "C35i", "3508i"},
      {"Siemens", "C35", "3508"},
      {"Siemens", "M35i", "3518i"},
      {"Siemens", "M35", "3518"},
      {"Siemens", "S35i", "3568i"},
      {"Siemens", "S35", "3568"}},
     "S35",
     {{11, 0}, {12, 0}, {13, -95}, {14, -95}, {15, 0}, {21, -95}, {22, 0}},
     -81},
    {"SiemensOther",
     {{"Siemens", "misc", "misc"}},
     "misc",
     {{11, 0}, {12, 0}, {13, -95}, {14, -95}, {15, 0}, {21, -95}, {22, 0}},
     -81},
    // The ST55 family's own plug-in, all over AT commands.
    {"SiemensST55",
     {{"Siemens", "ST55", "ST55"},
      {"Siemens", "ST60", "ST60"},
      {"Soutec", "SG7610", "SG7610"},
      {"HML1K3F372C04V7", "GSM Mobile Station", "GSM Mobile Station"},
      {"HML1K3F372C04V7", "Mobile", "Mobile"},
      {"HML1K3F", "Mobile", "Mobile"}},
     "ST55",
     {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}, {31, 0}},
     -94},
};

TEST(SiemensPlugins, ExportExactlyTheFiveEntryPoints) {
    for (const PlugRow &row : kPlugs)
        EXPECT_EQ(PlugLoad_exports(PlugLoad_built(row.name)), PlugLoad_fiveEntryPoints()) << row.name;
}

TEST(SiemensPlugins, ModelsVersionsInterfacesAndLifecycle) {
    PlugFolder dir{"libSiemens", "libGsmAtBase.so"};
    size_t rows = 0;
    for (const PlugRow &row : kPlugs) {
        PlugRow_walk(dir, row, "SIEMENS");
        rows += row.models.size();
    }
    EXPECT_EQ(rows, 34u);
}

// An object that cannot be made (here: the interface manager is full) ends
// the init with nothing half-built left registered, and a later init works.
TEST(SiemensPlugins, FailedInitUnwindsEverythingItBuilt) {
    PlugFolder dir{"libSiemens", "libGsmAtBase.so"};
    for (const PlugRow &row : kPlugs) PlugRow_failedInitUnwinds(dir, row, "SIEMENS", {0, 1, 2}, true);
}

TEST(SiemensPlugins, X65FolderGoesOverToObexAndCleanupBringsThePhoneBack) {
    PlugFixLog log;
    PlugFixSimConn c("siemens-s65", "", "S65", "");
    MsMng &mng = c.mng;
    {
        PlugFolder dir{"libSiemens", "libGsmAtBase.so"};
        PlugLib plug(dir.lib("SiemensX65"));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&mng, nullptr, 0), 0);
        MsFld *fld = nullptr;
        ASSERT_EQ(plug.getItf(31, (void **)&fld), 0);
        MsFldItem item;
        ASSERT_EQ(MsFld_cd(fld, "Data"), 0);
        std::vector<std::string> names;
        for (int r = MsFld_listBeg(fld, &item, nullptr); r > 0; r = MsFld_listNext(fld, &item)) names.push_back(item.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Pictures", "Sounds"}));
        // While the folder holds the link the AT terminal is out of the way.
        int errNo = 0;
        EXPECT_EQ(AtTe_setAny(mng.atTe, "", nullptr, &errNo), -261);

        // The ring tones are the tone files of /Data/Sounds, on the same OBEX session.
        MsRecItf *tones = nullptr;
        ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
        MsToneItem sel = {};
        int used = -5, capacity = 0;
        ASSERT_EQ(tones->getRowInfo(tones, &sel, &capacity, &used, nullptr, nullptr), 0);
        EXPECT_EQ(used, 1);
        EXPECT_EQ(capacity, -1);
        EXPECT_NE(log.text.find("the dir is: /Data/Sounds. \n"), std::string::npos);
        // The picture limits count their rows: five, then the end row.
        MsRecItf *pics = nullptr;
        ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
        MsLogoInfo li = {};
        ASSERT_EQ(pics->getExtInfo(pics, &li), 0);
        EXPECT_EQ(li.kinds, 17);
        ASSERT_EQ(li.limitCount, 5);
        EXPECT_EQ(li.limits[4].kind, 16);
        EXPECT_EQ(li.limits[5].kind, 0);
        for (int i = 0; i < li.limitCount; i++) EXPECT_EQ(li.limits[i].format, 0xF00);

        // The phonebook's vCards over IrMC, through the same switch: the folder
        // leaves OBEX mode, the vCard store enters it again.
        MsRecItf *cards = nullptr;
        ASSERT_EQ(plug.getItf(13, (void **)&cards), 0);
        int idx = -1, n = 0;
        for (int first = 1; cards->listBeg(cards, nullptr, &idx, first) == 1; first = 0) {
            char buf[256];
            std::string card;
            for (int got; (got = cards->listRead(cards, buf, sizeof buf)) > 0;) card.append(buf, got);
            EXPECT_NE(card.find("BEGIN:VCARD"), std::string::npos);
            n++;
        }
        EXPECT_EQ(n, 3);

        uint64_t t0 = QelVos_virtualElapsed();
        EXPECT_EQ(plug.cleanup(), 0);
        EXPECT_GE(QelVos_virtualElapsed() - t0, 6000u);
        EXPECT_EQ(c.link->drops, 2);
    }
    // Back in AT mode: the phone answers the next user's commands.
    EXPECT_TRUE(c.answersAt());
    EXPECT_NE(c.received().find("AT^SQWE=0\nAT^SQWE=3\n"), std::string::npos);
}

// A Siemens plug-in over GsmAtBase's connection to a simulated phone, the way
// the connection manager loads it: the phone's identity comes from its own
// "+GMM" and "+CGMM" answers.
HandsetSim *gSim = nullptr;
Sock *simLink(void *, int, int) {
    HandsetSim_stop(gSim);
    return Qel232_toSock(Qel232_newFd(HandsetSim_startSocketPair(gSim), 1));
}

struct PlugOnSim {
    PlugFolder dir{"libSiemens", "libGsmAtBase.so"};
    PlugLib plug;
    MsMng *mng = nullptr;
    bool ok = false;
    PlugOnSim(const char *name, const char *profile, const char *control = nullptr) : plug(dir.lib(name)) {
        QelVos_useVirtualClock(0);
        gSim = HandsetSim_new(profile);
        if (!gSim || !plug.ok()) return;
        if (control) {
            char out[64];
            HandsetSim_control(gSim, control, out, sizeof out);
        }
        static const MsMngLinkFactory f = {simLink, nullptr, nullptr, nullptr, nullptr};
        MsMng_setLinkFactory(&f);
        MsLinkCfg cfg = {"Cable", "com1", "115200"};
        MsId id;
        ok = MsMng_connect(&mng, &cfg, &id) == 0 && plug.init(mng, nullptr, 0) == 0;
    }
    ~PlugOnSim() {
        if (ok) plug.cleanup();
        if (mng) MsMng_disconnect(mng);
        MsMng_setLinkFactory(nullptr);
        HandsetSim_delete(gSim);
        gSim = nullptr;
        QelVos_setClock(nullptr);
    }
    template <class T> T *itf(int type) {
        void *p = nullptr;
        return plug.getItf(type, &p) < 0 ? nullptr : static_cast<T *>(p);
    }
};

// Names a picture store lists for one kind (names and sizes only).
std::set<std::string> pictures(MsRecItf *logo, int kind) {
    std::set<std::string> names;
    MsLogoItem item = {};
    item.kind = kind;
    item.listInfoOnly = 1;
    int index = 0;
    for (int first = 1; logo->listBeg(logo, &item, &index, first) == 1; first = 0) names.insert(item.name);
    return names;
}

// Which picture table, folders and phonebook each model gets, read back
// through the interfaces over the simulated phone of that model.
TEST(SiemensPluginsOnSim, ModelTestsChooseTablesFoldersAndThePhonebook) {
    struct Limit {
        int kind, format, bits, width, height;
    };
    struct Case {
        const char *plug, *profile, *control;
        int card;  // getItf(13)
        int kinds; // the picture kinds the store offers
        Limit limit; // the first row of its table
        std::set<std::string> pics, photos;
    } cases[] = {
        // Only the SL55 keeps its wallpapers apart; the M55 uses "Pictures".
        {"SiemensX55", "siemens-sl55", nullptr, 0, 17, {1, 0x700, 12, 101, 80}, {"beach.bmp"}, {"photo.jpg"}},
        {"SiemensX55", "siemens-m55", nullptr, 0, 17, {1, 0x700, 12, 101, 80}, {"sunset.bmp"}, {"photo.jpg"}},
        {"SiemensX55", "siemens-s55", nullptr, 0, 17, {1, 0x700, 8, 101, 80}, {"sunset.bmp"}, {"photo.jpg"}},
        {"SiemensX55", "siemens-u10", nullptr, 0, 17, {1, 0x700, 12, 176, 220}, {"sunset.bmp"}, {"photo.jpg"}},
        {"SiemensX60", "siemens-cx65", nullptr, 0, 17, {1, 0x300, 16, 132, 176}, {"beach.bmp"}, {"snap.jpg"}},
        // The operator logo and start-up picture as binary objects; the S35
        // (model id 3568) has the larger screen.
        {"SiemensX35", "siemens-s35i", nullptr, ERR_NOTIMPL, 0x22, {32, 256, 1, 101, 46}, {}, {}},
        {"SiemensX35", "siemens-c35", nullptr, ERR_NOTIMPL, 0x22, {32, 256, 1, 101, 29}, {}, {}},
        {"SiemensC45", "siemens-c45", nullptr, ERR_NOTIMPL, 0x22, {32, 256, 1, 101, 29}, {}, {}},
        // SiemensOther's vCards only on a phone that lists the type "vcf".
        {"SiemensOther", "siemens-misc", nullptr, 0, 0x22, {32, 256, 1, 101, 29}, {}, {}},
        {"SiemensOther", "siemens-misc", "set sbn-vcf 0", ERR_NOTIMPL, 0x22, {32, 256, 1, 101, 29}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.plug) + " on " + c.profile + (c.control ? " after " : "") +
                     (c.control ? c.control : ""));
        LogCapture log;
        PlugOnSim on(c.plug, c.profile, c.control);
        ASSERT_TRUE(on.ok) << log.all;
        void *card = (void *)1;
        EXPECT_EQ(on.plug.getItf(MSITF_CARD, &card), c.card);
        MsRecItf *logo = on.itf<MsRecItf>(MSITF_LOGO);
        ASSERT_NE(logo, nullptr);
        MsLogoInfo li = {};
        ASSERT_EQ(logo->getExtInfo(logo, &li), 0);
        EXPECT_EQ(li.kinds, c.kinds);
        ASSERT_GE(li.limitCount, 1);
        const MsLogoLimit &l = li.limits[0];
        EXPECT_EQ(l.kind, c.limit.kind);
        EXPECT_EQ(l.format, c.limit.format);
        EXPECT_EQ(l.bitsPerPixel, c.limit.bits);
        EXPECT_EQ(l.width, c.limit.width);
        EXPECT_EQ(l.height, c.limit.height);
        if (c.kinds & 1) {
            EXPECT_EQ(pictures(logo, 1), c.pics);
        }
        if (c.kinds & 16) {
            EXPECT_EQ(pictures(logo, 16), c.photos);
        }
        EXPECT_EQ(log.all.find("ERR_END"), std::string::npos);
    }
}

// The S55 family and the CX65 over the BFB link: the IrMC phonebook and sync
// client, the tones of "Sounds", the file system; cleanup (with the sync run
// still open) leaves the phone in AT mode.
TEST(SiemensPluginsOnSim, X55AndX60CarryIrmcTonesAndFilesOverTheBinaryMode) {
    for (const char *profile : {"siemens-sl55", "siemens-cx65"}) {
        SCOPED_TRACE(profile);
        LogCapture log;
        PlugOnSim on(strcmp(profile, "siemens-sl55") == 0 ? "SiemensX55" : "SiemensX60", profile);
        ASSERT_TRUE(on.ok) << log.all;
        MsRecItf *cards = on.itf<MsRecItf>(MSITF_CARD);
        ASSERT_NE(cards, nullptr);
        int idx = -1, n = 0;
        for (int first = 1; cards->listBeg(cards, nullptr, &idx, first) == 1; first = 0) {
            char buf[512];
            int got = cards->listRead(cards, buf, sizeof buf);
            EXPECT_NE(std::string(buf, got > 0 ? (size_t)got : 0).find("BEGIN:VCARD"), std::string::npos);
            n++;
        }
        EXPECT_EQ(n, 3) << log.all;

        MsRecItf *tones = on.itf<MsRecItf>(MSITF_TONE);
        ASSERT_NE(tones, nullptr);
        std::set<std::string> names;
        MsToneItem t = {};
        t.listInfoOnly = 1;
        int index = 0;
        for (int first = 1; tones->listBeg(tones, &t, &index, first) == 1; first = 0) names.insert(t.name);
        EXPECT_EQ(names, (std::set<std::string>{"bells.mid", "chime.mmf", "Gr\xC3\xBC\xC3\x9F" "e.mid"}));

        // A sync run opened, the folder takes the link in the middle of it,
        // the sync client takes it back for its next item.
        SyncClt *sync = on.itf<SyncClt>(MSITF_SYNCCLT);
        ASSERT_NE(sync, nullptr);
        ASSERT_EQ(sync->setDataType(sync, "vCard"), 0);
        ASSERT_EQ(sync->open(sync), 0) << log.all;
        ASSERT_EQ(sync->setAnchorType(sync, SYNC_ANCH_CC), 0);
        StrBuf *anchor = StrBuf_new(16);
        ASSERT_EQ(sync->getAnchor(sync, anchor), 0);
        EXPECT_STRNE(StrBuf_buf(anchor), "");
        StrBuf_delete(anchor);

        MsFld *fld = on.itf<MsFld>(MSITF_FLD);
        ASSERT_NE(fld, nullptr);
        MsFldItem item;
        names.clear();
        ASSERT_EQ(MsFld_cd(fld, "/"), 0);
        for (int r = MsFld_listBeg(fld, &item, nullptr); r == 1; r = MsFld_listNext(fld, &item)) names.insert(item.name);
        EXPECT_EQ(names, (std::set<std::string>{"Camera", "Misc", "Pictures", "Sounds"}));

        AbsFile *card = MemBuf_new(256, 0);
        ASSERT_EQ(sync->read(sync, "2", card), 1) << log.all;
        EXPECT_NE(SyncClt_itemText(card).find("BEGIN:VCARD"), std::string::npos);
        MemBuf_delete(card);
        EXPECT_EQ(on.plug.cleanup(), 0);
        on.ok = false;
        // Back in AT mode for the next user.
        int errNo = 0;
        EXPECT_EQ(AtTe_setAny(on.mng->atTe, "", nullptr, &errNo), 0);
    }
}

// The S45 and ME45: SiemensCore's vCard files with the plug-in's field rows,
// tones of "Ringing tone", and a folder terminal that shows the phone's own
// name encoding as UTF-8.
TEST(SiemensPluginsOnSim, S45CardsTonesAndNamesOverTheBinaryMode) {
    LogCapture log;
    PlugOnSim on("SiemensS45ME45", "siemens-s45");
    ASSERT_TRUE(on.ok) << log.all;
    MsRecItf *card = on.itf<MsRecItf>(MSITF_CARD);
    ASSERT_NE(card, nullptr);
    MsExtInfo ext;
    ASSERT_EQ(card->getExtInfo(card, &ext), 0);
    ASSERT_EQ(ext.fields.count, 9);
    EXPECT_EQ(ext.fields.rows[6].max[0], 29);
    std::set<int> cards;
    int index = -1;
    for (int first = 1; card->listBeg(card, nullptr, &index, first) == 1; first = 0) cards.insert(index);
    EXPECT_EQ(cards, (std::set<int>{0, 1}));

    MsRecItf *tones = on.itf<MsRecItf>(MSITF_TONE);
    int used = 0;
    ASSERT_EQ(tones->getRowInfo(tones, nullptr, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 2);

    MsFld *fld = on.itf<MsFld>(MSITF_FLD);
    MsFldItem item;
    std::set<std::string> names;
    ASSERT_EQ(MsFld_cd(fld, "/"), 0);
    ASSERT_EQ(MsFld_cd(fld, "Pictures"), 0);
    for (int r = MsFld_listBeg(fld, &item, nullptr); r == 1; r = MsFld_listNext(fld, &item)) names.insert(item.name);
    EXPECT_EQ(names, (std::set<std::string>{"Gr\xC3\xBC\xC3\x9F" "e.bmp", "sunset.bmp"}));
    MsRecItf *logo = on.itf<MsRecItf>(MSITF_LOGO);
    MsLogoInfo li = {};
    ASSERT_EQ(logo->getExtInfo(logo, &li), 0);
    EXPECT_EQ(li.kinds & 0x23, 0x23);
}

} // namespace
