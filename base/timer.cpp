// Tick timers: ordered insertion, removal and running of caller-owned timers in
// the process-wide list or in list objects with hooks. Stands on QelVos_ticks.
#include "base/timer.h"

#include <cstdlib>
#include <cstring>

#include "base/qelvos.h"

namespace {
// The head of the process-wide list, and the clock value that Timer_init and Timer_run store.
struct Head {
    Timer *first = nullptr;
    uint32_t now = 0;
};
Head g_list;

// Compares by signed difference to survive the wrap: with a = 0x00000010 and b = 0xFFFFFF00, a - b
// is 0x110, which is positive, so a is not before b.
inline bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// Acts only on a timer whose state is 0, so removing an idle timer, or removing one twice, does
// nothing; the head moves on when t had no predecessor.
void unlink(Timer *&head, Timer *t) {
    if (t->state != 0) return;
    if (t->prev)
        t->prev->next = t->next;
    else if (head == t)
        head = t->next;
    if (t->next) t->next->prev = t->prev;
    t->next = t->prev = nullptr;
    t->state = -1;
}

// Returns true when the timer became the head.
bool insert(Timer *&head, Timer *t, int ms, void *user, TimerCb cb) {
    // Unlinking first lets a queued timer be re-added with a new due time without appearing in the
    // list twice.
    unlink(head, t);
    t->user = user;
    t->callback = cb;
    t->due = QelVos_ticks() + static_cast<uint32_t>(ms);
    Timer *prev = nullptr, *cur = head;
    // Before the first timer not due earlier: equal due times run newest first.
    while (cur && before(cur->due, t->due)) {
        prev = cur;
        cur = cur->next;
    }
    t->prev = prev;
    t->next = cur;
    if (cur) cur->prev = t;
    if (prev)
        prev->next = t;
    else
        head = t;
    t->state = 0;
    // Callers re-arm their hooks only when the new timer became the earliest.
    return head == t;
}

// The head is read again on each pass, so callbacks may add or remove timers. A callback that
// re-adds with 0 ms gets due equal to now, and it waits instead of running again in this call.
int run(Timer *&head, uint32_t &nowOut) {
    uint32_t now = QelVos_ticks();
    nowOut = now;
    int count = 0;
    // A timer due exactly now waits: only a due time before now has passed.
    while (head && before(head->due, now)) {
        Timer *t = head;
        // Unlinked before its callback runs, so the callback can add it again.
        unlink(head, t);
        if (t->callback) t->callback(t->user);
        count++;
    }
    return count;
}
} // namespace

// Must come before the first add or remove, because unlink acts on any timer whose state reads 0.
Timer *Timer_prep(Timer *timer) {
    timer->next = timer->prev = nullptr;
    timer->state = -1;
    return timer;
}

void Timer_init(void) {
    g_list.first = nullptr;
    g_list.now = QelVos_ticks();
}

// Linked timers keep state 0 and their links, so Timer_isIdle still reports them as in a list.
void Timer_clear(void) { g_list.first = nullptr; }
Timer *Timer_first(void) { return g_list.first; }

void Timer_add(Timer *timer, int ms, void *user, TimerCb callback) { insert(g_list.first, timer, ms, user, callback); }
void Timer_remove(Timer *timer) { unlink(g_list.first, timer); }
int Timer_isIdle(const Timer *timer) { return timer->state == -1 ? 1 : 0; }
int Timer_run(void) { return run(g_list.first, g_list.now); }

// Caller memory is zeroed, so own stays 0 and TimerList_delete will not free it.
TimerList *TimerList_newExt(TimerList *memory, TimerHooks *hooks) {
    TimerList *l = memory;
    if (!l) {
        l = static_cast<TimerList *>(calloc(1, sizeof(TimerList)));
        if (!l) return nullptr;
        l->own = 1;
    } else {
        memset(l, 0, sizeof *l);
    }
    l->magic = TIMERLIST_MAGIC;
    l->hooks = hooks;
    return l;
}

TimerList *TimerList_new(TimerList *memory) { return TimerList_newExt(memory, nullptr); }

void TimerList_delete(TimerList *list) {
    if (!list) return;
    // Idle fires only when timers were still queued; those timers keep their links and state.
    if (list->head && list->hooks && list->hooks->idle) list->hooks->idle(list->hooks);
    list->head = nullptr;
    list->magic = 0;
    if (list->own) free(list);
}

void TimerList_add(TimerList *list, Timer *timer, int ms, void *user, TimerCb callback) {
    if (insert(list->head, timer, ms, user, callback) && list->hooks && list->hooks->arm)
        list->hooks->arm(list->hooks, timer->due);
}

void TimerList_remove(TimerList *list, Timer *timer) {
    // State is read before the unlink, so idle fires only when this call removed the last queued
    // timer.
    bool wasIn = timer->state == 0;
    unlink(list->head, timer);
    if (wasIn && !list->head && list->hooks && list->hooks->idle) list->hooks->idle(list->hooks);
}

int TimerList_run(TimerList *list) {
    uint32_t now;
    int n = run(list->head, now);
    // After a run, arm gets the new earliest due time; a list emptied by the run gets no idle call
    // from here.
    if (list->head && list->hooks && list->hooks->arm) list->hooks->arm(list->hooks, list->head->due);
    return n;
}
