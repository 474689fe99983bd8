/*
 * Checks the media folder stores over the OBEX folder terminal on a simulated phone. The stores
 * list only tone or picture files, with or without their contents, and pick the picture folder by
 * kind. They keep one OBEX session across a listing, skip files the phone will not open, and see
 * their own writes and deletes. Bad names are refused before the phone is asked, and records and
 * storage answers come back as set. Folder lists can also come from a provider callback. A Traced
 * folder wraps the terminal to record cd, get, put and del. Wrapping the terminal's manager slot
 * counts its enter and leave.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "msoth/msdefs.h"
#include "msoth/obex/obxfldte.h"
#include "msoth/share/fldmedia.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"

namespace {

// A folder that passes every call to the terminal and notes the folder walk
// and the files opened; `refuse` names a file whose opening the phone refuses.
struct Traced {
    MsFld fld;
    MsFld *inner;
    std::vector<std::string> calls;
    std::string refuse;
};
// impl is set to the Traced in SetUp.
Traced *tr(MsFld *f) { return static_cast<Traced *>(f->impl); }

// Only cd, getFileBeg, putFileBeg and del are recorded; the other set slots forward unchanged, and
// slots left unset stay null.
MsFld tracedBlock() {
    MsFld b{};
    b.getOpSupp = [](MsFld *f, int32_t *bits) { return MsFld_getOpSupp(tr(f)->inner, bits); };
    b.listBeg = [](MsFld *f, MsFldItem *it, const char *d) { return MsFld_listBeg(tr(f)->inner, it, d); };
    b.listNext = [](MsFld *f, MsFldItem *it) { return MsFld_listNext(tr(f)->inner, it); };
    b.cd = [](MsFld *f, const char *d) {
        tr(f)->calls.push_back(std::string("cd ") + d);
        return MsFld_cd(tr(f)->inner, d);
    };
    b.getFileBeg = [](MsFld *f, const char *n, int32_t *size) {
        tr(f)->calls.push_back(std::string("get ") + n);
        // The refusal comes before the terminal is asked, so the phone sees no request for that
        // name.
        if (tr(f)->refuse == n) return (int)ERR_REFUSED;
        return MsFld_getFileBeg(tr(f)->inner, n, size);
    };
    b.read = [](MsFld *f, void *buf, int len) { return MsFld_read(tr(f)->inner, buf, len); };
    b.putFileBeg = [](MsFld *f, const char *n, int32_t size) {
        tr(f)->calls.push_back(std::string("put ") + n);
        return MsFld_putFileBeg(tr(f)->inner, n, size);
    };
    b.write = [](MsFld *f, const void *d, int len) { return MsFld_write(tr(f)->inner, d, len); };
    b.putFileEnd = [](MsFld *f) { return MsFld_putFileEnd(tr(f)->inner); };
    b.del = [](MsFld *f, const char *n) {
        tr(f)->calls.push_back(std::string("del ") + n);
        return MsFld_del(tr(f)->inner, n);
    };
    return b;
}

const char *const kToneDirs[] = {"/Data/Sounds", nullptr};
// A photo listing reads the second entry, with its double slash, and a picture listing reads the
// first.
const char *const kPicDirs[] = {"/Data/Pictures/Logos", "/Data/Pictures//", nullptr};
const MsToneInfo kToneInfo = {MSTONE_MID, 0};
const MsLogoLimit kLimits[] = {{1, 0xF00, 1, 16, 132, 176, 0}, {0, 0, 0, 0, 0, 0, 0}};
// getExtInfo must hand back this record byte for byte.
const MsLogoInfo kLogoInfo = {17, kLimits, 5, {1, 16, 132, 176}};

// Counts how often the terminal's own enter and leave (OBEX CONNECT and
// DISCONNECT) run, by wrapping its registration.
int gEnters, gLeaves;
// Captureless lambdas cannot hold the originals, so the wrappers reach them through these globals.
ItfMngCb gEnter, gLeave;

// The media folders over the OBEX folder terminal on the simulated phone; the
// terminal opens its OBEX session when it takes the link and closes it when
// another object does.
struct FldMediaOnSim : ::testing::Test {
    HandsetSim *sim = HandsetSim_new("obex-phone");
    Qel232 *link = nullptr;
    ItfMng *mng = ItfMng_new(8);
    ObxFldTe *te = nullptr;
    Traced traced{};
    FldMedia *tone = nullptr, *pic = nullptr;
    int otherId = -1;
    LogCapture log;

    void SetUp() override {
        QelVos_useVirtualClock(0);
        ASSERT_NE(sim, nullptr);
        link = Qel232_newFd(HandsetSim_startSocketPair(sim), 1);
        Sock_setOptInt(Qel232_toSock(link), SOCKOPT_RXTIMEOUT, 3000);
        te = ObxFldTe_new(nullptr, mng, Qel232_toSock(link), 0, 0, 0, nullptr, 0, 1);
        ASSERT_NE(te, nullptr);
        gEnters = gLeaves = 0;
        // The slot is swapped in the manager's table, so every enter and leave the manager runs
        // for the terminal is counted.
        ItfMngSlot &s = mng->table[te->itfId];
        gEnter = s.enter;
        gLeave = s.leave;
        s.enter = [](void *o) { return gEnters++, gEnter(o); };
        s.leave = [](void *o) { return gLeaves++, gLeave(o); };
        traced.fld = tracedBlock();
        traced.fld.impl = &traced;
        traced.inner = ObxFldTe_toMsFld(te);
        // The media folders sit on the terminal itself unless a test wants the trace.
        tone = FldMedia_new(nullptr, mng, ObxFldTe_toMsFld(te), MSITF_TONE, &kToneInfo, kToneDirs);
        pic = FldMedia_new(nullptr, mng, ObxFldTe_toMsFld(te), MSITF_LOGO, &kLogoInfo, kPicDirs);
        // Registered last. ItfMng_exec on it takes the link from the terminal, which runs the
        // terminal's leave.
        otherId = ItfMng_reg(mng, this, nullptr, nullptr); // an AT object sharing the link
        // Written straight into the simulator's file system. notes.txt has no tone extension,
        // Folder.mid is a folder, and cam1 and cam2 sit beside the Logos folder.
        put("/Data/Sounds/ring.mid", "MThd-ring");
        put("/Data/Sounds/notes.txt", "not a tone");
        put("/Data/Sounds/Folder.mid/inner.mid", "MThd-inner");
        put("/Data/Pictures/Logos/op.bmp", "BM-op");
        put("/Data/Pictures/cam1.jpg", "JFIF-1");
        put("/Data/Pictures/cam2.jpg", "JFIF-22");
    }
    void TearDown() override {
        // The stores go before the terminal they stand on.
        FldMedia_delete(tone);
        FldMedia_delete(pic);
        ObxFldTe_delete(te);
        ItfMng_delete(mng);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        QelVos_setClock(nullptr);
    }
    void put(const char *path, const std::string &data) {
        ASSERT_EQ(HandsetSim_fsWrite(sim, path, data.data(), (int)data.size()), 0) << path;
    }
    std::string simFile(const char *path) {
        char buf[256];
        int n = HandsetSim_fsRead(sim, path, buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(buf, n);
    }
    MsRecItf *over(FldMedia **m, int kind, const void *rec, const char *const *dirs) {
        FldMedia_delete(*m);
        *m = FldMedia_new(nullptr, mng, &traced.fld, kind, rec, dirs);
        // The trace is no registered user of the link: the store takes it in
        // the terminal's name, as it does over the terminal itself.
        (*m)->linkId = te->itfId;
        return FldMedia_toItf(*m);
    }
};

// Every item of a listing as "name format size [content]".
std::string listAll(MsRecItf *itf, void *sel, char *name, int32_t *format, int32_t *size, int *rc = nullptr) {
    std::string out;
    int index = 0;
    // The first call passes 1 and every later call 0 while the answer is 1; the answer that ends
    // the loop, 0 or an error, goes to *rc.
    int r = MsRecItf_listBeg(itf, sel, &index, 1);
    for (; r == 1; r = MsRecItf_listBeg(itf, sel, &index, 0)) {
        EXPECT_EQ(index, -1);
        out += std::string(name) + " " + std::to_string(*format) + " " + std::to_string(*size);
        char buf[64];
        std::string data;
        // Reads until listRead answers 0 or less; an info-only listing yields nothing, so no
        // content column is added.
        for (int n; (n = MsRecItf_listRead(itf, buf, sizeof buf)) > 0;) data.append(buf, n);
        if (!data.empty()) out += " " + data;
        out += "\n";
    }
    if (rc) *rc = r;
    return out;
}

} // namespace

TEST_F(FldMediaOnSim, ToneFolderShowsItsToneFilesOnlyWithTheirContents) {
    MsRecItf *itf = FldMedia_toItf(tone);
    MsToneItem sel{};
    int cap = 0, used = 0, first = 0, last = 0;
    ASSERT_EQ(MsRecItf_getRowInfo(itf, &sel, &cap, &used, &first, &last), 0);
    // used counts ring.mid only. cap, first and last are -1.
    EXPECT_EQ(used, 1); // the text file and the folder named like a tone are no tones
    EXPECT_EQ(cap, -1);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    int rc = 0;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size, &rc), "ring.mid 2 9 MThd-ring\n");
    EXPECT_EQ(rc, 0);
    // Names and sizes only: nothing is opened, so nothing is read.
    sel.listInfoOnly = 1;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "ring.mid 2 9\n");
    // Format 2 is logged as eight hex digits. The folder log is off by default, so no "the dir is"
    // line appears.
    EXPECT_NE(log.all.find("tone file=ring.mid, format=00000002, len=9\n"), std::string::npos);
    EXPECT_EQ(log.all.find("the dir is"), std::string::npos);
    // Reading by name.
    MsToneItem rd{};
    strcpy(rd.name, "ring.mid");
    // A read by name answers 1 and fills in the format.
    ASSERT_EQ(MsRecItf_readBeg(itf, &rd, 0), 1);
    EXPECT_EQ(rd.format, MSTONE_MID);
    char buf[32];
    ASSERT_EQ(MsRecItf_read(itf, buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf, 9), "MThd-ring");
}

TEST_F(FldMediaOnSim, PictureKindsChooseTheirFolderAndTheWalkStopsAtTheDoubleSlash) {
    MsRecItf *itf = over(&pic, MSITF_LOGO, &kLogoInfo, kPicDirs);
    // Turns on the "the dir is" log, which prints the folder with its double slash.
    FldMedia_ctrlDirLog(pic, 1);
    MsLogoItem sel{};
    sel.kind = MSLOGO_KIND_PHOTO;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "cam1.jpg 1024 6 JFIF-1\ncam2.jpg 1024 7 JFIF-22\n");
    // The first four folder calls are checked, so at least four must have been recorded.
    ASSERT_GE(traced.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(traced.calls.begin(), traced.calls.begin() + 4),
              (std::vector<std::string>{"cd /", "cd Data", "cd Pictures", "cd /"}));
    EXPECT_NE(log.all.find("the dir is: /Data/Pictures//. \n"), std::string::npos);
    sel.kind = MSLOGO_KIND_PICTURE;
    sel.listInfoOnly = 1;
    // The picture kind selects the Logos folder, which holds only op.bmp.
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "op.bmp 512 5\n");
}

TEST_F(FldMediaOnSim, AListingWithContentsKeepsTheFolderSessionOpen) {
    MsRecItf *itf = FldMedia_toItf(pic);
    // The other registrant holds the link first, so the listing must take it over once.
    ASSERT_EQ(ItfMng_exec(mng, otherId), 0); // the AT side had the link
    MsLogoItem sel{};
    sel.kind = MSLOGO_KIND_PHOTO;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "cam1.jpg 1024 6 JFIF-1\ncam2.jpg 1024 7 JFIF-22\n");
    // Reading each file's content does not leave and re-enter the session.
    EXPECT_EQ(gEnters, 1);
    EXPECT_EQ(gLeaves, 0);
    // Another user of the link closes the session once.
    ASSERT_EQ(ItfMng_exec(mng, otherId), 0);
    EXPECT_EQ(gLeaves, 1);
}

TEST_F(FldMediaOnSim, AnEntryThePhoneWillNotOpenIsLeftOut) {
    MsRecItf *itf = over(&pic, MSITF_LOGO, &kLogoInfo, kPicDirs);
    traced.refuse = "cam1.jpg";
    MsLogoItem sel{};
    sel.kind = MSLOGO_KIND_PHOTO;
    // Preset to 1 so the test proves the listing still ends with 0.
    int rc = 1;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size, &rc), "cam2.jpg 1024 7 JFIF-22\n");
    EXPECT_EQ(rc, 0);
}

TEST_F(FldMediaOnSim, WritesAndDeletesShowInTheNextListing) {
    MsRecItf *itf = FldMedia_toItf(tone);
    MsToneItem sel{};
    sel.listInfoOnly = 1;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "ring.mid 2 9\n");
    MsToneItem w{};
    strcpy(w.name, "new.mid");
    w.size = 6;
    // Insert 0 and the name select the file; size gives its length.
    ASSERT_EQ(MsRecItf_writeBeg(itf, &w, 0, 0), 0);
    ASSERT_EQ(MsRecItf_write(itf, "MThd-n", 6), 6);
    ASSERT_EQ(MsRecItf_writeEnd(itf, nullptr), 0);
    EXPECT_EQ(simFile("/Data/Sounds/new.mid"), "MThd-n");
    // The next listing sees the new file without any other call.
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "new.mid 2 6\nring.mid 2 9\n");
    MsToneItem d{};
    strcpy(d.name, "ring.mid");
    ASSERT_EQ(MsRecItf_del(itf, &d, 0), 0);
    EXPECT_EQ(simFile("/Data/Sounds/ring.mid"), "<none>");
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "new.mid 2 6\n");
}

TEST_F(FldMediaOnSim, BadSelectorsAreRefusedWithoutTouchingThePhone) {
    MsRecItf *itf = over(&tone, MSITF_TONE, &kToneInfo, kToneDirs);
    struct Case {
        const char *op;
        const char *name;
        int insert;
        int want;
    } cases[] = {
        {"read", "notes.txt", 0, ERR_ARG},  {"read", "../Sounds/ring.mid", 0, ERR_ARG},
        {"read", "a\\b.mid", 0, ERR_ARG},   {"write", "", 0, ERR_ARG},
        {"write", "x.mid", 1, ERR_NOTSUPP}, {"write", "../up.mid", 0, ERR_ARG},
        {"write", "Sub/x.mid", 0, ERR_ARG}, {"write", "..", 0, ERR_ARG},
        {"del", "", 0, ERR_ARG},            {"del", "..\\ring.mid", 0, ERR_ARG},
        {"del", "/Data/x.mid", 0, ERR_ARG},
    };
    for (const Case &c : cases) {
        MsToneItem sel{};
        strcpy(sel.name, c.name);
        int r = !strcmp(c.op, "read")    ? MsRecItf_readBeg(itf, &sel, 0)
                : !strcmp(c.op, "write") ? MsRecItf_writeBeg(itf, &sel, 0, c.insert)
                                         : MsRecItf_del(itf, &sel, 0);
        EXPECT_EQ(r, c.want) << c.op << " " << c.name;
    }
    // No cd, get, put or del reached the trace, so each check ran before the folder was touched.
    EXPECT_TRUE(traced.calls.empty());
    EXPECT_EQ(simFile("/Data/up.mid"), "<none>");
    int index = 0;
    // A listing needs a selector.
    EXPECT_EQ(MsRecItf_listBeg(itf, nullptr, &index, 1), ERR_ARG);
}

TEST_F(FldMediaOnSim, RecordsAndStorageAnswersOfTheStore) {
    MsRecItf *ti = FldMedia_toItf(tone), *pi = FldMedia_toItf(pic);
    MsToneInfo toneOut{};
    ASSERT_EQ(MsRecItf_getExtInfo(ti, &toneOut), 0);
    EXPECT_EQ(toneOut.formats, MSTONE_MID);
    // The whole picture record arrives, the limits pointer and the last default limit included.
    MsLogoInfo logoOut;
    // The 0x5A fill shows that every byte of the record was written.
    memset(&logoOut, 0x5A, sizeof logoOut);
    ASSERT_EQ(MsRecItf_getExtInfo(pi, &logoOut), 0);
    EXPECT_EQ(memcmp(&logoOut, &kLogoInfo, sizeof logoOut), 0);
    EXPECT_EQ(logoOut.defLimit[3], 176);
    EXPECT_EQ(MsRecItf_getExtInfo(ti, nullptr), ERR_ARG);
    // Kind 7 is neither tone nor picture, so there is no record to give.
    FldMedia *odd = FldMedia_new(nullptr, nullptr, ObxFldTe_toMsFld(te), 7, &kToneInfo, kToneDirs);
    EXPECT_EQ(MsRecItf_getExtInfo(FldMedia_toItf(odd), &toneOut), ERR_SYSTEM);
    FldMedia_delete(odd);

    int bits = 0x100;
    EXPECT_EQ(MsRecItf_getOpSupp(ti, &bits), 0);
    // The bits already set in the argument are kept.
    EXPECT_EQ(bits, 0x100 | 0x9D);
    int stor = 0;
    EXPECT_EQ(MsRecItf_getWorkStor(ti, &stor), 0);
    EXPECT_EQ(stor, MS_STOR_ME);
    const int want[] = {0, ERR_NOTSUPP, 0, ERR_NOTSUPP};
    // Storage 0 and 2 are accepted; 1 and 3 are refused.
    for (int s = 0; s < 4; s++) EXPECT_EQ(MsRecItf_setWorkStor(ti, s), want[s]) << s;
    EXPECT_EQ(MsRecItf_delAll(ti), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getCtrl(pi, 0, nullptr, 0), ERR_NOTSUPP);
}

TEST_F(FldMediaOnSim, FoldersFromAProviderOnceConnected) {
    FldMedia *m = FldMedia_new(nullptr, mng, ObxFldTe_toMsFld(te), MSITF_TONE, &kToneInfo, nullptr);
    MsRecItf *itf = FldMedia_toItf(m);
    MsToneItem sel{};
    sel.listInfoOnly = 1;
    int index;
    // There is no folder list and no provider, so the listing fails and logs why.
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 1), ERR_SYSTEM);
    EXPECT_NE(log.all.find("FldMedia_toWorkDir: no callback\n"), std::string::npos);

    struct Provider {
        int calls = 0;
        const char *const *dirs = nullptr;
        int rc = 0;
    } p;
    FldMedia_setDirCallback(m, &p, [](void *ctx, MsFld *, const char *const **out) {
        Provider *pv = static_cast<Provider *>(ctx);
        pv->calls++;
        *out = pv->dirs;
        return pv->rc;
    });
    p.rc = ERR_REFUSED;
    // The provider's error passes straight through.
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 1), ERR_REFUSED);
    p.rc = 0;
    // A provider answering 0 but giving no list fails the listing too.
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 1), ERR_SYSTEM);
    EXPECT_NE(log.all.find("FldMedia_toWorkDir: cannot get dirs\n"), std::string::npos);
    p.dirs = kToneDirs;
    EXPECT_EQ(listAll(itf, &sel, sel.name, &sel.format, &sel.size), "ring.mid 2 9\n");
    // The three calls are the refusal, the empty answer and the list; listAll's later calls do not
    // ask again.
    EXPECT_EQ(p.calls, 3); // kept once given
    FldMedia_delete(m);
}

TEST_F(FldMediaOnSim, ListingAgainWithoutAFirstCallGoesOnFromTheCache) {
    MsRecItf *itf = FldMedia_toItf(tone);
    MsToneItem sel{};
    sel.listInfoOnly = 1;
    int index;
    // Index is left uninitialised on purpose: the call must answer 0 without relying on it.
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 0); // nothing read yet
    // Added after that call; the listing with first 1 reads the folder anew and sees it.
    put("/Data/Sounds/b.imy", "BEGIN:IMELODY");
    ASSERT_EQ(MsRecItf_listBeg(itf, &sel, &index, 1), 1);
    EXPECT_STREQ(sel.name, "b.imy");
    EXPECT_EQ(sel.format, MSTONE_IMY);
    ASSERT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 1);
    EXPECT_STREQ(sel.name, "ring.mid");
    // After b.imy and ring.mid the cache is done.
    EXPECT_EQ(MsRecItf_listBeg(itf, &sel, &index, 0), 0);
}
