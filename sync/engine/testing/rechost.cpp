// Recording host for engine tests: callbacks that keep what they were given
// and answer from a script. Stands on the engine interface and the heap.
#include "sync/engine/testing/rechost.h"

#include <cstdlib>

namespace {
// The host the static callbacks answer for; cancel, conflict, translate and alloc take no user
// value, so they reach the host only through this pointer.
RecHost *gCurrent = nullptr;
}

// Each new host becomes current.
RecHost::RecHost() { gCurrent = this; }

RecHost::~RecHost() {
    // Cleared only when this host is still current, so deleting an older host leaves a newer one
    // in place.
    if (gCurrent == this) gCurrent = nullptr;
}

RecHost *RecHost::current() { return gCurrent; }

int RecHost::init(SyncEngItf *eng, SyncClt *local, SyncClt *remote, const char *type, bool withUser) {
    // Made current again so callbacks during init reach this host even if another was constructed
    // later.
    gCurrent = this;
    // A null cancel or conflict callback is passed when the script asks for none; the user value
    // is this host only with withUser, otherwise notifyFn records nothing.
    return SyncEngItf_init(eng, local, remote, type, noCancelFn ? nullptr : &RecHost::cancelFn,
                           noConflictFn ? nullptr : &RecHost::conflictFn, &RecHost::translateFn, &RecHost::allocFn,
                           &RecHost::notifyFn, withUser ? this : nullptr);
}

void RecHost::clear() {
    msgs.clear();
    conflicts.clear();
}

std::vector<std::string> RecHost::texts() const {
    std::vector<std::string> out;
    for (const Msg &m : msgs)
        if (m.msg == SYNC_MSG_TEXT) out.push_back(m.text);
    return out;
}

int RecHost::count(unsigned msg) const {
    int n = 0;
    for (const Msg &m : msgs) n += m.msg == msg;
    return n;
}

int RecHost::cancelFn() {
    RecHost *h = gCurrent;
    if (!h) return 0;
    long n = ++h->polls;
    if (!h->cancelAtPoll) return 0;
    // Worked example: cancelAtPoll 3 answers 1 at polls 3, 4, 5 and on when sticky, only at poll 3
    // otherwise.
    return h->cancelSticky ? n >= h->cancelAtPoll : n == h->cancelAtPoll;
}

int RecHost::conflictFn(const char *local, const char *remote) {
    RecHost *h = gCurrent;
    if (!h) return SYNC_CONFLICT_SKIP;
    h->conflicts.emplace_back(local ? local : "", remote ? remote : "");
    return h->policy;
}

const char *RecHost::translateFn(const char *key) {
    RecHost *h = gCurrent;
    if (!h || h->translateNull) return nullptr;
    auto it = h->dict.find(key ? key : "");
    // Kept in a member so the returned pointer stays valid until the next translation; a key
    // missing from dict answers itself.
    h->lastTranslation_ = it != h->dict.end() ? it->second : std::string(key ? key : "");
    return h->lastTranslation_.c_str();
}

void *RecHost::allocFn(size_t size) {
    RecHost *h = gCurrent;
    if (!h) return malloc(size);
    long n = ++h->allocs;
    // A nonzero refuseAllocAt overrides refuseAlloc: only that allocation is refused.
    if (h->refuseAllocAt ? n == h->refuseAllocAt : h->refuseAlloc) return nullptr;
    return malloc(size);
}

int RecHost::notifyFn(void *user, unsigned int msg, uintptr_t, intptr_t lParam) {
    RecHost *h = static_cast<RecHost *>(user);
    if (h) ++h->received;
    // Not recording still frees a text's buffer, since the receiver owns it.
    if (h && !h->record) {
        if (msg == SYNC_MSG_TEXT) free(reinterpret_cast<char *>(lParam));
        return 1;
    }
    Msg m{msg, 0, {}};
    if (msg == SYNC_MSG_TEXT) {
        // The receiver owns the text's buffer.
        char *text = reinterpret_cast<char *>(lParam);
        m.text = text ? text : "";
        free(text);
    } else {
        // Steps and ticks keep lParam as a long.
        m.value = static_cast<long>(lParam);
    }
    if (h) h->msgs.push_back(std::move(m));
    return 1;
}
