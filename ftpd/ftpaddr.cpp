// Per-address and per-connection bookkeeping of the folder server: places and
// who gives one up when they are full, failed logins and their block, the
// pace of 530s, and the counts behind one log line per address and interval.
// Stands on the server's settings and the standard library.
#include "ftpd/ftpaddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Addresses kept for their failures or their log line; beyond this, one
// that has no connection open is not kept (its failures then count per
// connection), so a crowd of addresses cannot fill the memory.
const size_t kMaxKept = 65536;
// A failed login waits 1 s, 2 s, 4 s ... but never longer than this.
const int kMaxLoginWaitMs = 16000;
// Answers to wrong passwords, from all addresses together, come no closer
// than this: a crowd of addresses learns at most two guesses a second.
const uint64_t kAnswerGapMs = 500;

} // namespace

std::string FtpAddr_text(in_addr_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, ip, sizeof ip);
    return ip;
}

bool FtpAddr_isLoopback(in_addr_t addr) { return (ntohl(addr) >> 24) == 127; }

void FtpAddrBook::reset() {
    std::lock_guard<std::mutex> lk(lock_);
    recs_.clear();
    conns_.clear();
    answers_.clear();
    open_ = preLogin_ = 0;
    clockSet_ = false;
}

uint64_t FtpAddrBook::extend(uint32_t now) {
    if (!clockSet_) {
        clockSet_ = true;
        last32_ = now;
        // Room below for a tick read a moment earlier on another thread.
        last64_ = (uint64_t{1} << 32) + now;
        return last64_;
    }
    int32_t d = static_cast<int32_t>(now - last32_);
    uint64_t t = last64_ + static_cast<int64_t>(d);
    if (d > 0) {
        last32_ = now;
        last64_ = t;
    }
    return t;
}

FtpAddrBook::Rec *FtpAddrBook::rec(in_addr_t addr, bool needed) {
    auto it = recs_.find(addr);
    if (it != recs_.end()) return &it->second;
    if (!needed && recs_.size() >= kMaxKept) return nullptr;
    return &recs_[addr];
}

bool FtpAddrBook::blockedLocked(Rec &r, uint64_t now) {
    if (r.failures > 0 && now >= r.firstFailure + static_cast<uint64_t>(s_.loginFailureWindowMs)) r.failures = 0;
    if (!r.isBlocked) return false;
    if (now < r.blockedUntil) return true;
    // The block is over: the address starts again from its first wait.
    r.isBlocked = false;
    r.failures = 0;
    return false;
}

void FtpAddrBook::note(Rec &r, uint64_t now) {
    if (r.pending) return;
    r.pending = true;
    r.summarySince = now;
}

void FtpAddrBook::release(uint64_t, Conn &c) {
    Rec *r = rec(c.addr, true);
    r->open--;
    open_--;
    if (c.preLogin) {
        r->preLogin--;
        preLogin_--;
    }
    dropSlot(c.answerAt);
    c.answerAt = 0;
}

uint64_t FtpAddrBook::victim(in_addr_t addr, const Rec *own, const std::function<bool(uint64_t)> &saidUser,
                             bool *here) {
    *here = false;
    typedef std::pair<int, int> Weight;
    // The places an address holds not logged in, then how many of its
    // sessions ended before login lately (in its log interval): a crowd
    // that comes back again and again weighs more than a user who comes once.
    auto held = [this](in_addr_t a) {
        auto it = recs_.find(a);
        return it == recs_.end() ? Weight{0, 0} : Weight{it->second.preLogin, it->second.shortSessions};
    };
    // The best of the connections that pass: from the address weighing the
    // most, the one waiting (or idle) longest.
    auto pick = [&](auto passes, auto weight) {
        uint64_t best = 0;
        Weight bestWeight{-1, -1};
        uint64_t bestSince = 0;
        for (const auto &[id, c] : conns_) {
            if (!passes(c)) continue;
            Weight w = weight(c.addr);
            if (w > bestWeight || (w == bestWeight && c.since < bestSince)) {
                best = id;
                bestWeight = w;
                bestSince = c.since;
            }
        }
        return best;
    };
    // A guess in its wait has been counted already: closing it costs the
    // guesser nothing it was owed.
    if (uint64_t v = pick([](const Conn &c) { return c.preLogin && c.answerAt; }, held)) return v;
    int ownPre = own ? own->preLogin : 0, ownOpen = own ? own->open : 0;
    bool allFull = open_ >= s_.maxSessions;
    bool ownAtShare = ownPre >= s_.maxPreLoginPerAddr || (allFull && ownOpen >= s_.maxSessionsPerAddr);
    // One that has said nothing of a login yet goes before a user typing the
    // password, however long that one has waited and wherever it is from;
    // one whose USER has come but is not read yet is such a user.
    auto silent = [&](uint64_t v) {
        if (!v || !saidUser || !saidUser(v)) return true;
        conns_[v].sentUser = true;
        return false;
    };
    for (bool typing : {false, true}) {
        auto ownOne = [addr, typing](const Conn &c) { return c.preLogin && c.sentUser == typing && c.addr == addr; };
        auto anyOne = [typing](const Conn &c) { return c.preLogin && c.sentUser == typing; };
        uint64_t v = 0;
        do {
            v = ownAtShare ? pick(ownOne, held) : 0;
            if (!v) v = pick(anyOne, held);
        } while (!typing && !silent(v));
        if (v) return v;
    }
    // Every place is logged in. One address's connections beyond its share
    // make room for an address below it, the one idle longest first.
    if (allFull && ownOpen < s_.maxSessionsPerAddr) {
        auto over = [this](const Conn &c) {
            return !c.preLogin && !c.busy && recs_[c.addr].open > s_.maxSessionsPerAddr;
        };
        if (uint64_t v = pick(over, [this](in_addr_t a) { return Weight{recs_[a].open, 0}; })) return v;
    }
    *here = ownOpen >= s_.maxSessionsPerAddr;
    return 0;
}

FtpAdmission FtpAddrBook::admit(in_addr_t addr, uint32_t ticks, const std::function<bool(uint64_t)> &saidUser) {
    std::lock_guard<std::mutex> lk(lock_);
    uint64_t now = extend(ticks);
    FtpAdmission a;
    Rec *r = rec(addr, false);
    if (r && blockedLocked(*r, now)) a.verdict = FTPADDR_BLOCKED;
    if (a.verdict == FTPADDR_ADMITTED && (open_ >= s_.maxSessions || preLogin_ >= s_.maxPreLoginSessions)) {
        bool here = false;
        a.evicted = victim(addr, r, saidUser, &here);
        if (a.evicted) {
            auto it = conns_.find(a.evicted);
            if (it->second.preLogin && it->second.sentUser) {
                // Someone may have been typing the password: the log names
                // the address at once (once an interval; the rest are summed up).
                Rec *gone = rec(it->second.addr, true);
                a.evictedAfterUser = true;
                a.tellEviction = !gone->evictionTold;
                gone->evictionTold = true;
                gone->evictedAfterUser++;
                note(*gone, now);
            }
            release(a.evicted, it->second);
            conns_.erase(it);
        } else {
            a.verdict = here ? FTPADDR_FULL_HERE : FTPADDR_FULL;
        }
    }
    if (a.verdict != FTPADDR_ADMITTED) {
        if (r) {
            r->refused++;
            note(*r, now);
        }
        return a;
    }
    // Past the limit of addresses kept, one with a connection is still kept:
    // its places must be counted; there are no more of those than places.
    if (!r) r = rec(addr, true);
    r->open++;
    r->preLogin++;
    open_++;
    preLogin_++;
    a.id = nextId_++;
    Conn &c = conns_[a.id];
    c.addr = addr;
    c.since = now;
    return a;
}

void FtpAddrBook::userSent(uint64_t id) {
    std::lock_guard<std::mutex> lk(lock_);
    auto conn = conns_.find(id);
    if (conn != conns_.end() && conn->second.preLogin) conn->second.sentUser = true;
}

void FtpAddrBook::dropSlot(uint64_t at) {
    auto it = at ? answers_.find(at) : answers_.end();
    if (it != answers_.end()) answers_.erase(it);
}

uint64_t FtpAddrBook::answerSlot(uint64_t earliest, uint64_t now) {
    // Slots of answers long gone (a connection that never said so) go.
    while (!answers_.empty() && *answers_.begin() + kAnswerGapMs <= now) answers_.erase(answers_.begin());
    uint64_t t = earliest;
    for (;;) {
        auto it = answers_.lower_bound(t + 1 - kAnswerGapMs);
        if (it == answers_.end() || *it >= t + kAnswerGapMs) break;
        t = *it + kAnswerGapMs;
    }
    answers_.insert(t);
    return t;
}

FtpLogin FtpAddrBook::login(uint64_t id, in_addr_t addr, bool match, bool blockable, int connectionFailures,
                            uint32_t ticks, int *waitMs, bool *blockedNow) {
    std::lock_guard<std::mutex> lk(lock_);
    uint64_t now = extend(ticks);
    *waitMs = 0;
    *blockedNow = false;
    Rec *r = rec(addr, false);
    auto conn = conns_.find(id);
    if (r && blockedLocked(*r, now)) return FTPADDR_LOGIN_BLOCKED;
    if (match) {
        if (conn != conns_.end() && conn->second.preLogin) {
            conn->second.preLogin = false;
            conn->second.since = now;
            if (r) r->preLogin--;
            preLogin_--;
        }
        if (r) r->failures = 0;
        return FTPADDR_LOGGED_IN;
    }
    int failures = connectionFailures;
    if (r) {
        if (r->failures++ == 0) r->firstFailure = now;
        failures = r->failures;
        r->failedLogins++;
        note(*r, now);
        if (blockable && r->failures >= s_.maxLoginFailuresPerAddr) {
            r->isBlocked = true;
            r->blockedUntil = now + static_cast<uint64_t>(s_.loginBlockMs);
            *blockedNow = true;
        }
    }
    int grown = std::min(kMaxLoginWaitMs, 1000 << std::min(std::max(failures, 1) - 1, 5));
    if (conn != conns_.end()) dropSlot(conn->second.answerAt);
    uint64_t at = answerSlot(now + static_cast<uint64_t>(grown), now);
    if (conn != conns_.end()) conn->second.answerAt = at;
    *waitMs = static_cast<int>(at - now);
    return FTPADDR_LOGIN_FAILED;
}

void FtpAddrBook::answered(uint64_t id) {
    std::lock_guard<std::mutex> lk(lock_);
    auto conn = conns_.find(id);
    if (conn == conns_.end()) return;
    dropSlot(conn->second.answerAt);
    conn->second.answerAt = 0;
}

void FtpAddrBook::busy(uint64_t id, bool on, uint32_t ticks) {
    std::lock_guard<std::mutex> lk(lock_);
    uint64_t now = extend(ticks);
    auto conn = conns_.find(id);
    if (conn == conns_.end() || conn->second.preLogin) return;
    conn->second.busy = on;
    if (!on) conn->second.since = now;
}

void FtpAddrBook::ended(uint64_t id, in_addr_t addr, bool neverLoggedIn, uint32_t ticks) {
    std::lock_guard<std::mutex> lk(lock_);
    uint64_t now = extend(ticks);
    // A connection whose place a newcomer took over has given it up already.
    auto conn = conns_.find(id);
    if (conn != conns_.end()) {
        release(id, conn->second);
        conns_.erase(conn);
    }
    Rec *r = rec(addr, false);
    if (r && neverLoggedIn) {
        r->shortSessions++;
        note(*r, now);
    }
}

std::vector<std::string> FtpAddrBook::sweep(uint32_t ticks, bool all) {
    std::lock_guard<std::mutex> lk(lock_);
    uint64_t now = extend(ticks);
    std::vector<std::string> lines;
    uint64_t interval = static_cast<uint64_t>(s_.logSummaryMs);
    for (auto it = recs_.begin(); it != recs_.end();) {
        Rec &r = it->second;
        if (r.pending && (all || now >= r.summarySince + interval)) {
            char line[256], after[80] = "";
            if (r.evictedAfterUser)
                snprintf(after, sizeof after, "; %d closed for newcomers after USER", r.evictedAfterUser);
            snprintf(line, sizeof line,
                     "client %s: %d sessions ended before login, %d failed logins, %d connections refused in %u s%s\n",
                     FtpAddr_text(it->first).c_str(), r.shortSessions, r.failedLogins, r.refused,
                     static_cast<unsigned>((now - r.summarySince + 999) / 1000), after);
            lines.push_back(line);
            r.shortSessions = r.failedLogins = r.refused = r.evictedAfterUser = 0;
            r.pending = r.evictionTold = false;
        }
        // A block or a window that is over goes by its time, also for an
        // address with a connection open.
        bool blocked = blockedLocked(r, now);
        bool keep = r.open > 0 || r.pending || blocked || r.failures > 0;
        it = keep ? std::next(it) : recs_.erase(it);
    }
    return lines;
}
