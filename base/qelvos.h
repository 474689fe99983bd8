// Time for the whole suite: a monotonic millisecond clock and the delay every
// fixed wait goes through. Tests swap in a virtual clock so no fixed wait costs
// wall time.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Sleeps ms milliseconds (on the virtual clock: advances it instead).
QEL_EXPORT void QelVos_delay(int ms);
// Milliseconds on a monotonic clock (or the virtual clock when one is set).
QEL_EXPORT uint32_t QelVos_ticks(void);

// Clock hooks; NULL restores the real clock.
typedef struct QelVosClock {
    void (*delay)(void *ctx, int ms);
    uint32_t (*ticks)(void *ctx);
    void *ctx;
} QelVosClock;
QEL_EXPORT void QelVos_setClock(const QelVosClock *clock);

// A ready-made virtual clock: delays advance it and return at once.
QEL_EXPORT void QelVos_useVirtualClock(uint32_t start);
// Milliseconds of delay the virtual clock has absorbed since it was set.
QEL_EXPORT uint64_t QelVos_virtualElapsed(void);

// A clock for code whose peer runs in real time (a simulated phone on a
// thread of its own): every fixed wait returns at once and the ticks run on
// the real clock plus the waits skipped, so time-outs and bounds on real
// waits still expire.
QEL_EXPORT void QelVos_useSkippingClock(void);

// For programs under end-to-end tests: with QEL_VIRTUAL_CLOCK=1 in the
// environment, QelVos_useSkippingClock. 1 when that clock was set, 0 otherwise.
QEL_EXPORT int QelVos_useClockFromEnv(void);

QEL_END_DECLS
