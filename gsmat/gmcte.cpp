// GmcTe: asks a GSM phone for its identity and state with the standard 27.007
// commands, and parses the small AT reply lists. Stands on the AT terminal and the AT lexers.
#include "gsmat/gmcte.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/absfile.h"
#include "base/at/atlex.h"
#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "base/strutil.h"
#include "base/stdout.h"

namespace {

// Every query and setter hands this prefix to the AT terminal as the error reply.
const char *const kErr = "+CME";

// Token codes of the AT lexers.
enum { TOK_QUOTED = 256, TOK_WORD = 257, TOK_NUMBER = 258 };

// The phone's numbers come as bare words.
struct Rsp : AtRspScope {
    using AtRspScope::AtRspScope;
    // Fails when the next token is quoted or a number; battery and signal then answer ERR_PARSE.
    bool word() { return take(TOK_WORD); }
};

// Copies text into buf (at most len - 1 bytes); the bytes copied.
int copyOut(char *buf, int len, const char *text) {
    // A null buffer or a length of 0 or less copies nothing and returns 0.
    if (!buf || len <= 0) return 0;
    int n = (int)strlen(text);
    // With len 4 and text "UCS2X", n falls from 5 to 3: buf gets "UCS" and 3 is returned.
    if (n > len - 1) n = len - 1;
    memcpy(buf, text, n);
    buf[n] = 0;
    return n;
}

// These three helpers differ only in which AtTe reader takes the reply: its first word, the
// trimmed text, or the whole line.
int word(AtTe *te, const char *cmd, const char *prefix, char *buf, int len) {
    return AtTe_getAnyWordExt(te, cmd, 1, prefix, kErr, buf, len, 0);
}

int trimmed(AtTe *te, const char *cmd, const char *prefix, char *buf, int len) {
    return AtTe_getAnyTrimExt(te, cmd, 1, prefix, kErr, buf, len, 0);
}

int whole(AtTe *te, const char *cmd, const char *prefix, char *buf, int len) {
    return AtTe_getAnyExt(te, cmd, 1, prefix, kErr, buf, len, 0);
}

// A decimal field cut to a signed 16-bit value, as the phone's clock fields are kept.
int32_t num16(const std::string &s) { return (int32_t)(int16_t)strtol(s.c_str(), nullptr, 10); }

// Each of ",;(-)" comes back as its own single-character token. *value is set only for a number
// token and stays as it was for any other.
int lexNum(AbsFile *src, StrBuf *tok, int *value) {
    int t = AtLex_doExt(src, tok, ",;(-)", " \t\r\n");
    if (t == TOK_NUMBER && value) *value = atoi(StrBuf_buf(tok) ? StrBuf_buf(tok) : "0");
    return t;
}

// Owns one lexer buffer for the length of a parse. sb may be null when allocation failed, and each
// parser checks that before lexing.
struct Tok {
    StrBuf *sb = StrBuf_new(64);
    ~Tok() {
        if (sb) StrBuf_delete(sb);
    }
};

} // namespace

QEL_BEGIN_DECLS

int GmcTe_getMan(AtTe *te, char *buf, int len) { return word(te, "+CGMI", "+CGMI:", buf, len); }

int GmcTe_getModel(AtTe *te, char *buf, int len) { return trimmed(te, "+CGMM", "+CGMM:", buf, len); }

int GmcTe_getVer(AtTe *te, char *buf, int len) { return word(te, "+CGMR", "+CGMR:", buf, len); }

// The prefix test ignores case. With "IMEI" followed by 15 digits, r is 19; the four letters are
// shifted out with the terminator, and 15 is returned.
int GmcTe_getImei(AtTe *te, char *buf, int len) {
    int r = word(te, "+CGSN", "+CGSN:", buf, len);
    if (r >= 4 && buf && StrUtil_strincmp(buf, "IMEI", 4) == 0) {
        memmove(buf, buf + 4, strlen(buf + 4) + 1);
        char masked[64];
        Stdout_printf("MOTO IMEI: %s\n", AtTe_maskId(buf, masked, sizeof masked));
        return r - 4;
    }
    return r;
}

int GmcTe_getImsi(AtTe *te, char *buf, int len) { return word(te, "+CIMI", "+CIMI:", buf, len); }

int GmcTe_getCs(AtTe *te, char *buf, int len) { return trimmed(te, "+CSCS?", "+CSCS:", buf, len); }

// The list is read into a local buffer first, so the caller's buffer is cut to len - 1 bytes. On
// an error that buffer is left empty.
int GmcTe_testCs(AtTe *te, char *buf, int len) {
    char list[256];
    int r = trimmed(te, "+CSCS=?", "+CSCS:", list, sizeof list);
    if (r < 0) {
        if (buf && len > 0) buf[0] = 0;
        return r;
    }
    return copyOut(buf, len, list);
}

int GmcTe_getOwnNo(AtTe *te, char *buf, int len) {
    char reply[256];
    int r = whole(te, "+CNUM", "+CNUM:", reply, sizeof reply);
    // Cleared before any return, so every failure leaves an empty string.
    if (buf && len > 0) buf[0] = 0;
    if (r < 0) return r;
    Rsp rsp(reply);
    if (!rsp.it) return ERR_NOMEM;
    // The alpha field ("Line 1", quoted or bare, or empty) comes before the number.
    if (AtRsp_str(rsp.it, nullptr, 0) < 0 || !AtRsp_more(rsp.it)) return ERR_PARSE;
    int t = AtRsp_peek(rsp.it);
    // rsp.str() then holds the text of the field just read, which is the number.
    if ((t != TOK_QUOTED && t != TOK_WORD) || AtRsp_str(rsp.it, nullptr, 0) < 0) return ERR_PARSE;
    return copyOut(buf, len, rsp.str());
}

int GmcTe_getBattery(AtTe *te, int *level) {
    char reply[64];
    int r = whole(te, "+CBC", "+CBC:", reply, sizeof reply);
    if (r < 0) return r;
    Rsp rsp(reply);
    if (!rsp.it) return ERR_NOMEM;
    // The first word (the charge status) is skipped, a comma must follow, and the second word is
    // the level: "0,85" gives 85.
    if (!rsp.word() || !AtRsp_more(rsp.it) || !rsp.word()) return ERR_PARSE;
    if (level) *level = atoi(rsp.str());
    return 0;
}

int GmcTe_getSignal(AtTe *te, int *percent) {
    char reply[64];
    int r = whole(te, "+CSQ", "+CSQ:", reply, sizeof reply);
    if (r < 0) return r;
    Rsp rsp(reply);
    if (!rsp.it) return ERR_NOMEM;
    if (!rsp.word()) return ERR_PARSE;
    int rssi = atoi(rsp.str());
    // rssi 20 gives 2000 / 31 = 64. The value 99, or anything outside 0..31, gives -1.
    if (percent) *percent = (rssi == 99 || rssi < 0 || rssi > 31) ? -1 : rssi * 100 / 31;
    return 0;
}

// out is zeroed first. When out is null, the reply is still read but never parsed.
int GmcTe_getClock(AtTe *te, MsClock *out) {
    if (out) memset(out, 0, sizeof *out);
    char reply[80];
    int r = whole(te, "+CCLK?", "+CCLK:", reply, sizeof reply);
    if (r < 0) return r;
    if (!out) return 0;
    Rsp rsp(reply);
    if (!rsp.it) return ERR_NOMEM;
    if (AtRsp_peek(rsp.it) != TOK_QUOTED || AtRsp_str(rsp.it, nullptr, 0) < 0) return ERR_PARSE;
    // yy/MM/dd,hh:mm:ss followed by an optional signed zone.
    std::string s = rsp.str();
    size_t pos = 0;
    const char seps[] = {'/', '/', ',', ':', ':'};
    int32_t *fields[] = {&out->year, &out->month, &out->day, &out->hour, &out->minute};
    for (int i = 0; i < 5; i++) {
        size_t end = s.find(seps[i], pos);
        if (end == std::string::npos) {
            // Earlier fields are already filled, so the whole clock is zeroed again before
            // failing.
            memset(out, 0, sizeof *out);
            return ERR_PARSE;
        }
        *fields[i] = num16(s.substr(pos, end - pos));
        pos = end + 1;
    }
    // The zone is looked for only after the minutes. A tail ",04:05:06-08" gives second 6 and zone
    // -8. Without a sign, the seconds run to the end and the zone is 0.
    size_t zone = s.find_first_of("+-", pos);
    out->second = num16(s.substr(pos, zone == std::string::npos ? std::string::npos : zone - pos));
    out->zone = zone == std::string::npos ? 0 : num16(s.substr(zone));
    return 0;
}

int GmcTe_setCs(AtTe *te, const char *name) {
    // The 24-character cap keeps +CSCS="name" (at most 32 characters) inside the 48-byte command.
    // A failure of fmtCmd is passed back.
    if (!name || strlen(name) > 24) return ERR_ARG;
    char cmd[48];
    int r = AtTe_fmtCmd(cmd, sizeof cmd, "+CSCS=\"%s\"", name);
    if (r < 0) return r;
    int errNo = 0;
    return AtTe_setAnyEcho(te, cmd, kErr, &errNo);
}

int GmcTe_setClock(AtTe *te, const MsClock *in) {
    if (!in) return ERR_ARG;
    char cmd[64];
    // The sign is written on its own before the magnitude, so zone -8 becomes "-08". The year
    // prints as given, so it is expected as the two digits getClock returns.
    int zone = in->zone < 0 ? -in->zone : in->zone;
    int r = AtTe_fmtCmd(cmd, sizeof cmd, "+CCLK=\"%02d/%02d/%02d,%02d:%02d:%02d%s%02d\"", in->year, in->month, in->day,
                        in->hour, in->minute, in->second, in->zone < 0 ? "-" : "+", zone);
    if (r < 0) return r;
    int errNo = 0;
    return AtTe_setAnyEcho(te, cmd, kErr, &errNo);
}

int GmcTe_test(AtTe *te) {
    struct Step {
        const char *format;
        int (*query)(AtTe *, char *, int);
        bool personal;
    };
    static const Step steps[] = {
        {"Get man: %s(%d)\n", GmcTe_getMan, false},  {"Get model: %s(%d)\n", GmcTe_getModel, false},
        {"Get Ver: %s(%d)\n", GmcTe_getVer, false},  {"Get IMEI: %s(%d)\n", GmcTe_getImei, true},
        {"Get IMSI: %s(%d)\n", GmcTe_getImsi, true},
    };
    char buf[128];
    for (const Step &s : steps) {
        int r = s.query(te, buf, sizeof buf);
        // A refused step is skipped, but any other error ends the whole test. IMEI and IMSI are
        // logged masked.
        if (r == ERR_REFUSED) continue;
        if (r < 0) return r;
        char masked[128];
        Stdout_printf(s.format, s.personal ? AtTe_maskId(buf, masked, sizeof masked) : buf, r);
    }
    // The set runs before the character set is read back, so "Get CS" shows the state after it. A
    // refusal is only logged as ERROR.
    int r = GmcTe_setCs(te, "GSM");
    if (r < 0 && r != ERR_REFUSED) return r;
    Stdout_printf("Set CS: %s\n", r >= 0 ? "OK" : "ERROR");
    static const Step lists[] = {
        {"Get CS: %s(%d)\n", GmcTe_getCs, false},
        {"Get CS-LIST: %s(%d)\n", GmcTe_testCs, false},
    };
    for (const Step &s : lists) {
        r = s.query(te, buf, sizeof buf);
        if (r == ERR_REFUSED) continue;
        if (r < 0) return r;
        Stdout_printf(s.format, buf, r);
    }
    return 0;
}

int GmcTe_parseNumList(AbsFile *src, unsigned char *map, int n) {
    // The map is cleared before the source is checked, so it is all zero even on failure. The list
    // must open with '('.
    if (map && n > 0) memset(map, 0, n);
    Tok tok;
    if (!src || !tok.sb) return ERR_FAIL;
    int v = 0;
    if (lexNum(src, tok.sb, &v) != '(') return ERR_FAIL;
    // A reversed range such as 5-3 is swapped, a negative start is clipped to 0, and values of n
    // or more are dropped. "(0,1,3-5)" with n 8 marks 0, 1, 3, 4 and 5.
    auto mark = [&](int lo, int hi) {
        if (hi < lo) std::swap(lo, hi);
        for (int i = lo < 0 ? 0 : lo; i <= hi && i < n; i++)
            if (map) map[i] = 255;
    };
    int t = lexNum(src, tok.sb, &v);
    for (;;) {
        if (t == ')') return 0;
        if (t < 0) return ERR_FAIL;
        // Commas and other tokens are skipped. A negative lexer result before ')' fails the parse.
        if (t != TOK_NUMBER) {
            t = lexNum(src, tok.sb, &v);
            continue;
        }
        int lo = v;
        t = lexNum(src, tok.sb, &v);
        if (t == '-') {
            int hi = 0;
            t = lexNum(src, tok.sb, &hi);
            // A '-' not followed by a number drops the range, and the token just read is looked at
            // again.
            if (t != TOK_NUMBER) continue;
            mark(lo, hi);
            t = lexNum(src, tok.sb, &v);
        } else {
            // The token read after a single number is kept in t, so the loop examines it next.
            mark(lo, lo);
        }
    }
}

// Two commas in a row store an empty field of kind 0: "a",,b gives a quoted "a", an empty field
// and the word b, count 3. A trailing comma stores nothing.
int GmcTe_parseStrList(AbsFile *src, GmcTeStrField *records, int n) {
    Tok tok;
    if (!src || !tok.sb) return ERR_ARG;
    int count = 0;
    bool wantField = true;
    auto store = [&](int kind, const char *text) {
        if (records && count < n) {
            records[count].kind = kind;
            // Text is cut to 79 characters. A null records array still counts fields.
            snprintf(records[count].text, sizeof records[count].text, "%s", text);
        }
        count++;
    };
    while (count < n) {
        int t = BnfLex_get1(src, tok.sb, ",");
        // Link faults are returned. Any other negative lexer result ends the list with the count
        // so far.
        if (t < 0) return NetUtil_isFaultErr(t) ? t : count;
        if (t == ',') {
            if (wantField) store(0, "");
            wantField = true;
            continue;
        }
        if ((t == TOK_QUOTED || t == TOK_WORD) && wantField) {
            // A bare field ends at its comma; the blanks before that are not its own.
            if (t == TOK_WORD) StrUtil_strtrim(StrBuf_buf(tok.sb));
            store(t, StrBuf_buf(tok.sb) ? StrBuf_buf(tok.sb) : "");
            wantField = false;
            continue;
        }
        // A field that follows another without a comma, or any other token, stops the parse.
        break;
    }
    return count;
}

QEL_END_DECLS
