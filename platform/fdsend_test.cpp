// Tests of sends over slow serial lines, played on the virtual clock: ports
// that hand room back as a UART, a pty or a USB adapter does, far ends that
// stop now and then, and lines held for good.
#include "platform/fdsend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"
#include "platform/testing/slowport.h"

namespace {

constexpr int kStallMs = 5000; // the serial link's time-out
constexpr int64_t kMs = 1000000;

struct Port {
    const char *what;
    SlowPort::Shape shape;
    long hidden; // bytes it may hold beyond the queue it shows (-1: all it took; a
                 // pty's far end that reads tells it by the room it gives back)
};

// How the kernel hands room back: a UART's queue of 4 KiB wakes a writer
// below 256 bytes and shows what it holds; a pty written in pieces of 256
// bytes holds 20 KiB, gives room back once its far end has read 512 bytes
// and shows no queue; a USB adapter's queue of
// 16 write blocks of 1 KiB frees a block at a time and shows the blocks in
// flight.
std::vector<Port> kindsOfPort(int baud) {
    SlowPort::Shape uart = SlowPort::uart(baud), pty = SlowPort::pty(baud), usb = SlowPort::uart(baud);
    usb.room = SlowPort::Chunks;
    usb.queueMax = 16 * 1024;
    usb.chunk = 1024;
    return {{"a UART", uart, 0}, {"a pty", pty, -1}, {"a USB adapter", usb, usb.chunk}};
}

class FdSendOnASlowLine : public ::testing::Test {
protected:
    void SetUp() override { QelVos_useVirtualClock(0); }
    void TearDown() override { QelVos_setClock(nullptr); }
};

// A far end that keeps taking bytes, however slowly, and stops for a little
// less than the time-out now and then, is a healthy line: nothing is cut,
// whether the bytes go in one send or in many (what an earlier send left
// queued is still on its way). A pty shows no queue: only room given back
// tells that its far end reads, so one that stops after every KiB of the
// few it needs to free room is not in the table.
TEST_F(FdSendOnASlowLine, ALineThatKeepsTakingBytesIsNeverCut) {
    const std::string data(40 * 1024, 'z');
    struct Far {
        const char *what;
        long pauseEvery;
        int pauseMs;
    } fars[] = {
        {"steady", 0, 0},
        {"stopping 4.9 s every 8 KiB", 8192, kStallMs - 100},
        {"stopping 4.9 s every 1 KiB", 1024, kStallMs - 100},
    };
    for (int baud : {300, 1200, 2400, 9600}) {
        for (const Port &port : kindsOfPort(baud)) {
            for (const Far &far : fars) {
                if (port.hidden < 0 && far.pauseEvery > 0 && far.pauseEvery < port.shape.chunk) continue;
                for (int sendSize : {int(data.size()), 1024}) {
                    SCOPED_TRACE(std::to_string(baud) + " baud, " + port.what + ", far end " + far.what +
                                 ", sends of " + std::to_string(sendSize) + " bytes");
                    SlowPort::Shape shape = port.shape;
                    shape.pauseEvery = far.pauseEvery;
                    shape.pauseMs = far.pauseMs;
                    SlowPort line(shape);
                    FdSendLine state;
                    line.initLine(&state);
                    int total = 0, r = 0;
                    for (int at = 0; at < int(data.size()) && r >= 0; at += sendSize) {
                        int n = std::min(sendSize, int(data.size()) - at);
                        int sent = 0;
                        r = FdSend_line(&state, line.fd(), data.data() + at, n, kStallMs, &sent);
                        total += sent;
                        if (r >= 0) { EXPECT_EQ(r, n); }
                    }
                    EXPECT_GE(r, 0) << total << " of " << data.size() << " sent, " << line.nowNs() / kMs << " ms";
                    EXPECT_EQ(total, int(data.size()));
                    line.advanceTo(line.lastArrivalNs());
                    EXPECT_EQ(line.arrived(), long(data.size()));
                }
            }
        }
    }
}

// The far end takes nothing more, from the start or after some bytes: the
// send ends -12 once the line took nothing for the time-out past what it
// could still be sending; never sooner. A port that shows its queue tells
// within the time-out plus a look; a pty, which shows none, once its far end
// could have read what it needs to give room back (a room step: 512 bytes,
// 1 KiB before it gave room back twice), not once all it took (20 KiB,
// minutes at a slow speed) could have crossed.
TEST_F(FdSendOnASlowLine, ALineHeldForGoodIsCutAfterTheTimeOut) {
    const std::string data(40 * 1024, 'h');
    for (int baud : {300, 9600}) {
        for (const Port &port : kindsOfPort(baud)) {
            for (long holdAfter : {0L, 10000L}) {
                SCOPED_TRACE(std::to_string(baud) + " baud, " + port.what + ", held after " +
                             std::to_string(holdAfter) + " bytes");
                SlowPort::Shape shape = port.shape;
                shape.holdAfter = holdAfter;
                SlowPort line(shape);
                FdSendLine state;
                line.initLine(&state);
                int sent = 0;
                EXPECT_EQ(FdSend_line(&state, line.fd(), data.data(), int(data.size()), kStallMs, &sent),
                          ERR_TIMEOUT);
                EXPECT_EQ(line.arrived(), std::min<long>(holdAfter, long(data.size())));
                // What the port holds beyond the queue it shows could still be crossing.
                long hidden = port.hidden >= 0 ? port.hidden : holdAfter > 0 ? 512 : 1024;
                int64_t crossingMs = int64_t(hidden) * 10 * 1000 / baud;
                int64_t heldMs = (line.nowNs() - line.heldSinceNs()) / kMs;
                EXPECT_GE(heldMs, kStallMs - 1) << "(the clock counts whole ms)";
                EXPECT_LE(heldMs, kStallMs + crossingMs + 3000) << sent << " bytes sent";
                // Larger writes would get a pty's room back only after KiBs were read.
                if (port.hidden < 0) { EXPECT_LE(line.largestWrite(), 256); }
            }
        }
    }
}

// What the link tells a protocol waiting for an answer, asked every 250 ms:
// how long the line still needs for what it was handed, never less than it
// does, while that moves; nothing once it all went, or, held by the far
// end, once all could have crossed at the port's speed: a port that took
// all it was given is not asked about its queue. A pty tells only the time
// its bytes need at the port's speed.
TEST_F(FdSendOnASlowLine, BusyWhileWhatItTookStillCrosses) {
    const std::string data(4000, 'b');
    const int baud = 1200;
    const int64_t charNs = 10LL * 1000000000 / baud, stepNs = 250 * kMs;
    for (const Port &port : kindsOfPort(baud)) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(port.what) + (held ? ", held after 1000 bytes" : ""));
            SlowPort::Shape shape = port.shape;
            if (held) shape.holdAfter = 1000;
            SlowPort line(shape);
            FdSendLine state;
            line.initLine(&state);
            const int64_t sentNs = line.nowNs();
            ASSERT_EQ(FdSend_line(&state, line.fd(), data.data(), int(data.size()), kStallMs, nullptr),
                      int(data.size()));
            // When the line stops taking bytes, and when a port could know.
            const int64_t stopsNs = held ? line.heldSinceNs() : line.lastArrivalNs();
            const long hidden = port.hidden < 0 ? long(data.size()) : port.hidden;
            const int64_t knowsNs =
                std::max(stopsNs + hidden * charNs, sentNs + long(data.size()) * charNs) + 2 * stepNs + 1000 * kMs;
            for (int64_t t = line.nowNs(); t < knowsNs + 10 * stepNs; t += stepNs) {
                line.advanceTo(t);
                int64_t busyNs = int64_t(FdSend_busyMs(&state, line.fd())) * kMs;
                if (t < stopsNs) {
                    EXPECT_GE(busyNs + kMs, stopsNs - t) << "at " << t / kMs << " ms";
                } else if (t >= knowsNs) {
                    EXPECT_EQ(busyNs, 0) << "at " << t / kMs << " ms";
                }
            }
        }
    }
}

} // namespace

namespace {
// The output queue is asked only once the port refuses bytes: over a line
// that keeps up, a send costs its writes alone, and what the line still
// needs is told from the port's speed.
TEST_F(FdSendOnASlowLine, TheQueueIsAskedOnlyWhenThePortRefusesBytes) {
    const std::string small(200, 's'), big(40 * 1024, 'b');
    for (const Port &port : kindsOfPort(9600)) {
        SCOPED_TRACE(port.what);
        SlowPort line(port.shape);
        FdSendLine state;
        line.initLine(&state);
        for (int i = 0; i < 20; i++) {
            ASSERT_EQ(FdSend_line(&state, line.fd(), small.data(), int(small.size()), kStallMs, nullptr),
                      int(small.size()));
            EXPECT_GT(FdSend_busyMs(&state, line.fd()), 0);
            line.advanceTo(line.lastArrivalNs());
        }
        EXPECT_EQ(line.queueAsks(), 0);
        ASSERT_EQ(FdSend_line(&state, line.fd(), big.data(), int(big.size()), kStallMs, nullptr), int(big.size()));
        EXPECT_GT(line.queueAsks(), 0);
    }
}
} // namespace
