// FdSend: every byte of a buffer into a descriptor (a serial port, a pty, a
// socket) without waiting for good on a far end that stopped taking bytes. Stands on POSIX.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// A Sock option (level SOCKOPT_LEVEL, read only) of links over FdSend: ms
// the line still needs for bytes it was handed, as FdSend_busyMs tells. A
// protocol waiting for an answer does not count that time as the peer's
// silence; a link that cannot tell answers an error or 0.
enum { SOCKOPT_TXBUSY = 0x1073 };

// What one descriptor's line was last seen doing, kept from one send to the
// next: what an earlier send handed over may still be crossing the line.
typedef struct FdSendLine {
    int64_t busyUntil; // ms: a healthy line is still sending what it was handed until then
    int64_t lastMoved; // ms: the queue was last seen moving (or starting from empty)
    int32_t queued;    // the output queue when it was last asked (after a write it refused)
    int32_t baud;      // the port's speed in bit/s; 0 when it has none (a socket, a pipe)
    int32_t socket;    // 1: a socket, whose queue counts memory, not bytes
    int32_t holds;     // the most the port was seen to hold beyond the queue it shows
    int32_t filling;   // 1: the last write took bytes (or none was refused yet)
    int32_t unseen;    // bytes written since the queue was last asked
    int32_t queueShown; // 1: the port showed a queue when it refused bytes; -1: it showed
                        // none (a pty); 0: it refused none yet
    // A port that shows no queue tells that its far end reads only by the
    // room it gives back, in steps: the bytes it took in the step under way
    // (-1: it was not seen full since the send began) and in the last two.
    int32_t stepNow;
    int32_t steps[2];
    int32_t busyRest; // the part of a ms (in 1/baud ms) busyUntil does not count yet
} FdSendLine;

// A line for fd, nothing sent yet; the descriptor's kind is looked up. One
// that is no socket is left non-blocking by each send, which a reader that
// polls first does not notice. Sends stand on write (send for a socket),
// poll, the output queue (ioctl TIOCOUTQ) and the suite's clock (QelVos):
// tests play a port behind those calls.
QEL_EXPORT void FdSend_initLine(FdSendLine *line, int fd, int baud);
// Writes len bytes of data to fd; len when all went. What the port takes
// counts as crossing at its speed (ten bit times a character) behind what
// went before. Once it refuses more, its output queue is asked (only then:
// a line that keeps up costs no more calls than the writes): the line counts
// as taking bytes while that queue shrinks (or write takes bytes where it
// shows none: a pty, a pipe, a socket) and while what already left it is
// still on its way (a port that refuses more after it took bytes is taken to
// hold as much as when it was first full), however the kernel hands room
// back (a UART wakes a writer only once its queue is nearly empty, a pty or
// USB adapter in chunks). A port that showed no queue when it refused bytes
// (a pty, which may hold 20 KiB) is written in pieces of at most 256 bytes,
// until then any port with a speed is: its room then comes back each time
// the far end has read about 512 bytes, and what it took counts as on its
// way only until its far end could have read, at the port's speed, as much
// as the largest of its last two room steps gave back (1 KiB until it gave
// room back twice). One that takes nothing for stallMs past that (real
// time; a phone holding CTS low, a port nobody reads) gives -12, however
// much went before; a far end that hung up -71; any other failure -7. The
// count that went goes to sent when it is not NULL. A socket is sent to
// without SIGPIPE.
QEL_EXPORT int FdSend_line(FdSendLine *line, int fd, const void *data, int len, int stallMs, int *sent);
// How long (ms) the line still needs, at the port's speed, for what it was
// handed; 0 once all went. After a write the port refused, the queue is
// asked: 0 while it stands still (a line held by the far end); a port that
// shows none, 0 once its far end could have read what its next room needs.
QEL_EXPORT int FdSend_busyMs(FdSendLine *line, int fd);
// One send over a line nothing was sent on before.
QEL_EXPORT int FdSend_all(int fd, const void *data, int len, int stallMs, int *sent);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(FdSendLine) == 64, "FdSendLine keeps its layout");
static_assert(offsetof(FdSendLine, queued) == 16 && offsetof(FdSendLine, unseen) == 36 &&
                  offsetof(FdSendLine, steps) == 48 && offsetof(FdSendLine, busyRest) == 56,
              "FdSendLine keeps its layout");
#endif
