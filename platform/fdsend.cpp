// FdSend: every byte of a buffer into a descriptor (a serial port, a pty, a
// socket) without waiting for good on a far end that stopped taking bytes. Stands on POSIX.
#include "platform/fdsend.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "base/qelerr.h"

namespace {

// Raw mode: a start bit, eight data bits and a stop bit.
constexpr int64_t kBitsPerChar = 10;
// A queue that has not moved for this long (and 64 characters' time at a
// slow port's speed: a UART's FIFO takes them in a few at a time) stands.
constexpr int64_t kStandsMs = 250;

// The system's calls behind a line without a seam of its own.
long sysWrite(void *ctx, int fd, const void *data, size_t n) {
    const FdSendLine *line = static_cast<const FdSendLine *>(ctx);
    return line->socket ? ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, n);
}

void sysWait(void *, int fd, int ms) {
    pollfd pfd = {fd, POLLOUT, 0};
    poll(&pfd, 1, ms);
}

int sysQueued(void *, int fd) {
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) < 0 ? -1 : n;
}

int64_t sysNowMs(void *) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A blocking write on a tty or pipe waits in the kernel until every byte is
// taken, where no bound of ours can reach it.
void makeNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && !(fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// One send's view of its line.
class Port {
public:
    Port(FdSendLine *line, int fd, bool writing) : line_(line), fd_(fd) {
        if (line->io) {
            io_ = *line->io;
        } else {
            io_ = FdSendIo{sysWrite, sysWait, sysQueued, sysNowMs, line};
            if (writing && !line->socket) makeNonBlocking(fd);
        }
        lastTook_ = now();
    }
    int64_t now() { return io_.nowMs(io_.ctx); }
    long write(const void *data, size_t n) { return io_.write(io_.ctx, fd_, data, n); }
    void wait(int ms) { io_.wait(io_.ctx, fd_, ms); }

    // Looks at the output queue after `added` bytes went into it.
    void look(long added) {
        int q = std::max(io_.queued(io_.ctx, fd_), 0);
        int64_t t = now();
        FdSendLine &l = *line_;
        long gone = long(l.queued) + added - q;
        // A socket's queue counts the memory its bytes hold, not the bytes.
        bool took = l.socket ? added > 0 || q < l.queued : gone > 0;
        // What left the queue is in the port's hands (a UART's FIFO, a USB
        // adapter's buffer, the far end of a pty) and crosses at its speed.
        // It may have left just now (an adapter takes a block at a time):
        // from now on, then.
        if (l.baud > 0 && !l.socket && gone > 0)
            l.busyUntil = std::max(l.busyUntil, t) + gone * kBitsPerChar * 1000 / l.baud;
        // A queue that starts from empty is given its time to move.
        if (l.queued == 0 && q > 0) took = true;
        l.queued = q;
        if (!took) return;
        l.lastMoved = t;
        lastTook_ = t;
    }
    // The port took bytes and then refused more: it is full, and holds as
    // much as when it was first seen full (a pty shows no queue, and room
    // comes back only once its far end has read a few KiB): that much is
    // still to cross at the port's speed.
    void full() {
        FdSendLine &l = *line_;
        if (l.baud <= 0 || l.socket) return;
        int64_t t = now();
        int64_t holds = std::max<int64_t>(l.busyUntil - t, 0) * l.baud / (kBitsPerChar * 1000);
        l.holds = int32_t(std::min<int64_t>(std::max<int64_t>(l.holds, holds), INT32_MAX));
        l.busyUntil = std::max(l.busyUntil, t + int64_t(l.holds) * kBitsPerChar * 1000 / l.baud);
    }
    // The line stalls once it took nothing for stallMs past its busy time.
    int64_t stallsAt(int stallMs) const { return std::max(lastTook_, line_->busyUntil) + stallMs; }
    // ms the line still needs for what it holds: 0 once the queue stands.
    int64_t busyMs() {
        int64_t t = now();
        int64_t ms = std::max<int64_t>(line_->busyUntil - t, 0);
        if (line_->queued <= 0) return ms;
        int64_t queueMs = line_->baud > 0 ? line_->queued * kBitsPerChar * 1000 / line_->baud : 0;
        int64_t stands =
            line_->baud > 0 ? std::max<int64_t>(kStandsMs, 64 * kBitsPerChar * 1000 / line_->baud) : kStandsMs;
        if (ms > 0 || t - line_->lastMoved <= stands) ms = std::max<int64_t>(ms + queueMs, 1);
        return ms;
    }

private:
    FdSendLine *line_;
    int fd_;
    FdSendIo io_;
    int64_t lastTook_;
};

} // namespace

void FdSend_initLine(FdSendLine *line, int fd, int baud, const FdSendIo *io) {
    *line = FdSendLine{};
    line->baud = baud > 0 ? baud : 0;
    line->io = io;
    struct stat st;
    line->socket = !io && fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    if (!io && fd >= 0) line->queued = std::max(sysQueued(nullptr, fd), 0);
}

int FdSend_line(FdSendLine *line, int fd, const void *data, int len, int stallMs, int *sent) {
    Port port(line, fd, true);
    const char *p = static_cast<const char *>(data);
    int done = 0;
    int r = len;
    // What the line took since the last send.
    port.look(0);
    // The queue is looked at again this often while room is awaited: a UART
    // that drains steadily wakes a writer only when it is nearly empty.
    const int lookEvery = std::max(stallMs / 8, 1);
    while (done < len) {
        long n = port.write(p + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            port.look(n);
            line->filling = 1;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            port.look(0);
            if (line->filling) port.full();
            line->filling = 0;
            int64_t left = port.stallsAt(stallMs) - port.now();
            if (left <= 0) {
                r = ERR_TIMEOUT;
                break;
            }
            port.wait(int(std::min<int64_t>(left, lookEvery)));
            continue;
        }
        r = n < 0 && (errno == EPIPE || errno == EIO || errno == ECONNRESET) ? ERR_CLOSED : ERR_NOLINK;
        break;
    }
    if (sent) *sent = done;
    return r;
}

int FdSend_busyMs(FdSendLine *line, int fd) {
    Port port(line, fd, false);
    port.look(0);
    return int(std::min<int64_t>(port.busyMs(), INT32_MAX));
}

int FdSend_all(int fd, const void *data, int len, int stallMs, int *sent) {
    FdSendLine line;
    FdSend_initLine(&line, fd, 0, nullptr);
    return FdSend_line(&line, fd, data, len, stallMs, sent);
}
