// What the folder server keeps per client address and per connection: the
// places (open FTP connections, and those not logged in yet, which a newcomer
// may take over), failed logins over a window with the block that follows too
// many, the pace of the answers to wrong passwords, and what the log sums up.
// Stands on the server's settings; times are the caller's 32-bit milliseconds.
#pragma once
#include <netinet/in.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ftpd/ftpsrv.h"

// The address as a log line shows it ("127.0.0.1").
std::string FtpAddr_text(in_addr_t addr);
// 127.0.0.0/8: a local program, which may be the user's own client.
bool FtpAddr_isLoopback(in_addr_t addr);

// Why a new connection gets no place.
enum FtpAdmit {
    FTPADDR_ADMITTED,
    FTPADDR_FULL,      // MaxSessions, every place logged in
    FTPADDR_FULL_HERE, // MaxSessions, and the address holds its share, all logged in
    FTPADDR_BLOCKED    // too many failed logins from the address
};

// A new connection's place, and whose place it took over.
struct FtpAdmission {
    FtpAdmit verdict = FTPADDR_ADMITTED;
    uint64_t id = 0;               // the connection's number in the book (admitted only)
    uint64_t evicted = 0;          // the connection that has to go (0 none): one not logged in, or, with
                                   // every place logged in, one idle beyond its address's share
    bool evictedAfterUser = false; // it was not logged in and had sent USER
    bool tellEviction = false;     // ... and is its address's first such this interval: log it now
};

// What a PASS comes to.
enum FtpLogin {
    FTPADDR_LOGGED_IN,
    FTPADDR_LOGIN_FAILED,
    FTPADDR_LOGIN_BLOCKED // the address is blocked: no password is looked at
};

// Thread-safe; every call takes the book's own lock briefly and never waits.
class FtpAddrBook {
public:
    explicit FtpAddrBook(const FtpSettings &s) : s_(s) {}
    // Forgets every address and connection (a new run of the server).
    void reset();
    // A new FTP connection. When the places are full it takes over the place
    // of one not logged in yet: one in the wait before its 530 first; then
    // one that has sent no USER; one that has (a user typing the password)
    // only when none is left. Within each, the newcomer's own address's when
    // that holds its share or more, else from the address holding the most
    // places not logged in (of those, the one whose sessions ended before
    // login most often in its log interval), the one that has waited
    // longest. With every
    // place logged in, a newcomer from an address below its share takes
    // over the place of the connection idle longest (between commands) of
    // the address holding the most places beyond its share; else it is
    // refused. A refusal, and a place taken from a connection after its
    // USER, are summed up for the log. saidUser, when given, tells of a
    // connection about to go for having sent nothing whether its USER has
    // arrived all the same (not read yet): it then counts as having sent it.
    FtpAdmission admit(in_addr_t addr, uint32_t now, const std::function<bool(uint64_t id)> &saidUser = nullptr);
    // The connection, not logged in, sent USER: a user typing the password,
    // whose place goes last.
    void userSent(uint64_t id);
    // A PASS whose password matched or not, weighed against the address's
    // block in one step, so that connections guessing side by side get no
    // guess past the limit; a wrong one counts as it arrives. Logged in: the
    // connection's place among those not logged in is free and the address's
    // failures are forgotten. Failed: *waitMs is the wait before the answer,
    // growing with the address's failures within the window (with the
    // connection's own count, connectionFailures, when the address cannot be
    // kept), and no two answers to wrong passwords, from whatever address,
    // come closer than half a second; *blockedNow is set for the one failure
    // that blocks the address. blockable false: the address is never blocked
    // (its waits still grow).
    FtpLogin login(uint64_t id, in_addr_t addr, bool match, bool blockable, int connectionFailures, uint32_t now,
                   int *waitMs, bool *blockedNow);
    // The wait before a 530 is over (the connection answered).
    void answered(uint64_t id);
    // A logged-in connection runs a command (on) or waits for the next one.
    void busy(uint64_t id, bool on, uint32_t now);
    // The connection ended: its places are free (unless a newcomer took them
    // over); one that never logged in is summed up for the log.
    void ended(uint64_t id, in_addr_t addr, bool neverLoggedIn, uint32_t now);
    // The log lines due: one per address whose interval has passed (every
    // address with something to tell when all), and what is no longer
    // needed is forgotten.
    std::vector<std::string> sweep(uint32_t now, bool all);

private:
    struct Rec {
        int open = 0, preLogin = 0;
        int failures = 0;
        uint64_t firstFailure = 0;
        bool isBlocked = false;
        uint64_t blockedUntil = 0;
        // Summed up for the log since summarySince.
        int shortSessions = 0, failedLogins = 0, refused = 0;
        int evictedAfterUser = 0;  // of the short sessions, places taken after USER
        bool evictionTold = false; // the first of those was logged at once
        bool pending = false;
        uint64_t summarySince = 0;
    };
    struct Conn {
        in_addr_t addr = 0;
        bool preLogin = true;
        bool sentUser = false; // not logged in, and USER came
        bool busy = false;     // logged in and running a command
        uint64_t since = 0;    // waiting to log in, or idle, since
        uint64_t answerAt = 0; // in the wait before its 530 until then (0 none)
    };
    // The caller's ticks on a clock that does not wrap: the book is called
    // at least once a second, far more often than every 24 days.
    uint64_t extend(uint32_t now);
    Rec *rec(in_addr_t addr, bool needed);
    // Lets a block or a window that is over go; true while blocked.
    bool blockedLocked(Rec &r, uint64_t now);
    // The connection to take over for a newcomer from addr (0 none; *here
    // when none because the address holds its share).
    uint64_t victim(in_addr_t addr, const Rec *own, const std::function<bool(uint64_t)> &saidUser, bool *here);
    void release(uint64_t id, Conn &c);
    uint64_t answerSlot(uint64_t earliest, uint64_t now);
    void dropSlot(uint64_t at);
    void note(Rec &r, uint64_t now);

    const FtpSettings &s_;
    std::mutex lock_;
    std::map<in_addr_t, Rec> recs_;
    std::map<uint64_t, Conn> conns_;
    std::multiset<uint64_t> answers_; // when the 530s now waited for go out
    int open_ = 0, preLogin_ = 0;
    uint64_t nextId_ = 1;
    uint32_t last32_ = 0;
    uint64_t last64_ = 0;
    bool clockSet_ = false;
};
