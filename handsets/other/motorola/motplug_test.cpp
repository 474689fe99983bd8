// The six Motorola plug-ins loaded from a folder of their own: model tables,
// versions, the interface map of every type, the one-instance rules, the
// exports; and the OBEX models' folder, tones and pictures over the simulated
// V600 through "+MODE=22", the phone back in AT mode after cleanup.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/kit/testing/plugrow.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "sim/handsetsim.h"

namespace {

// What each plug-in shows, written from the model tables and interface maps.
// `answers` lists every type in 0..60 that does not answer `other`.
struct MotRow {
    const char *name;
    std::vector<const char *> models; // maker "Motorola", the model text is also the identifier
    std::map<int, int> answers;
    int other;
    int picWidth, picHeight; // the picture store's limit rows; 0: no picture limits to check
};

const std::map<int, int> kObexItfs = {{11, 0}, {12, 0}, {15, 0}, {21, 0}, {22, 0}, {31, 0}};

const MotRow kPlugs[] = {
    {"MotorolaE365", {"E365"}, {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}, {31, -94}}, -81, 160, 120},
    {"MotorolaV600",
     {"V80", "V710", "V600", "V551", "V500", "V525", "V400", "V303", "V300", "V3", "V220"},
     kObexItfs,
     -94,
     176,
     220},
    {"MotorolaC650", {"C380", "C650"}, kObexItfs, -94, 128, 128},
    {"MotorolaE398", {"A630", "A768i", "A835", "E390", "E398", "E680", "MPX200"}, kObexItfs, -94, 176, 220},
    {"MotorolaC350", {"T720", "T730", "C350", "C330", "C359"}, {{11, 0}, {12, 0}, {15, 0}}, -94, 0, 0},
    {"MotorolaV60", {"V60", "V66", "V70"}, {{12, 0}, {15, 0}}, -94, 0, 0},
};

TEST(MotorolaPlugins, ExportExactlyTheFiveEntryPoints) {
    for (const MotRow &row : kPlugs)
        EXPECT_EQ(PlugLoad_exports(PlugLoad_built(row.name)), PlugLoad_fiveEntryPoints()) << row.name;
}

TEST(MotorolaPlugins, ModelsVersionsInterfacesAndLifecycle) {
    PlugFolder dir{"libMotorola", "libGsmAtBase.so"};
    for (const MotRow &row : kPlugs) {
        SCOPED_TRACE(row.name);
        PlugLib plug(dir.lib(row.name));
        ASSERT_TRUE(plug.ok()) << QelDl_error();

        std::vector<PlugModel> models;
        for (const char *m : row.models) models.push_back({"Motorola", m, m});
        PlugRow_checkTable(plug, models);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        void *itf = nullptr;

        // Twice in a row: cleanup leaves nothing that the next init trips on.
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            PlugFixConn conn("Motorola", row.models[0]);
            PlugFixLog log;
            uint32_t identity = 0;
            ASSERT_EQ(plug.init(&conn.mng, &identity, 0), 0);
            EXPECT_EQ(identity, MSPLUG_IDENTITY);
            EXPECT_EQ(log.text.rfind("MsPlug_init BEG...\n", 0), 0u) << log.text;
            EXPECT_EQ(log.text.find("MsPlug_init OK_END\n"), log.text.size() - 19) << log.text;
            PlugRow_checkAnswers(plug, row.answers, row.other);
            if (row.picWidth) {
                MsRecItf *pics = nullptr;
                ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
                MsLogoInfo li = {};
                ASSERT_EQ(pics->getExtInfo(pics, &li), 0);
                ASSERT_EQ(li.limitCount, 5);
                for (int i = 0; i < li.limitCount; i++) {
                    EXPECT_EQ(li.limits[i].width, row.picWidth) << i;
                    EXPECT_EQ(li.limits[i].height, row.picHeight) << i;
                }
            }

            // A second init keeps the first objects.
            void *pb = nullptr, *again = nullptr;
            plug.getItf(12, &pb);
            EXPECT_EQ(plug.init(&conn.mng, nullptr, 0), -51);
            EXPECT_NE(log.text.find("MsPlug_init ERR_END (already inited)\n"), std::string::npos);
            plug.getItf(12, &again);
            EXPECT_EQ(again, pb);

            log.text.clear();
            EXPECT_EQ(plug.cleanup(), 0);
            EXPECT_EQ(log.text, "MsPlug_cleanup OK_END\n");
            EXPECT_EQ(conn.mng.itfMng->registered, 1) << "only the connection stays registered";
            log.text.clear();
            EXPECT_EQ(plug.cleanup(), 0);
            EXPECT_EQ(log.text, "MsPlug_cleanup ERR_END (already cleanuped)\n");
            EXPECT_EQ(plug.getItf(12, &itf), -51);
        }
    }
}

// The picture rows of the OBEX models, kind by kind, with every picture
// format the phone takes.
TEST(MotorolaPlugins, ObexModelsDescribeTheirPictureKinds) {
    PlugLib plug(PlugLoad_built("MotorolaV600"));
    ASSERT_TRUE(plug.ok());
    PlugFixConn conn("Motorola", "V600");
    PlugFixLog log;
    ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
    MsRecItf *pics = nullptr, *tones = nullptr;
    ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
    ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
    MsLogoInfo li = {};
    ASSERT_EQ(pics->getExtInfo(pics, &li), 0);
    EXPECT_EQ(li.kinds, 16);
    const int kinds[] = {1, 2, 32, 64, 16};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(li.limits[i].kind, kinds[i]);
        EXPECT_EQ(li.limits[i].format, 3840);
        EXPECT_EQ(li.limits[i].flag, 1);
        EXPECT_EQ(li.limits[i].bitsPerPixel, 16);
    }
    EXPECT_EQ(li.limits[5].kind, 0);
    EXPECT_EQ(std::vector<int>(li.defLimit, li.defLimit + 4), std::vector<int>({1, 16, 176, 220}));
    MsToneInfo ti = {};
    ASSERT_EQ(tones->getExtInfo(tones, &ti), 0);
    EXPECT_EQ(ti.formats, MSTONE_MID);
    EXPECT_EQ(plug.cleanup(), 0);
}

std::string readAll(MsRecItf *itf) {
    std::string out;
    char buf[300];
    for (int n; (n = itf->read(itf, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}

TEST(MotorolaPlugins, V600FolderTonesAndPicturesOverTheSwitchAndBackToAt) {
    PlugFixLog log;
    PlugFixSimConn v("v600", "Motorola", "V600");
    ASSERT_NE(v.sim, nullptr);
    {
        PlugFolder dir{"libMotorola", "libGsmAtBase.so"};
        PlugLib plug(dir.lib("MotorolaV600"));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&v.mng, nullptr, 0), 0);

        MsFld *fld = nullptr;
        ASSERT_EQ(plug.getItf(31, (void **)&fld), 0);
        MsFldItem item;
        std::map<std::string, int> root;
        for (int r = MsFld_listBeg(fld, &item, nullptr); r > 0; r = MsFld_listNext(fld, &item))
            root[item.name] = item.type == MSFLD_DIR ? -1 : (int)item.size;
        EXPECT_EQ(root, (std::map<std::string, int>{{"audio", -1}, {"picture", -1}, {"readme.txt", 24}}));
        // While the folder holds the link the AT terminal is out of the way.
        int errNo = 0;
        EXPECT_EQ(AtTe_setAny(v.mng.atTe, "", nullptr, &errNo), -261);

        // Tones: the MIDI files of /audio, listed with their contents.
        MsRecItf *tones = nullptr;
        ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
        MsToneItem ts = {};
        int used = -5, capacity = 0, index = 0;
        ASSERT_EQ(tones->getRowInfo(tones, &ts, &capacity, &used, nullptr, nullptr), 0);
        EXPECT_EQ(used, 2);
        std::map<std::string, std::string> listed;
        for (int first = 1; tones->listBeg(tones, &ts, &index, first) == 1; first = 0)
            listed[ts.name] = readAll(tones);
        EXPECT_EQ(listed, (std::map<std::string, std::string>{{"Alarm clock.mid", v.file("/audio/Alarm clock.mid")},
                                                              {"Moto.mid", v.file("/audio/Moto.mid")}}));
        // A tone is written by name (a new one goes to /audio and shows in
        // the next listing); the store does not insert.
        const char kMidi[] = "MThd\0\0\0\6\0\0\0\1\0\x60-new";
        const std::string midi(kMidi, sizeof kMidi - 1);
        MsToneItem up = {MSTONE_MID, "Neu.mid", (int32_t)midi.size(), 0};
        EXPECT_EQ(tones->writeBeg(tones, &up, -1, 1), -94);
        ASSERT_EQ(tones->writeBeg(tones, &up, -1, 0), 0);
        ASSERT_EQ(tones->write(tones, midi.data(), (int)midi.size()), (int)midi.size());
        ASSERT_EQ(tones->writeEnd(tones, &index), 0);
        EXPECT_EQ(v.file("/audio/Neu.mid"), midi);
        ASSERT_EQ(tones->getRowInfo(tones, &ts, &capacity, &used, nullptr, nullptr), 0);
        EXPECT_EQ(used, 3);

        // Pictures of every kind are the files of /picture.
        MsRecItf *pics = nullptr;
        ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
        MsLogoItem ls = {};
        ls.kind = 16;
        std::map<std::string, int> pictures;
        for (int first = 1; pics->listBeg(pics, &ls, &index, first) == 1; first = 0) pictures[ls.name] = ls.size;
        EXPECT_EQ(pictures, (std::map<std::string, int>{{"Logo.gif", 406}, {"Wallpaper.jpg", 2506}}));
        ASSERT_EQ(pics->del(pics, &ls, -1), 0);
        EXPECT_EQ(v.file(("/picture/" + std::string(ls.name)).c_str()), "<none>");

        uint64_t t0 = QelVos_virtualElapsed();
        EXPECT_EQ(plug.cleanup(), 0);
        // The switch back: 5 s before the line drops, 1 s after.
        EXPECT_GE(QelVos_virtualElapsed() - t0, 6000u);
        EXPECT_EQ(v.link->drops, 1);
    }
    EXPECT_EQ(log.text.find("MsPlug_cleanup BEG"), std::string::npos);
    // Back in AT mode: the phone answers the next user's commands.
    EXPECT_TRUE(v.answersAt());
    const std::string sent = v.received();
    EXPECT_EQ(sent.find("AT+MODE=22\n"), sent.rfind("AT+MODE=22\n")) << "one switch only";
}

// The message stores are the plug-ins' own builds: the Motorola boxes IM,
// OM and MT, not GsmAtBase's standard memories.
TEST(MotorolaPlugins, MessagesLiveInTheMotorolaBoxes) {
    const struct {
        const char *plug, *profile, *model;
    } kRows[] = {{"MotorolaV600", "v600", "V600"},
                 {"MotorolaC650", "c650", "C650"},
                 {"MotorolaE398", "e398", "E398"},
                 {"MotorolaC350", "c350", "C350"}};
    PlugFolder dir{"libMotorola", "libGsmAtBase.so"};
    for (const auto &row : kRows) {
        SCOPED_TRACE(row.plug);
        PlugFixLog log;
        PlugFixSimConn v(row.profile, "Motorola", row.model);
        ASSERT_NE(v.sim, nullptr);
        PlugLib plug(dir.lib(row.plug));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&v.mng, nullptr, 0), 0);
        MsRecItf *sms = nullptr;
        ASSERT_EQ(plug.getItf(11, (void **)&sms), 0);
        HandsetSim_clearReceived(v.sim);
        int capacity = -1, used = -1;
        EXPECT_EQ(sms->getRowInfo(sms, nullptr, &capacity, &used, nullptr, nullptr), 0);
        const std::string sent = v.received();
        for (const char *box : {"+CPMS=\"IM\"", "+CPMS=\"OM\"", "+CPMS=\"MT\""})
            EXPECT_NE(sent.find(box), std::string::npos) << box << " in " << sent;
        EXPECT_EQ(sent.find("+CPMS=\"SM\""), std::string::npos) << sent;
        EXPECT_GT(capacity, 0);
        EXPECT_EQ(plug.cleanup(), 0);
    }
}

} // namespace
