// handset-sim: the simulated handset as a program for the demo and outside
// clients; serves a pty (or its standard streams) and takes control commands on stdin.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "sim/families/nokia/simnokia.h"
#include "sim/handsetsim.h"

namespace {

// Prints the options and the control commands to stderr; every caller then ends with status 2.
void usage() {
    fprintf(stderr,
            "usage: handset-sim [--profile NAME|FILE] [--fsroot DIR] [--baud N] [--latency MS] [--link PATH] [--keep]\n"
            "                   [--stdio] [--obex-tcp PORT]\n"
            "       handset-sim --profile nokia-7210|nokia-6510|nokia-3310 --dummy DIR\n"
            "  --dummy copies the Nokia phone's storage into DIR for libgammu's dummy driver\n"
            "  (which then writes there) and prints the path of the gammurc that reaches it.\n"
            "  --fsroot serves a copy of DIR as the file system of a Samsung E700-family\n"
            "  profile (e.g. --profile samsung-e700); the folder itself is never written.\n"
            "  Opens a pty, prints its path on stdout and serves it until killed or until\n"
            "  stdin closes (--keep: until killed). --link makes PATH a symbolic link to it.\n"
            "  --stdio serves stdin/stdout as the link instead (e.g. under socat).\n"
            "  --obex-tcp serves the phone on 127.0.0.1:PORT instead, one connection at a\n"
            "  time, all of them on the same phone (e.g. --profile obex-phone); prints\n"
            "  \"obex-tcp PORT\" once it listens. QEL_VIRTUAL_CLOCK=1: no fixed wait.\n"
            "  Control commands on stdin, one per line: silent N, close N, hangup, lonecr N,\n"
            "  garbage N, baud N, latency MS, cmdlatency PREFIX MS, reply PREFIX TIMES RAW,\n"
            "  unsol WHEN TEXT, raw TEXT, set KEY VALUE, get KEY, fsroot DIR, obex ..., pctl ..., received,\n"
            "  quit.\n");
}

// Set by the SIGTERM and SIGINT handler and polled by every serving loop; volatile sig_atomic_t
// makes the write from the handler visible to them.
volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

// Connections in turn on one phone: each is a cable plugged in until the host
// closes it.
void serveTcp(HandsetSim *sim, int lfd) {
    // Serves one connection at a time: it hands the socket to the phone as two descriptors (the
    // socket and a duplicate), waits in 2 ms steps until the phone reports the link closed, then
    // stops it before accepting the next. A failed accept is simply retried.
    while (!gStop) {
        int fd = accept(lfd, nullptr, nullptr);
        if (fd < 0) continue;
        if (HandsetSim_startFds(sim, fd, dup(fd)) < 0) {
            close(fd);
            continue;
        }
        while (!gStop && HandsetSim_isOpen(sim)) usleep(2000);
        HandsetSim_stop(sim);
    }
}

int listenTcp(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) < 0 || listen(fd, 4) < 0) return -1;
    return fd;
}

} // namespace

int main(int argc, char **argv) {
    const char *profile = nullptr;
    const char *link = nullptr;
    const char *fsroot = nullptr;
    const char *dummy = nullptr;
    int baud = 0, latency = 0, obexPort = 0;
    bool keep = false, stdio = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Yields the value after an option and advances i past it; an option given last, without
        // its value, prints usage and exits with 2.
        auto next = [&]() -> const char * {
            if (i + 1 >= argc) {
                usage();
                exit(2);
            }
            return argv[++i];
        };
        // Numeric values go through atoi, so non-numeric text reads as 0. An --obex-tcp of 0
        // leaves the simulator in pty mode.
        if (a == "--profile")
            profile = next();
        else if (a == "--baud")
            baud = atoi(next());
        else if (a == "--latency")
            latency = atoi(next());
        else if (a == "--link")
            link = next();
        else if (a == "--fsroot")
            fsroot = next();
        else if (a == "--dummy")
            dummy = next();
        else if (a == "--keep")
            keep = true;
        else if (a == "--stdio")
            stdio = true;
        else if (a == "--obex-tcp")
            obexPort = atoi(next());
        else {
            usage();
            return 2;
        }
    }
    // --dummy only prepares the Nokia storage folder and prints the gammurc path; nothing is
    // served and the other options play no part. A missing --profile is passed on as "".
    if (dummy) {
        std::string rc, err;
        if (!SimNokia_prepare(profile ? profile : "", dummy, rc, err)) {
            fprintf(stderr, "handset-sim: %s\n", err.c_str());
            return 1;
        }
        printf("%s\n", rc.c_str());
        return 0;
    }
    HandsetSim *sim = HandsetSim_new(profile);
    if (!sim) return 1;
    // An --fsroot the phone refuses ends the program before anything is served.
    if (fsroot && HandsetSim_setFsRoot(sim, fsroot) < 0) return 1;
    HandsetSim_setBaud(sim, baud);
    HandsetSim_setLatency(sim, latency);
    // SIGPIPE is ignored so that writing to a link whose other end has gone fails with an error
    // instead of killing the process.
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    signal(SIGPIPE, SIG_IGN);

    // Polls every 50 ms until the link closes or a signal arrives. Both streams are passed as
    // duplicates.
    if (stdio) {
        // The link is our standard streams; control commands cannot share them.
        if (HandsetSim_startFds(sim, dup(0), dup(1)) < 0) return 1;
        while (!gStop && HandsetSim_isOpen(sim)) usleep(50000);
        HandsetSim_delete(sim);
        return 0;
    }

    // Filled only by the pty branch; the symlink and the printed path are therefore skipped in TCP
    // mode.
    char path[128];
    if (obexPort > 0) {
        int lfd = listenTcp(obexPort);
        if (lfd < 0) {
            perror("handset-sim: obex-tcp");
            return 1;
        }
        std::thread(serveTcp, sim, lfd).detach();
        printf("obex-tcp %d\n", obexPort);
    } else if (HandsetSim_startPty(sim, path, sizeof path) < 0) {
        perror("handset-sim: pty");
        return 1;
    }
    // Any old file at PATH is removed first, so a stale link from an earlier run is replaced.
    if (link && !obexPort) {
        unlink(link);
        if (symlink(path, link) < 0) {
            perror("handset-sim: link");
            return 1;
        }
    }
    if (!obexPort) printf("%s\n", path);
    fflush(stdout);

    char line[4096];
    char answer[4096];
    while (!gStop) {
        // With --keep stdin is never read: pause() sleeps until a signal, and SIGTERM or SIGINT
        // set gStop, which ends the loop.
        if (keep) {
            pause();
            continue;
        }
        // End of stdin ends serving, as the usage text says.
        if (!fgets(line, sizeof line, stdin)) break;
        line[strcspn(line, "\r\n")] = 0;
        if (!*line) continue;
        if (!strcmp(line, "quit")) break;
        // The record of received bytes is copied into a 64 KiB static buffer.
        if (!strcmp(line, "received")) {
            static char buf[1 << 16];
            HandsetSim_received(sim, buf, sizeof buf);
            fputs(buf, stdout);
        } else if (HandsetSim_control(sim, line, answer, sizeof answer) < 0) {
            printf("? %s\n", line);
        } else if (*answer) {
            printf("%s\n", answer);
        }
        fflush(stdout);
    }
    // The TCP server thread may sit in accept: the process ends without joining it.
    if (obexPort) _exit(0);
    HandsetSim_delete(sim);
    if (link) unlink(link);
    return 0;
}
