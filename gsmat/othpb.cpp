// OthPb: the phonebook store (interface 12) of AT phones: each entry of the
// phone's memories as a small vCard (name and one number), written vCards
// turned back into entries. Stands on PbTe, the vCard reader and writer and ItfMng.
#include "gsmat/othpb.h"

#include <string>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/vpifield.h"
#include "base/vcardname.h"
#include "msoth/kit/storekit.h"
#include "base/stdout.h"
#include "msoth/vcard.h"

namespace {

OthPb *self(MsRecItf *itf) { return StoreKit_self<OthPb>(itf); }

int take(OthPb *o) { return ItfMng_exec(o->itfMng, o->itfId); }

int enter(void *owner) { return PbTe_init(static_cast<OthPb *>(owner)->pbTe); }

bool fault(int r) { return r < 0 && NetUtil_isFaultErr(r); }

void dropBuf(AbsFile **buf) {
    if (*buf) MemBuf_delete(*buf);
    *buf = nullptr;
}

// Drops the empty fields at the end of a joined name: they add separators
// only, and the phone's name length is better spent on the name.
void trimEmptyTail(char *text, int len) {
    while (len > 0 && text[len - 1] == ';' && (len < 2 || text[len - 2] != '\\')) text[--len] = 0;
}

// Whether the phone's text is a name as writeEnd writes a structured one:
// its fields joined by ";" ("Novak;Jan", "\;" inside a field), a field after
// the family name filled. It reads back into the same fields. A person
// writing a ";" on the phone puts a blank beside it ("O'Neil; Pat"): a
// name's field never begins or ends with one.
bool joinedName(const std::string &text) {
    if (text.find(';') == std::string::npos) return false;
    VcardName n;
    VcardName_dec(&n, text.c_str());
    if (!n.given[0] && !n.additional[0] && !n.prefix[0] && !n.suffix[0]) return false;
    for (const char *f : {n.family, n.given, n.additional, n.prefix, n.suffix}) {
        size_t len = strlen(f);
        if (len && (isspace((unsigned char)f[0]) || isspace((unsigned char)f[len - 1]))) return false;
    }
    char back[2 * sizeof(PbEntry::name) + 8];
    trimEmptyTail(back, VcardName_toStr(&n, back, sizeof back));
    return text == back;
}

// The entry as the vCard listRead and read deliver.
int makeCard(OthPb *o, const PbEntry &e) {
    dropBuf(&o->readBuf);
    o->readBuf = MemBuf_new(256, 256);
    if (!o->readBuf) return ERR_NOMEM;
    Vcard *vc = Vcard_new(o->readBuf);
    if (!vc) {
        dropBuf(&o->readBuf);
        return ERR_NOMEM;
    }
    // The phone keeps one name: a text typed on the phone is the card's
    // family name whole, its ";" escaped so that no reader splits "O'Neil;
    // Pat" into two fields; a name the suite wrote in its fields goes back
    // into them.
    const std::string text(e.name, strnlen(e.name, sizeof e.name));
    std::string name;
    if (joinedName(text))
        name = text;
    else
        for (char c : text) {
            if (c == ';' || c == '\\') name += '\\';
            name += c;
        }
    int r = Vcard_addBeg(vc);
    if (r >= 0) r = Vcard_addName(vc, name.c_str());
    if (r >= 0) r = Vcard_addTel(vc, 0, e.number);
    if (r >= 0) r = Vcard_addEnd(vc);
    Vcard_delete(vc);
    if (r < 0) {
        dropBuf(&o->readBuf);
        return r;
    }
    AbsFile_seek(o->readBuf, 0, ABSFILE_SEEK_SET);
    return 0;
}

// The written vCard as an entry: the first N and the first TEL. 1 when it
// names someone or a number, 0 when it holds neither.
int readCard(OthPb *o, PbEntry *e) {
    memset(e, 0, sizeof *e);
    AbsFile_seek(o->writeBuf, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(o->writeBuf);
    if (!vc) return ERR_NOMEM;
    bool haveName = false, haveTel = false;
    char value[512];
    int r;
    for (;;) {
        int type = 0, flags = 0, len = sizeof value;
        r = Vcard_get(vc, &type, &flags, value, &len, nullptr, 0);
        if (r <= 0) break;
        if (type == VCARD_N && !haveName) {
            VcardName n;
            VcardName_dec(&n, value);
            if (!n.given[0] && !n.additional[0] && !n.prefix[0] && !n.suffix[0]) {
                // A family name alone is the phone's name, unescaped: a
                // listed entry comes back unchanged.
                VpiField_next(value, e->name, sizeof e->name);
            } else {
                trimEmptyTail(e->name, VcardName_toStr(&n, e->name, sizeof e->name));
            }
            haveName = true;
        } else if (type == VCARD_TEL && !haveTel) {
            int n = (int)strnlen(value, sizeof e->number - 1);
            memcpy(e->number, value, n);
            e->number[n] = 0;
            haveTel = true;
        }
    }
    Vcard_delete(vc);
    if (r < 0) return r;
    return e->name[0] || e->number[0] ? 1 : 0;
}

int getWorkStor(MsRecItf *itf, int *stor) {
    OthPb *o = self(itf);
    int r = take(o);
    return r < 0 ? r : PbTe_getWorkStor(o->pbTe, stor, nullptr, nullptr);
}

int setWorkStor(MsRecItf *itf, int stor) {
    OthPb *o = self(itf);
    int r = take(o);
    if (r < 0 || stor == 0) return r;
    if (stor == MS_STOR_ME && o->noPhoneStore) return ERR_NOTSUPP;
    return PbTe_setWorkStor(o->pbTe, stor);
}

int getOpSupp(MsRecItf *, int *bits) {
    if (bits) *bits = MSOP_WRITE | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    OthPb *o = self(itf);
    if (!out) return ERR_ARG;
    MsExtInfo *ext = static_cast<MsExtInfo *>(out);
    memset(ext, 0, sizeof *ext);
    int r = take(o);
    if (r < 0) return fault(r) ? r : 0;
    int last = 0, first = 0, numberLen = 0, nameLen = 0;
    r = PbTe_getInfo(o->pbTe, &last, &first, &numberLen, &nameLen);
    if (fault(r)) return r;
    if (r < 0) numberLen = nameLen = 0;
    o->nameLen = nameLen;
    o->numberLen = numberLen;
    memset(o->fields, 0, sizeof o->fields);
    o->fields[0].type = VCARD_N;
    o->fields[0].max[0] = nameLen;
    o->fields[1].type = VCARD_TEL;
    o->fields[1].max[0] = numberLen;
    ext->fields.rows = o->fields;
    ext->fields.count = 2;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    OthPb *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    int u = -1, total = -1, f = 0, l = 0;
    r = PbTe_getWorkStor(o->pbTe, nullptr, &u, &total);
    if (r < 0) return r;
    r = PbTe_getInfo(o->pbTe, &l, &f, nullptr, nullptr);
    if (r < 0) return r;
    int cap = total;
    if (cap <= 0 && l > 0 && l >= f) cap = l - f + 1;
    if (capacity) *capacity = cap;
    if (used) *used = u;
    if (first) *first = f;
    if (last) *last = l;
    return 0;
}

int listBeg(MsRecItf *itf, void *, int *index, int first) {
    OthPb *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    dropBuf(&o->readBuf);
    PbEntry e;
    int idx = -1;
    r = first ? PbTe_readBeg(o->pbTe, &idx, &e) : PbTe_readNext(o->pbTe, &idx, &e);
    if (r != 1) return r;
    r = makeCard(o, e);
    if (r < 0) return r;
    if (index) *index = idx;
    return 1;
}

int readOut(MsRecItf *itf, void *buf, int len) {
    OthPb *o = self(itf);
    if (!o->readBuf) return ERR_NOTOPEN;
    if (!buf || len <= 0) return 0;
    return AbsFile_read(o->readBuf, buf, len);
}

int readBeg(MsRecItf *itf, void *, int index) {
    OthPb *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    dropBuf(&o->readBuf);
    PbEntry e;
    r = PbTe_readEntry(o->pbTe, index, &e);
    if (r != 1) return r;
    r = makeCard(o, e);
    return r < 0 ? r : 1;
}

int writeBeg(MsRecItf *itf, void *, int index, int insert) {
    OthPb *o = self(itf);
    if (insert) return ERR_NOTSUPP;
    dropBuf(&o->writeBuf);
    o->writeBuf = MemBuf_new(256, 0);
    if (!o->writeBuf) return ERR_NOMEM;
    o->writeIndex = index;
    return 0;
}

int write(MsRecItf *itf, const void *buf, int len) {
    OthPb *o = self(itf);
    if (!o->writeBuf) return ERR_NOTOPEN;
    if (len <= 0) return 0;
    int n = AbsFile_write(o->writeBuf, buf, len);
    return n == len ? len : ERR_ARG;
}

int writeEnd(MsRecItf *itf, int *index) {
    OthPb *o = self(itf);
    int r = take(o);
    if (r < 0) return r;
    if (!o->writeBuf) return ERR_NOTOPEN;
    PbEntry e;
    r = readCard(o, &e);
    if (r < 0) return r;
    if (r == 0) {
        // Both fields empty would be the erase command: a card that names
        // nobody must not wipe the entry it was meant for.
        Stdout_printf("OthPb: vCard without name or number not written\n");
        return ERR_CONVERT;
    }
    r = o->writeIndex < 0 ? PbTe_append(o->pbTe, &e) : PbTe_write(o->pbTe, o->writeIndex, &e);
    if (index) *index = -1;
    return r;
}

int del(MsRecItf *itf, void *, int index) {
    OthPb *o = self(itf);
    int r = take(o);
    return r < 0 ? r : PbTe_deleteEntry(o->pbTe, index);
}

int delAll(MsRecItf *itf) {
    OthPb *o = self(itf);
    int r = take(o);
    return r < 0 ? r : PbTe_deleteAll(o->pbTe);
}

// In the block's slot order; the empty slots refuse (StoreKit_bindRec).
const MsRecItf kItf = {nullptr, getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg, readOut,
                       readBeg, readOut,     writeBeg,    write,     writeEnd,   del,        delAll};

} // namespace

QEL_BEGIN_DECLS

OthPb *OthPb_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    OthPb *o = StoreKit_born<OthPb>(mem, OTHPB_MAGIC);
    if (!o) return nullptr;
    StoreKit_bindRec(&o->itf, kItf, o);
    o->itfMng = itfMng;
    o->atTe = atTe;
    o->itfId = -1;
    o->writeIndex = -1;
    o->pbTe = PbTe_new(atTe);
    if (!o->pbTe) return StoreKit_die(o);
    if (StoreKit_register(itfMng, o, enter, nullptr, &o->itfId) < 0) {
        PbTe_delete(o->pbTe);
        return StoreKit_die(o);
    }
    return o;
}

void OthPb_delete(OthPb *obj) {
    if (!StoreKit_live(obj, OTHPB_MAGIC)) return;
    dropBuf(&obj->writeBuf);
    dropBuf(&obj->readBuf);
    PbTe_delete(obj->pbTe);
    StoreKit_unregister(obj->itfMng, &obj->itfId);
    StoreKit_die(obj);
}

int OthPb_setCs(OthPb *obj, const char *name) { return PbTe_setCs(obj->pbTe, name); }
int OthPb_setMaxReadPerTime(OthPb *obj, int n) { return PbTe_setMaxReadPerTime(obj->pbTe, n); }
int OthPb_ctrlAsciiGsm(OthPb *obj, int flag) { return PbTe_ctrlAsciiGsm(obj->pbTe, flag); }

void OthPb_setVariant(OthPb *obj, const GsmVar *var) {
    PbTe_setVariant(obj->pbTe, var);
    if (obj->itfMng && obj->itfMng->active == obj->itfId) obj->itfMng->active = -1;
}

QEL_END_DECLS
