// RecHost: a host for the sync engine in tests. It records every progress
// message, status text, conflict question and cancel poll, and answers from
// a script: a dictionary, a conflict policy, a cancel at a chosen poll and an
// allocator that may refuse. Stands on the engine interface.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sync/engine/syncengitf.h"

class RecHost {
public:
    RecHost();
    ~RecHost();
    RecHost(const RecHost &) = delete;
    RecHost &operator=(const RecHost &) = delete;

    // The host whose callbacks run now (the callbacks carry no user value).
    static RecHost *current();

    // Calls init on the engine with this host's callbacks; withUser false
    // passes a null user (no messages at all).
    int init(SyncEngItf *eng, SyncClt *local, SyncClt *remote, const char *type = "vCard", bool withUser = true);

    // ---- script ----
    std::map<std::string, std::string> dict; // key -> text; missing keys answer the key itself
    bool translateNull = false;              // the translate callback answers null
    int policy = SYNC_CONFLICT_SKIP;         // answer of the conflict callback
    bool noConflictFn = false;               // init passes no conflict callback
    bool noCancelFn = false;
    long cancelAtPoll = 0;    // the nth cancel poll from now answers 1 (0: never)
    bool cancelSticky = true; // and every later poll too
    bool refuseAlloc = false; // the allocator answers null
    long refuseAllocAt = 0;   // only the nth allocation is refused (0: as refuseAlloc says)
    bool record = true;       // false: messages are only counted (long runs)

    // ---- record ----
    struct Msg {
        unsigned msg;
        long value;       // lParam for steps and ticks
        std::string text; // status text
    };
    std::vector<Msg> msgs;
    std::vector<std::pair<std::string, std::string>> conflicts; // device names asked with
    long polls = 0;
    long allocs = 0;
    long received = 0; // messages, recorded or not
    void clear();
    std::vector<std::string> texts() const;
    int count(unsigned msg) const;
    // Cancels at the nth poll from now.
    void cancelAfter(long nth) { cancelAtPoll = polls + nth; }

    // The callbacks themselves.
    static int cancelFn();
    static int conflictFn(const char *local, const char *remote);
    static const char *translateFn(const char *key);
    static void *allocFn(size_t size);
    static int notifyFn(void *user, unsigned int msg, uintptr_t wParam, intptr_t lParam);

private:
    std::string lastTranslation_;
};
