// Test helper: a serial port and the far end of its line, played on the
// virtual clock behind a descriptor of its own: the kernel's output queue,
// the way it hands room back (a UART wakes a writer only once it is nearly
// empty; a pty or USB adapter gives room back in chunks and may show no
// queue at all), a far end that stops taking bytes now and then or for good,
// and when each byte arrives there. A program that links it has the C
// library's write, poll and ioctl defined here: for the port's descriptor
// they play the port (what FdSend stands on), for any other they pass to the
// kernel. Stands on FdSend, the virtual clock (QelVos) and the system calls.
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
    // The ports tests play most: a UART's (a 4 KiB queue that wakes a
    // writer below 256 bytes and shows what it holds) and a pty's written in
    // pieces of at most 256 bytes (20 KiB held, room given back each time
    // its far end has read 512 bytes, no queue shown).
    static Shape uart(int baud);
    static Shape pty(int baud);

    explicit SlowPort(const Shape &shape);
    SlowPort(const SlowPort &) = delete;
    SlowPort &operator=(const SlowPort &) = delete;

    ~SlowPort();

    // The port's descriptor, and a line over it at the port's speed.
    int fd() const { return fd_; }
    void initLine(FdSendLine *line) const { FdSend_initLine(line, fd_, shape_.baud); }

    // Called as bytes go into the queue, with the time (ns) each reaches the far end.
    std::function<void(const char *bytes, const int64_t *arriveNs, size_t n)> onQueued;

    // ns on the virtual clock (finer than its ms), never behind it.
    int64_t nowNs();
    // Moves the virtual clock on to ns.
    void advanceTo(int64_t ns);
    // Bytes taken into the queue, and those that reached the far end by now.
    long taken() const { return taken_; }
    long arrived();
    // How often the output queue was asked for; the most bytes one write offered.
    long queueAsks() const { return asks_; }
    long largestWrite() const { return largestWrite_; }
    // When the last byte taken reaches the far end (never, once it holds: INT64_MAX).
    int64_t lastArrivalNs() const { return lastNs_; }
    // When the far end last took a byte before it held the line for good.
    int64_t heldSinceNs() const { return heldNs_; }

    // The calls on the port's descriptor: write (the count taken, or -1 with
    // errno EAGAIN), a wait for room of at most ms, the output queue it shows.
    long write(const void *data, size_t n);
    void waitRoom(int ms);
    int queued();

private:
    void drain();
    long room();
    // When a writer waiting for room wakes (INT64_MAX: not before the line moves).
    int64_t wakeNs();

    Shape shape_;
    int fd_ = -1;
    int64_t now_ = 0, lastNs_ = 0, heldNs_ = -1;
    long taken_ = 0, gone_ = 0, asks_ = 0, largestWrite_ = 0;
    std::deque<int64_t> queue_; // when each queued byte reaches the far end
};
