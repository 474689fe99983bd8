// AtTe: the AT command terminal of one phone link: sends commands, reads replies
// line by line, dispatches unsolicited result codes and recovers a silent link.
// Stands on Sock, AbsFileSock, StrBuf and the AT lexers.
#include "base/at/atte.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/bnflex.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "base/strutil.h"
#include "base/stdout.h"

namespace {

const int CR = 13;
const int LF = 10;

// A result code is matched whole ("NO CARRIER" never by "NO CARR"), so the
// table keeps the code as registered, whatever its length.
struct Event {
    std::string prefix; // empty: free
    void *owner = nullptr;
    AtTeHandler handler = nullptr;
};

} // namespace

struct AtTe {
    Sock *sock; // first field: mode-switch sockets rely on it
    AbsFile *rx;
    int enabled;
    StrBuf *line;
    char reply[ATTE_REPLY_BUF];
    char cmd[ATTE_CMD_BUF];
    Event events[ATTE_EVENTS];
    int recovering;
    int echoGet;
    // Bytes handed back to the readers before the link: one pushed-back byte
    // and a line a frame reader read too far.
    int pushed;
    std::string pending;
    size_t pendingPos;
    // Final results still owed by exchanges a time-out cut short: they must be
    // drained before the next command, or a late answer would be taken for
    // the next command's.
    int owed;
    // Set when the last recovery resynchronised the link: nothing of the
    // interrupted exchange is left to read.
    int resynced;
    // Told when a command resets the phone's state.
    ItfMng *itfMng = nullptr;
    // Set while a line the command asked for is read as data: a message text
    // may begin like an unsolicited result code and must not be taken.
    int noDispatch;
    // The link seen by a binary protocol: read-ahead first (AtTe_getRawSock).
    Sock raw;
};

namespace {

void drainOwed(AtTe *te, int ms);

// Reading a byte: end of data is a closed link; a receive time-out outside a
// probe starts one.
int readByte(AtTe *te) {
    if (te->pushed >= 0) {
        int c = te->pushed;
        te->pushed = -1;
        return c;
    }
    if (te->pendingPos < te->pending.size()) return (unsigned char)te->pending[te->pendingPos++];
    int c = AbsFile_getc(te->rx);
    if (c == ERR_EOF) c = ERR_CLOSED;
    if (c >= 0 || !NetUtil_isFaultErr(c)) return c;
    if (c != ERR_TIMEOUT || te->recovering > 0) return c;
    Stdout_printf("AtTe fault err(%d), recover!!!!!!!!!!!!! (%ld)\n", c, (long)clock());
    te->pending.clear();
    te->pendingPos = 0;
    int fr = AbsFile_flush(te->rx);
    if (fr < 0) return fr;
    te->owed += 1; // the interrupted exchange may still answer
    te->recovering++;
    int r = AtTe_testLink(te, 1000, 3);
    te->recovering--;
    if (r == 0) {
        te->resynced = 1;
        return ERR_REFUSED;
    }
    return ERR_TIMEOUT;
}

void unread(AtTe *te, int c) { te->pushed = c; }

// ---- the raw view ----
AtTe *rawOwner(Sock *s) { return static_cast<AtTe *>(s->impl); }
void rawDel(Sock *) {}
int rawOpen(Sock *s, void *arg) { return rawOwner(s)->sock->open(rawOwner(s)->sock, arg); }
int rawConnect(Sock *s, int a, int b, int c) { return rawOwner(s)->sock->connect(rawOwner(s)->sock, a, b, c); }
int rawDisconnect(Sock *s) { return rawOwner(s)->sock->disconnect(rawOwner(s)->sock); }
int rawSend(Sock *s, const void *d, int n, int f) { return rawOwner(s)->sock->send(rawOwner(s)->sock, d, n, f); }
int rawGetOpt(Sock *s, int l, int o, void *v, int n) { return rawOwner(s)->sock->getOpt(rawOwner(s)->sock, l, o, v, n); }
int rawSetOpt(Sock *s, int l, int o, const void *v, int n) {
    return rawOwner(s)->sock->setOpt(rawOwner(s)->sock, l, o, v, n);
}
int rawRecv(Sock *s, void *buf, int size, int flags) {
    AtTe *te = rawOwner(s);
    if (size <= 0) return ERR_ARG;
    uint8_t *out = static_cast<uint8_t *>(buf);
    int n = 0;
    if (te->pushed >= 0) {
        out[n++] = static_cast<uint8_t>(te->pushed);
        te->pushed = -1;
    }
    size_t left = te->pending.size() - te->pendingPos;
    if (n < size && left) {
        size_t k = std::min(left, static_cast<size_t>(size - n));
        memcpy(out + n, te->pending.data() + te->pendingPos, k);
        te->pendingPos += k;
        n += static_cast<int>(k);
    }
    if (n < size && AbsFileSock_pending(te->rx) > 0) {
        int r = AbsFile_read(te->rx, out + n, size - n);
        if (r > 0) n += r;
    }
    if (n > 0) return n;
    return te->sock->recv(te->sock, buf, size, flags);
}
void rawInit(AtTe *te) {
    te->raw = Sock{};
    te->raw.impl = te;
    te->raw.del = rawDel;
    te->raw.open = rawOpen;
    te->raw.connect = rawConnect;
    te->raw.disconnect = rawDisconnect;
    te->raw.send = rawSend;
    te->raw.recv = rawRecv;
    te->raw.getOpt = rawGetOpt;
    te->raw.setOpt = rawSetOpt;
    qel_sockTrapReserved(te->raw);
}

void lineClear(AtTe *te) { StrBuf_clear(te->line); }

// Appends one byte; a peer that never ends its line must not make the buffer
// grow without bound.
int lineAppend(AtTe *te, int c) {
    if (StrBuf_len(te->line) >= ATTE_LINE_MAX) {
        Stdout_printf("AtTe: line longer than %d bytes without CR, dropped\n", ATTE_LINE_MAX);
        lineClear(te);
        return ERR_FORMAT;
    }
    StrBuf_appendChar(te->line, c);
    return 0;
}

const char *lineText(AtTe *te) { return StrBuf_buf(te->line) ? StrBuf_buf(te->line) : ""; }
int lineLen(AtTe *te) { return StrBuf_len(te->line); }

bool lineEquals(AtTe *te, const char *match) {
    return match && lineLen(te) == (int)strlen(match) && memcmp(lineText(te), match, lineLen(te)) == 0;
}

// The line is the result code a prefix names, not a data line that merely
// starts with its letters ("ring.mid | F | 8192" in a listing is no RING): the
// code ends the line ("RING") or its values follow a colon ("+CMTI: ..."). A
// prefix that holds its own colon has named the code already.
bool isCode(const char *text, const char *prefix, int n) {
    if (StrUtil_strincmp(text, prefix, n) != 0) return false;
    if (strchr(prefix, ':')) return true;
    const char *rest = text + n;
    while (*rest == ' ' || *rest == '\t') rest++;
    return *rest == 0 || *rest == ':';
}

// An unsolicited result code: the first registered prefix whose code the line
// is takes it, and the line is consumed whether or not it has a handler.
bool dispatch(AtTe *te) {
    if (te->noDispatch) return false;
    const char *text = lineText(te);
    for (Event &e : te->events) {
        int n = (int)e.prefix.size();
        if (n == 0 || !isCode(text, e.prefix.c_str(), n)) continue;
        Stdout_printf("AtTe: rx async RSP: (%s)\n", text);
        if (e.handler) e.handler(e.owner, text);
        return true;
    }
    return false;
}

// Line reader: CR LF ends a line; a CR followed by something else is the end
// of an echo (dropped, or kept in echo-get mode).
int readLine(AtTe *te, const char *match, int skipEmpty) {
    lineClear(te);
    for (;;) {
        int c = readByte(te);
        if (c < 0) return c;
        if (c != CR) {
            int r = lineAppend(te, c);
            if (r < 0) return r;
            if (lineEquals(te, match)) return 0;
            continue;
        }
        int n = readByte(te);
        if (n < 0) return n;
        if (n == LF) {
            if (lineLen(te) == 0) {
                if (!skipEmpty) return 0;
                continue;
            }
            if (dispatch(te)) {
                lineClear(te);
                continue;
            }
            return 0;
        }
        unread(te, n);
        if (lineLen(te) == 0)
            Stdout_printf("AtTe(%d): rx a null echo, ignore\n", 406);
        else if (!te->echoGet)
            lineClear(te);
    }
}

// CR line reader: LF alone is ignored, and with stopAtCr the line ends at its CR.
int readCrLine(AtTe *te, const char *match, int keepOpt, int stopAtCr) {
    lineClear(te);
    bool pending = false;
    for (;;) {
        int c = readByte(te);
        if (c < 0) return c;
        if (c == LF) continue;
        if (c == CR) {
            int n = readByte(te);
            if (n < 0) return n;
            if (pending) {
                if (n != LF) unread(te, n);
                return 0;
            }
            if (n != LF) {
                Stdout_printf("AtTe(%d): rx a null echo, ignore\n", 491);
                unread(te, n);
            }
            continue;
        }
        pending = false;
        for (;;) {
            int r = lineAppend(te, c);
            if (r < 0) return r;
            if (lineEquals(te, match)) return 0;
            c = readByte(te);
            if (c < 0) return c;
            if (c == CR) break;
        }
        if (stopAtCr) return 0;
        int n = readByte(te);
        if (n < 0) return n;
        if (n == LF) {
            if (dispatch(te)) {
                lineClear(te);
                continue;
            }
            return 0;
        }
        unread(te, n);
        if (te->echoGet) {
            if (keepOpt) {
                pending = true;
                continue;
            }
            int r = lineAppend(te, CR);
            return r < 0 ? r : 0;
        }
        lineClear(te);
    }
}

// A numbered error's number; a phone's overlong one is bounded, not wrapped.
int errNumber(const char *p) {
    while (*p == ':' || *p == ' ' || *p == '\t') p++;
    long long no = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (no <= INT_MAX) no = no * 10 + (*p - '0');
    return no > INT_MAX ? INT_MAX : (int)no;
}

// "+XXX ERROR" at the start of the line, the name one word: an error result in
// a form the command did not ask for. Text inside a line ("Bob ERROR: x" in a
// contact or a message) is never one.
bool otherNumberedError(const char *line) {
    if (line[0] != '+') return false;
    size_t n = 1 + strcspn(line + 1, " \t,\":");
    if (n == 1 || line[n] != ' ' || StrUtil_strincmp(line + n, " ERROR", 6) != 0) return false;
    char after = line[n + 6];
    return after == 0 || after == ':' || after == ' ';
}

// Z and &F (V.250), with or without a profile number: the phone drops the
// character set, modes and storages every object chose.
bool isReset(const char *cmd) {
    const char *p = cmd;
    if (*p == 'Z' || *p == 'z')
        p++;
    else if (p[0] == '&' && (p[1] == 'F' || p[1] == 'f'))
        p += 2;
    else
        return false;
    while (*p >= '0' && *p <= '9') p++;
    return *p == 0;
}

// Final result test of a complete line: final results are whole lines.
bool isFinal(const char *line, const char *errPrefix, int *isOk, int *errNo) {
    // V.250 result codes a command can end with besides OK and ERROR.
    static const char *const kFailures[] = {"ERROR", "NO CARRIER", "NO DIALTONE", "BUSY", "NO ANSWER"};
    int ok = 0, no = 0;
    bool fin = false;
    char pattern[32] = "";
    if (errPrefix && errPrefix[0] && strlen(errPrefix) < 9) snprintf(pattern, sizeof pattern, "%s ERROR", errPrefix);
    if (StrUtil_stricmp(line, "OK") == 0) {
        fin = true;
        ok = 1;
    } else if (pattern[0] && StrUtil_strincmp(line, pattern, (int)strlen(pattern)) == 0) {
        no = errNumber(line + strlen(pattern));
        fin = true;
    } else if (otherNumberedError(line)) {
        Stdout_printf("Detect Un-comp imp of phone: %s\n", line);
        fin = true;
    } else {
        for (const char *f : kFailures)
            if (StrUtil_stricmp(line, f) == 0) fin = true;
    }
    if (fin) {
        if (isOk) *isOk = ok;
        if (errNo) *errNo = no;
    }
    return fin;
}

// Copies the line into buf, bounded and terminated; the bytes copied.
int copyLine(AtTe *te, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = lineLen(te) < size - 1 ? lineLen(te) : size - 1;
    memcpy(buf, lineText(te), n);
    buf[n] = 0;
    return n;
}

// The line read last as a frame's end: 1 and its result when it is a final
// result, 2 (and zeros) when more lines follow.
int finalOf(AtTe *te, const char *errPrefix, int *isOk, int *errNo) {
    int ok = 0, no = 0;
    bool fin = isFinal(lineText(te), errPrefix, &ok, &no);
    if (isOk) *isOk = fin ? ok : 0;
    if (errNo) *errNo = fin ? no : 0;
    return fin ? 1 : 2;
}

int finish(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *isOk, int *errNo) {
    int n = copyLine(te, buf, size);
    if (len) *len = n;
    return finalOf(te, errPrefix, isOk, errNo);
}

// Sends the whole block; 0 from the link counts as a lost link.
int sendAll(AtTe *te, const void *data, int n) {
    int r = te->sock->send(te->sock, data, n, 0);
    if (r == 0 && n > 0) return ERR_NOLINK;
    return r;
}

struct RawMode {
    AtTe *te;
    int32_t raw = 0, aux = 0;
    // A link without these options just carries the bytes as they are.
    explicit RawMode(AtTe *t) : te(t) {
        Sock *s = te->sock;
        if (Sock_getOptInt(s, SOCKOPT_RAW, &raw) < 0) raw = 0;
        if (Sock_getOptInt(s, SOCKOPT_RAWAUX, &aux) < 0) aux = 0;
        Sock_setOptInt(s, SOCKOPT_RAW, 1);
        Sock_setOptInt(s, SOCKOPT_RAWAUX, 0);
    }
    ~RawMode() {
        Sock_setOptInt(te->sock, SOCKOPT_RAW, raw);
        Sock_setOptInt(te->sock, SOCKOPT_RAWAUX, aux);
    }
};

// Reads the rest of a reply into the reply buffer after an answer line.
int rspTail(AtTe *te, const char *errPrefix, int *errNo) {
    int len = 0;
    return AtTe_recvRsp(te, errPrefix, te->reply, sizeof te->reply, &len, errNo);
}

// A reply line is text: control bytes other than TAB never belong to one.
bool isNoise(const char *line) {
    for (const unsigned char *p = (const unsigned char *)line; *p; p++)
        if ((*p < 0x20 && *p != '\t') || *p == 0x7F) return true;
    return false;
}

bool startsWithAt(const char *s) { return (s[0] == 'A' || s[0] == 'a') && (s[1] == 'T' || s[1] == 't'); }

int getAnyCore(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix, char *out,
               int size) {
    if (out && size > 0) out[0] = 0;
    int old = te->echoGet;
    if (echoGet) te->echoGet = 1;
    int result;
    int r = AtTe_sendCmd(te, cmd);
    if (r < 0) {
        result = r;
        goto done;
    }
    {
        int len = 0, isOk = 0, errNo = 0;
        bool haveLine = false;
        if (echoGet) {
            // The echo of the command comes first. A phone with echo off
            // answers at once: a first line that is not the echo is the answer.
            r = readCrLine(te, nullptr, 0, 0);
            if (r >= 0 && !startsWithAt(lineText(te))) haveLine = true;
        }
        if (r >= 0 && !haveLine) {
            r = AtTe_recvFrmLine(te, errPrefix, out, size, &len, &isOk, &errNo);
        } else if (r >= 0) {
            r = finish(te, errPrefix, out, size, &len, &isOk, &errNo);
        }
        // Line noise (a cable plugged in, a phone waking up) is no answer.
        while (r == 2 && isNoise(lineText(te))) {
            Stdout_printf("AtTe: noise line dropped (%d bytes)\n", lineLen(te));
            r = AtTe_recvFrmLine(te, errPrefix, out, size, &len, &isOk, &errNo);
        }
        if (r == 1) {
            result = ERR_REFUSED;
        } else if (r == 2) {
            if (rspPrefix && rspPrefix[0] && out && StrUtil_strincmp(out, rspPrefix, (int)strlen(rspPrefix)) == 0) {
                char *p = out + strlen(rspPrefix);
                while (*p == ' ' || *p == '\t') p++;
                memmove(out, p, strlen(p) + 1);
            }
            int t = rspTail(te, errPrefix, &errNo);
            result = t == 0 ? (out ? (int)strlen(out) : 0) : t;
        } else if (NetUtil_isFaultErr(r)) {
            result = r;
        } else if (te->resynced) {
            // The recovery already read what the phone still owed.
            result = ERR_REFUSED;
        } else {
            int t = rspTail(te, errPrefix, &errNo);
            result = t == 0 ? ERR_REFUSED : t;
        }
    }
done:
    te->echoGet = old;
    if (result < 0 && out && size > 0) out[0] = 0;
    return result;
}

int trimOut(int r, char *out) {
    if (r < 0 || !out) return r;
    StrUtil_strtrimSet(out, " \t");
    return (int)strlen(out);
}

// Replaces out by its first word or quoted string.
int firstWord(int r, char *out, int size) {
    if (r < 0 || !out) return r;
    AbsFile *src = AbsFileMem_new(out, (int)strlen(out), (int)strlen(out), 0);
    StrBuf *tok = StrBuf_new(64);
    if (!src || !tok) {
        if (src) AbsFileMem_delete(src);
        if (tok) StrBuf_delete(tok);
        out[0] = 0;
        return ERR_NOMEM;
    }
    int t = BnfLex_get1(src, tok, nullptr);
    std::string word = (t == 256 || t == 257) && StrBuf_buf(tok) ? StrBuf_buf(tok) : "";
    AbsFileMem_delete(src);
    StrBuf_delete(tok);
    snprintf(out, size, "%s", word.c_str());
    return (int)strlen(out);
}

// Send, drop the echo (the first line, read up to its CR), then read such
// lines up to the final result: 1 for a final result, isOk telling which.
int setAnyEcho(AtTe *te, const char *cmd, const char *errPrefix, int *errNo, int *isOk) {
    int r = AtTe_sendCmd(te, cmd);
    if (r < 0) return r;
    int len = 0;
    // A phone with echo off answers at once, and that answer must not be dropped.
    r = AtTe_recvFrmLineExt4(te, errPrefix, 0, 0, 1, te->reply, sizeof te->reply, &len, isOk, errNo);
    while (r == 2) r = AtTe_recvFrmLineExt4(te, errPrefix, 0, 0, 1, te->reply, sizeof te->reply, &len, isOk, errNo);
    return r;
}

// Serial numbers and subscriber identities come back as words of digits:
// such a word goes to the log masked.
void logWord(const char *format, const char *word) {
    int digits = 0;
    for (const char *p = word; *p; p++) digits += *p >= '0' && *p <= '9';
    char masked[ATTE_REPLY_BUF];
    Stdout_printf(format, digits >= 10 ? AtTe_maskId(word, masked, sizeof masked) : word);
}

void drainOwed(AtTe *te, int ms) {
    // Reads whole lines until every owed final result has come or the link
    // stays quiet for ms; whatever was still owed then is given up.
    int32_t old = 0;
    bool timeoutSet = ms > 0 && Sock_getOptInt(te->sock, SOCKOPT_RXTIMEOUT, &old) >= 0 &&
                      Sock_setOptInt(te->sock, SOCKOPT_RXTIMEOUT, ms) >= 0;
    te->recovering++;
    while (te->owed > 0) {
        if (readLine(te, nullptr, 1) < 0) break;
        if (isFinal(lineText(te), nullptr, nullptr, nullptr)) {
            Stdout_printf("AtTe: dropped a late reply (%s)\n", lineText(te));
            te->owed--;
        }
    }
    te->recovering--;
    te->owed = 0;
    lineClear(te);
    if (timeoutSet) Sock_setOptInt(te->sock, SOCKOPT_RXTIMEOUT, old);
}

} // namespace

QEL_BEGIN_DECLS

AtTe *AtTe_new(Sock *sock) {
    AtTe *te = new (std::nothrow) AtTe();
    if (!te) return nullptr;
    te->sock = sock;
    te->rx = AbsFileSock_new(sock, 256, 0);
    te->line = StrBuf_new(512);
    if (!te->rx || !te->line) {
        AtTe_delete(te);
        return nullptr;
    }
    StrBuf_growOn(te->line);
    rawInit(te);
    te->enabled = 1;
    te->pushed = -1;
    memcpy(te->cmd, "AT", 2);
    return te;
}

void AtTe_delete(AtTe *te) {
    if (!te) return;
    if (te->line) StrBuf_delete(te->line);
    if (te->rx) AbsFileSock_delete(te->rx);
    delete te;
}

Sock *AtTe_getSock(AtTe *te) { return te->sock; }

Sock *AtTe_getRawSock(AtTe *te) { return te ? &te->raw : nullptr; }

int AtTe_dropInput(AtTe *te) {
    if (!te) return 0;
    int n = (te->pushed >= 0 ? 1 : 0) + static_cast<int>(te->pending.size() - te->pendingPos);
    te->pushed = -1;
    te->pending.clear();
    te->pendingPos = 0;
    int held = AbsFileSock_pending(te->rx);
    if (held > 0) {
        std::vector<uint8_t> skip(static_cast<size_t>(held));
        AbsFile_read(te->rx, skip.data(), held);
        n += held;
    }
    return n;
}

int AtTe_enable(AtTe *te) {
    te->enabled = 1;
    return 0;
}

int AtTe_disable(AtTe *te) {
    te->enabled = 0;
    return 0;
}

int AtTe_setRxTimeout(AtTe *te, int ms, int *old) {
    if (!te->enabled) return ERR_DISABLED;
    int32_t prev = 0;
    int r = Sock_getOptInt(te->sock, SOCKOPT_RXTIMEOUT, &prev);
    if (r < 0) return r;
    r = Sock_setOptInt(te->sock, SOCKOPT_RXTIMEOUT, ms);
    if (r < 0) return r;
    if (old) *old = prev;
    return prev;
}

int AtTe_setEcho(AtTe *te, int on) {
    int errNo = 0;
    return AtTe_setAny(te, on == 1 ? "E1" : "E0", nullptr, &errNo);
}

int AtTe_setEchoGet(AtTe *te, int on) {
    int old = te->echoGet;
    te->echoGet = on;
    return old;
}

int AtTe_regCeEventHandle(AtTe *te, const char *prefix, void *owner, AtTeHandler handler) {
    for (Event &e : te->events) {
        if (!e.prefix.empty()) continue;
        try {
            e.prefix = prefix ? prefix : "";
        } catch (const std::bad_alloc &) {
            return ERR_NOMEM;
        }
        e.owner = owner;
        e.handler = handler;
        return 0;
    }
    return ERR_FULL;
}

int AtTe_unregCeEventHandle(AtTe *te, const char *prefix) {
    for (Event &e : te->events) {
        if (!e.prefix.empty() && prefix && StrUtil_stricmp(e.prefix.c_str(), prefix) == 0) {
            e.prefix.clear();
            e.owner = nullptr;
            e.handler = nullptr;
        }
    }
    return 0;
}

void AtTe_setItfMng(AtTe *te, ItfMng *mng) {
    if (te) te->itfMng = mng;
}

int AtTe_sendCmd(AtTe *te, const char *cmd) {
    if (!te->enabled) return ERR_DISABLED;
    if (!cmd) cmd = "";
    int n = (int)strlen(cmd);
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)cmd[i];
        if (c == CR || c == LF || c == 0x1A || c == 0x1B) {
            Stdout_printf("AtTe: command holds a control byte 0x%02X, refused\n", c);
            return ERR_ARG;
        }
    }
    if (te->owed > 0 && te->recovering == 0) drainOwed(te, 200);
    te->resynced = 0;
    if (isReset(cmd)) ItfMng_forget(te->itfMng);
    if (n + 4 > ATTE_CMD_BUF) {
        int r = sendAll(te, "AT", 2);
        if (r <= 0) return r < 0 ? r : ERR_NOLINK;
        r = sendAll(te, cmd, n);
        if (r <= 0) return r < 0 ? r : ERR_NOLINK;
        r = sendAll(te, "\r", 1);
        if (r <= 0) return r < 0 ? r : ERR_NOLINK;
        return n;
    }
    memcpy(te->cmd + 2, cmd, n);
    te->cmd[n + 2] = '\r';
    int r = sendAll(te, te->cmd, n + 3);
    return r < 0 ? r : n;
}

int AtTe_sendData(AtTe *te, const void *data, int n) {
    if (!te->enabled) return ERR_DISABLED;
    if (n < 1) n = data ? (int)strlen((const char *)data) : 0;
    return sendAll(te, data, n);
}

int AtTe_sendBin(AtTe *te, const void *data, int n) {
    if (!te->enabled) return ERR_DISABLED;
    if (n < 1) n = data ? (int)strlen((const char *)data) : 0;
    RawMode raw(te);
    return sendAll(te, data, n);
}

int AtTe_recvFrmLineExt3(AtTe *te, const char *errPrefix, int skipEmpty, char *buf, int size, int *len, int *isOk,
                         int *errNo) {
    if (!te->enabled) return ERR_DISABLED;
    int r = readLine(te, nullptr, skipEmpty);
    if (r < 0) return r;
    return finish(te, errPrefix, buf, size, len, isOk, errNo);
}

int AtTe_recvFrmData(AtTe *te, char *buf, int size, int *len) {
    if (!te->enabled) return ERR_DISABLED;
    te->noDispatch = 1;
    int r = readLine(te, nullptr, 0);
    te->noDispatch = 0;
    if (r < 0) return r;
    int n = copyLine(te, buf, size);
    if (len) *len = n;
    return 2;
}

int AtTe_recvFrmLine(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *isOk, int *errNo) {
    return AtTe_recvFrmLineExt3(te, errPrefix, 1, buf, size, len, isOk, errNo);
}

int AtTe_recvFrmLineExt(AtTe *te, const char *errPrefix, int reserved, char *buf, int size, int *len, int *isOk,
                        int *errNo) {
    return AtTe_recvFrmLineExt3(te, errPrefix, 1, buf, size, len, isOk, errNo);
}

int AtTe_recvFrmLineExt4(AtTe *te, const char *errPrefix, int reserved, int keepOpt, int stopAtCr, char *buf, int size,
                         int *len, int *isOk, int *errNo) {
    if (!te->enabled) return ERR_DISABLED;
    int r = readCrLine(te, nullptr, keepOpt, stopAtCr);
    if (r < 0) return r;
    return finish(te, errPrefix, buf, size, len, isOk, errNo);
}

int AtTe_recvFrmLineExt2(AtTe *te, const char *errPrefix, int reserved, int keepOpt, char *buf, int size, int *len,
                         int *isOk, int *errNo) {
    return AtTe_recvFrmLineExt4(te, errPrefix, reserved, keepOpt, 0, buf, size, len, isOk, errNo);
}

int AtTe_recvFrmLineRaw(AtTe *te, const char *errPrefix, int reserved, char *buf, int size, int *len, int *isOk,
                        int *errNo) {
    if (!te->enabled) return ERR_DISABLED;
    int r = readLine(te, nullptr, 1);
    if (r < 0) return r;
    int full = lineLen(te);
    if (buf && size > 0) memcpy(buf, lineText(te), full < size ? full : size);
    if (len) *len = full;
    return finalOf(te, errPrefix, isOk, errNo);
}

int AtTe_recvFrmWhole(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *isOk, int *errNo) {
    if (!te->enabled) return ERR_DISABLED;
    int r = readLine(te, nullptr, 1);
    if (r < 0) return r;
    const char *t = lineText(te);
    bool header = (t[0] == '+' || t[0] == '^' || t[0] == '*' || t[0] == '$') && strchr(t, ':');
    if (isFinal(t, errPrefix, nullptr, nullptr) || !header) return finish(te, errPrefix, buf, size, len, isOk, errNo);
    std::string frame = t;
    r = readLine(te, nullptr, 1);
    if (r < 0) return r;
    if (isFinal(lineText(te), errPrefix, nullptr, nullptr)) {
        // A header without data: the final result stays for the next read.
        te->pending.assign(lineText(te)).append("\r\n");
        te->pendingPos = 0;
    } else {
        frame.append("\r\n").append(lineText(te), lineLen(te));
    }
    StrBuf_clear(te->line);
    StrBuf_appendBuf(te->line, frame.data(), (int)frame.size());
    return finish(te, errPrefix, buf, size, len, isOk, errNo);
}

int AtTe_recvRspExt(AtTe *te, int keepOpt, const char *errPrefix, char *buf, int size, int *len, int *errNo) {
    if (!te->enabled) return ERR_DISABLED;
    if (!buf || size <= 0) {
        buf = te->reply;
        size = sizeof te->reply;
    }
    int used = 0;
    buf[0] = 0;
    if (len) *len = 0;
    for (;;) {
        int r = keepOpt >= 0 ? readCrLine(te, nullptr, keepOpt, 0) : readLine(te, nullptr, 1);
        if (r < 0) return r;
        int n = lineLen(te);
        int room = size - 1 - used;
        if (n > room) n = room;
        memcpy(buf + used, lineText(te), n);
        used += n;
        if (size - used > 2) {
            buf[used++] = '\r';
            buf[used++] = '\n';
        }
        buf[used] = 0;
        if (len) *len = used;
        int ok = 0, no = 0;
        if (isFinal(lineText(te), errPrefix, &ok, &no)) {
            if (errNo) *errNo = no;
            return ok ? 0 : ERR_REFUSED;
        }
    }
}

int AtTe_recvRsp(AtTe *te, const char *errPrefix, char *buf, int size, int *len, int *errNo) {
    return AtTe_recvRspExt(te, -1, errPrefix, buf, size, len, errNo);
}

int AtTe_waitUntil(AtTe *te, const char *text, const char *errPrefix, int *errNo) {
    if (!te->enabled) return ERR_DISABLED;
    int r = readLine(te, text, 1);
    if (r < 0) return r;
    if (text && StrUtil_stricmp(lineText(te), text) == 0) return 0;
    int ok = 0, no = 0;
    if (isFinal(lineText(te), errPrefix, &ok, &no)) {
        if (errNo) *errNo = no;
    } else {
        Stdout_printf("AtTe[%d]: system error in waitUtil(), ignore it\n", 1);
    }
    return ERR_REFUSED;
}

int AtTe_recvUntil(AtTe *te, const char *endText, char *buf, int size) {
    if (!te->enabled) return 0;
    std::string got;
    int result = 0;
    int endLen = endText ? (int)strlen(endText) : 0;
    lineClear(te);
    for (;;) {
        int c = readByte(te);
        if (c < 0) break;
        if (c == CR) {
            int n = readByte(te);
            if (n < 0) break;
            if (n == LF) {
                if (lineLen(te) > 0 && dispatch(te)) {
                    got.append(lineText(te), lineLen(te));
                    lineClear(te);
                    continue;
                }
                if (lineLen(te) == 0) continue;
                result = 1;
                break;
            }
            unread(te, n);
            if (lineLen(te) == 0)
                Stdout_printf("AtTe(%d): rx a null echo, ignore\n", 1049);
            else if (te->echoGet)
                lineAppend(te, CR);
            else
                lineClear(te);
            continue;
        }
        if (lineAppend(te, c) < 0) break;
        if (endLen && lineLen(te) >= endLen && memcmp(lineText(te) + lineLen(te) - endLen, endText, endLen) == 0) {
            got.append(lineText(te), lineLen(te));
            result = 1;
            break;
        }
        if (got.size() > (size_t)ATTE_LINE_MAX) {
            Stdout_printf("AtTe: more than %d bytes without the end text, dropped\n", ATTE_LINE_MAX);
            break;
        }
    }
    if (buf && size > 0) snprintf(buf, size, "%s", got.c_str());
    return result;
}

int AtTe_recvBin(AtTe *te, AbsFile *sink, int n) {
    if (!te->enabled) return ERR_DISABLED;
    RawMode raw(te);
    int result = 0;
    for (int i = 0; i < n; i++) {
        if (i % 1000 == 0) Stdout_printf(".");
        int c = readByte(te);
        if (c < 0) {
            result = c;
            break;
        }
        int w = AbsFile_putc(sink, c);
        if (w < 0) {
            result = w;
            break;
        }
    }
    Stdout_printf("\n");
    return result;
}

int AtTe_setAny(AtTe *te, const char *cmd, const char *errPrefix, int *errNo) {
    int r = AtTe_sendCmd(te, cmd);
    if (r < 0) return r;
    int len = 0;
    return AtTe_recvRsp(te, errPrefix, te->reply, sizeof te->reply, &len, errNo);
}

int AtTe_setAnyExt(AtTe *te, const char *cmd, const char *errPrefix, int *errNo) {
    int isOk = 0;
    int r = setAnyEcho(te, cmd, errPrefix, errNo, &isOk);
    if (r < 0) return r;
    return isOk ? 1 : ERR_REFUSED;
}

int AtTe_setAnyEcho(AtTe *te, const char *cmd, const char *errPrefix, int *errNo) {
    int isOk = 0;
    int r = setAnyEcho(te, cmd, errPrefix, errNo, &isOk);
    if (r < 0) return r;
    return isOk ? 0 : ERR_REFUSED;
}

int AtTe_getAny(AtTe *te, const char *cmd, const char *rspPrefix, const char *errPrefix, char *out, int size,
                int reserved) {
    return getAnyCore(te, cmd, 0, rspPrefix, errPrefix, out, size);
}

int AtTe_getAnyTrim(AtTe *te, const char *cmd, const char *rspPrefix, const char *errPrefix, char *out, int size,
                    int reserved) {
    return trimOut(getAnyCore(te, cmd, 0, rspPrefix, errPrefix, out, size), out);
}

int AtTe_getAnyWord(AtTe *te, const char *cmd, const char *rspPrefix, const char *errPrefix, char *out, int size,
                    int reserved) {
    int r = firstWord(trimOut(getAnyCore(te, cmd, 0, rspPrefix, errPrefix, out, size), out), out, size);
    if (r >= 0) logWord("AtTe_getAnyWord: %s\n", out);
    return r;
}

int AtTe_getAnyExt(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix, char *out,
                   int size, int reserved) {
    return getAnyCore(te, cmd, echoGet, rspPrefix, errPrefix, out, size);
}

int AtTe_getAnyTrimExt(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix, char *out,
                       int size, int reserved) {
    return trimOut(getAnyCore(te, cmd, echoGet, rspPrefix, errPrefix, out, size), out);
}

int AtTe_getAnyWordExt(AtTe *te, const char *cmd, int echoGet, const char *rspPrefix, const char *errPrefix, char *out,
                       int size, int reserved) {
    int r = firstWord(trimOut(getAnyCore(te, cmd, echoGet, rspPrefix, errPrefix, out, size), out), out, size);
    if (r >= 0) logWord("AtTe_getAnyWordExt: %s\n", out);
    return r;
}

int AtTe_testLink(AtTe *te, int ms, int tries) {
    if (!te->enabled) return ERR_DISABLED;
    int old = 0;
    int r = AtTe_setRxTimeout(te, ms, &old);
    if (r < 0) return r;
    te->recovering++;
    int result = ERR_TIMEOUT;
    for (int left = tries; left > 0; left--) {
        Stdout_printf("inRecover=%d, retryCount=%d\n", te->recovering, left);
        int errNo = 0;
        te->owed++;
        result = AtTe_setAny(te, "", nullptr, &errNo);
        if (result == 0 || result == ERR_REFUSED)
            te->owed--; // a final result came, whichever command it belonged to
        else if (result != ERR_TIMEOUT)
            te->owed--; // no answer can come over a broken or disabled link
        if (result == 0 || result == ERR_ENDED || result == ERR_DISABLED) break;
    }
    if (result == 0 && te->owed > 0) drainOwed(te, 0);
    te->recovering--;
    AtTe_setRxTimeout(te, old, nullptr);
    return result;
}

int AtTe_isArgSafe(const char *text, int n) {
    if (!text) return 1;
    if (n < 0) n = (int)strlen(text);
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == CR || c == LF || c == 0x1A || c == 0x1B) return 0;
    }
    return 1;
}

namespace {
// A conversion's width or precision: '*' takes an int argument, else digits.
const char *skipWidth(const char *p, va_list &ap) {
    if (*p == '*') {
        (void)va_arg(ap, int);
        return p + 1;
    }
    while (*p >= '0' && *p <= '9') p++;
    return p;
}
} // namespace

int AtTe_fmtCmd(char *out, int size, const char *fmt, ...) {
    if (!out || size <= 0 || !fmt) return ERR_ARG;
    out[0] = 0;
    // Walk the conversions to check every text argument before formatting.
    va_list ap;
    va_start(ap, fmt);
    bool safe = true;
    for (const char *p = fmt; *p && safe; p++) {
        if (*p != '%') continue;
        p++;
        if (*p == '%') continue;
        while (*p && strchr("-+ #0", *p)) p++;
        p = skipWidth(p, ap);
        if (*p == '.') p = skipWidth(p + 1, ap);
        int longs = 0;
        while (*p && strchr("hlzjt", *p)) {
            if (*p == 'l' || *p == 'z' || *p == 'j' || *p == 't') longs++;
            p++;
        }
        switch (*p) {
        case 's': {
            const char *s = va_arg(ap, const char *);
            safe = AtTe_isArgSafe(s, -1);
            break;
        }
        case 'c': {
            char c = (char)va_arg(ap, int);
            safe = AtTe_isArgSafe(&c, 1);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (longs >= 2)
                (void)va_arg(ap, long long);
            else if (longs == 1)
                (void)va_arg(ap, long);
            else
                (void)va_arg(ap, int);
            break;
        case 'f':
        case 'g':
        case 'e':
        case 'F':
        case 'G':
        case 'E': (void)va_arg(ap, double); break;
        case 'p': (void)va_arg(ap, void *); break;
        default:
            safe = false; // a conversion this helper does not know
            break;
        }
        if (!*p) break;
    }
    va_end(ap);
    if (!safe) {
        Stdout_printf("AtTe_fmtCmd: text refused inside \"%s\"\n", fmt);
        return ERR_ARG;
    }
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= size) {
        // A cut command would be another command.
        out[0] = 0;
        return ERR_ARG;
    }
    return n;
}

char *AtTe_maskId(const char *id, char *out, int size) {
    if (!out || size <= 0) return out;
    int n = id ? (int)strlen(id) : 0;
    int i = 0;
    for (; i < n && i < size - 1; i++) out[i] = i < 5 ? id[i] : '*';
    out[i] = 0;
    return out;
}

QEL_END_DECLS
