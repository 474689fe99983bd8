// ZMODEM file transfer, one file a session, over a phone link's Sock (send and
// recv only). Stands on Sock, AbsFile, StrBuf, CRC-32, the clock and the log.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/strbuf.h"

QEL_BEGIN_DECLS

enum {
    ZM_FILE_MAX = 16 * 1024 * 1024, // largest file either side moves (-201 beyond)
    ZM_NAME_MAX = 255,              // bytes of a received name kept
    ZM_SUBPACKET = 1024,            // data bytes a subpacket the sender streams
    ZM_SUBPACKET_MAX = 8192,        // largest subpacket the receiver accepts
    ZM_RXTIMEOUT_MS = 10000,        // the link's receive time-out during a session (restored after)
    ZM_RETRIES = 4,                 // a header resent this often without an answer: -12
    ZM_CRC_RETRIES = 20             // garbled frames in a row before -41 (as rz: the sender's own
                                    // limit on resend requests ends a hopeless line first)
};

// Sends the bytes of src from its position to its end as one file. Only the
// last component of name (after '/' or '\') goes out; an empty one, "." or ".."
// is refused (-81) before anything is sent. 0 when the receiver took the file.
// Link faults pass; no valid header from the receiver for (ZM_RETRIES + 1)
// receive time-outs once a request of ours could reach it, whatever the line
// carries meanwhile: -12 (time in which our bytes still cross a slow line,
// as the link's SOCKOPT_TXBUSY of platform/fdsend.h tells, is no silence,
// and a receiver taking in a stream owes no answer between requests); a
// line that takes no byte of a write for a receive time-out past what it
// still has to send is a link fault too (-12 over Qel232); the receiver
// cancelling or skipping: -9; garbled frames past the retries: -41; more
// than ZM_FILE_MAX bytes: -201. On a failure the session is cancelled (10
// CAN, 10 BS) before returning, unless the line took none of our last write.
// While streaming it asks for an ACK (ZCRCQ) every few KiB.
QEL_EXPORT int Zm_tx(Sock *sock, const char *name, AbsFile *src);

// Receives one file into sink (written at its position). The name the sender
// gave (at most ZM_NAME_MAX bytes, never used as a path) goes to name when it
// is not NULL. Bytes before the first header ("rz\r", a modem's "OK") are
// skipped. 0 when the whole file arrived; errors as Zm_tx; a sender that ends
// the session without a file: -9.
QEL_EXPORT int Zm_rx(Sock *sock, StrBuf *name, AbsFile *sink);

// The receive time-out sessions set on the link (ZM_RXTIMEOUT_MS until
// changed; tests over real links shorten it). Returns the previous value;
// ms <= 0 only reads it.
QEL_EXPORT int Zm_setRxTimeout(int ms);

// CRC-16 of ZMODEM headers and subpackets (polynomial 0x1021, start 0, as
// XMODEM): Zm_crc16(0, "123456789", 9) == 0x31C3.
QEL_EXPORT uint16_t Zm_crc16(uint16_t crc, const void *data, int n);

QEL_END_DECLS
