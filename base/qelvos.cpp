// Real and virtual time behind QelVos_delay and QelVos_ticks.
// Stands on CLOCK_MONOTONIC and nanosleep.
#include "base/qelvos.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {
std::mutex g_lock;
QelVosClock g_clock{};
bool g_custom = false;

std::atomic<uint64_t> g_virtNow{0};
std::atomic<uint64_t> g_virtElapsed{0};

void virtDelay(void *, int ms) {
    if (ms > 0) {
        g_virtNow += ms;
        g_virtElapsed += ms;
    }
}
// Only the low 32 bits of the virtual count are reported, so the ticks wrap while the elapsed
// total keeps counting.
uint32_t virtTicks(void *) { return static_cast<uint32_t>(g_virtNow.load()); }

uint32_t realTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds since an arbitrary monotonic origin, cut to 32 bits, so the value wraps
    // after about 49.7 days.
    return static_cast<uint32_t>(ts.tv_sec * 1000ull + ts.tv_nsec / 1000000);
}

void realDelay(int ms) {
    if (ms <= 0) return;
    // Splits ms into seconds and nanoseconds: 2500 gives {2, 500000000}.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // When interrupted, nanosleep writes the time still left into ts, so the loop sleeps only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0) {}
}

// The clock is copied under the lock and its hooks run after the lock is released, so a hook may
// itself call QelVos_setClock.
bool current(QelVosClock &out) {
    std::lock_guard<std::mutex> lk(g_lock);
    out = g_clock;
    return g_custom;
}
} // namespace

void QelVos_delay(int ms) {
    QelVosClock c;
    // A custom clock with a null delay hook still sleeps in real time. A null ticks hook likewise
    // falls back to the real clock.
    if (current(c) && c.delay)
        c.delay(c.ctx, ms);
    else
        realDelay(ms);
}

uint32_t QelVos_ticks(void) {
    QelVosClock c;
    if (current(c) && c.ticks) return c.ticks(c.ctx);
    return realTicks();
}

void QelVos_setClock(const QelVosClock *clock) {
    std::lock_guard<std::mutex> lk(g_lock);
    g_custom = clock != nullptr;
    g_clock = clock ? *clock : QelVosClock{};
}

void QelVos_useVirtualClock(uint32_t start) {
    g_virtNow = start;
    g_virtElapsed = 0;
    QelVosClock c{virtDelay, virtTicks, nullptr};
    QelVos_setClock(&c);
}

uint64_t QelVos_virtualElapsed(void) { return g_virtElapsed.load(); }

namespace {
std::atomic<uint64_t> g_skipped{0};
void skipDelay(void *, int ms) {
    if (ms > 0) g_skipped += ms;
}
uint32_t skipTicks(void *) { return static_cast<uint32_t>(realTicks() + g_skipped.load()); }
} // namespace

void QelVos_useSkippingClock(void) {
    QelVosClock c{skipDelay, skipTicks, nullptr};
    QelVos_setClock(&c);
}

int QelVos_useClockFromEnv(void) {
    const char *v = getenv("QEL_VIRTUAL_CLOCK");
    // Only the exact value "1" turns the skipping clock on.
    if (!v || strcmp(v, "1") != 0) return 0;
    QelVos_useSkippingClock();
    return 1;
}
