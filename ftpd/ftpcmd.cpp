// The command table and handlers: login, PORT, paths walked per connection,
// listings, file transfers in 460-byte pieces and the server options.
// Stands on ftpsrv, the MsFld contract, POSIX sockets and the clock.
#include "ftpd/ftpcmd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <functional>

#include "base/qelerr.h"
#include "base/qelobj.h"
#include "base/strutil.h"
#include "base/csutil.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

const int kPiece = 460;
const int kMaxSleepMs = 10000; // SOPT SLEEP holds every connection up
const int kExitCheckMs = 200;  // a wait on a data connection looks this often whether the server ends
const char kSyntax[] = "Syntax error in parameters or arguments. ";
const char kNotTaken[] = "Requested action not taken.";
const char k421[] = "Service not available, closing control connection.";
const char k426[] = "Connection closed; transfer aborted.";

typedef std::chrono::steady_clock Clock;

typedef int (*Handler)(FtpConn *c, const std::string &arg);

// Text after the command word: leading blanks skipped, the rest of the line,
// or what stands inside double quotes.
std::string argumentOf(const char *rest) {
    while (*rest == ' ' || *rest == '\t') rest++;
    if (*rest == '"') {
        const char *end = strchr(rest + 1, '"');
        return end ? std::string(rest + 1, end) : std::string(rest + 1);
    }
    return rest;
}

// Names travel to the phone in UTF-8 and to the client in the local code
// page (a setting; UTF-8 unless set). The room is what the longest form can
// take (three UTF-8 bytes for a byte of the code page, at most as many bytes
// the other way), so no name is cut on the way.
std::string convert(int (*fn)(const char *, char *, int), const std::string &text) {
    std::vector<char> out(3 * text.size() + 4);
    int n = fn(text.c_str(), out.data(), static_cast<int>(out.size()));
    return n < 0 ? text : std::string(out.data());
}

std::string toPhone(const std::string &local) { return convert(CsUtil_localToUtf8, local); }
std::string toClient(const std::string &utf8) { return convert(CsUtil_utf8ToLocal, utf8); }

std::string clientPath(const std::vector<std::string> &path) { return toClient(FtpSrv_pathText(path)); }

// Folder error: 421 and the end of the connection for a link fault (the
// phone is dropped so the next command reconnects), else 552 or 550.
int errorReply(FtpConn *c, int err) {
    if (NetUtil_isFaultErr(err)) {
        FtpSrv_reply(c, 421, k421);
        FtpSrv_dropLink();
        return err;
    }
    FtpSrv_reply(c, err == ERR_FULL ? 552 : 550, err == ERR_FULL ? "Insufficient storage space in system." : kNotTaken);
    return 0;
}

// A path against a directory: "/" starts at the root, ".." goes up (not above
// the root), "." and empty parts stay.
std::vector<std::string> resolve(const std::vector<std::string> &from, const std::string &text) {
    std::vector<std::string> out = !text.empty() && text[0] == '/' ? std::vector<std::string>{} : from;
    size_t at = 0;
    while (at <= text.size()) {
        size_t slash = text.find('/', at);
        std::string part = text.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!part.empty() && part != ".") {
            out.push_back(part);
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return out;
}

// A file path: its folder (from the root) and its last name.
void splitPath(const FtpConn *c, const std::string &text, std::vector<std::string> &dir, std::string &name) {
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        dir = c->path;
        name = text;
    } else {
        dir = resolve(c->path, slash == 0 ? "/" : text.substr(0, slash));
        name = text.substr(slash + 1);
    }
}

// A name that can stand for one entry of a folder. Anything else, built into
// a path, would reach another file than the one shown or asked for ("..",
// "a/b", "/abs"); a CR or LF would end a listing line or a reply early, and
// other control bytes would reach the client's terminal (ESC starts its
// escape sequences).
bool plainName(const std::string &name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char ch : name)
        if (ch == '/' || ch < 0x20 || ch == 0x7f) return false;
    return true;
}

// Worst last: a name no entry can stand for is refused as such, however long.
enum NameFault { NAME_OK, NAME_LONG, NAME_BAD };

// What keeps a path's names (its folders and, when given, its last name)
// from the phone: a name no entry can stand for, or one longer than a
// folder's entry holds (it could only be listed cut, as another file).
NameFault pathFault(const std::vector<std::string> &dir, const std::string *name) {
    NameFault worst = NAME_OK;
    auto check = [&worst](const std::string &n) {
        NameFault f = !plainName(n) ? NAME_BAD : n.size() > MSFLD_NAME_MAX ? NAME_LONG : NAME_OK;
        worst = std::max(worst, f);
    };
    for (const std::string &d : dir) check(d);
    if (name) check(*name);
    return worst;
}

// The refusal of a path's names; longCode is 553 where the name would be
// made (STOR, MKD, RNTO), 550 where it is looked for. 0.
int refuseNames(FtpConn *c, NameFault fault, int longCode) {
    if (fault == NAME_LONG)
        FtpSrv_reply(c, longCode, "Requested action not taken: a name is longer than %d bytes.", MSFLD_NAME_MAX);
    else
        FtpSrv_reply(c, 550, "Requested action not taken: file name not allowed.");
    return 0;
}

// The folder (from the root) and last name of a file path, checked before
// the phone hears of them; the refusal is sent when they cannot be used.
// 1 usable, 0 refused. A listing takes the whole path as its folder when it
// ends in no name ("", "dir/") or in a step of the walk ("." or "..").
int namesFor(FtpConn *c, const std::string &text, std::vector<std::string> &dir, std::string &name, int longCode = 550,
             bool listing = false) {
    splitPath(c, text, dir, name);
    bool named = true;
    if (listing && (name.empty() || name == "." || name == "..")) {
        dir = resolve(c->path, text);
        name.clear();
        named = false;
    }
    NameFault fault = pathFault(dir, named ? &name : nullptr);
    return fault == NAME_OK ? 1 : refuseNames(c, fault, longCode);
}

// Brings the phone to dir; the error reply on failure. 1, or what errorReply gives.
int enter(FtpConn *c, const std::vector<std::string> &dir) {
    int rc = FtpSrv_enter(c, dir);
    return rc < 0 ? errorReply(c, rc) : 1;
}

// namesFor, then the phone brought to the folder. 1 ready, 0 refused, <0 end
// the connection.
int enterFor(FtpConn *c, const std::string &text, std::string &name, std::vector<std::string> *dirOut = nullptr,
             bool listing = false) {
    std::vector<std::string> dir;
    int rc = namesFor(c, text, dir, name, 550, listing);
    if (rc <= 0) return rc;
    if ((rc = enter(c, dir)) <= 0) return rc;
    if (dirOut) *dirOut = dir;
    return 1;
}

int refreshInfo(FtpConn *c) {
    if (!(c->caps & MSFLD_INFO)) return 0;
    int rc = MsFld_getInfo(c->fld, &c->capacity, &c->used, &c->freeSpace, &c->items);
    if (rc < 0)
        Stdout_printf("cannot get fld info from phone(%d)\n", rc);
    else
        Stdout_printf("capacity=%ld; used=%ld; freed=%ld; items=%ld\n", static_cast<long>(c->capacity),
                      static_cast<long>(c->used), static_cast<long>(c->freeSpace), static_cast<long>(c->items));
    return rc;
}

int spaceCheck(FtpConn *c, int need) {
    int rc = refreshInfo(c);
    if (rc < 0) return rc;
    return c->freeSpace > 0 && c->freeSpace <= (need < 0 ? 1024 : need) ? ERR_FULL : 0;
}

void setTimeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Connects to the address PORT gave, within the data time-out so a client
// that never answers cannot hold its command up for long. The socket, or -1
// after the 425 reply.
int openData(FtpConn *c) {
    int ms = FtpSrv_settings().dataTimeoutMs;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        Stdout_printf("cannot create data socket (%d)\n", errno);
        FtpSrv_reply(c, 425, "Cannot open data connection.");
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd, reinterpret_cast<const sockaddr *>(&c->dataAddr), sizeof c->dataAddr);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, ms);
        socklen_t len = sizeof err;
        if (n == 1)
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        else
            err = n == 0 ? ETIMEDOUT : errno;
    }
    if (err != 0) {
        Stdout_printf("cannot connect client to setup data connection (%d)\n", err);
        close(fd);
        FtpSrv_reply(c, 425, "Cannot open data connection.");
        return -1;
    }
    fcntl(fd, F_SETFL, flags);
    setTimeouts(fd, ms);
    return fd;
}

// Waits until the data socket is ready for events, within the idle time-out
// and the transfer's one overall deadline. False when either passed, or
// when the server is to end.
bool waitData(int fd, short events, Clock::time_point deadline) {
    deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(FtpSrv_settings().dataTimeoutMs));
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || FtpSrv_exitRequested()) return false;
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, kExitCheckMs)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

Clock::time_point transferDeadline() {
    return Clock::now() + std::chrono::milliseconds(FtpSrv_settings().transferTimeoutMs);
}

// Sends everything within the transfer's deadline; a client that stops
// reading ends the transfer after one idle time-out.
bool sendAll(int fd, const char *data, size_t n, Clock::time_point deadline = transferDeadline()) {
    while (n > 0) {
        if (!waitData(fd, POLLOUT, deadline)) return false;
        ssize_t k = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

enum Received { RECV_DONE, RECV_BROKEN, RECV_TOO_BIG };

// Receives a whole upload: done when the client closes the data connection,
// broken on an error or a stall, too big as soon as it passes limit.
Received recvAll(int fd, std::string &out, size_t limit) {
    Clock::time_point deadline = transferDeadline();
    char buf[8192];
    for (;;) {
        if (!waitData(fd, POLLIN, deadline)) return RECV_BROKEN;
        ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) return RECV_BROKEN;
        if (n == 0) return RECV_DONE;
        if (out.size() + static_cast<size_t>(n) > limit) return RECV_TOO_BIG;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Lets the phone go, opens the data connection, tells the client (150 with
// text) and runs the transfer on it: a client's data connection holds up
// nobody else's commands. False when the connection could not be opened
// (425 sent).
bool onData(FtpConn *c, const std::string &text, const std::function<void(int fd)> &transfer) {
    FtpSrv_givePhone(c);
    int data = openData(c);
    if (data < 0) return false;
    FtpSrv_reply(c, 150, "%s", text.c_str());
    transfer(data);
    close(data);
    return true;
}

// ---- replies that need no phone ----

int cmdUser(FtpConn *c, const std::string &arg) {
    c->user = arg;
    c->loggedIn = c->tunnel;
    if (!arg.empty()) FtpSrv_userSent(c);
    FtpSrv_reply(c, 331, "Password required for %s.", arg.c_str());
    return 0;
}

int cmdPass(FtpConn *c, const std::string &arg) { return FtpSrv_login(c, arg); }

// Resuming would store only the tail of a file in place of the whole one.
int cmdRest(FtpConn *c, const std::string &arg) {
    if (strtoul(arg.c_str(), nullptr, 10) != 0) {
        FtpSrv_reply(c, 504, "Resuming is not supported; only REST 0.");
        return 0;
    }
    FtpSrv_reply(c, 350, "Setting resume at %u bytes.", 0u);
    return 0;
}

int cmdQuit(FtpConn *c, const std::string &) {
    FtpSrv_reply(c, 221, "Have a nice day!");
    return ERR_ENDED;
}
int cmdPwd(FtpConn *c, const std::string &) {
    FtpSrv_reply(c, 257, "\"%s\" is current working directory.", clientPath(c->path).c_str());
    return 0;
}

// Data connections go only to the client's own address and to an
// unprivileged port: no bouncing to third hosts or services.
int cmdPort(FtpConn *c, const std::string &arg) {
    uint32_t host = 0;
    unsigned port = 0;
    if (!FtpCmd_parsePort(arg, &host, &port)) {
        FtpSrv_reply(c, 501, kSyntax);
        return 0;
    }
    uint32_t addr = htonl(host);
    if (addr != c->peer.sin_addr.s_addr || port < 1024) {
        FtpSrv_reply(c, 501, "PORT may only name your own address and a port of 1024 or more.");
        return 0;
    }
    c->dataAddr.sin_addr.s_addr = addr;
    c->dataAddr.sin_port = htons(static_cast<uint16_t>(port));
    FtpSrv_reply(c, 200, "PORT command OK.");
    return 0;
}

int cmdSopt(FtpConn *c, const std::string &arg) {
    // Stopping or stalling the server is the host program's, over the
    // loopback tunnel; an FTP user could otherwise stop every session.
    if (!c->tunnel) {
        FtpSrv_reply(c, 502, "Command not implemented.");
        return 0;
    }
    char word[32] = {}, value[32] = {};
    sscanf(arg.c_str(), "%31s %31s", word, value);
    if (!StrUtil_stricmp(word, "EXIT")) {
        FtpSrv_requestExit();
        FtpSrv_reply(c, 200, "Command okay.");
        return ERR_CLOSED;
    }
    if (!StrUtil_stricmp(word, "SLEEP") && value[0]) {
        // The phone is held meanwhile: no other command reaches it.
        if (!FtpSrv_takePhone(c)) return 0;
        FtpSrv_reply(c, 200, "Command okay.");
        Stdout_printf("sleep %s\n", value);
        QelVos_delay(std::clamp(atoi(value), 0, kMaxSleepMs));
        return 0;
    }
    FtpSrv_reply(c, 501, kSyntax);
    return 0;
}

int cmdGopt(FtpConn *c, const std::string &arg) {
    char word[32] = {};
    sscanf(arg.c_str(), "%31s", word);
    if (!StrUtil_stricmp(word, "SESS_COUNT")) {
        FtpSrv_reply(c, 200, "%d", FtpSrv_ftpCount());
        return 0;
    }
    if (!StrUtil_stricmp(word, "FLD_INFO")) {
        if (!FtpSrv_takePhone(c)) return 0;
        int rc = FtpSrv_ensureLink(c);
        if (rc < 0) return rc;
        rc = refreshInfo(c);
        if (rc < 0) return errorReply(c, rc);
        FtpSrv_reply(c, 200, "%ld,%ld,%ld,%ld", static_cast<long>(c->capacity), static_cast<long>(c->used),
                     static_cast<long>(c->freeSpace), static_cast<long>(c->items));
        return 0;
    }
    FtpSrv_reply(c, 501, kSyntax);
    return 0;
}

// ---- phone commands (the link is ensured and the argument checked first) ----

int cmdCwd(FtpConn *c, const std::string &arg) {
    std::vector<std::string> to = resolve(c->path, arg);
    if (NameFault fault = pathFault(to, nullptr)) return refuseNames(c, fault, 550);
    int rc = FtpSrv_enter(c, to);
    if (rc < 0) return errorReply(c, rc);
    c->path = to;
    FtpSrv_reply(c, 250, "Directory changed to %s", clientPath(c->path).c_str());
    return 0;
}

int cmdCdup(FtpConn *c, const std::string &) {
    std::vector<std::string> to = resolve(c->path, "..");
    int rc = FtpSrv_enter(c, to);
    if (rc < 0) return errorReply(c, rc);
    c->path = to;
    FtpSrv_reply(c, 200, "Command okay");
    return 0;
}

int cmdMkd(FtpConn *c, const std::string &arg) {
    std::string name;
    std::vector<std::string> dir;
    int rc = namesFor(c, arg, dir, name, 553);
    if (rc <= 0) return rc;
    if ((rc = spaceCheck(c, -1)) < 0) return errorReply(c, rc);
    if ((rc = enter(c, dir)) <= 0) return rc;
    rc = MsFld_md(c->fld, name.c_str());
    if (rc < 0) return errorReply(c, rc);
    dir.push_back(name);
    FtpSrv_reply(c, 257, "\"%s\" directory created.", clientPath(dir).c_str());
    return 0;
}

int cmdRmd(FtpConn *c, const std::string &arg) {
    std::string name;
    int rc = enterFor(c, arg, name);
    if (rc <= 0) return rc;
    rc = MsFld_rd(c->fld, name.c_str());
    if (rc < 0) return errorReply(c, rc);
    FtpSrv_reply(c, 250, "Directory \"%s\" deleted okay.", toClient(name).c_str());
    return 0;
}

int cmdDele(FtpConn *c, const std::string &arg) {
    std::string name;
    int rc = enterFor(c, arg, name);
    if (rc <= 0) return rc;
    rc = MsFld_del(c->fld, name.c_str());
    if (rc < 0) return errorReply(c, rc);
    FtpSrv_reply(c, 250, "File '%s' deleted okay.", toClient(name).c_str());
    return 0;
}

// The path from the root of a file path into out; 0 after the refusal when
// its names cannot be used.
int fullPath(FtpConn *c, const std::string &text, std::string &out, int longCode) {
    std::vector<std::string> dir;
    std::string name;
    int rc = namesFor(c, text, dir, name, longCode);
    if (rc <= 0) return rc;
    dir.push_back(name);
    out = FtpSrv_pathText(dir);
    return 1;
}

int cmdRnfr(FtpConn *c, const std::string &arg) {
    // Kept from the root, so a CWD before RNTO does not change what is renamed.
    c->renameFrom.clear();
    int rc = fullPath(c, arg, c->renameFrom, 550);
    if (rc <= 0) return rc;
    FtpSrv_reply(c, 350, "Rename pending dest name.");
    return 0;
}

int cmdRnto(FtpConn *c, const std::string &arg) {
    if (c->renameFrom.empty()) {
        FtpSrv_reply(c, 503, "Bad sequence of commands.");
        return 0;
    }
    std::string to;
    int rc = fullPath(c, arg, to, 553);
    if (rc <= 0) return rc;
    if (to == c->renameFrom) {
        FtpSrv_reply(c, 250, "Name is the same, not changed.");
        return 0;
    }
    Stdout_printf("Prepare to rename: %s => %s\n", c->renameFrom.c_str(), to.c_str());
    rc = FtpSrv_enter(c, c->path);
    if (rc >= 0) rc = MsFld_ren(c->fld, c->renameFrom.c_str(), to.c_str());
    if (rc < 0) return errorReply(c, rc);
    FtpSrv_reply(c, 250, "Requested file action okay, completed.");
    return 0;
}

// Sends of the bytes from at what the data socket takes now, never waiting
// for the client. False once the client is gone.
bool sendSome(int fd, const std::string &bytes, size_t &at) {
    while (at < bytes.size()) {
        ssize_t k = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            at += static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Ends a data connection the client stopped taking from: a reset, so that
// nothing it holds unread waits for it.
void abortData(int fd) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

// The file goes to the client as the phone delivers it: 150 at once, each
// piece sent as far as the client takes it without waiting, the rest kept
// until the phone is done (so a client that reads slowly holds up the phone
// no longer than the phone takes). A client that left gets no more of the
// file asked of the phone: the folder ends the transfer at its next
// operation. A file the phone's check rejects, or that breaks off, ends
// with 451 (426 and 421 when the link went), never 226: every client takes
// the bytes it got for no file then.
int cmdRetr(FtpConn *c, const std::string &arg) {
    Stdout_printf("RETR: %s\n", arg.c_str());
    std::string name;
    int rc = enterFor(c, arg, name);
    if (rc <= 0) return rc;
    int32_t size = -1;
    rc = MsFld_getFileBeg(c->fld, name.c_str(), &size);
    if (rc < 0) return errorReply(c, rc);
    char buf[kPiece];
    int data = openData(c);
    if (data < 0) return 0;
    FtpSrv_reply(c, 150, "Opening BINARY mode data connection for '%s'", toClient(name).c_str());
    std::string bytes;
    size_t at = 0;
    while ((rc = MsFld_read(c->fld, buf, kPiece)) > 0) {
        FtpSrv_phoneMoved();
        bytes.append(buf, static_cast<size_t>(rc));
        if (!sendSome(data, bytes, at) || FtpSrv_exitRequested()) break;
        // What the client took is not kept.
        if (at > bytes.size() / 2) {
            bytes.erase(0, at);
            at = 0;
        }
    }
    if (rc > 0) {
        // The client left, or the server is to end (SIGTERM, SOPT EXIT).
        bool ending = FtpSrv_exitRequested();
        abortData(data);
        Stdout_printf("RETR: %s: %s, no more of it is read from the phone\n", arg.c_str(),
                      ending ? "the server ends" : "the client left");
        FtpSrv_reply(c, 426, k426);
        return ending ? ERR_ENDED : 0;
    }
    if (rc < 0) {
        close(data);
        Stdout_printf("RETR: %s failed (%d), the client's copy is incomplete\n", arg.c_str(), rc);
        if (NetUtil_isFaultErr(rc)) {
            FtpSrv_reply(c, 426, k426);
            return errorReply(c, rc);
        }
        FtpSrv_reply(c, 451, "Requested action aborted: the phone's copy of the file failed its check.");
        return 0;
    }
    // The phone is done; the rest waits only on the client.
    FtpSrv_givePhone(c);
    bool sent = sendAll(data, bytes.data() + at, bytes.size() - at);
    if (sent) {
        close(data);
        FtpSrv_reply(c, 226, "Transfer complete.");
    } else {
        abortData(data);
        FtpSrv_reply(c, 426, k426);
    }
    return 0;
}

// Puts a whole upload into the phone's folder; the error reply on failure.
int putFile(FtpConn *c, const std::string &name, const std::string &content) {
    int rc = MsFld_putFileBeg(c->fld, name.c_str(), static_cast<int32_t>(content.size()));
    for (size_t at = 0; rc >= 0 && at < content.size(); at += kPiece) {
        int n = static_cast<int>(std::min<size_t>(kPiece, content.size() - at));
        rc = MsFld_write(c->fld, content.data() + at, n);
        FtpSrv_phoneMoved();
    }
    if (rc >= 0) rc = MsFld_putFileEnd(c->fld);
    if (rc >= 0) {
        FtpSrv_reply(c, 226, "Transfer complete.");
        return 0;
    }
    int end = errorReply(c, rc);
    // The folder tells what a failed upload left: -103 a partial file (a
    // phone that writes block by block), any other refusal nothing (an OBEX
    // phone commits a PUT only when it succeeds), so the phone's own file of
    // that name is as it was, and deleting it would lose the only copy.
    if (rc == ERR_SHORTWRITE) {
        Stdout_printf("delete the un-completed file \"%s\"\n", name.c_str());
        int del = MsFld_del(c->fld, name.c_str());
        if (NetUtil_isFaultErr(del)) {
            FtpSrv_dropLink();
            return del;
        }
    }
    return end;
}

int cmdStor(FtpConn *c, const std::string &arg) {
    std::string name;
    std::vector<std::string> dir;
    int rc = namesFor(c, arg, dir, name, 553);
    if (rc <= 0) return rc;
    if ((rc = spaceCheck(c, -1)) < 0) return errorReply(c, rc);
    if ((rc = enter(c, dir)) <= 0) return rc;
    size_t limit = static_cast<size_t>(FtpSrv_settings().maxUploadBytes);
    if (c->freeSpace > 0) limit = std::min(limit, static_cast<size_t>(c->freeSpace));
    // The upload is received whole before the phone sees any of it: one that
    // stalls, breaks or outgrows the room is refused with the phone's file
    // as it was, and the phone is not held while the client sends.
    std::string content;
    Received got = RECV_BROKEN;
    if (!onData(c, "Opening BINARY mode data connection for '" + toClient(name) + "'",
                [&](int data) { got = recvAll(data, content, limit); }))
        return 0;
    if (got == RECV_TOO_BIG) return errorReply(c, ERR_FULL);
    if (got == RECV_BROKEN) {
        FtpSrv_reply(c, 426, k426);
        return 0;
    }
    // Another connection may have the phone now, or have moved or dropped
    // it meanwhile. When it stays busy the upload is refused (450) and the
    // phone's folder is as it was.
    if (!FtpSrv_takePhone(c)) return 0;
    if ((rc = FtpSrv_ensureLink(c)) < 0) return rc;
    if ((rc = FtpSrv_enter(c, dir)) < 0) return errorReply(c, rc);
    return putFile(c, name, content);
}

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The entries of a listing as its lines show them, packed back to back: a
// head, the date only when the phone gave one, and the name. A listing then
// costs the server about what its text cost the phone, and the lines are
// made only while they are sent.
class Listing {
public:
    void add(const MsFldItem &item, const std::string &name) {
        const MsFldDate &d = item.modified;
        Head h{item.type == MSFLD_DIR, d.year || d.month || d.day || d.hour || d.minute,
               static_cast<uint16_t>(name.size()), item.size};
        packed_.append(reinterpret_cast<const char *>(&h), sizeof h);
        if (h.dated) {
            const int32_t date[5] = {d.year, d.month, d.day, d.hour, d.minute};
            packed_.append(reinterpret_cast<const char *>(date), sizeof date);
        }
        packed_.append(name);
    }
    // Sends the lines in pieces within one transfer deadline; false when the
    // client stopped taking them.
    bool send(int fd, bool longLines, bool slash, int thisYear) const {
        Clock::time_point deadline = transferDeadline();
        std::string piece, name;
        MsFldItem item;
        for (size_t at = 0; at < packed_.size();) {
            Head h;
            memcpy(&h, packed_.data() + at, sizeof h);
            at += sizeof h;
            memset(&item, 0, sizeof item);
            item.type = h.dir ? MSFLD_DIR : MSFLD_FILE;
            item.size = h.size;
            if (h.dated) {
                int32_t date[5];
                memcpy(date, packed_.data() + at, sizeof date);
                at += sizeof date;
                item.modified = {date[0], date[1], date[2], date[3], date[4], 0, 0};
            }
            name.assign(packed_, at, h.nameLen);
            at += h.nameLen;
            if (longLines)
                piece += FtpCmd_listLine(item, name, slash, thisYear);
            else
                piece.append(name).append(slash && h.dir ? "/" : "");
            piece += "\r\n";
            if (piece.size() >= kListPiece) {
                if (!sendAll(fd, piece.data(), piece.size(), deadline)) return false;
                piece.clear();
            }
        }
        return sendAll(fd, piece.data(), piece.size(), deadline);
    }

private:
    struct Head {
        bool dir, dated;
        uint16_t nameLen; // bytes of the name as the client sees it
        uint32_t size;
    };
    static const size_t kListPiece = 16384;
    std::string packed_;
};

// A name as a log line can show it: CR and LF would start lines of their
// own, other control bytes would reach whoever reads the log on a terminal.
std::string logged(const std::string &name) {
    std::string out;
    for (unsigned char ch : name) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", ch);
        out += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : ch < 0x20 || ch == 0x7f ? hex : std::string(1, ch);
    }
    return out;
}

int listCmd(FtpConn *c, const std::string &arg, bool longLines) {
    bool slash = false;
    std::string path = arg;
    if (!arg.empty() && arg[0] == '-') {
        size_t blank = arg.find(' ');
        std::string opts = arg.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        for (char o : opts) {
            if (o == 'F' || o == 'f') slash = true;
            if (o == 'L' || o == 'l') longLines = true;
        }
        path = blank == std::string::npos ? "" : argumentOf(arg.c_str() + blank);
    }
    std::string name;
    int rc = enterFor(c, path, name, nullptr, true);
    if (rc <= 0) return rc;
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // The entries are taken from the folder while the phone is ours; the text
    // goes out afterwards, so a client that reads slowly holds up nobody.
    Listing listing;
    int leftOut = 0;
    std::string firstLeftOut;
    MsFldItem item;
    for (rc = MsFld_listBeg(c->fld, &item, name.empty() ? nullptr : name.c_str()); rc == 1;
         rc = MsFld_listNext(c->fld, &item)) {
        FtpSrv_phoneMoved();
        item.name[sizeof item.name - 1] = 0;
        std::string shown = toClient(item.name);
        // An entry no path can reach is left out rather than shown as another.
        if (!plainName(item.name) || !plainName(shown)) {
            if (leftOut++ == 0) firstLeftOut = item.name;
            continue;
        }
        listing.add(item, shown);
    }
    if (leftOut)
        Stdout_printf("listing: %d entries left out, their names cannot be used in a path (first \"%s\")\n", leftOut,
                      logged(firstLeftOut).c_str());
    if (rc < 0) {
        // A listing past what the folder will hold is no lack of room on the phone.
        if (rc == ERR_FULL || rc == ERR_NOMEM) {
            FtpSrv_reply(c, 451, "Requested action aborted: folder listing too large.");
            return 0;
        }
        return errorReply(c, rc);
    }
    bool ok = false;
    if (!onData(c, "Opening ASCII mode data connection for directory listing.",
                [&](int data) { ok = listing.send(data, longLines, slash, tm.tm_year + 1900); }))
        return 0;
    if (ok)
        FtpSrv_reply(c, 226, "Transfer complete.");
    else
        FtpSrv_reply(c, 450, "Send Fail.");
    return 0;
}

int cmdList(FtpConn *c, const std::string &arg) { return listCmd(c, arg, true); }
int cmdNlst(FtpConn *c, const std::string &arg) { return listCmd(c, arg, false); }

enum Needs { NEEDS_NONE = 0, NEEDS_PHONE = 1, NEEDS_ARG = 2, ANY_LOGIN = 4 };

// A command without a handler answers its fixed reply.
struct Command {
    const char *word;
    Handler run;
    int needs;
    int code;
    const char *reply;
};

const Command kCommands[] = {
    {"user", cmdUser, ANY_LOGIN},
    {"pass", cmdPass, ANY_LOGIN},
    {"port", cmdPort, NEEDS_NONE},
    {"pasv", nullptr, NEEDS_NONE, 502, "Command not implemented."},
    {"pwd", cmdPwd, NEEDS_NONE},
    {"cwd", cmdCwd, NEEDS_PHONE | NEEDS_ARG},
    {"cdup", cmdCdup, NEEDS_PHONE},
    {"rest", cmdRest, NEEDS_NONE},
    {"retr", cmdRetr, NEEDS_PHONE | NEEDS_ARG},
    {"list", cmdList, NEEDS_PHONE},
    {"nlst", cmdNlst, NEEDS_PHONE},
    {"type", nullptr, NEEDS_NONE, 200, "TYPE ignored (always I)"},
    {"mode", nullptr, NEEDS_NONE, 200, "MODE ignored (always S)"},
    {"stru", nullptr, NEEDS_NONE, 200, "STRU ignored (always F)"},
    {"size", nullptr, NEEDS_NONE, 200, "SIZE ignored"},
    {"mdtm", nullptr, NEEDS_NONE, 502, "Command not implemented."},
    {"noop", nullptr, ANY_LOGIN, 200, "NOOP command successful."},
    {"syst", nullptr, NEEDS_NONE, 215, "Unix"},
    {"quit", cmdQuit, ANY_LOGIN},
    {"xcup", cmdCdup, NEEDS_PHONE},
    {"xcwd", cmdCwd, NEEDS_PHONE | NEEDS_ARG},
    {"xpwd", cmdPwd, NEEDS_NONE},
    {"stor", cmdStor, NEEDS_PHONE | NEEDS_ARG},
    {"opts", nullptr, NEEDS_NONE, 502, "Command not implemented."},
    {"mkd", cmdMkd, NEEDS_PHONE | NEEDS_ARG},
    {"xmkd", cmdMkd, NEEDS_PHONE | NEEDS_ARG},
    {"rmd", cmdRmd, NEEDS_PHONE | NEEDS_ARG},
    {"dele", cmdDele, NEEDS_PHONE | NEEDS_ARG},
    {"rnfr", cmdRnfr, NEEDS_PHONE | NEEDS_ARG},
    {"rnto", cmdRnto, NEEDS_PHONE | NEEDS_ARG},
    {"sopt", cmdSopt, NEEDS_NONE},
    {"gopt", cmdGopt, NEEDS_NONE},
};

} // namespace

std::string FtpCmd_listLine(const MsFldItem &item, const std::string &name, bool dirSlash, int thisYear) {
    const MsFldDate &d = item.modified;
    const char *month = d.month >= 1 && d.month <= 12 ? kMonths[d.month - 1] : "Jan";
    char date[32];
    if (d.year == thisYear)
        snprintf(date, sizeof date, "%3s %2u %02u:%02u", month, static_cast<unsigned>(d.day),
                 static_cast<unsigned>(d.hour), static_cast<unsigned>(d.minute));
    else
        snprintf(date, sizeof date, "%3s %2u %5u", month, static_cast<unsigned>(d.day > 0 ? d.day : 1),
                 static_cast<unsigned>(d.year ? d.year : 2000));
    bool dir = item.type == MSFLD_DIR;
    char head[96];
    snprintf(head, sizeof head, "%crw-rw-rw- %3u %-8s %-8s %8lu %12s ", dir ? 'd' : '-', 1u, "user", "group",
             static_cast<unsigned long>(item.size), date);
    return head + name + (dirSlash && dir ? "/" : "");
}

bool FtpCmd_split(const std::string &line, std::string &word, std::string &arg) {
    if (line.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) return false;
    const char *p = line.c_str();
    while (*p == ' ') p++;
    const char *end = p;
    while (*end && *end != ' ') end++;
    word.assign(p, end);
    arg = argumentOf(end);
    return true;
}

bool FtpCmd_parsePort(const std::string &arg, uint32_t *addr, unsigned *port) {
    unsigned v[6];
    size_t at = 0;
    for (int i = 0; i < 6; i++) {
        if (i > 0 && (at >= arg.size() || arg[at++] != ',')) return false;
        size_t digits = 0;
        v[i] = 0;
        while (at < arg.size() && arg[at] >= '0' && arg[at] <= '9' && digits < 4) {
            v[i] = v[i] * 10 + static_cast<unsigned>(arg[at++] - '0');
            digits++;
        }
        if (digits == 0 || digits > 3 || v[i] > 255) return false;
    }
    if (at != arg.size()) return false;
    *addr = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    *port = v[4] * 256 + v[5];
    return true;
}

int FtpCmd_exec(FtpConn *c, const std::string &line) {
    std::string word, arg;
    // A NUL, CR or LF inside a line is no command of any client: answered
    // once, and never copied into a reply or towards the phone.
    if (!FtpCmd_split(line, word, arg)) {
        FtpSrv_reply(c, 500, "Syntax error, command unrecognized.");
        return 0;
    }
    if (word.empty()) {
        FtpSrv_note(c, "error cmd line, skip!!!\n");
        return 0;
    }
    const Command *cmd = nullptr;
    for (const Command &k : kCommands)
        if (!StrUtil_stricmp(k.word, word.c_str())) cmd = &k;
    if (!cmd) {
        FtpSrv_reply(c, 502, "Command not implemented.");
        return 0;
    }
    if (!c->loggedIn && !(cmd->needs & ANY_LOGIN)) {
        FtpSrv_reply(c, 530, "Please login with USER and PASS.");
        return 0;
    }
    // Whatever way the command ends, the phone is free again afterwards.
    struct PhoneGuard {
        FtpConn *c;
        ~PhoneGuard() { FtpSrv_givePhone(c); }
    } guard{c};
    if (cmd->needs & NEEDS_PHONE) {
        arg = toPhone(arg);
        if (!FtpSrv_takePhone(c)) return 0;
        int rc = FtpSrv_ensureLink(c);
        if (rc < 0) return rc;
    }
    if ((cmd->needs & NEEDS_ARG) && arg.empty()) {
        FtpSrv_reply(c, 501, kSyntax);
        return 0;
    }
    if (!cmd->run) {
        FtpSrv_reply(c, cmd->code, "%s", cmd->reply);
        return 0;
    }
    return cmd->run(c, arg);
}
