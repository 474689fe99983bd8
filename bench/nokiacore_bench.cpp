// NokiaCore over libgammu's dummy driver: the whole file tree of a 10,000-entry
// phone (100 folders of 99 files) through getNextFileFolder, records, ids and
// sizes included, beside a bare libgammu walk of the same tree in the same run;
// and a phonebook walk of 5 used locations among 10,000. Counters give the
// libgammu calls each made.
#include <gammu.h>

// The suite's result names share some spellings with libgammu's: here they
// are renamed, as only libgammu's are used by name.
#define ERR_BUSY QEL_ERR_BUSY
#define ERR_TIMEOUT QEL_ERR_TIMEOUT
#define ERR_UNKNOWN QEL_ERR_UNKNOWN
#define ERR_EMPTY QEL_ERR_EMPTY
#define ERR_PERMISSION QEL_ERR_PERMISSION
#define ERR_FULL QEL_ERR_FULL
#define ERR_DISABLED QEL_ERR_DISABLED
#include "handsets/nokia/core/gammu/nkgammu.h"
#include "handsets/nokia/core/nkcore.h"
#undef ERR_BUSY
#undef ERR_TIMEOUT
#undef ERR_UNKNOWN
#undef ERR_EMPTY
#undef ERR_PERMISSION
#undef ERR_FULL
#undef ERR_DISABLED

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/stdout.h"

namespace fs = std::filesystem;

namespace {

// Builds a temporary phone folder for the dummy driver: the fs, pbk and sms subfolders, an
// optional tree of 100 folders of 99 files, and vCards at five ME locations. A gammurc points at
// that folder. The process then moves into the temporary folder, and ini/set.ini names the gammurc
// there through a relative path that connect relies on.
struct Phone {
    std::string dir, rc, old;
    explicit Phone(bool tree) {
        char t[] = "/tmp/nkbenchXXXXXX";
        dir = mkdtemp(t);
        std::string phone = dir + "/phone";
        for (const char *sub : {"fs", "pbk/ME", "pbk/SM", "sms/1", "sms/2", "sms/3", "sms/4", "sms/5"})
            fs::create_directories(phone + "/" + sub);
        if (tree)
            for (int f = 0; f < 100; f++) {
                std::string folder = phone + "/fs/folder" + std::to_string(f);
                fs::create_directory(folder);
                for (int i = 0; i < 99; i++)
                    std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << "content of file " << i;
            }
        for (int loc : {7, 1500, 4242, 8000, 9999})
            std::ofstream(phone + "/pbk/ME/" + std::to_string(loc))
                << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Person " << loc << "\r\nTEL:+35840" << loc << "\r\nEND:VCARD\r\n";
        rc = dir + "/gammurc";
        std::ofstream(rc) << "[gammu]\ndevice = " << phone << "\nconnection = none\nmodel = dummy\n";
        char cwd[4096];
        // The previous working folder is kept so the destructor can return to it before removing
        // the temporary one.
        old = getcwd(cwd, sizeof cwd);
        if (chdir(dir.c_str()) != 0) abort();
        fs::create_directory("ini");
        std::ofstream("ini/set.ini") << "[nokiacore]\nGammuConfig=" << rc << "\n";
    }
    ~Phone() {
        if (chdir(old.c_str()) != 0) abort();
        fs::remove_all(dir);
    }
    NkConnBlock *connect() {
        MsLinkCfg cfg = {"Cable", "COM1", "115200"};
        MsMng *m = nullptr;
        if (MsMng_connect(&m, &cfg, nullptr) != 0) abort();
        return reinterpret_cast<NkConnBlock *>(m);
    }
};

// Reads the call counter of the libgammu core behind the connection block.
long calls(NkConnBlock *b) { return NkGammu_calls(static_cast<NkGammu *>(b->core)); }

void BM_TreeThroughNokiaCore(benchmark::State &state) {
    Stdout_enable(0);
    Phone phone(true);
    NkConnBlock *b = phone.connect();
    NkFileRec *f = NkFile_new(-1);
    long entries = 0, before = 0, used = 0;
    // before is taken in each iteration, so gammu_calls covers only the last walk. used sums the
    // file sizes across all iterations and is kept alive by DoNotOptimize.
    for (auto _ : state) {
        before = calls(b);
        entries = 0;
        for (int r = NkPhone_getNextFileFolder(b, f, 1); r == NK_OK; r = NkPhone_getNextFileFolder(b, f, 0)) {
            entries++;
            used += f->used;
        }
        benchmark::DoNotOptimize(used);
    }
    state.counters["entries"] = (double)entries;
    state.counters["gammu_calls"] = (double)(calls(b) - before);
    NkFile_delete(f);
    MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    Stdout_enable(1);
}
BENCHMARK(BM_TreeThroughNokiaCore)->Unit(benchmark::kMillisecond);

void BM_TreeBareLibgammu(benchmark::State &state) {
    Phone phone(true);
    GSM_StateMachine *s = GSM_AllocStateMachine();
    INI_Section *ini = nullptr;
    GSM_FindGammuRC(&ini, phone.rc.c_str());
    GSM_ReadConfig(ini, GSM_GetConfig(s, 0), 0);
    INI_Free(ini);
    GSM_SetConfigNum(s, 1);
    if (GSM_InitConnection(s, 1) != ERR_NONE) abort();
    // calloc leaves Buffer null before the first call. Each entry's buffer is freed and nulled so
    // the next call starts from an empty one.
    GSM_File *file = static_cast<GSM_File *>(calloc(1, sizeof(GSM_File)));
    long entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (bool start = true;; start = false) {
            // Any result other than ERR_NONE ends the walk, whether it is the end of the tree or
            // an error.
            if (GSM_GetNextFileFolder(s, file, start ? TRUE : FALSE) != ERR_NONE) break;
            free(file->Buffer);
            file->Buffer = nullptr;
            entries++;
        }
    }
    state.counters["entries"] = (double)entries;
    free(file);
    GSM_TerminateConnection(s);
    GSM_FreeStateMachine(s);
}
BENCHMARK(BM_TreeBareLibgammu)->Unit(benchmark::kMillisecond);

void BM_PhonebookWalkFiveOfTenThousand(benchmark::State &state) {
    Stdout_enable(0);
    Phone phone(false);
    NkConnBlock *b = phone.connect();
    NkMemEntry *e = new NkMemEntry();
    long found = 0, before = 0;
    for (auto _ : state) {
        before = calls(b);
        found = 0;
        // Set anew each iteration before the first call, because the walk rewrites the entry.
        e->memoryType = NK_MEM_ME;
        for (int r = NkPhone_getNextMemory(b, e, 1); r == NK_OK; r = NkPhone_getNextMemory(b, e, 0)) found++;
    }
    state.counters["entries"] = (double)found;
    state.counters["gammu_calls"] = (double)(calls(b) - before);
    delete e;
    MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    Stdout_enable(1);
}
BENCHMARK(BM_PhonebookWalkFiveOfTenThousand)->Unit(benchmark::kMillisecond);

} // namespace
