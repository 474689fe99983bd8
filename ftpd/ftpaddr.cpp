// Per-address bookkeeping of the folder server: places, failed logins and
// their block, and the counts behind one log line per address and interval.
// Stands on the server's settings and the standard library.
#include "ftpd/ftpaddr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace {

// Addresses kept for their failures or their log line; beyond this, one
// that has no connection open is not kept (its failures then count per
// connection), so a crowd of addresses cannot fill the memory.
const size_t kMaxKept = 65536;
// A failed login waits 1 s, 2 s, 4 s ... but never longer than this.
const int kMaxLoginWaitMs = 16000;

// a is not before b on a clock that wraps.
bool notBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) >= 0; }

} // namespace

std::string FtpAddr_text(in_addr_t addr) {
    in_addr a{};
    a.s_addr = addr;
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a, ip, sizeof ip);
    return ip;
}

void FtpAddrBook::reset() {
    std::lock_guard<std::mutex> lk(lock_);
    recs_.clear();
    open_ = waiting_ = 0;
}

FtpAddrBook::Rec *FtpAddrBook::rec(in_addr_t addr, bool needed) {
    auto it = recs_.find(addr);
    if (it != recs_.end()) return &it->second;
    if (!needed && recs_.size() >= kMaxKept) return nullptr;
    return &recs_[addr];
}

bool FtpAddrBook::blockedLocked(Rec &r, uint32_t now) {
    if (!r.isBlocked) return false;
    if (!notBefore(now, r.blockedUntil)) return true;
    // The block is over: the address starts again from its first wait.
    r.isBlocked = false;
    r.failures = 0;
    return false;
}

bool FtpAddrBook::failing(const Rec &r, uint32_t now) const {
    return r.failures > 0 && notBefore(r.firstFailure + static_cast<uint32_t>(s_.loginFailureWindowMs), now);
}

void FtpAddrBook::note(Rec &r, uint32_t now) {
    if (r.pending) return;
    r.pending = true;
    r.summarySince = now;
}

FtpAdmit FtpAddrBook::admit(in_addr_t addr, uint32_t now) {
    std::lock_guard<std::mutex> lk(lock_);
    Rec *r = rec(addr, false);
    FtpAdmit why = FTPADDR_ADMITTED;
    if (r && blockedLocked(*r, now))
        why = FTPADDR_BLOCKED;
    else if (open_ >= s_.maxSessions)
        why = FTPADDR_FULL;
    else if (r && r->open >= s_.maxSessionsPerAddr)
        why = FTPADDR_FULL_HERE;
    else if (waiting_ >= s_.maxPreLoginSessions)
        why = FTPADDR_WAITING_FULL;
    else if (r && r->waiting >= s_.maxPreLoginPerAddr)
        why = FTPADDR_WAITING_HERE;
    if (why != FTPADDR_ADMITTED) {
        if (r) {
            r->refused++;
            note(*r, now);
        }
        return why;
    }
    // Past the limit of addresses kept, one with a connection is still kept:
    // its places must be counted; there are no more of those than places.
    if (!r) r = rec(addr, true);
    r->open++;
    r->waiting++;
    open_++;
    waiting_++;
    return FTPADDR_ADMITTED;
}

FtpLogin FtpAddrBook::login(in_addr_t addr, bool match, bool heldWaitingPlace, int connectionFailures, uint32_t now,
                            int *waitMs, bool *blockedNow) {
    std::lock_guard<std::mutex> lk(lock_);
    *waitMs = 0;
    *blockedNow = false;
    Rec *r = rec(addr, false);
    if (r && blockedLocked(*r, now)) return FTPADDR_LOGIN_BLOCKED;
    if (match) {
        if (heldWaitingPlace && r) {
            r->waiting--;
            waiting_--;
        }
        if (r) r->failures = 0;
        return FTPADDR_LOGGED_IN;
    }
    int failures = connectionFailures;
    if (r) {
        if (!failing(*r, now)) r->failures = 0;
        if (r->failures++ == 0) r->firstFailure = now;
        failures = r->failures;
        r->failedLogins++;
        note(*r, now);
        if (r->failures >= s_.maxLoginFailuresPerAddr) {
            r->isBlocked = true;
            r->blockedUntil = now + static_cast<uint32_t>(s_.loginBlockMs);
            *blockedNow = true;
        }
    }
    *waitMs = std::min(kMaxLoginWaitMs, 1000 << std::min(std::max(failures, 1) - 1, 5));
    return FTPADDR_LOGIN_FAILED;
}

void FtpAddrBook::ended(in_addr_t addr, bool heldWaitingPlace, bool neverLoggedIn, uint32_t now) {
    std::lock_guard<std::mutex> lk(lock_);
    Rec *r = rec(addr, false);
    if (!r) return;
    r->open--;
    open_--;
    if (heldWaitingPlace) {
        r->waiting--;
        waiting_--;
    }
    if (neverLoggedIn) {
        r->shortSessions++;
        note(*r, now);
    }
}

std::vector<std::string> FtpAddrBook::sweep(uint32_t now, bool all) {
    std::lock_guard<std::mutex> lk(lock_);
    std::vector<std::string> lines;
    uint32_t interval = static_cast<uint32_t>(s_.logSummaryMs);
    for (auto it = recs_.begin(); it != recs_.end();) {
        Rec &r = it->second;
        if (r.pending && (all || notBefore(now, r.summarySince + interval))) {
            char line[200];
            snprintf(line, sizeof line,
                     "client %s: %d sessions ended before login, %d failed logins, %d connections refused in %u s\n",
                     FtpAddr_text(it->first).c_str(), r.shortSessions, r.failedLogins, r.refused,
                     (now - r.summarySince + 999) / 1000);
            lines.push_back(line);
            r.shortSessions = r.failedLogins = r.refused = 0;
            r.pending = false;
        }
        bool keep = r.open > 0 || r.pending || blockedLocked(r, now) || failing(r, now);
        it = keep ? std::next(it) : recs_.erase(it);
    }
    return lines;
}
