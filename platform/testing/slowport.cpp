// Test helper: a serial port and the far end of its line, played on the
// virtual clock behind a descriptor of its own, and the C library's write,
// poll and ioctl that reach it. Stands on FdSend, the virtual clock (QelVos)
// and the system calls.
#include "platform/testing/slowport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/qelvos.h"

namespace {
constexpr int64_t kNever = INT64_MAX;

// The ports alive, by descriptor: a few at a time, looked up by every write,
// poll and ioctl of the program (from any thread).
struct Slot {
    std::atomic<int> fd{-1};
    std::atomic<SlowPort *> port{nullptr};
};
Slot gSlots[16];

SlowPort *portOf(int fd) {
    if (fd < 0) return nullptr;
    for (Slot &s : gSlots)
        if (s.fd.load(std::memory_order_acquire) == fd) return s.port.load(std::memory_order_acquire);
    return nullptr;
}
} // namespace

extern "C" {
ssize_t write(int fd, const void *data, size_t n) {
    if (SlowPort *p = portOf(fd)) return p->write(data, n);
    return syscall(SYS_write, fd, data, n);
}

// The C library declares poll's array write-only, so GCC takes reading what
// the caller put in it for reading something unset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
int poll(struct pollfd *fds, nfds_t n, int ms) {
    if (n == 1 && fds[0].events == POLLOUT) {
        if (SlowPort *p = portOf(fds[0].fd)) {
            p->waitRoom(ms);
            fds[0].revents = POLLOUT;
            return 1;
        }
    }
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    return ppoll(fds, n, ms < 0 ? nullptr : &ts, nullptr);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (request == TIOCOUTQ) {
        if (SlowPort *p = portOf(fd)) {
            *static_cast<int *>(arg) = p->queued();
            return 0;
        }
    }
    return int(syscall(SYS_ioctl, fd, request, arg));
}
} // extern "C"

SlowPort::Shape SlowPort::uart(int baud) {
    Shape s;
    s.baud = baud;
    return s;
}

SlowPort::Shape SlowPort::pty(int baud) {
    Shape s;
    s.baud = baud;
    s.room = Chunks;
    s.queueMax = 20480;
    s.chunk = 512;
    s.showsQueue = false;
    return s;
}

SlowPort::SlowPort(const Shape &shape) : shape_(shape) {
    // A descriptor no one else has while the port lives: the kernel's /dev/null behind it.
    fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (Slot &s : gSlots) {
        int free = -1;
        if (s.fd.compare_exchange_strong(free, -2)) {
            s.port.store(this, std::memory_order_release);
            s.fd.store(fd_, std::memory_order_release);
            return;
        }
    }
    abort(); // more ports at once than a test needs
}

SlowPort::~SlowPort() {
    for (Slot &s : gSlots) {
        if (s.fd.load() == fd_ && s.port.load() == this) {
            s.fd.store(-2);
            s.port.store(nullptr);
            s.fd.store(-1);
        }
    }
    close(fd_);
}

void SlowPort::waitRoom(int ms) {
    int64_t until = nowNs() + int64_t(ms) * 1000000;
    advanceTo(std::min(until, wakeNs()));
}

int SlowPort::queued() {
    asks_++;
    drain();
    if (!shape_.showsQueue) return 0;
    long size = long(queue_.size());
    if (shape_.room == Uart) return int(size);
    // The adapter sends one block at a time from its own buffer; the kernel
    // counts the blocks not handed to it yet, whole.
    long chunk = shape_.chunk;
    return int((std::max(size - chunk, 0L) + chunk - 1) / chunk * chunk);
}

int64_t SlowPort::nowNs() {
    now_ = std::max(now_, int64_t(QelVos_ticks()) * 1000000);
    return now_;
}

void SlowPort::advanceTo(int64_t ns) {
    if (ns <= nowNs()) return;
    now_ = ns;
    int64_t ms = (ns + 999999) / 1000000 - int64_t(QelVos_ticks());
    if (ms > 0) QelVos_delay(int(ms));
}

long SlowPort::arrived() {
    drain();
    return gone_;
}

void SlowPort::drain() {
    int64_t now = nowNs();
    while (!queue_.empty() && queue_.front() <= now) {
        queue_.pop_front();
        gone_++;
    }
}

long SlowPort::room() {
    drain();
    long free = shape_.queueMax - long(queue_.size());
    if (shape_.room == Chunks && free < shape_.chunk) return 0;
    return std::max(free, 0L);
}

int64_t SlowPort::wakeNs() {
    drain();
    long size = long(queue_.size());
    // The queue must get down to `below` bytes: the byte at that place from
    // the end of the queue leaves when it has.
    long below = shape_.room == Uart ? shape_.wakeBelow - 1 : shape_.queueMax - shape_.chunk;
    if (shape_.room == Uart && size <= below && room() > 0) return nowNs();
    if (shape_.room == Chunks && room() > 0) return nowNs();
    long k = size - std::max(below, 0L) - 1;
    if (k < 0) return nowNs();
    return queue_[size_t(k)];
}

long SlowPort::write(const void *data, size_t n) {
    largestWrite_ = std::max(largestWrite_, long(n));
    long r = std::min(long(n), room());
    if (r <= 0) {
        errno = EAGAIN;
        return -1;
    }
    const int64_t charNs = 10LL * 1000000000 / shape_.baud;
    std::vector<int64_t> at(static_cast<size_t>(r));
    int64_t now = nowNs();
    for (long i = 0; i < r; i++) {
        long index = taken_ + i;
        int64_t start = std::max(lastNs_, now);
        if (shape_.holdAfter >= 0 && index >= shape_.holdAfter) {
            if (heldNs_ < 0) heldNs_ = std::max(lastNs_, now);
            lastNs_ = kNever;
        } else {
            if (shape_.pauseEvery > 0 && index > 0 && index % shape_.pauseEvery == 0)
                start += int64_t(shape_.pauseMs) * 1000000;
            lastNs_ = start + charNs;
        }
        at[size_t(i)] = lastNs_;
        queue_.push_back(lastNs_);
    }
    taken_ += r;
    if (onQueued) onQueued(static_cast<const char *>(data), at.data(), size_t(r));
    return r;
}
