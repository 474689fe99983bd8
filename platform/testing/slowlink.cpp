// Test helper: a link over a slow serial line on the virtual clock. Stands on
// SlowPort, FdSend and the virtual clock (QelVos).
#include "platform/testing/slowlink.h"

#include <string.h>

#include <algorithm>

#include "base/qelerr.h"

namespace {
// impl is set to the owning SlowLink in the constructor.
SlowLink *self(Sock *s) { return static_cast<SlowLink *>(s->impl); }
} // namespace

// Ten bit times per byte: at 9600 baud, 10e9 / 9600 gives 1041666 ns per byte.
SlowLink::SlowLink(const SlowPort::Shape &shape) : port_(shape), charNs_(10LL * 1000000000 / shape.baud) {
    port_.initLine(&line_);
    // Collects the bytes and arrival times the port queues during one FdSend_line call; send
    // passes them to far and clears them.
    port_.onQueued = [this](const char *bytes, const int64_t *at, size_t n) {
        queued_.append(bytes, n);
        queuedAt_.insert(queuedAt_.end(), at, at + n);
    };
    memset(&sock_, 0, sizeof sock_);
    sock_.impl = this;
    sock_.send = [](Sock *s, const void *d, int n, int) { return self(s)->send(d, n); };
    sock_.recv = [](Sock *s, void *b, int n, int) { return self(s)->recv(b, n); };
    sock_.getOpt = [](Sock *s, int level, int opt, void *v, int n) {
        SlowLink *l = self(s);
        // Only 4-byte values at SOCKOPT_LEVEL; SOCKOPT_TXBUSY is computed by FdSend_busyMs.
        if (level != SOCKOPT_LEVEL || n != 4) return int(ERR_NOTSUPP);
        int32_t value;
        if (opt == SOCKOPT_RXTIMEOUT)
            value = l->timeout_;
        else if (opt == SOCKOPT_TXBUSY)
            value = FdSend_busyMs(&l->line_, l->port_.fd());
        else
            return int(ERR_NOTSUPP);
        memcpy(v, &value, 4);
        return 0;
    };
    // Only the receive time-out can be set.
    sock_.setOpt = [](Sock *s, int level, int opt, const void *v, int n) {
        if (level != SOCKOPT_LEVEL || opt != SOCKOPT_RXTIMEOUT || n != 4) return int(ERR_NOTSUPP);
        memcpy(&self(s)->timeout_, v, 4);
        return 0;
    };
}

int SlowLink::send(const void *data, int n) {
    // A time-out of 0 or less gives the send a 5000 ms stall limit.
    int r = FdSend_line(&line_, port_.fd(), data, n, timeout_ > 0 ? timeout_ : 5000, nullptr);
    if (!queued_.empty() && far) far(queued_, queuedAt_);
    queued_.clear();
    queuedAt_.clear();
    return r;
}

// Answers start at ns or once earlier answers have finished, whichever is later; "OK" at ns 0 with
// nothing pending arrives at 1041666 and 2083332 at 9600 baud.
void SlowLink::answer(int64_t ns, const std::string &bytes) {
    // What never reached the far end is never answered.
    if (ns == INT64_MAX) return;
    int64_t at = std::max(ns, backFree_);
    for (char c : bytes) arrive(at += charNs_, c);
    backFree_ = at;
}

// upper_bound keeps in_ sorted by time, with bytes due at the same time in the order they were
// added.
void SlowLink::arrive(int64_t ns, char c) {
    auto pos = std::upper_bound(in_.begin(), in_.end(), ns,
                                [](int64_t t, const std::pair<int64_t, char> &b) { return t < b.first; });
    in_.insert(pos, {ns, c});
}

// With nothing due yet, waits at most timeout_ ms; if the first byte lies beyond that, the clock
// moves to the limit and the call times out; otherwise it moves to that byte, and every byte due
// by then is returned, up to size.
int SlowLink::recv(void *buf, int size) {
    int64_t now = nowNs();
    if (in_.empty() || in_.front().first > now) {
        int64_t limit = now + int64_t(timeout_) * 1000000;
        if (in_.empty() || in_.front().first > limit) {
            port_.advanceTo(limit);
            return ERR_TIMEOUT;
        }
        port_.advanceTo(in_.front().first);
    }
    now = nowNs();
    char *out = static_cast<char *>(buf);
    int n = 0;
    while (n < size && !in_.empty() && in_.front().first <= now) {
        out[n++] = in_.front().second;
        in_.pop_front();
    }
    return n;
}
