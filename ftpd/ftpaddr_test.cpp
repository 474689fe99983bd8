// The address book on its own: who gives up a place when they are full,
// failed logins that add up across connections into a block, the pace of the
// answers to wrong passwords, the clock's wrap, and one summed-up log line
// per address and interval.
#include "ftpd/ftpaddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

in_addr_t ip(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// LOGIN and FAIL: a right and a wrong password on connection conn; BLOCKED:
// either, refused; ANSWER: its 530 went out; BUSY and IDLE: a logged-in
// connection starts and ends a command; HOURLY: a sweep every hour until ms;
// TYPING: USER came on a connection not logged in.
enum Op { ADMIT, LOGIN, FAIL, BLOCKED, ANSWER, END, BUSY, IDLE, SWEEP, HOURLY, TYPING };

// One step of a script: at time ms, op for the address or the connection
// (numbered in the order they were admitted), and what it gives.
struct Step {
    uint32_t ms;
    Op op;
    const char *addr;
    int expect;                 // ADMIT: FtpAdmit; FAIL: the wait; SWEEP: lines
    int conn = -1;              // ADMIT: the connection it takes the place of
    bool blocks = false;        // FAIL: this failure blocks the address
    const char *line = nullptr; // SWEEP: the first line holds this
};

Step admit(uint32_t ms, const char *addr, int expect = FTPADDR_ADMITTED, int evicts = -1) {
    return {ms, ADMIT, addr, expect, evicts};
}
Step on(uint32_t ms, Op op, int conn, int expect = 0, bool blocks = false) {
    return {ms, op, nullptr, expect, conn, blocks};
}

struct Book {
    FtpAddrBook book;
    std::vector<uint64_t> ids;
    std::vector<in_addr_t> addrs;
    std::vector<bool> in;
    explicit Book(const FtpSettings &s) : book(s) {}

    void run(const std::vector<Step> &steps, bool blockable = true) {
        for (size_t i = 0; i < steps.size(); i++) {
            const Step &st = steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(st.ms) + " ms");
            uint64_t id = st.op != ADMIT && st.conn >= 0 ? ids.at(st.conn) : 0;
            in_addr_t a = st.addr ? ip(st.addr) : st.conn >= 0 ? addrs.at(st.conn) : 0;
            int wait = -1;
            bool blocked = true;
            switch (st.op) {
            case ADMIT: {
                FtpAdmission r = book.admit(a, st.ms);
                EXPECT_EQ(r.verdict, st.expect);
                EXPECT_EQ(r.evicted, st.conn >= 0 ? ids.at(st.conn) : 0) << "whose place it took";
                if (r.verdict == FTPADDR_ADMITTED) {
                    ids.push_back(r.id);
                    addrs.push_back(a);
                    in.push_back(false);
                }
                break;
            }
            case LOGIN:
                EXPECT_EQ(book.login(id, a, true, blockable, 0, st.ms, &wait, &blocked), FTPADDR_LOGGED_IN);
                EXPECT_FALSE(blocked);
                in.at(st.conn) = true;
                break;
            case BLOCKED:
                for (bool match : {false, true}) {
                    EXPECT_EQ(book.login(id, a, match, blockable, 1, st.ms, &wait, &blocked), FTPADDR_LOGIN_BLOCKED)
                        << match;
                    EXPECT_FALSE(blocked);
                }
                break;
            case FAIL:
                blocked = !st.blocks;
                EXPECT_EQ(book.login(id, a, false, blockable, 1, st.ms, &wait, &blocked), FTPADDR_LOGIN_FAILED);
                EXPECT_EQ(wait, st.expect);
                EXPECT_EQ(blocked, st.blocks);
                break;
            case ANSWER: book.answered(id); break;
            case END: book.ended(id, a, !in.at(st.conn), st.ms); break;
            case BUSY: book.busy(id, true, st.ms); break;
            case TYPING: book.userSent(id); break;
            case IDLE: book.busy(id, false, st.ms); break;
            case SWEEP: {
                std::vector<std::string> lines = book.sweep(st.ms, false);
                EXPECT_EQ(static_cast<int>(lines.size()), st.expect);
                if (st.line && !lines.empty()) { EXPECT_NE(lines[0].find(st.line), std::string::npos) << lines[0]; }
                break;
            }
            case HOURLY: {
                uint32_t from = steps[i - 1].ms, span = st.ms - from;
                for (uint32_t d = 0; d < span; d += 3600000) book.sweep(from + d, false);
                break;
            }
            }
        }
    }
};

void run(const FtpSettings &s, const std::vector<Step> &steps, bool blockable = true) { Book(s).run(steps, blockable); }

TEST(FtpAddrBook, WhenThePlacesAreFullANewcomerTakesTheLongestWaitingPlaceOfTheAddressHoldingMost) {
    FtpSettings s;
    s.maxSessions = 5;
    s.maxSessionsPerAddr = 3;
    s.maxPreLoginSessions = 3;
    s.maxPreLoginPerAddr = 2;
    run(s, {
               // While places are free the shares refuse no one.
               admit(0, "10.0.0.1"),
               admit(10, "10.0.0.1"),
               admit(20, "10.0.0.1"),
               // Full: the address holding the most gives up the one waiting longest.
               admit(30, "10.0.0.2", FTPADDR_ADMITTED, 0),
               // An address at its share gives up its own.
               admit(40, "10.0.0.1", FTPADDR_ADMITTED, 1),
               // A guess in its wait goes first, whoever holds the most.
               on(50, FAIL, 3, 1000),
               admit(60, "10.0.0.3", FTPADDR_ADMITTED, 3),
               // Logged in, a connection holds its place.
               on(70, LOGIN, 2),
               on(70, LOGIN, 4),
               on(70, LOGIN, 5),
               admit(80, "10.0.0.4"),
               admit(90, "10.0.0.4"),
               // Every place open: the newcomer takes one not logged in.
               admit(100, "10.0.0.5", FTPADDR_ADMITTED, 6),
               on(110, LOGIN, 7),
               on(110, LOGIN, 8),
               // Every place logged in and no address beyond its share.
               admit(120, "10.0.0.6", FTPADDR_FULL),
               // A place given up is free for the next.
               on(130, END, 8),
               admit(140, "10.0.0.6"),
           });
}

TEST(FtpAddrBook, AUserTypingThePasswordGivesUpHisPlaceOnlyWhenNoOtherNotLoggedInIsLeft) {
    FtpSettings s;
    s.maxPreLoginSessions = 4;
    s.maxPreLoginPerAddr = 2;
    run(s, {
               // The user sent USER first and has waited longest since.
               admit(0, "10.0.0.9"),
               on(0, TYPING, 0),
               admit(10, "10.0.0.1"),
               admit(20, "10.0.0.2"),
               admit(30, "10.0.0.3"),
               // A crowd, one place per address: the silent go first.
               admit(40, "10.0.0.4", FTPADDR_ADMITTED, 1),
               admit(50, "10.0.0.5", FTPADDR_ADMITTED, 2),
               on(55, TYPING, 3),
               on(55, TYPING, 4),
               on(55, TYPING, 5),
               // A guess in its wait before anyone.
               on(60, FAIL, 3, 1000),
               admit(60, "10.0.0.6", FTPADDR_ADMITTED, 3),
               // The youngest, silent, before any that sent USER.
               admit(70, "10.0.0.7", FTPADDR_ADMITTED, 6),
               on(75, TYPING, 7),
               // All of them sent USER: the one waiting longest goes.
               admit(80, "10.0.0.8", FTPADDR_ADMITTED, 0),
               on(85, TYPING, 8),
               admit(90, "10.0.0.8", FTPADDR_ADMITTED, 4),
               on(95, TYPING, 9),
               // ... of the address holding the most.
               admit(100, "10.0.0.2", FTPADDR_ADMITTED, 8),
               // A newcomer goes before any that sent USER.
               admit(110, "10.0.0.8", FTPADDR_ADMITTED, 10),
               // An address at its share gives up its own: the silent first,
               admit(120, "10.0.0.8", FTPADDR_ADMITTED, 11),
               on(125, TYPING, 12),
               // then the one that waited longest, though others waited longer.
               admit(130, "10.0.0.8", FTPADDR_ADMITTED, 9),
           });
}

TEST(FtpAddrBook, OfAddressesHoldingAsManyPlacesOneWhoseSessionsEndedBeforeLoginGivesUpItsPlaceFirst) {
    FtpSettings s;
    s.maxPreLoginSessions = 2;
    run(s, {
               // A stranger that came and went.
               admit(0, "10.0.0.2"),
               on(1, END, 0),
               // The user, then the stranger back.
               admit(5, "10.0.0.1"),
               admit(10, "10.0.0.2"),
               admit(20, "10.0.0.3", FTPADDR_ADMITTED, 2),
           });
}

TEST(FtpAddrBook, AConnectionWhoseUserHasArrivedUnreadCountsAsHavingSentIt) {
    FtpSettings s;
    s.maxPreLoginSessions = 2;
    FtpAddrBook book(s);
    // The user connected first; his USER is on its way to the server.
    FtpAdmission user = book.admit(ip("10.0.0.1"), 0);
    FtpAdmission stranger = book.admit(ip("10.0.0.2"), 10);
    std::vector<uint64_t> asked;
    auto arrived = [&](uint64_t id) {
        asked.push_back(id);
        return id == user.id;
    };
    FtpAdmission next = book.admit(ip("10.0.0.3"), 20, arrived);
    EXPECT_EQ(next.evicted, stranger.id);
    EXPECT_EQ(asked, (std::vector<uint64_t>{user.id, stranger.id}));
    // From then on he counts as typing: not asked again, and gone last.
    asked.clear();
    FtpAdmission last = book.admit(ip("10.0.0.4"), 30, arrived);
    EXPECT_EQ(last.evicted, next.id);
    EXPECT_EQ(asked, std::vector<uint64_t>{next.id});
    FtpAdmission after = book.admit(ip("10.0.0.4"), 40, [](uint64_t) { return true; });
    EXPECT_EQ(after.evicted, user.id);
    EXPECT_TRUE(after.evictedAfterUser);
}

TEST(FtpAddrBook, APlaceTakenAfterUserIsToldAtOnceOncePerAddressAndIntervalAndSummedUp) {
    FtpSettings s;
    s.maxPreLoginSessions = 1;
    s.logSummaryMs = 10000;
    FtpAddrBook book(s);
    // The one place for a connection not logged in is held from addr (after
    // USER or not) when a newcomer from 10.0.0.7 comes; then both end.
    struct Row {
        uint32_t ms;
        const char *addr;
        bool typing, told;
    };
    const Row rows[] = {
        {0, "10.0.0.1", true, true},
        {100, "10.0.0.1", true, false},
        {200, "10.0.0.2", true, true},
        {300, "10.0.0.3", false, false},
        // A new interval (the sweep below) tells the address's next at once again.
        {16000, "10.0.0.1", true, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ms);
        if (r.ms == 16000) {
            std::vector<std::string> lines = book.sweep(15000, false);
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_NE(lines[0].find("client 10.0.0.1: 2 sessions ended before login, 0 failed logins, 0 connections "
                                    "refused in 15 s; 2 closed for newcomers after USER\n"),
                      std::string::npos)
                << lines[0];
            EXPECT_NE(lines[1].find("client 10.0.0.2: 1 sessions ended before login, 0 failed logins, 0 connections "
                                    "refused in 15 s; 1 closed for newcomers after USER\n"),
                      std::string::npos)
                << lines[1];
            for (int i : {2, 3}) EXPECT_EQ(lines[i].find("newcomers"), std::string::npos) << lines[i];
        }
        FtpAdmission held = book.admit(ip(r.addr), r.ms);
        ASSERT_EQ(held.evicted, 0u);
        if (r.typing) book.userSent(held.id);
        FtpAdmission next = book.admit(ip("10.0.0.7"), r.ms);
        EXPECT_EQ(next.evicted, held.id);
        EXPECT_EQ(next.evictedAfterUser, r.typing);
        EXPECT_EQ(next.tellEviction, r.told);
        book.ended(held.id, ip(r.addr), true, r.ms);
        book.ended(next.id, ip("10.0.0.7"), true, r.ms);
    }
}

TEST(FtpAddrBook, WithEveryPlaceLoggedInAnAddressBeyondItsShareGivesUpItsLongestIdle) {
    FtpSettings s;
    s.maxSessions = 4;
    s.maxSessionsPerAddr = 2;
    run(s, {
               admit(0, "10.0.0.1"),
               admit(0, "10.0.0.1"),
               admit(0, "10.0.0.1"),
               admit(0, "10.0.0.1"),
               on(10, LOGIN, 0),
               on(20, LOGIN, 1),
               on(30, LOGIN, 2),
               on(40, LOGIN, 3),
               // The longest idle is in a command now: the next one goes.
               on(50, BUSY, 0),
               admit(60, "10.0.0.2", FTPADDR_ADMITTED, 1),
               on(70, IDLE, 0),
               on(70, LOGIN, 4),
               // Its own address at its share, all logged in: refused.
               admit(80, "10.0.0.1", FTPADDR_FULL_HERE),
               // Another below its share takes the next beyond the share.
               admit(90, "10.0.0.3", FTPADDR_ADMITTED, 2),
               on(100, LOGIN, 5),
               // Now no address holds more than its share.
               admit(110, "10.0.0.4", FTPADDR_FULL),
           });
}

TEST(FtpAddrBook, FailedLoginsAddUpAcrossConnectionsUntilTheAddressIsBlocked) {
    FtpSettings s;
    s.maxLoginFailuresPerAddr = 7;
    s.loginFailureWindowMs = 100000;
    s.loginBlockMs = 50000;
    run(s, {
               // The waits go on growing whatever connection the guess comes on.
               admit(0, "10.0.0.1"),
               on(0, FAIL, 0, 1000),
               on(1000, FAIL, 0, 2000),
               on(3000, END, 0),
               admit(3000, "10.0.0.1"),
               on(3000, FAIL, 1, 4000),
               on(7000, FAIL, 1, 8000),
               on(15000, FAIL, 1, 16000),
               on(31000, FAIL, 1, 16000),
               // Another address is a stranger of its own.
               admit(31000, "10.0.0.2"),
               on(31000, FAIL, 2, 1000),
               on(47000, FAIL, 1, 16000, true),
               // A connection opened before the block guesses no further.
               on(48000, BLOCKED, 1),
               on(63000, END, 1),
               admit(63000, "10.0.0.1", FTPADDR_BLOCKED),
               admit(63000, "10.0.0.2"),
               admit(96999, "10.0.0.1", FTPADDR_BLOCKED),
               // The block over, the address starts again from the first wait.
               admit(97000, "10.0.0.1"),
               on(97000, FAIL, 4, 1000),
               // Failures older than the window are forgotten.
               on(98000, FAIL, 2, 2000),
               on(131001, FAIL, 2, 1000),
               // A login forgets them too.
               on(132000, FAIL, 4, 2000),
               on(134000, LOGIN, 4),
               admit(134000, "10.0.0.1"),
               on(134000, FAIL, 5, 1000),
           });
}

TEST(FtpAddrBook, AnAddressThatMayNotBeBlockedWaitsLongerEachTimeAndIsNeverShutOut) {
    FtpSettings s;
    s.maxLoginFailuresPerAddr = 3;
    std::vector<Step> steps = {admit(0, "127.0.0.1")};
    const int waits[] = {1000, 2000, 4000, 8000, 16000, 16000};
    uint32_t t = 0;
    for (int w : waits) {
        steps.push_back(on(t, FAIL, 0, w));
        t += static_cast<uint32_t>(w);
    }
    steps.push_back(admit(t, "127.0.0.1"));
    steps.push_back(on(t, LOGIN, 1));
    run(s, steps, false);
}

TEST(FtpAddrBook, AnswersToWrongPasswordsFromAllAddressesComeHalfASecondApart) {
    FtpSettings s;
    run(s, {
               admit(0, "10.0.0.1"),
               admit(0, "10.0.0.2"),
               admit(0, "10.0.0.3"),
               admit(0, "10.0.0.4"),
               admit(0, "10.0.0.5"),
               on(0, FAIL, 0, 1000),
               on(0, FAIL, 1, 1500),
               on(0, FAIL, 2, 2000),
               // A right password is answered at once.
               on(0, LOGIN, 3),
               // A guess that went (its answer never sent) frees its turn.
               on(100, END, 1),
               on(100, FAIL, 4, 1400),
               on(1000, ANSWER, 0),
               on(1000, FAIL, 0, 2000),
               // Later guesses fill the turns in between.
               admit(1200, "10.0.0.6"),
               on(1200, FAIL, 5, 1300),
           });
}

TEST(FtpAddrBook, BlocksAndFailuresEndByTimeAcrossTheClockWrap) {
    FtpSettings s;
    s.maxLoginFailuresPerAddr = 2;
    s.loginFailureWindowMs = 600000;
    s.loginBlockMs = 900000;
    // Four seconds before the 32-bit tick count wraps.
    const uint32_t t0 = 0xFFFFF000u;
    const uint32_t day = 24 * 3600000u;
    run(s, {
               // A logged-in client stays connected from each address meanwhile.
               admit(t0, "10.0.0.1"),
               on(t0, LOGIN, 0),
               admit(t0, "10.0.0.2"),
               on(t0, LOGIN, 1),
               // One address blocked, the other failed once.
               admit(t0, "10.0.0.1"),
               on(t0, FAIL, 2, 1000),
               on(t0 + 1000, FAIL, 2, 2000, true),
               on(t0 + 3000, END, 2),
               admit(t0 + 3000, "10.0.0.2"),
               on(t0 + 3000, FAIL, 3, 1000),
               on(t0 + 4000, END, 3),
               // Past the wrap, within the block.
               admit(t0 + 10000, "10.0.0.1", FTPADDR_BLOCKED),
               // Thirty days on, the block and the failure are over.
               {t0 + 30 * day, HOURLY, nullptr, 0},
               admit(t0 + 30 * day, "10.0.0.1"),
               admit(t0 + 30 * day, "10.0.0.2"),
               on(t0 + 30 * day, FAIL, 5, 1000),
               on(t0 + 30 * day + 1000, FAIL, 4, 1000),
           });
}

TEST(FtpAddrBook, StrangersAreSummedUpInOneLinePerAddressAndInterval) {
    FtpSettings s;
    s.maxSessions = 2;
    s.maxPreLoginSessions = 2;
    s.maxSessionsPerAddr = 2;
    s.logSummaryMs = 10000;
    run(s, {
               admit(0, "10.0.0.1"),
               on(0, LOGIN, 0),
               admit(0, "10.0.0.1"),
               on(0, LOGIN, 1),
               admit(100, "10.0.0.1", FTPADDR_FULL_HERE),
               admit(200, "10.0.0.2", FTPADDR_FULL),
               on(250, END, 1),
               admit(300, "10.0.0.1"),
               on(300, FAIL, 2, 1000),
               on(1300, END, 2),
               {9999, SWEEP, "", 0},
               {10100, SWEEP, "", 1, -1, false,
                "client 10.0.0.1: 1 sessions ended before login, 1 failed logins, 1 connections refused"},
               {10199, SWEEP, "", 0},
               {10200, SWEEP, "", 1, -1, false, "client 10.0.0.2: 0 sessions ended before login, 0 failed logins, 1"},
               // A logged-in session is no stranger's: nothing to sum up.
               on(11000, END, 0),
               {30000, SWEEP, "", 0},
               admit(30000, "10.0.0.1"),
               on(30000, END, 3),
               {39999, SWEEP, "", 0},
               {40000, SWEEP, "", 1, -1, false, "client 10.0.0.1: 1 sessions ended before login, 0 failed logins, 0"},
           });
}

TEST(FtpAddrBook, AllFlushesWhatIsPendingAndForgottenAddressesStartAfresh) {
    FtpSettings s;
    s.maxSessions = 1;
    FtpAddrBook book(s);
    FtpAdmission first = book.admit(ip("10.0.0.1"), 0);
    FtpAdmission second = book.admit(ip("10.0.0.1"), 0);
    EXPECT_EQ(second.verdict, FTPADDR_ADMITTED);
    EXPECT_EQ(second.evicted, first.id);
    int wait = 0;
    bool blocked = false;
    EXPECT_EQ(book.login(second.id, ip("10.0.0.1"), true, true, 0, 1, &wait, &blocked), FTPADDR_LOGGED_IN);
    EXPECT_EQ(book.admit(ip("10.0.0.1"), 2).verdict, FTPADDR_FULL);
    book.ended(first.id, ip("10.0.0.1"), true, 5);
    book.ended(second.id, ip("10.0.0.1"), false, 5);
    std::vector<std::string> lines = book.sweep(10, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("1 sessions ended before login, 0 failed logins, 1 connections refused"),
              std::string::npos);
    EXPECT_TRUE(book.sweep(20, true).empty());
    EXPECT_EQ(book.admit(ip("10.0.0.1"), 30).verdict, FTPADDR_ADMITTED);
}

} // namespace
