// Library start/stop counting and process exit.
// Stands on the C runtime.
#include "base/qelsys.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "base/qelerr.h"

namespace {
std::atomic<int> g_users{0};
std::mutex g_dirLock;
std::string g_exeDirOverride;

// Copies s with its terminating NUL and returns its length. The buffer must be larger than the
// length, so "abc" needs size 4 or more; a null out or a smaller size gives ERR_ARG.
int copyText(const std::string &s, char *out, int size) {
    if (!out || static_cast<int>(s.size()) >= size) return ERR_ARG;
    memcpy(out, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size());
}
} // namespace

int Bedrock_init(void) { return ++g_users > 0 ? 0 : -51; }

int Bedrock_cleanup(void) {
    if (g_users.load() > 0) --g_users;
    return 0;
}

// _exit skips stdio's own flushing at exit, so both streams are flushed here first.
void qel_exit(int code) {
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

int QelSys_exeDir(char *out, int size) {
    {
        std::lock_guard<std::mutex> lk(g_dirLock);
        // A set override wins. The braces release the lock before readlink runs.
        if (!g_exeDirOverride.empty()) return copyText(g_exeDirOverride, out, size);
    }
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ERR_SYSTEM;
    std::string dir(path, n);
    // Keeps everything up to the last '/', so "/opt/app/bin/tool" gives "/opt/app/bin/".
    dir.resize(dir.rfind('/') + 1);
    return copyText(dir, out, size);
}

void QelSys_setExeDir(const char *dir) {
    std::lock_guard<std::mutex> lk(g_dirLock);
    g_exeDirOverride = dir ? dir : "";
    // Appending '/' gives the override the same trailing-slash form as the real folder.
    if (!g_exeDirOverride.empty() && g_exeDirOverride.back() != '/') g_exeDirOverride += '/';
}

int QelSys_nativePath(const char *path, char *out, int size) {
    if (!path) return ERR_ARG;
    std::string s(path);
    for (char &c : s)
        if (c == '\\') c = '/';
    return copyText(s, out, size);
}
