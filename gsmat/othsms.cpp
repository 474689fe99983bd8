// OthSms: the message store (interface 11) of AT phones: lists, reads, stores,
// sends and deletes messages as MsSmsRec / MsSmsSubmit records and hands the
// phone's own indications (+CMTI, +CMT, +CDSI, +CDS) to the host.
// Stands on SmsTe, the SMS PDU codec, ItfMng and the AT terminal's handlers.
#include "gsmat/othsms.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "gsmat/gmcte.h"
#include "gsmat/msstor.h"
#include "msoth/kit/storekit.h"
#include "base/stdout.h"

namespace {

// Recovers the OthSms that owns the interface pointer handed to the host, through StoreKit_self;
// every record operation below starts here.
OthSms *self(MsRecItf *itf) { return StoreKit_self<OthSms>(itf); }

// Asks the interface manager to run this object's interface id before any exchange with the phone;
// each operation that talks to the phone calls it first and returns a negative result unchanged.
int take(OthSms *o) { return ItfMng_exec(o->itfMng, o->itfId); }

// The entry callback OthSms_new registers with the manager; it initialises the SMS terminal.
int enter(void *owner) { return SmsTe_init(static_cast<OthSms *>(owner)->smsTe); }

// True only for a negative result that NetUtil_isFaultErr counts as a fault; asyncRx passes these
// on and turns every other failure into ERR_NOTSUPP.
bool fault(int r) { return r < 0 && NetUtil_isFaultErr(r); }

// Length of a fixed text field that may lack its terminator.
int fieldLen(const char *s, int max) {
    // Stops at max, so a field filled to its end without a terminator yields max and is never read
    // past: "+49" in a 40-byte field gives 3, forty '5's give 40.
    int n = 0;
    while (n < max && s[n]) n++;
    return n;
}

// ---- Record store operations ----

int getWorkStor(MsRecItf *itf, int *stor) {
    OthSms *o = self(itf);
    int r = take(o);
    // Only the storage type is wanted; the used and total counts are skipped with nullptr.
    return r < 0 ? r : SmsTe_getWorkStor(o->smsTe, stor, nullptr, nullptr);
}

int setWorkStor(MsRecItf *itf, int stor) {
    OthSms *o = self(itf);
    int r = take(o);
    // A stor of 0 asks for no change: the manager is still run and its result is returned without
    // calling SmsTe_setWorkStor.
    if (r < 0 || stor == 0) return r;
    return SmsTe_setWorkStor(o->smsTe, stor, nullptr, nullptr);
}

int getOpSupp(MsRecItf *, int *bits) {
    // Insert, read, list, delete and delete-all, which the test sees as 0x3E; a null bits is
    // accepted and left alone.
    if (bits) *bits = MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    OthSms *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    // used and total start at -1, so a reply without counts leaves them unknown.
    int stor = 0, u = -1, total = -1;
    r = SmsTe_getWorkStor(o->smsTe, &stor, &u, &total);
    if (r < 0) return r;
    // The first index depends on the storage: the SIM uses indexLow1 and any other storage uses
    // indexLow2. Both are 1 unless OthSms_setIndexLow changed them.
    int f = stor == MS_STOR_SM ? o->indexLow1 : o->indexLow2;
    // The last index follows from the capacity. With total 30 and first 1 it is 30, and with first
    // 0 it is 29. A zero or unknown total gives -1.
    int l = total > 0 ? total + f - 1 : -1;
    StoreKit_rowInfo(capacity, used, first, last, total, u, f, l);
    // Logged only when the caller asked for all four values.
    if (capacity && used && first && last)
        Stdout_printf("OthSms_getRowInfo: used=%d, total=%d (%d-%d)\n", u, total, f, l);
    return 0;
}

// Keeps the status beside the decoded record and sets readStream over the whole record, so that
// one full read delivers it. hasRec lets readOut tell a record from none.
void makeReadable(OthSms *o, int stat) {
    o->rec.stat = stat;
    AbsFileMem_reset(o->readStream, &o->rec, sizeof o->rec, sizeof o->rec, 0);
    o->hasRec = 1;
}

int listBeg(MsRecItf *itf, void *, int *index, int first) {
    OthSms *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    // Cleared first, so a failed or ended listing leaves nothing for readOut.
    o->hasRec = 0;
    int len = 0, idx = -1, stat = 0;
    // first chooses between starting a listing over all statuses and continuing one; the TPDU
    // lands in o->tpdu.
    r = first ? SmsTe_listBeg(o->smsTe, o->tpdu, sizeof o->tpdu, &len, &idx, &stat, SMSSTAT_ALL)
              : SmsTe_listNext(o->smsTe, o->tpdu, sizeof o->tpdu, &len, &idx, &stat);
    // A message that does not decode is told with its index: the caller may
    // go on with the next one, and the message is not taken for an empty place.
    if (r == ERR_PARSE && index) *index = idx;
    // The end of the list (0) and errors return here; only 1 carries a message to decode.
    if (r < 1) return r;
    // A message the phone listed but that does not become a record is reported like a parse error,
    // with its index, matching the case above.
    if (OthSms_pduToRec(o->tpdu, len, &o->rec) < 0) {
        Stdout_printf("OthSms: message at %d does not decode\n", idx);
        if (index) *index = idx;
        return ERR_PARSE;
    }
    makeReadable(o, stat);
    if (index) *index = idx;
    return 1;
}

// Serves both the listRead and the read slots of kItf.
int readOut(MsRecItf *itf, void *buf, int len) {
    OthSms *o = self(itf);
    // ERR_NOTOPEN until a listBeg or readBeg has succeeded; a null buffer or a zero length then
    // reads nothing.
    if (!o->hasRec) return ERR_NOTOPEN;
    if (!buf || len <= 0) return 0;
    // The stream keeps its position: the first read of sizeof rec bytes returns the record and the
    // next one returns 0, as the test shows.
    return AbsFile_read(o->readStream, buf, len);
}

int readBeg(MsRecItf *itf, void *, int index) {
    OthSms *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    o->hasRec = 0;
    int len = 0, stat = 0;
    r = SmsTe_read(o->smsTe, index, o->tpdu, sizeof o->tpdu, &len, &stat);
    // An empty place (0) and errors pass through with hasRec still 0, so a following read answers
    // ERR_NOTOPEN.
    if (r <= 0) return r;
    if (OthSms_pduToRec(o->tpdu, len, &o->rec) < 0) return ERR_PARSE;
    makeReadable(o, stat);
    return 1;
}

int writeBeg(MsRecItf *itf, void *, int, int insert) {
    OthSms *o = self(itf);
    // Only inserting a new message is supported; writing over an index is refused. The phone is
    // not contacted until writeEnd.
    if (!insert) return ERR_NOTSUPP;
    memset(&o->submit, 0, sizeof o->submit);
    // The stream starts empty over the cleared submit record, with room for all of it, so writes
    // fill the record from its start in as many pieces as the caller likes.
    AbsFileMem_reset(o->writeStream, &o->submit, sizeof o->submit, 0, 0);
    o->writing = 1;
    return 0;
}

int write(MsRecItf *itf, const void *buf, int len) {
    OthSms *o = self(itf);
    if (len <= 0) return 0;
    if (!o->writing) return ERR_NOTOPEN;
    int n = AbsFile_write(o->writeStream, buf, len);
    // Anything but the full length counts as ERR_ARG rather than as a partial count.
    return n == len ? len : ERR_ARG;
}

int writeEnd(MsRecItf *itf, int *index) {
    OthSms *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    if (!o->writing) return ERR_NOTOPEN;
    // writing is cleared before encoding, so even a failed encoding needs a new writeBeg.
    o->writing = 0;
    // Encodes the record that the stream filled; any field the caller did not write is still 0
    // from writeBeg.
    int len = OthSms_submitToTpdu(&o->submit, o->tpdu, sizeof o->tpdu);
    if (len < 0) return len;
    // The service-centre field may lack its terminator, so it is copied into a buffer one byte
    // larger and closed there.
    char smsc[sizeof o->submit.smsc + 1];
    int n = fieldLen(o->submit.smsc, sizeof o->submit.smsc);
    memcpy(smsc, o->submit.smsc, n);
    smsc[n] = 0;
    // The message is stored as unsent, and SmsTe_write reports its new index through index.
    return SmsTe_write(o->smsTe, o->tpdu, len, smsc, SMSSTAT_STO_UNSENT, index);
}

int del(MsRecItf *itf, void *, int index) {
    OthSms *o = self(itf);
    int r = take(o);
    return r < 0 ? r : SmsTe_delete(o->smsTe, index);
}

int delAll(MsRecItf *itf) {
    OthSms *o = self(itf);
    int r = take(o);
    return r < 0 ? r : SmsTe_deleteAll(o->smsTe);
}

// The second argument is unused. The TPDU is built in o->tpdu, over whatever a listing or read
// left there.
int send(MsRecItf *itf, int, const MsSmsSubmit *rec) {
    OthSms *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    if (!rec) return ERR_ARG;
    // Encoding failures come back as ERR_CONVERT before the phone is contacted.
    int len = OthSms_submitToTpdu(rec, o->tpdu, sizeof o->tpdu);
    if (len < 0) return len;
    char smsc[sizeof rec->smsc + 1];
    int n = fieldLen(rec->smsc, sizeof rec->smsc);
    memcpy(smsc, rec->smsc, n);
    smsc[n] = 0;
    return SmsTe_send(o->smsTe, o->tpdu, len, smsc);
}

int getCtrl(MsRecItf *itf, int op, void *buf, int len) {
    OthSms *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    // Only the service-centre address can be read, as text into buf of len bytes.
    if (op != MSCTRL_SMSC) return ERR_NOTSUPP;
    return SmsTe_getSmsc(o->smsTe, static_cast<char *>(buf), len);
}

// Five parenthesised lists of +CNMI=? into maps of 4 (modes, mt, bm, ds, bfr).
bool parseCnmi(const char *text, unsigned char maps[5][4]) {
    // The text is copied into a string of its own so that the memory stream has a buffer to read
    // from.
    std::string copy(text);
    AbsFile *src = AbsFileMem_new(copy.data(), (int)copy.size(), (int)copy.size(), 0);
    if (!src) return false;
    bool ok = true;
    // Between lists a comma is required, after any spaces or tabs. A missing comma, or a list that
    // GmcTe_parseNumList rejects, fails the whole parse. firstOf later takes a non-zero maps[i][v]
    // to mean that value v is offered.
    for (int i = 0; i < 5 && ok; i++) {
        if (i > 0) {
            int c;
            do c = AbsFile_getc(src);
            while (c == ' ' || c == '\t');
            ok = c == ',';
        }
        if (ok) ok = GmcTe_parseNumList(src, maps[i], 4) == 0;
    }
    AbsFileMem_delete(src);
    return ok;
}

// Returns the first entry of order that the map offers, so order is a list of preferences. For
// example, with order {2,1,3} and map {1,1,0,1} it returns 1; it returns none when no entry is
// offered.
int firstOf(const unsigned char *map, const int *order, int n, int none) {
    for (int i = 0; i < n; i++)
        if (map[order[i]]) return order[i];
    return none;
}

int asyncRx(OthSms *o, const MsSmsAsync *rec) {
    int r = take(o);
    if (r < 0) return r;
    // The host's callbacks are kept before the phone is asked, and cleared when switching off, so
    // later indications reach no one; onIndication and onPdu check each pointer before calling it.
    if (rec)
        o->async = *rec;
    else
        memset(&o->async, 0, sizeof o->async);
    char list[80];
    // Asks which +CNMI values are offered; a refusal that is not a fault is taken to mean the
    // phone lacks the command.
    r = AtTe_getAnyTrim(o->atTe, "+CNMI=?", "+CNMI:", "+CMS", list, sizeof list, 0);
    if (r < 0) return fault(r) ? r : ERR_NOTSUPP;
    unsigned char m[5][4];
    if (!parseCnmi(list, m)) {
        Stdout_printf("Parse +CNMI result fail\n");
        return ERR_PARSE;
    }
    int mode, mt, ds, bfr;
    if (rec) {
        // With asyncOff set by OthSms_ctrlAsync, switching on stops after the query, so the test
        // sees only AT+CNMI=? sent.
        if (o->asyncOff) return ERR_NOTSUPP;
        // Preferences when switching on: mode 2, then 1, then 3; mt 1 before 2; ds 2 before 1; bfr
        // 1. A phone offering none of the mode or mt choices is refused, while ds and bfr fall
        // back to 0. The simulator's phone gets +CNMI=2,1,0,2,1.
        static const int kMode[] = {2, 1, 3}, kMt[] = {1, 2}, kDs[] = {2, 1}, kBfr[] = {1};
        mode = firstOf(m[0], kMode, 3, -1);
        if (mode < 0) {
            Stdout_printf("SmsAsyncRx: no MODE supp\n");
            return ERR_NOTSUPP;
        }
        mt = firstOf(m[1], kMt, 2, -1);
        if (mt < 0) {
            Stdout_printf("SmsAsyncRx: no MT supp\n");
            return ERR_NOTSUPP;
        }
        ds = firstOf(m[3], kDs, 2, 0);
        bfr = firstOf(m[4], kBfr, 1, 0);
    } else {
        // Switching off takes the lowest value offered in each list. When none is listed, the
        // fallbacks (3, 3, 2 and 1) are the values just past each searched range. The test's phone
        // ends at 0,0,0,0,0.
        static const int kLow[] = {0, 1, 2}, kDsOff[] = {0, 1}, kBfrOff[] = {0};
        mode = firstOf(m[0], kLow, 3, 3);
        mt = firstOf(m[1], kLow, 3, 3);
        ds = firstOf(m[3], kDsOff, 2, 2);
        bfr = firstOf(m[4], kBfrOff, 1, 1);
    }
    char cmd[48];
    // The third list (m[2]) is parsed but its value is always sent as 0.
    snprintf(cmd, sizeof cmd, "+CNMI=%d,%d,0,%d,%d", mode, mt, ds, bfr);
    int errNo = 0;
    r = AtTe_setAny(o->atTe, cmd, "+CMS", &errNo);
    // The host has always been told "not supported" here, success or not;
    // only a lost link says more.
    return fault(r) ? r : ERR_NOTSUPP;
}

int setCtrl(MsRecItf *itf, int op, void *arg) {
    OthSms *o = self(itf);
    // Checked before take, because asyncRx calls take itself.
    if (op == MSCTRL_ASYNCRX) return asyncRx(o, static_cast<const MsSmsAsync *>(arg));
    int r = take(o);
    if (r < 0) return r;
    switch (op) {
    case MSCTRL_SMSC: return SmsTe_setSmsc(o->smsTe, static_cast<const char *>(arg));
    // The stored message's index is read from the int that arg points to; a null arg is ERR_ARG.
    case MSCTRL_SENDSTORED: return arg ? SmsTe_sendFromStor(o->smsTe, *static_cast<const int *>(arg)) : ERR_ARG;
    default: return ERR_NOTSUPP;
    }
}

// ---- Indications the phone pushes ----

void onIndication(OthSms *o, const char *line, const char *what) {
    Stdout_printf("OthSms: rx %s indication: %s\n", what, line);
    // Only the text after the colon is parsed, as two string fields: the storage name and the
    // index, as in +CMTI: "SM",3. A line without a colon or with fewer than two fields is dropped
    // after the log.
    const char *p = strchr(line, ':');
    if (!p) return;
    std::string rest(p + 1);
    AbsFile *src = AbsFileMem_new(rest.data(), (int)rest.size(), (int)rest.size(), 0);
    if (!src) return;
    GmcTeStrField f[2];
    memset(f, 0, sizeof f);
    int n = GmcTe_parseStrList(src, f, 2);
    AbsFileMem_delete(src);
    if (n < 2) return;
    int stor = MsStor_nameToType(f[0].text);
    // atoi gives 0 for an index that is not a number.
    int index = atoi(f[1].text);
    if (o->async.onIndex) o->async.onIndex(o->async.user, stor, index);
}

void onCmti(void *owner, const char *line) { onIndication(static_cast<OthSms *>(owner), line, "msg"); }
void onCdsi(void *owner, const char *line) { onIndication(static_cast<OthSms *>(owner), line, "status-report"); }

int hexVal(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Setting bit 0x20 folds 'A'-'F' to lower case; anything else outside the digits gives -1.
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A pushed message or status report: the PDU follows on the next line.
void onPdu(OthSms *o, const char *line, const char *what) {
    Stdout_printf("OthSms: rx %s: %s\n", what, line);
    char hex[512];
    int hlen = 0;
    // The PDU is the line after the header, read from the terminal within the handler itself.
    int r = AtTe_recvFrmData(o->atTe, hex, sizeof hex, &hlen);
    if (r < 0) {
        Stdout_printf("OthSms_doOnPdu[%d]: fail(%d)\n", 476, r);
        return;
    }
    while (hlen > 0 && (hex[hlen - 1] == ' ' || hex[hlen - 1] == '\t')) hlen--;
    uint8_t pdu[256];
    int len = 0;
    // The hex must have an even length and give at most 256 bytes. "NOT HEX" fails at its first
    // character, while "0F91" gives two bytes whose address then runs past the end.
    bool ok = hlen % 2 == 0 && hlen / 2 <= (int)sizeof pdu;
    for (int i = 0; ok && i < hlen; i += 2) {
        int hi = hexVal(hex[i]), lo = hexVal(hex[i + 1]);
        ok = hi >= 0 && lo >= 0;
        pdu[len++] = (uint8_t)(hi << 4 | lo);
    }
    // A line that is empty after trimming is dropped too.
    if (!ok || len == 0) {
        Stdout_printf("OthSms_doOnPdu[%d]: fail(%d)\n", 476, ERR_FORMAT);
        return;
    }
    // The service-centre address comes first, its length octet telling its
    // size whatever its type (or 0 when the phone gives none).
    int off = SmsPdu_skipSca(pdu, len);
    if (off < 0) {
        Stdout_printf("OthSms_doOnPdu[%d]: decode raw pdu fail\n", 487);
        return;
    }
    // The length logged excludes the service-centre address.
    Stdout_printf("OthSms_doOnPdu: pdu len=%d\n", len - off);
    MsSmsRec rec;
    if (OthSms_pduToRec(pdu + off, len - off, &rec) < 0) {
        Stdout_printf("OthSms_doOnPdu[%d]: decode pdu fail\n", 496);
        return;
    }
    // A pushed message is stored nowhere, so onMessage gets index -1.
    if (o->async.onMessage) o->async.onMessage(o->async.user, -1, &rec);
}

void onCmt(void *owner, const char *line) { onPdu(static_cast<OthSms *>(owner), line, "msg"); }
void onCds(void *owner, const char *line) { onPdu(static_cast<OthSms *>(owner), line, "status-report"); }

// Longer prefixes first: the terminal gives a line to the first prefix that begins it.
struct Handler {
    const char *prefix;
    AtTeHandler fn;
};
// A "+CMTI:" line also begins with "+CMT", so "+CMTI" must stay before "+CMT", and "+CDSI" before
// "+CDS".
const Handler kHandlers[] = {{"+CMTI", onCmti}, {"+CMT", onCmt}, {"+CDSI", onCdsi}, {"+CDS", onCds}};

void unregHandlers(OthSms *o) {
    for (const Handler &h : kHandlers) AtTe_unregCeEventHandle(o->atTe, h.prefix);
}

// In the block's slot order; the empty slots refuse (StoreKit_bindRec).
const MsRecItf kItf = {nullptr, getWorkStor, setWorkStor, getOpSupp, nullptr, getRowInfo, listBeg, readOut, readBeg,
                       readOut, writeBeg,    write,       writeEnd,  del,     delAll,     send,    getCtrl, setCtrl};

} // namespace

QEL_BEGIN_DECLS

int OthSms_pduToRec(const uint8_t *tpdu, int len, MsSmsRec *rec) {
    int kind = 0;
    SmsPduRec d;
    // SmsPdu_decode fills kind and d. On error the result returns before rec is touched.
    int r = SmsPdu_decode(&kind, &d, tpdu, len);
    if (r < 0) return r;
    memset(rec, 0, sizeof *rec);
    // Delivered messages get kind 1 and their timestamp, and submitted ones get kind 2 and their
    // validity. A status report gets kind 1 with content 2, its status, reference and timestamp.
    // Any other kind is ERR_SYSTEM.
    switch (kind) {
    case SMSPDU_DELIVER:
        rec->kind = 1;
        memcpy(&rec->time, d.scts, sizeof rec->time);
        break;
    case SMSPDU_SUBMIT:
        rec->kind = 2;
        rec->validity = d.vp;
        break;
    case SMSPDU_STATUS_REPORT:
        rec->kind = 1;
        rec->content = 2;
        rec->status = d.st;
        rec->ref = d.mr;
        memcpy(&rec->time, d.scts, sizeof rec->time);
        break;
    default: return ERR_SYSTEM;
    }
    snprintf(rec->number, sizeof rec->number, "%s", d.number);
    // Status reports carry no text, so content stays 2 and text stays empty. Other messages get
    // content 0 with the placeholder "binary message" for 8-bit data, or content 1 with their text
    // copied.
    if (kind != SMSPDU_STATUS_REPORT) {
        rec->content = d.eightBit ? 0 : 1;
        if (d.eightBit)
            snprintf(rec->text, sizeof rec->text, "binary message");
        else
            SmsPdu_copyText(&d, rec->text, sizeof rec->text);
    }
    return 0;
}

int OthSms_submitToTpdu(const MsSmsSubmit *submit, uint8_t *buf, int size) {
    SmsPduRec rec;
    memset(&rec, 0, sizeof rec);
    // The number is read within its 40 bytes, so it needs no terminator.
    int n = fieldLen(submit->number, 40);
    memcpy(rec.number, submit->number, n);
    n = fieldLen(submit->text, 210);
    // Whole characters only: a cut UTF-8 sequence would not convert.
    if (n == 210 && n < (int)sizeof submit->text && ((uint8_t)submit->text[n] & 0xC0) == 0x80)
        while (n > 0 && ((uint8_t)submit->text[n] & 0xC0) == 0x80) n--;
    memcpy(rec.text, submit->text, n);
    rec.textLen = n;
    // Any non-zero reportRequest asks for a status report.
    rec.srr = submit->reportRequest != 0;
    rec.vp = submit->validity;
    int r = SmsPdu_encSubmit(&rec, buf, size);
    // Every encoder failure becomes ERR_CONVERT; the test gets it for a 40-digit number.
    return r < 0 ? ERR_CONVERT : r;
}

OthSms *OthSms_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    OthSms *o = StoreKit_born<OthSms>(mem, OTHSMS_MAGIC);
    if (!o) return nullptr;
    StoreKit_bindRec(&o->itf, kItf, o);
    o->itfMng = itfMng;
    o->atTe = atTe;
    // Stays -1 unless StoreKit_register gives an id.
    o->itfId = -1;
    o->indexLow1 = 1;
    o->indexLow2 = 1;
    o->smsTe = SmsTe_new(atTe);
    o->writeStream = AbsFileMem_new(&o->submit, sizeof o->submit, 0, 0);
    o->readStream = AbsFileMem_new(&o->rec, sizeof o->rec, 0, 0);
    bool ok = o->smsTe && o->writeStream && o->readStream;
    // Registration happens only once the terminal and both streams exist; enter becomes the
    // manager's entry callback.
    if (ok) ok = StoreKit_register(itfMng, o, enter, nullptr, &o->itfId) == 0;
    int handlers = 0;
    // handlers counts the successful registrations, so the unwind below removes exactly those, in
    // kHandlers order.
    for (const Handler &h : kHandlers) {
        if (!ok) break;
        ok = AtTe_regCeEventHandle(atTe, h.prefix, o, h.fn) == 0;
        handlers += ok;
    }
    // The unwind removes the handlers, then the manager registration, the streams and the
    // terminal, and finally the object.
    if (!ok) {
        for (int i = 0; i < handlers; i++) AtTe_unregCeEventHandle(atTe, kHandlers[i].prefix);
        StoreKit_unregister(itfMng, &o->itfId);
        if (o->readStream) AbsFileMem_delete(o->readStream);
        if (o->writeStream) AbsFileMem_delete(o->writeStream);
        SmsTe_destroy(o->smsTe);
        return StoreKit_die(o);
    }
    return o;
}

void OthSms_delete(OthSms *obj) {
    // Returns at once unless StoreKit_live accepts the object with this magic; the test fixture's
    // destructor relies on this.
    if (!StoreKit_live(obj, OTHSMS_MAGIC)) return;
    // The handlers go first, so no indication reaches the object while it is taken apart.
    unregHandlers(obj);
    AbsFileMem_delete(obj->readStream);
    AbsFileMem_delete(obj->writeStream);
    SmsTe_destroy(obj->smsTe);
    StoreKit_unregister(obj->itfMng, &obj->itfId);
    StoreKit_die(obj);
}

int OthSms_setTxWait(OthSms *obj, int wait) { return SmsTe_setTxWait(obj->smsTe, wait); }
int OthSms_ctrlCmgl(OthSms *obj, int use) { return SmsTe_ctrlCmgl(obj->smsTe, use); }
int OthSms_setDiscAfterTx(OthSms *obj, int n, int echo) { return SmsTe_setDiscAfterTx(obj->smsTe, n, echo); }

int OthSms_setIndexLow(OthSms *obj, int stor, int low) {
    // Any other storage value changes nothing; the result is always 0.
    if (stor == MS_STOR_SM)
        obj->indexLow1 = low;
    else if (stor == MS_STOR_ME)
        obj->indexLow2 = low;
    return 0;
}

int OthSms_ctrlAsync(OthSms *obj, int enable) {
    // The flag is set first, then the switching-off path of asyncRx runs, even when enabling. The
    // host must switch indications on again through setCtrl, and the result is ERR_NOTSUPP unless
    // the link fails.
    obj->asyncOff = enable ? 0 : 1;
    return obj->itf.setCtrl(&obj->itf, MSCTRL_ASYNCRX, nullptr);
}

void OthSms_setVariant(OthSms *obj, const GsmVar *var) {
    SmsTe_setVariant(obj->smsTe, var);
    // The phone's state must be set up again the family's way.
    if (obj->itfMng && obj->itfMng->active == obj->itfId) obj->itfMng->active = -1;
}

void OthSms_setModel(OthSms *obj, const char *model) { SmsTe_setModel(obj->smsTe, model); }

QEL_END_DECLS
