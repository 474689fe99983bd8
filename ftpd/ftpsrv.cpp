// The listening loop, the connection threads, the command lock, the idle
// disconnect and the phone link shared by every connection.
// Stands on POSIX sockets and threads, the ini accessor, linkcore and the clock.
#include "ftpd/ftpsrv.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/qelerr.h"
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

struct Session {
    std::thread thread;
    std::atomic<bool> done{false};
};

struct Server {
    std::mutex lock; // every command, the counters and the phone
    FtpSettings settings;
    int ftpCount = 0, tunnelCount = 0;
    // Connections accepted whose thread has not ended yet (the cap counts
    // them from the accept on, before they are counted in).
    std::atomic<int> openFtp{0}, openTunnel{0};
    uint32_t lastActivity = 0; // seconds
    bool exitRequested = false;
    char msId[sizeof(MsId)] = {};
    // Where the phone's current folder is; unknown after a (re)connect or a
    // failed change of directory.
    bool phoneKnown = false;
    std::vector<std::string> phonePath;
} g;

uint32_t nowSeconds() { return QelVos_ticks() / 1000; }

void lockedLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void lockedLog(const char *fmt, ...) {
    std::lock_guard<std::mutex> lk(g.lock);
    va_list ap;
    va_start(ap, fmt);
    Stdout_vprintf(fmt, ap);
    va_end(ap);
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
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 20) != 0) {
        *err = errno;
        close(fd);
        return -1;
    }
    return fd;
}

void disconnectPhone() {
    LinkCore_disc();
    g.phoneKnown = false;
    g.phonePath.clear();
}

// Reads one command line. 1 a line, 0 the connection ends (code in *end).
int readLine(FtpConn *c, std::string &line, int *end) {
    const int loginMs = g.settings.loginTimeoutMs;
    for (;;) {
        int took = FtpSrv_takeLine(c->pending, line);
        if (took > 0) return 1;
        if (took < 0) {
            lockedLog("command line too long, ending...\n");
            *end = ERR_CLOSED;
            return 0;
        }
        int waitMs = 1000;
        if (!c->loggedIn) {
            // A connection that never logs in would hold a place for ever.
            auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - c->opened)
                    .count();
            if (spent >= loginMs) {
                std::lock_guard<std::mutex> lk(g.lock);
                FtpSrv_reply(c, 421, "Login time-out, closing control connection.");
                *end = ERR_TIMEOUT;
                return 0;
            }
            waitMs = static_cast<int>(std::min<long long>(waitMs, loginMs - spent));
        }
        pollfd p{c->sock, POLLIN, 0};
        int n = poll(&p, 1, waitMs);
        if (n == 0) {
            std::lock_guard<std::mutex> lk(g.lock);
            if (g.exitRequested) {
                Stdout_printf("Safe exit ready...\n");
                *end = ERR_ENDED;
                return 0;
            }
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            *end = ERR_CLOSED;
            return 0;
        }
        char buf[512];
        ssize_t got = recv(c->sock, buf, sizeof buf, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            lockedLog("rx CMD_SOCK fail(ret=%d)\n", errno);
            *end = ERR_CLOSED;
            return 0;
        }
        if (got == 0) {
            lockedLog("sock closed by client, ending...\n");
            *end = ERR_CLOSED;
            return 0;
        }
        // Commands a client sends together stay queued for the next turns.
        c->pending.append(buf, static_cast<size_t>(got));
    }
}

void logLine(const std::string &line) {
    // The password never reaches the log, nor a client's control bytes.
    if (line.size() >= 4 && strncasecmp(line.c_str(), "pass", 4) == 0 && (line.size() == 4 || line[4] == ' ')) {
        Stdout_printf("RX CMD: PASS ****\n");
        return;
    }
    std::string shown = line;
    for (char &ch : shown)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    Stdout_printf("RX CMD: %s\n", shown.c_str());
}

void serve(std::unique_ptr<FtpConn> conn) {
    FtpConn *c = conn.get();
    bool ok = true;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (c->tunnel) {
            Stdout_printf("CMD tunnel ready.\n");
            g.tunnelCount++;
            c->counted = true;
        } else {
            Stdout_printf("Beg sess, sock=%d\n", c->sock);
            if (FtpSrv_ensureLink(c) < 0) {
                ok = false;
            } else {
                FtpSrv_reply(c, 220, "QelFTPD 2.6 ready.");
                g.ftpCount++;
                c->counted = true;
            }
        }
    }
    std::string line;
    int end = 0;
    while (ok && readLine(c, line, &end)) {
        std::lock_guard<std::mutex> lk(g.lock);
        logLine(line);
        g.lastActivity = nowSeconds();
        if (FtpCmd_exec(c, line) < 0) break;
    }
    {
        std::lock_guard<std::mutex> lk(g.lock);
        // Only a connection that was counted in is counted out: one that
        // failed its first link check never was.
        if (c->counted) (c->tunnel ? g.tunnelCount : g.ftpCount)--;
        if (LinkCore_isConnected() && g.ftpCount == 0) disconnectPhone();
        Stdout_printf("End sess, sock=%d\n", c->sock);
    }
    close(c->sock);
    (c->tunnel ? g.openTunnel : g.openFtp)--;
}

// Refuses a connection beyond the cap without a thread of its own.
void refuse(int s) {
    static const char kFull[] = "421 Too many connections, closing control connection.\r\n";
    send(s, kFull, sizeof kFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(s);
}

void idleStep() {
    std::lock_guard<std::mutex> lk(g.lock);
    Stdout_printf("%d,%d session left\n", g.ftpCount, g.tunnelCount);
    if (g.ftpCount > 0 && nowSeconds() - g.lastActivity > kIdleSeconds && LinkCore_isConnected()) {
        Stdout_printf("Disc Mobile Connection for no-op-timeout\n");
        disconnectPhone();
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
    struct Limit {
        const char *key;
        int *value;
    } limits[] = {{"DataTimeoutMs", &s.dataTimeoutMs},
                  {"TransferTimeoutMs", &s.transferTimeoutMs},
                  {"MaxSessions", &s.maxSessions},
                  {"LoginTimeoutMs", &s.loginTimeoutMs},
                  {"MaxUploadBytes", &s.maxUploadBytes}};
    // A limit that is missing, 0 or negative keeps its default.
    for (const Limit &l : limits) {
        int v = IniFile_getInt("ftpd", l.key, *l.value, kIni);
        if (v > 0) *l.value = v;
    }
    return s;
}

int FtpSrv_run(const FtpSettings &settings) {
    {
        std::lock_guard<std::mutex> lk(g.lock);
        g.settings = settings;
        g.ftpCount = g.tunnelCount = 0;
        g.exitRequested = false;
        g.lastActivity = nowSeconds();
        g.phoneKnown = false;
        g.phonePath.clear();
    }
    Stdout_printf("MiniFTPD ready.\n");
    int err = 0;
    int tunnel = listenOn("127.0.0.1", settings.tunnelPort, &err);
    if (tunnel < 0) {
        Stdout_printf("bind cmd server fail(ret=%d)\n", err);
        return -1;
    }
    int ftp;
    while ((ftp = listenOn(settings.listenAddr.c_str(), settings.ftpPort, &err)) < 0) {
        Stdout_printf("bind server fail(ret=%d)\n", err);
        if (err != EADDRINUSE) {
            close(tunnel);
            return 5;
        }
        Stdout_printf("port in use, sleeping 5s...\n");
        QelVos_delay(5000);
    }
    Stdout_printf("MiniFTPD active\n");
    if (settings.user.empty() || settings.password.empty())
        Stdout_printf("no User and Password set in [ftpd] of ini/set.ini: every login is refused\n");

    std::list<Session> sessions;
    uint32_t lastIdleStep = QelVos_ticks();
    for (;;) {
        fflush(stdout);
        pollfd ports[2] = {{ftp, POLLIN, 0}, {tunnel, POLLIN, 0}};
        int n = poll(ports, 2, 1000);
        if (n < 0 && errno != EINTR) {
            lockedLog("poll(): %s\n", strerror(errno));
            QelVos_delay(1000);
        }
        for (const pollfd &port : ports) {
            if (n <= 0 || !(port.revents & POLLIN)) continue;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int s = accept(port.fd, reinterpret_cast<sockaddr *>(&peer), &len);
            if (s < 0) {
                lockedLog("accept fail (ret=%d)\n", errno);
                continue;
            }
            bool isTunnel = port.fd == tunnel;
            std::atomic<int> &open = isTunnel ? g.openTunnel : g.openFtp;
            if (open >= (isTunnel ? kMaxTunnels : settings.maxSessions)) {
                lockedLog("too many connections, sock=%d refused\n", s);
                refuse(s);
                continue;
            }
            // A client that stops reading must not hold the command lock.
            timeval st{settings.dataTimeoutMs / 1000, (settings.dataTimeoutMs % 1000) * 1000};
            setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &st, sizeof st);
            auto c = std::make_unique<FtpConn>();
            c->sock = s;
            c->tunnel = isTunnel;
            c->loggedIn = c->tunnel;
            c->peer = peer;
            c->dataAddr = peer;
            c->dataAddr.sin_port = htons(20);
            open++;
            Session &sess = sessions.emplace_back();
            try {
                sess.thread = std::thread([c = std::move(c), &sess]() mutable {
                    serve(std::move(c));
                    sess.done = true;
                });
                lockedLog("create thread, sock=%d\n", s);
            } catch (const std::system_error &e) {
                lockedLog("cannot create thread to process ftpd sess(%d)\n", e.code().value());
                open--;
                close(s);
                sessions.pop_back();
            }
        }
        // Ended threads are joined at once: a stream of short connections
        // leaves no pile of them behind.
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (it->done) {
                it->thread.join();
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
        if (n > 0 && QelVos_ticks() - lastIdleStep < 1000) continue;
        lastIdleStep = QelVos_ticks();
        idleStep();
        std::lock_guard<std::mutex> lk(g.lock);
        if (g.ftpCount == 0 && g.tunnelCount == 0 && g.exitRequested) break;
    }
    for (Session &s : sessions) s.thread.join();
    close(ftp);
    close(tunnel);
    std::lock_guard<std::mutex> lk(g.lock);
    if (LinkCore_isConnected()) disconnectPhone();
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
    Stdout_printf("TX ACK: %s\n", out.c_str());
    out += "\r\n";
    if (send(c->sock, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        Stdout_printf("send CMD_SOCK fail (ret=%d)\n", errno);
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

void FtpSrv_unlocked(const std::function<void()> &fn) {
    // The caller's guard releases the lock again, whatever fn does.
    struct Relock {
        ~Relock() { g.lock.lock(); }
    } relock;
    g.lock.unlock();
    fn();
}

void FtpSrv_dropLink() {
    if (LinkCore_isConnected()) disconnectPhone();
}

int FtpSrv_ftpCount() { return g.ftpCount; }

void FtpSrv_requestExit() { g.exitRequested = true; }

std::string FtpSrv_pathText(const std::vector<std::string> &path) {
    std::string s;
    for (const std::string &p : path) s += "/" + p;
    return s.empty() ? "/" : s;
}
