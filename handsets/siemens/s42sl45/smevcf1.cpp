// SmeVcf1: the SL45's vCard phonebook as binary objects "vcf".
// Stands on SmeBin, MemBuf, the store kit and the log.
#include "handsets/siemens/s42sl45/smevcf1.h"

#include <string.h>

#include <initializer_list>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "handsets/siemens/core/smebin.h"
#include "handsets/siemens/core/smestore.h"
#include "msoth/kit/storekit.h"

namespace {

// The object name used in every SmeBin call.
const char kVcf[] = "vcf";

SmeVcf1 *self(MsRecItf *itf) { return StoreKit_self<SmeVcf1>(itf); }

// The index range of "vcf", asked once.
int range(SmeVcf1 *v) {
    if (v->rangeKnown) return 0;
    SmeBinType t[8];
    int n = SmeBin_readTest(v->atTe, t, 8);
    if (n < 0) return n;
    for (int i = 0; i < n; ++i)
        if (!strcmp(t[i].name, kVcf)) {
            v->first = t[i].first;
            v->last = t[i].last;
            v->rangeKnown = 1;
            return 0;
        }
    return ERR_REFUSED;
}

int getOpSupp(MsRecItf *, int *bits) {
    // Replacing is not offered on its own: writeBeg sends inserts and replacements alike to the
    // given index.
    if (bits) *bits = MSOP_INSERT | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    SmeVcf1 *v = self(itf);
    MsExtInfo *info = static_cast<MsExtInfo *>(out);
    if (!info) return ERR_ARG;
    memset(info, 0, sizeof *info);
    // Points into the object's own rows, which stay valid while the object lives.
    info->fields.rows = v->fields;
    info->fields.count = v->fieldCount;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    SmeVcf1 *v = self(itf);
    int r = range(v);
    if (r < 0) return r;
    // Capacity comes from the range and used is -1. For 0 to 249 that is 250.
    return StoreKit_rowInfo(capacity, used, first, last, v->last - v->first + 1, -1, v->first, v->last);
}

// Every index up to the last one is looked at: a run of empty indexes does
// not end the phonebook, and a sync must see every card.
int listBeg(MsRecItf *itf, void *, int *index, int first) {
    SmeVcf1 *v = self(itf);
    Stdout_printf("SmeVcf1_listBeg(first=%d):\n", first);
    int r = range(v);
    if (r >= 0) r = SmeStore_newBuf(&v->itemBuf, 1024);
    // A later call resumes after the last index read, whether that index held a card or not.
    int i = first ? v->first : v->lastListed + 1;
    while (r >= 0) {
        if (i > v->last) {
            r = 0;
            break;
        }
        MemBuf_clear(v->itemBuf);
        int got = SmeBin_read(v->atTe, kVcf, i, v->itemBuf);
        // Only link faults end the listing. Any other failure at one index counts as an empty
        // index, and the loop moves on.
        if (NetUtil_isFaultErr(got)) {
            r = got;
            break;
        }
        v->lastListed = i;
        if (got == 1) {
            // Rewound so that readData starts at the card's first byte.
            AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
            if (index) *index = i;
            r = 1;
            break;
        }
        ++i;
    }
    Stdout_printf("ret = %d\n", r);
    return r;
}

// Fills both read slots of kItf, so it serves the card found by listBeg and the card loaded by
// readBeg alike.
int readData(MsRecItf *itf, void *buf, int len) { return SmeStore_read(self(itf)->itemBuf, buf, len); }

int readBeg(MsRecItf *itf, void *, int index) {
    SmeVcf1 *v = self(itf);
    Stdout_printf("SmeVcf1_readBeg: %d\n", index);
    int r = SmeStore_newBuf(&v->itemBuf, 1024);
    if (r >= 0) r = SmeBin_read(v->atTe, kVcf, index, v->itemBuf);
    if (r < 0) return r;
    AbsFile_seek(v->itemBuf, 0, ABSFILE_SEEK_SET);
    return 1;
}

// Inserts and replacements alike go to the index given. A phone that files
// objects by index replaces whatever is there, so an index outside the range
// is never moved onto one inside it: writeEnd stores nothing then.
int writeBeg(MsRecItf *itf, void *, int index, int) {
    SmeVcf1 *v = self(itf);
    int r = SmeStore_newBuf(&v->writeBuf, 1024);
    if (r < 0) return r;
    v->target = index;
    return 0;
}

int writeData(MsRecItf *itf, const void *buf, int len) { return SmeStore_write(self(itf)->writeBuf, buf, len); }

int writeEnd(MsRecItf *itf, int *index) {
    SmeVcf1 *v = self(itf);
    // The index is reported as -1 whatever happens.
    if (index) *index = -1;
    if (!v->writeBuf) return ERR_NOTOPEN;
    int r = range(v);
    if (r >= 0 && (v->target < v->first || v->target > v->last)) r = ERR_RANGE;
    if (r >= 0) {
        AbsFile_seek(v->writeBuf, 0, ABSFILE_SEEK_SET);
        r = SmeBin_write(v->atTe, kVcf, v->target, v->writeBuf);
    }
    // The buffer is freed on every path after the open check, so a second writeEnd returns
    // ERR_NOTOPEN.
    MemBuf_delete(v->writeBuf);
    v->writeBuf = nullptr;
    return r;
}

int del(MsRecItf *itf, void *, int index) { return SmeBin_clear(self(itf)->atTe, kVcf, index); }

// Clears each card the listing finds. listBeg resumes from its own position, so clearing a found
// index does not disturb the walk.
int delAll(MsRecItf *itf) {
    SmeVcf1 *v = self(itf);
    int index = -1, r;
    for (int first = 1; (r = listBeg(itf, nullptr, &index, first)) == 1; first = 0)
        if ((r = SmeBin_clear(v->atTe, kVcf, index)) < 0) return r;
    return r < 0 ? r : 0;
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

} // namespace

SmeVcf1 *SmeVcf1_new(void *obj, ItfMng *itfMng, AtTe *atTe) {
    // A terminal is required, since every operation talks AT.
    if (!atTe) return nullptr;
    SmeVcf1 *v = StoreKit_born<SmeVcf1>(obj, SMEVCF1_MAGIC);
    if (!v) return nullptr;
    StoreKit_bindRec(&v->itf, kItf, v);
    v->atTe = atTe;
    v->itfMng = itfMng;
    // A listing started with first=0 before any first=1 begins at index 0.
    v->lastListed = -1;
    if (StoreKit_register(itfMng, v, nullptr, nullptr, &v->itfId) < 0) return StoreKit_die(v);
    return v;
}

void SmeVcf1_delete(SmeVcf1 *v) {
    // Objects that are not live are ignored. Otherwise the object is unregistered and both buffers
    // are freed.
    if (!StoreKit_live(v, SMEVCF1_MAGIC)) return;
    StoreKit_unregister(v->itfMng, &v->itfId);
    for (AbsFile *b : {v->itemBuf, v->writeBuf})
        if (b) MemBuf_delete(b);
    StoreKit_die(v);
}

int SmeVcf1_setFieldInfo(SmeVcf1 *v, const VcfFieldInfo *rows, int n) {
    if (!StoreKit_live(v, SMEVCF1_MAGIC)) return ERR_ARG;
    // The rows are copied into the object's array of SMEVCF1_FIELDS entries.
    return SmeStore_setFields(v->fields, &v->fieldCount, SMEVCF1_FIELDS, rows, n);
}
