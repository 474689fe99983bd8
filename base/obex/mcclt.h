// McClt: the IrMC synchronisation client over one OBEX connection (target
// "IRMC-SYNC"): whole store (level 2), items by index (level 3), items by LUID
// with change counters and change logs (level 4), and the device information.
// Stands on ObxClt, the stream splitter, AbsFile and StrBuf.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/md5.h"
#include "base/obex/mcdevinfo.h"
#include "base/obex/mcvar.h"
#include "base/obex/obxclt.h"
#include "base/qelobj.h"
#include "base/strbuf.h"
#include "base/vpistrmdec.h"

QEL_BEGIN_DECLS

// Stores.
enum { MCCLT_PB = 1, MCCLT_CAL = 2, MCCLT_MSG = 3, MCCLT_NT = 4 };

enum {
    MCCLT_LOG_TIMEOUT = 60000,    // receive time-out while a change log is read, ms
    MCCLT_ITEM_MAX = 1 << 20,     // longest item read (-201 beyond)
    MCCLT_LOG_MAX = 16 << 20,     // longest change log or cc.log read (-201 beyond)
    MCCLT_SHORT_NAME = 31,        // info, devinfo, whole store, level-3 PUT
    MCCLT_GET_NAME = 319,         // level-3 and level-4 GET
    MCCLT_PUT4_NAME = 79,         // level-4 PUT, change log, change counter
    MCCLT_LOG_NAME = 128          // the change-log name's text, terminator included
};

typedef struct McClt {
    ObxClt *obx;
    VpiStrmDec *dec; // splits the whole-store listing
    AbsFile *win;    // window over the Body piece being split
    int32_t count;   // items handed out by the running listing
    int32_t listing; // 1 while a whole-store GET is being read
    int32_t pending; // bytes fed to the splitter since the last whole item
    const McVar *var; // the handset build; never NULL
    int32_t broken;   // 1: the listing was cut by another request, a reconnect or a disconnect
    AbsFile *item;    // the item being split, handed to the sink once whole
    Md5 handed;       // running digest of the items the listing handed out, in order
    int32_t failed;   // the error that ended the last listing; 0 when it ended at the store's end
} McClt;

// A client over a new ObxClt of those sizes; NULL when out of memory.
QEL_EXPORT McClt *McClt_new(Sock *sock, int mru, int mtu);
QEL_EXPORT void McClt_delete(McClt *clt);
QEL_EXPORT ObxClt *McClt_getObx(McClt *clt);
// The handset build the client and its info.log decoding follow (NULL: the
// standard one).
QEL_EXPORT void McClt_setVariant(McClt *clt, const McVar *var);
// CONNECT to the IrMC service; the CONNECT result.
QEL_EXPORT int McClt_conn(McClt *clt);
QEL_EXPORT int McClt_disc(McClt *clt);
// For the objects that take the link through an interface manager: connects
// the socket (unless linkShared) and then the IrMC service; a failure
// releases both again. The first error, or 0.
QEL_EXPORT int McClt_open(McClt *clt, int linkShared);
// DISCONNECT, then the socket (unless linkShared) whatever DISCONNECT
// answered: a link kept open after a failed one would stay in whatever mode
// the phone left it. The first error, or 0.
QEL_EXPORT int McClt_close(McClt *clt, int linkShared);
QEL_EXPORT int McClt_getDevInfo(McClt *clt, McDevInfo *devInfo);

// Names are never cut: one beyond its limit (a cut LUID could address another
// item), a LUID or anchor holding '/', '\' or a control byte, or an empty
// LUID where an item is addressed, answers -81 before anything is sent.

// Whole store: first 1 starts a new GET (an unfinished listing is dropped).
// 1 with one complete item written to sink and its position in index, 0 at
// the end, < 0 an error (-201 for an item over MCCLT_ITEM_MAX, -221 when the
// store's object ends inside an item). A listing that ended keeps its last
// answer: every later step answers the same 0 or error, asking nothing of
// the phone, until first 1 starts a new one. A listing cut
// between two steps (another request, McClt_conn or McClt_disc, as when
// another object takes the link) goes on at the next step with the item after
// the last one handed out: the store is fetched again and the items already
// handed out are passed over; when the store no longer begins with exactly
// the items handed out, in their order, the step answers -232 and the
// listing ends.
QEL_EXPORT int McClt_read2(McClt *clt, int store, int *index, AbsFile *sink, int first);
QEL_EXPORT int McClt_clear2(McClt *clt, int store);
// By index: read 1 or < 0; write with src NULL deletes.
QEL_EXPORT int McClt_read3(McClt *clt, int store, int index, AbsFile *sink);
QEL_EXPORT int McClt_write3(McClt *clt, int store, int index, AbsFile *src);
QEL_EXPORT int McClt_clear3(McClt *clt, int store, int index);
// By LUID. The level-4 PUTs fill what the phone answers: luidOut and tsOut
// (emptied first) and ccOut (-1 when the answer carries no change counter);
// each may be NULL. maxCc 0 sends no maximum change counter.
QEL_EXPORT int McClt_read4(McClt *clt, int store, const char *luid, AbsFile *sink);
QEL_EXPORT int McClt_insert4(McClt *clt, int store, AbsFile *src, StrBuf *luidOut, int *ccOut, StrBuf *tsOut);
QEL_EXPORT int McClt_write4(McClt *clt, int store, const char *luid, int maxCc, AbsFile *src, int *ccOut,
                            StrBuf *tsOut);
QEL_EXPORT int McClt_clear4(McClt *clt, int store, const char *luid, int maxCc, int hardDelete, int *ccOut,
                            StrBuf *tsOut);
// The change log since anchor (read with a 60000 ms receive time-out, the
// link's own restored after) and cc.log, into sink: 0 or < 0.
QEL_EXPORT int McClt_getChangeLog(McClt *clt, int store, const char *anchor, AbsFile *sink);
QEL_EXPORT int McClt_getCc(McClt *clt, int store, AbsFile *sink);

// "telecom/<store>/info.log" and friends: the object name of a store, or NULL for a bad store.
QEL_EXPORT const char *McClt_storeName(int store);
QEL_EXPORT const char *McClt_storeExt(int store);
// Starts a GET of name (at most limit characters) whose answer the caller reads. 0 or < 0.
QEL_EXPORT int McClt_getBeg(McClt *clt, const char *name, int limit);
// GETs a text object of the store's (store 0: of the phone's, under telecom/)
// file name and hands its body, as it arrives, to dec with rec: dec's result.
typedef int (*McCltDec)(void *rec, AbsFile *src);
QEL_EXPORT int McClt_getDecoded(McClt *clt, int store, const char *file, McCltDec dec, void *rec);

QEL_END_DECLS
