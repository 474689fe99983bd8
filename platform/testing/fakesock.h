// FakeSock: a scripted phone link for unit tests. recv delivers what the test
// queued (in the chunks it chose, with time-outs, end of stream and link faults
// in between); everything sent and every option set or read is recorded.
// Stands on the Sock interface and the clock (a time-out step waits the receive
// time-out through QelVos_delay, so use QelVos_useVirtualClock in such tests).
//
// Typical use:
//     FakeSock *fs = FakeSock_new();
//     Sock *s = FakeSock_sock(fs);               // hand this to the code under test
//     FakeSock_replyTo(fs, "AT+CGMI\r", "\r\nACME\r\n\r\nOK\r\n");
//     FakeSock_feedText(fs, "\r\nRING\r\n");      // delivered by the next recv
//     ... run the code ...
//     EXPECT_STREQ(FakeSock_sentText(fs), "AT+CGMI\r");
//     FakeSock_delete(fs);
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct FakeSock FakeSock;

QEL_EXPORT FakeSock *FakeSock_new(void);
// Frees the fake. The Sock's own delete slot only records that it was called,
// so code under test may "delete" its link and the test can still inspect it.
QEL_EXPORT void FakeSock_delete(FakeSock *fs);
QEL_EXPORT Sock *FakeSock_sock(FakeSock *fs);
QEL_EXPORT FakeSock *FakeSock_fromSock(Sock *s);

// ---- What recv delivers, in queue order ----
// One chunk: a recv returns at most this chunk (fewer bytes when the caller's
// buffer is smaller; the rest comes with the next recv). Chunks never merge.
QEL_EXPORT void FakeSock_feed(FakeSock *fs, const void *data, int n);
QEL_EXPORT void FakeSock_feedText(FakeSock *fs, const char *text);
// The text as several chunks of at most chunk bytes each.
QEL_EXPORT void FakeSock_feedSplit(FakeSock *fs, const char *text, int chunk);
// The next recv waits the receive time-out (option SOCKOPT_RXTIMEOUT) on the
// clock and answers -12.
QEL_EXPORT void FakeSock_feedTimeout(FakeSock *fs);
// The next recv answers 0: the stream ended.
QEL_EXPORT void FakeSock_feedEnd(FakeSock *fs);
// The next recv answers err (say -71 for a link closed by the peer).
QEL_EXPORT void FakeSock_feedError(FakeSock *fs, int err);
// Queue steps not yet consumed.
QEL_EXPORT int FakeSock_pending(FakeSock *fs);
// What recv answers once the queue is empty: FAKESOCK_IDLE_TIMEOUT (the
// default: as FakeSock_feedTimeout) or any result code (0: end of stream).
enum { FAKESOCK_IDLE_TIMEOUT = 1 };
QEL_EXPORT void FakeSock_setIdle(FakeSock *fs, int result);

// ---- Replies triggered by what is sent ----
// Rules fire in the order added, each once: when the bytes sent since the
// previous rule fired contain trigger, reply is queued as one chunk (nothing is
// queued when reply is NULL or empty).
QEL_EXPORT void FakeSock_replyTo(FakeSock *fs, const char *trigger, const char *reply);
QEL_EXPORT int FakeSock_rulesLeft(FakeSock *fs);
// Called after every accepted send with the bytes taken; it may feed replies.
typedef void (*FakeSockOnSend)(FakeSock *fs, const uint8_t *data, int n, void *ctx);
QEL_EXPORT void FakeSock_onSend(FakeSock *fs, FakeSockOnSend cb, void *ctx);

// ---- Faults ----
// The next send answers err and takes nothing.
QEL_EXPORT void FakeSock_failSend(FakeSock *fs, int err);
// Each send takes at most max bytes (0: no limit).
QEL_EXPORT void FakeSock_setSendMax(FakeSock *fs, int max);
// From now on every send and recv answers err (a dropped link); 0 heals it.
QEL_EXPORT void FakeSock_setLinkFault(FakeSock *fs, int err);
// Results of connect and disconnect (default 0).
QEL_EXPORT void FakeSock_setConnectResult(FakeSock *fs, int result);
QEL_EXPORT void FakeSock_setDisconnectResult(FakeSock *fs, int result);

// ---- What was sent ----
// Every byte accepted so far, in order; *len gets the count. Stays valid until
// the next send or FakeSock_clearSent. The text form is 0-terminated.
QEL_EXPORT const uint8_t *FakeSock_sent(FakeSock *fs, int *len);
QEL_EXPORT const char *FakeSock_sentText(FakeSock *fs);
// The bytes of the i-th accepted send call (0-based); NULL when i is out of range.
QEL_EXPORT const uint8_t *FakeSock_sendAt(FakeSock *fs, int i, int *len);
QEL_EXPORT int FakeSock_sendCount(FakeSock *fs);
QEL_EXPORT void FakeSock_clearSent(FakeSock *fs);

// ---- Options ----
// Every setOpt and getOpt call, in order.
typedef struct FakeSockOpt {
    int set; // 1 setOpt, 0 getOpt
    int level;
    int opt;
    int32_t value; // the value set, or the value answered
    int result;
} FakeSockOpt;
QEL_EXPORT int FakeSock_optCount(FakeSock *fs);
QEL_EXPORT const FakeSockOpt *FakeSock_optAt(FakeSock *fs, int i);
QEL_EXPORT void FakeSock_clearOpts(FakeSock *fs);
// The option's current value: 1 when it was ever set or preset, else 0 (*value 0).
QEL_EXPORT int FakeSock_optValue(FakeSock *fs, int level, int opt, int32_t *value);
// What getOpt answers for an option not set yet (options never set read as 0).
QEL_EXPORT void FakeSock_presetOpt(FakeSock *fs, int level, int opt, int32_t value);
// setOpt and getOpt of this option answer err (0 removes the fault).
QEL_EXPORT void FakeSock_failOpt(FakeSock *fs, int level, int opt, int err);

// ---- Other calls ----
enum { FAKESOCK_OPEN, FAKESOCK_CONNECT, FAKESOCK_DISCONNECT, FAKESOCK_DEL, FAKESOCK_SEND, FAKESOCK_RECV };
// How many times that slot was called.
QEL_EXPORT int FakeSock_calls(FakeSock *fs, int which);

QEL_END_DECLS
