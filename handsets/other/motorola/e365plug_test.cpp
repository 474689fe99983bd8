// MotorolaE365 loaded as the connection manager loads it, against the
// simulated E365 (whose transfers run lrzsz): its exports, model table and
// interface map, ring tones and pictures moved both ways, names that would
// leave their folder, and the message store's pause and refused storage.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "gsmat/msmng.h"
#include "msoth/msdefs.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msplug.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"

namespace {

std::string hostFile301();

// Reads a file from the simulated E365's data set in the source tree. If the file is missing, the
// result is an empty string.
std::string dataFile(const std::string &rel) {
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/sim/data/e365-files/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The stored contents of /PB/301.vcf; the out-of-range writes must leave that file unchanged.
std::string hostFile301() { return dataFile("PB/301.vcf"); }


// Each test gets a fresh simulated E365 on a socket pair, an AT terminal with echo off, an
// interface manager, and captured output in log, which tests search for the plug-in's messages.
class MotorolaE365Plug : public ::testing::Test {
  protected:
    HandsetSim *sim = nullptr;
    Qel232 *link = nullptr;
    MsMng conn;
    std::string log;
    // Counted by the RING handler registered in SetUp.
    int rings = 0;
    PlugLib plug{PlugLoad_built("MotorolaE365")};

    void SetUp() override {
        // With the virtual clock, the message store's 1000 ms pause costs no real time and can be
        // measured with QelVos_virtualElapsed.
        QelVos_useVirtualClock(0);
        Stdout_setHook([](const char *text, void *ctx) { *static_cast<std::string *>(ctx) += text; }, &log);
        Stdout_enable(0);
        ASSERT_TRUE(plug.ok());
        sim = HandsetSim_new("e365");
        ASSERT_NE(sim, nullptr);
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        // Zeroes every connection field not set below, such as irmcMode and irdaLink, before the
        // plug-in reads them.
        memset(&conn, 0, sizeof conn);
        conn.sock = Qel232_toSock(link);
        Sock_setOptInt(conn.sock, SOCKOPT_RXTIMEOUT, 3000);
        conn.atTe = AtTe_new(conn.sock);
        conn.itfMng = ItfMng_new(12);
        int errNo = 0;
        // Echo is switched off and checked before any test uses the plug-in.
        ASSERT_EQ(AtTe_setAny(conn.atTe, "E0", nullptr, &errNo), 0);
        // The connection object takes RING on every AT link it opens.
        AtTe_regCeEventHandle(conn.atTe, "RING", &rings,
                              [](void *owner, const char *) { ++*static_cast<int *>(owner); });
    }
    void TearDown() override {
        // Cleans up the plug-in first, then deletes the AT terminal before the link it runs on,
        // and the link before the simulation behind it.
        if (plug.cleanup) plug.cleanup();
        ItfMng_delete(conn.itfMng);
        AtTe_delete(conn.atTe);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        Stdout_enable(1);
        Stdout_setHook(nullptr, nullptr);
        QelVos_setClock(nullptr);
    }
    // Records a failure when the interface is refused but still returns the pointer, which is null
    // then.
    MsRecItf *itf(int type) {
        void *p = nullptr;
        EXPECT_EQ(plug.getItf(type, &p), 0) << type;
        return static_cast<MsRecItf *>(p);
    }
    std::string phoneFile(const char *path) {
        char buf[65536];
        int n = HandsetSim_fsRead(sim, path, buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(buf, (size_t)n);
    }
    // A store's whole listing: names and formats.
    std::string listing(MsRecItf *store, void *sel, char *name, int32_t *format) {
        std::string out;
        int index = 0;
        for (int r = store->listBeg(store, sel, &index, 1); r == 1; r = store->listBeg(store, sel, &index, 0))
            out += std::string(name) + ":" + std::to_string(*format) + " ";
        return out;
    }
};

TEST_F(MotorolaE365Plug, ExportsExactlyTheFiveEntryPoints) {
    EXPECT_EQ(PlugLoad_exports(PlugLoad_built("MotorolaE365")), PlugLoad_fiveEntryPoints());
}

TEST_F(MotorolaE365Plug, ModelsVersionAndTheInterfaceMap) {
    const char *category = nullptr;
    const MsModelRow *rows = nullptr;
    // 1 is the row count of kRows.
    ASSERT_EQ(plug.getSupp(&category, &rows), 1);
    EXPECT_STREQ(category, "Other");
    EXPECT_STREQ(rows[0].maker, "Motorola");
    EXPECT_STREQ(rows[0].model, "E365");
    EXPECT_STREQ(rows[0].modelId, "E365");
    int v[3] = {0, 0, 0};
    plug.getVer(&v[0], &v[1], &v[2]);
    // Packs the three version numbers into one value: 1, 0, 0 gives 100.
    EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 100);
    void *out = nullptr;
    // Until init, getItf answers ERR_SYSTEM.
    EXPECT_EQ(plug.getItf(MSITF_INFO, &out), ERR_SYSTEM) << "before init";

    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    EXPECT_NE(log.find("MsPlug_init BEG...\n"), std::string::npos);
    // PLUGKIT_AGAIN_REFUSE makes a second init fail with ERR_SYSTEM.
    EXPECT_EQ(plug.init(&conn, nullptr, 0), ERR_SYSTEM);
    struct Row {
        int type, want;
    } map[] = {{MSITF_SMS, 0},          {MSITF_INFO, 0},        {MSITF_TONE, 0}, {MSITF_LOGO, 0},
               {MSITF_FLD, ERR_NOTSUPP}, {MSITF_PB, 0},           {MSITF_CARD, 0},
               {MSITF_GRP, ERR_ARG},     {0, ERR_ARG},           {60, ERR_ARG}};
    for (const Row &r : map) {
        // A non-null start value lets each row check that a failure clears the result and a
        // success sets it.
        out = (void *)&out;
        EXPECT_EQ(plug.getItf(r.type, &out), r.want) << r.type;
        EXPECT_EQ(out != nullptr, r.want == 0) << r.type;
    }
    EXPECT_EQ(plug.cleanup(), 0);
    EXPECT_NE(log.find("MsPlug_cleanup OK_END\n"), std::string::npos);
    // A second cleanup only logs "already cleanuped".
    plug.cleanup();
    EXPECT_NE(log.find("already cleanuped"), std::string::npos);
}

TEST_F(MotorolaE365Plug, TonesAreListedReadReplacedAndDeletedInTheirFolderOnly) {
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    MsRecItf *tone = itf(MSITF_TONE);
    ASSERT_NE(tone, nullptr);
    int bits = 0;
    tone->getOpSupp(tone, &bits);
    EXPECT_EQ(bits, 0x9D);
    MsToneInfo info{};
    EXPECT_EQ(tone->getExtInfo(tone, &info), 0);
    // 6 is MSTONE_MID | MSTONE_MMF. The listing shows MID as 2, which leaves 4 for MMF.
    EXPECT_EQ(info.formats, 6);

    MsToneItem sel{};
    sel.listInfoOnly = 1;
    EXPECT_EQ(listing(tone, &sel, sel.name, &sel.format), "Ring.mid:2 ");
    // Listing a tone must not set off the RING handler.
    EXPECT_EQ(rings, 0) << "a listed tone is no incoming call";
    snprintf(sel.name, sizeof sel.name, "Ring.mid");
    // Index -1 makes the tone store find the file by sel.name.
    EXPECT_EQ(tone->readBeg(tone, &sel, -1), 1);
    std::string got;
    char buf[256];
    for (int n; (n = tone->read(tone, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
    EXPECT_EQ(got, dataFile("Melody/Ring.mid"));

    const std::string fresh = "MThd new tone";
    snprintf(sel.name, sizeof sel.name, "New.mid");
    sel.size = (int32_t)fresh.size();
    // With the last argument at 1 the store refuses with ERR_NOTSUPP; with 0 it writes by name,
    // replacing or creating the file.
    EXPECT_EQ(tone->writeBeg(tone, &sel, -1, 1), ERR_NOTSUPP) << "replacement only";
    ASSERT_EQ(tone->writeBeg(tone, &sel, -1, 0), 0);
    EXPECT_EQ(tone->write(tone, fresh.data(), (int)fresh.size()), (int)fresh.size());
    int index = 0;
    EXPECT_EQ(tone->writeEnd(tone, &index), 0);
    EXPECT_EQ(phoneFile("/Melody/New.mid"), fresh);
    EXPECT_EQ(listing(tone, &sel, sel.name, &sel.format), "New.mid:2 Ring.mid:2 ");

    // Each name would leave /Melody or name no file, so each is refused with ERR_ARG. The check
    // below shows /PB/001.vcf is still there.
    for (const char *bad : {"../PB/001.vcf", "..", "a/b.mid", "a\\b.mid", ""}) {
        snprintf(sel.name, sizeof sel.name, "%s", bad);
        EXPECT_EQ(tone->del(tone, &sel, -1), ERR_ARG) << bad;
    }
    EXPECT_NE(phoneFile("/PB/001.vcf"), "<none>");
    snprintf(sel.name, sizeof sel.name, "New.mid");
    EXPECT_EQ(tone->del(tone, &sel, -1), 0);
    EXPECT_EQ(phoneFile("/Melody/New.mid"), "<none>");
}

TEST_F(MotorolaE365Plug, PicturesOfBothKindsWithTheJpegDefault) {
    // A file whose extension is no picture format. The listing shows it as 1024, the JPEG format
    // kMediaRules sets as the default.
    ASSERT_EQ(HandsetSim_fsWrite(sim, "/Picture/x.abc", "abc", 3), 0);
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    MsRecItf *logo = itf(MSITF_LOGO);
    ASSERT_NE(logo, nullptr);
    MsLogoInfo info{};
    EXPECT_EQ(logo->getExtInfo(logo, &info), 0);
    // 17 is kind 1 (/Picture) plus kind 16 (the camera album).
    EXPECT_EQ(info.kinds, 17);
    ASSERT_EQ(info.limitCount, 5);
    EXPECT_EQ(info.limits[3].kind, 64);
    // 3328 is kPictureFormats. With JPG as 1024 and GIF as 2048, as the listing shows, the
    // remaining 256 is WBMP.
    EXPECT_EQ(info.limits[4].format, 3328);

    MsLogoItem sel{};
    int cap = 0, used = 0, first = 0, last = 0;
    sel.kind = 64;
    // Kind 64 has a limit row but no folder, so getRowInfo refuses it. The picture kind counts
    // Logo.gif and x.abc.
    EXPECT_EQ(logo->getRowInfo(logo, &sel, &cap, &used, &first, &last), ERR_NOTSUPP);
    sel.kind = MSLOGO_KIND_PICTURE;
    EXPECT_EQ(logo->getRowInfo(logo, &sel, &cap, &used, &first, &last), 0);
    EXPECT_EQ(used, 2);
    sel.listInfoOnly = 1;
    EXPECT_EQ(listing(logo, &sel, sel.name, &sel.format), "Logo.gif:2048 x.abc:1024 ");
    sel.kind = MSLOGO_KIND_PHOTO;
    sel.listInfoOnly = 0;
    int index = 0;
    // The photo kind lists /Dcim/Album01, and listRead returns the file's bytes.
    ASSERT_EQ(logo->listBeg(logo, &sel, &index, 1), 1);
    EXPECT_STREQ(sel.name, "Photo001.jpg");
    std::string got;
    char buf[1024];
    for (int n; (n = logo->listRead(logo, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
    EXPECT_EQ(got, dataFile("Dcim/Album01/Photo001.jpg"));

    // The album takes uploads too.
    snprintf(sel.name, sizeof sel.name, "Shot.jpg");
    sel.size = 4;
    ASSERT_EQ(logo->writeBeg(logo, &sel, -1, 0), 0);
    logo->write(logo, "JPEG", 4);
    EXPECT_EQ(logo->writeEnd(logo, &index), 0);
    EXPECT_EQ(phoneFile("/Dcim/Album01/Shot.jpg"), "JPEG");
}

TEST_F(MotorolaE365Plug, MessagesPauseAfterEverySendAndThePhoneMemoryIsRefused) {
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    MsRecItf *sms = itf(MSITF_SMS);
    ASSERT_NE(sms, nullptr);
    // Storing messages in phone memory is refused.
    EXPECT_EQ(sms->setWorkStor(sms, MS_STOR_ME), ERR_NOTSUPP);
    MsSmsSubmit sub{};
    snprintf(sub.number, sizeof sub.number, "+491761234567");
    snprintf(sub.text, sizeof sub.text, "hello");
    // The pause follows every send, and the phone's answer comes back after
    // it: the message reference it gave, or its refusal.
    struct SendCase {
        const char *name;
        const char *reply; // to "+CMGS"; NULL: the phone's own
        int want;
    } cases[] = {
        {"taken", nullptr, 42},
        {"refused by the network", "\r\n+CMS ERROR: 38\r\n", ERR_REFUSED},
    };
    char answer[64];
    // The phone's message reference is set to 41, so the accepted send returns the next one, 42.
    ASSERT_EQ(HandsetSim_control(sim, "set mr 41", answer, sizeof answer), 0);
    for (const SendCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply replaces the phone's own answer to "+CMGS".
        if (c.reply) HandsetSim_setReply(sim, "+CMGS", c.reply, 1);
        uint64_t before = QelVos_virtualElapsed();
        log.clear();
        EXPECT_EQ(sms->send(sms, 0, &sub), c.want);
        // Both the accepted and the refused send take at least the 1000 ms pause on the virtual
        // clock.
        EXPECT_GE(QelVos_virtualElapsed() - before, 1000u);
        EXPECT_NE(log.find("send message delay 1000ms...\n"), std::string::npos);
    }
    // A message whose PDU does not decode is a parse error, not an empty index.
    HandsetSim_setReply(sim, "+CMGR=3", "\r\n+CMGR: 1,,5\r\n07ZZ\r\n\r\nOK\r\n", -1);
    EXPECT_EQ(sms->readBeg(sms, nullptr, 3), ERR_PARSE);
}

// One contact store's whole listing: index and vCard text.
std::vector<std::pair<int, std::string>> contacts(MsRecItf *pb, int *result) {
    std::vector<std::pair<int, std::string>> out;
    int index = 0;
    int r = pb->listBeg(pb, nullptr, &index, 1);
    while (r == 1) {
        std::string card;
        char buf[100];
        for (int n; (n = pb->listRead(pb, buf, sizeof buf)) > 0;) card.append(buf, (size_t)n);
        out.push_back({index, card});
        r = pb->listBeg(pb, nullptr, &index, 0);
    }
    *result = r;
    return out;
}

// The card is read only when readBeg returns 1; otherwise it stays empty and result holds the
// failure.
std::string readCard(MsRecItf *pb, int index, int *result) {
    *result = pb->readBeg(pb, nullptr, index);
    std::string card;
    char buf[100];
    if (*result == 1)
        for (int n; (n = pb->read(pb, buf, sizeof buf)) > 0;) card.append(buf, (size_t)n);
    return card;
}

// A last argument of 0 replaces the entry at index. write's count is ignored, and writeEnd's
// result is returned.
int writeCard(MsRecItf *pb, int index, const std::string &card) {
    int r = pb->writeBeg(pb, nullptr, index, 0);
    if (r < 0) return r;
    pb->write(pb, card.data(), (int)card.size());
    int at = 0;
    return pb->writeEnd(pb, &at);
}

// python3-vobject reads a vCard: "N|TEL,TEL|EMAIL" of what it parsed, or its complaint.
std::string vobjectView(const std::string &card) {
    char tmpl[] = "/tmp/e365-vcard-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return "<no temp file>";
    if (::write(fd, card.data(), card.size()) < 0) return "<write>";
    close(fd);
    std::string cmd = std::string("/usr/bin/python3 -c \"import sys, vobject\n"
                                  "c = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
                                  "n = c.n.value if hasattr(c, 'n') else ''\n"
                                  "tels = ','.join(t.value for t in c.contents.get('tel', []))\n"
                                  "mails = ','.join(m.value for m in c.contents.get('email', []))\n"
                                  "print('%s %s|%s|%s' % (n.given, n.family, tels, mails) if n else '|%s|%s' % (tels, mails))\" ") +
                      tmpl + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    unlink(tmpl);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(MotorolaE365Plug, PhoneAndSimContactsAreTheFilesOnEitherSideOf300) {
    // A vCard file without a number, under a name that is not an index; the listing must skip it.
    ASSERT_EQ(HandsetSim_fsWrite(sim, "/PB/abc.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n", 24), 0);
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    MsRecItf *phone = itf(MSITF_CARD), *simPb = itf(MSITF_PB);
    ASSERT_NE(phone, nullptr);
    ASSERT_NE(simPb, nullptr);
    int stor = 0;
    phone->getWorkStor(phone, &stor);
    EXPECT_EQ(stor, MS_STOR_ME);
    simPb->getWorkStor(simPb, &stor);
    EXPECT_EQ(stor, MS_STOR_SM);

    int r = 0;
    auto mine = contacts(phone, &r);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(mine.size(), 2u) << "a vCard file without a number is no entry";
    EXPECT_EQ(mine[0].first, 1);
    // Phone contacts are indexes 1 to 300. The SIM's index 1 is file 301, so the phone listing
    // ends at 300.
    EXPECT_EQ(mine[1].first, 300);
    EXPECT_EQ(vobjectView(mine[0].second), "Anna Schmidt|+491761234567|anna@example.org");
    auto onSim = contacts(simPb, &r);
    ASSERT_EQ(onSim.size(), 1u);
    EXPECT_EQ(onSim[0].first, 1);
    EXPECT_EQ(vobjectView(onSim[0].second), " Bob|030123456|");
    int cap = 0, used = 0, first = 0, last = 0;
    EXPECT_EQ(phone->getRowInfo(phone, nullptr, &cap, &used, &first, &last), 0);
    // The phone store covers indexes 1 to 300.
    EXPECT_EQ(cap, 300);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 300);
    MsExtInfo ext{};
    EXPECT_EQ(simPb->getExtInfo(simPb, &ext), 0);
    EXPECT_EQ(ext.fields.count, 2);
    // The SIM store logs its name length while reporting its fields.
    EXPECT_NE(log.find("maxName: 16"), std::string::npos);
}

TEST_F(MotorolaE365Plug, ContactsAreWrittenForThePhoneAndOnlyInsideTheirStore) {
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    MsRecItf *phone = itf(MSITF_CARD), *simPb = itf(MSITF_PB);
    const std::string noTel = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Weber;Jan\r\nEMAIL:jan@example.org\r\nEND:VCARD\r\n";
    EXPECT_EQ(simPb->writeBeg(simPb, nullptr, 5, 1), ERR_NOTSUPP) << "replacement only";
    EXPECT_EQ(writeCard(simPb, 5, noTel), 0);
    std::string file = phoneFile("/PB/305.vcf");
    // The stored file gains an empty TEL line and an FN made from N, but vobject still reads the
    // card with no number.
    EXPECT_NE(file.find("TEL;CELL;VOICE:\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("FN:Jan Weber"), std::string::npos) << file;
    EXPECT_EQ(vobjectView(file), "Jan Weber||jan@example.org");
    int r = 0;
    EXPECT_EQ(vobjectView(readCard(simPb, 5, &r)), "Jan Weber||jan@example.org");
    EXPECT_EQ(r, 1);
    int cap = 0, used = 0, first = 0, last = 0;
    EXPECT_EQ(simPb->getRowInfo(simPb, nullptr, &cap, &used, &first, &last), 0);
    // SIM index 5 is /PB/305.vcf. Together with 301 the count is 2, out of a capacity of 250.
    EXPECT_EQ(used, 2) << "the SIM's count follows the files above 300";
    EXPECT_EQ(cap, 250);

    // Indexes outside the store would hit the other store's files or name none.
    struct Bad {
        MsRecItf *store;
        int index;
    } bad[] = {{phone, 301}, {phone, 0}, {phone, -5}, {simPb, 0}, {simPb, -5}, {simPb, 700}};
    for (const Bad &b : bad) {
        // All three calls refuse each index with ERR_RANGE.
        EXPECT_EQ(b.store->writeBeg(b.store, nullptr, b.index, 0), ERR_RANGE) << b.index;
        EXPECT_EQ(b.store->readBeg(b.store, nullptr, b.index), ERR_RANGE) << b.index;
        EXPECT_EQ(b.store->del(b.store, nullptr, b.index), ERR_RANGE) << b.index;
    }
    // /PB/301.vcf is unchanged by all the refused calls.
    EXPECT_EQ(phoneFile("/PB/301.vcf"), hostFile301());

    // An entry the phone does not have is an error, never an empty contact.
    EXPECT_LT(phone->readBeg(phone, nullptr, 7), 0);
    // Deleting the phone's last index removes /PB/300.vcf.
    EXPECT_EQ(phone->del(phone, nullptr, 300), 0);
    EXPECT_EQ(phoneFile("/PB/300.vcf"), "<none>");
}

TEST_F(MotorolaE365Plug, AContactThePhoneWillNotOverwriteIsReplacedNotLost) {
    ASSERT_EQ(plug.init(&conn, nullptr, 0), 0);
    MsRecItf *phone = itf(MSITF_CARD);
    char out[64];
    // The phone now refuses to overwrite; the store deletes the old file and writes it again, as
    // the log line below shows.
    HandsetSim_control(sim, "pctl refuse 1", out, sizeof out);
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Schmidt;Anna\r\nTEL:+4930999\r\nEND:VCARD\r\n";
    EXPECT_EQ(writeCard(phone, 1, card), 0);
    EXPECT_NE(log.find("not overwritten, deleted and written again"), std::string::npos);
    HandsetSim_control(sim, "pctl refuse 0", out, sizeof out);
    EXPECT_NE(phoneFile("/PB/001.vcf").find("+4930999"), std::string::npos);

    // A failed upload leaves the old contact in place.
    HandsetSim_control(sim, "pctl refuse 1", out, sizeof out);
    // The write still returns 0 while the phone refuses, and /PB/002.vcf is still there
    // afterwards.
    EXPECT_EQ(writeCard(phone, 2, card), 0);
    EXPECT_NE(phoneFile("/PB/002.vcf"), "<none>");
}

// The host's way in: MsMng_connect over the simulated E365's pty (a cable on
// COM5), the plug-in on that connection, files and contacts both ways.
TEST(MotorolaE365Host, TonesPicturesAndContactsBothWaysOverMsMngConnect) {
    QelVos_useVirtualClock(0);
    Stdout_enable(0);
    HandsetSim *sim = HandsetSim_new("e365");
    ASSERT_NE(sim, nullptr);
    char pty[64];
    ASSERT_EQ(HandsetSim_startPty(sim, pty, sizeof pty), 0);
    char tmpl[] = "/tmp/e365hostXXXXXX";
    // The temporary directory becomes the working directory, so ini/set.ini, which maps COM5 to
    // the pty, is written inside it.
    std::string dir = mkdtemp(tmpl);
    char cwd[4096];
    std::string old = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir("ini", 0700);
    FILE *f = fopen("ini/set.ini", "w");
    fprintf(f, "[ports]\r\nCOM5=%s\r\n", pty);
    fclose(f);

    MsMng *mng = nullptr;
    MsId id;
    MsLinkCfg cfg = {"Cable", "COM5", "115200"};
    // Connecting over COM5 identifies the simulated phone as a Motorola E365.
    ASSERT_EQ(MsMng_connect(&mng, &cfg, &id), 0);
    EXPECT_STREQ(id.man, "Motorola");
    EXPECT_STREQ(id.model, "E365");
    {
        PlugLib plug{PlugLoad_built("MotorolaE365")};
        ASSERT_TRUE(plug.ok());
        ASSERT_EQ(plug.init(mng, nullptr, 0), 0);
        void *p = nullptr;
        ASSERT_EQ(plug.getItf(MSITF_TONE, &p), 0);
        MsRecItf *tone = static_cast<MsRecItf *>(p);
        MsToneItem t{};
        snprintf(t.name, sizeof t.name, "Host.mid");
        t.size = 9;
        ASSERT_EQ(tone->writeBeg(tone, &t, -1, 0), 0);
        tone->write(tone, "MThd host", 9);
        int index = 0;
        EXPECT_EQ(tone->writeEnd(tone, &index), 0);
        snprintf(t.name, sizeof t.name, "Ring.mid");
        EXPECT_EQ(tone->readBeg(tone, &t, -1), 1);
        std::string got;
        char buf[256];
        for (int n; (n = tone->read(tone, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
        EXPECT_EQ(got, dataFile("Melody/Ring.mid"));

        ASSERT_EQ(plug.getItf(MSITF_LOGO, &p), 0);
        MsRecItf *logo = static_cast<MsRecItf *>(p);
        MsLogoItem l{};
        l.kind = MSLOGO_KIND_PICTURE;
        snprintf(l.name, sizeof l.name, "Host.gif");
        l.size = 6;
        ASSERT_EQ(logo->writeBeg(logo, &l, -1, 0), 0);
        logo->write(logo, "GIF89a", 6);
        EXPECT_EQ(logo->writeEnd(logo, &index), 0);
        EXPECT_EQ(logo->readBeg(logo, &l, -1), 1);
        got.clear();
        for (int n; (n = logo->read(logo, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
        EXPECT_EQ(got, "GIF89a");

        ASSERT_EQ(plug.getItf(MSITF_CARD, &p), 0);
        MsRecItf *phone = static_cast<MsRecItf *>(p);
        EXPECT_EQ(writeCard(phone, 2, "BEGIN:VCARD\r\nN:Host;Hanna\r\nTEL:+4940111\r\nEND:VCARD\r\n"), 0);
        int r = 0;
        EXPECT_EQ(vobjectView(readCard(phone, 2, &r)), "Hanna Host|+4940111|");
        // Three entries: the written index 2 beside the data set's 1 and 300.
        EXPECT_EQ(contacts(phone, &r).size(), 3u);
        ASSERT_EQ(plug.getItf(MSITF_PB, &p), 0);
        MsRecItf *simPb = static_cast<MsRecItf *>(p);
        EXPECT_EQ(writeCard(simPb, 7, "BEGIN:VCARD\r\nN:Sim;Sven\r\nTEL:112\r\nEND:VCARD\r\n"), 0);
        char file[4096];
        // SIM index 7 is stored as /PB/307.vcf.
        EXPECT_GT(HandsetSim_fsRead(sim, "/PB/307.vcf", file, sizeof file), 0);
        EXPECT_EQ(plug.cleanup(), 0);
    }
    // Disconnects before restoring the working directory and removing the temporary directory.
    MsMng_disconnect(mng);
    EXPECT_EQ(chdir(old.c_str()), 0);
    std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
    HandsetSim_delete(sim);
    Stdout_enable(1);
    QelVos_setClock(nullptr);
}

} // namespace
