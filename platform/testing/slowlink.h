// Test helper: a link over a slow serial line on the virtual clock. What the
// link sends goes through the serial link's own send (FdSend over a SlowPort:
// the port's speed, its queue, a far end that stops now and then); the far
// end is told each byte and when it arrives there, and its answers cross
// back at the port's speed. Stands on SlowPort, FdSend and the virtual clock (QelVos).
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/qelobj.h"
#include "platform/fdsend.h"
#include "platform/testing/slowport.h"

class SlowLink {
public:
    explicit SlowLink(const SlowPort::Shape &shape);
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    // The link: send, recv, the receive time-out (also the send's stall
    // time-out, as on the serial link) and SOCKOPT_TXBUSY.
    Sock *sock() { return &sock_; }
    SlowPort &port() { return port_; }
    int64_t nowNs() { return port_.nowNs(); }
    int64_t charNs() const { return charNs_; }

    // The far end: called with what one send put on the line and when each
    // of its bytes reaches the far end (INT64_MAX: never, the line held).
    std::function<void(const std::string &bytes, const std::vector<int64_t> &arriveNs)> far;
    // The far end answers: bytes that start back once ns has come and what
    // it sent before has crossed.
    void answer(int64_t ns, const std::string &bytes);
    // A byte that reaches our end at ns (a line that echoes).
    void arrive(int64_t ns, char c);

private:
    int send(const void *data, int n);
    int recv(void *buf, int size);

    SlowPort port_;
    FdSendLine line_;
    Sock sock_;
    int64_t charNs_, backFree_ = 0;
    int32_t timeout_ = 5000;
    std::string queued_;
    std::vector<int64_t> queuedAt_;
    std::deque<std::pair<int64_t, char>> in_; // what reaches our end, and when
};
