// AtTe: the AT command terminal of one phone link: sends commands, reads replies
// line by line, dispatches unsolicited result codes and recovers a silent link.
// Stands on Sock, AbsFileSock, StrBuf and the AT lexers.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// The terminal has no object header; its first field is the link's socket
// (mode-switch sockets rely on that), everything else is private.
typedef struct AtTe AtTe;

// Handler of an unsolicited result code. line is the terminal's own buffer: a
// handler that reads from the terminal itself must copy it first.
typedef void (*AtTeHandler)(void *owner, const char *line);

enum {
    ATTE_EVENTS = 8,      // unsolicited table entries
    ATTE_CMD_BUF = 64,    // commands up to 60 characters go out in one send
    ATTE_REPLY_BUF = 256, // reply buffer of AtTe_recvRsp without a caller buffer
    ATTE_LINE_MAX = 8192  // a line that grows past this without CR is refused (-92)
};

// Creation and control.
QEL_EXPORT AtTe *AtTe_new(Sock *sock);
QEL_EXPORT void AtTe_delete(AtTe *te);
QEL_EXPORT Sock *AtTe_getSock(AtTe *te);
// The link for a binary protocol that starts right after a final result (a
// phone sends "OK" and its first ZMODEM bytes in one write): recv first hands
// on what the terminal read past the last line, then reads the link; every
// other operation is the link's. Lives as long as the terminal; its delete
// does nothing.
QEL_EXPORT Sock *AtTe_getRawSock(AtTe *te);
// Drops whatever the terminal holds unread (after a binary transfer, whose
// leftovers are no reply). Returns the number of bytes dropped.
QEL_EXPORT int AtTe_dropInput(AtTe *te);
QEL_EXPORT int AtTe_enable(AtTe *te);
QEL_EXPORT int AtTe_disable(AtTe *te);
// Sets the link's receive time-out to ms; the previous value goes to *old (may be NULL).
QEL_EXPORT int AtTe_setRxTimeout(AtTe *te, int ms, int *old);
QEL_EXPORT int AtTe_setEcho(AtTe *te, int on);
// Returns the previous echo-get mode.
QEL_EXPORT int AtTe_setEchoGet(AtTe *te, int on);
// Registers a handler for an unsolicited result code (kept whole, any length:
// a line is taken only when it is that code); 0, or -201 when all entries are taken.
QEL_EXPORT int AtTe_regCeEventHandle(AtTe *te, const char *prefix, void *owner, AtTeHandler handler);
QEL_EXPORT int AtTe_unregCeEventHandle(AtTe *te, const char *prefix);

// The interface manager of the objects sharing the link (may be NULL): a
// command that resets the phone (Z, &F) makes the next user re-establish its
// state (ItfMng_forget).
struct ItfMng;
QEL_EXPORT void AtTe_setItfMng(AtTe *te, struct ItfMng *mng);

// Sending. AtTe_sendCmd puts "AT" before and CR after the command and refuses
// (-81) a command holding CR, LF, Ctrl-Z or ESC: those would end it early or
// start another one.
QEL_EXPORT int AtTe_sendCmd(AtTe *te, const char *cmd);
QEL_EXPORT int AtTe_sendData(AtTe *te, const void *data, int n);
QEL_EXPORT int AtTe_sendBin(AtTe *te, const void *data, int n);

// Receiving. errPrefix is the text before " ERROR" of a numbered error
// ("+CME", "+CMS") or NULL. Line readers answer 1 for a final result, 2 for any
// other line, < 0 for a link error.
QEL_EXPORT int AtTe_recvFrmLine(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *isOk, int *errNo);
QEL_EXPORT int AtTe_recvFrmLineExt(AtTe *te, const char *errPrefix, int reserved, char *buf, int size, int *len,
                                   int *isOk, int *errNo);
QEL_EXPORT int AtTe_recvFrmLineExt2(AtTe *te, const char *errPrefix, int reserved, int keepOpt, char *buf, int size,
                                    int *len, int *isOk, int *errNo);
QEL_EXPORT int AtTe_recvFrmLineExt3(AtTe *te, const char *errPrefix, int skipEmpty, char *buf, int size, int *len,
                                    int *isOk, int *errNo);
QEL_EXPORT int AtTe_recvFrmLineExt4(AtTe *te, const char *errPrefix, int reserved, int keepOpt, int stopAtCr, char *buf,
                                    int size, int *len, int *isOk, int *errNo);
// Copies min(size, line length) bytes without terminator; *len is the full length.
QEL_EXPORT int AtTe_recvFrmLineRaw(AtTe *te, const char *errPrefix, int reserved, char *buf, int size, int *len,
                                   int *isOk, int *errNo);
// The next line as data the command asked for (the text line of a message
// after its header): never taken by an unsolicited-result handler, however it
// begins, and never read as a final result; an empty line comes back with
// len 0. 2, or < 0 a link error.
QEL_EXPORT int AtTe_recvFrmData(AtTe *te, char *buf, int size, int *len);
// One reply frame byte for byte: a final result (1), an information line with
// a header ("+XXX:", "^XXX:", "*XXX:", "$XXX:") joined by CR LF to the data line
// that follows it (2), or any other single line (2). A final result met where
// the data line was expected is kept for the next read.
QEL_EXPORT int AtTe_recvFrmWhole(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *isOk, int *errNo);
// Every line up to and including the final result into buf (NULL: the reply
// buffer): 0 for OK, -9 for an error result, < 0 a link error.
QEL_EXPORT int AtTe_recvRsp(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *errNo);
QEL_EXPORT int AtTe_recvRspExt(AtTe *te, int keepOpt, const char *errPrefix, char *buf, int size, int *len, int *errNo);
// 0 when the next line equals text (a prompt such as "> " ends it without CR LF), else -9.
QEL_EXPORT int AtTe_waitUntil(AtTe *te, const char *text, const char *errPrefix, int *errNo);
// 1 or 0; the collected text into buf when given.
QEL_EXPORT int AtTe_recvUntil(AtTe *te, const char *endText, char *buf, int size);
// n raw bytes into sink (an AbsFile), in binary mode.
struct AbsFile;
QEL_EXPORT int AtTe_recvBin(AtTe *te, struct AbsFile *sink, int n);

// Command and reply in one call.
QEL_EXPORT int AtTe_setAny(AtTe *te, const char *cmd, const char *errPrefix, int *errNo);
// Echo-tolerant: 1 for OK, -9 for an error result (errNo set), < 0 a link error.
QEL_EXPORT int AtTe_setAnyExt(AtTe *te, const char *cmd, const char *errPrefix, int *errNo);
// The same exchange told apart: 0 for OK, -9 for an error result, < 0 a link error.
QEL_EXPORT int AtTe_setAnyEcho(AtTe *te, const char *cmd, const char *errPrefix, int *errNo);
QEL_EXPORT int AtTe_getAny(AtTe *te, const char *cmd, const char *rspPrefix, const char *errPrefix, char *out, int size,
                           int reserved);
QEL_EXPORT int AtTe_getAnyTrim(AtTe *te, const char *cmd, const char *rspPrefix, const char *errPrefix, char *out,
                               int size, int reserved);
QEL_EXPORT int AtTe_getAnyWord(AtTe *te, const char *cmd, const char *rspPrefix, const char *errPrefix, char *out,
                               int size, int reserved);
QEL_EXPORT int AtTe_getAnyExt(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix,
                              char *out, int size, int reserved);
QEL_EXPORT int AtTe_getAnyTrimExt(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix,
                                  char *out, int size, int reserved);
QEL_EXPORT int AtTe_getAnyWordExt(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix,
                                  char *out, int size, int reserved);
// Probes the link with bare "AT" up to tries times at an ms receive time-out:
// 0 when the phone answered, else the last error.
QEL_EXPORT int AtTe_testLink(AtTe *te, int ms, int tries);

// Text from outside (a host, a PIM, a file name) placed inside a command.
// 1 when the n bytes (n < 0: up to the terminator) hold no double quote, CR,
// LF, Ctrl-Z or ESC, the bytes that would end a quoted argument, the command
// line or a message, or start another command.
QEL_EXPORT int AtTe_isArgSafe(const char *text, int n);
// snprintf for commands: every %s and %c argument must pass AtTe_isArgSafe,
// and the whole command must fit; otherwise -81 and out is emptied. Returns the
// command length.
QEL_EXPORT int AtTe_fmtCmd(char *out, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A personal identifier (IMEI, IMSI, serial number) made fit for the log: its
// first five characters, the rest as '*'. Returns out.
QEL_EXPORT char *AtTe_maskId(const char *id, char *out, int size);

QEL_END_DECLS
