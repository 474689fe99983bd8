// The Nokia6510 plug-in on libgammu's dummy phone (a Nokia 7210, NHL-4) over
// the real NokiaCore: messages listed, stored, deleted and sent; contacts (13)
// and the SIM phonebook (12) synced by the engine through the phone-side
// client; file uploads the phone stops part-way. What the phone holds is read
// by the gammu program and from the dummy's own files, never through our code.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/qelvos.h"
#include "base/stdout.h"
#include "handsets/nokia/core/nkcore.h"
#include "handsets/nokia/core/testing/nktest.h"
#include "msoth/msplug.h"
#include "sim/families/nokia/simnokia.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/memclt.h"
#include "sync/engine/testing/syncrig.h"
#include "sync/phoneclient/qelsyncclt.h"

namespace {

// Types of the two core entry points looked up with dlsym in libNokiaCore.so.
typedef int (*ConnectFn)(MsMng **, const MsLinkCfg *, MsId *);
typedef int (*DisconnectFn)(MsMng *);

// The dummy phone in a folder of its own, NokiaCore and the plug-in loaded
// from the plug-in folder as a host loads them.
struct NokiaDummy : ::testing::Test, SyncRig {
    // dir is the scratch folder; phone is the dummy's store inside it (phone/pbk and phone/fs are
    // read below); rc is the gammu config SimNokia_prepare writes; old is the working folder to
    // return to.
    std::string dir, phone, rc, old;
    void *core = nullptr, *plug = nullptr;
    ConnectFn connectFn = nullptr;
    DisconnectFn disconnectFn = nullptr;
    MsPlugInitFn init = nullptr;
    MsPlugGetItfFn getItf = nullptr;
    MsPlugCleanupFn cleanup = nullptr;
    MsMng *mng = nullptr;
    MsId id{};

    void SetUp() override {
        char t[] = "/tmp/nkdummyplugXXXXXX";
        dir = mkdtemp(t);
        phone = dir + "/phone";
        std::string err;
        ASSERT_TRUE(SimNokia_prepare("nokia-7210", dir, rc, err)) << err;
        char cwd[4096];
        old = getcwd(cwd, sizeof cwd);
        // The working folder moves into dir before ini/set.ini is written, so the relative path
        // lands inside dir and is removed with it. The file names the gammu config and the
        // identity 7210,NHL-4.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        mkdir("ini", 0700);
        std::ofstream("ini/set.ini") << "[nokiacore]\nGammuConfig=" << rc << "\nIdentity=7210,NHL-4\n";
        std::string plugs = std::string(QEL_BIN_DIR) + "/MsMngPlugs/";
        // RTLD_NOW resolves every symbol at load, so a missing one fails here with dlerror's text
        // rather than at a later call.
        core = dlopen((plugs + "libNokiaCore.so").c_str(), RTLD_NOW);
        plug = dlopen((plugs + "libNokia6510.so").c_str(), RTLD_NOW);
        ASSERT_TRUE(core && plug) << dlerror();
        connectFn = reinterpret_cast<ConnectFn>(dlsym(core, "MsMng_connect"));
        disconnectFn = reinterpret_cast<DisconnectFn>(dlsym(core, "MsMng_disconnect"));
        init = reinterpret_cast<MsPlugInitFn>(dlsym(plug, "MsPlug_init"));
        getItf = reinterpret_cast<MsPlugGetItfFn>(dlsym(plug, "MsPlug_getItf"));
        cleanup = reinterpret_cast<MsPlugCleanupFn>(dlsym(plug, "MsPlug_cleanup"));
        QelVos_useVirtualClock(0);
        ASSERT_TRUE(startRig("nkdummy"));
    }
    void TearDown() override {
        // Stop the rig and disconnect before the dlclose calls, because cleanup and disconnect run
        // code in the libraries being unloaded.
        stopRig();
        disconnect();
        if (plug) dlclose(plug);
        if (core) dlclose(core);
        // The clock is reset so later tests do not run on this test's virtual clock.
        QelVos_setClock(nullptr);
        EXPECT_EQ(chdir(old.c_str()), 0);
        std::filesystem::remove_all(dir);
    }
    // The core connects first, then the plug-in is initialised on its manager. A negative core
    // result returns before init, and init's own result is returned as it is.
    int connect() {
        MsLinkCfg cfg = {"Cable", "COM1", "115200"};
        int r = connectFn(&mng, &cfg, &id);
        if (r < 0) return r;
        return init(mng, nullptr, 0);
    }
    void disconnect() {
        // Without a manager this does nothing, so TearDown is harmless after a test that already
        // disconnected. Clearing mng keeps a second call from repeating cleanup.
        if (!mng) return;
        cleanup();
        disconnectFn(mng);
        mng = nullptr;
    }
    MsRecItf *store(int type) {
        void *itf = nullptr;
        // EXPECT rather than ASSERT: a failure is recorded and the pointer getItf left, null if it
        // set none, is still returned.
        EXPECT_EQ(getItf(type, &itf), 0) << type;
        return static_cast<MsRecItf *>(itf);
    }
    // The config path is single-quoted for the shell, and stderr is merged so gammu's error text
    // also lands in the result.
    std::string gammu(const std::string &args) { return NkTest_run("gammu -c '" + rc + "' " + args + " 2>&1"); }
    // The dummy's own files of one memory, by location.
    std::map<std::string, std::string> memoryFiles(const char *mem) {
        // Keyed by file name, which is the location (phoneWrite names files the same way).
        // Comparing whole contents shows whether a run rewrote anything.
        std::map<std::string, std::string> out;
        for (const auto &f : std::filesystem::directory_iterator(phone + "/pbk/" + mem)) {
            std::ifstream in(f.path());
            std::stringstream ss;
            ss << in.rdbuf();
            out[f.path().filename()] = ss.str();
        }
        return out;
    }
};

MsSmsSubmit submit(const std::string &number, const std::string &text) {
    MsSmsSubmit s;
    // Zeroed first, so the fields are terminated; snprintf cuts a text longer than its field.
    memset(&s, 0, sizeof s);
    snprintf(s.number, sizeof s.number, "%s", number.c_str());
    snprintf(s.text, sizeof s.text, "%s", text.c_str());
    return s;
}

TEST_F(NokiaDummy, MessagesAsGammuSeesThem) {
    ASSERT_EQ(connect(), 0);
    EXPECT_STREQ(id.model, "7210");
    MsRecItf *sms = store(MSITF_SMS);
    ASSERT_EQ(MsRecItf_setWorkStor(sms, MS_STOR_SM), 0);
    std::string all = gammu("getallsms");
    int index = 0, listed = 0;
    // first is 1 only on the first call, to start the listing; listBeg gives 1 while a record is
    // there.
    for (int first = 1; MsRecItf_listBeg(sms, nullptr, &index, first) == 1; first = 0, listed++) {
        MsSmsRec r;
        ASSERT_EQ(MsRecItf_listRead(sms, &r, sizeof r), (int)sizeof r);
        // Only records with text are looked for in gammu's output.
        if (r.text[0]) {
            EXPECT_NE(all.find(r.text), std::string::npos) << r.text;
        }
    }
    EXPECT_GE(listed, 3);
    MsSmsSubmit s = submit("+358401234567", "Stored over the plug-in");
    ASSERT_EQ(MsRecItf_writeBeg(sms, nullptr, 0, 1), 0);
    ASSERT_EQ(MsRecItf_write(sms, &s, sizeof s), (int)sizeof s);
    // writeEnd returns the bytes written and sets index to the new record's place, which del uses
    // next.
    ASSERT_EQ(MsRecItf_writeEnd(sms, &index), (int)sizeof s);
    EXPECT_NE(gammu("getallsms").find("Stored over the plug-in"), std::string::npos);
    EXPECT_EQ(MsRecItf_del(sms, nullptr, index), 0);
    EXPECT_EQ(gammu("getallsms").find("Stored over the plug-in"), std::string::npos);
    // The dummy reports at once, inside the send: its reference.
    s = submit("+358409999999", "sent");
    EXPECT_EQ(MsRecItf_send(sms, 0, &s), 255);
    char smsc[64] = "";
    // The SMSC number must be readable and not empty.
    EXPECT_EQ(MsRecItf_getCtrl(sms, MSCTRL_SMSC, smsc, sizeof smsc), 0);
    EXPECT_STRNE(smsc, "");
}

// The dummy writes a file in one go; under a file-size limit on this process
// the write stops part-way and leaves that part, as a phone whose memory
// fills does.
struct FileSizeLimit {
    // was holds the limits to restore; sig holds the SIGXFSZ handler to restore.
    rlimit was{};
    void (*sig)(int);
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &was);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignored, the
        // write fails instead and stops part-way.
        sig = signal(SIGXFSZ, SIG_IGN);
        rlimit l = was;
        // Only the soft limit changes; the hard limit stays as it was.
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &was);
        signal(SIGXFSZ, sig);
    }
};

std::string hostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // "absent" marks a file that cannot be opened, and the checks compare against it.
    return in ? std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) : "absent";
}

// The phone has no rename: a file replaced is deleted before the new one
// goes. An upload of 10,000 bytes that the phone stops at 4,000 must leave
// the replaced file as it was, and a partial new file only as one the
// caller is told to delete (-103).
TEST_F(NokiaDummy, AnUploadStoppedPartWayKeepsTheReplacedFile) {
    std::string keep(3000, 0), big(10000, 0);
    // Patterns that tell bytes apart, so a prefix check catches shifted data. The i/251 term keeps
    // big from repeating every 256 bytes: big[300] is 300*7 + 1 = 2101, stored as 53.
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 251);
    for (size_t i = 0; i < keep.size(); i++) keep[i] = (char)(i * 13 + 5);
    // Written straight into the dummy's folder before any connect, so the first tree read finds
    // it.
    std::ofstream(phone + "/fs/Notes/keep.bin", std::ios::binary) << keep;
    struct Case {
        const char *name;
        bool readFirst; // the folder holds the old bytes already, or reads them first
        bool replaces;
    } cases[] = {{"keep.bin", false, true}, {"KEEP.BIN", true, true}, {"new.bin", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case connects afresh and disconnects at its end, so each one starts from a newly
        // read tree.
        ASSERT_EQ(connect(), 0);
        void *itf = nullptr;
        ASSERT_EQ(getItf(MSITF_FLD, &itf), 0);
        MsFld *fld = static_cast<MsFld *>(itf);
        ASSERT_EQ(MsFld_cd(fld, "Notes"), 0);
        int32_t size = 0;
        if (c.readFirst) { ASSERT_EQ(MsFld_getFileBeg(fld, "keep.bin", &size), 1); }
        ASSERT_EQ(MsFld_putFileBeg(fld, c.name, (int32_t)big.size()), 0);
        ASSERT_EQ(MsFld_write(fld, big.data(), (int)big.size()), (int)big.size());
        int r;
        {
            // The limit covers only putFileEnd, where the dummy writes the file in this process;
            // writes before it and the reads after it are unaffected.
            FileSizeLimit limit(4000);
            r = MsFld_putFileEnd(fld);
        }
        std::map<std::string, uint32_t> listed;
        MsFldItem item;
        for (int k = MsFld_listBeg(fld, &item, nullptr); k == 1; k = MsFld_listNext(fld, &item))
            listed[item.name] = item.size;
        if (c.replaces) {
            EXPECT_LT(r, 0);
            EXPECT_NE(r, ERR_SHORTWRITE) << "nothing partial is left to delete";
            EXPECT_TRUE(hostFile(phone + "/fs/Notes/keep.bin") == keep) << "the phone holds the replaced file as it was";
            // Exactly the old file and the folder's readme.txt remain: no partial new file is left
            // in the tree.
            EXPECT_EQ(listed, (std::map<std::string, uint32_t>{{"keep.bin", 3000}, {"readme.txt", 27}}));
            ASSERT_EQ(MsFld_getFileBeg(fld, "keep.bin", &size), 1);
            std::string back(3000, 0);
            EXPECT_EQ(MsFld_read(fld, back.data(), (int)back.size()), 3000);
            EXPECT_TRUE(back == keep);
        } else {
            EXPECT_EQ(r, ERR_SHORTWRITE);
            std::string part = hostFile(phone + "/fs/Notes/new.bin");
            EXPECT_LT(part.size(), big.size());
            EXPECT_TRUE(part == big.substr(0, part.size()));
            // The part is listed with its real size.
            EXPECT_EQ(listed["new.bin"], part.size()) << "the part is in the tree for the caller to delete";
            EXPECT_EQ(MsFld_del(fld, "new.bin"), 0);
            EXPECT_EQ(hostFile(phone + "/fs/Notes/new.bin"), "absent");
        }
        disconnect();
    }
}

std::string card(const std::string &name, const std::string &tel) {
    // A vCard 2.1 with CRLF line ends, holding just a name and one mobile number.
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\nTEL;CELL:" + tel + "\r\nEND:VCARD\r\n";
}

struct StoreCase {
    const char *name;
    int itf;
    // mem is the dummy's memory name, both for gammu getallmemory and as the folder under
    // phone/pbk.
    const char *mem;
};

struct NokiaDummySync : NokiaDummy, ::testing::WithParamInterface<StoreCase> {
    std::unique_ptr<MemClt> pim = std::make_unique<MemClt>("PC-1", "Outlook", "Micro");
    // Each run is a full connect, a phone-side client over the store's interface, one engine
    // session, and a disconnect. The serial carries mem, so the two stores give different serials,
    // and resetCalls makes pimTransfers count this run only.
    int sync() {
        int r = connect();
        if (r < 0) return r;
        MsRecItf *itf = store(GetParam().itf);
        if (GetParam().itf == MSITF_PB) MsRecItf_setWorkStor(itf, MS_STOR_SM);
        SyncDevInfo dev{};
        snprintf(dev.manufacture, sizeof dev.manufacture, "Nokia");
        snprintf(dev.model, sizeof dev.model, "7210");
        snprintf(dev.sn, sizeof dev.sn, "350000000000017 %s", GetParam().mem);
        SyncClt *clt = QelSyncClt_new(itf, &dev);
        if (!clt) return ERR_SYSTEM;
        pim->resetCalls();
        r = session(pim->itf(), clt, true);
        QelSyncClt_delete(clt);
        disconnect();
        return r;
    }
    // Writes, inserts and removes on the PIM side since the last resetCalls.
    int pimTransfers() const { return pim->calls(MEMOP_WRITE) + pim->calls(MEMOP_INSERT) + pim->calls(MEMOP_REMOVE); }
    // The first PIM uid whose text holds the number, or an empty string when none does, which
    // pimHas tests for.
    std::string pimUidOf(const std::string &number) const {
        for (const auto &uid : pim->uids())
            if (pim->text(uid).find(number) != std::string::npos) return uid;
        return "";
    }
    bool pimHas(const std::string &text) const { return !pimUidOf(text).empty(); }
    // A phone-side entry written as the dummy keeps it.
    void phoneWrite(int location, const std::string &name, const std::string &tel) {
        // The same layout as the dummy's own entries, with X-GAMMU-LOCATION and X-GAMMU-MEMORY
        // matching the file's place.
        std::ofstream(phone + "/pbk/" + GetParam().mem + "/" + std::to_string(location))
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nX-GAMMU-LOCATION:" << location << "\r\nX-GAMMU-MEMORY:" << GetParam().mem
            << "\r\nN:" << name << "\r\nTEL;CELL:" << tel << "\r\nEND:VCARD\r\n";
    }
};

TEST_P(NokiaDummySync, SlowThenChangesBothWaysThenNothing) {
    const char *mem = GetParam().mem;
    const size_t phoneBefore = memoryFiles(mem).size();
    pim->add(card("Adams;Anna", "+4930111"));
    pim->add(card("Brown;Ben", "+4930222"));
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    // Every phone entry arrives as one PIM entry, and the PIM's two stay: phoneBefore + 2.
    EXPECT_EQ(pim->size(), phoneBefore + 2);
    std::string book = gammu(std::string("getallmemory ") + mem);
    EXPECT_NE(book.find("+4930111"), std::string::npos) << book;
    EXPECT_NE(book.find("+4930222"), std::string::npos) << book;

    auto files = memoryFiles(mem);
    // A second run with nothing changed must be fast and move nothing either way.
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(mode(), "fast");
    EXPECT_EQ(pimTransfers(), 0);

    EXPECT_EQ(memoryFiles(mem), files) << "a run with no changes writes nothing";

    // A change, an addition and a deletion on each side.
    ASSERT_TRUE(pim->change(pimUidOf("+4930111"), card("Adams;Anna", "+4930119")));
    pim->add(card("Fox;Fay", "+4970666"));
    ASSERT_TRUE(pim->erase(pimUidOf("+4930222")));
    // Location 1 is overwritten, 10 is added, and the file of location 2 is removed.
    phoneWrite(1, "Changed Phone", "+358400000001");
    phoneWrite(10, "Gus Gray", "+358400000010");
    std::filesystem::remove(phone + "/pbk/" + mem + "/2");
    // The number the dummy's location 2 holds in each memory. It must have reached the PIM in the
    // slow run, and it must leave it once the phone has deleted it.
    const std::string removed = GetParam().itf == MSITF_PB ? "0100100" : "+44201234567";
    ASSERT_TRUE(pimHas(removed));
    ASSERT_EQ(sync(), 0) << "fast run";
    EXPECT_EQ(mode(), "fast");
    book = gammu(std::string("getallmemory ") + mem);
    EXPECT_NE(book.find("+4930119"), std::string::npos) << book;
    // The old number must be gone, so the change replaced the entry rather than adding one.
    EXPECT_EQ(book.find("+4930111"), std::string::npos) << book;
    EXPECT_NE(book.find("+4970666"), std::string::npos) << book;
    EXPECT_EQ(book.find("+4930222"), std::string::npos) << book;
    EXPECT_TRUE(pimHas("+358400000001"));
    EXPECT_TRUE(pimHas("+358400000010"));
    EXPECT_FALSE(pimHas(removed)) << "deleted on the phone";

    files = memoryFiles(mem);
    ASSERT_EQ(sync(), 0);
    EXPECT_EQ(pimTransfers(), 0);
    EXPECT_EQ(memoryFiles(mem), files) << "a second run with no changes writes nothing";
}

// Each store gets its own run of the test, named by the case's name.
INSTANTIATE_TEST_SUITE_P(Stores, NokiaDummySync,
                         ::testing::Values(StoreCase{"Contacts", MSITF_CARD, "ME"}, StoreCase{"SimPhonebook", MSITF_PB, "SM"}),
                         [](const ::testing::TestParamInfo<StoreCase> &i) { return std::string(i.param.name); });

} // namespace
