// The address book on its own: places for connections not logged in yet,
// failed logins that add up across connections into a block, and one
// summed-up log line per address and interval.
#include "ftpd/ftpaddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

in_addr_t ip(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// LOGIN and FAIL: a right and a wrong password from a connection that waits
// to log in; BLOCKED: either, refused.
enum Op { ADMIT, LOGIN, END_WAITING, END_IN, FAIL, BLOCKED, SWEEP };

// One step of a script: at time ms, op for the address, and what it gives.
struct Step {
    uint32_t ms;
    Op op;
    const char *addr;
    int expect;                 // ADMIT: FtpAdmit; FAIL: the wait; SWEEP: lines
    bool blocks = false;        // FAIL: this failure blocks the address
    const char *line = nullptr; // SWEEP: the first line holds this
};

void run(const FtpSettings &s, const std::vector<Step> &steps) {
    FtpAddrBook book(s);
    for (size_t i = 0; i < steps.size(); i++) {
        const Step &st = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(st.ms) + " ms");
        in_addr_t a = ip(st.addr);
        switch (st.op) {
        case ADMIT: EXPECT_EQ(book.admit(a, st.ms), st.expect); break;
        case LOGIN: {
            int wait = -1;
            bool blocked = true;
            EXPECT_EQ(book.login(a, true, true, 0, st.ms, &wait, &blocked), FTPADDR_LOGGED_IN);
            EXPECT_FALSE(blocked);
            break;
        }
        case BLOCKED:
            for (bool match : {false, true}) {
                int wait = -1;
                bool blocked = true;
                EXPECT_EQ(book.login(a, match, true, 1, st.ms, &wait, &blocked), FTPADDR_LOGIN_BLOCKED) << match;
                EXPECT_FALSE(blocked);
            }
            break;
        case END_WAITING: book.ended(a, true, true, st.ms); break;
        case END_IN: book.ended(a, false, false, st.ms); break;
        case FAIL: {
            int wait = -1;
            bool blocked = !st.blocks;
            EXPECT_EQ(book.login(a, false, true, 1, st.ms, &wait, &blocked), FTPADDR_LOGIN_FAILED);
            EXPECT_EQ(wait, st.expect);
            EXPECT_EQ(blocked, st.blocks);
            break;
        }
        case SWEEP: {
            std::vector<std::string> lines = book.sweep(st.ms, false);
            EXPECT_EQ(static_cast<int>(lines.size()), st.expect);
            if (st.line && !lines.empty()) { EXPECT_NE(lines[0].find(st.line), std::string::npos) << lines[0]; }
            break;
        }
        }
    }
}

TEST(FtpAddrBook, ConnectionsNotLoggedInHoldOnlyTheirShareOfThePlaces) {
    FtpSettings s;
    s.maxSessions = 5;
    s.maxSessionsPerAddr = 3;
    s.maxPreLoginSessions = 3;
    s.maxPreLoginPerAddr = 2;
    run(s, {
               {0, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {0, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {0, ADMIT, "10.0.0.1", FTPADDR_WAITING_HERE},
               // Logged in, a connection leaves its address room for another.
               {0, LOGIN, "10.0.0.1", 0},
               {0, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {0, LOGIN, "10.0.0.1", 0},
               {0, ADMIT, "10.0.0.1", FTPADDR_FULL_HERE},
               {0, ADMIT, "10.0.0.2", FTPADDR_ADMITTED},
               {0, ADMIT, "10.0.0.3", FTPADDR_ADMITTED},
               // Five open in all.
               {0, ADMIT, "10.0.0.4", FTPADDR_FULL},
               {0, END_IN, "10.0.0.1", 0},
               // Three wait to log in, each from an address of its own.
               {0, ADMIT, "10.0.0.4", FTPADDR_WAITING_FULL},
               {0, END_WAITING, "10.0.0.2", 0},
               {0, ADMIT, "10.0.0.4", FTPADDR_ADMITTED},
           });
}

TEST(FtpAddrBook, FailedLoginsAddUpAcrossConnectionsUntilTheAddressIsBlocked) {
    FtpSettings s;
    s.maxLoginFailuresPerAddr = 7;
    s.loginFailureWindowMs = 100000;
    s.loginBlockMs = 50000;
    run(s, {
               // The waits go on growing whatever connection the guess comes on.
               {0, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {0, FAIL, "10.0.0.1", 1000},
               {1000, FAIL, "10.0.0.1", 2000},
               {3000, END_WAITING, "10.0.0.1", 0},
               {3000, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {3000, FAIL, "10.0.0.1", 4000},
               {7000, FAIL, "10.0.0.1", 8000},
               {15000, FAIL, "10.0.0.1", 16000},
               {31000, FAIL, "10.0.0.1", 16000},
               // Another address is a stranger of its own.
               {31000, FAIL, "10.0.0.2", 1000},
               {47000, FAIL, "10.0.0.1", 16000, true},
               // A connection opened before the block guesses no further.
               {48000, BLOCKED, "10.0.0.1", 0},
               {63000, END_WAITING, "10.0.0.1", 0},
               {63000, ADMIT, "10.0.0.1", FTPADDR_BLOCKED},
               {63000, ADMIT, "10.0.0.2", FTPADDR_ADMITTED},
               {96999, ADMIT, "10.0.0.1", FTPADDR_BLOCKED},
               // The block over, the address starts again from the first wait.
               {97000, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {97000, FAIL, "10.0.0.1", 1000},
               // Failures older than the window are forgotten.
               {98000, FAIL, "10.0.0.2", 2000},
               {131001, FAIL, "10.0.0.2", 1000},
               // A login forgets them too.
               {132000, FAIL, "10.0.0.1", 2000},
               {134000, LOGIN, "10.0.0.1", 0},
               {134000, FAIL, "10.0.0.1", 1000},
           });
}

TEST(FtpAddrBook, StrangersAreSummedUpInOneLinePerAddressAndInterval) {
    FtpSettings s;
    s.maxSessions = 2;
    s.maxPreLoginSessions = 2;
    s.logSummaryMs = 10000;
    run(s, {
               {0, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {0, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {100, ADMIT, "10.0.0.1", FTPADDR_FULL},
               {200, ADMIT, "10.0.0.2", FTPADDR_FULL},
               {300, FAIL, "10.0.0.1", 1000},
               {1300, END_WAITING, "10.0.0.1", 0},
               {9999, SWEEP, "", 0},
               {10100, SWEEP, "", 1, false,
                "client 10.0.0.1: 1 sessions ended before login, 1 failed logins, 1 connections refused"},
               {10199, SWEEP, "", 0},
               {10200, SWEEP, "", 1, false, "client 10.0.0.2: 0 sessions ended before login, 0 failed logins, 1"},
               // A logged-in session is no stranger's: nothing to sum up.
               {11000, LOGIN, "10.0.0.1", 0},
               {11000, END_IN, "10.0.0.1", 0},
               {30000, SWEEP, "", 0},
               {30000, ADMIT, "10.0.0.1", FTPADDR_ADMITTED},
               {30000, END_WAITING, "10.0.0.1", 0},
               {39999, SWEEP, "", 0},
               {40000, SWEEP, "", 1, false, "client 10.0.0.1: 1 sessions ended before login, 0 failed logins, 0"},
           });
}

TEST(FtpAddrBook, AllFlushesWhatIsPendingAndForgottenAddressesStartAfresh) {
    FtpSettings s;
    s.maxPreLoginPerAddr = 1;
    FtpAddrBook book(s);
    EXPECT_EQ(book.admit(ip("10.0.0.1"), 0), FTPADDR_ADMITTED);
    EXPECT_EQ(book.admit(ip("10.0.0.1"), 0), FTPADDR_WAITING_HERE);
    book.ended(ip("10.0.0.1"), true, true, 5);
    std::vector<std::string> lines = book.sweep(10, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("1 sessions ended before login, 0 failed logins, 1 connections refused"),
              std::string::npos);
    EXPECT_TRUE(book.sweep(20, true).empty());
    EXPECT_EQ(book.admit(ip("10.0.0.1"), 30), FTPADDR_ADMITTED);
}

} // namespace
