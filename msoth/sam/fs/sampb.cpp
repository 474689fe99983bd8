// SamPb: the E700-family phonebook stores as record stores of vCard 2.1 items.
// Stands on SamPbTe, the vCard property codec, MemBuf and ItfMng.
#include "msoth/sam/fs/sampb.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/csutil.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/vcardname.h"
#include "base/vpi.h"
#include "base/vpifield.h"
#include "gsmat/msstor.h"
#include "msoth/kit/storekit.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {

// These are the fields a phone-memory entry offers, one row each. getExtInfo replaces the first
// row's 20 with the name length the phone reports. The last row is counted only with notes.
const VcfFieldInfo kPhoneFields[8] = {
    {3, 0, {20}},     {5, 0x140, {40}}, {5, 0x801, {40}}, {5, 0x802, {40}},
    {5, 0x440, {40}}, {5, 0x840, {40}}, {6, 0x40, {51}},  {12, 0x40, {50}},
};

// TEL parameter bits of each number slot, as the vCard carries them.
const int kSlotTypes[SAMPB_SLOTS][2] = {{VPI_TYPE_CELL, 0},
                                        {VPI_TYPE_HOME, VPI_TYPE_VOICE},
                                        {VPI_TYPE_WORK, VPI_TYPE_VOICE},
                                        {VPI_TYPE_FAX, 0},
                                        {VPI_TYPE_VOICE, 0}};

// These are the character limits of the entry fields; copyCut cuts each field to its limit in
// whole characters.
enum { MAX_NUMBER = 40, MAX_EMAIL = 50, MAX_NOTE = 49, MAX_NAME = 80 };

SamPb *self(MsRecItf *itf) { return StoreKit_self<SamPb>(itf); }

// The characters of a name an entry holds: as many as the text length the
// phone reports (a name typed on the phone that long is written back whole).
int heldName(const SamPb *pb) {
    // A reported length of 0 or less falls back to 80, and anything above 80 is capped, so 100
    // becomes 80.
    int n = pb->pbTe->maxName > 0 ? pb->pbTe->maxName : MAX_NAME;
    return n > MAX_NAME ? MAX_NAME : n;
}
// Every entry point that talks to the phone calls this first and stops on its error.
int take(SamPb *pb) { return ItfMng_exec(pb->itfMng, pb->itfId); }
int enter(void *owner) { return SamPbTe_init(static_cast<SamPb *>(owner)->pbTe); }

// At most n characters of UTF-8 text, never splitting one.
std::string cutChars(const std::string &s, int n) {
    // i moves past one lead byte and then any continuation bytes (10xxxxxx) per character. For
    // "aé" with n 1 it stops at 1, giving "a"; with n 0 the result is "".
    size_t i = 0;
    for (int count = 0; i < s.size(); count++) {
        if (count == n) break;
        i++;
        while (i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) i++;
    }
    return s.substr(0, i);
}

// A field holds fewer bytes than its characters may take (four each beyond
// the basic plane): the bytes are cut too, in whole characters.
void copyCut(char *dst, int size, const char *src, int maxChars) {
    CsUtil_copyUtf8(cutChars(src, maxChars).c_str(), dst, size);
}

// Takes up to two TYPE parameters; a 0 adds none, so both 0 write a bare TEL.
int putTel(AbsFile *af, const char *number, int t1, int t2) {
    VpiParams p;
    Vpi_clearParams(&p);
    if (t1) Vpi_addParam(&p, VPI_PK_TYPE, t1);
    if (t2) Vpi_addParam(&p, VPI_PK_TYPE, t2);
    return Vpi_put(af, VPI_TEL, &p, number, 0);
}

// An entry as a vCard into af.
int toVcard(SamPb *pb, const SamPbEntry &e, AbsFile *af) {
    // The phone keeps one name: it is the card's family name whole (longer
    // than a family name field holds), its ";" escaped.
    const char *family[] = {e.name};
    // The buffer is twice the name's size because escaping can double each byte.
    char nameText[sizeof e.name * 2];
    VpiField_join(nameText, sizeof nameText, family, 1);
    int r = Vpi_put(af, VPI_BEGIN, nullptr, "VCARD", 0);
    if (r >= 0) r = Vpi_put(af, VPI_VERSION, nullptr, "2.1", 0);
    if (r >= 0) r = Vpi_put(af, VPI_N, nullptr, nameText, 0);
    // A SIM entry carries only the name and the one number kept in the other slot.
    if (pb->simMode) {
        if (r >= 0) r = putTel(af, e.number[SAMPB_OTHER], 0, 0);
    } else {
        for (int i = 0; i < SAMPB_SLOTS && r >= 0; i++)
            if (e.number[i][0]) r = putTel(af, e.number[i], kSlotTypes[i][0], kSlotTypes[i][1]);
        if (r >= 0 && e.email[0]) r = Vpi_put(af, VPI_EMAIL, nullptr, e.email, 0);
        if (r >= 0 && pb->pbTe->withNote && e.note[0]) r = Vpi_put(af, VPI_NOTE, nullptr, e.note, 0);
    }
    if (r >= 0) r = Vpi_put(af, VPI_END, nullptr, "VCARD", 0);
    // The first put error stops the later puts and is returned; success is 0, not a byte count.
    return r < 0 ? r : 0;
}

// The slot a TEL goes to by its types; -1 for a spare number.
int slotOf(const VpiParams &p) {
    auto has = [&](int t) { return Vpi_hasParam(&p, VPI_PK_TYPE, t) != 0; };
    bool home = has(VPI_TYPE_HOME), work = has(VPI_TYPE_WORK), cell = has(VPI_TYPE_CELL), fax = has(VPI_TYPE_FAX);
    // A TEL that names no kind is a voice number (the vCard default).
    bool voice = has(VPI_TYPE_VOICE) || (!cell && !fax && !has(VPI_TYPE_PAGER) && !has(VPI_TYPE_MSG));
    // The order of these tests matters. A CELL also typed HOME or WORK is not the mobile, and
    // since cell rules out the default voice, it goes to -1. FAX wins over HOME or WORK.
    if (cell && !home && !work) return SAMPB_MOBILE;
    if (fax) return SAMPB_FAX;
    if (home && voice) return SAMPB_HOME;
    if (work && voice) return SAMPB_WORK;
    // An untyped TEL counts as voice and lands here.
    if (voice && !home && !work) return SAMPB_OTHER;
    return -1;
}

// The collected vCard as an entry.
int fromVcard(SamPb *pb, AbsFile *af, SamPbEntry *e) {
    memset(e, 0, sizeof *e);
    std::vector<std::string> spare;
    VpiProp prop;
    VpiParams params;
    std::vector<char> value(4096);
    const int maxName = heldName(pb);
    // The card is read from the start of the write buffer.
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    for (;;) {
        int r = Vpi_get(af, &prop, &params, value.data(), (int)value.size(), nullptr, VPI_MODE_RAW);
        // A value that fails to convert is skipped and reading goes on; any other negative answer
        // ends the card.
        if (r == ERR_CONVERT) continue;
        if (r < 0) break;
        const char *v = value.data();
        if (prop.id == VPI_N) {
            VcardName n;
            VcardName_dec(&n, v);
            char joined[400];
            if (!n.given[0] && !n.additional[0] && !n.prefix[0] && !n.suffix[0])
                VpiField_next(v, joined, sizeof joined); // the phone's own name, longer than a family name field
            else
                VcardName_fmt(&n, joined, sizeof joined, " ", 0);
            // Each later N overwrites the name, cut to the number of characters an entry holds.
            copyCut(e->name, sizeof e->name, joined, maxName);
        } else if (prop.id == VPI_TEL && v[0]) {
            int slot = slotOf(params);
            // The first number for a slot wins. Numbers for a taken slot and unplaced numbers are
            // kept as spares, at most five, each cut to 40 characters.
            if (slot >= 0 && !e->number[slot][0])
                copyCut(e->number[slot], sizeof e->number[0], v, MAX_NUMBER);
            else if (spare.size() < 5)
                spare.push_back(cutChars(v, MAX_NUMBER));
        } else if (prop.id == VPI_EMAIL && !e->email[0]) {
            copyCut(e->email, sizeof e->email, v, MAX_EMAIL);
        } else if (prop.id == VPI_NOTE && pb->pbTe->withNote && !e->note[0]) {
            copyCut(e->note, sizeof e->note, v, MAX_NOTE);
        }
    }
    // The SIM keeps one number: the one the person is reached on, the
    // mobile, else a voice number (business, home, other), else any other.
    if (pb->simMode) {
        const char *one = "";
        // For example, a card with only HOME and FAX numbers keeps the home number. A spare is
        // used only when all four slots are empty, and the fax only when there is no spare either.
        for (int i : {SAMPB_MOBILE, SAMPB_WORK, SAMPB_HOME, SAMPB_OTHER})
            if (!*one && e->number[i][0]) one = e->number[i];
        if (!*one && !spare.empty()) one = spare.front().c_str();
        if (!*one) one = e->number[SAMPB_FAX];
        // The number is copied into the other slot, which is the one the SIM entry carries; the
        // copy is skipped when it already comes from there.
        if (one != e->number[SAMPB_OTHER]) snprintf(e->number[SAMPB_OTHER], sizeof e->number[0], "%s", one);
        return 0;
    }
    // In phone memory, spares fill the empty slots in slot order. A second CELL number, for
    // example, goes to the home slot if that is empty; spares left over are dropped.
    for (const std::string &s : spare)
        for (int i = 0; i < SAMPB_SLOTS; i++)
            if (!e->number[i][0]) {
                snprintf(e->number[i], sizeof e->number[0], "%s", s.c_str());
                break;
            }
    return 0;
}

int newReadBuf(SamPb *pb) {
    // Each item gets a fresh buffer, and the previous one is dropped.
    if (pb->readBuf) MemBuf_delete(pb->readBuf);
    pb->readBuf = MemBuf_new(1024, 0);
    return pb->readBuf ? 0 : ERR_NOMEM;
}

int fillRead(SamPb *pb, const SamPbEntry &e) {
    int r = newReadBuf(pb);
    if (r < 0) return r;
    r = toVcard(pb, e, pb->readBuf);
    // The buffer is rewound so listRead or read starts at the card's first byte.
    AbsFile_seek(pb->readBuf, 0, ABSFILE_SEEK_SET);
    return r;
}

int getWorkStor(MsRecItf *itf, int *stor) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    if (stor) *stor = pb->simMode ? MS_STOR_SM : MS_STOR_ME;
    return 0;
}

int setWorkStor(MsRecItf *itf, int stor) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    int own = pb->simMode ? MS_STOR_SM : MS_STOR_ME;
    // Only 0 or the store's own storage is accepted; either way the phone is switched to the
    // store's own storage.
    if (stor != 0 && stor != own) return ERR_NOTSUPP;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+CPBS=\"%s\"", MsStor_typeToName(own));
    int errNo = 0;
    r = AtTe_setAnyExt(pb->atTe, cmd, "+CME", &errNo);
    return r < 0 ? r : 0;
}

int getOpSupp(MsRecItf *itf, int *bits) {
    // SIM entries are written in place, while phone entries are only inserted.
    if (bits)
        *bits = self(itf)->simMode ? MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE
                                   : MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    SamPb *pb = self(itf);
    if (!out) return ERR_ARG;
    int r = take(pb);
    if (r < 0) return r;
    // Phone memory asks for its name length while that length is unknown. Only a link fault stops
    // the call; any other error keeps the table's 20.
    if (!pb->simMode && pb->pbTe->maxName <= 0) {
        // How long a name the phone's memory holds is its own to tell; the
        // table's length stands only when it does not.
        r = SamPbTe_getRange(pb->pbTe);
        if (r < 0 && NetUtil_isFaultErr(r)) return r;
        if (pb->pbTe->maxName > 0) pb->phoneFields[0].max[0] = heldName(pb);
    }
    // The SIM rows are built once from the lengths the SIM reports, then reused through fields.
    if (pb->simMode && !pb->fields) {
        r = SamPbTe_getRange(pb->pbTe);
        if (r < 0) return r;
        Stdout_printf("maxName: %d\nmaxNum: %d\n", pb->pbTe->maxName, pb->pbTe->maxNum);
        memset(pb->simFields, 0, sizeof pb->simFields);
        pb->simFields[0].type = 3;
        // What an entry holds: a name as long as this may have been cut.
        pb->simFields[0].max[0] = pb->pbTe->maxName > 0 ? heldName(pb) : 0;
        pb->simFields[1].type = 5;
        pb->simFields[1].params = 0x840;
        pb->simFields[1].max[0] = pb->pbTe->maxNum;
        pb->fields = pb->simFields;
        pb->fieldCount = 2;
    }
    MsExtInfo *info = static_cast<MsExtInfo *>(out);
    memset(info, 0, sizeof *info);
    // The caller gets pointers to the store's own rows, which stay valid while the store lives.
    info->fields.rows = pb->fields;
    info->fields.count = pb->fieldCount;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r >= 0) r = SamPbTe_getUsage(pb->pbTe);
    if (r >= 0) r = SamPbTe_getRange(pb->pbTe);
    if (r < 0) return r;
    const SamPbTe *t = pb->pbTe;
    return StoreKit_rowInfo(capacity, used, first, last, t->total, t->used, t->first, t->last);
}

int listBeg(MsRecItf *itf, void *, int *index, int first) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    // When first is set, the phone's listing restarts; 0 or an error there ends the listing before
    // any entry is read.
    if (first) {
        r = SamPbTe_listBeg(pb->pbTe);
        if (r <= 0) return r;
    }
    SamPbEntry e;
    int at = -1;
    r = SamPbTe_listNext(pb->pbTe, &at, &e);
    // 0 at the end of the listing, or an error, is passed back unchanged.
    if (r <= 0) return r;
    if (index) *index = at;
    // The entry's card waits in readBuf for listRead.
    r = fillRead(pb, e);
    return r < 0 ? r : 1;
}

int listRead(MsRecItf *itf, void *buf, int len) {
    SamPb *pb = self(itf);
    if (!pb->readBuf || !buf || len <= 0) return 0;
    int n = AbsFile_read(pb->readBuf, buf, len);
    // A short read means the card is used up, so the buffer is freed and later calls answer 0
    // until the next listBeg.
    if (n < len) {
        MemBuf_delete(pb->readBuf);
        pb->readBuf = nullptr;
    }
    return n;
}

int readBeg(MsRecItf *itf, void *, int index) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    Stdout_printf("read record : %d\n", index);
    SamPbEntry e;
    r = SamPbTe_readEntry(pb->pbTe, index, &e);
    // An empty entry (0) is reported as ERR_NOITEM.
    if (r <= 0) return r < 0 ? r : ERR_NOITEM;
    r = fillRead(pb, e);
    return r < 0 ? r : 1;
}

int read(MsRecItf *itf, void *buf, int len) {
    SamPb *pb = self(itf);
    if (!pb->readBuf || !buf || len <= 0) return 0;
    // Unlike listRead, this keeps the buffer after the end; the next readBeg or listBeg replaces
    // it.
    return AbsFile_read(pb->readBuf, buf, len);
}

int writeBeg(MsRecItf *itf, void *, int index, int insert) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    // For an insert, -1 goes to SamPbTe_writeEntry in place of the index.
    pb->writeIndex = insert ? -1 : index;
    if (pb->writeBuf) MemBuf_delete(pb->writeBuf);
    // Each writeBeg starts an empty card and drops any card that was not ended.
    pb->writeBuf = MemBuf_new(1024, 0);
    return pb->writeBuf ? 0 : ERR_NOMEM;
}

int write(MsRecItf *itf, const void *buf, int len) {
    SamPb *pb = self(itf);
    if (!pb->writeBuf) return ERR_NOTOPEN;
    if (len <= 0) return 0;
    return AbsFile_write(pb->writeBuf, buf, len);
}

int writeEnd(MsRecItf *itf, int *index) {
    SamPb *pb = self(itf);
    if (!pb->writeBuf) return ERR_NOTOPEN;
    Stdout_printf("write record : %ld", (long)pb->writeIndex);
    // The name length is fetched before decoding so fromVcard cuts names to what the phone holds;
    // only link faults stop the write here.
    if (pb->pbTe->maxName <= 0) {
        int r = SamPbTe_getRange(pb->pbTe);
        if (r < 0 && NetUtil_isFaultErr(r)) return r;
    }
    SamPbEntry e;
    fromVcard(pb, pb->writeBuf, &e);
    // SamPbTe_writeEntry's answer is returned as it is; a non-negative answer is also stored in
    // index.
    int r = SamPbTe_writeEntry(pb->pbTe, pb->writeIndex, &e);
    Stdout_printf("write record end. at  %ld", (long)QelVos_ticks());
    if (r < 0) return r;
    if (index) *index = r;
    return r;
}

int del(MsRecItf *itf, void *, int index) {
    SamPb *pb = self(itf);
    int r = take(pb);
    if (r < 0) return r;
    Stdout_printf("remove record : %d\n", index);
    SamPbEntry e;
    // The entry is read first; an error or an empty entry (0) returns without deleting anything.
    r = SamPbTe_readEntry(pb->pbTe, index, &e);
    if (r <= 0) return r;
    r = SamPbTe_deleteEntry(pb->pbTe, index);
    return r < 0 ? r : 0;
}

int delAll(MsRecItf *itf) {
    SamPb *pb = self(itf);
    int r = take(pb);
    return r < 0 ? r : SamPbTe_deleteAll(pb->pbTe);
}

// In the block's slot order; the empty slots refuse (StoreKit_bindRec).
const MsRecItf kItf = {nullptr, getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg, listRead,
                       readBeg, read,        writeBeg,    write,     writeEnd,   del,        delAll};

} // namespace

const VcfFieldInfo *SamPb_phoneFields(int withNote, int *count) {
    // Without notes the count leaves out the last row of the same table.
    if (count) *count = withNote ? 8 : 7;
    return kPhoneFields;
}

SamPb *SamPb_new(void *mem, ItfMng *itfMng, AtTe *atTe, int simMode, int withNote) {
    SamPb *pb = StoreKit_born<SamPb>(mem, SAMPB_MAGIC);
    if (!pb) return nullptr;
    StoreKit_bindRec(&pb->itf, kItf, pb);
    pb->atTe = atTe;
    pb->simMode = simMode ? 1 : 0;
    // Both stay -1 until writeBeg or registration sets them.
    pb->writeIndex = -1;
    pb->itfId = -1;
    // Only phone memory gets its rows here; getExtInfo builds the SIM rows from the lengths the
    // SIM reports.
    if (!simMode) {
        memcpy(pb->phoneFields, SamPb_phoneFields(withNote, &pb->fieldCount), sizeof pb->phoneFields);
        pb->fields = pb->phoneFields;
    }
    pb->pbTe = SamPbTe_new(atTe, simMode, withNote);
    // Each failure undoes what was made so far before returning.
    if (!pb->pbTe) return StoreKit_die(pb);
    pb->itfMng = itfMng;
    // The store registers with enter, which runs SamPbTe_init, and with no leave operation.
    if (StoreKit_register(itfMng, pb, enter, nullptr, &pb->itfId) < 0) {
        SamPbTe_delete(pb->pbTe);
        return StoreKit_die(pb);
    }
    return pb;
}

void SamPb_delete(SamPb *pb) {
    // A store without the magic is ignored.
    if (!StoreKit_live(pb, SAMPB_MAGIC)) return;
    StoreKit_unregister(pb->itfMng, &pb->itfId);
    if (pb->readBuf) MemBuf_delete(pb->readBuf);
    if (pb->writeBuf) MemBuf_delete(pb->writeBuf);
    SamPbTe_delete(pb->pbTe);
    StoreKit_die(pb);
}

// Returns NULL for a NULL store.
MsRecItf *SamPb_toItf(SamPb *pb) { return pb ? &pb->itf : nullptr; }
