// SmeLogo and SmeTone on the simulated S45: kinds and folders, listings,
// files written, replaced and deleted, binary logos, names refused.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/itfmng.h"
#include "base/qelerr.h"
#include "handsets/siemens/core/smelogo.h"
#include "handsets/siemens/core/smetone.h"
#include "handsets/siemens/core/testing/s45link.h"

namespace {

// Three rows passed with limitCount 3. The first test expects 3 rows reported when three kinds are
// found, and 1 when only the picture kind is.
const MsLogoLimit kLimits[] = {{32, 256, 0, 1, 101, 46, 0}, {2, 256, 0, 1, 101, 64, 0}, {1, 256, 0, 1, 101, 64, 0}};

struct MediaOnSim : S45Link {
    // `other` is registered with no enter or leave callbacks. Executing it takes the link from
    // whichever store holds it, which makes that store's leave close its session.
    ItfMng *mng = ItfMng_new(4);
    int other = -1; // another user of the link
    void SetUp() override {
        S45Link::SetUp();
        other = ItfMng_reg(mng, this, nullptr, nullptr);
    }
    void TearDown() override {
        ItfMng_delete(mng);
        S45Link::TearDown();
    }
    // Counts the occurrences of what in the bytes the simulated phone received, up to 64 KiB. The
    // tests use "^SBFB=1" to count BFB sessions.
    int received(const std::string &what) {
        std::string buf(1 << 16, '\0');
        HandsetSim_received(sim, buf.data(), (int)buf.size());
        int n = 0;
        for (size_t at = 0; (at = buf.find(what, at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // True only when an AT command is answered with the return 7, which shows the link is out of
    // BFB mode.
    bool atModeWorks() {
        char out[32];
        return AtTe_getAny(te, "+CGMI", "", nullptr, out, sizeof out, 0) == 7;
    }
};

// Writes content through a store under the selector.
int store(MsRecItf *itf, void *sel, const std::string &content) {
    // Index -1 and insert flag 0; the last test shows that a writeBeg with flag 1 is refused. A
    // short write gives -1.
    int r = itf->writeBeg(itf, sel, -1, 0);
    if (r < 0) return r;
    if (itf->write(itf, content.data(), (int)content.size()) != (int)content.size()) return -1;
    int index = 0;
    return itf->writeEnd(itf, &index);
}

std::string readAll(MsRecItf *itf) {
    std::string out;
    char buf[300];
    int n;
    while ((n = itf->read(itf, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    return out;
}

using SmeLogoOnSim = MediaOnSim;

// 0x23 is PIC | BIN2 | BIN0 = 0x01 | 0x02 | 0x20; 0x11 is PIC | PHOTO.
TEST_F(SmeLogoOnSim, KindsComeFromTheBinaryTypesAndTheRootFolders) {
    struct Row {
        const char *what;
        int probeBin;
        const char *norm, *photo; // set by the plug-in
        int kinds, limits;
        const char *made; // a folder the store made on the phone
    } rows[] = {
        {"pictures wins over bitmap; bmp 0 and 2", 1, nullptr, nullptr, 0x23, 3, nullptr},
        {"no binary probe", 0, nullptr, nullptr, 0x01, 1, nullptr},
        {"a photo folder the phone lacks is made", 0, nullptr, "Photos", 0x11, 1, "/Photos"},
        {"both folders set: no root listing", 0, "Pictures/Wallpaper", "Pictures/Camera", 0x11, 1, nullptr},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        HandsetSim_clearReceived(sim);
        SmeLogo *l = SmeLogo_new(nullptr, mng, te, kLimits, 3, 1, r.probeBin, 1, 1);
        if (r.norm) SmeLogo_setNorm(l, 1, r.norm);
        if (r.photo) SmeLogo_setPhoto(l, 1, r.photo);
        MsLogoInfo info;
        ASSERT_EQ(l->itf.getExtInfo(&l->itf, &info), 0);
        EXPECT_EQ(info.kinds, r.kinds);
        EXPECT_EQ(info.limitCount, r.limits);
        int bits = 0;
        l->itf.getOpSupp(&l->itf, &bits);
        // The same operation bits are expected on every row.
        EXPECT_EQ(bits, 0x9D);
        // With no folder set by the plug-in, the picture folder comes out as "Pictures".
        if (!r.norm) { EXPECT_STREQ(l->normDir, "Pictures"); }
        if (r.made) { EXPECT_NE(control("obex tree").find(std::string(r.made) + "/\n"), std::string::npos); }
        // With both folders set, building the store starts no BFB session at all.
        if (r.norm) { EXPECT_EQ(received("^SBFB=1"), 0); }
        EXPECT_TRUE(atModeWorks());
        SmeLogo_delete(l);
    }
}

TEST_F(SmeLogoOnSim, PicturesListReadWriteReplaceAndDelete) {
    SmeLogo *l = SmeLogo_new(nullptr, mng, te, kLimits, 3, 1, 1, 1, 1);
    MsRecItf *itf = &l->itf;
    MsLogoItem item = {};
    item.kind = 1;
    int cap = 0, used = 0;
    ASSERT_EQ(itf->getRowInfo(itf, &item, &cap, &used, nullptr, nullptr), 0);
    // The expectations are a capacity of -1 and 2 pictures on the simulated phone.
    EXPECT_EQ(cap, -1);
    EXPECT_EQ(used, 2);

    for (int infoOnly : {0, 1}) {
        SCOPED_TRACE(infoOnly);
        HandsetSim_clearReceived(sim);
        std::set<std::string> names;
        int index = 0, r;
        item.listInfoOnly = infoOnly;
        // first is 1 only on the first call; each later call goes on with the same walk.
        for (int first = 1; (r = itf->listBeg(itf, &item, &index, first)) == 1; first = 0) {
            names.insert(item.name);
            EXPECT_EQ(index, -1);
            if (infoOnly) {
                EXPECT_EQ(item.size, -1);
            } else {
                std::string want = simFile(std::string("/Pictures/") + item.name);
                EXPECT_EQ(item.size, (int)want.size());
                EXPECT_EQ(readAll(itf), want);
            }
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(names, (std::set<std::string>{"Gr\xC3\xBC\xC3\x9F"
                                                "e.bmp",
                                                "sunset.bmp"}));
        // Reading each file's content between steps does not start new BFB sessions.
        EXPECT_EQ(received("^SBFB=1"), 1) << "one BFB session for the whole listing";
        EXPECT_TRUE(atModeWorks());
    }

    MsLogoItem neu = {};
    neu.kind = 1;
    strcpy(neu.name, "\xE4\xB8\xAD.bmp");
    ASSERT_EQ(store(itf, &neu, "BMnew"), 0);
    EXPECT_EQ(simFile("/Pictures/\xE4\xB8\xAD.bmp"), "BMnew");
    // The count after the write is 3, so writing marks the cached count to be taken again.
    ASSERT_EQ(itf->getRowInfo(itf, &item, &cap, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 3);
    // Storing under the same name replaces the file instead of adding a second one.
    ASSERT_EQ(store(itf, &neu, "BMnewer"), 0);
    EXPECT_EQ(simFile("/Pictures/\xE4\xB8\xAD.bmp"), "BMnewer");
    MsLogoItem rd = neu;
    ASSERT_EQ(itf->readBeg(itf, &rd, -1), 1);
    EXPECT_EQ(rd.format, 512);
    EXPECT_EQ(readAll(itf), "BMnewer");

    // The new content refused: the old file stays. Requests: CONNECT,
    // SETPATH to the root, into Pictures, GET the old file, the delete, the put.
    control("obex fail 6 0xC3");
    EXPECT_LT(store(itf, &neu, "refused"), 0);
    EXPECT_EQ(simFile("/Pictures/\xE4\xB8\xAD.bmp"), "BMnewer");
    EXPECT_TRUE(atModeWorks());

    ASSERT_EQ(itf->del(itf, &neu, -1), 0);
    EXPECT_EQ(simFile("/Pictures/\xE4\xB8\xAD.bmp"), "<none>");
    ASSERT_EQ(itf->getRowInfo(itf, &item, &cap, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 2);
    SmeLogo_delete(l);
}

TEST_F(SmeLogoOnSim, BinaryLogosAndRefusals) {
    // With useFolders 0 and probeBin 1, only the binary logos are offered. They are addressed by
    // index 0, not by name.
    SmeLogo *l = SmeLogo_new(nullptr, mng, te, kLimits, 3, 0, 1, 1, 1);
    MsRecItf *itf = &l->itf;
    MsLogoItem op = {};
    op.kind = 0x20;
    ASSERT_EQ(store(itf, &op, "operator logo"), 0);
    ASSERT_EQ(itf->readBeg(itf, &op, 0), 1);
    EXPECT_EQ(op.format, 256);
    EXPECT_EQ(readAll(itf), "operator logo");
    ASSERT_EQ(itf->del(itf, &op, 0), 0);
    // After the delete, readBeg returns 0: nothing is there to read.
    EXPECT_EQ(itf->readBeg(itf, &op, 0), 0);

    MsLogoItem pic = {};
    pic.kind = 1; // no folders on this store
    EXPECT_EQ(itf->writeBeg(itf, &pic, -1, 0), ERR_NOTSUPP);
    SmeLogo_delete(l);

    l = SmeLogo_new(nullptr, mng, te, kLimits, 3, 1, 0, 1, 1);
    itf = &l->itf;
    struct Row {
        const char *name;
        int result;
    } rows[] = {{"../x.bmp", ERR_ARG}, {"a/b.bmp", ERR_ARG},   {"a\\b.bmp", ERR_ARG},
                {"..", ERR_ARG},       {"notes.txt", ERR_ARG}, {"", ERR_ARG}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        MsLogoItem it = {};
        it.kind = 1;
        strcpy(it.name, r.name);
        EXPECT_EQ(itf->writeBeg(itf, &it, -1, 0), r.result);
        EXPECT_EQ(itf->readBeg(itf, &it, -1), r.result);
        EXPECT_EQ(itf->del(itf, &it, -1), r.result);
    }
    MsLogoItem ok = {};
    ok.kind = 1;
    strcpy(ok.name, "a.bmp");
    EXPECT_EQ(itf->writeBeg(itf, &ok, -1, 1), ERR_NOTSUPP) << "inserts";
    ok.kind = 16;
    // The photo kind is refused with ERR_NOTSUPP here because the built store does not offer it.
    EXPECT_EQ(itf->writeBeg(itf, &ok, -1, 0), ERR_NOTSUPP) << "a kind not offered";
    EXPECT_EQ(itf->delAll(itf), ERR_NOTSUPP);
    SmeLogo_delete(l);
}

TEST_F(SmeLogoOnSim, AnotherUserTakingTheLinkEndsTheBinaryModeNotTheListing) {
    SmeLogo *l = SmeLogo_new(nullptr, mng, te, kLimits, 3, 1, 0, 1, 1);
    MsRecItf *itf = &l->itf;
    MsLogoItem item = {};
    item.kind = 1;
    item.listInfoOnly = 1;
    int index;
    ASSERT_EQ(itf->listBeg(itf, &item, &index, 1), 1);
    std::string firstName = item.name;
    // The other user takes the link mid-walk; AT mode working afterwards shows the store's session
    // was closed.
    EXPECT_EQ(ItfMng_exec(mng, other), 0);
    EXPECT_TRUE(atModeWorks());
    // The next listing call goes on where the walk was.
    ASSERT_EQ(itf->listBeg(itf, &item, &index, 0), 1);
    EXPECT_NE(item.name, firstName);
    SmeLogo_delete(l);
    // SmeLogo_delete is expected to leave the link in AT mode.
    EXPECT_TRUE(atModeWorks()) << "delete leaves the binary mode";
}

TEST_F(SmeLogoOnSim, ClosingOverADeadLinkReportsTheFaultAndStartsOverNextTime) {
    SmeLogo *l = SmeLogo_new(nullptr, mng, te, kLimits, 3, 1, 0, 1, 1);
    MsRecItf *itf = &l->itf;
    MsLogoItem item = {};
    item.kind = 1;
    item.listInfoOnly = 1;
    int index;
    ASSERT_EQ(itf->listBeg(itf, &item, &index, 1), 1);
    // Executing the other user makes the store close over the hung-up link. The fault from that
    // close comes back through ItfMng_exec, and the session's objects are gone.
    HandsetSim_hangUp(sim);
    int r = ItfMng_exec(mng, other);
    EXPECT_TRUE(NetUtil_isFaultErr(r)) << r;
    EXPECT_EQ(l->media.opened, 0);
    EXPECT_EQ(l->media.bfb, nullptr) << "the dead link's objects are freed";
    SmeLogo_delete(l);
}

using SmeToneOnSim = MediaOnSim;

// Whoever takes the link between two listing steps (another interface, or
// another operation of the store), each tone is handed out once; a step that
// fails ends the walk for good instead of starting it over.
TEST_F(SmeToneOnSim, AListingGoesOnWhereItWasOrFails) {
    static const MsToneInfo info = {MSTONE_MID, 0};
    static const char *const dirs[] = {"Ringing tone", nullptr};
    // Three tones are added to the two the simulated phone already holds, so an undisturbed walk
    // sees at least five.
    for (const char *n : {"a.mid", "b.mid", "c.mid"})
        HandsetSim_fsWrite(sim, (std::string("/Ringing tone/") + n).c_str(), "MThd-x", 6);
    SmeTone *t = SmeTone_new(nullptr, mng, te, &info, dirs, 1, 1);
    MsRecItf *itf = &t->itf;
    struct Row {
        const char *what;
        int infoOnly;
        const char *fault; // a sim control spoiling the next step, or nullptr
        int (*between)(MediaOnSim *f, MsRecItf *itf);
    } rows[] = {
        {"another interface takes the link", 0, nullptr,
         [](MediaOnSim *f, MsRecItf *) { return ItfMng_exec(f->mng, f->other); }},
        {"another interface takes the link (names only)", 1, nullptr,
         [](MediaOnSim *f, MsRecItf *) { return ItfMng_exec(f->mng, f->other); }},
        {"a tone read", 1, nullptr,
         [](MediaOnSim *, MsRecItf *i) {
             MsToneItem rd = {};
             strcpy(rd.name, "bells.mid");
             int r = i->readBeg(i, &rd, -1);
             return r < 0 ? r : readAll(i) == "" ? -1 : 0;
         }},
        {"the tones counted", 1, nullptr,
         [](MediaOnSim *, MsRecItf *i) {
             MsToneItem sel = {};
             MsToneItem w = {};
             strcpy(w.name, "new.mid");
             // The write adds a sixth tone and leaves the count stale, so the getRowInfo that
             // follows counts again on the link in the middle of the walk.
             int r = store(i, &w, "MThd-new"); // makes the count stale
             return r < 0 ? r : i->getRowInfo(i, &sel, nullptr, nullptr, nullptr, nullptr);
         }},
        {"a BFB time-out", 0, "bfb silent 1", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        MsToneItem item = {};
        item.listInfoOnly = r.infoOnly;
        std::map<std::string, int> seen;
        int index, res, steps = 0;
        bool done = false;
        // At most 50 steps, so a walk that kept starting over would still end the test.
        for (int first = 1; (res = itf->listBeg(itf, &item, &index, first)) == 1 && ++steps < 50; first = 0) {
            seen[item.name]++;
            if (!r.infoOnly) { EXPECT_EQ(readAll(itf), simFile(std::string("/Ringing tone/") + item.name)); }
            // The disturbance runs once, right after the second distinct name is handed out.
            if (done || seen.size() != 2) continue;
            done = true;
            if (r.between)
                ASSERT_GE(r.between(this, itf), 0);
            else
                control(r.fault);
        }
        for (auto &n : seen) EXPECT_EQ(n.second, 1) << n.first;
        if (r.fault) {
            // The fault ends the walk after exactly two tones, and the next call gives back the
            // same fault.
            EXPECT_TRUE(NetUtil_isFaultErr(res)) << res;
            EXPECT_EQ(seen.size(), 2u);
            EXPECT_EQ(itf->listBeg(itf, &item, &index, 0), res) << "the walk stays ended";
        } else {
            EXPECT_EQ(res, 0);
            // new.mid may or may not be reached by a walk already under way, so only at least five
            // names is required.
            EXPECT_GE(seen.size(), 5u);
            EXPECT_EQ(itf->listBeg(itf, &item, &index, 0), 0) << "the walk stays at its end";
        }
        // The other user takes the link so the tone store's session is closed before AT mode is
        // checked.
        ItfMng_exec(mng, other);
        EXPECT_TRUE(atModeWorks());
    }
    SmeTone_delete(t);
}

TEST_F(SmeToneOnSim, TonesOfTheToneFolderWithThePhonesNames) {
    static const MsToneInfo info = {MSTONE_MID, 0};
    static const char *const dirs[] = {"Ringing tone", nullptr};
    SmeTone *t = SmeTone_new(nullptr, mng, te, &info, dirs, 1, 1);
    ASSERT_NE(t, nullptr);
    MsRecItf *itf = &t->itf;
    MsToneInfo got = {};
    ASSERT_EQ(itf->getExtInfo(itf, &got), 0);
    EXPECT_EQ(got.formats, MSTONE_MID);
    int bits = 0, used = 0;
    itf->getOpSupp(itf, &bits);
    EXPECT_EQ(bits, 0x9D);
    ASSERT_EQ(itf->getRowInfo(itf, nullptr, nullptr, &used, nullptr, nullptr), 0);
    // The expectation is 2 tones in the simulated tone folder before anything is written.
    EXPECT_EQ(used, 2);
    MsToneItem item = {};
    std::set<std::string> names;
    int index;
    for (int first = 1; itf->listBeg(itf, &item, &index, first) == 1; first = 0) {
        names.insert(item.name);
        EXPECT_EQ(item.format, MSTONE_MID);
        EXPECT_EQ(readAll(itf), simFile(std::string("/Ringing tone/") + item.name));
    }
    EXPECT_EQ(names, (std::set<std::string>{"bells.mid", "\xE4\xB8\xAD\xE6\x96\x87.mid"}));

    MsToneItem neu = {};
    strcpy(neu.name, "D\xC3\xBC"
                     "dum.mid");
    ASSERT_EQ(store(itf, &neu, "MThd-new"), 0);
    EXPECT_EQ(simFile("/Ringing tone/D\xC3\xBC"
                      "dum.mid"),
              "MThd-new");
    ASSERT_EQ(itf->getRowInfo(itf, nullptr, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 3);
    ASSERT_EQ(itf->readBeg(itf, &neu, -1), 1);
    EXPECT_EQ(readAll(itf), "MThd-new");
    ASSERT_EQ(itf->del(itf, &neu, -1), 0);
    EXPECT_EQ(simFile("/Ringing tone/D\xC3\xBC"
                      "dum.mid"),
              "<none>");

    MsToneItem bad = {};
    strcpy(bad.name, "sunset.bmp");
    // A name the tone filter does not keep is refused with ERR_ARG, just like a path.
    EXPECT_EQ(itf->readBeg(itf, &bad, -1), ERR_ARG);
    strcpy(bad.name, "../x.mid");
    EXPECT_EQ(itf->writeBeg(itf, &bad, -1, 0), ERR_ARG);
    EXPECT_TRUE(atModeWorks());
    SmeTone_delete(t);

    // A tone folder the phone lacks is made.
    static const char *const fresh[] = {"My tones", nullptr};
    t = SmeTone_new(nullptr, mng, te, &info, fresh, 1, 1);
    // The "My tones" folder is not on the phone: the count is 0, and a write afterwards lands in
    // that folder.
    ASSERT_EQ(t->itf.getRowInfo(&t->itf, nullptr, nullptr, &used, nullptr, nullptr), 0);
    EXPECT_EQ(used, 0);
    ASSERT_EQ(store(&t->itf, &neu, "x"), 0);
    EXPECT_EQ(simFile("/My tones/D\xC3\xBC"
                      "dum.mid"),
              "x");
    SmeTone_delete(t);
}

} // namespace
