// SmeVcf: the Siemens vCard phonebook over the files of telecom/pb.
// Stands on ObxClt, the folder clients, the listing decoder, McInfo, Vcard,
// the store kit and the log.
#include "handsets/siemens/core/smevcf.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "base/membuf.h"
#include "base/obex/obxfldclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "handsets/siemens/core/smemedia.h"
#include "handsets/siemens/core/smestore.h"
#include "msoth/kit/storekit.h"
#include "msoth/mcinfo.h"
#include "msoth/vcard.h"

namespace {

// Passed to ObxClt_new as its MRU and MTU.
const int kMru = 16390, kMtu = 208;

SmeVcf *self(MsRecItf *itf) { return StoreKit_self<SmeVcf>(itf); }

// A card's index from its file name "<decimal>.vcf" (any case), else -1.
int indexOf(const char *name) {
    // A name must have 1 to 10 digits before ".vcf". For example "12.vcf" and "0012.VCF" both give
    // 12, while "a.vcf" and ".vcf" give -1.
    size_t n = strlen(name);
    if (n <= 4 || n > 14 || strcasecmp(name + n - 4, ".vcf")) return -1;
    long v = 0;
    for (size_t i = 0; i < n - 4; ++i) {
        if (!isdigit((unsigned char)name[i])) return -1;
        v = v * 10 + (name[i] - '0');
    }
    // Indexes that do not fit a 32-bit int are refused.
    return v > 0x7FFFFFFF ? -1 : (int)v;
}

// Writes the index without leading zeros, so card 12 is always "12.vcf".
std::string cardName(int index) { return std::to_string(index) + ".vcf"; }

// ItfMng calls this when this interface takes the link. The phone is switched to OBEX, the
// file-system target is connected, and the session moves into telecom/pb.
int enter(void *owner) {
    SmeVcf *v = static_cast<SmeVcf *>(owner);
    // A session a link fault ended is opened again, not kept "open" for ever:
    // the phone is taken back to AT mode first, then switched over anew.
    if (v->opened && ObxClt_isConnected(v->obx)) return 0;
    if (v->opened) v->sock->disconnect(v->sock);
    v->opened = 0;
    int r = v->sock->connect(v->sock, 0, 0, 0);
    if (r < 0) return r;
    r = ObxFldClt_conn(v->obx, SME_FS_TARGET, 16);
    if (r >= 0) r = ObxFldClt_cd(v->obx, "telecom", 0);
    if (r >= 0) r = ObxFldClt_cd(v->obx, "pb", 0);
    // On a failed connect or folder change, the OBEX session and the socket are both closed, so
    // the next call starts from AT mode.
    if (r < 0) {
        ObxFldClt_disc(v->obx);
        v->sock->disconnect(v->sock);
        return r;
    }
    v->opened = 1;
    return 0;
}

int leave(void *owner) {
    SmeVcf *v = static_cast<SmeVcf *>(owner);
    if (!v->opened) return 0;
    // The session counts as closed even if the disconnect fails.
    v->opened = 0;
    int d = ObxFldClt_disc(v->obx);
    int b = v->sock->disconnect(v->sock);
    // A link fault while disconnecting OBEX is reported ahead of any socket error. A plain refusal
    // to disconnect is ignored.
    if (NetUtil_isFaultErr(d)) return d;
    return b < 0 ? b : 0;
}

// Takes the link, opening the session again when a fault closed it; a
// request an earlier call gave up half way (an answer it could not read) is
// finished first.
int take(SmeVcf *v) {
    int r = ItfMng_exec(v->itfMng, v->itfId);
    if (r >= 0) r = enter(v);
    if (r >= 0) r = ObxClt_settle(v->obx);
    return r < 0 ? r : 0;
}

int rowInfo(SmeVcf *v) {
    // The capacity is read once and read again only after needInfo is set. Every put and every
    // delete sets it.
    if (!v->needInfo) return 0;
    AbsFile *log = MemBuf_new(512, 0);
    McInfo *info = McInfo_new(0);
    int r = log && info ? ObxClt_get(v->obx, nullptr, "info.log", log) : ERR_NOMEM;
    if (r >= 0) {
        // info.log is copied to the log. It must then be rewound, or McInfo_dec would start
        // reading at its end.
        Stdout_writeAbsFile(log);
        AbsFile_seek(log, 0, ABSFILE_SEEK_SET);
        r = McInfo_dec(info, log);
    }
    if (r >= 0) {
        v->capacity = info->capacity;
        v->used = info->used;
        // Cards are numbered from 0. A capacity of 500 gives rows 0 to 499.
        v->first = 0;
        v->last = info->capacity - 1;
        v->needInfo = 0;
    }
    if (log) MemBuf_delete(log);
    McInfo_delete(info);
    return r < 0 ? r : 0;
}

// The cards in the folder now: index and file name. A buffer and decoder of
// its own: a listing walked by listBeg goes on after it.
int listIndexes(SmeVcf *v, std::map<int, std::string> &out) {
    out.clear();
    AbsFile *buf = MemBuf_new(4096, 0);
    ObxFldDec *dec = ObxFldDec_new();
    int r = buf && dec ? SmeMedia_readList(v->obx, buf, dec) : ERR_NOMEM;
    ObxFldEntry e;
    while (r >= 0 && (r = ObxFldDec_getItem(dec, &e)) == 1)
        if (e.type == OBXFLD_FILE && indexOf(e.name) >= 0) out[indexOf(e.name)] = e.name;
    ObxFldDec_delete(dec);
    if (buf) MemBuf_delete(buf);
    return r;
}

// Checks an index against the current capacity, reading it from the phone first if needed.
int inRange(SmeVcf *v, int index) {
    int r = rowInfo(v);
    if (r < 0) return r;
    return index < v->first || index > v->last ? ERR_RANGE : 0;
}

int getOpSupp(MsRecItf *, int *bits) {
    if (bits) *bits = MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

int probe(SmeVcf *v);

int getExtInfo(MsRecItf *itf, void *out) {
    SmeVcf *v = self(itf);
    MsExtInfo *info = static_cast<MsExtInfo *>(out);
    if (!info) return ERR_ARG;
    memset(info, 0, sizeof *info);
    // Lengths set with SmeVcf_setFieldInfo leave fieldCount above 0, and then no probe is made.
    // probed is set before the result is looked at, so a failed probe is never tried again.
    if (!v->probed && v->fieldCount == 0) {
        int r = probe(v);
        v->probed = 1;
        if (r < 0) {
            v->fieldCount = 0;
            // Only a link fault is reported. Any other failure gives 0 with an empty field list.
            return NetUtil_isFaultErr(r) ? r : 0;
        }
    }
    info->fields.rows = v->fields;
    info->fields.count = v->fieldCount;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    SmeVcf *v = self(itf);
    int r = take(v);
    if (r >= 0) r = rowInfo(v);
    if (r < 0) return r;
    return StoreKit_rowInfo(capacity, used, first, last, v->capacity, v->used, v->first, v->last);
}

// The folder listing is read once, at the first call; later calls walk on
// through it, over a session opened again when another interface took the
// link in between.
int listBeg(MsRecItf *itf, void *, int *index, int first) {
    SmeVcf *v = self(itf);
    if (index) *index = -1;
    // A later call that comes after the end, after an error, or with no walk started returns
    // SmeList_over. It does not read the listing again.
    if (!first && v->listing != SMELIST_ON) return SmeList_over(v->listing);
    int r = take(v);
    // A failure to take the link ends a walk only when it happens on the first call. A later call
    // can try again from the same entry.
    if (r < 0) return first ? SmeList_end(&v->listing, r) : r;
    if (first) {
        if ((r = SmeMedia_readList(v->obx, v->listBuf, v->dec)) < 0) return SmeList_end(&v->listing, r);
        v->listing = SMELIST_ON;
    }
    ObxFldEntry e;
    while ((r = ObxFldDec_getItem(v->dec, &e)) == 1) {
        // Only "<number>.vcf" names a card: another file would be read as card 0.
        int n = e.type == OBXFLD_FILE ? indexOf(e.name) : -1;
        if (n < 0) continue;
        // Each card gets a new 1024-byte buffer, replacing the card read before.
        if ((r = SmeStore_newBuf(&v->itemBuf, 1024)) < 0) break;
        if ((r = ObxClt_get(v->obx, nullptr, e.name, v->itemBuf)) < 0) break;
        // Empty card files are skipped, so no index is handed out without data.
        if (MemBuf_len(v->itemBuf) == 0) continue;
        AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
        if (index) *index = n;
        return 1;
    }
    // The loop ends with 0 when the listing runs out, or with the first error. Both are stored as
    // the walk's final state.
    return SmeList_end(&v->listing, r);
}

int readData(MsRecItf *itf, void *buf, int len) { return SmeStore_read(self(itf)->itemBuf, buf, len); }

int readBeg(MsRecItf *itf, void *, int index) {
    SmeVcf *v = self(itf);
    int r = take(v);
    if (r >= 0) r = inRange(v, index);
    if (r >= 0) r = SmeStore_newBuf(&v->itemBuf, 1024);
    // The whole card is fetched into itemBuf at once and then rewound. After that, readData only
    // reads from memory.
    if (r >= 0) r = ObxClt_get(v->obx, nullptr, cardName(index).c_str(), v->itemBuf);
    if (r < 0) return r;
    AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
    return 1;
}

int writeBeg(MsRecItf *itf, void *, int, int insert) {
    SmeVcf *v = self(itf);
    // Only insert is offered. A card is never written over by index.
    if (!insert) return ERR_NOTSUPP;
    return SmeStore_newBuf(&v->writeBuf, 1024);
}

int writeData(MsRecItf *itf, const void *buf, int len) { return SmeStore_write(self(itf)->writeBuf, buf, len); }

// New cards go under the last index: the phone files them as new entries.
// The listings before and after tell which index the card got.
int writeEnd(MsRecItf *itf, int *index) {
    SmeVcf *v = self(itf);
    if (index) *index = -1;
    if (!v->writeBuf) return ERR_NOTOPEN;
    std::map<int, std::string> before, after;
    int r = take(v);
    // rowInfo runs first, so that v->last is current when the target name is chosen. With capacity
    // 500, the card is put as "499.vcf".
    if (r >= 0) r = rowInfo(v);
    // If the listing before the put fails, the card is still written. Only the index it got
    // remains unknown.
    bool known = r >= 0 && listIndexes(v, before) >= 0;
    if (r >= 0) {
        AbsFile_seek(v->writeBuf, 0, ABSFILE_SEEK_SET);
        r = ObxClt_put(v->obx, 0, cardName(v->last < 1 ? 0 : v->last).c_str(), v->writeBuf);
        v->needInfo = 1;
    }
    if (r >= 0 && index && known && listIndexes(v, after) >= 0) {
        std::set<int> added;
        for (auto &c : after)
            if (!before.count(c.first)) added.insert(c.first);
        // The index is reported only when exactly one new card shows up between the two listings.
        // Anything else leaves -1.
        if (added.size() == 1) *index = *added.begin();
    }
    // The write buffer is freed whatever the result. Another write needs a new writeBeg.
    MemBuf_delete(v->writeBuf);
    v->writeBuf = nullptr;
    return r < 0 ? r : 0;
}

int del(MsRecItf *itf, void *, int index) {
    SmeVcf *v = self(itf);
    int r = take(v);
    if (r >= 0) r = inRange(v, index);
    if (r < 0) return r;
    v->needInfo = 1;
    // A PUT with no body asks the phone to delete the named card.
    return ObxClt_put(v->obx, 0, cardName(index).c_str(), nullptr);
}

int delAll(MsRecItf *itf) {
    SmeVcf *v = self(itf);
    std::map<int, std::string> cards;
    int r = take(v);
    if (r >= 0) r = listIndexes(v, cards);
    if (r < 0) return r;
    v->needInfo = 1;
    int refused = 0;
    // A refused card does not stop the loop, so the rest are still deleted. A link fault stops it
    // at once.
    for (auto &c : cards) {
        r = ObxClt_put(v->obx, 0, c.second.c_str(), nullptr);
        if (NetUtil_isFaultErr(r)) return r;
        if (r < 0) refused = 1;
    }
    return refused ? ERR_REFUSED : 0;
}

const MsRecItf kItf = {nullptr,
                       SmeStore_getWorkStor,
                       SmeStore_setWorkStor,
                       getOpSupp,
                       getExtInfo,
                       getRowInfo,
                       listBeg,
                       readData,
                       readBeg,
                       readData,
                       writeBeg,
                       writeData,
                       writeEnd,
                       del,
                       delAll};

// The probe card: every field longer than a phone keeps.
int writeProbe(AbsFile *af) {
    Vcard *vc = Vcard_new(af);
    if (!vc) return ERR_NOMEM;
    std::string a79(79, 'a'), a84(84, 'a'), d69(69, '1');
    VcardName n = {};
    memcpy(n.family, a79.data(), 79);
    memcpy(n.given, a79.data(), 79);
    VcardAddr adr = {};
    // Field lengths are given in the order of parts below.
    const int lens[7] = {84, 84, 84, 63, 63, 15, 31};
    char *parts[7] = {adr.pobox, adr.extended, adr.street, adr.locality, adr.region, adr.postalCode, adr.country};
    for (int i = 0; i < 7; ++i) memset(parts[i], 'a', (size_t)lens[i]);
    // Type 0 adds one number with no type beside the six typed ones.
    static const int kTelTypes[] = {0, VCARD_PREF, VCARD_HOME, VCARD_WORK, VCARD_FAX, VCARD_CELL, VCARD_PAGER};
    int r = Vcard_addBeg(vc);
    if (r >= 0) r = Vcard_addNameExt(vc, &n);
    if (r >= 0) r = Vcard_addBirthday(vc, a84.c_str());
    for (int t : kTelTypes)
        if (r >= 0) r = Vcard_addTel(vc, t, d69.c_str());
    if (r >= 0) r = Vcard_addMail(vc, 0, a84.c_str());
    if (r >= 0) r = Vcard_addWeb(vc, 0, a84.c_str());
    if (r >= 0) r = Vcard_addOrganize(vc, a84.c_str());
    if (r >= 0) r = Vcard_addTitle(vc, a84.c_str());
    if (r >= 0) r = Vcard_addAddr(vc, 0, &adr);
    if (r >= 0) r = Vcard_addNote(vc, std::string(168, 'a').c_str());
    if (r >= 0) r = Vcard_addEnd(vc);
    Vcard_delete(vc);
    return r;
}

// One row per kept property of the card that came back.
int readProbe(SmeVcf *v, AbsFile *af) {
    Vcard *vc = Vcard_new(af);
    if (!vc) return ERR_NOMEM;
    // The value buffer is one byte longer than Vcard_get may fill, so a value of full length still
    // gets its terminator.
    std::string value(2048, '\0');
    int type = 0, flags = 0, r;
    v->fieldCount = 0;
    for (;;) {
        int len = (int)value.size() - 1;
        r = Vcard_get(vc, &type, &flags, value.data(), &len, nullptr, 0);
        // Reading stops at the end of the card, on an error, or when SMEVCF_FIELDS rows are
        // filled.
        if (r <= 0 || v->fieldCount >= SMEVCF_FIELDS) break;
        if (len < 0) len = 0;
        value[(size_t)len] = 0;
        VcfFieldInfo row = {};
        row.type = type;
        row.params = flags;
        switch (type) {
        case VCARD_N: {
            VcardName n;
            VcardName_dec(&n, value.c_str());
            row.max[1] = (int)strlen(n.family);
            row.max[2] = (int)strlen(n.given);
            // For N, max[1] and max[2] hold the family and given lengths the phone kept, and
            // max[0] holds their sum.
            row.max[0] = row.max[1] + row.max[2];
            break;
        }
        case VCARD_ADR: {
            VcardAddr a;
            VcardAddr_dec(&a, value.c_str());
            const char *parts[7] = {a.pobox, a.extended, a.street, a.locality, a.region, a.postalCode, a.country};
            for (int i = 0; i < 7; ++i) {
                row.max[i + 1] = (int)strlen(parts[i]);
                row.max[0] += row.max[i + 1];
            }
            break;
        }
        case VCARD_BDAY:
        case VCARD_TEL:
        case VCARD_EMAIL:
        case VCARD_URL:
        case VCARD_ORG:
        case VCARD_TITLE:
        case VCARD_NOTE: row.max[0] = len; break;
        // Property types not listed are skipped without taking a row.
        default: continue;
        }
        v->fields[v->fieldCount++] = row;
    }
    Vcard_delete(vc);
    return r < 0 ? r : v->fieldCount;
}

// The phone's field lengths: the first card is kept, a probe card put in its
// place and read back, and the first card put back whatever happened.
int probe(SmeVcf *v) {
    int r = take(v);
    if (r >= 0) r = rowInfo(v);
    if (r < 0) return r;
    // A probe needs a card slot. When first is -1 but last is not, slot 0 is used.
    if (v->first < 0 && v->last < 0) return ERR_NOTSUPP;
    std::string name = cardName(v->first < 0 ? 0 : v->first);
    AbsFile *old = MemBuf_new(1024, 0), *card = MemBuf_new(4096, 0), *back = MemBuf_new(4096, 0);
    if (!old || !card || !back) r = ERR_NOMEM;
    if (r >= 0) r = ObxClt_get(v->obx, nullptr, name.c_str(), old);
    bool put = false;
    if (r >= 0) r = writeProbe(card);
    if (r >= 0) {
        AbsFile_seek(card, 0, ABSFILE_SEEK_SET);
        r = ObxClt_put(v->obx, 0, name.c_str(), card);
        put = true;
    }
    if (r >= 0) r = ObxClt_get(v->obx, nullptr, name.c_str(), back);
    if (r >= 0) {
        AbsFile_seek(back, 0, ABSFILE_SEEK_SET);
        r = readProbe(v, back);
    }
    // The saved card is put back only if the probe PUT was tried. Its error is reported only when
    // every earlier step succeeded.
    if (put) {
        AbsFile_seek(old, 0, ABSFILE_SEEK_SET);
        int b = ObxClt_put(v->obx, 0, name.c_str(), old);
        if (r >= 0 && b < 0) r = b;
        // Writing cards may change the count of used slots, so it is read again next time.
        v->needInfo = 1;
    }
    for (AbsFile *f : {old, card, back})
        if (f) MemBuf_delete(f);
    return r;
}

} // namespace

SmeVcf *SmeVcf_new(void *obj, ItfMng *itfMng, Sock *sock) {
    if (!sock) return nullptr;
    SmeVcf *v = StoreKit_born<SmeVcf>(obj, SMEVCF_MAGIC);
    if (!v) return nullptr;
    StoreKit_bindRec(&v->itf, kItf, v);
    // itfId stays -1 until registration succeeds. SmeVcf_delete is also used to clean up an object
    // that is only partly built.
    v->itfId = -1;
    v->sock = sock;
    v->needInfo = 1;
    v->obx = ObxClt_new(sock, kMru, kMtu);
    v->listBuf = MemBuf_new(4096, 0);
    v->dec = ObxFldDec_new();
    v->itfMng = itfMng;
    // Any missing part or failed registration releases what was made and returns NULL.
    if (!v->obx || !v->listBuf || !v->dec || StoreKit_register(itfMng, v, enter, leave, &v->itfId) < 0) {
        SmeVcf_delete(v);
        return nullptr;
    }
    return v;
}

void SmeVcf_delete(SmeVcf *v) {
    if (!StoreKit_live(v, SMEVCF_MAGIC)) return;
    // The session is closed before the interface is unregistered and the OBEX client is deleted.
    leave(v);
    StoreKit_unregister(v->itfMng, &v->itfId);
    ObxClt_delete(v->obx);
    ObxFldDec_delete(v->dec);
    for (AbsFile *b : {v->writeBuf, v->itemBuf, v->listBuf})
        if (b) MemBuf_delete(b);
    StoreKit_die(v);
}

int SmeVcf_setFieldInfo(SmeVcf *v, const VcfFieldInfo *rows, int n) {
    if (!StoreKit_live(v, SMEVCF_MAGIC)) return ERR_ARG;
    // Rows beyond SMEVCF_FIELDS are dropped. A count above 0 keeps getExtInfo from probing the
    // phone.
    return SmeStore_setFields(v->fields, &v->fieldCount, SMEVCF_FIELDS, rows, n);
}
