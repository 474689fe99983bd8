// Test helper: a serial port and the far end of its line, played behind
// FdSend's seam on the virtual clock: the kernel's output queue, the way it
// hands room back (a UART wakes a writer only once it is nearly empty; a pty
// or USB adapter gives room back in chunks and may show no queue at all), a
// far end that stops taking bytes now and then or for good, and when each
// byte arrives there. Stands on FdSend and the virtual clock (QelVos).
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <string>

#include "platform/fdsend.h"

class SlowPort {
public:
    enum Room { Uart, Chunks };
    struct Shape {
        int baud = 9600;
        Room room = Uart;
        int queueMax = 4096;    // bytes the kernel's queue holds
        int wakeBelow = 256;    // Uart: a waiting writer wakes once the queue is below this
        int chunk = 3584;       // Chunks: room comes back this many bytes at a time
        bool showsQueue = true; // TIOCOUTQ tells the queue (a pty's tells 0; Chunks: the
                                // blocks not yet handed to the adapter)
        long pauseEvery = 0;    // the far end stops taking bytes after every this many
        int pauseMs = 0;        // for this long
        long holdAfter = -1;    // past this many bytes it takes none for good
    };
    explicit SlowPort(const Shape &shape);
    SlowPort(const SlowPort &) = delete;
    SlowPort &operator=(const SlowPort &) = delete;

    // The seam for FdSend_initLine, and a line over it at the port's speed.
    const FdSendIo *io() const { return &io_; }
    void initLine(FdSendLine *line) const { FdSend_initLine(line, -1, shape_.baud, &io_); }

    // Called as bytes go into the queue, with the time (ns) each reaches the far end.
    std::function<void(const char *bytes, const int64_t *arriveNs, size_t n)> onQueued;

    // ns on the virtual clock (finer than its ms), never behind it.
    int64_t nowNs();
    // Moves the virtual clock on to ns.
    void advanceTo(int64_t ns);
    // Bytes taken into the queue, and those that reached the far end by now.
    long taken() const { return taken_; }
    long arrived();
    // When the last byte taken reaches the far end (never, once it holds: INT64_MAX).
    int64_t lastArrivalNs() const { return lastNs_; }
    // When the far end last took a byte before it held the line for good.
    int64_t heldSinceNs() const { return heldNs_; }

private:
    void drain();
    long room();
    // When a writer waiting for room wakes (INT64_MAX: not before the line moves).
    int64_t wakeNs();
    long write(const void *data, size_t n);

    Shape shape_;
    FdSendIo io_;
    int64_t now_ = 0, lastNs_ = 0, heldNs_ = -1;
    long taken_ = 0, gone_ = 0;
    std::deque<int64_t> queue_; // when each queued byte reaches the far end
};
