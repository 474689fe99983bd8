// St55Pb: the ST55 family's vCard phonebook over "+CPBS", "+CPBR" and
// "+CPBW". Stands on AtTe, AtRsp, GmcTe, the vCard codec and ItfMng.
#include "handsets/siemens/st55/st55pb.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/csutil.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "base/vcardname.h"
#include "base/vpifield.h"
#include "gsmat/gmcte.h"
#include "handsets/siemens/st55/st55fld.h"
#include "msoth/gsmutil.h"
#include "msoth/kit/storekit.h"
#include "msoth/vcard.h"

namespace {

// The prefix every command here passes as the phone's error reply, so "+CME ERROR: n" ends a
// command as a refusal.
const char kErr[] = "+CME";
// Character set codes kept in cs and savedCs; parseEntry decodes names from hexadecimal only under
// CS_UCS2, and switchCs turns a code back into a set name through GsmUtil_csToStr.
enum { CS_GSM = 0, CS_UCS2 = 1, CS_UTF8 = 2 };

St55Pb *self(MsRecItf *itf) { return StoreKit_self<St55Pb>(itf); }
// Claims the link through the manager; each public entry that talks to the phone returns a
// negative answer here unchanged.
int take(St55Pb *pb) { return ItfMng_exec(pb->itfMng, pb->itfId); }
// Only errors NetUtil_isFaultErr reports as faults end a listing or the setup; other negatives
// count as the phone declining.
bool fault(int r) { return r < 0 && NetUtil_isFaultErr(r); }

// Nulls the pointer after freeing, so dropping twice, or a later NULL check, sees no buffer.
void dropBuf(AbsFile **buf) {
    if (*buf) MemBuf_delete(*buf);
    *buf = nullptr;
}

// The kept record of an index, or NULL for an index the table has no row for.
St55Kept *keptOf(St55Pb *pb, int index) { return index >= 0 && index < ST55PB_KEPT ? &pb->kept[index] : nullptr; }

void copyText(char *dst, int size, const std::string &src) { StrUtil_strxfrm(dst, src.c_str(), size); }

// When the phone takes the link back: its own memory, and the richest
// character set it offers.
int enter(void *owner) {
    // Called when the phone's link comes back to this object.
    St55Pb *pb = static_cast<St55Pb *>(owner);
    int errNo = 0;
    // Another memory selected would make every later read and write reach the
    // SIM instead: a refusal here is no success.
    int r = AtTe_setAny(pb->atTe, "+CPBS=\"ME\"", kErr, &errNo);
    // Any failure here, refusal or fault, aborts entering.
    if (r < 0) return r;
    char list[128];
    r = GmcTe_testCs(pb->atTe, list, sizeof list);
    // A refused test leaves r negative, so the search below is skipped and the GSM set is tried.
    if (fault(r)) return r;
    static const struct {
        const char *name;
        int code;
    } kSets[] = {{"\"UTF-8\"", CS_UTF8}, {"\"UTF8\"", CS_UTF8}, {"\"UCS2\"", CS_UCS2}, {"\"GSM\"", CS_GSM}};
    // Default is the GSM row, used when the list names none of the four.
    int pick = 3;
    // The first match in this order wins: a list offering both "UCS2" and "UTF-8" selects UTF-8.
    for (int i = 0; r >= 0 && i < 4; i++)
        if (StrUtil_stristr(list, kSets[i].name)) {
            pick = i;
            break;
        }
    const char *name = kSets[pick].name;
    // Strips the quotes: "\"UCS2\"" gives the four characters UCS2.
    std::string bare(name + 1, strlen(name) - 2);
    r = GmcTe_setCs(pb->atTe, bare.c_str());
    if (r >= 0) {
        // savedCs is the set writeEnd switches back to after a write made in another set.
        pb->cs = pb->savedCs = kSets[pick].code;
        return 0;
    }
    // A phone that keeps its set still reads and writes: the one it had stays.
    return fault(r) ? r : 0;
}

// "+CPBR: index,number,type,name,number,type,number,type,number,type,kept,kept,kept,email"
// as the vCard read and listRead hand out; the phone's own fields are kept
// for the next write of that index.
int parseEntry(St55Pb *pb, const char *line, int *indexOut) {
    AtRspScope rsp(line);
    if (!rsp.it) return ERR_NOMEM;
    // Fields come back as strings, up to 16 of them.
    if (StrUtil_strincmp(line, "+CPBR:", 6) != 0 || AtRsp_line(rsp.it, "+CPBR:") < 0) return ERR_PARSE;
    std::string f[16];
    int n = 0;
    while (n < 16 && AtRsp_str(rsp.it, nullptr, 0) >= 0) f[n++] = AtRsp_text(rsp.it);
    // Fewer than 14 fields, that is no email field at f[13], is a conversion error.
    if (n <= 13) return ERR_CONVERT;
    // One to six digits, so atoi cannot overflow.
    if (!StrUtil_isDigits(f[0].c_str()) || f[0].empty() || f[0].size() > 6) return ERR_PARSE;
    int index = atoi(f[0].c_str());
    std::string name = f[3];
    if (pb->cs == CS_UCS2) {
        char utf8[101];
        // The 101-byte buffer holds at most 100 bytes of name plus its terminator.
        if (St55_fromHex(f[3].c_str(), utf8, sizeof utf8) < 0) return ERR_CONVERT;
        name = utf8;
    } else if (name.size() > 100) {
        name.resize((size_t)CsUtil_utf8Fit(name.data(), (int)name.size(), 100));
    }
    // One name: it is the card's family name whole, its ";" escaped.
    std::string n0;
    // "Smith; Jo" becomes "Smith\; Jo", so the whole text stays in the family part.
    for (char c : name) {
        if (c == ';' || c == '\\') n0 += '\\';
        n0 += c;
    }
    AbsFile *buf = MemBuf_new(1024, 512);
    if (!buf) return ERR_NOMEM;
    Vcard *vc = Vcard_new(buf);
    if (!vc) {
        MemBuf_delete(buf);
        return ERR_NOMEM;
    }
    static const struct {
        int field;
        int flags;
    } kTels[] = {{1, 0x840}, {4, 0x802}, {6, 0x140}, {8, 0x440}};
    int r = Vcard_addBeg(vc);
    if (r >= 0) r = Vcard_addName(vc, n0.c_str());
    for (const auto &t : kTels)
        if (r >= 0 && !f[t.field].empty() && f[t.field] != " ") r = Vcard_addTel(vc, t.flags, f[t.field].c_str());
    if (r >= 0 && !f[13].empty()) r = Vcard_addMail(vc, 0x40, f[13].c_str());
    if (r >= 0) r = Vcard_addEnd(vc);
    Vcard_delete(vc);
    if (r < 0) {
        MemBuf_delete(buf);
        return r;
    }
    // Rewound so readBuf hands the card out from its first byte.
    AbsFile_seek(buf, 0, ABSFILE_SEEK_SET);
    // Only the most recently parsed entry can be read; the previous card is freed.
    dropBuf(&pb->readBuf);
    pb->readBuf = buf;
    // Fields 10 to 12 are kept for the next +CPBW of this index; an index outside the kept table
    // keeps nothing.
    if (St55Kept *k = keptOf(pb, index)) {
        k->value = atoi(f[10].c_str());
        copyText(k->text1, sizeof k->text1, f[11]);
        copyText(k->text2, sizeof k->text2, f[12]);
    }
    if (indexOut) *indexOut = index;
    return 1;
}

// 1 for an entry read and parsed; a refusal for an empty index comes back negative.
int readOne(St55Pb *pb, int index) {
    char cmd[32], line[1024];
    snprintf(cmd, sizeof cmd, "+CPBR=%d", index);
    pb->commands++;
    int r = AtTe_getAny(pb->atTe, cmd, nullptr, kErr, line, sizeof line, 0);
    if (r < 0) return r;
    int got = -1;
    r = parseEntry(pb, line, &got);
    return r < 0 ? r : 1;
}

// Always reports storage 2, the only one setWorkStor accepts besides 0.
int getWorkStor(MsRecItf *, int *stor) {
    if (stor) *stor = 2;
    return 0;
}

int setWorkStor(MsRecItf *, int stor) { return stor == 0 || stor == 2 ? 0 : ERR_NOTSUPP; }

int getOpSupp(MsRecItf *, int *bits) {
    if (bits) *bits = MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE;
    return 0;
}

// The lengths 24, 20 and 32 are the limits readCard cuts the name, numbers and email to; the flag
// values are those parseEntry gives the four numbers and the email.
VcfFieldInfo kFields[] = {
    {3, 0, {24, 0, 0, 0, 0, 0, 0, 0, 1}},     {5, 0x840, {20, 0, 0, 0, 0, 0, 0, 0, 1}},
    {5, 0x802, {20, 0, 0, 0, 0, 0, 0, 0, 1}}, {5, 0x140, {20, 0, 0, 0, 0, 0, 0, 0, 1}},
    {5, 0x440, {20, 0, 0, 0, 0, 0, 0, 0, 1}}, {6, 0x40, {32, 0, 0, 0, 0, 0, 0, 0, 1}},
};

int getExtInfo(MsRecItf *, void *out) {
    if (!out) return ERR_ARG;
    MsExtInfo *info = static_cast<MsExtInfo *>(out);
    memset(info, 0, sizeof *info);
    info->fields.rows = kFields;
    info->fields.count = 6;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    St55Pb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    // Outputs get defined values first, so a failed query still leaves them set; used = -1 keeps
    // listBeg from stopping by count.
    StoreKit_rowInfo(capacity, used, first, last, -1, 0, 1, -1);
    pb->used = -1;
    char line[256];
    r = AtTe_getAny(pb->atTe, "+CPBS?", nullptr, kErr, line, sizeof line, 0);
    // An empty listing taken for the phone's would make a sync delete every
    // entry: a memory the phone will not describe is an error.
    if (r < 0) return r;
    AtRspScope rsp(line);
    int u = 0, t = 0;
    // Expects "+CPBS: \"ME\",12,250": the quoted memory skipped, then 12 used of 250, giving
    // indexes 1 to 250.
    if (!rsp.it || AtRsp_line(rsp.it, "+CPBS:") < 0 || !rsp.take(BNFLEX_QUOTED) || AtRsp_num(rsp.it, &u) < 0 ||
        AtRsp_num(rsp.it, &t) < 0 || u < 0 || t < 0)
        return ERR_PARSE;
    pb->used = u;
    pb->total = t;
    pb->first = 1;
    pb->last = t;
    return StoreKit_rowInfo(capacity, used, first, last, t, u, 1, t);
}

// Reads the window of indexes from the cursor on in one command; a phone that
// refuses ranges is read one index a command for the rest of the listing.
int readAhead(St55Pb *pb) {
    // With the cursor at c the window is c..c+ST55PB_WINDOW-1, cut at last.
    pb->winLo = pb->cursor;
    pb->winHi = pb->cursor + ST55PB_WINDOW - 1 > pb->last ? pb->last : pb->cursor + ST55PB_WINDOW - 1;
    MemBuf_clear(pb->ahead);
    char cmd[48];
    snprintf(cmd, sizeof cmd, "+CPBR=%d,%d", pb->winLo, pb->winHi);
    pb->commands++;
    int r = AtTe_sendCmd(pb->atTe, cmd);
    char line[1024];
    while (r >= 0) {
        int len = 0, isOk = 0, errNo = 0;
        // 1 is the final result, with isOk 0 for an error; 2 is an information line.
        r = AtTe_recvFrmLine(pb->atTe, kErr, line, sizeof line, &len, &isOk, &errNo);
        if (r == 1) {
            if (!isOk) r = ERR_REFUSED;
            break;
        }
        // Each +CPBR line is stored with its terminator so nextAhead can step from line to line by
        // strlen + 1; other lines are dropped.
        if (r == 2 && StrUtil_strincmp(line, "+CPBR:", 6) == 0) AbsFile_write(pb->ahead, line, len + 1);
    }
    AbsFile_seek(pb->ahead, 0, ABSFILE_SEEK_SET);
    // A refused range discards whatever came, switches to single reads and leaves the window empty
    // (winHi below winLo); the 0 lets listBeg retry the cursor with readOne.
    if (r < 0 && !fault(r)) {
        MemBuf_clear(pb->ahead);
        pb->rangeOff = 1;
        pb->winHi = pb->winLo - 1;
        return 0;
    }
    return r < 0 ? r : 0;
}

// The next entry of the window at or after the cursor: 1 with its index, 0
// when the window holds no more.
int nextAhead(St55Pb *pb, int *index) {
    // Scans the whole window from its start each call, skipping lines outside cursor..winHi and
    // lines parseEntry rejects.
    const char *data = MemBuf_buf(pb->ahead);
    int len = MemBuf_len(pb->ahead);
    for (int at = 0; at < len; at += (int)strlen(data + at) + 1) {
        const char *line = data + at;
        int idx = atoi(line + 6);
        if (idx < pb->cursor || idx > pb->winHi) continue;
        int r = parseEntry(pb, line, index);
        if (r == 1) return 1;
    }
    return 0;
}

// first starts a listing: kept fields cleared, row info read (failing ends it), cursor at first,
// and an empty window so the first pass reads ahead.
int listBeg(MsRecItf *itf, void *, int *index, int first) {
    St55Pb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    if (first) {
        memset(pb->kept, 0, sizeof pb->kept);
        r = getRowInfo(itf, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (r < 0) return r;
        pb->cursor = pb->first;
        pb->count = 0;
        pb->rangeOff = 0;
        pb->winLo = 0;
        pb->winHi = pb->first - 1;
        MemBuf_clear(pb->ahead);
    }
    for (;;) {
        if (pb->cursor < pb->first || pb->cursor > pb->last) return 0;
        // Stops once as many entries as the phone reported used were handed out, so empty tail
        // indexes are never read.
        if (pb->used >= 0 && pb->count >= pb->used) return 0;
        int idx = pb->cursor;
        if (!pb->rangeOff) {
            if (pb->cursor > pb->winHi) {
                r = readAhead(pb);
                if (r < 0) return r;
                // After a refused range the loop goes round to the single-read branch.
                if (pb->rangeOff) continue;
            }
            if (nextAhead(pb, &idx) == 1) {
                pb->cursor = idx + 1;
            } else {
                // The window holds nothing more: the cursor moves past it and the next window is
                // read.
                pb->cursor = pb->winHi + 1;
                continue;
            }
        } else {
            // The cursor advances before the read, so an empty or refused index is skipped; only
            // faults end the listing.
            pb->cursor++;
            r = readOne(pb, idx);
            if (fault(r)) return r;
            if (r != 1) continue;
        }
        pb->count++;
        if (index) *index = idx;
        return 1;
    }
}

// Hands out the last parsed card; kItf uses it for both read slots.
int readBuf(MsRecItf *itf, void *buf, int len) {
    St55Pb *pb = self(itf);
    if (!pb->readBuf) return ERR_NOTOPEN;
    return AbsFile_read(pb->readBuf, buf, len);
}

int readBeg(MsRecItf *itf, void *, int index) {
    St55Pb *pb = self(itf);
    int r = take(pb);
    return r < 0 ? r : readOne(pb, index);
}

// No link is taken here; writeEnd takes it when the card is sent. A new empty buffer replaces any
// card still open.
int writeBeg(MsRecItf *itf, void *, int index, int insert) {
    St55Pb *pb = self(itf);
    if (insert) return ERR_NOTSUPP;
    dropBuf(&pb->writeBuf);
    pb->writeBuf = MemBuf_new(1024, 0);
    if (!pb->writeBuf) return ERR_NOMEM;
    pb->writeIndex = index;
    return 0;
}

int write(MsRecItf *itf, const void *buf, int len) {
    St55Pb *pb = self(itf);
    if (!pb->writeBuf) return ERR_NOTOPEN;
    int n = AbsFile_write(pb->writeBuf, buf, len);
    // A partial append is an error, not a count.
    return n < len ? ERR_SHORTWRITE : n;
}

// At most max characters of a UTF-8 text.
std::string cutChars(const std::string &s, int max) {
    // Counts characters by lead bytes, skipping 10xxxxxx continuation bytes: "Grüße" cut to 3
    // gives "Grü", four bytes.
    size_t i = 0;
    for (int n = 0; i < s.size() && n < max; n++) {
        i++;
        while (i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) i++;
    }
    return s.substr(0, i);
}

struct Entry {
    std::string name, numbers[4], email;
};

// Keeps the first N, the first tel of each slot and the first email; returns Vcard_get's last
// result, 0 at the end of the card.
int readCard(St55Pb *pb, Entry *e) {
    AbsFile_seek(pb->writeBuf, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(pb->writeBuf);
    if (!vc) return ERR_NOMEM;
    bool haveName = false, haveMail = false, haveTel[4] = {};
    char value[512];
    int r;
    for (;;) {
        int type = 0, flags = 0, len = sizeof value;
        r = Vcard_get(vc, &type, &flags, value, &len, nullptr, 0);
        if (r <= 0) break;
        if (type == VCARD_N && !haveName) {
            VcardName n;
            VcardName_dec(&n, value);
            char text[256];
            // A name with only a family part is taken with VpiField_next rather than formatted.
            if (!n.given[0] && !n.additional[0] && !n.prefix[0] && !n.suffix[0])
                VpiField_next(value, text, sizeof text);
            else
                VcardName_fmt(&n, text, sizeof text, " ", 0);
            e->name = cutChars(text, 24);
            haveName = true;
        } else if (type == VCARD_TEL) {
            // Work outranks cell, cell outranks fax: a tel flagged both work and cell goes to slot
            // 1.
            int slot = flags & VCARD_WORK ? 1 : flags & VCARD_CELL ? 2 : flags & VCARD_FAX ? 3 : 0;
            if (!haveTel[slot]) e->numbers[slot] = std::string(value).substr(0, 20);
            haveTel[slot] = true;
        } else if (type == VCARD_EMAIL && !haveMail) {
            e->email.assign(value, (size_t)CsUtil_utf8Fit(value, -1, 32));
            haveMail = true;
        }
    }
    Vcard_delete(vc);
    return r;
}

// An unknown code gives ERR_ARG and sends nothing.
int switchCs(St55Pb *pb, int cs) {
    const char *name = GsmUtil_csToStr(cs);
    return name ? GmcTe_setCs(pb->atTe, name) : ERR_ARG;
}

int writeEnd(MsRecItf *itf, int *) {
    St55Pb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    if (!pb->writeBuf) return ERR_NOTOPEN;
    Entry e;
    r = readCard(pb, &e);
    if (r < 0) return r;
    // An ASCII name goes in the GSM set only when no character of it changes
    // its code there ("@", "$", "_" and the brackets do).
    int use = pb->cs;
    if (StrUtil_isAllAscii(e.name.c_str()) && St55Pb_gsmSafe(e.name.c_str())) use = CS_GSM;
    std::string name = e.name;
    // The name is already cut to 24 characters, so its digits fit the 257-byte buffer.
    if (use == CS_UCS2) {
        char hex[4 * 64 + 1];
        if (St55_toHex(e.name.c_str(), hex, sizeof hex) < 0) return ERR_ARG;
        name = hex;
    }
    if (name.size() > 100) name.resize(100);
    St55Kept none{};
    const St55Kept *k = keptOf(pb, pb->writeIndex);
    if (!k) k = &none;
    // The first number is never sent empty; " " reads back in parseEntry as no number.
    const std::string first = e.numbers[0].empty() ? " " : e.numbers[0];
    char cmd[512];
    r = AtTe_fmtCmd(cmd, sizeof cmd, "+CPBW=%d,\"%s\",%d,\"%s\",\"%s\",%d,\"%s\",%d,\"%s\",%d,%d,\"%s\",\"%s\",\"%s\"",
                    pb->writeIndex, first.c_str(), GsmUtil_getNoFmt(e.numbers[0].c_str()), name.c_str(),
                    e.numbers[1].c_str(), GsmUtil_getNoFmt(e.numbers[1].c_str()), e.numbers[2].c_str(),
                    GsmUtil_getNoFmt(e.numbers[2].c_str()), e.numbers[3].c_str(),
                    GsmUtil_getNoFmt(e.numbers[3].c_str()), (int)k->value, k->text1, k->text2, e.email.c_str());
    // A format failure returns before any set is switched.
    if (r < 0) return r;
    bool switched = use != pb->savedCs;
    if (switched) {
        r = switchCs(pb, use);
        // A failed switch still tries to restore the saved set.
        if (r < 0) {
            switchCs(pb, pb->savedCs);
            return r;
        }
    }
    int errNo = 0;
    r = AtTe_setAny(pb->atTe, cmd, kErr, &errNo);
    // The saved set is restored even when the write failed; a failed restore is reported only
    // after a successful write.
    if (switched) {
        int back = switchCs(pb, pb->savedCs);
        if (r >= 0 && back < 0) r = back;
    }
    return r;
}

int del(MsRecItf *itf, void *, int index) {
    St55Pb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CPBW=%d", index);
    int errNo = 0;
    // "+CPBW=n" alone clears index n; its kept fields are zeroed so a later write there carries
    // none.
    r = AtTe_setAny(pb->atTe, cmd, kErr, &errNo);
    if (r >= 0) {
        if (St55Kept *k = keptOf(pb, index)) memset(k, 0, sizeof *k);
    }
    return r;
}

int refuseAll(MsRecItf *) { return ERR_NOTIMPL; }

// Positional table bound by StoreKit_bindRec; readBuf fills two slots, refuseAll the last.
const MsRecItf kItf = {nullptr, getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg,  readBuf,
                       readBeg, readBuf,     writeBeg,    write,     writeEnd,   del,        refuseAll};

} // namespace

// 1 for text of letters and 0x20..0x3F without '$', and for NULL or empty text: "Anna 2" passes,
// "a_b" does not.
int St55Pb_gsmSafe(const char *text) {
    for (const unsigned char *p = (const unsigned char *)text; p && *p; p++) {
        unsigned char c = *p;
        bool same = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x20 && c <= 0x3F && c != '$');
        if (!same) return 0;
    }
    return 1;
}

St55Pb *St55Pb_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    St55Pb *pb = StoreKit_born<St55Pb>(mem, ST55PB_MAGIC);
    if (!pb) return nullptr;
    StoreKit_bindRec(&pb->itf, kItf, pb);
    pb->atTe = atTe;
    // used -1, first 1 and last -1 make a listing before any row info end at once.
    pb->used = -1;
    pb->last = -1;
    pb->first = 1;
    pb->ahead = MemBuf_new(4096, 0);
    if (!pb->ahead) return StoreKit_die(pb);
    MemBuf_ctrlDoubleExpand(pb->ahead, 1);
    pb->itfMng = itfMng;
    // The window buffer is freed when registration fails.
    if (StoreKit_register(itfMng, pb, enter, nullptr, &pb->itfId) < 0) {
        MemBuf_delete(pb->ahead);
        return StoreKit_die(pb);
    }
    return pb;
}

void St55Pb_delete(St55Pb *pb) {
    // An object without the live magic is left alone.
    if (!StoreKit_live(pb, ST55PB_MAGIC)) return;
    dropBuf(&pb->readBuf);
    dropBuf(&pb->writeBuf);
    dropBuf(&pb->ahead);
    StoreKit_unregister(pb->itfMng, &pb->itfId);
    StoreKit_die(pb);
}

MsRecItf *St55Pb_toItf(St55Pb *pb) { return pb ? &pb->itf : nullptr; }
