// The simulated handset that tests and the demo talk to instead of a phone:
// serves its AT engine over a pty, a socket pair or any descriptor, and plays faults on request. POSIX threads and descriptors.
#include "sim/handsetsim.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "sim/simengine.h"
#include "sim/simfamily.h"
#include "sim/simpdu.h"
#include "sim/simsms.h"

#ifndef HANDSETSIM_DATA_DIR
// Folder that profilePath puts in front of a bare profile name; a build can set it to another
// place.
#define HANDSETSIM_DATA_DIR "sim/data"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A failed F_GETFL leaves the flags as they are. The serve loop, the relay pump and the line-drop
// drain all rely on a read returning EAGAIN instead of blocking.
void setNonBlock(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

} // namespace

// The engine's output, fed by one serve thread that polls the host descriptor, the wake pipe and a
// relay descriptor. Every engine and link field is guarded by mu: the C functions below lock it
// before touching the engine, and the engine's SimOutput calls arrive with it already held.
struct HandsetSim : SimOutput {
    std::mutex mu;
    // Notified after each batch of host bytes has gone through the engine; HandsetSim_waitReceived
    // waits on it.
    std::condition_variable cv; // received lines
    SimEngine engine;
    std::thread thread;
    // rfd and wfd are one descriptor for a socket pair or a pty master; slaveFd is set only for a
    // pty.
    int rfd = -1, wfd = -1, slaveFd = -1;
    // A pipe whose bytes wake the poll in serve when the relay, the timer, a hangup or a stop has
    // changed.
    int wakeR = -1, wakeW = -1;
    bool running = false;
    bool open = false;
    bool hangupWanted = false;
    bool stopWanted = false;
    bool packetMode = false; // a pty master that reports the host's flushes
    // Line speed in bits per second for pacing; 0 sends every write in one go.
    int baud = 0;
    // A helper process's output that goes to the host (SimOutput::relay).
    int relayFd = -1;
    Filter relayFilter;
    std::function<void()> relayEnded;
    // What the phone sends on its own time (SimOutput::every).
    std::function<bool()> tickFn;
    std::chrono::milliseconds tickEvery{0};
    Clock::time_point tickDue;
    unsigned tickSet = 0; // counts the timers set, so one set from inside a tick stands

    // False when SimFamily_register does not accept the profile's family; HandsetSim_new then
    // deletes the object.
    bool familyKnown;

    explicit HandsetSim(SimProfile p) : engine(std::move(p), *this) { familyKnown = SimFamily_register(engine); }

    // SimOutput, called with mu held.
    void write(const std::string &bytes) override {
        // With the link closed, output is dropped.
        if (wfd < 0 || bytes.empty()) return;
        size_t done = 0;
        auto start = Clock::now();
        // Pacing sends small chunks so a reader sees bytes trickle in as on a serial line.
        size_t chunk = baud > 0 ? std::max<size_t>(1, (size_t)baud / 1000) : bytes.size();
        while (done < bytes.size()) {
            size_t n = std::min(chunk, bytes.size() - done);
            ssize_t w = ::write(wfd, bytes.data() + done, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    // A host that stops reading must not hang the handset for ever.
                    pollfd p = {wfd, POLLOUT, 0};
                    // Waits at most 2 s for room; past that the rest of the bytes are dropped
                    // without notice.
                    if (poll(&p, 1, 2000) <= 0) return;
                    continue;
                }
                return;
            }
            done += (size_t)w;
            if (baud > 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds((long long)done * 10 * 1000000 / baud));
        }
    }
    // QEL_VIRTUAL_CLOCK=1 (end-to-end tests): the phone's fixed waits pass no real time.
    bool skipPauses = [] {
        const char *v = getenv("QEL_VIRTUAL_CLOCK");
        return v && strcmp(v, "1") == 0;
    }();
    void pause(int ms) override {
        if (!skipPauses) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    int speed(int bps) override {
        int old = baud;
        // Returns the old speed; the speed changes only while pacing is on and bps is positive, so
        // an unpaced link stays unpaced.
        if (baud > 0 && bps > 0) baud = bps;
        return old;
    }
    bool relay(int fd, Filter filter, std::function<void()> ended) override {
        if (fd < 0) return false;
        endRelay(); // a helper that is still finishing gives way to the new one
        setNonBlock(fd);
        // The relay descriptor is owned from here on and closed by endRelay.
        relayFd = fd;
        relayFilter = std::move(filter);
        relayEnded = std::move(ended);
        wake();
        return true;
    }
    void endRelay() {
        // Members are cleared before ended() runs, so a callback that starts a new relay keeps it.
        if (relayFd < 0) return;
        ::close(relayFd);
        relayFd = -1;
        auto ended = std::move(relayEnded);
        relayEnded = nullptr;
        relayFilter = nullptr;
        if (ended) ended();
    }
    // Called with mu held.
    void pumpRelay() {
        // Reads until EAGAIN. End of file or an error ends the relay, and the filter may rewrite
        // each chunk in place before it goes to the host.
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(relayFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) return endRelay();
            std::string chunk(buf, (size_t)n);
            if (relayFilter) relayFilter(chunk);
            write(chunk);
            // Stops if the relay was ended while this chunk was being handled.
            if (relayFd < 0) return;
        }
    }
    bool every(int ms, std::function<bool()> tick) override {
        // ms of 0 or less removes the timer. The first tick is due one interval from now, and the
        // pipe wakes serve so that its poll picks up the new wait.
        tickSet++;
        tickFn = ms > 0 ? std::move(tick) : nullptr;
        tickEvery = std::chrono::milliseconds(ms);
        tickDue = Clock::now() + tickEvery;
        wake();
        return true;
    }
    // Milliseconds until the timer is due (0: now), -1 without one. Called with mu held.
    int tickWait() const {
        if (!tickFn) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tickDue - Clock::now()).count();
        return left > 0 ? (int)left : 0;
    }
    // Called with mu held, after the host's bytes: an answer goes out before the tick's bytes.
    void runTick() {
        if (!tickFn || Clock::now() < tickDue) return;
        unsigned set = tickSet;
        // A late tick does not fire catch-up bursts: every 100 ms, due at 1000 and run at 1350,
        // the next tick is due at max(1100, 1350) = 1350.
        tickDue = std::max(tickDue + tickEvery, Clock::now());
        // A copy of the function, so a tick that replaces tickFn does not replace the function
        // that is running.
        auto fn = tickFn;
        // A false return stops the timer, unless the tick set a new timer itself (tickSet moved
        // on).
        if (!fn() && tickSet == set) tickFn = nullptr;
    }
    long unread() override {
        int n = 0;
        // A pty's bytes wait in the slave's queue (the handset holds the
        // slave too); a socket's count as its own until read, a pipe's in the pipe.
        if (slaveFd >= 0) return ioctl(slaveFd, FIONREAD, &n) == 0 ? n : -1;
        if (wfd < 0) return -1;
        if (ioctl(wfd, TIOCOUTQ, &n) == 0 || ioctl(wfd, FIONREAD, &n) == 0) return n;
        return -1;
    }
    void hangup() override {
        // Only a flag; the serve thread closes the link and leaves its loop.
        hangupWanted = true;
        wake();
    }

    void wake() {
        if (wakeW >= 0) {
            char c = 1;
            (void)!::write(wakeW, &c, 1);
        }
    }

    // The host dropped the line (closed and reopened the port): whatever the
    // link was doing ends, and a phone in a data mode is back in AT mode.
    void lineDrop() {
        // The engine ends its data modes first; then the families' link hooks run.
        engine.lineDropped();
        linkOpened();
    }

    // A link starts afresh for every family that keeps link state, in the
    // order the profile names the families.
    void linkOpened() {
        // The list is walked from its last host to its first, and hosts without a linkOpened hook
        // are skipped.
        std::vector<const SimFamilyHost *> hosts = SimFamily_hosts(engine);
        for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
            if ((*it)->linkOpened) (*it)->linkOpened(engine);
    }

    void closeLink() {
        // The relay's ended callback runs here, and the timer is dropped; the wake pipe stays open
        // until stop closes it.
        endRelay();
        tickFn = nullptr;
        if (rfd >= 0) ::close(rfd);
        // A shared read and write descriptor is closed only once.
        if (wfd >= 0 && wfd != rfd) ::close(wfd);
        if (slaveFd >= 0) ::close(slaveFd);
        rfd = wfd = slaveFd = -1;
        open = false;
        packetMode = false;
    }

    void serve() {
        char buf[512];
        for (;;) {
            int watched, wait;
            {
                std::lock_guard<std::mutex> lk(mu);
                // The relay and the timer are read under the lock, and the poll runs without it so
                // that the C functions can take mu meanwhile; a wait of -1 blocks until a
                // descriptor or the pipe is ready.
                watched = relayFd;
                wait = tickWait();
            }
            pollfd p[3] = {{rfd, POLLIN, 0}, {wakeR, POLLIN, 0}, {watched, POLLIN, 0}};
            int r = poll(p, watched >= 0 ? 3 : 2, wait);
            if (r < 0 && errno != EINTR) break;
            if (p[1].revents & POLLIN) {
                char junk[64];
                // The bytes carry nothing; the pipe is only emptied.
                while (::read(wakeR, junk, sizeof junk) > 0) {}
            }
            std::unique_lock<std::mutex> lk(mu);
            if (stopWanted) break;
            if (hangupWanted) {
                closeLink();
                break;
            }
            // Pumped only if this descriptor is still the relay, since it may have been ended or
            // replaced between the poll and the lock.
            if (watched >= 0 && watched == relayFd && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) pumpRelay();
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::read(rfd, buf, sizeof buf);
                // Skips this round's tick; a due timer makes the next poll return at once.
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {
                    // The host closed its end.
                    closeLink();
                    break;
                }
                const char *data = buf;
                if (packetMode) {
                    // Packet mode: a status byte leads every read. A serial
                    // port opened afresh flushes both ways, which is how a
                    // phone on a cable sees its line dropped and raised again.
                    // A host emptying only its own receive queue (obexftp does
                    // before its first BFB frame) sends nothing down the cable.
                    const int both = TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE;
                    // Any status byte other than TIOCPKT_DATA is a report without data, and only
                    // one with both flush bits counts as a line drop.
                    if (buf[0] != TIOCPKT_DATA) {
                        if ((buf[0] & both) == both) lineDrop();
                        continue;
                    }
                    // Drops the status byte; a read that held only that byte has nothing to parse.
                    data++, n--;
                    if (n == 0) continue;
                }
                engine.input(data, (size_t)n);
                cv.notify_all();
                // The engine may have asked for a hangup while it handled these bytes.
                if (hangupWanted) {
                    closeLink();
                    break;
                }
            }
            runTick();
            if (hangupWanted) {
                closeLink();
                break;
            }
        }
    }

    int start(int r, int w, int slave, bool packet = false) {
        // Fails with -1 when already running or when the pipe cannot be made; the caller then
        // still owns r, w and slave. On success they belong to the object and are closed by
        // closeLink.
        std::lock_guard<std::mutex> lk(mu);
        if (running) return -1;
        int pfd[2];
        if (pipe(pfd) < 0) return -1;
        wakeR = pfd[0];
        wakeW = pfd[1];
        setNonBlock(wakeR);
        setNonBlock(wakeW);
        setNonBlock(r);
        setNonBlock(w);
        rfd = r;
        wfd = w;
        slaveFd = slave;
        packetMode = packet;
        open = true;
        hangupWanted = stopWanted = false;
        // Family link hooks run before any host byte is read.
        linkOpened();
        running = true;
        // The thread starts while mu is still held, so its first lock waits until start returns.
        thread = std::thread([this] { serve(); });
        return 0;
    }

    // The lock is released before the join because serve needs mu to see stopWanted. Afterwards
    // the link and the wake pipe are closed, and running goes back to false so start can be called
    // again.
    void stop() {
        {
            std::lock_guard<std::mutex> lk(mu);
            if (!running) return;
            stopWanted = true;
            wake();
        }
        thread.join();
        std::lock_guard<std::mutex> lk(mu);
        closeLink();
        ::close(wakeR);
        ::close(wakeW);
        wakeR = wakeW = -1;
        running = false;
    }
};

namespace {

std::string profilePath(const char *profile) {
    std::string p = profile;
    // A name with a slash or ".ini" is used as it stands; "siemens-st55" becomes
    // "sim/data/siemens-st55.ini" with the default folder.
    if (p.find('/') != std::string::npos || p.find(".ini") != std::string::npos) return p;
    return std::string(HANDSETSIM_DATA_DIR) + "/" + p + ".ini";
}

// Copies at most size - 1 bytes and a NUL, and returns the full length so callers can spot
// truncation: "hello" with size 4 gives "hel" and 5. A null buffer or a size of 0 only returns the
// length.
int copyOut(const std::string &s, char *buf, int size) {
    if (buf && size > 0) {
        size_t n = std::min(s.size(), (size_t)size - 1);
        memcpy(buf, s.data(), n);
        buf[n] = 0;
    }
    return (int)s.size();
}

// Control verbs: name, whether the rest is one text argument, the action.
struct ControlRow {
    const char *verb;
    // Returns 0 or -1 and may fill out with an answer, which HandsetSim_control copies to the
    // caller.
    int (*fn)(HandsetSim *sim, std::istringstream &args, std::string &out);
};

// Nonzero means failure, so the rows test it directly.
int intArg(std::istringstream &in, int &v) { return (in >> v) ? 0 : -1; }
std::string restArg(std::istringstream &in) {
    std::string rest;
    std::getline(in, rest);
    size_t b = rest.find_first_not_of(" \t");
    // Leading blanks go before unescaping; an empty rest stays empty.
    return b == std::string::npos ? "" : SimProfile_unescape(rest.substr(b));
}

// Scanned in order by HandsetSim_control, and the first row whose verb matches exactly runs.
const ControlRow kControls[] = {
    {"silent",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int v;
         // The comma makes the row return 0 after the setter call.
         return intArg(a, v) ? -1 : (HandsetSim_setSilent(s, v), 0);
     }},
    {"close",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int v;
         return intArg(a, v) ? -1 : (HandsetSim_closeAfter(s, v), 0);
     }},
    {"hangup", [](HandsetSim *s, std::istringstream &, std::string &) { return HandsetSim_hangUp(s), 0; }},
    {"linedrop", [](HandsetSim *s, std::istringstream &, std::string &) { return HandsetSim_lineDrop(s), 0; }},
    {"lonecr",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int v;
         return intArg(a, v) ? -1 : (HandsetSim_setLoneCr(s, v), 0);
     }},
    {"garbage",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int v;
         return intArg(a, v) ? -1 : (HandsetSim_setGarbage(s, v), 0);
     }},
    {"baud",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int v;
         return intArg(a, v) ? -1 : (HandsetSim_setBaud(s, v), 0);
     }},
    {"latency",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int v;
         return intArg(a, v) ? -1 : (HandsetSim_setLatency(s, v), 0);
     }},
    {"cmdlatency",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         std::string p;
         int v;
         if (!(a >> p >> v)) return -1;
         HandsetSim_setCmdLatency(s, p.c_str(), v);
         return 0;
     }},
    {"reply",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         std::string p;
         int times;
         // "reply PREFIX TIMES RAW": the rest of the line, unescaped, is the raw answer.
         if (!(a >> p >> times)) return -1;
         std::string raw = restArg(a);
         HandsetSim_setReply(s, p.c_str(), raw.c_str(), times);
         return 0;
     }},
    {"unsol",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         int when;
         if (intArg(a, when)) return -1;
         std::string t = restArg(a);
         // An unsolicited line needs text; a bare time is refused.
         if (t.empty()) return -1;
         HandsetSim_unsolicited(s, t.c_str(), when);
         return 0;
     }},
    {"raw",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         std::string t = restArg(a);
         return HandsetSim_sendRaw(s, t.data(), (int)t.size()) < 0 ? -1 : 0;
     }},
    {"ring",
     [](HandsetSim *s, std::istringstream &, std::string &) { return HandsetSim_unsolicited(s, "RING", 0), 0; }},
    {"sms",
     [](HandsetSim *s, std::istringstream &a, std::string &out) {
         std::string hex;
         if (!(a >> hex)) return -1;
         // The answer carries the delivery result even when it is negative.
         int r = HandsetSim_deliverPdu(s, hex.c_str());
         out = std::to_string(r);
         return r < 0 ? -1 : 0;
     }},
    {"smstext",
     [](HandsetSim *s, std::istringstream &a, std::string &out) {
         std::string from;
         if (!(a >> from)) return -1;
         std::string text = restArg(a);
         int r = HandsetSim_deliverText(s, from.c_str(), text.c_str());
         out = std::to_string(r);
         return r < 0 ? -1 : 0;
     }},
    {"set",
     [](HandsetSim *s, std::istringstream &a, std::string &) {
         std::string k;
         if (!(a >> k)) return -1;
         std::string v = restArg(a);
         HandsetSim_setValue(s, k.c_str(), v.c_str());
         return 0;
     }},
    {"fsroot",
     [](HandsetSim *s, std::istringstream &a, std::string &) { return HandsetSim_setFsRoot(s, restArg(a).c_str()); }},
    {"get",
     [](HandsetSim *s, std::istringstream &a, std::string &out) {
         std::string k;
         if (!(a >> k)) return -1;
         // Reads the profile under mu itself; the answer is not cut to any size here.
         std::lock_guard<std::mutex> lk(s->mu);
         auto it = s->engine.profile.values.find(k);
         if (it == s->engine.profile.values.end()) return -1;
         out = it->second;
         return 0;
     }},
};

} // namespace

HandsetSim *HandsetSim_new(const char *profile) {
    // The built-in profile is the base, and a named file is loaded into it; a null or empty name
    // keeps the built-in values alone. A load error is printed and no object is made.
    SimProfile p = SimProfile_builtin();
    if (profile && *profile) {
        std::string err;
        if (!SimProfile_load(profilePath(profile), p, err)) {
            fprintf(stderr, "handset-sim: %s\n", err.c_str());
            return nullptr;
        }
    }
    auto *sim = new HandsetSim(std::move(p));
    // Deleted before any thread exists.
    if (!sim->familyKnown) {
        fprintf(stderr, "handset-sim: unknown family %s\n", sim->engine.profile.get("family").c_str());
        delete sim;
        return nullptr;
    }
    return sim;
}

void HandsetSim_delete(HandsetSim *sim) {
    if (!sim) return;
    // Joins the serve thread before the object goes.
    sim->stop();
    delete sim;
}

int HandsetSim_startSocketPair(HandsetSim *sim) {
    int sv[2];
    // The simulator keeps sv[0] for reading and writing; the caller gets sv[1]. Both ends close on
    // exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return -1;
    if (sim->start(sv[0], sv[0], -1) < 0) {
        close(sv[0]);
        close(sv[1]);
        return -1;
    }
    return sv[1];
}

// The master is the simulator's end, and the slave's path goes back to the caller through copyOut.
int HandsetSim_startPty(HandsetSim *sim, char *path, int size) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return -1;
    char name[128];
    if (grantpt(m) < 0 || unlockpt(m) < 0 || ptsname_r(m, name, sizeof name) != 0) {
        close(m);
        return -1;
    }
    // Holding the slave open keeps the master readable between host sessions;
    // raw mode so the line discipline neither echoes nor rewrites CR and LF.
    int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        close(m);
        return -1;
    }
    termios t;
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    int one = 1;
    // Without TIOCPKT, reads carry no status byte, so serve cannot see a host reopen the port.
    bool packet = ioctl(m, TIOCPKT, &one) == 0;
    if (sim->start(m, m, s, packet) < 0) {
        close(m);
        close(s);
        return -1;
    }
    // The path is cut to fit size, and its length is not returned.
    copyOut(name, path, size);
    return 0;
}

// The caller's descriptors are made non-blocking and are closed when the link closes.
int HandsetSim_startFds(HandsetSim *sim, int rfd, int wfd) { return sim->start(rfd, wfd, -1); }

void HandsetSim_stop(HandsetSim *sim) { sim->stop(); }

int HandsetSim_isOpen(HandsetSim *sim) {
    std::lock_guard<std::mutex> lk(sim->mu);
    return sim->open ? 1 : 0;
}

void HandsetSim_setSilent(HandsetSim *sim, int lines) {
    std::lock_guard<std::mutex> lk(sim->mu);
    // The setters below only store a value under mu; the engine reads it at its next use.
    sim->engine.faults.silent = lines;
}

void HandsetSim_closeAfter(HandsetSim *sim, int lines) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->engine.faults.closeAfter = lines;
}

void HandsetSim_hangUp(HandsetSim *sim) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->hangup();
}

void HandsetSim_lineDrop(HandsetSim *sim) {
    std::lock_guard<std::mutex> lk(sim->mu);
    // What the host sent before it dropped the line reached the phone before the drop.
    if (sim->rfd >= 0 && !sim->packetMode) {
        char buf[512];
        for (;;) {
            ssize_t n = ::read(sim->rfd, buf, sizeof buf);
            if (n <= 0) break;
            sim->engine.input(buf, (size_t)n);
        }
        sim->cv.notify_all();
    }
    sim->lineDrop();
}

void HandsetSim_setLoneCr(HandsetSim *sim, int answers) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->engine.faults.loneCr = answers;
}

void HandsetSim_setGarbage(HandsetSim *sim, int answers) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->engine.faults.garbage = answers;
}

void HandsetSim_setBaud(HandsetSim *sim, int baud) {
    std::lock_guard<std::mutex> lk(sim->mu);
    // Zero or a negative speed turns pacing off.
    sim->baud = baud > 0 ? baud : 0;
}

void HandsetSim_setLatency(HandsetSim *sim, int ms) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->engine.faults.latencyMs = ms > 0 ? ms : 0;
}

void HandsetSim_setCmdLatency(HandsetSim *sim, const char *cmdPrefix, int ms) {
    std::lock_guard<std::mutex> lk(sim->mu);
    std::string k = SimProfile_upper(cmdPrefix ? cmdPrefix : "");
    // Keys are upper-cased, and ms of 0 or less removes the per-command latency.
    if (ms > 0)
        sim->engine.faults.cmdLatencyMs[k] = ms;
    else
        sim->engine.faults.cmdLatencyMs.erase(k);
}

void HandsetSim_setReply(HandsetSim *sim, const char *cmdPrefix, const char *raw, int times) {
    std::lock_guard<std::mutex> lk(sim->mu);
    std::string k = SimProfile_upper(cmdPrefix ? cmdPrefix : "");
    // A null raw answer or a times of 0 removes the override.
    if (raw && times != 0)
        sim->engine.faults.overrides[k] = SimFaults::Override{raw, times};
    else
        sim->engine.faults.overrides.erase(k);
}

void HandsetSim_unsolicited(HandsetSim *sim, const char *lines, int when) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->engine.unsolicited(lines ? lines : "", when);
}

int HandsetSim_sendRaw(HandsetSim *sim, const void *data, int n) {
    std::lock_guard<std::mutex> lk(sim->mu);
    if (sim->wfd < 0 || n < 0) return -1;
    // Goes straight to the line without the engine; n is returned even if write gave up part way.
    sim->write(std::string((const char *)data, (size_t)n));
    return n;
}

int HandsetSim_deliverPdu(HandsetSim *sim, const char *pduHex) {
    std::string octets;
    // -2 for missing or bad hex, checked before the lock; otherwise the delivery's own result.
    if (!pduHex || !SimProfile_fromHex(pduHex, octets)) return -2;
    std::lock_guard<std::mutex> lk(sim->mu);
    return SimSms_deliver(sim->engine, octets);
}

int HandsetSim_deliverText(HandsetSim *sim, const char *from, const char *text) {
    std::lock_guard<std::mutex> lk(sim->mu);
    auto smsc = SimProfile_splitArgs(sim->engine.profile.get("smsc"));
    // The SMSC is the first argument of the profile's "smsc" value ("" when it is empty), and the
    // time stamp comes from its "clock" value.
    std::string pdu = SimPdu_deliver(smsc.empty() ? "" : smsc[0], from ? from : "", text ? text : "",
                                     sim->engine.profile.get("clock"));
    return SimSms_deliver(sim->engine, pdu);
}

void HandsetSim_setValue(HandsetSim *sim, const char *key, const char *value) {
    std::lock_guard<std::mutex> lk(sim->mu);
    // A null value is stored as an empty string.
    sim->engine.profile.values[key] = value ? value : "";
}

int HandsetSim_getValue(HandsetSim *sim, const char *key, char *buf, int size) {
    std::lock_guard<std::mutex> lk(sim->mu);
    auto it = sim->engine.profile.values.find(key);
    if (it == sim->engine.profile.values.end()) return -1;
    return copyOut(it->second, buf, size);
}

int HandsetSim_received(HandsetSim *sim, char *buf, int size) {
    std::lock_guard<std::mutex> lk(sim->mu);
    std::string all;
    // Every line ends with "\n"; the return is the number of lines, not the text length.
    for (auto &l : sim->engine.received) all += l + "\n";
    copyOut(all, buf, size);
    return (int)sim->engine.received.size();
}

void HandsetSim_clearReceived(HandsetSim *sim) {
    std::lock_guard<std::mutex> lk(sim->mu);
    sim->engine.received.clear();
}

int HandsetSim_waitReceived(HandsetSim *sim, int count, int ms) {
    std::unique_lock<std::mutex> lk(sim->mu);
    // Waits at most ms for count lines, woken after each batch of input, and returns the count
    // whether or not it was reached.
    sim->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return (int)sim->engine.received.size() >= count; });
    return (int)sim->engine.received.size();
}

namespace {

// The host offer of the profile's kinds that has that member; a later kind
// wins. Null when none has it.
template <typename M> const SimFamilyHost *hostWith(SimEngine &e, M SimFamilyHost::*member) {
    // Returns the first host in SimFamily_hosts order whose member is set.
    for (const SimFamilyHost *h : SimFamily_hosts(e))
        if (h->*member) return h;
    return nullptr;
}

} // namespace

int HandsetSim_setFsRoot(HandsetSim *sim, const char *dir) {
    std::lock_guard<std::mutex> lk(sim->mu);
    // Printed when no family offers loadTree or loading fails; a null dir prints "no folder".
    std::string err = "no file tree on this phone";
    const SimFamilyHost *h = hostWith(sim->engine, &SimFamilyHost::loadTree);
    if (!dir || !h || !h->loadTree(sim->engine, dir, err)) {
        fprintf(stderr, "handset-sim: %s\n", dir ? err.c_str() : "no folder");
        return -1;
    }
    return 0;
}

int HandsetSim_fsRead(HandsetSim *sim, const char *path, void *buf, int size) {
    std::lock_guard<std::mutex> lk(sim->mu);
    std::string data;
    const SimFamilyHost *h = hostWith(sim->engine, &SimFamilyHost::readFile);
    if (!path || !h || !h->readFile(sim->engine, path, data)) return -1;
    // At most size bytes and no NUL; the full length is returned so a short buffer is noticed.
    if (buf && size > 0) memcpy(buf, data.data(), std::min(data.size(), (size_t)size));
    return (int)data.size();
}

int HandsetSim_fsWrite(HandsetSim *sim, const char *path, const void *data, int n) {
    std::lock_guard<std::mutex> lk(sim->mu);
    // n of 0 with null data is allowed and writes an empty file.
    if (!path || n < 0 || (n > 0 && !data)) return -1;
    std::string bytes((const char *)data, (size_t)n);
    const SimFamilyHost *h = hostWith(sim->engine, &SimFamilyHost::writeFile);
    return h && h->writeFile(sim->engine, path, bytes) ? 0 : -1;
}

int HandsetSim_mediaSlot(HandsetSim *sim, int store, int slot, char *name, int nameSize, void *buf, int size) {
    std::lock_guard<std::mutex> lk(sim->mu);
    std::string n, data;
    const SimFamilyHost *h = hostWith(sim->engine, &SimFamilyHost::mediaSlot);
    if (!h || !h->mediaSlot(sim->engine, store, slot, n, data)) return -1;
    copyOut(n, name, nameSize);
    if (buf && size > 0) memcpy(buf, data.data(), std::min(data.size(), (size_t)size));
    return (int)data.size();
}

int HandsetSim_control(HandsetSim *sim, const char *command, char *out, int size) {
    std::istringstream in(command ? command : "");
    std::string verb, answer;
    // out is emptied first, so a failing verb leaves an empty answer.
    copyOut("", out, size);
    if (!(in >> verb)) return -1;
    for (const auto &row : kControls)
        if (verb == row.verb) {
            // Built-in verbs run without mu, because each function they call takes it; std::mutex
            // is not recursive.
            int r = row.fn(sim, in, answer);
            copyOut(answer, out, size);
            return r;
        }
    // A family's own commands ("obex fail 2 0xC3") go to the kind of the
    // profile that owns the word.
    std::lock_guard<std::mutex> lk(sim->mu);
    for (const SimFamilyHost *h : SimFamily_hosts(sim->engine))
        if (h->control && h->controlFn && verb == h->control) {
            int r = h->controlFn(sim->engine, restArg(in), answer);
            copyOut(answer, out, size);
            return r;
        }
    // -1 for a verb that neither the table nor any family claims.
    return -1;
}
