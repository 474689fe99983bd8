// synchost: a sync host as a program of its own, for tests that kill the host
// half way: a PIM connector loaded by name over its simulated PIM (a store
// file), the phone-side client over the simulated phone reached through a
// pty, GsmAtBase and the handset plug-in, and one synchronisation by the
// engine. A kill switch ends the process with SIGKILL at a chosen step;
// faults can be laid on the map's step journal.
// Stands on the engine, the phone-side client, the PIM simulators and the phone stack.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/qelerr.h"
#include "base/qelsys.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "pim/common/dbutil.h"
#include "pim/common/pimitf.h"
#include "pim/notes/notesids.h"
#include "pim/outlook/olitem.h"
#include "platform/inifile.h"
#include "platform/qeldl.h"
#include "sim/pim/notessim.h"
#include "sim/pim/outlooksim.h"
#include "sync/engine/synceng.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/journalio.h"
#include "sync/engine/testing/rechost.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/disksyncs.h"
#include "sync/phoneclient/testing/phonestack.h"

namespace {

// Printed for any unknown option, a --steps-fault without its read: prefix, a --kill whose WHERE
// is unknown, or a missing required option; each caller then returns 2.
void usage() {
    fprintf(stderr,
            "usage: synchost --home DIR --bin DIR --pim outlook|notes --pim-file FILE --port PTY\n"
            "                --plugin NAME --itf 12|13|51 --mem MEM [--clock OLEDATE] [--policy N]\n"
            "                [--kill WHERE:N] [--hold TEXT] [--steps-fault read:N] [--steps-cut N]\n"
            "                [--power-cut N] [--log FILE]\n"
            "  Runs one synchronisation between the PIM and the phone's store (12, 13: through\n"
            "  the phone-side client; 51: the plug-in's own sync client) and prints\n"
            "  \"rc RC mask MASK\" (RC: the connect's error when the phone could not be had).\n"
            "  DIR is its working folder; the phone is on COM1, which its ini names PTY.\n"
            "  --clock sets the PIM's clock (the time of its saves).\n"
            "  --hold stops the process (SIGSTOP) at its first log line that holds TEXT; it\n"
            "  goes on when it is continued (SIGCONT).\n"
            "  --kill ends the process with SIGKILL:\n"
            "    op:N      right after the Nth item write, insert or removal (either side) returned\n"
            "    steps:N   right after the Nth write to the map's step journal (a batch of steps)\n"
            "    anchor:N  at the local client's Nth anchor request (the second one of a run\n"
            "              comes after the last change, before the anchors are stored)\n"
            "    phone:N   right after the phone stored or deleted its Nth entry, before the\n"
            "              phone-side client recorded it\n"
            "    pim:N     at the PIM's first call after its Nth save, before the connector\n"
            "              recorded it\n"
            "  --steps-fault read:N fails the Nth read of the map's step journal (0: every one)\n"
            "  with an I/O error; --steps-cut N empties the journal right after the Nth item\n"
            "  write, insert or removal, as another process would (its lock binds only the engine).\n"
            "  --power-cut N keeps each file under DIR/Database as its last disk sync left it, in\n"
            "  DIR/synced (with DIR/synced/count, the syncs so far), and ends the process with\n"
            "  SIGKILL right after the Nth of those syncs (0: never): a test then puts the files\n"
            "  back as a power cut there would leave them.\n");
}

// ---- power cut ---------------------------------------------------------------

std::string gDatabase, gSynced; // the folder watched and where its synced copies go
// gCutAt is the sync to die at: 0 when --power-cut is not given (no copies kept), -1 for
// --power-cut 0 or less (copies kept, never killed, as gSyncsSeen counts up from 1); gSyncsSeen
// counts only syncs of files under the watched folder.
long gCutAt = 0, gSyncsSeen = 0;

// Returns false if either file cannot be opened, a read fails or a write is short; the loop ends
// at end of file, when read returns 0, and the target is opened only once the source is.
bool copyFile(const std::string &from, const std::string &to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = in < 0 ? -1 : open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = in >= 0 && out >= 0;
    char buf[1 << 16];
    for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;)
        ok = n > 0 && write(out, buf, static_cast<size_t>(n)) == n;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return ok;
}

// Right after a disk sync: a file under the watched folder is kept as the
// sync left it (a power cut from here on leaves it so).
void afterSync(int fd) {
    // readlink does not end the name with a NUL, so the path is built from its length n.
    char link[64], name[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    struct stat st;
    // Descriptors that cannot be resolved or are not regular files (a pty, a pipe) are passed
    // over.
    if (n <= 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string path(name, static_cast<size_t>(n));
    // Only files under home/Database/ count; the rest of the path names the copy, so
    // home/Database/x.db is kept as home/synced/x.db.
    if (path.compare(0, gDatabase.size(), gDatabase) != 0) return;
    const std::string kept = gSynced + "/" + path.substr(gDatabase.size());
    // Copying to a .tmp file and renaming it means the kept file is always a whole copy, the
    // previous one or this one; if it cannot be kept the run ends with exit code 3.
    if (!copyFile(path, kept + ".tmp") || rename((kept + ".tmp").c_str(), kept.c_str()) != 0) {
        fprintf(stderr, "synchost: %s could not be kept\n", path.c_str());
        _exit(3);
    }
    // The count file is rewritten after each kept sync, so it holds the number of syncs up to and
    // including this one.
    FILE *f = fopen((gSynced + "/count").c_str(), "w");
    if (f) {
        fprintf(f, "%ld\n", ++gSyncsSeen);
        fclose(f);
    }
    // The kill comes only after both the copy and the count are written, so the test finds exactly
    // this sync's state.
    if (gSyncsSeen == gCutAt) raise(SIGKILL);
}

// ---- kill switch -----------------------------------------------------------

long gOps = -1, gAnchors = -1, gPhone = -1; // countdowns; -1: not armed

// An armed countdown of 3 goes to 2 and 1 on the first two calls and kills on the third; -1 (not
// armed) and 0 never reach the kill.
void countDown(long &n) {
    if (n > 0 && --n == 0) raise(SIGKILL);
}

// ---- faults at the step journal --------------------------------------------

long gFailRead = -1; // the read to fail, from 1 (0: every one; -1: none)
long gCut = -1;      // countdown of item writes to the journal emptied

// Called once after each item write, insert or removal on either side.
void opDone() {
    if (gCut > 0 && --gCut == 0) {
        // The journal is the engine's database path with "-steps" appended; it is opened without
        // O_CREAT, so a missing journal is reported rather than made.
        int fd = open((SyncEng_dbPath() + "-steps").c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ftruncate(fd, 0) != 0) fprintf(stderr, "synchost: the journal could not be emptied\n");
        if (fd >= 0) close(fd);
    }
    // The journal is emptied before the kill countdown, so with the same N for --steps-cut and
    // --kill op the process dies with the journal already empty.
    countDown(gOps);
}

// A sync client in front of another that passes every call on and counts.
struct CountingClt {
    // The engine is handed &itf; itf.impl points back at this wrapper so each forwarder can find
    // real.
    SyncClt itf;
    SyncClt *real;
    // True only for the PIM-side wrapper, the only one whose anchor requests are counted.
    bool local;
};

// Recovers the wrapped client through impl, which wrap set to the wrapper.
SyncClt *realOf(SyncClt *c) { return static_cast<CountingClt *>(c->impl)->real; }

int cOpen(SyncClt *c) { return realOf(c)->open(realOf(c)); }
int cClose(SyncClt *c) { return realOf(c)->close(realOf(c)); }
int cSetDataType(SyncClt *c, const char *t) { return realOf(c)->setDataType(realOf(c), t); }
int cSetAnchorType(SyncClt *c, int t) { return realOf(c)->setAnchorType(realOf(c), t); }
int cGetInfoLog(SyncClt *c, SyncInfoLog *i) { return realOf(c)->getInfoLog(realOf(c), i); }
int cGetChangeLog(SyncClt *c, const char *since, StrBuf *sn, StrBuf *did, int *mx, int *used, int *cpl, AbsFile *s) {
    return realOf(c)->getChangeLog(realOf(c), since, sn, did, mx, used, cpl, s);
}
int cGetAnchor(SyncClt *c, StrBuf *a) {
    if (static_cast<CountingClt *>(c->impl)->local) countDown(gAnchors);
    return realOf(c)->getAnchor(realOf(c), a);
}
int cGetDevInfo(SyncClt *c, SyncDevInfo *i) { return realOf(c)->getDevInfo(realOf(c), i); }
int cList(SyncClt *c, StrBuf *uid, AbsFile *item, int first) { return realOf(c)->list(realOf(c), uid, item, first); }
int cClear(SyncClt *c) { return realOf(c)->clear(realOf(c)); }
int cRead(SyncClt *c, const char *uid, AbsFile *item) { return realOf(c)->read(realOf(c), uid, item); }
int cWrite(SyncClt *c, const char *uid, int maxCc, AbsFile *item, StrBuf *na, StrBuf *nu) {
    // The operation is counted once the real call has returned, whether it succeeded or not.
    int rc = realOf(c)->write(realOf(c), uid, maxCc, item, na, nu);
    opDone();
    return rc;
}
int cRemove(SyncClt *c, const char *uid, int maxCc, StrBuf *na) {
    int rc = realOf(c)->remove(realOf(c), uid, maxCc, na);
    opDone();
    return rc;
}
int cInsert(SyncClt *c, AbsFile *item, StrBuf *nu, StrBuf *na) {
    int rc = realOf(c)->insert(realOf(c), item, nu, na);
    opDone();
    return rc;
}
int cSetProgress(SyncClt *c, void *u, SyncProgressFn f) { return realOf(c)->setProgressCallback(realOf(c), u, f); }
int cGetFieldInfo(SyncClt *c, VcfFieldList **l) { return realOf(c)->getFieldInfo(realOf(c), l); }
int cSetNullTemplate(SyncClt *c, VcfFieldList *l) { return realOf(c)->setNullItemTemplate(realOf(c), l); }
int cChooseFolders(SyncClt *c) { return realOf(c)->chooseFolders(realOf(c)); }

void wrap(CountingClt &w, SyncClt *real, bool local) {
    // Zeroing first leaves every entry not set below null.
    memset(&w.itf, 0, sizeof w.itf);
    w.real = real;
    w.local = local;
    w.itf.impl = &w;
    w.itf.open = cOpen;
    w.itf.close = cClose;
    w.itf.setDataType = cSetDataType;
    w.itf.setAnchorType = cSetAnchorType;
    w.itf.getInfoLog = cGetInfoLog;
    w.itf.getChangeLog = cGetChangeLog;
    // Optional entries stay null when the real client lacks them, so the engine sees the same set
    // of operations it would see without the wrapper.
    w.itf.getAnchor = real->getAnchor ? cGetAnchor : nullptr;
    w.itf.getDevInfo = cGetDevInfo;
    w.itf.list = cList;
    w.itf.clear = real->clear ? cClear : nullptr;
    w.itf.read = cRead;
    w.itf.write = cWrite;
    w.itf.remove = cRemove;
    w.itf.insert = cInsert;
    w.itf.setProgressCallback = real->setProgressCallback ? cSetProgress : nullptr;
    w.itf.getFieldInfo = real->getFieldInfo ? cGetFieldInfo : nullptr;
    w.itf.setNullItemTemplate = real->setNullItemTemplate ? cSetNullTemplate : nullptr;
    w.itf.chooseFolders = real->chooseFolders ? cChooseFolders : nullptr;
}

// The phone's record store in front of the plug-in's: every call passed on,
// stored and deleted entries counted.
struct CountingStore {
    // Handed to the phone-side client in place of the plug-in's store; impl points back at this
    // wrapper.
    MsRecItf itf;
    MsRecItf *real;
};

MsRecItf *storeOf(MsRecItf *s) { return static_cast<CountingStore *>(s->impl)->real; }

int sGetWorkStor(MsRecItf *s, int *st) { return storeOf(s)->getWorkStor(storeOf(s), st); }
int sSetWorkStor(MsRecItf *s, int st) { return storeOf(s)->setWorkStor(storeOf(s), st); }
int sGetOpSupp(MsRecItf *s, int *b) { return storeOf(s)->getOpSupp(storeOf(s), b); }
int sGetExtInfo(MsRecItf *s, void *o) { return storeOf(s)->getExtInfo(storeOf(s), o); }
int sGetRowInfo(MsRecItf *s, void *sel, int *cap, int *used, int *first, int *last) {
    return storeOf(s)->getRowInfo(storeOf(s), sel, cap, used, first, last);
}
int sListBeg(MsRecItf *s, void *sel, int *idx, int first) { return storeOf(s)->listBeg(storeOf(s), sel, idx, first); }
int sListRead(MsRecItf *s, void *buf, int len) { return storeOf(s)->listRead(storeOf(s), buf, len); }
int sReadBeg(MsRecItf *s, void *sel, int idx) { return storeOf(s)->readBeg(storeOf(s), sel, idx); }
int sRead(MsRecItf *s, void *buf, int len) { return storeOf(s)->read(storeOf(s), buf, len); }
int sWriteBeg(MsRecItf *s, void *sel, int idx, int ins) { return storeOf(s)->writeBeg(storeOf(s), sel, idx, ins); }
int sWrite(MsRecItf *s, const void *buf, int len) { return storeOf(s)->write(storeOf(s), buf, len); }
int sWriteEnd(MsRecItf *s, int *idx) {
    int rc = storeOf(s)->writeEnd(storeOf(s), idx);
    // Only a successful writeEnd counts, as that is where a stored entry is finished; writeBeg and
    // write do not count, and neither does delAll.
    if (rc >= 0) countDown(gPhone);
    return rc;
}
int sDel(MsRecItf *s, void *sel, int idx) {
    int rc = storeOf(s)->del(storeOf(s), sel, idx);
    if (rc >= 0) countDown(gPhone);
    return rc;
}
int sDelAll(MsRecItf *s) { return storeOf(s)->delAll(storeOf(s)); }
int sSend(MsRecItf *s, int u, const MsSmsSubmit *r) { return storeOf(s)->send(storeOf(s), u, r); }
int sGetCtrl(MsRecItf *s, int op, void *buf, int len) { return storeOf(s)->getCtrl(storeOf(s), op, buf, len); }
int sSetCtrl(MsRecItf *s, int op, void *arg) { return storeOf(s)->setCtrl(storeOf(s), op, arg); }

// Every entry is forwarded only if the plug-in's store has it, so the client sees the same
// operations.
void wrap(CountingStore &w, MsRecItf *real) {
    memset(&w.itf, 0, sizeof w.itf);
    w.real = real;
    w.itf.impl = &w;
    w.itf.getWorkStor = real->getWorkStor ? sGetWorkStor : nullptr;
    w.itf.setWorkStor = real->setWorkStor ? sSetWorkStor : nullptr;
    w.itf.getOpSupp = real->getOpSupp ? sGetOpSupp : nullptr;
    w.itf.getExtInfo = real->getExtInfo ? sGetExtInfo : nullptr;
    w.itf.getRowInfo = real->getRowInfo ? sGetRowInfo : nullptr;
    w.itf.listBeg = real->listBeg ? sListBeg : nullptr;
    w.itf.listRead = real->listRead ? sListRead : nullptr;
    w.itf.readBeg = real->readBeg ? sReadBeg : nullptr;
    w.itf.read = real->read ? sRead : nullptr;
    w.itf.writeBeg = real->writeBeg ? sWriteBeg : nullptr;
    w.itf.write = real->write ? sWrite : nullptr;
    w.itf.writeEnd = real->writeEnd ? sWriteEnd : nullptr;
    w.itf.del = real->del ? sDel : nullptr;
    w.itf.delAll = real->delAll ? sDelAll : nullptr;
    w.itf.send = real->send ? sSend : nullptr;
    w.itf.getCtrl = real->getCtrl ? sGetCtrl : nullptr;
    w.itf.setCtrl = real->setCtrl ? sSetCtrl : nullptr;
}

// Opened in append mode when --log is given, so several runs can share one log.
FILE *gLog = nullptr;
std::string gHold; // stop at the first log line that holds it; empty: not armed
// Written through at once: a killed host leaves its log whole up to the kill.
void logTo(const char *text, void *) {
    if (gLog) {
        fputs(text, gLog);
        fflush(gLog);
    }
    if (!gHold.empty() && strstr(text, gHold.c_str())) {
        // Cleared before stopping, so once the process is continued later lines holding the text
        // do not stop it again.
        gHold.clear();
        raise(SIGSTOP);
    }
}

} // namespace

// Exit codes: 0 with the rc/mask line printed, 1 for a setup failure or no session, 2 for bad
// arguments.
int main(int argc, char **argv) {
    std::string home, bin, pim, pimFile, port, plugin, mem, kill, logFile;
    int itf = 0, policy = SYNC_CONFLICT_SKIP;
    double clock = 0;
    // Options are read as key and value pairs; a trailing key without a value is not read here but
    // rejected below.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--home") home = v;
        else if (k == "--bin") bin = v;
        else if (k == "--pim") pim = v;
        else if (k == "--pim-file") pimFile = v;
        else if (k == "--port") port = v;
        else if (k == "--plugin") plugin = v;
        else if (k == "--itf") itf = atoi(v.c_str());
        else if (k == "--mem") mem = v;
        else if (k == "--policy") policy = atoi(v.c_str());
        else if (k == "--clock") clock = atof(v.c_str());
        else if (k == "--kill") kill = v;
        else if (k == "--hold") gHold = v;
        else if (k == "--steps-fault" && v.compare(0, 5, "read:") == 0) gFailRead = atol(v.c_str() + 5);
        else if (k == "--steps-cut") gCut = atol(v.c_str());
        else if (k == "--log") logFile = v;
        else if (k == "--power-cut") gCutAt = atol(v.c_str()) > 0 ? atol(v.c_str()) : -1;
        else {
            usage();
            return 2;
        }
    }
    // An even argc means an odd number of arguments, a key without its value: "synchost --home"
    // has argc 2 and is rejected.
    if (argc % 2 == 0 || home.empty() || bin.empty() || (pim != "outlook" && pim != "notes") || pimFile.empty() ||
        port.empty() || plugin.empty() || !itf || mem.empty()) {
        usage();
        return 2;
    }
    QelVos_useClockFromEnv();
    // Armed before the engine exists, so its first read of the journal is already counted.
    if (gFailRead >= 0) JournalIo_failRead(gFailRead);
    if (!logFile.empty()) gLog = fopen(logFile.c_str(), "a");
    // Every log line goes through logTo, which writes it to the log and checks for --hold.
    Stdout_setHook(logTo, nullptr);
    Stdout_enable(0);
    // The host's folder is its working folder, as a host program's is, and
    // its ini names the device of COM1.
    if (chdir(home.c_str()) != 0 || (mkdir("ini", 0700) != 0 && errno != EEXIST) ||
        IniFile_writeString("ports", "COM1", port.c_str(), "ini\\set.ini") < 0) {
        fprintf(stderr, "synchost: cannot configure COM1 in %s\n", home.c_str());
        return 1;
    }
    // Only with --power-cut; the hook is registered before any session, so the first disk sync is
    // seen.
    if (gCutAt) {
        gDatabase = home + "/Database/";
        gSynced = home + "/synced";
        if (mkdir(gSynced.c_str(), 0700) != 0 && errno != EEXIST) return 1;
        DiskSyncs_afterSync(afterSync);
    }
    SetExeDirOverride(home);
    QelSys_setExeDir(home.c_str()); // the loaded connector's own copy of the helpers follows this one

    // The simulated PIM runs inside the host, as the real one's automation
    // server is reached from it; its file keeps what it saved.
    PimSim *server = nullptr;
    // The name under which the connector looks up its PIM's automation server.
    const char *progId = pim == "outlook" ? "Outlook.Application" : "Lotus.NotesSession";
    if (pim == "outlook")
        server = OlSim::Open(pimFile);
    else
        server = NotesSim::Open(pimFile);
    if (!server) {
        fprintf(stderr, "synchost: cannot open %s\n", pimFile.c_str());
        return 1;
    }
    // Without --clock the simulator keeps its own clock.
    if (clock > 0) server->SetClock(clock);
    // From here on each exit revokes this registration and releases the server.
    server->RegisterInProcess(progId);

    // Without a colon, an empty --kill included, nothing is armed.
    size_t colon = kill.find(':');
    if (colon != std::string::npos) {
        std::string where = kill.substr(0, colon);
        // For op, anchor and phone an N of 0 leaves the countdown unable to fire.
        long n = atol(kill.c_str() + colon + 1);
        if (where == "op") gOps = n;
        else if (where == "steps") JournalIo_afterWrite(n, [] { raise(SIGKILL); });
        else if (where == "anchor") gAnchors = n;
        else if (where == "phone") gPhone = n;
        else if (where == "pim" && pim == "outlook") server->KillAfterCall(OLSIM_CONTACT, OlId::Save, QELDISP_METHOD, n);
        else if (where == "pim") server->KillAfterCall(NSSIM_DOCUMENT, NotesId::Save, QELDISP_METHOD, n);
        else {
            usage();
            PimSim::RevokeInProcess(progId);
            server->Release();
            return 2;
        }
    }

    // The connector library matching the chosen PIM, looked up in the --bin folder.
    const std::string lib = bin + (pim == "outlook" ? "/libOutlookSyncClt.so" : "/libNotesSyncClt.so");
    int rc = 0, mask = 0;
    bool made = false;
    // On failure dl is null, no PIM client is made and the message below says "not loaded".
    QelDl *dl = QelDl_open(lib.c_str());
    {
        // The block ends the stack, the store wrapper and the client wrappers before the library
        // is closed and the PIM server released.
        PhoneStack stack(1, bin + "/MsMngPlugs", plugin);
        auto pimNew = dl ? (PimSyncItf_newFn)QelDl_sym(dl, "PimSyncItf_new") : nullptr;
        auto pimDelete = dl ? (PimSyncItf_deleteFn)QelDl_sym(dl, "PimSyncItf_delete") : nullptr;
        // ERR_NOTFOUND stands for the plug-in not loading, and it takes connect's place in rc.
        int connected = stack.loaded() ? stack.connect() : ERR_NOTFOUND;
        // With the plug-in's own sync client interface no record store is taken and the client
        // below is used directly.
        MsRecItf *store = connected < 0 || itf == MSITF_SYNCCLT ? nullptr : stack.store(itf);
        CountingStore phoneStore;
        SyncClt *phone = nullptr, *pc = nullptr, *own = nullptr;
        if (store) {
            wrap(phoneStore, store);
            // The phone-side client keeps &phoneStore.itf, so phoneStore must outlive it; own is
            // deleted inside this block.
            phone = own = stack.client(&phoneStore.itf, mem.c_str());
        } else if (connected >= 0 && itf == MSITF_SYNCCLT) {
            // This client stays the plug-in's and is not deleted here, unlike own.
            phone = static_cast<SyncClt *>(stack.itf(itf)); // the plug-in's, for its life
        }
        // A failed PimSyncItf_new leaves pc null, so no engine is made.
        if (phone && pimNew && pimDelete && pimNew("vCard", &pc) != 0) pc = nullptr;
        SyncEngItf *eng = phone && pc ? SyncEngItf_new() : nullptr;
        if (eng) {
            made = true;
            CountingClt local, remote;
            // Both sides are wrapped so item operations on either count toward --kill op and
            // --steps-cut.
            wrap(local, pc, true);
            wrap(remote, phone, false);
            RecHost host;
            host.record = false;
            host.policy = policy;
            // The run starts only if init succeeded; rc then holds init's error or the run's
            // result.
            rc = host.init(eng, &local.itf, &remote.itf);
            if (rc >= 0) rc = SyncEngItf_run(eng);
            // The change mask is read even when init failed, and is then whatever the engine
            // reports.
            mask = SyncEngItf_getChangeMask(eng);
            SyncEngItf_disconnect(eng);
            SyncEngItf_delete(eng);
        } else if (connected < 0 && stack.loaded()) {
            made = true; // the run's answer: the phone could not be had
            // mask stays 0, so the line printed is "rc RC mask 0" with connect's error.
            rc = connected;
        } else {
            // Shows which part was missing: the library or its client, the connect's result, and
            // the store's interface (0 if none).
            fprintf(stderr, "synchost: no session (%s: %s; phone %d; store %d)\n", lib.c_str(),
                    pimNew ? (pc ? "ok" : "no client") : "not loaded", connected, store ? itf : 0);
        }
        // Deleted while the library is still loaded, since pimDelete lives in it.
        if (pc) pimDelete(pc);
        if (own) QelSyncClt_delete(own);
        stack.disconnect();
    }
    if (dl) QelDl_close(dl);
    PimSim::RevokeInProcess(progId);
    server->Release();
    // No line is printed, so a test can tell a missing session from a run that returned an error.
    if (!made) return 1;
    // rc and mask as the engine, or the failed connect, left them.
    printf("rc %d mask %d\n", rc, mask);
    if (gLog) fclose(gLog);
    return 0;
}
