// Test helper: a serial port and the far end of its line, played behind
// FdSend's seam on the virtual clock. Stands on FdSend and the virtual clock (QelVos).
#include "platform/testing/slowport.h"

#include <errno.h>

#include <algorithm>
#include <vector>

#include "base/qelvos.h"

namespace {
constexpr int64_t kNever = INT64_MAX;
SlowPort *self(void *ctx) { return static_cast<SlowPort *>(ctx); }
} // namespace

SlowPort::SlowPort(const Shape &shape) : shape_(shape) {
    io_.write = [](void *ctx, int, const void *data, size_t n) { return self(ctx)->write(data, n); };
    io_.wait = [](void *ctx, int, int ms) {
        SlowPort *p = self(ctx);
        int64_t until = p->nowNs() + int64_t(ms) * 1000000;
        p->advanceTo(std::min(until, p->wakeNs()));
    };
    io_.queued = [](void *ctx, int) {
        SlowPort *p = self(ctx);
        p->drain();
        if (!p->shape_.showsQueue) return 0;
        long size = long(p->queue_.size());
        if (p->shape_.room == Uart) return int(size);
        // The adapter sends one block at a time from its own buffer; the
        // kernel counts the blocks not handed to it yet, whole.
        long chunk = p->shape_.chunk;
        return int((std::max(size - chunk, 0L) + chunk - 1) / chunk * chunk);
    };
    io_.nowMs = [](void *ctx) { return self(ctx)->nowNs() / 1000000; };
    io_.ctx = this;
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
