// The log sink: formatting, the file or stderr, and the capture hook.
// Stands on stdio and a process-wide mutex.
#include "base/stdout.h"

#include "base/absfile.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {
std::mutex g_lock;
FILE *g_file = nullptr;
bool g_envChecked = false;
bool g_enabled = true;
StdoutHook g_hook = nullptr;
void *g_hookCtx = nullptr;
// Whether a line goes anywhere (the sink on, or a hook set), read without
// the lock: the engine logs a line or more per item, and a line nobody takes
// is neither formatted nor copied.
std::atomic<bool> g_heard{true};

void updateHeard() { g_heard.store(g_enabled || g_hook != nullptr, std::memory_order_relaxed); }

FILE *sink() {
    if (!g_file && !g_envChecked) {
        g_envChecked = true;
        if (const char *p = getenv("QEL_LOG"); p && *p) g_file = fopen(p, "a");
    }
    return g_file ? g_file : stderr;
}

void emit(const char *text, size_t n) {
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_hook) g_hook(text, g_hookCtx);
    if (!g_enabled) return;
    FILE *f = sink();
    fwrite(text, 1, n, f);
    fflush(f);
}
} // namespace

int Stdout_vprintf(const char *fmt, va_list ap) {
    if (!g_heard.load(std::memory_order_relaxed)) return 0;
    char small[512];
    va_list cp;
    va_copy(cp, ap);
    int n = vsnprintf(small, sizeof small, fmt, cp);
    va_end(cp);
    if (n < 0) return n;
    if (static_cast<size_t>(n) < sizeof small) {
        emit(small, n);
        return n;
    }
    std::string big(n + 1, '\0');
    vsnprintf(big.data(), big.size(), fmt, ap);
    emit(big.c_str(), n);
    return n;
}

int Stdout_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = Stdout_vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void Stdout_dump(const void *data, int n) {
    if (!g_heard.load(std::memory_order_relaxed)) return;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::string line;
    for (int i = 0; i < n; i += 16) {
        char cell[16]; // an offset past 0xffff takes more digits
        line.clear();
        snprintf(cell, sizeof cell, "%04x:", i);
        line += cell;
        for (int j = i; j < i + 16 && j < n; j++) {
            snprintf(cell, sizeof cell, " %02x", p[j]);
            line += cell;
        }
        line += '\n';
        emit(line.c_str(), line.size());
    }
}

int Stdout_setFile(const char *path) {
    std::lock_guard<std::mutex> lk(g_lock);
    if (g_file) fclose(g_file);
    g_file = nullptr;
    g_envChecked = true;
    if (!path) return 0;
    g_file = fopen(path, "a");
    return g_file ? 0 : -151;
}

void Stdout_setHook(StdoutHook hook, void *ctx) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_hook = hook;
    g_hookCtx = ctx;
    updateHeard();
}

void Stdout_enable(int on) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_enabled = on != 0;
    updateHeard();
}

int Stdout_writeAbsFile(AbsFile *af) {
    if (!af) return -81;
    if (!g_heard.load(std::memory_order_relaxed)) return 0;
    int pos = af->tell(af);
    af->seek(af, 0, ABSFILE_SEEK_SET);
    std::string text;
    char chunk[256];
    for (int n; (n = af->read(af, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    if (pos >= 0) af->seek(af, pos, ABSFILE_SEEK_SET);
    if (!text.empty()) emit(text.c_str(), text.size());
    return static_cast<int>(text.size());
}
