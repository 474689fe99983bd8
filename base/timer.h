// Tick timers: lists of caller-owned timers ordered by due time and run by
// whoever polls them (the suite makes no timer threads). Stands on the millisecond clock.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef void (*TimerCb)(void *user);

// Owned by the caller, linked into one list at a time.
typedef struct Timer {
    struct Timer *next, *prev;
    uint32_t due; // clock value at which it expires
    void *user;
    TimerCb callback; // may be NULL
    int state;        // 0 while in a list, -1 when not
} Timer;

// Links cleared, not in a list; returns timer.
QEL_EXPORT Timer *Timer_prep(Timer *timer);

// The process-wide list. Due times compare by signed difference, so the
// 32-bit millisecond clock may wrap.
QEL_EXPORT void Timer_init(void);
QEL_EXPORT void Timer_clear(void); // forgets every timer without touching them
QEL_EXPORT Timer *Timer_first(void);
// (Re)inserts the timer due in ms; among equal due times it runs first.
QEL_EXPORT void Timer_add(Timer *timer, int ms, void *user, TimerCb callback);
QEL_EXPORT void Timer_remove(Timer *timer);
QEL_EXPORT int Timer_isIdle(const Timer *timer);
// Runs every timer whose due time is before now; the number run.
QEL_EXPORT int Timer_run(void);

// Hooks of a list: arm when the earliest due time changes, idle when it empties.
typedef struct TimerHooks TimerHooks;
struct TimerHooks {
    void *impl;
    void (*arm)(TimerHooks *hooks, uint32_t due);
    void (*idle)(TimerHooks *hooks);
};

typedef struct TimerList {
    uint32_t magic;
    int16_t own;
    Timer *head;
    TimerHooks *hooks;
} TimerList;

#define TIMERLIST_MAGIC 0x544D524Cu

// memory NULL: allocated (own 1); else the caller's memory is initialised.
QEL_EXPORT TimerList *TimerList_new(TimerList *memory);
QEL_EXPORT TimerList *TimerList_newExt(TimerList *memory, TimerHooks *hooks);
QEL_EXPORT void TimerList_delete(TimerList *list);
QEL_EXPORT void TimerList_add(TimerList *list, Timer *timer, int ms, void *user, TimerCb callback);
QEL_EXPORT void TimerList_remove(TimerList *list, Timer *timer);
QEL_EXPORT int TimerList_run(TimerList *list);

QEL_END_DECLS
