// What the Siemens record stores share inline (SiemensCore's and the plug-ins'
// own, which reach no unexported code of SiemensCore): storage 2, the item
// buffers, and field rows copied in. Stands on MemBuf and the handset records.
#pragma once
#include <string.h>
#include "base/absfile.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "msoth/msitf.h"

// getWorkStor and setWorkStor: the phone memory (2); 0 and 2 are accepted.
static inline int SmeStore_getWorkStor(MsRecItf *, int *stor) {
    if (stor) *stor = 2;
    return 0;
}
static inline int SmeStore_setWorkStor(MsRecItf *, int stor) { return stor == 0 || stor == 2 ? 0 : ERR_NOTSUPP; }

// A fresh buffer in *buf (the old one freed): 0 or -2.
static inline int SmeStore_newBuf(AbsFile **buf, int size) {
    if (*buf) MemBuf_delete(*buf);
    *buf = MemBuf_new(size, 0);
    return *buf ? 0 : ERR_NOMEM;
}

// read from an item buffer, write into a pending one: -23 without one; a
// write answers len, or -103 when not all was taken.
static inline int SmeStore_read(AbsFile *buf, void *out, int len) {
    return buf ? AbsFile_read(buf, out, len) : ERR_NOTOPEN;
}
static inline int SmeStore_write(AbsFile *buf, const void *data, int len) {
    if (!buf) return ERR_NOTOPEN;
    return AbsFile_write(buf, data, len) == len ? len : ERR_SHORTWRITE;
}

// Up to max rows copied (n is cut to max); *count set. -81 for NULL rows.
static inline int SmeStore_setFields(VcfFieldInfo *dst, int32_t *count, int max, const VcfFieldInfo *rows, int n) {
    if (!rows) return ERR_ARG;
    if (n > max) n = max;
    if (n < 0) n = 0;
    memcpy(dst, rows, sizeof(VcfFieldInfo) * (size_t)n);
    *count = n;
    return 0;
}

// Where a listing walked entry by entry stands (its state word): none started,
// going on, at its end, or the error that ended it. An interruption (another
// interface taking the link) does not change it: the walk goes on where it
// was, so no entry is handed out twice.
enum { SMELIST_NONE = 0, SMELIST_ON = 1, SMELIST_DONE = 2 };

// The answer of a call that goes on (first 0) when no walk is going on: 0
// after its end, the error that ended it, -23 when none was started. A walk
// never starts over by itself.
static inline int SmeList_over(int32_t state) {
    if (state == SMELIST_DONE) return 0;
    return state < 0 ? state : ERR_NOTOPEN;
}

// Ends the walk with a step's result r (0: its end; < 0: the error); r.
static inline int SmeList_end(int32_t *state, int r) {
    *state = r < 0 ? r : SMELIST_DONE;
    return r;
}
