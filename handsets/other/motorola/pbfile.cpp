// PbFileStore: the E365's contacts as vCard files in "/PB".
// Stands on MsFld, the vCard codec, PbTe and the interface manager.
#include "handsets/other/motorola/pbfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/vcardname.h"
#include "msoth/kit/storekit.h"
#include "msoth/mediafile.h"
#include "msoth/vcard.h"

namespace {

// Every entry file of both stores sits directly in this folder; rebuild lists it, and pathOf and
// listBeg build paths from it.
const char kDir[] = "/PB";
// The phone store's field table, copied into the store by PbFileStore_new: name up to 16, one cell
// number up to 40, one e-mail up to 29.
const VcfFieldInfo kPhoneFields[3] = {
    {VCARD_N, 0, {16}},
    {VCARD_TEL, VCARD_CELL | VCARD_NOLOC, {40}},
    {VCARD_EMAIL, VCARD_NOLOC, {29}},
};

// Recovers the store from the interface pointer the record layer hands in; take asks the interface
// manager for the link, and a negative result stops the caller.
PbFileStore *self(MsRecItf *itf) { return StoreKit_self<PbFileStore>(itf); }
int take(PbFileStore *s) { return ItfMng_exec(s->itfMng, s->itfId); }

// The number a file name begins with; -1 when it has none.
int fileNumber(const char *name) {
    // Only a name whose first byte is a digit gets a number; "042.vcf" gives 42.
    if (!name || name[0] < '0' || name[0] > '9') return -1;
    long n = 0;
    for (const char *p = name; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        // Very long digit runs give -1 rather than overflow: "12345678.vcf" passes 1000000 and is
        // rejected.
        if (n > 1000000) return -1;
    }
    return (int)n;
}

bool belongs(const PbFileStore *s, int number) {
    // Phone mode keeps files 0 to 300, SIM mode keeps 301 and above; "305.vcf" belongs only to the
    // SIM store.
    return s->simMode ? number > PBFILE_PHONE_LAST : number >= 0 && number <= PBFILE_PHONE_LAST;
}

// An entry's file, only for indexes of this store: the phone's 301 would
// overwrite a SIM entry, a negative one would name "-05.vcf".
int pathOf(const PbFileStore *s, int index, char *out, int size) {
    // SIM indexes are shifted by indexOffset, so the highest SIM index is 999 - 300 = 699 unless
    // the phone reported a smaller last.
    int last = s->simMode ? PBFILE_NUMBER_MAX - s->indexOffset : PBFILE_PHONE_LAST;
    if (s->simMode && s->last > 0 && s->last < last) last = s->last;
    if (index < 1 || index > last) return ERR_RANGE;
    // Phone index 42 gives "/PB/042.vcf"; SIM index 5 gives "/PB/305.vcf".
    snprintf(out, (size_t)size, "%s/%03d.vcf", kDir, index + s->indexOffset);
    return 0;
}

AbsFile *newBuf() { return MemBuf_new(512, 0); }
// Leaves the pointer null, so a second call on the same buffer does nothing.
void dropBuf(AbsFile **b) {
    if (*b) MemBuf_delete(*b);
    *b = nullptr;
}

// The SIM's memory on the phone is "AD"; selected once per store.
int selectAd(PbFileStore *s) {
    if (s->simSelected) return 0;
    int errNo = 0;
    // simSelected is set only after the command succeeds, so a failed selection is tried again on
    // the next call.
    int r = AtTe_setAny(s->atTe, "+CPBS=\"AD\"", nullptr, &errNo);
    if (r < 0) return r;
    s->simSelected = 1;
    return 0;
}

int buildSimFields(PbFileStore *s) {
    // A nonzero fieldCount means the table is already built; the phone is asked only once per
    // store.
    if (s->fieldCount) return 0;
    int r = take(s);
    if (r == 0) r = selectAd(s);
    if (r < 0) return r;
    int last = 0, first = 0, numberLen = 0, nameLen = 0;
    r = PbTe_getInfo(s->pbTe, &last, &first, &numberLen, &nameLen);
    // ERR_FAIL from the info query is passed over; the name and number lengths then stay 0 in the
    // table.
    if (r < 0 && r != ERR_FAIL) return r;
    Stdout_printf("maxName: %d\n", nameLen);
    // The SIM table has two rows, name and voice number, and no e-mail row.
    memset(s->fields, 0, sizeof s->fields);
    s->fields[0].type = VCARD_N;
    s->fields[0].max[0] = nameLen;
    s->fields[1].type = VCARD_TEL;
    s->fields[1].params = VCARD_VOICE | VCARD_NOLOC;
    s->fields[1].max[0] = numberLen;
    s->fieldCount = 2;
    return 0;
}

// The names of the store's files in "/PB". A name that is a vCard but has no
// number cannot be an entry of either store: it is passed over.
int rebuild(PbFileStore *s) {
    int r = take(s);
    if (r < 0) return r;
    // The name list is refilled from scratch, and count restarts with it.
    MemBuf_clear(s->names);
    s->count = 0;
    MsFldItem item;
    for (r = MsFld_listBeg(s->fld, &item, kDir); r == 1; r = MsFld_listNext(s->fld, &item)) {
        // Folders and files the codec does not take for vCards are ignored without a message.
        if (item.type != MSFLD_FILE || !MsCard_isVcfFile(item.name)) continue;
        int n = fileNumber(item.name);
        if (n < 0) {
            Stdout_printf("PbFileStore: %s has no entry number, skipped\n", item.name);
            continue;
        }
        if (!belongs(s, n)) continue;
        AbsFile_write(s->names, item.name, (int)strlen(item.name));
        AbsFile_putc(s->names, '\n');
        s->count++;
    }
    // Rewound so listBeg reads from the first name even when the listing failed part way.
    AbsFile_seek(s->names, 0, ABSFILE_SEEK_SET);
    // On a listing error the names gathered so far stay, but dirty is left set, so the next
    // listBeg lists again.
    if (r < 0) return r;
    s->dirty = 0;
    return 0;
}

// A whole file of the folder into a new buffer.
int readFile(PbFileStore *s, const char *path, AbsFile **out) {
    *out = nullptr;
    int32_t size = 0;
    // The reported size is not used; the loop reads until MsFld_read returns 0.
    int r = MsFld_getFileBeg(s->fld, path, &size);
    if (r < 0) return r;
    AbsFile *b = newBuf();
    if (!b) return ERR_NOMEM;
    char piece[PBFILE_PIECE];
    for (;;) {
        int n = MsFld_read(s->fld, piece, sizeof piece);
        if (n < 0) {
            MemBuf_delete(b);
            return n;
        }
        if (n == 0) break;
        AbsFile_write(b, piece, n);
    }
    // Rewound so normalise reads from the start.
    AbsFile_seek(b, 0, ABSFILE_SEEK_SET);
    *out = b;
    return 0;
}

// What the host gets: N (its parts joined again), every TEL and EMAIL
// without parameters, in the order the phone wrote them.
AbsFile *normalise(AbsFile *raw) {
    AbsFile *out = newBuf();
    if (!out) return nullptr;
    Vcard *rd = Vcard_new(raw);
    Vcard *wr = Vcard_new(out);
    if (!rd || !wr) {
        Vcard_delete(rd);
        Vcard_delete(wr);
        MemBuf_delete(out);
        return nullptr;
    }
    // Character set conversion is switched on for reading only; forPhone switches it on for
    // writing.
    Vcard_ctrlCsCvt(rd, 1);
    Vcard_addBeg(wr);
    char value[512];
    for (;;) {
        int type = 0, flags = 0, len = sizeof value - 1;
        if (Vcard_get(rd, &type, &flags, value, &len, nullptr, 0) <= 0) break;
        // len starts one below the buffer size so the terminator always fits; a negative len is
        // taken as an empty value.
        value[len < 0 ? 0 : len] = 0;
        if (type == VCARD_N) {
            Stdout_printf("in-name: %s\n", value);
            VcardName name;
            // An empty N, or one VcardName_dec rejects, goes out unchanged as a plain name.
            if (value[0] && VcardName_dec(&name, value) >= 0)
                Vcard_addNameExt(wr, &name);
            else
                Vcard_addName(wr, value);
        } else if (type == VCARD_TEL) {
            Vcard_addTel(wr, 0, value);
        } else if (type == VCARD_EMAIL) {
            Vcard_addMail(wr, 0, value);
        }
    }
    Vcard_addEnd(wr);
    Vcard_delete(rd);
    Vcard_delete(wr);
    AbsFile_seek(out, 0, ABSFILE_SEEK_SET);
    return out;
}

// The host's vCard as the phone keeps it: N and FN, every TEL as a voice
// cell number, every EMAIL preferred internet address; the fields it lacks
// written empty, so the phone clears them.
AbsFile *forPhone(AbsFile *host) {
    // The host's buffer is rewound because write left its position at the end.
    AbsFile_seek(host, 0, ABSFILE_SEEK_SET);
    Vcard *rd = Vcard_new(host);
    std::string name;
    bool hasName = false;
    std::vector<std::string> tels, mails;
    char value[512];
    if (rd) {
        for (;;) {
            int type = 0, flags = 0, len = sizeof value - 1;
            if (Vcard_get(rd, &type, &flags, value, &len, nullptr, 0) <= 0) break;
            value[len < 0 ? 0 : len] = 0;
            // Only the first N counts; later ones are dropped.
            if (type == VCARD_N && !hasName) {
                name = value;
                hasName = true;
            } else if (type == VCARD_TEL) {
                tels.push_back(value);
            } else if (type == VCARD_EMAIL) {
                mails.push_back(value);
            }
        }
        Vcard_delete(rd);
    }
    AbsFile *out = newBuf();
    Vcard *wr = out ? Vcard_new(out) : nullptr;
    if (!wr) {
        if (out) MemBuf_delete(out);
        return nullptr;
    }
    Vcard_ctrlVoice(wr, 1);
    Vcard_ctrlCsCvt(wr, 1);
    Vcard_addBeg(wr);
    VcardName n;
    VcardName_clear(&n);
    // With no N the name stays cleared, so FN is written empty as well.
    if (!name.empty()) VcardName_dec(&n, name.c_str());
    char shown[400] = "";
    // FN is built from the N parts joined by spaces.
    VcardName_fmt(&n, shown, sizeof shown, " ", 0);
    Vcard_addNameExt(wr, &n);
    Vcard_addFmtName(wr, shown);
    if (tels.empty()) tels.push_back("");
    for (const std::string &t : tels) Vcard_addTel(wr, VCARD_CELL | VCARD_VOICE, t.c_str());
    if (mails.empty()) mails.push_back("");
    for (const std::string &m : mails) Vcard_addMail(wr, VCARD_PREF | VCARD_INTERNET, m.c_str());
    Vcard_addEnd(wr);
    Vcard_delete(wr);
    AbsFile_seek(out, 0, ABSFILE_SEEK_SET);
    return out;
}

int putFile(PbFileStore *s, const char *path, AbsFile *data) {
    // MemBuf_len gives the whole content whatever the buffer's position.
    int len = MemBuf_len(data);
    int r = MsFld_putFileBeg(s->fld, path, len);
    if (r < 0) return r;
    const char *p = MemBuf_buf(data);
    // A 600-byte card goes up as pieces of 256, 256 and 88.
    for (int at = 0; at < len; at += PBFILE_PIECE) {
        int n = len - at < PBFILE_PIECE ? len - at : PBFILE_PIECE;
        r = MsFld_write(s->fld, p + at, n);
        if (r < 0) return r;
    }
    return MsFld_putFileEnd(s->fld);
}

int getWorkStor(MsRecItf *itf, int *stor) {
    // SM is reported for the SIM store, ME for the phone store.
    if (stor) *stor = self(itf)->simMode ? MS_STOR_SM : MS_STOR_ME;
    return 0;
}

int setWorkStor(MsRecItf *itf, int stor) {
    PbFileStore *s = self(itf);
    int own = s->simMode ? MS_STOR_SM : MS_STOR_ME;
    // 0 keeps the store as it is; any storage other than the store's own is refused.
    if (stor != 0 && stor != own) return ERR_NOTSUPP;
    return s->simMode ? selectAd(s) : 0;
}

int getOpSupp(MsRecItf *, int *bits) {
    // No insert bit: writeBeg refuses insert and writes only to a given index.
    if (bits) *bits = MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    PbFileStore *s = self(itf);
    if (!out) return ERR_ARG;
    if (s->simMode) {
        // The SIM field table is built on first use, from the phone's answers.
        int r = buildSimFields(s);
        if (r < 0) return r;
    }
    MsExtInfo *info = static_cast<MsExtInfo *>(out);
    memset(info, 0, sizeof *info);
    // The rows point into the store itself and stay valid while it lives.
    info->fields.rows = s->fields;
    info->fields.count = s->fieldCount;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    PbFileStore *s = self(itf);
    int r;
    if (s->simMode) {
        // SIM counts come fresh from the phone on each call.
        r = take(s);
        if (r == 0) r = selectAd(s);
        if (r < 0) return r;
        int stor = 0, u = -1, total = -1, l = 0, f = 0;
        r = PbTe_getWorkStor(s->pbTe, &stor, &u, &total);
        if (r < 0) return r;
        r = PbTe_getInfo(s->pbTe, &l, &f, nullptr, nullptr);
        if (r < 0 && r != ERR_FAIL) return r;
        // last is kept for pathOf, which narrows the SIM index range with it.
        s->used = u, s->capacity = total, s->last = l, s->first = f;
    } else {
        // In phone mode, used is the number of entry files found in the folder; capacity stays
        // 300.
        r = rebuild(s);
        if (r < 0) return r;
        s->used = s->count;
    }
    return StoreKit_rowInfo(capacity, used, first, last, s->capacity, s->used, s->first, s->last);
}

int listBeg(MsRecItf *itf, void *, int *index, int first) {
    PbFileStore *s = self(itf);
    int r = take(s);
    if (r < 0) return r;
    if (first) {
        // The folder is listed again only after a write or delete set dirty; otherwise the cached
        // names are walked from the start.
        if (s->dirty && (r = rebuild(s)) < 0) return r;
        AbsFile_seek(s->names, 0, ABSFILE_SEEK_SET);
    }
    char name[160];
    for (;;) {
        int n = 0, c;
        // A name longer than 159 bytes is cut; a last line without a line feed is still taken.
        while ((c = AbsFile_getc(s->names)) >= 0 && c != '\n')
            if (n < (int)sizeof name - 1) name[n++] = (char)c;
        // A negative getc with nothing gathered marks the end of the list.
        if (c < 0 && n == 0) return 0;
        name[n] = 0;
        std::string path = std::string(kDir) + "/" + name;
        AbsFile *raw = nullptr;
        r = readFile(s, path.c_str(), &raw);
        // Link faults end the listing; any other read error only skips that file.
        if (r < 0 && NetUtil_isFaultErr(r)) return r;
        if (r < 0 || MemBuf_len(raw) == 0) {
            if (raw) MemBuf_delete(raw);
            continue; // gone or empty: nothing to hand out
        }
        dropBuf(&s->itemBuf);
        s->itemBuf = normalise(raw);
        MemBuf_delete(raw);
        if (!s->itemBuf) return ERR_NOMEM;
        int number = fileNumber(name);
        // The file number less the offset gives the host's index: "305.vcf" is SIM index 5.
        if (index) *index = number < 0 ? -1 : number - s->indexOffset;
        return number < 0 ? ERR_SYSTEM : 1;
    }
}

int readOut(MsRecItf *itf, void *buf, int len) {
    PbFileStore *s = self(itf);
    // Serves both listBeg and readBeg, since both leave their vCard in itemBuf.
    if (!s->itemBuf) return ERR_NOTOPEN;
    return AbsFile_read(s->itemBuf, buf, len);
}

// An entry that cannot be read is an error: handing out an empty vCard
// would make a sync blank the contact.
int readBeg(MsRecItf *itf, void *, int index) {
    PbFileStore *s = self(itf);
    char path[64];
    // The index is checked before the link is taken, so a bad index costs no command.
    int r = pathOf(s, index, path, sizeof path);
    if (r < 0) return r;
    if ((r = take(s)) < 0) return r;
    AbsFile *raw = nullptr;
    r = readFile(s, path, &raw);
    if (r < 0) return r;
    dropBuf(&s->itemBuf);
    s->itemBuf = normalise(raw);
    MemBuf_delete(raw);
    // Success here is 1, where writeBeg returns 0.
    return s->itemBuf ? 1 : ERR_NOMEM;
}

int writeBeg(MsRecItf *itf, void *, int index, int insert) {
    PbFileStore *s = self(itf);
    if (insert) return ERR_NOTSUPP;
    char path[64];
    int r = pathOf(s, index, path, sizeof path);
    if (r < 0) return r;
    // Kept for writeEnd, which checks it again with pathOf and reports it back.
    s->writeIndex = index;
    dropBuf(&s->writeBuf);
    s->writeBuf = newBuf();
    return s->writeBuf ? 0 : ERR_NOMEM;
}

int write(MsRecItf *itf, const void *buf, int len) {
    PbFileStore *s = self(itf);
    if (!s->writeBuf) return ERR_NOTOPEN;
    int w = AbsFile_write(s->writeBuf, buf, len);
    // A buffer that takes fewer bytes than given is reported as ERR_SHORTWRITE, never as a count.
    return w == len ? w : ERR_SHORTWRITE;
}

// The new file goes up first; only when the phone refuses to overwrite the
// old one is that deleted and the upload made again. Deleting first would
// lose the contact whenever the upload fails.
int writeEnd(MsRecItf *itf, int *index) {
    PbFileStore *s = self(itf);
    if (!s->writeBuf) return ERR_NOTOPEN;
    AbsFile *host = s->writeBuf;
    // Detached before any early return, so after a failed writeEnd the next write gets ERR_NOTOPEN
    // until a new writeBeg.
    s->writeBuf = nullptr;
    char path[64];
    int r = pathOf(s, s->writeIndex, path, sizeof path);
    if (r == 0) r = take(s);
    // The conversion runs only once the index and the link are both good; the host's buffer is
    // freed either way.
    AbsFile *card = r == 0 ? forPhone(host) : nullptr;
    MemBuf_delete(host);
    if (r < 0) return r;
    if (!card) return ERR_NOMEM;
    if (index) *index = s->writeIndex;
    // Set before the upload, so the next listing rereads the folder even when the upload fails
    // midway.
    s->dirty = 1;
    r = putFile(s, path, card);
    if (r == ERR_REFUSED) {
        Stdout_printf("PbFileStore: %s not overwritten, deleted and written again\n", path);
        r = MsFld_del(s->fld, path);
        // Only a link fault from the delete is returned at once; otherwise the upload is tried
        // again.
        if (!NetUtil_isFaultErr(r)) r = putFile(s, path, card);
    }
    MemBuf_delete(card);
    // Positive results from the folder collapse to 0.
    return r < 0 ? r : 0;
}

int del(MsRecItf *itf, void *, int index) {
    PbFileStore *s = self(itf);
    char path[64];
    int r = pathOf(s, index, path, sizeof path);
    if (r < 0) return r;
    if ((r = take(s)) < 0) return r;
    // Marked before the delete, so the name list is rebuilt whatever the result.
    s->dirty = 1;
    return MsFld_del(s->fld, path);
}

// readOut fills two slots: listed and read entries are both read out of itemBuf.
const MsRecItf kItf = {nullptr, getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo, listBeg,
                       readOut, readBeg,     readOut,     writeBeg,  write,      writeEnd,   del};

} // namespace

PbFileStore *PbFileStore_new(void *mem, ItfMng *itfMng, MsFld *fld, AtTe *atTe, int simMode) {
    if (!fld || !atTe) return nullptr;
    PbFileStore *s = StoreKit_born<PbFileStore>(mem, PBFILE_MAGIC);
    if (!s) return nullptr;
    StoreKit_bindRec(&s->itf, kItf, s);
    s->fld = fld;
    s->atTe = atTe;
    // Starts dirty so the first listing lists the folder.
    s->dirty = 1;
    s->simMode = simMode ? 1 : 0;
    s->names = MemBuf_new(1024, 0);
    if (s->simMode) {
        // SIM index 1 is file 301, just above the phone store's files.
        s->indexOffset = PBFILE_PHONE_LAST;
        s->pbTe = PbTe_new(atTe);
    } else {
        // The phone store's limits are fixed: entries 1 to 300.
        memcpy(s->fields, kPhoneFields, sizeof kPhoneFields);
        s->fieldCount = 3;
        s->capacity = PBFILE_PHONE_LAST;
        s->first = 1;
        s->last = PBFILE_PHONE_LAST;
    }
    s->itfMng = itfMng;
    // On any failure the buffers made so far are freed and the store is given back through
    // StoreKit_die.
    if (!s->names || (s->simMode && !s->pbTe) ||
        StoreKit_register(itfMng, s, nullptr, nullptr, &s->itfId) < 0) {
        if (s->names) MemBuf_delete(s->names);
        if (s->pbTe) PbTe_delete(s->pbTe);
        return StoreKit_die(s);
    }
    return s;
}

void PbFileStore_delete(PbFileStore *s) {
    // Does nothing unless StoreKit_live accepts the store with PBFILE_MAGIC.
    if (!StoreKit_live(s, PBFILE_MAGIC)) return;
    StoreKit_unregister(s->itfMng, &s->itfId);
    dropBuf(&s->itemBuf);
    dropBuf(&s->writeBuf);
    MemBuf_delete(s->names);
    if (s->pbTe) PbTe_delete(s->pbTe);
    StoreKit_die(s);
}

// Gives null for a store StoreKit_live rejects.
MsRecItf *PbFileStore_toItf(PbFileStore *s) { return StoreKit_live(s, PBFILE_MAGIC) ? &s->itf : nullptr; }
