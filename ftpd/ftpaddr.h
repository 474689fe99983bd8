// What the folder server keeps per client address: its places (open FTP
// connections, and those not logged in yet), its failed logins over a window
// with the block that follows too many, and what its log line sums up.
// Stands on the server's settings; times are the caller's milliseconds.
#pragma once
#include <netinet/in.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ftpd/ftpsrv.h"

// The address as a log line shows it ("127.0.0.1").
std::string FtpAddr_text(in_addr_t addr);

// Why a new connection gets no place.
enum FtpAdmit {
    FTPADDR_ADMITTED,
    FTPADDR_FULL,         // MaxSessions
    FTPADDR_FULL_HERE,    // MaxSessionsPerAddr
    FTPADDR_WAITING_FULL, // MaxPreLoginSessions
    FTPADDR_WAITING_HERE, // MaxPreLoginPerAddr
    FTPADDR_BLOCKED       // too many failed logins from the address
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
    // Forgets every address (a new run of the server).
    void reset();
    // A new FTP connection: on FTPADDR_ADMITTED it holds a place and a place
    // of those not logged in; a refusal is summed up for the log.
    FtpAdmit admit(in_addr_t addr, uint32_t now);
    // A PASS whose password matched or not, weighed against the address's
    // block in one step, so that connections guessing side by side get no
    // guess past the limit. Logged in: the connection's place among those not
    // logged in is free (when it held one) and the address's failures are
    // forgotten. Failed: *waitMs is the wait before the answer, growing with
    // the address's failures within the window (with the connection's own
    // count, connectionFailures, when the address cannot be kept), and
    // *blockedNow is set for the one failure that blocks the address.
    FtpLogin login(in_addr_t addr, bool match, bool heldWaitingPlace, int connectionFailures, uint32_t now, int *waitMs,
                   bool *blockedNow);
    // The connection ended: its places are free; one that never logged in
    // is summed up for the log.
    void ended(in_addr_t addr, bool heldWaitingPlace, bool neverLoggedIn, uint32_t now);
    // The log lines due: one per address whose interval has passed (every
    // address with something to tell when all), and what is no longer
    // needed is forgotten.
    std::vector<std::string> sweep(uint32_t now, bool all);

private:
    struct Rec {
        int open = 0, waiting = 0;
        int failures = 0;
        uint32_t firstFailure = 0;
        bool isBlocked = false;
        uint32_t blockedUntil = 0;
        // Summed up for the log since summarySince.
        int shortSessions = 0, failedLogins = 0, refused = 0;
        bool pending = false;
        uint32_t summarySince = 0;
    };
    Rec *rec(in_addr_t addr, bool needed);
    bool blockedLocked(Rec &r, uint32_t now);
    // Failures within the window.
    bool failing(const Rec &r, uint32_t now) const;
    void note(Rec &r, uint32_t now);

    const FtpSettings &s_;
    std::mutex lock_;
    std::map<in_addr_t, Rec> recs_;
    int open_ = 0, waiting_ = 0;
};
