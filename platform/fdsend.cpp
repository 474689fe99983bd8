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
#include <atomic>

#include "base/qelerr.h"
#include "base/qelvos.h"

namespace {

// Raw mode: a start bit, eight data bits and a stop bit.
constexpr int64_t kBitsPerChar = 10;
// A queue that has not moved for this long (and 64 characters' time at a
// slow port's speed: a UART's FIFO takes them in a few at a time) stands.
constexpr int64_t kStandsMs = 250;
// A port that shows no queue (a pty) is written in pieces of at most this
// many bytes: the kernel then gives room back each time its far end has read
// about 512 bytes, where larger writes get room back only after 2-3.5 KiB.
constexpr long kPiece = 256;
// Until such a port gave room back twice, its far end is taken to need this
// many bytes for the next room (about 512, later on a loaded machine).
constexpr int64_t kFirstStepBytes = 1024;
// Room that comes back within this long of the last bytes taken belongs to
// the same step: the kernel may hand one read's room over in parts.
constexpr int64_t kSettleMs = 50;

// The suite's clock in ms (a test's virtual one included), widened past the
// 49 days after which its 32 bits wrap. A small step back is a clock set
// back (a test's), not a wrap.
int64_t nowMs() {
    static std::atomic<uint64_t> seen{0}; // wraps so far (high half), the last ticks (low half)
    const uint32_t t = QelVos_ticks();
    uint64_t s = seen.load();
    for (;;) {
        const uint32_t last = uint32_t(s);
        uint64_t high = s >> 32;
        if (last > t && last - t > 0x80000000u) high++;
        const uint64_t next = high << 32 | t;
        if (seen.compare_exchange_weak(s, next)) return int64_t(next);
    }
}

int queuedBytes(int fd) {
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) < 0 ? -1 : n;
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
        if (writing && !line->socket) makeNonBlocking(fd);
        lastTook_ = now();
        // Room that came back unseen while nothing was written is no step.
        if (writing && lastTook_ - line->lastMoved >= kSettleMs) line->stepNow = -1;
    }
    int64_t now() { return nowMs(); }
    long write(const void *data, size_t n) {
        const FdSendLine &l = *line_;
        if (l.baud > 0 && !l.socket && l.queueShown <= 0) n = std::min<size_t>(n, kPiece);
        return line_->socket ? ::send(fd_, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd_, data, n);
    }
    // Returns once there may be room for more, or after ms.
    void wait(int ms) {
        pollfd pfd = {fd_, POLLOUT, 0};
        poll(&pfd, 1, ms);
    }

    // The port took n bytes. Its queue is asked only once it refuses more:
    // until then what went in is taken to cross at the port's speed, behind
    // what went before (a healthy line drains its queue all along).
    void took(long n) {
        FdSendLine &l = *line_;
        int64_t t = now();
        if (l.baud > 0 && !l.socket) {
            // What is left of a ms carries over: a send written in pieces
            // counts what all of them need.
            if (l.busyUntil <= t) l.busyRest = 0;
            int64_t parts = n * kBitsPerChar * 1000 + l.busyRest;
            l.busyUntil = std::max(l.busyUntil, t) + parts / l.baud;
            l.busyRest = int32_t(parts % l.baud);
        }
        l.unseen = int32_t(std::min<int64_t>(int64_t(l.unseen) + n, INT32_MAX));
        countStep(n, t);
        l.lastMoved = t;
        lastTook_ = t;
    }
    // The port refused bytes: its output queue tells whether it still moves.
    void look() {
        int q = std::max(queuedBytes(fd_), 0);
        int64_t t = now();
        FdSendLine &l = *line_;
        long gone = long(l.queued) + l.unseen - q;
        l.unseen = 0;
        // A socket's queue counts the memory its bytes hold, not the bytes.
        bool took = l.socket ? q < l.queued : gone > 0;
        // A queue that starts from empty is given its time to move.
        if (l.queued == 0 && q > 0) took = true;
        l.queued = q;
        if (!took) return;
        // What is still queued crosses from now on at the earliest.
        if (l.baud > 0 && !l.socket) l.busyUntil = std::max(l.busyUntil, t + queueMs());
        l.lastMoved = t;
        lastTook_ = t;
    }
    // The port refused bytes: one that shows no queue while it refuses
    // tells its far end reads only by the room it gives back from now on.
    void refused() {
        FdSendLine &l = *line_;
        if (l.queued > 0) l.queueShown = 1;
        else if (l.queueShown == 0) l.queueShown = -1;
        if (l.queueShown < 0 && l.stepNow < 0) l.stepNow = 0;
    }
    // The port took bytes and then refused more: it is full, and holds as
    // much as when it was first seen full (a pty shows no queue, and room
    // comes back only once its far end has read a few KiB): that much is
    // still to cross at the port's speed.
    void full() {
        FdSendLine &l = *line_;
        if (l.baud <= 0 || l.socket) return;
        int64_t t = now();
        int64_t holds = std::max<int64_t>(beyondQueue() - t, 0) * l.baud / (kBitsPerChar * 1000);
        l.holds = int32_t(std::min<int64_t>(std::max<int64_t>(l.holds, holds), INT32_MAX));
        l.busyUntil = std::max(l.busyUntil, t + int64_t(l.holds) * kBitsPerChar * 1000 / l.baud + queueMs());
    }
    // The line stalls once it took nothing for stallMs past the time what
    // left its queue still crosses.
    int64_t stallsAt(int stallMs) const { return std::max(lastTook_, crossesUntil()) + stallMs; }
    // ms the line still needs for what it holds. A port that refused bytes
    // is asked about its queue: 0 once that stands.
    int64_t busyMs() {
        FdSendLine &l = *line_;
        if (!l.filling) look();
        int64_t t = now();
        int64_t ms = std::max<int64_t>(l.busyUntil - t, 0);
        if (!l.filling && l.queueShown < 0) ms = std::min(ms, std::max<int64_t>(crossesUntil() - t, 0));
        if (l.filling || l.queued <= 0) return ms;
        int64_t stands = l.baud > 0 ? std::max<int64_t>(kStandsMs, 64 * kBitsPerChar * 1000 / l.baud) : kStandsMs;
        if (beyondQueue() > t || t - l.lastMoved <= stands) return std::max<int64_t>({ms, queueMs(), 1});
        return 0;
    }

private:
    // ms the queue last seen needs at the port's speed.
    int64_t queueMs() const {
        return line_->baud > 0 && !line_->socket ? int64_t(line_->queued) * kBitsPerChar * 1000 / line_->baud : 0;
    }
    // When what left the queue has crossed.
    int64_t beyondQueue() const { return line_->busyUntil - queueMs(); }
    // When what the port took could still be crossing. One that shows no
    // queue may hold 20 KiB, minutes at a slow speed; its far end reads
    // while it gives room back, the next room due once the far end has read
    // as much as the largest of the last steps (a relay that reads 4 KiB at a
    // time gives room back 4 KiB at a time): later than that, it stopped.
    int64_t crossesUntil() const {
        const FdSendLine &l = *line_;
        if (l.queueShown >= 0 || l.baud <= 0 || l.socket) return beyondQueue();
        int64_t bytes = std::max<int64_t>({l.stepNow, l.steps[0], l.steps[1]});
        if (l.steps[1] <= 0) bytes = std::max(bytes, kFirstStepBytes);
        return std::min(beyondQueue(), l.lastMoved + bytes * kBitsPerChar * 1000 / l.baud);
    }
    // Counts n bytes taken at t into the room steps of a port that shows no
    // queue, once it was seen full: a take after a stand-still begins a step.
    void countStep(long n, int64_t t) {
        FdSendLine &l = *line_;
        if (l.queueShown >= 0 || l.stepNow < 0) return;
        if (t - l.lastMoved >= kSettleMs && l.stepNow > 0) {
            l.steps[1] = l.steps[0];
            l.steps[0] = l.stepNow;
            l.stepNow = 0;
        }
        l.stepNow = int32_t(std::min<int64_t>(int64_t(l.stepNow) + n, INT32_MAX));
    }

    FdSendLine *line_;
    int fd_;
    int64_t lastTook_;
};

} // namespace

void FdSend_initLine(FdSendLine *line, int fd, int baud) {
    *line = FdSendLine{};
    line->baud = baud > 0 ? baud : 0;
    // No write refused yet.
    line->filling = 1;
    line->stepNow = -1;
    struct stat st;
    line->socket = fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int FdSend_line(FdSendLine *line, int fd, const void *data, int len, int stallMs, int *sent) {
    Port port(line, fd, true);
    const char *p = static_cast<const char *>(data);
    int done = 0;
    int r = len;
    // The queue is looked at again this often while room is awaited: a UART
    // that drains steadily wakes a writer only when it is nearly empty.
    const int lookEvery = std::max(stallMs / 8, 1);
    while (done < len) {
        long n = port.write(p + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            port.took(n);
            line->filling = 1;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            port.look();
            port.refused();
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
    return int(std::min<int64_t>(port.busyMs(), INT32_MAX));
}

int FdSend_all(int fd, const void *data, int len, int stallMs, int *sent) {
    FdSendLine line;
    FdSend_initLine(&line, fd, 0);
    return FdSend_line(&line, fd, data, len, stallMs, sent);
}
