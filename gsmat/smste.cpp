// SmsTe: the SMS terminal: the message commands of 3GPP TS 27.005 in PDU or
// text mode, always dealing in TPDUs towards its user. Stands on the AT
// terminal, GmcTe, the SMS PDU codec, the GSM field codecs and the build variants.
#include "gsmat/smste.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/absfile.h"
#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/gmcte.h"
#include "msoth/msitf.h"
#include "gsmat/msstor.h"
#include "gsmat/smspdu.h"
#include "msoth/gsmutil.h"
#include "base/qelvos.h"
#include "base/stdout.h"

struct SmsTe {
    AtTe *atTe;
    const GsmVar *var;
    std::string model;
    int total = 0, used = 0;
    int next = 0, count = 0, statFilter = SMSSTAT_ALL;
    int txWait = 0;
    int discAfterTx = 0, txCount = 0, echo = 0;
    int byIndex = 0;
    int textMode = 0;
    int cs = SMSCS_GSM;
    int cmglOff = 0;
    int stor = 0; // storage the host chose (boxed variants: in or out box)
};

namespace {

const char *const kCms = "+CMS";
const int kLine = 512;
const int CTRL_Z = 0x1A;
const int ESC = 0x1B;

// Text-mode status keywords, by status code.
const char *const kStatWords[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};

int statFromWord(const char *w) {
    for (int i = 0; i < 5; i++)
        if (StrUtil_stricmp(w, kStatWords[i]) == 0) return i;
    return SMSSTAT_ALL;
}

bool fault(int r) { return r < 0 && NetUtil_isFaultErr(r); }

// Plain or echo-tolerant exchange, told apart: 0, -9 for a refusal, a link fault.
int setCmd(SmsTe *te, const char *cmd, const char *errPrefix = kCms, int *errNo = nullptr) {
    int no = 0;
    int r = te->var->echoTolerant ? AtTe_setAnyEcho(te->atTe, cmd, errPrefix, &no)
                                  : AtTe_setAny(te->atTe, cmd, errPrefix, &no);
    if (errNo) *errNo = no;
    return r;
}

int getCmd(SmsTe *te, const char *cmd, const char *rspPrefix, char *out, int size) {
    return te->var->echoTolerant ? AtTe_getAnyExt(te->atTe, cmd, 1, rspPrefix, kCms, out, size, 0)
                                 : AtTe_getAny(te->atTe, cmd, rspPrefix, kCms, out, size, 0);
}

// The fields of a reply (after its prefix): kind 256 quoted, 257 bare, 0 empty.
int fields(const char *text, GmcTeStrField *f, int n) {
    memset(f, 0, sizeof(GmcTeStrField) * n);
    AtRspScope rsp(text);
    AtRsp *it = rsp.it;
    if (!it) return ERR_NOMEM;
    int count = 0;
    for (; count < n; count++) {
        int t = AtRsp_peek(it);
        if (t < 0) break;
        int kind = AtRsp_str(it, f[count].text, sizeof f[count].text);
        f[count].kind = t == ',' ? 0 : kind;
    }
    return count;
}

bool isNumber(const GmcTeStrField &f) {
    if (f.kind != 257 || !f.text[0]) return false;
    for (const char *p = f.text; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Skips the prefix (any case) and the blanks after it; NULL when the line does not begin with it.
const char *after(const char *line, const char *prefix) {
    int n = (int)strlen(prefix);
    if (StrUtil_strincmp(line, prefix, n) != 0) return nullptr;
    line += n;
    while (*line == ' ' || *line == '\t') line++;
    return line;
}

// A phone that echoes with CR LF puts the command back in front of the reply.
bool isEcho(const char *line) { return StrUtil_strincmp(line, "AT", 2) == 0; }

int hexVal(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hex text to bytes; ERR_FORMAT for an odd length, a non-hex character or too many bytes.
int hexToBytes(const char *hex, int n, uint8_t *out, int size) {
    while (n > 0 && (hex[n - 1] == ' ' || hex[n - 1] == '\t')) n--;
    if (n % 2 || n / 2 > size) return ERR_FORMAT;
    for (int i = 0; i < n; i += 2) {
        int hi = hexVal(hex[i]), lo = hexVal(hex[i + 1]);
        if (hi < 0 || lo < 0) return ERR_FORMAT;
        out[i / 2] = (uint8_t)(hi << 4 | lo);
    }
    return n / 2;
}

// Upper-case hex, as 3GPP TS 27.005 writes PDUs.
void appendHex(std::string &s, const uint8_t *data, int n) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < n; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
}

// A PDU-mode line (service-centre address first) to the TPDU in buf.
int pduLineToTpdu(const char *line, int n, uint8_t *buf, int size, int *tpduLen) {
    uint8_t pdu[SMSPDU_TPDU_MAX + 16];
    int len = hexToBytes(line, n, pdu, sizeof pdu);
    if (len < 0) return len;
    int off = SmsPdu_skipSca(pdu, len);
    if (off < 0) return ERR_FORMAT;
    if (len - off < 1 || len - off > size) return ERR_FORMAT; // a PDU line holds a message
    memcpy(buf, pdu + off, len - off);
    if (tpduLen) *tpduLen = len - off;
    return 0;
}

// Text of a text-mode message as the phone's character set carries it, to UTF-8.
std::string decodeText(const char *line, int n, int cs, bool raw) {
    if (raw || cs == SMSCS_UTF8) return std::string(line, n);
    if (cs == SMSCS_UCS2) {
        std::vector<uint8_t> bytes(n / 2 + 1);
        int len = hexToBytes(line, n, bytes.data(), (int)bytes.size());
        if (len < 0) return std::string(line, n); // not hex after all: the phone sent plain text
        std::vector<char> out(len * 2 + 4);
        int m = GsmUtil_utf16BeToUtf8(bytes.data(), len, out.data(), (int)out.size());
        return std::string(out.data(), m);
    }
    // The GSM set carries the default alphabet's codes, one byte each.
    std::vector<uint8_t> septets(line, line + n);
    for (uint8_t &c : septets)
        if (c > 0x7F) c = '?';
    std::vector<char> out(n * 3 + 4);
    int m = GsmUtil_gsmToUtf8(septets.data(), n, out.data(), (int)out.size());
    return std::string(out.data(), m);
}

// A text-mode time stamp (quoted "yy/MM/dd,hh:mm:ss+zz") as seven ints; zeros
// for a field too short to hold one.
void textTime(const char *text, int32_t t[7]) {
    memset(t, 0, 7 * sizeof(int32_t));
    if (strlen(text) <= 16) return;
    auto two = [&](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    for (int i = 0; i < 17; i += 3)
        if (!(text[i] >= '0' && text[i] <= '9' && text[i + 1] >= '0' && text[i + 1] <= '9')) return;
    t[0] = 2000 + two(0);
    t[1] = two(3);
    t[2] = two(6);
    t[3] = two(9);
    t[4] = two(12);
    t[5] = two(15);
}

// Builds the TPDU of a text-mode entry. A text the codec cannot fit into one
// message (the phone may have joined parts) is cut at a character boundary.
int encodeEntry(int kind, SmsPduRec &rec, uint8_t *buf, int size, int *tpduLen) {
    for (;;) {
        int r = SmsPdu_encode(kind, &rec, buf, size);
        if (r >= 0) {
            if (tpduLen) *tpduLen = r;
            return 0;
        }
        if (rec.textLen <= 0) return r;
        int n = rec.textLen - 1;
        while (n > 0 && ((uint8_t)rec.text[n] & 0xC0) == 0x80) n--;
        Stdout_printf("SmsTe: text of %d bytes cut to %d to fit one message\n", (int)rec.textLen, n);
        rec.textLen = n;
        rec.text[n] = 0;
    }
}

// One text-mode entry: header fields a[] from the status on (a[0] the status
// keyword), then its text line when it has one.
struct TextEntry {
    GmcTeStrField a[12];
    int n = 0;
    bool report = false;
};

bool parseTextHeader(const char *rest, bool withIndex, int *index, TextEntry &e) {
    GmcTeStrField f[13];
    int n = fields(rest, f, 13);
    if (n < 0) return false;
    int first = withIndex ? 1 : 0;
    if (withIndex) {
        if (n < 1 || !isNumber(f[0])) return false;
        if (index) *index = atoi(f[0].text);
    }
    e.n = n - first;
    if (e.n < 2) return false;
    memcpy(e.a, f + first, sizeof(GmcTeStrField) * (e.n < 12 ? e.n : 12));
    // A status report has its first octet, a bare number, where a message has its address.
    e.report = isNumber(e.a[1]);
    return true;
}

int fieldInt(const TextEntry &e, int i) { return i < e.n ? atoi(e.a[i].text) : 0; }
const char *fieldText(const TextEntry &e, int i) { return i < e.n ? e.a[i].text : ""; }

} // namespace

// ---- Reading ----

namespace {

// The TPDU of a text-mode entry; text is its text line (NULL for a status report).
int textEntryToTpdu(SmsTe *te, const TextEntry &e, int stat, const char *text, int textLen, bool byIndex, uint8_t *buf,
                    int size, int *tpduLen) {
    SmsPduRec rec;
    memset(&rec, 0, sizeof rec);
    if (e.report) {
        rec.replyPath = 0;
        int fo = fieldInt(e, 1);
        rec.flagBit2 = (fo >> 2) & 1;
        rec.mr = (uint8_t)fieldInt(e, 2);
        snprintf(rec.number, sizeof rec.number, "%.40s", fieldText(e, 3));
        textTime(fieldText(e, 5), rec.scts);
        textTime(fieldText(e, 6), rec.dt);
        rec.st = (uint8_t)fieldInt(e, 7);
        return encodeEntry(SMSPDU_STATUS_REPORT, rec, buf, size, tpduLen);
    }
    snprintf(rec.number, sizeof rec.number, "%.40s", fieldText(e, 1));
    const GsmVar *v = te->var;
    bool raw = v->textRaw || (byIndex && GsmVar_modelIn(v->rawReadModels, te->model.c_str()));
    int cs = te->cs;
    if (v->textDcsHeader && !raw) {
        // Detailed headers name the coding scheme: UCS-2 texts come as hex
        // whatever the character set.
        int dcs = fieldInt(e, stat <= SMSSTAT_REC_READ ? 9 : 8);
        if ((dcs & 0x0C) == 0x08) cs = SMSCS_UCS2;
    }
    std::string t = decodeText(text ? text : "", text ? textLen : 0, cs, raw);
    int n = (int)t.size() < 210 ? (int)t.size() : 210;
    while (n > 0 && n < (int)t.size() && ((uint8_t)t[n] & 0xC0) == 0x80) n--;
    memcpy(rec.text, t.data(), n);
    rec.textLen = n;
    if (stat <= SMSSTAT_REC_READ) {
        textTime(fieldText(e, 3), rec.scts);
        return encodeEntry(SMSPDU_DELIVER, rec, buf, size, tpduLen);
    }
    rec.vp = 0;
    return encodeEntry(SMSPDU_SUBMIT, rec, buf, size, tpduLen);
}

// Selects the fixed storage before a listing, read or delete.
int selectFixed(SmsTe *te, const char *name) {
    char cmd[32];
    int r = AtTe_fmtCmd(cmd, sizeof cmd, "+CPMS=\"%s\"", name);
    if (r < 0) return r;
    return setCmd(te, cmd);
}

int selectForRead(SmsTe *te) {
    const GsmVar *v = te->var;
    if (v->storKind == GSMVAR_STOR_ONE) return selectFixed(te, v->stor[0]);
    if (v->storKind == GSMVAR_STOR_BOXES) {
        bool out = te->stor && te->stor == MsStor_nameToType(v->stor[1]);
        return selectFixed(te, out ? v->stor[1] : v->stor[0]);
    }
    return 0;
}

// The PDU line after a +CMGL or +CMGR header. Some phones put an empty line
// between the two; a PDU is never empty.
int recvPdu(SmsTe *te, char *pdu, int size, int *len) {
    int r = AtTe_recvFrmData(te->atTe, pdu, size, len);
    if (r >= 0 && *len == 0) r = AtTe_recvFrmData(te->atTe, pdu, size, len);
    return r;
}

// Reads the next +CMGL entry: 1 with it, 0 after "OK", -9 after an error
// result, -221 (index and status set) for a message that does not parse.
int readCmglEntry(SmsTe *te, uint8_t *buf, int size, int *tpduLen, int *index, int *stat) {
    char line[kLine];
    for (;;) {
        int len = 0, isOk = 0, errNo = 0;
        int r = AtTe_recvFrmLineExt(te->atTe, kCms, 0, line, sizeof line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) return isOk ? 0 : ERR_REFUSED;
        if (isEcho(line)) continue;
        const char *rest = after(line, "+CMGL:");
        if (te->textMode) {
            TextEntry e;
            int idx = 0;
            if (!rest || !parseTextHeader(rest, true, &idx, e)) continue;
            int st = statFromWord(e.a[0].text);
            char text[kLine];
            int tlen = 0;
            if (!e.report) {
                r = AtTe_recvFrmData(te->atTe, text, sizeof text, &tlen);
                if (r < 0) return r;
            }
            if (index) *index = idx;
            if (stat) *stat = st;
            if (textEntryToTpdu(te, e, st, e.report ? nullptr : text, tlen, false, buf, size, tpduLen) < 0) {
                Stdout_printf("SmsTe: listed message at %d does not parse\n", idx);
                return ERR_PARSE;
            }
            return 1;
        }
        if (!rest) rest = line;
        GmcTeStrField f[2];
        if (fields(rest, f, 2) < 2 || !isNumber(f[0]) || !isNumber(f[1])) continue;
        char pdu[kLine];
        int plen = 0;
        r = recvPdu(te, pdu, sizeof pdu, &plen);
        if (r < 0) return r;
        if (index) *index = atoi(f[0].text);
        if (stat) *stat = atoi(f[1].text);
        // The place holds a message: one that does not parse is an error for
        // the caller, who may go on with the next, never a place passed over.
        if (pduLineToTpdu(pdu, plen, buf, size, tpduLen) < 0) {
            Stdout_printf("SmsTe: listed PDU at %s does not parse\n", f[0].text);
            return ERR_PARSE;
        }
        return 1;
    }
}

// +CMGR at index: 1 with the message, 0 for an empty index (or one filtered
// out), -9 for a refusal, -221 for a message that does not parse, a link fault.
int readByIndex(SmsTe *te, int index, int filter, bool listing, uint8_t *buf, int size, int *tpduLen, int *stat) {
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CMGR=%d", index);
    int r = AtTe_sendCmd(te->atTe, cmd);
    if (r < 0) return r;
    char line[kLine];
    int len = 0, isOk = 0, errNo = 0;
    for (;;) {
        r = AtTe_recvFrmLineExt(te->atTe, kCms, 0, line, sizeof line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) return 0; // no header: an empty index (or the phone refused it)
        if (isEcho(line)) continue;
        break;
    }
    const char *rest = after(line, "+CMGR:");
    if (!rest) rest = line;
    int st = SMSSTAT_ALL;
    TextEntry e;
    bool ok;
    if (te->textMode) {
        ok = parseTextHeader(rest, false, nullptr, e);
        if (ok) st = statFromWord(e.a[0].text);
    } else {
        GmcTeStrField f[1];
        ok = fields(rest, f, 1) >= 1 && isNumber(f[0]);
        if (ok) st = atoi(f[0].text);
    }
    if (!ok || (filter != SMSSTAT_ALL && st != filter)) {
        r = AtTe_recvRsp(te->atTe, kCms, nullptr, 0, nullptr, nullptr);
        return r == ERR_REFUSED ? 0 : (r < 0 ? r : (ok ? 0 : ERR_PARSE));
    }
    char data[kLine];
    int dlen = 0;
    bool hasData = !(te->textMode && e.report);
    if (hasData) {
        r = te->textMode ? AtTe_recvFrmData(te->atTe, data, sizeof data, &dlen) : recvPdu(te, data, sizeof data, &dlen);
        if (r < 0) return r;
    }
    r = AtTe_recvRsp(te->atTe, kCms, nullptr, 0, nullptr, nullptr);
    if (r == ERR_REFUSED) return 0;
    if (r < 0) return r;
    int cr = te->textMode ? textEntryToTpdu(te, e, st, hasData ? data : nullptr, dlen, !listing, buf, size, tpduLen)
                          : pduLineToTpdu(data, dlen, buf, size, tpduLen);
    if (cr < 0) {
        Stdout_printf("SmsTe: message at %d does not parse\n", index);
        if (stat) *stat = st;
        return ERR_PARSE;
    }
    if (stat) *stat = st;
    return 1;
}

int listByIndex(SmsTe *te, uint8_t *buf, int size, int *tpduLen, int *index, int *stat) {
    while (te->next <= te->total && te->count < te->used) {
        int idx = te->next++;
        int r = selectForRead(te);
        if (fault(r)) return r;
        r = readByIndex(te, idx, te->statFilter, true, buf, size, tpduLen, stat);
        if (te->var->indexWait) QelVos_delay(te->var->indexWait);
        if (r == 1 || r == ERR_PARSE) {
            te->count++;
            if (index) *index = idx;
            return r;
        }
        if (r < 0 && r != ERR_REFUSED) return r;
    }
    return 0;
}

} // namespace

// ---- Sending ----

namespace {

int reopenLink(SmsTe *te) {
    Sock *s = AtTe_getSock(te->atTe);
    s->disconnect(s);
    QelVos_delay(1200);
    int r = s->connect(s, 0, 0, 0);
    if (r < 0) return r;
    QelVos_delay(300);
    if (AtTe_testLink(te->atTe, 1000, 3) != 0) return ERR_TIMEOUT;
    r = AtTe_setEcho(te->atTe, te->echo);
    if (fault(r)) return ERR_TIMEOUT;
    return 0;
}

int countSend(SmsTe *te) {
    if (te->discAfterTx <= 0) return 0;
    if (te->txCount >= te->discAfterTx) {
        te->txCount = 0;
        Stdout_printf("SmsTe: disc physic link for tx more...\n");
        int r = reopenLink(te);
        if (r < 0) return r;
    }
    te->txCount++;
    return 0;
}

int waitPrompt(SmsTe *te) {
    if (te->txWait) {
        QelVos_delay(500);
        return 0;
    }
    int errNo = 0;
    return AtTe_waitUntil(te->atTe, "> ", kCms, &errNo);
}

// The first field after key in the reply ("+CMGS: 12,..."), wherever a phone's
// prompt or echo left it.
bool tokenAfter(const char *reply, const char *key, char *out, int size) {
    const char *p = StrUtil_stristr(reply, key);
    if (!p) return false;
    AtRspScope rsp(p);
    return rsp.it && AtRsp_line(rsp.it, key) == 0 && AtRsp_str(rsp.it, out, size) >= 0 && out[0];
}

// Reads the final answer of a send or store and makes its result.
int finishTx(SmsTe *te, bool store, int *index) {
    char reply[512];
    int len = 0, errNo = 0;
    int r = AtTe_recvRsp(te->atTe, kCms, reply, sizeof reply, &len, &errNo);
    if (r == ERR_REFUSED && te->var->pdu322 && errNo == 322) {
        // These phones answer "memory full" although they took the message.
        Stdout_printf("SmsTe: +CMS ERROR 322 taken as success\n");
        if (store && index) *index = -1;
        return 0;
    }
    if (r < 0) return r;
    char tok[16];
    if (!store) {
        if (!tokenAfter(reply, "+CMGS:", tok, sizeof tok)) return 0;
        int ref = atoi(tok);
        Stdout_printf("ref: %s, %d\n", tok, ref);
        if (ref == 0) ref = 256;
        Stdout_printf("Sms send ret: %d\n", ref);
        return ref;
    }
    if (index) *index = tokenAfter(reply, "+CMGW:", tok, sizeof tok) ? atoi(tok) : -1;
    return 0;
}

int txPdu(SmsTe *te, const uint8_t *tpdu, int len, const char *smsc, bool store, int stat, int *index) {
    if (smsc && strlen(smsc) > SMSTE_SMSC_MAX) return ERR_ARG;
    std::string body;
    if (smsc && smsc[0]) {
        uint8_t sca[16];
        int n = GsmUtil_encNo(smsc, GSMNO_SC, sca, sizeof sca);
        if (n < 0) return ERR_ARG;
        appendHex(body, sca, n);
    } else {
        body = "00";
    }
    appendHex(body, tpdu, len);
    int r = countSend(te);
    if (r < 0) return r;
    if (te->var->txPreWait) QelVos_delay(te->var->txPreWait);
    char cmd[32];
    if (!store)
        snprintf(cmd, sizeof cmd, "+CMGS=%d", len);
    else if (te->var->storeLenOnly)
        snprintf(cmd, sizeof cmd, "+CMGW=%d", len);
    else
        snprintf(cmd, sizeof cmd, "+CMGW=%d,%d", len, stat);
    r = AtTe_sendCmd(te->atTe, cmd);
    if (r < 0) return r;
    r = waitPrompt(te);
    if (r < 0) return r;
    if (te->var->pduLog) Stdout_printf("SendIraCoded PDU: %s\n", body.c_str());
    body += (char)CTRL_Z;
    r = AtTe_sendData(te->atTe, body.data(), (int)body.size());
    if (r < 0) return r;
    if (te->var->pduLog) Stdout_printf("Send EOF\n");
    return finishTx(te, store, index);
}

// The text of a text-mode message in the phone's set. Ctrl-Z would end the
// message early and ESC cancel it; in the GSM set extension characters and
// capital Xi are those very codes, so such a text cannot go in text mode.
int encodeBody(SmsTe *te, const SmsPduRec &rec, std::string &out) {
    const char *t = rec.text;
    int n = rec.textLen;
    if (te->cs == SMSCS_UCS2) {
        std::vector<uint8_t> u(n * 2 + 4);
        int m = GsmUtil_utf8ToUtf16Be(t, n, u.data(), (int)u.size());
        appendHex(out, u.data(), m);
        return 0;
    }
    if (te->cs == SMSCS_UTF8 || te->var->textRaw) {
        out.assign(t, n);
    } else {
        std::vector<uint8_t> g(n * 2 + 4);
        int m = GsmUtil_utf8ToGsm(t, n, g.data(), (int)g.size());
        out.assign((const char *)g.data(), m);
    }
    for (char c : out)
        if (c == CTRL_Z || c == ESC) return ERR_ARG;
    return 0;
}

int txText(SmsTe *te, const uint8_t *tpdu, int len, bool store, int *index) {
    int kind = 0;
    SmsPduRec rec;
    if (SmsPdu_decode(&kind, &rec, tpdu, len) < 0 || kind != SMSPDU_SUBMIT || rec.eightBit) return ERR_ARG;
    std::string body;
    int r = encodeBody(te, rec, body);
    if (r < 0) return r;
    char cmd[96];
    if (store)
        r = AtTe_fmtCmd(cmd, sizeof cmd, "+CMGW=\"%s\"", rec.number);
    else if (te->var->txTextToa)
        r = AtTe_fmtCmd(cmd, sizeof cmd, "+CMGS=\"%s\",%d", rec.number, GsmUtil_getNoFmt(rec.number));
    else
        r = AtTe_fmtCmd(cmd, sizeof cmd, "+CMGS=\"%s\"", rec.number);
    if (r < 0) return r;
    r = countSend(te);
    if (r < 0) return r;
    if (te->var->txPreWait) QelVos_delay(te->var->txPreWait);
    r = AtTe_sendCmd(te->atTe, cmd);
    if (r < 0) return r;
    r = waitPrompt(te);
    if (r < 0) return r;
    body += (char)CTRL_Z;
    r = AtTe_sendData(te->atTe, body.data(), (int)body.size());
    if (r < 0) return r;
    r = finishTx(te, store, index);
    if (te->var->txTextReset && !store && !fault(r)) {
        if (r < 0) {
            // These phones may still answer late; what comes is dropped.
            int old = 0;
            if (AtTe_setRxTimeout(te->atTe, 3000, &old) >= 0) {
                char junk[128];
                int jl = 0, ok = 0, no = 0;
                int j = AtTe_recvFrmLineExt(te->atTe, kCms, 0, junk, sizeof junk, &jl, &ok, &no);
                if (j >= 0) AtTe_recvFrmLineExt(te->atTe, kCms, 0, junk, sizeof junk, &jl, &ok, &no);
                AtTe_setRxTimeout(te->atTe, old, nullptr);
            }
        } else {
            QelVos_delay(1000);
            setCmd(te, "Z");
        }
        QelVos_delay(500);
    }
    return r;
}

int transmit(SmsTe *te, const uint8_t *tpdu, int len, const char *smsc, bool store, int stat, int *index) {
    if (!tpdu || len <= 0) return ERR_ARG;
    if (store && index) *index = -1;
    if (te->textMode) return txText(te, tpdu, len, store, index);
    if (!te->var->txTextSwitch) return txPdu(te, tpdu, len, smsc, store, stat, index);
    // Phones whose PDU mode cannot send: text mode for the send when they allow it.
    QelVos_delay(te->var->txTextSwitchWait);
    int r = setCmd(te, "+CMGF=1");
    if (fault(r)) return r;
    if (r < 0) return txPdu(te, tpdu, len, smsc, store, stat, index);
    int sent = txText(te, tpdu, len, store, index);
    r = setCmd(te, "+CMGF=0");
    if (fault(sent)) return sent;
    if (fault(r)) return r;
    return sent;
}

} // namespace

// ---- Set-up ----

namespace {

int chooseCs(SmsTe *te) {
    char list[128];
    int r = GmcTe_testCs(te->atTe, list, sizeof list);
    if (r < 0) return fault(r) ? r : 0;
    struct Choice {
        const char *listed, *cmd;
        int cs;
    };
    static const Choice kChoices[] = {
        {"UTF-8", "+CSCS=\"UTF-8\"", SMSCS_UTF8},
        {"UTF8", "+CSCS=\"UTF8\"", SMSCS_UTF8},
        {"UCS2", "+CSCS=\"UCS2\"", SMSCS_UCS2},
        {"GSM", "+CSCS=\"GSM\"", SMSCS_GSM},
    };
    for (const Choice &c : kChoices) {
        if (!StrUtil_stristr(list, c.listed)) continue;
        r = setCmd(te, c.cmd, "+CME");
        if (r < 0) return r;
        te->cs = c.cs;
        return 0;
    }
    return 0;
}

int step(SmsTe *te, const GsmVarStep &s, bool *stop) {
    switch (s.op) {
    case GSMVAR_WAIT: QelVos_delay(s.ms); return 0;
    case GSMVAR_CMD: {
        int r = setCmd(te, s.cmd, s.errPrefix ? s.errPrefix : kCms);
        if (r < 0) return (s.onErr == GSMVAR_ERR_ANY || fault(r)) ? r : 0;
        if (s.mode >= 0) {
            te->textMode = s.mode;
            if (s.mode == 1) te->cs = SMSCS_GSM;
        }
        if (s.cs >= 0) te->cs = s.cs;
        return 0;
    }
    case GSMVAR_PDU_OR_TEXT: {
        int r = setCmd(te, "+CMGF=0");
        if (fault(r)) return r;
        if (r == 0) {
            te->textMode = 0;
            te->cs = SMSCS_GSM;
            r = setCmd(te, "+CSCS=\"GSM\"", "+CME");
            *stop = true;
            return fault(r) ? r : 0;
        }
        r = setCmd(te, "+CMGF=1");
        if (r < 0) return r;
        te->textMode = 1;
        te->cs = SMSCS_GSM;
        *stop = true;
        return chooseCs(te);
    }
    case GSMVAR_MODE_BY_MODEL: {
        bool pdu = GsmVar_modelIn(te->var->pduModels, te->model.c_str());
        int r = setCmd(te, pdu ? "+CMGF=0" : "+CMGF=1");
        if (r < 0) return r;
        te->textMode = pdu ? 0 : 1;
        te->cs = SMSCS_GSM;
        return 0;
    }
    case GSMVAR_CHOOSE_CS: return chooseCs(te);
    default: return 0;
    }
}

} // namespace

QEL_BEGIN_DECLS

SmsTe *SmsTe_new(AtTe *atTe) {
    SmsTe *te = new (std::nothrow) SmsTe();
    if (!te) return nullptr;
    te->atTe = atTe;
    te->var = GsmVar_std();
    return te;
}

void SmsTe_destroy(SmsTe *te) { delete te; }

void SmsTe_setVariant(SmsTe *te, const GsmVar *var) { te->var = var ? var : GsmVar_std(); }

void SmsTe_setModel(SmsTe *te, const char *model) { te->model = model ? model : ""; }

int SmsTe_init(SmsTe *te) {
    bool stop = false;
    for (const GsmVarStep *s = te->var->smsInit; s && s->op != GSMVAR_END && !stop; s++) {
        int r = step(te, *s, &stop);
        if (r < 0) return r;
    }
    return 0;
}

int SmsTe_isTextMode(SmsTe *te, int *cs) {
    if (cs) *cs = te->cs;
    return te->textMode;
}

int SmsTe_getWorkStor(SmsTe *te, int *stor, int *used, int *total) {
    if (used) *used = -1;
    if (total) *total = -1;
    const GsmVar *v = te->var;
    char reply[128];
    GmcTeStrField f[3];
    if (v->storKind == GSMVAR_STOR_ONE) {
        char cmd[32];
        AtTe_fmtCmd(cmd, sizeof cmd, "+CPMS=\"%s\"", v->stor[0]);
        int r = getCmd(te, cmd, "+CPMS:", reply, sizeof reply);
        if (r < 0) return r;
        if (fields(reply, f, 2) < 2 || !isNumber(f[0]) || !isNumber(f[1])) return ERR_PARSE;
        te->used = atoi(f[0].text);
        te->total = atoi(f[1].text);
    } else if (v->storKind == GSMVAR_STOR_BOXES) {
        int sum = 0;
        for (int i = 0; i < 3 && v->stor[i]; i++) {
            char cmd[32];
            AtTe_fmtCmd(cmd, sizeof cmd, "+CPMS=\"%s\"", v->stor[i]);
            int r = getCmd(te, cmd, "+CPMS:", reply, sizeof reply);
            if (fault(r)) return r;
            if (r < 0 || i == 2) continue;
            int n = fields(reply, f, 3);
            int at = (n > 0 && f[0].kind == 256) ? 1 : 0;
            if (n >= at + 1 && isNumber(f[at])) sum += atoi(f[at].text);
        }
        te->used = sum;
        te->total = 0xFFFF;
    } else {
        int r = getCmd(te, "+CPMS?", "+CPMS:", reply, sizeof reply);
        if (r < 0 && v->storRefusedSim && !fault(r)) {
            if (stor) *stor = MS_STOR_SM;
            if (total) *total = 0;
            return 0;
        }
        if (r < 0) return r;
        if (fields(reply, f, 3) < 3 || f[0].kind != 256 || !isNumber(f[1]) || !isNumber(f[2])) return ERR_PARSE;
        if (stor) *stor = MsStor_nameToType(f[0].text);
        te->used = atoi(f[1].text);
        te->total = atoi(f[2].text);
        if (used) *used = te->used;
        if (total) *total = te->total;
        return 0;
    }
    if (stor) *stor = MS_STOR_SM;
    if (used) *used = te->used;
    if (total) *total = te->total;
    return 0;
}

int SmsTe_setWorkStor(SmsTe *te, int stor, int *used, int *total) {
    const GsmVar *v = te->var;
    te->total = v->storUnknown ? -1 : 50;
    te->used = v->storUnknown ? -1 : 0;
    if (used) *used = te->used;
    if (total) *total = te->total;
    if (stor != MS_STOR_SM && stor != MS_STOR_ME) return ERR_ARG;
    int r = 0;
    if (v->storKind != GSMVAR_STOR_HOST) {
        // These phones work on storages of their own whatever the host selects.
        te->stor = stor;
        r = SmsTe_getWorkStor(te, nullptr, nullptr, nullptr);
    } else {
        const char *name = MsStor_typeToName(stor);
        char cmd[48];
        AtTe_fmtCmd(cmd, sizeof cmd, "+CPMS=\"%s\",\"%s\"", name, name);
        char reply[80];
        r = getCmd(te, cmd, "+CPMS:", reply, sizeof reply);
        if (r >= 0) {
            GmcTeStrField f[4];
            int n = fields(reply, f, 4);
            int at = (n > 0 && f[0].kind == 256) ? 1 : 0;
            if (n < at + 1 || !isNumber(f[at])) return ERR_PARSE;
            te->used = atoi(f[at].text);
            if (n >= at + 2 && isNumber(f[at + 1])) te->total = atoi(f[at + 1].text);
            te->stor = stor;
            r = 0;
        }
    }
    if (used) *used = te->used;
    if (total) *total = te->total;
    return r;
}

int SmsTe_sendFromStor(SmsTe *te, int index) {
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CMSS=%d", index);
    return setCmd(te, cmd);
}

int SmsTe_send(SmsTe *te, const uint8_t *tpdu, int len, const char *smsc) {
    int old = 0;
    int r = AtTe_setRxTimeout(te->atTe, SMSTE_TX_TIMEOUT, &old);
    if (r < 0) return r;
    int sent = transmit(te, tpdu, len, smsc, false, 0, nullptr);
    AtTe_setRxTimeout(te->atTe, old, nullptr);
    return sent;
}

int SmsTe_write(SmsTe *te, const uint8_t *tpdu, int len, const char *smsc, int stat, int *index) {
    return transmit(te, tpdu, len, smsc, true, stat, index);
}

int SmsTe_listBeg(SmsTe *te, uint8_t *buf, int size, int *tpduLen, int *index, int *stat, int statFilter) {
    if (statFilter < 0 || statFilter > SMSSTAT_ALL) return ERR_ARG;
    te->statFilter = statFilter;
    if (!te->cmglOff && !te->var->byIndexOnly) {
        int r = selectForRead(te);
        if (fault(r)) return r;
        char cmd[32];
        if (te->textMode)
            snprintf(cmd, sizeof cmd, "+CMGL=\"%s\"", kStatWords[statFilter]);
        else
            snprintf(cmd, sizeof cmd, "+CMGL=%d", statFilter);
        te->byIndex = 0;
        r = AtTe_sendCmd(te->atTe, cmd);
        if (r < 0) return r;
        r = readCmglEntry(te, buf, size, tpduLen, index, stat);
        if (r >= 0 || r == ERR_PARSE || fault(r)) return r;
    }
    te->byIndex = 1;
    te->next = 1;
    te->count = 0;
    int r = SmsTe_getWorkStor(te, nullptr, nullptr, nullptr);
    if (r < 0) return r;
    return listByIndex(te, buf, size, tpduLen, index, stat);
}

int SmsTe_listNext(SmsTe *te, uint8_t *buf, int size, int *tpduLen, int *index, int *stat) {
    if (te->byIndex) return listByIndex(te, buf, size, tpduLen, index, stat);
    return readCmglEntry(te, buf, size, tpduLen, index, stat);
}

int SmsTe_read(SmsTe *te, int index, uint8_t *buf, int size, int *tpduLen, int *stat) {
    int r = selectForRead(te);
    if (fault(r)) return r;
    return readByIndex(te, index, SMSSTAT_ALL, false, buf, size, tpduLen, stat);
}

int SmsTe_delete(SmsTe *te, int index) {
    const GsmVar *v = te->var;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CMGD=%d", index);
    int r = 0;
    if (v->storKind == GSMVAR_STOR_BOXES) {
        // The message may sit in either box.
        r = selectFixed(te, v->stor[0]);
        if (fault(r)) return r;
        r = setCmd(te, cmd);
        if (r >= 0 || fault(r)) return r;
        r = selectFixed(te, v->stor[1]);
        if (fault(r)) return r;
        return setCmd(te, cmd);
    }
    r = selectForRead(te);
    if (fault(r)) return r;
    r = setCmd(te, cmd);
    if (v->delExtraReply && !fault(r)) {
        char junk[128];
        int jl = 0, ok = 0, no = 0;
        int j = AtTe_recvFrmLineExt(te->atTe, kCms, 0, junk, sizeof junk, &jl, &ok, &no);
        if (fault(j)) return j;
        QelVos_delay(200);
    }
    return r;
}

int SmsTe_deleteAll(SmsTe *te) {
    int r = SmsTe_getWorkStor(te, nullptr, nullptr, nullptr);
    if (r < 0) return r;
    bool refused = false;
    for (int i = 1; i <= te->total; i++) {
        r = SmsTe_delete(te, i);
        if (fault(r)) return r;
        if (r < 0) refused = true; // an empty index, or an erase the phone refused
    }
    if (!refused) return 0;
    // Only the storage can tell an empty index from a failed erase.
    int used = 0;
    r = SmsTe_getWorkStor(te, nullptr, &used, nullptr);
    if (r < 0) return r;
    return used > 0 ? ERR_REFUSED : 0;
}

int SmsTe_setSmsc(SmsTe *te, const char *addr) {
    if (!addr || strlen(addr) > SMSTE_SETSMSC_MAX) return ERR_ARG;
    char cmd[64];
    int r = AtTe_fmtCmd(cmd, sizeof cmd, "+CSCA=\"%s\",%d", addr, addr[0] == '+' ? 145 : 129);
    if (r < 0) return r;
    return setCmd(te, cmd);
}

int SmsTe_getSmsc(SmsTe *te, char *buf, int len) {
    if (buf && len > 0) buf[0] = 0;
    char reply[80];
    int r = getCmd(te, "+CSCA?", "+CSCA:", reply, sizeof reply);
    if (r < 0) return r;
    GmcTeStrField f[1];
    if (fields(reply, f, 1) < 1 || f[0].kind != 256) return ERR_PARSE;
    if (buf && len > 0) snprintf(buf, len, "%s", f[0].text);
    return 0;
}

int SmsTe_setTxWait(SmsTe *te, int wait) {
    te->txWait = wait == 0 ? 1 : 0;
    return 0;
}

int SmsTe_setDiscAfterTx(SmsTe *te, int n, int echo) {
    te->discAfterTx = n;
    te->echo = echo;
    return 0;
}

int SmsTe_ctrlCmgl(SmsTe *te, int use) {
    te->cmglOff = use ? 0 : 1;
    return 0;
}

QEL_END_DECLS
