// The folder server's process side: settings, the listening loop on the FTP
// and tunnel ports, a thread for each connection (kept for the next), the phone
// lock that lets one command at a time reach the phone, and the phone link every
// connection shares.
// Stands on POSIX sockets and threads and the shared connection sequence.
#pragma once
#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "msoth/msfld.h"

// Settings, from "ini\\set.ini" section [ftpd].
struct FtpSettings {
    std::string user, password;           // both empty: every login is refused
    std::string listenAddr = "127.0.0.1"; // FTP port only; the tunnel stays on loopback
    int ftpPort = 901, tunnelPort = 902;  // TestFtpPort / TestTunnelPort, for tests only
    int dataTimeoutMs = 10000;            // opening and idle limit of a data connection
    int transferTimeoutMs = 600000;       // a whole transfer on a data connection
    // Places: open FTP connections, and of them those not logged in yet. When
    // they are full a newcomer takes over one not logged in (or, when all
    // are, one idle beyond its address's share); the shares per address
    // decide whose goes, not whether the newcomer is served.
    int maxSessions = 64;                 // open FTP connections
    int maxSessionsPerAddr = 8;           // one client address's share of them
    int maxPreLoginSessions = 32;         // of them not logged in yet, in all
    int maxPreLoginPerAddr = 3;           // one client address's share of those
    bool loginBlockLoopback = false;      // loopback addresses are blocked for failed logins too
    int loginTimeoutMs = 30000;           // a connection not logged in by then is closed
    int idleTimeoutMs = 300000;           // a logged-in connection without a command for so long is closed
    int maxLoginFailures = 3;             // failed PASS commands before the connection is closed
    int maxLoginFailuresPerAddr = 10;     // failed logins from one address within the window: it is blocked
    int loginFailureWindowMs = 600000;    // the window those failures count in
    int loginBlockMs = 900000;            // how long a blocked address is refused with 421
    int phoneWaitMs = 30000;              // a command waits so long while another one holds the phone still, then 450
    int logSummaryMs = 60000;             // one log line per address and interval sums up strangers
    int maxUploadBytes = 8 << 20;         // an upload past it (or past the folder's free space) is refused
};

// One client connection (FTP or command tunnel).
struct FtpConn {
    int sock = -1;
    bool tunnel = false;
    bool loggedIn = false;
    std::string user;       // the name USER gave
    sockaddr_in peer{};     // the client's control address
    sockaddr_in dataAddr{}; // where data connections go (PORT)
    MsFld *fld = nullptr;
    int32_t caps = 0;
    int32_t capacity = 0, used = 0, freeSpace = 0, items = 0;
    std::vector<std::string> path; // this connection's directory, from the root
    std::string renameFrom;        // path from the root given by RNFR
    std::string pending;           // bytes read after the last command line taken
    std::string replies;           // reply bytes the client's socket has not taken yet
    bool repliesPiledUp = false;   // the client took too few of them: the connection ends
    uint32_t loginSince = 0;       // ticks: connected, or logged out again by USER; moved on by
                                   // the server's own waits before its 530s
    uint32_t lastCommand = 0;      // ticks: the last reply, which ends a command
    int loginFailures = 0;
    uint64_t bookId = 0;              // its places in the address book
    std::atomic<bool> evicted{false}; // a newcomer took its place: it ends with 421
    bool everLoggedIn = false;        // its log lines are written as they come
    bool holdsPhone = false;          // its command has the phone
    std::vector<std::string> heldLog; // its log lines until it logs in
};

// Longest command line, CR LF included.
enum { FTPSRV_LINE_MAX = 255 };

// Takes the first command line (without its CR LF) out of the bytes read so
// far: 1 a line, 0 more bytes needed, -1 a line longer than FTPSRV_LINE_MAX.
int FtpSrv_takeLine(std::string &pending, std::string &line);

// The settings in force (read by FtpSrv_loadSettings).
const FtpSettings &FtpSrv_settings();
// Reads [ftpd] of "ini\\set.ini".
FtpSettings FtpSrv_loadSettings();
// The listening loop; returns the program's exit code (0 after SOPT EXIT,
// 5 when the FTP port cannot be bound for another reason than another
// program holding it, -1 when the tunnel port cannot be bound).
int FtpSrv_run(const FtpSettings &settings);

// What commands use.
// Sends "%03u text\r\n" on the control connection, or queues what the
// client's socket does not take at once (it goes out between commands); a
// client that lets too much pile up is disconnected.
void FtpSrv_reply(FtpConn *c, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A log line of the connection. Until it logs in its lines are held (so
// many at most): a connection that never logs in is only counted in its
// address's summary line.
void FtpSrv_note(FtpConn *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// PASS with its password: a match logs in (230; the phone is reached by the
// first command that needs it); a miss answers 530 after a wait that grows
// with the misses from the client's address, and ends the connection (<0) at
// the last miss allowed or when the address is blocked (421 once it is).
int FtpSrv_login(FtpConn *c, const std::string &password);
// Takes the phone for c's command, waiting while another connection's
// command has it, for as long as the phone moves bytes for that command
// (FtpSrv_phoneMoved); once it has stood still for PhoneWaitMs, answers 450
// and returns false. True at once when c has it already.
bool FtpSrv_takePhone(FtpConn *c);
// The command that has the phone moved bytes with it: who waits for the
// phone waits on.
void FtpSrv_phoneMoved();
// USER came on a connection not logged in: someone may be typing the
// password, and its place goes last to a newcomer.
void FtpSrv_userSent(FtpConn *c);
// Lets the phone go (nothing when c does not have it), for the end of a
// command or the part that waits on the client's data connection: the phone
// may be disconnected meanwhile (take it and ensure the link again before
// the next folder call).
void FtpSrv_givePhone(FtpConn *c);
// What follows needs the phone taken.
// Connects the phone when needed and gives the connection its folder; on
// failure replies 421 and returns the error.
int FtpSrv_ensureLink(FtpConn *c);
// Brings the phone's current folder to dir (names from the root), changing
// directory only where the phone is not there already.
int FtpSrv_enter(FtpConn *c, const std::vector<std::string> &dir);
// Forgets the phone after a link fault so the next command reconnects.
void FtpSrv_dropLink();
// Open FTP connections.
int FtpSrv_ftpCount();
// SOPT EXIT (or SIGTERM: only an atomic flag is set, so a signal handler
// may call it): every connection ends, a transfer at its next piece, then
// the program, with 0.
void FtpSrv_requestExit();
bool FtpSrv_exitRequested();
// "/" plus the names joined by "/".
std::string FtpSrv_pathText(const std::vector<std::string> &path);
