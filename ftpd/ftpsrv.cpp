// The listening loop, the connection threads (replies queued, logins and
// time-outs bounded), the phone lock, the idle disconnect and the phone link.
// Stands on POSIX sockets and threads, the address book, the ini accessor,
// linkcore and the clock.
#include "ftpd/ftpsrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/qelerr.h"
#include "ftpd/ftpaddr.h"
#include "ftpd/ftpcmd.h"
#include "msoth/msdefs.h"
#include "linkkeeper/linkcore.h"
#include "platform/inifile.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

const char kIni[] = "ini\\set.ini";
const int kIdleSeconds = 30;
// Tunnel connections come from the host program; a few are plenty.
const int kMaxTunnels = 8;
// Replies a client has not taken: one that sends commands and never reads
// the answers is disconnected at this much.
const size_t kMaxQueuedReplies = 64 * 1024;
// The kernel's own buffer for them, kept small: left alone it grows to
// megabytes for a client that reads nothing, and the cap above would only
// start once that is full.
const int kControlSendBuffer = 8 * 1024;
// Log lines of one connection before it logs in: a stranger's flood of
// commands must not fill the disk.
const size_t kLogLinesBeforeLogin = 40;
// The last replies of an ending connection (221, 421) get this long to go out.
const int kLastRepliesMs = 1000;
// A wait for the phone looks this often whether the server is to exit.
const int kPhoneWaitStepMs = 500;

// A wait before a 530 looks this often whether its connection has to go.
const int kGuessWaitStepMs = 100;
// A taken FTP port is tried again this often; the wait looks this often
// whether the server is to end.
const int kPortRetryMs = 5000;
const int kExitCheckMs = 100;
// Connections taken from a listening port's queue in one go.
const int kAcceptBurst = 64;

const char kTooMany[] = "Too many connections, closing control connection.";
const char kBlocked[] = "Too many failed logins from your address; try again later.";
// The 421 of each refusal at the accept, by FtpAdmit.
const char *const kRefusals[] = {
    nullptr,
    kTooMany,
    "Too many connections from your address, closing control connection.",
    kBlocked,
};
// The 421 of a connection whose place a newcomer took over.
const char kEvictedPreLogin[] =
    "Too many connections waiting to log in; yours waited longest, closing control connection.";
const char kEvictedIdle[] =
    "Too many connections from your address; yours was idle longest, closing control connection.";

// The phone, one command at a time, handed on in the order they asked for
// it: a client that sends one transfer after another cannot keep it from a
// client that waits. A wait lasts while the phone moves bytes for whoever
// has it, and ends once the phone has been held that long without moving
// any (a silent phone, a command stuck); what needs no phone never waits here.
class PhoneLock {
public:
    typedef std::chrono::steady_clock Clock;
    // False when the phone stood still for ms (or the server is to exit)
    // before it was ours.
    bool take(int ms, const std::atomic<bool> &exitRequested) {
        std::unique_lock<std::mutex> lk(m_);
        uint64_t me = next_++;
        queue_.push_back(me);
        Clock::time_point since = Clock::now();
        while (held_ || queue_.front() != me) {
            auto now = Clock::now();
            auto deadline = std::max(since, lastMoved()) + std::chrono::milliseconds(ms);
            if (now >= deadline || exitRequested) {
                queue_.remove(me);
                cv_.notify_all();
                return false;
            }
            cv_.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(kPhoneWaitStepMs)));
        }
        queue_.pop_front();
        held_ = true;
        moved();
        return true;
    }
    // The command that has the phone moved bytes with it (or a new one has
    // it): the waits run again from now.
    void moved() { moved_ = Clock::now().time_since_epoch().count(); }
    // However long it takes (nothing that has it then holds it for long).
    void takeWhenFree() {
        std::atomic<bool> never{false};
        take(INT32_MAX, never);
    }
    // Only when nobody has it or waits for it.
    bool tryTake() {
        std::lock_guard<std::mutex> lk(m_);
        if (held_ || !queue_.empty()) return false;
        held_ = true;
        return true;
    }
    void give() {
        std::lock_guard<std::mutex> lk(m_);
        held_ = false;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    std::list<uint64_t> queue_;
    uint64_t next_ = 0;
    std::atomic<Clock::rep> moved_{0};

    Clock::time_point lastMoved() const { return Clock::time_point(Clock::duration(moved_.load())); }
};

void serve(std::unique_ptr<FtpConn> conn);

// The threads that serve connections. One whose connection ended waits for
// the next instead of ending: a crowd of strangers that come and go costs
// no thread made and torn down each (on a busy machine that, not the
// accept, is what would keep a user's connection waiting in the queue).
class Workers {
public:
    // Serves c on an idle thread, or on a new one; false (c untouched) when
    // none can be made.
    bool run(std::unique_ptr<FtpConn> &c) {
        std::lock_guard<std::mutex> lk(m_);
        if (idle_ <= static_cast<int>(todo_.size())) {
            try {
                threads_.emplace_back([this] { loop(); });
            } catch (const std::system_error &e) {
                Stdout_printf("cannot create thread to process ftpd sess(%d)\n", e.code().value());
                return false;
            }
        }
        todo_.push_back(std::move(c));
        cv_.notify_one();
        return true;
    }
    // Once every connection has ended: the threads end too.
    void joinAll() {
        std::list<std::thread> all;
        {
            std::lock_guard<std::mutex> lk(m_);
            ending_ = true;
            cv_.notify_all();
            all.swap(threads_);
        }
        for (std::thread &t : all) t.join();
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            if (todo_.empty()) {
                if (ending_) return;
                idle_++;
                cv_.wait(lk, [this] { return !todo_.empty() || ending_; });
                idle_--;
                continue;
            }
            std::unique_ptr<FtpConn> c = std::move(todo_.front());
            todo_.pop_front();
            lk.unlock();
            serve(std::move(c));
            lk.lock();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<FtpConn>> todo_;
    int idle_ = 0;
    bool ending_ = false;
    std::list<std::thread> threads_;
};

struct Server {
    FtpSettings settings;
    // The phone link and everything below: the link state, the folder calls,
    // where the phone's folder is.
    PhoneLock phone;
    std::atomic<int> ftpCount{0}, tunnelCount{0};
    // Places, failed logins and log summaries per client address; the caps
    // count a connection from its accept on.
    FtpAddrBook addrs{settings};
    std::atomic<int> openTunnel{0};
    std::atomic<uint32_t> lastActivity{0}; // seconds
    // The FTP connections by their number in the address book, for the
    // accept loop to tell one that a newcomer took its place.
    std::mutex liveLock;
    std::map<uint64_t, FtpConn *> live;
    std::atomic<bool> exitRequested{false};
    int shownFtp = -1, shownTunnel = -1; // the counts the log last gave
    char msId[sizeof(MsId)] = {};
    // Where the phone's current folder is; unknown after a (re)connect or a
    // failed change of directory.
    bool phoneKnown = false;
    std::vector<std::string> phonePath;
} g;

uint32_t nowSeconds() { return QelVos_ticks() / 1000; }

std::string addrText(const sockaddr_in &a) {
    return FtpAddr_text(a.sin_addr.s_addr) + ":" + std::to_string(ntohs(a.sin_port));
}

// A client's text as a log line may show it: no control bytes, not too long.
std::string printable(const std::string &text, size_t max = 256) {
    std::string shown = text.substr(0, max);
    for (char &ch : shown)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    return shown;
}

int listenOn(const char *addr, int port, int *err) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, addr, &sa.sin_addr);
    // The accept loop takes what is queued until the queue is empty.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The system's largest queue of handshakes: under a crowd of
    // connections a short one drops the user's, who then waits out the
    // client's retries (1, 3, 7 s) before the server even sees him.
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, SOMAXCONN) != 0) {
        *err = errno;
        close(fd);
        return -1;
    }
    return fd;
}

// With the phone taken.
void disconnectPhone() {
    LinkCore_disc();
    g.phoneKnown = false;
    g.phonePath.clear();
}

// Tells the connection whose place a newcomer took over to go: it answers
// 421 and ends at once, also in the middle of the wait before a 530.
void evict(const FtpAdmission &a) {
    std::lock_guard<std::mutex> lk(g.liveLock);
    auto it = g.live.find(a.evicted);
    if (it == g.live.end()) return;
    FtpConn *c = it->second;
    // It may have been a user typing the password: the log names him even
    // though he never logged in.
    if (a.tellEviction)
        Stdout_printf("client %s, sock=%d: sent USER and was closed for a newcomer, every place for connections "
                      "not logged in being taken\n",
                      addrText(c->peer).c_str(), c->sock);
    c->evicted = true;
    shutdown(c->sock, SHUT_RD);
}

// Whether the connection's USER has arrived and waits to be read: a user
// whose client sent it at once after the greeting is one typing the
// password even before his connection's thread has read it.
bool userArrived(uint64_t id) {
    std::lock_guard<std::mutex> lk(g.liveLock);
    auto it = g.live.find(id);
    if (it == g.live.end()) return false;
    char head[16];
    ssize_t n = recv(it->second->sock, head, sizeof head - 1, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return false;
    head[n] = 0;
    const char *p = head;
    while (*p == ' ') p++;
    return strncasecmp(p, "user ", 5) == 0;
}

// A place for a new connection: nullptr when it has one (*id its number in
// the book), else the text of the 421 that refuses it.
const char *takeSlot(bool tunnel, in_addr_t addr, uint64_t *id) {
    *id = 0;
    if (tunnel) {
        if (++g.openTunnel <= kMaxTunnels) return nullptr;
        g.openTunnel--;
        return kTooMany;
    }
    FtpAdmission a = g.addrs.admit(addr, QelVos_ticks(), userArrived);
    if (a.evicted) evict(a);
    *id = a.id;
    return kRefusals[a.verdict];
}

void freeSlot(const FtpConn *c) {
    if (c->tunnel) {
        g.openTunnel--;
        return;
    }
    g.addrs.ended(c->bookId, c->peer.sin_addr.s_addr, !c->everLoggedIn, QelVos_ticks());
}

// The lines a connection held back until it logged in, written now.
void writeHeldLog(FtpConn *c) {
    for (const std::string &line : c->heldLog) Stdout_printf("%s", line.c_str());
    c->heldLog.clear();
    c->heldLog.shrink_to_fit();
}

// Sends of the queued replies what the client's socket takes now, never
// waiting for it.
void flushReplies(FtpConn *c) {
    while (!c->replies.empty()) {
        ssize_t k = send(c->sock, c->replies.data(), c->replies.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            c->replies.erase(0, static_cast<size_t>(k));
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // The connection is gone; its next read ends it.
        FtpSrv_note(c, "send CMD_SOCK fail (ret=%d)\n", k < 0 ? errno : 0);
        c->replies.clear();
        return;
    }
}

// The last replies of an ending connection get a moment; a client that
// takes nothing holds only its own thread that long.
void sendLastReplies(FtpConn *c) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastRepliesMs);
    flushReplies(c);
    while (!c->replies.empty() && !c->repliesPiledUp) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{c->sock, POLLOUT, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return;
        flushReplies(c);
    }
}

// Reads one command line, sending queued replies while it waits. 1 a line,
// 0 the connection ends (code in *end).
int readLine(FtpConn *c, std::string &line, int *end) {
    const FtpSettings &s = g.settings;
    for (;;) {
        if (g.exitRequested) {
            Stdout_printf("Safe exit ready...\n");
            *end = ERR_ENDED;
            return 0;
        }
        if (c->evicted) {
            FtpSrv_reply(c, 421, c->loggedIn ? kEvictedIdle : kEvictedPreLogin);
            *end = ERR_CLOSED;
            return 0;
        }
        int waitMs = 1000;
        if (!c->tunnel) {
            // Before login the time counts from the connect (less what the
            // server spent on the client's commands), after it from the last
            // reply; checked before every line, so a client that keeps
            // sending gains no time.
            bool in = c->loggedIn;
            uint32_t spent = QelVos_ticks() - (in ? c->lastCommand : c->loginSince);
            uint32_t limit = static_cast<uint32_t>(in ? s.idleTimeoutMs : s.loginTimeoutMs);
            if (spent >= limit) {
                FtpSrv_note(c, "%s time-out, client %s, sock=%d\n", in ? "idle" : "login", addrText(c->peer).c_str(),
                            c->sock);
                FtpSrv_reply(c, 421,
                             in ? "Idle time-out, closing control connection."
                                : "Login time-out, closing control connection.");
                *end = ERR_TIMEOUT;
                return 0;
            }
            waitMs = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(waitMs), limit - spent));
        }
        int took = FtpSrv_takeLine(c->pending, line);
        if (took > 0) return 1;
        if (took < 0) {
            FtpSrv_note(c, "command line too long, ending...\n");
            *end = ERR_CLOSED;
            return 0;
        }
        pollfd p{c->sock, static_cast<short>(POLLIN | (c->replies.empty() ? 0 : POLLOUT)), 0};
        int n = poll(&p, 1, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            *end = ERR_CLOSED;
            return 0;
        }
        if (p.revents & POLLOUT) flushReplies(c);
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[512];
        ssize_t got = recv(c->sock, buf, sizeof buf, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            FtpSrv_note(c, "rx CMD_SOCK fail(ret=%d)\n", errno);
            *end = ERR_CLOSED;
            return 0;
        }
        if (got == 0 && c->evicted) continue;
        if (got == 0) {
            FtpSrv_note(c, "sock closed by client, ending...\n");
            *end = ERR_CLOSED;
            return 0;
        }
        // Commands a client sends together stay queued for the next turns.
        c->pending.append(buf, static_cast<size_t>(got));
    }
}

// A password never reaches the log, whatever blanks, tabs or case the
// client puts around PASS; nor do a client's control bytes.
void logLine(FtpConn *c, const std::string &line) {
    size_t at = 0;
    while (at < line.size() && static_cast<unsigned char>(line[at]) <= ' ') at++;
    if (strncasecmp(line.c_str() + at, "pass", 4) == 0)
        FtpSrv_note(c, "RX CMD: PASS ****\n");
    else
        FtpSrv_note(c, "RX CMD: %s\n", printable(line).c_str());
}

void serve(std::unique_ptr<FtpConn> conn) {
    FtpConn *c = conn.get();
    if (c->tunnel) {
        Stdout_printf("CMD tunnel ready.\n");
        g.tunnelCount++;
    } else {
        FtpSrv_note(c, "Beg sess, sock=%d\n", c->sock);
        FtpSrv_note(c, "client %s, sock=%d\n", addrText(c->peer).c_str(), c->sock);
        g.ftpCount++;
        // Greeted at once, whatever another client does with the phone; the
        // phone is reached by the first command that needs it, so a
        // stranger's connection costs the phone and the other clients nothing.
        FtpSrv_reply(c, 220, "QelFTPD 2.6 ready.");
    }
    std::string line;
    int end = 0;
    while (readLine(c, line, &end)) {
        bool wasIn = c->loggedIn;
        logLine(c, line);
        g.lastActivity = nowSeconds();
        uint32_t began = QelVos_ticks();
        if (wasIn) g.addrs.busy(c->bookId, true, began);
        int rc = FtpCmd_exec(c, line);
        if (c->loggedIn) g.addrs.busy(c->bookId, false, QelVos_ticks());
        // USER after a login starts a new login, with its own time-out.
        if (wasIn && !c->loggedIn) c->loginSince = c->lastCommand;
        if (rc < 0) break;
        if (c->repliesPiledUp) {
            FtpSrv_note(c, "client %s takes no replies, ending sock=%d\n", addrText(c->peer).c_str(), c->sock);
            break;
        }
    }
    sendLastReplies(c);
    // The client learns its connection is over before the server lets the
    // phone go, which may take the phone seconds.
    {
        std::lock_guard<std::mutex> lk(g.liveLock);
        if (!c->tunnel) g.live.erase(c->bookId);
        close(c->sock);
    }
    FtpSrv_note(c, "End sess, sock=%d\n", c->sock);
    freeSlot(c);
    if (!c->tunnel && --g.ftpCount == 0) {
        // The last FTP client is gone: so is the phone. No command of an FTP
        // connection has it now; a tunnel's has it only briefly.
        g.phone.takeWhenFree();
        if (g.ftpCount == 0 && LinkCore_isConnected()) disconnectPhone();
        g.phone.give();
    }
    if (c->tunnel) g.tunnelCount--;
}

// Refuses a connection beyond a cap without a thread of its own.
void refuse(int s, const char *why) {
    std::string out = std::string("421 ") + why + "\r\n";
    send(s, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(s);
}

// The summed-up lines of the addresses whose interval is over.
void writeSummaries(bool all) {
    for (const std::string &line : g.addrs.sweep(QelVos_ticks(), all)) Stdout_printf("%s", line.c_str());
}

// The phone's idle disconnect. Skipped while a command has the phone (it is
// not idle then), so the accept loop never waits for a command.
void idleStep() {
    // Said when it changes: an idle server writes nothing.
    if (g.ftpCount != g.shownFtp || g.tunnelCount != g.shownTunnel) {
        g.shownFtp = g.ftpCount;
        g.shownTunnel = g.tunnelCount;
        Stdout_printf("%d,%d session left\n", g.shownFtp, g.shownTunnel);
    }
    writeSummaries(false);
    if (!g.phone.tryTake()) return;
    if (g.ftpCount > 0 && nowSeconds() - g.lastActivity > kIdleSeconds && LinkCore_isConnected()) {
        Stdout_printf("Disc Mobile Connection for no-op-timeout\n");
        disconnectPhone();
    }
    g.phone.give();
}

// Waits ms unless SOPT EXIT comes first or a newcomer takes c's place.
void waitUnlessEnded(FtpConn *c, int ms) {
    while (ms > 0 && !g.exitRequested && !c->evicted) {
        int step = std::min(ms, kGuessWaitStepMs);
        QelVos_delay(step);
        ms -= step;
    }
}

// Both ports listening: 1, else the program's exit code. A port another
// program holds is said at once, with what to do: the tunnel's ends the
// program, the FTP port's is tried again every 5 s until it is free.
int bindPorts(const FtpSettings &settings, int *ftp, int *tunnel) {
    int err = 0;
    *tunnel = listenOn("127.0.0.1", settings.tunnelPort, &err);
    if (*tunnel < 0) {
        Stdout_printf("bind cmd server fail(ret=%d)\n", err);
        if (err == EADDRINUSE)
            Stdout_printf("port in use: the command tunnel's port %d is taken by another program (another "
                          "HandsetFtpd?); end it, or give TestTunnelPort in [ftpd] of ini/set.ini a free port\n",
                          settings.tunnelPort);
        return -1;
    }
    for (int tries = 0; (*ftp = listenOn(settings.listenAddr.c_str(), settings.ftpPort, &err)) < 0; tries++) {
        Stdout_printf("bind server fail(ret=%d)\n", err);
        if (err != EADDRINUSE) {
            close(*tunnel);
            return 5;
        }
        if (tries == 0)
            Stdout_printf("port in use: the FTP port %d is taken by another program; HandsetFtpd takes it once "
                          "it is free (end that program, or give TestFtpPort in [ftpd] of ini/set.ini a free port)\n",
                          settings.ftpPort);
        Stdout_printf("port in use, sleeping 5s...\n");
        // Another program frees the port on the real clock, also in tests
        // that run the server's fixed waits on a virtual one; an end asked
        // for meanwhile (SIGTERM) is taken at once.
        for (int waited = 0; waited < kPortRetryMs && !g.exitRequested; waited += kExitCheckMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kExitCheckMs));
        if (g.exitRequested) {
            close(*tunnel);
            return 0;
        }
    }
    return 1;
}

// A thread for an admitted connection; when none can be had the
// connection's place and socket are given back.
void startSession(int s, bool isTunnel, const sockaddr_in &peer, uint64_t bookId, Workers &workers) {
    auto c = std::make_unique<FtpConn>();
    c->sock = s;
    c->tunnel = isTunnel;
    c->loggedIn = c->everLoggedIn = c->tunnel;
    c->bookId = bookId;
    c->peer = peer;
    c->dataAddr = peer;
    c->dataAddr.sin_port = htons(20);
    c->loginSince = c->lastCommand = QelVos_ticks();
    if (!isTunnel) setsockopt(s, SOL_SOCKET, SO_SNDBUF, &kControlSendBuffer, sizeof kControlSendBuffer);
    FtpSrv_note(c.get(), "create thread, sock=%d\n", s);
    if (!isTunnel) {
        std::lock_guard<std::mutex> lk(g.liveLock);
        g.live[bookId] = c.get();
    }
    if (workers.run(c)) return;
    {
        std::lock_guard<std::mutex> lk(g.liveLock);
        g.live.erase(bookId);
        close(s);
    }
    freeSlot(c.get());
}

// Takes the connections waiting on a listening port (a burst at once, so
// the kernel's queue empties as fast as they come) and gives each a thread.
void acceptFrom(int fd, bool isTunnel, Workers &workers) {
    for (int burst = 0; burst < kAcceptBurst; burst++) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int s = accept(fd, reinterpret_cast<sockaddr *>(&peer), &len);
        if (s < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                Stdout_printf("accept fail (ret=%d)\n", errno);
            return;
        }
        // A refusal is counted in its address's summary line, not logged
        // one by one: strangers cannot fill the disk with them.
        uint64_t bookId = 0;
        if (const char *full = takeSlot(isTunnel, peer.sin_addr.s_addr, &bookId)) {
            if (isTunnel) Stdout_printf("%s: %s refused, sock=%d\n", full, addrText(peer).c_str(), s);
            refuse(s, full);
            continue;
        }
        startSession(s, isTunnel, peer, bookId, workers);
    }
}

} // namespace

const FtpSettings &FtpSrv_settings() { return g.settings; }

FtpSettings FtpSrv_loadSettings() {
    FtpSettings s;
    char buf[128];
    IniFile_getString("ftpd", "User", "", buf, sizeof buf, kIni);
    s.user = buf;
    IniFile_getString("ftpd", "Password", "", buf, sizeof buf, kIni);
    s.password = buf;
    IniFile_getString("ftpd", "ListenAddr", "127.0.0.1", buf, sizeof buf, kIni);
    in_addr probe{};
    if (inet_pton(AF_INET, buf, &probe) == 1)
        s.listenAddr = buf;
    else
        Stdout_printf("ListenAddr \"%s\" is no IPv4 address; listening on 127.0.0.1\n", buf);
    s.ftpPort = IniFile_getInt("ftpd", "TestFtpPort", 901, kIni);
    s.tunnelPort = IniFile_getInt("ftpd", "TestTunnelPort", 902, kIni);
    s.loginBlockLoopback = IniFile_getInt("ftpd", "LoginBlockLoopback", 0, kIni) > 0;
    struct Limit {
        const char *key;
        int *value;
    } limits[] = {{"DataTimeoutMs", &s.dataTimeoutMs},
                  {"TransferTimeoutMs", &s.transferTimeoutMs},
                  {"MaxSessions", &s.maxSessions},
                  {"MaxSessionsPerAddr", &s.maxSessionsPerAddr},
                  {"MaxPreLoginSessions", &s.maxPreLoginSessions},
                  {"MaxPreLoginPerAddr", &s.maxPreLoginPerAddr},
                  {"LoginTimeoutMs", &s.loginTimeoutMs},
                  {"IdleTimeoutMs", &s.idleTimeoutMs},
                  {"MaxLoginFailures", &s.maxLoginFailures},
                  {"MaxLoginFailuresPerAddr", &s.maxLoginFailuresPerAddr},
                  {"LoginFailureWindowMs", &s.loginFailureWindowMs},
                  {"LoginBlockMs", &s.loginBlockMs},
                  {"PhoneWaitMs", &s.phoneWaitMs},
                  {"LogSummaryMs", &s.logSummaryMs},
                  {"MaxUploadBytes", &s.maxUploadBytes}};
    // A limit that is missing, 0 or negative keeps its default.
    for (const Limit &l : limits) {
        int v = IniFile_getInt("ftpd", l.key, *l.value, kIni);
        if (v > 0) *l.value = v;
    }
    return s;
}

int FtpSrv_run(const FtpSettings &settings) {
    g.settings = settings;
    g.addrs.reset();
    g.ftpCount = g.tunnelCount = g.openTunnel = 0;
    g.exitRequested = false;
    g.shownFtp = g.shownTunnel = -1;
    g.lastActivity = nowSeconds();
    g.phoneKnown = false;
    g.phonePath.clear();
    Stdout_printf("MiniFTPD ready.\n");
    int ftp = -1, tunnel = -1;
    int rc = bindPorts(settings, &ftp, &tunnel);
    if (rc != 1) return rc;
    Stdout_printf("MiniFTPD active\n");
    if (settings.user.empty() || settings.password.empty())
        Stdout_printf("no User and Password set in [ftpd] of ini/set.ini: every login is refused\n");

    Workers workers;
    uint32_t lastIdleStep = QelVos_ticks();
    for (;;) {
        fflush(stdout);
        pollfd ports[2] = {{ftp, POLLIN, 0}, {tunnel, POLLIN, 0}};
        int n = poll(ports, 2, 1000);
        if (n < 0 && errno != EINTR) {
            Stdout_printf("poll(): %s\n", strerror(errno));
            QelVos_delay(1000);
        }
        for (const pollfd &port : ports)
            if (n > 0 && (port.revents & POLLIN)) acceptFrom(port.fd, port.fd == tunnel, workers);
        if (n > 0 && QelVos_ticks() - lastIdleStep < 1000 && !g.exitRequested) continue;
        lastIdleStep = QelVos_ticks();
        idleStep();
        if (g.exitRequested && g.ftpCount == 0 && g.tunnelCount == 0) break;
    }
    workers.joinAll();
    close(ftp);
    close(tunnel);
    writeSummaries(true);
    g.phone.takeWhenFree();
    if (LinkCore_isConnected()) disconnectPhone();
    g.phone.give();
    return 0;
}

void FtpSrv_reply(FtpConn *c, int code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char small[512];
    va_list cp;
    va_copy(cp, ap);
    int n = vsnprintf(small, sizeof small, fmt, cp);
    va_end(cp);
    // A long directory name makes a long reply: it is sent whole, not cut.
    std::string text = n < static_cast<int>(sizeof small) ? std::string(small) : std::string(n + 1, '\0');
    if (n >= static_cast<int>(sizeof small)) {
        vsnprintf(text.data(), text.size(), fmt, ap);
        text.resize(n);
    }
    va_end(ap);
    char head[8];
    snprintf(head, sizeof head, "%03u ", static_cast<unsigned>(code));
    // A client's CR or LF inside a name must not start a reply line of its own.
    for (char &ch : text)
        if (ch == '\r' || ch == '\n') ch = ' ';
    std::string out = head + text;
    FtpSrv_note(c, "TX ACK: %s\n", out.c_str());
    // The caller may hold the command lock: nothing here waits for the
    // client. What its socket does not take goes out between commands.
    if (c->repliesPiledUp) return;
    // Idle time counts from the command's last reply, taken before the client
    // can see it: a client that moves at once never finds its time already
    // running from a clock read after its move.
    c->lastCommand = QelVos_ticks();
    c->replies += out + "\r\n";
    flushReplies(c);
    if (c->replies.size() > kMaxQueuedReplies) c->repliesPiledUp = true;
}

void FtpSrv_note(FtpConn *c, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (c->everLoggedIn) {
        Stdout_vprintf(fmt, ap);
        va_end(ap);
        return;
    }
    // Held until the connection logs in, and dropped when it never does:
    // its address's summary line counts it instead.
    if (c->heldLog.size() < kLogLinesBeforeLogin) {
        char line[512];
        vsnprintf(line, sizeof line, fmt, ap);
        c->heldLog.push_back(line);
    } else if (c->heldLog.size() == kLogLinesBeforeLogin) {
        c->heldLog.push_back("client " + addrText(c->peer) + ", sock=" + std::to_string(c->sock) +
                             ": nothing more is logged before it logs in\n");
    }
    va_end(ap);
}

int FtpSrv_login(FtpConn *c, const std::string &password) {
    const FtpSettings &s = g.settings;
    bool configured = !s.user.empty() && !s.password.empty();
    bool match = configured && c->user == s.user && password == s.password;
    int failures = match ? 0 : c->loginFailures + 1;
    int waitMs = 1000;
    bool blockedNow = false;
    FtpLogin verdict = match ? FTPADDR_LOGGED_IN : FTPADDR_LOGIN_FAILED;
    // Guesses count per address, whatever connection they come on; one
    // from a blocked address is not even looked at, nor is a password.
    // A local program may be the user's own client (every client is one
    // address on loopback): its guesses wait, but it is not shut out.
    in_addr_t addr = c->peer.sin_addr.s_addr;
    bool blockable = s.loginBlockLoopback || !FtpAddr_isLoopback(addr);
    if (!c->tunnel)
        verdict = g.addrs.login(c->bookId, addr, match, blockable, failures, QelVos_ticks(), &waitMs, &blockedNow);
    if (verdict == FTPADDR_LOGIN_BLOCKED) {
        FtpSrv_reply(c, 421, kBlocked);
        return ERR_CLOSED;
    }
    if (verdict == FTPADDR_LOGGED_IN) {
        c->loggedIn = true;
        c->loginFailures = 0;
        FtpSrv_reply(c, 230, "User logged in, proceed.");
        if (!c->everLoggedIn) {
            c->everLoggedIn = true;
            writeHeldLog(c);
        }
        return 0;
    }
    c->loggedIn = c->tunnel;
    c->loginFailures = failures;
    FtpSrv_note(c, "login failed for user \"%s\" from %s, sock=%d (%d of %d)\n", printable(c->user, 64).c_str(),
                addrText(c->peer).c_str(), c->sock, failures, s.maxLoginFailures);
    if (blockedNow)
        Stdout_printf("too many failed logins from %s: refused for %d s\n",
                      FtpAddr_text(c->peer.sin_addr.s_addr).c_str(), s.loginBlockMs / 1000);
    // Each guess costs the guesser more time, and only the guesser; its
    // place is the first a newcomer takes over meanwhile.
    uint32_t waitFrom = QelVos_ticks();
    waitUnlessEnded(c, waitMs);
    // The login time-out leaves out the server's own wait, and only that: a
    // client that floods commands gains nothing by the time they take.
    c->loginSince += QelVos_ticks() - waitFrom;
    if (!c->tunnel) g.addrs.answered(c->bookId);
    if (c->evicted) {
        FtpSrv_reply(c, 421, kEvictedPreLogin);
        return ERR_CLOSED;
    }
    FtpSrv_reply(c, 530, configured ? "Login incorrect." : "Login refused: no user name and password are configured.");
    if (failures < s.maxLoginFailures && !blockedNow) return 0;
    FtpSrv_note(c, "too many failed logins from %s, closing sock=%d\n", addrText(c->peer).c_str(), c->sock);
    return ERR_CLOSED;
}

bool FtpSrv_takePhone(FtpConn *c) {
    if (c->holdsPhone) return true;
    if (!g.phone.take(g.settings.phoneWaitMs, g.exitRequested)) {
        FtpSrv_note(c, "phone busy with another command, sock=%d\n", c->sock);
        FtpSrv_reply(c, 450, "Phone busy with another transfer; try again later.");
        return false;
    }
    c->holdsPhone = true;
    return true;
}

void FtpSrv_phoneMoved() { g.phone.moved(); }

void FtpSrv_userSent(FtpConn *c) {
    if (!c->tunnel && !c->loggedIn) g.addrs.userSent(c->bookId);
}

void FtpSrv_givePhone(FtpConn *c) {
    if (!c->holdsPhone) return;
    c->holdsPhone = false;
    g.phone.give();
}

int FtpSrv_ensureLink(FtpConn *c) {
    g.lastActivity = nowSeconds();
    void *itf = nullptr;
    int rc = 0;
    if (!LinkCore_isConnected() || LinkCore_getItf(MSITF_FLD, &itf) < 0 || !itf) {
        if (LinkCore_isConnected()) disconnectPhone();
        rc = LinkCore_conn(g.msId, LINKCORE_FTPD);
        if (rc >= 0) rc = LinkCore_getItf(MSITF_FLD, &itf);
        g.phoneKnown = false;
    }
    if (rc >= 0 && itf && (itf != c->fld || !c->caps)) {
        // A folder new to this connection (its own connect or another's):
        // learn what it can do and, where it tells, how full it is.
        c->fld = static_cast<MsFld *>(itf);
        c->caps = 0;
        MsFld_getOpSupp(c->fld, &c->caps);
        if (c->caps & MSFLD_INFO) {
            rc = MsFld_getInfo(c->fld, &c->capacity, &c->used, &c->freeSpace, &c->items);
            if (rc < 0)
                Stdout_printf("cannot get fld info from phone(%d)\n", rc);
            else
                Stdout_printf("capacity=%ld; used=%ld; freed=%ld; items=%ld\n", static_cast<long>(c->capacity),
                              static_cast<long>(c->used), static_cast<long>(c->freeSpace), static_cast<long>(c->items));
        }
    }
    if (rc < 0 || !itf) {
        c->fld = nullptr;
        FtpSrv_reply(c, 421, "Service not available, closing control connection.");
        Stdout_printf("End sess, no phone connected\n");
        return rc < 0 ? rc : ERR_NOTSUPP;
    }
    return 0;
}

int FtpSrv_enter(FtpConn *c, const std::vector<std::string> &dir) {
    if (!(c->caps & MSFLD_CD)) return dir.empty() ? 0 : ERR_NOTSUPP;
    bool prefix = g.phoneKnown && g.phonePath.size() <= dir.size() &&
                  std::equal(g.phonePath.begin(), g.phonePath.end(), dir.begin());
    if (!prefix) {
        g.phoneKnown = false;
        int rc = MsFld_cd(c->fld, "/");
        if (rc < 0) return rc;
        g.phonePath.clear();
        g.phoneKnown = true;
    }
    for (size_t i = g.phonePath.size(); i < dir.size(); i++) {
        int rc = MsFld_cd(c->fld, dir[i].c_str());
        if (rc < 0) {
            g.phoneKnown = false;
            return rc;
        }
        g.phonePath.push_back(dir[i]);
    }
    return 0;
}

int FtpSrv_takeLine(std::string &pending, std::string &line) {
    size_t crlf = pending.find("\r\n");
    if (crlf == std::string::npos) return pending.size() >= FTPSRV_LINE_MAX ? -1 : 0;
    if (crlf + 2 > FTPSRV_LINE_MAX) return -1;
    line.assign(pending, 0, crlf);
    pending.erase(0, crlf + 2);
    return 1;
}

void FtpSrv_dropLink() {
    if (LinkCore_isConnected()) disconnectPhone();
}

int FtpSrv_ftpCount() { return g.ftpCount; }

void FtpSrv_requestExit() { g.exitRequested = true; }

bool FtpSrv_exitRequested() { return g.exitRequested; }

std::string FtpSrv_pathText(const std::vector<std::string> &path) {
    std::string s;
    for (const std::string &p : path) s += "/" + p;
    return s.empty() ? "/" : s;
}
