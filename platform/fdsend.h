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

// The calls a send stands on, each answering as its system call does (write:
// the count taken, or -1 with errno). Tests play a port through them on a
// clock of their own.
typedef struct FdSendIo {
    long (*write)(void *ctx, int fd, const void *data, size_t n);
    // Returns once there may be room for more, or after ms.
    void (*wait)(void *ctx, int fd, int ms);
    // Bytes in the kernel's output queue (TIOCOUTQ); < 0 when it cannot tell.
    int (*queued)(void *ctx, int fd);
    int64_t (*nowMs)(void *ctx);
    void *ctx;
} FdSendIo;

// What one descriptor's line was last seen doing, kept from one send to the
// next: what an earlier send handed over may still be crossing the line.
typedef struct FdSendLine {
    int64_t busyUntil; // ms: a healthy line is still sending what left the queue until then
    int64_t lastMoved; // ms: the queue was last seen moving (or starting from empty)
    int32_t queued;    // the output queue at the last look
    int32_t baud;      // the port's speed in bit/s; 0 when it has none (a socket, a pipe)
    int32_t socket;    // 1: a socket, whose queue counts memory, not bytes
    int32_t holds;     // the most the port was seen to hold beyond the queue it shows
    int32_t filling;   // 1: the last write took bytes
    int32_t reserved;
    const FdSendIo *io; // NULL: the system's calls
} FdSendLine;

// A line for fd, nothing sent yet. With io NULL the descriptor's kind is
// looked up; one that is no socket is left non-blocking by each send, which a
// reader that polls first does not notice.
QEL_EXPORT void FdSend_initLine(FdSendLine *line, int fd, int baud, const FdSendIo *io);
// Writes len bytes of data to fd; len when all went. The line counts as
// taking bytes while the kernel's output queue shrinks (or write takes bytes
// where the queue shows none: a pty, a pipe, a socket) and, at the port's
// speed (ten bit times a character), while what already left the queue is
// still on its way (a port that refuses more after it took bytes is taken to
// hold as much as when it was first full), however the kernel hands room
// back (a UART wakes a writer only once its queue is nearly empty, a pty or
// USB adapter in chunks). One that takes nothing for stallMs past that (real
// time; a phone holding CTS low, a port nobody reads) gives -12, however
// much went before; a far end that hung up -71; any other failure -7. The
// count that went goes to sent when it is not NULL. A socket is sent to
// without SIGPIPE.
QEL_EXPORT int FdSend_line(FdSendLine *line, int fd, const void *data, int len, int stallMs, int *sent);
// How long (ms) the line still needs, at the port's speed, for what it was
// handed: what left the queue and is still on its way, and the queue while
// it moves (or has just been filled); 0 once all went, or while the queue
// stands still (a line held by the far end).
QEL_EXPORT int FdSend_busyMs(FdSendLine *line, int fd);
// One send over a line nothing was sent on before.
QEL_EXPORT int FdSend_all(int fd, const void *data, int len, int stallMs, int *sent);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(FdSendLine) == 40 + sizeof(void *), "FdSendLine keeps its layout");
static_assert(offsetof(FdSendLine, queued) == 16 && offsetof(FdSendLine, io) == 40, "FdSendLine keeps its layout");
#endif
