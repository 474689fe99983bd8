// The Philips plug-ins (their tables are in the other brands' table test):
// tone and picture records, the folder of the flat ROZA store, the 855's
// phonebook quirks, and Philips855 over the simulated 855.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "handsets/other/philips/phifld.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/testing/fakesock.h"
#include "sim/handsetsim.h"

namespace {

struct PlugRow {
    const char *name, *model;
};
const PlugRow kPlugs[] = {{"Philips855", "855"}, {"Philips535", "535"}, {"Philips530", "530"}};

// Tones and pictures as every Philips phone takes them (the plug-ins' tables
// are in the other brands' table test).
TEST(PhilipsPlugins, ToneAndPictureRecords) {
    PlugFolder dir{"libPhilips", "libGsmAtBase.so"};
    for (const PlugRow &row : kPlugs) {
        SCOPED_TRACE(row.name);
        PlugLib plug(dir.lib(row.name));
        ASSERT_TRUE(plug.ok()) << QelDl_error();
        PlugFixConn conn("Philips", row.model);
        PlugFixLog log;
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        MsRecItf *pics = nullptr;
        ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
        MsLogoInfo li = {};
        ASSERT_EQ(pics->getExtInfo(pics, &li), 0);
        EXPECT_EQ(li.kinds, 1);
        ASSERT_EQ(li.limitCount, 1);
        EXPECT_EQ(li.limits[0].format, 1024);
        EXPECT_EQ(li.limits[0].width * 1000 + li.limits[0].height, 128160);
        EXPECT_EQ(li.limits[0].bitsPerPixel, 16);
        MsToneInfo ti = {};
        MsRecItf *tones = nullptr;
        ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
        ASSERT_EQ(tones->getExtInfo(tones, &ti), 0);
        EXPECT_EQ(ti.formats, MSTONE_MID);
        EXPECT_EQ(plug.cleanup(), 0);
        // Nothing went to the phone: every object takes the link only when used.
        int len = -1;
        FakeSock_sent(conn.fs, &len);
        EXPECT_EQ(len, 0);
    }
}

// The phone keeps its files by name alone: the folder has nothing to list
// and every folder is the one, without a word to the phone; the CONNECT
// names the store "ROZA" with its zero byte.
TEST(PhilipsFolder, ListsEmptyAndChangesFolderWithoutThePhone) {
    FakeSock *fs = FakeSock_new();
    ObxFldTe *t = PhiFld_new(nullptr, FakeSock_sock(fs));
    ASSERT_NE(t, nullptr);
    MsFld *f = ObxFldTe_toMsFld(t);
    MsFldItem item;
    for (const char *dir : {"/", "audio", "..", "image", "no such folder"}) EXPECT_EQ(MsFld_cd(f, dir), 1) << dir;
    EXPECT_EQ(MsFld_listBeg(f, &item, nullptr), 0);
    EXPECT_EQ(MsFld_listBeg(f, &item, "audio"), 0);
    EXPECT_EQ(MsFld_listNext(f, &item), 0);
    int len = -1;
    FakeSock_sent(fs, &len);
    EXPECT_EQ(len, 0);
    ASSERT_EQ(t->targetLen, 5);
    EXPECT_EQ(std::string((const char *)t->target, 5), std::string("ROZA\0", 5));
    ObxFldTe_delete(t);
    FakeSock_delete(fs);
}

struct PrefCase {
    const char *name, *in, *out;
};
const PrefCase kPrefCases[] = {
    {"PREF after the kind", "TEL;CELL;PREF:+3161\r\n", "TEL;CELL:+3161\r\n"},
    {"PREF before the kind", "TEL;PREF;HOME:+3130\r\n", "TEL;HOME:+3130\r\n"},
    {"PREF alone", "TEL;PREF:+3110\r\n", "TEL:+3110\r\n"},
    {"lower case, between two", "tel;work;pref;voice:1\r\n", "tel;work;voice:1\r\n"},
    {"TYPE=PREF", "TEL;TYPE=PREF;CELL:2\r\n", "TEL;CELL:2\r\n"},
    {"the value is not touched", "TEL;CELL:PREF;PREF:3\r\n", "TEL;CELL:PREF;PREF:3\r\n"},
    {"other lines keep PREF", "EMAIL;PREF:a@b\r\nNOTE:PREF:\r\nTELEX;PREF:9\r\n",
     "EMAIL;PREF:a@b\r\nNOTE:PREF:\r\nTELEX;PREF:9\r\n"},
    {"a word that only begins with PREF", "TEL;PREFERRED;CELL:4\r\n", "TEL;PREFERRED;CELL:4\r\n"},
    {"last line without an end", "N:x\r\nTEL;PREF;CELL:5", "N:x\r\nTEL;CELL:5"},
};

TEST(PhilipsVcf, TelLinesLosePrefAndStayValid) {
    for (const PrefCase &c : kPrefCases) {
        std::string card = c.in;
        PhiVcf_dropTelPref(card);
        EXPECT_EQ(card, c.out) << c.name;
    }
}

TEST(PhilipsVcf, FieldRowsAndCountsAsThePhoneMeansThem) {
    McInfo *info = McInfo_new(16);
    ASSERT_NE(info, nullptr);
    const VcfFieldInfo rows[] = {
        {3, 0, {20}},     {5, 0x2, {20}},   {5, 0x1, {20}}, {5, 0x100 | 0x80, {20}}, {5, 0x400, {20}},
        {5, 0x200, {20}}, {5, 0x800, {20}}, {5, 0, {20}},   {6, 0x1, {60}},          {12, 0, {100}},
    };
    struct CountCase {
        int used, want;
    };
    // The phone counts its own card; nothing is ever reported below 0.
    for (CountCase cc : {CountCase{4, 3}, CountCase{1, 0}, CountCase{0, 0}, CountCase{-1, -1}}) {
        info->fieldCount = (int)(sizeof rows / sizeof rows[0]);
        for (int i = 0; i < info->fieldCount; i++) info->fields[i] = rows[i];
        info->used = cc.used;
        PhiVcf_philips855.infoRead(info);
        EXPECT_EQ(info->used, cc.want) << cc.used;
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < info->fieldCount; i++) got.push_back({info->fields[i].type, info->fields[i].params});
        EXPECT_EQ(got, (std::vector<std::pair<int, int>>{
                           {3, 0}, {5, 0x802}, {5, 0x801}, {5, 0x140}, {5, 0x440}, {5, 0x240}, {6, 0x41}, {12, 0}}));
        EXPECT_EQ(info->fields[1].max[0], 20);
    }
    McInfo_delete(info);
}

std::string readAll(MsRecItf *itf) {
    std::string out;
    char buf[300];
    for (int n; (n = itf->listRead(itf, buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}

// Messages live in the SIM. The 855 has no +CMGL: its listing reads index
// by index; the 530's own terminal stores with the length alone
// ("+CMGW=<len>", no status) and chooses "SM" before it reads.
TEST(PhilipsPlugins, MessagesInTheSimOverTheSimulatedPhones) {
    struct Row {
        const char *plug, *profile, *model;
        bool store;               // store one message, else list them all
        const char *sent;         // a command the phone must have seen ...
        const char *neverSent;    // ... and one it must not
    } rows[] = {
        {"Philips855", "philips-855", "855", false, "AT+CMGR=3\n", "+CMGL"},
        {"Philips530", "philips-530", "530", true, "AT+CPMS=\"SM\"\nAT+CMGR=", "+CMGW=28,"},
    };
    PlugFolder dir{"libPhilips", "libGsmAtBase.so"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.plug);
        PlugFixSimConn c(row.profile, "Philips", row.model);
        PlugFixLog log;
        PlugLib plug(dir.lib(row.plug));
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);
        MsRecItf *sms = nullptr;
        ASSERT_EQ(plug.getItf(11, (void **)&sms), 0);
        if (row.store) {
            MsSmsSubmit m = {};
            snprintf(m.number, sizeof m.number, "%s", "+31612345678");
            snprintf(m.text, sizeof m.text, "%s", "kept in the SIM");
            ASSERT_EQ(sms->writeBeg(sms, nullptr, 0, 1), 0);
            ASSERT_EQ(sms->write(sms, &m, sizeof m), (int)sizeof m);
            int index = -2;
            ASSERT_EQ(sms->writeEnd(sms, &index), 0);
            ASSERT_GT(index, 0);
            // The phone has it, as a message not yet sent.
            ASSERT_EQ(sms->readBeg(sms, nullptr, index), 1);
            MsSmsRec rec = {};
            ASSERT_EQ(sms->read(sms, &rec, sizeof rec), (int)sizeof rec);
            EXPECT_STREQ(rec.text, "kept in the SIM");
            EXPECT_EQ(rec.stat, 2);
            std::string seen = c.received();
            size_t w = seen.find("AT+CMGW=");
            ASSERT_NE(w, std::string::npos);
            EXPECT_EQ(seen.substr(w, seen.find('\n', w) - w), "AT+CMGW=28");
        } else {
            std::vector<std::string> texts;
            int idx = -1;
            MsSmsRec rec;
            for (int first = 1; sms->listBeg(sms, nullptr, &idx, first) == 1; first = 0) {
                ASSERT_EQ(sms->listRead(sms, &rec, sizeof rec), (int)sizeof rec);
                texts.push_back(rec.text);
            }
            EXPECT_EQ(texts, (std::vector<std::string>{"Hello from the simulator", "Grüße aus Köln – Ελένη",
                                                        "Price: 5€ [net] {ok}"}));
        }
        std::string seen = c.received();
        EXPECT_NE(seen.find(row.sent), std::string::npos) << seen;
        EXPECT_EQ(seen.find(row.neverSent), std::string::npos) << seen;
        EXPECT_EQ(plug.cleanup(), 0);
    }
}

TEST(PhilipsPlugins, Philips855OverTheSimulatedPhone) {
    PlugFixSimConn c("philips-855", "Philips", "855");
    PlugFixLog log;
    PlugFolder dir{"libPhilips", "libGsmAtBase.so"};
    PlugLib plug(dir.lib("Philips855"));
    ASSERT_TRUE(plug.ok());
    ASSERT_EQ(plug.init(&c.mng, nullptr, 0), 0);

    // The tone folder lists as empty and goes nowhere: nothing is asked of
    // the phone but the switch.
    MsRecItf *tones = nullptr;
    ASSERT_EQ(plug.getItf(21, (void **)&tones), 0);
    MsToneItem sel = {};
    int used = -5;
    ASSERT_EQ(tones->getRowInfo(tones, &sel, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 0);
    EXPECT_NE(c.received().find("AT+CPROT=0"), std::string::npos);

    // A ring tone goes into the flat store by its name alone.
    const std::string tune = "MThd tune for the flat store";
    snprintf(sel.name, sizeof sel.name, "%s", "door.mid");
    sel.format = MSTONE_MID;
    sel.size = (int)tune.size();
    ASSERT_EQ(tones->writeBeg(tones, &sel, 0, 0), 0);
    ASSERT_EQ(tones->write(tones, tune.data(), (int)tune.size()), (int)tune.size());
    ASSERT_EQ(tones->writeEnd(tones, nullptr), 0);
    char got[256] = {};
    ASSERT_EQ(HandsetSim_fsRead(c.sim, "/door.mid", got, sizeof got), (int)tune.size());
    EXPECT_EQ(std::string(got, tune.size()), tune);
    // and comes back by name.
    ASSERT_EQ(tones->readBeg(tones, &sel, 0), 1);
    std::string back;
    char buf[64];
    for (int n; (n = tones->read(tones, buf, sizeof buf)) > 0;) back.append(buf, n);
    EXPECT_EQ(back, tune);

    // The phonebook: the vCard store takes the link over the same switch.
    MsRecItf *cards = nullptr;
    ASSERT_EQ(plug.getItf(13, (void **)&cards), 0);
    int capacity = 0;
    ASSERT_EQ(cards->getRowInfo(cards, nullptr, &capacity, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 3); // four on the phone, one of them its own
    MsExtInfo ext = {};
    ASSERT_EQ(cards->getExtInfo(cards, &ext), 0);
    std::vector<int> telParams;
    for (int i = 0; i < ext.fields.count; i++)
        if (ext.fields.rows[i].type == 5) telParams.push_back(ext.fields.rows[i].params);
    EXPECT_EQ(telParams, (std::vector<int>{0x802, 0x801, 0x140, 0x440, 0x240}));

    std::vector<std::string> listed;
    int idx = -1;
    for (int first = 1; cards->listBeg(cards, nullptr, &idx, first) == 1; first = 0) listed.push_back(readAll(cards));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].find("Owner"), std::string::npos);
    EXPECT_NE(listed[0].find("TEL;CELL:+31687654321"), std::string::npos);
    EXPECT_NE(listed[1].find("TEL;HOME:+31301234567"), std::string::npos);
    EXPECT_NE(listed[2].find("TEL:+31101234567"), std::string::npos);
    EXPECT_NE(listed[2].find("NOTE:PREF: nicht anrufen"), std::string::npos);
    for (const std::string &card : listed) EXPECT_EQ(card.find(";PREF"), std::string::npos) << card;
    EXPECT_NE(log.text.find("map-tab-size=3\n"), std::string::npos);
    // An outside vCard reader takes every listed card, numbers and all.
    char path[] = "/tmp/phicardsXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    for (const std::string &card : listed) ASSERT_EQ(write(fd, card.data(), card.size()), (ssize_t)card.size());
    close(fd);
    std::string cmd = std::string("/usr/bin/python3 -c \"import sys, vobject\n"
                                  "for c in vobject.readComponents(open(sys.argv[1]).read()):\n"
                                  "  print(c.n.value.family, *[t.value for t in c.contents.get('tel', [])])\" ") +
                      path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string parsed;
    char line[256];
    while (fgets(line, sizeof line, p)) parsed += line;
    EXPECT_EQ(pclose(p), 0) << parsed;
    unlink(path);
    EXPECT_EQ(parsed, "de Vries +31687654321 +31201234567\nBakker +31301234567 +31307654321 +31650000000\n"
                      "Öztürk +31101234567\n");

    // Cleanup brings the phone back to AT commands.
    EXPECT_EQ(plug.cleanup(), 0);
    int errNo = 0;
    EXPECT_EQ(AtTe_setAny(c.mng.atTe, "", nullptr, &errNo), 0);
}

} // namespace
