// SmeMedia: what the Siemens picture and ring-tone stores share: one OBEX
// connection to the file-system target over a fresh BFB link per operation,
// folder listings walked file by file, and file names in the phone's form.
// Stands on BfbTe, ObxClt, the folder clients, the listing decoder and SmeUtil.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/at/atte.h"
#include "base/obex/obxclt.h"
#include "base/obex/obxflddec.h"
#include "base/qelobj.h"
#include "base/itfmng.h"
#include "handsets/siemens/core/bfbte.h"

QEL_BEGIN_DECLS

// The Siemens file-system target 6B01CB31-4106-11D4-9A77-0050DA3F471F.
extern const uint8_t SME_FS_TARGET[16];

enum { SMEMEDIA_NAME = 258 }; // a name in the phone's form, terminator included

typedef struct SmeMedia {
    AtTe *atTe;
    BfbTe *bfb;
    ObxClt *obx;
    int32_t opened;
    int32_t keepConnId;
    int32_t useSmeNames;
    AbsFile *listBuf;
    ObxFldDec *dec;
    AbsFile *readBuf;
    AbsFile *writeBuf;
    int32_t listing; // where the walk of SmeMedia_listStep stands (SMELIST_* or the error that ended it)
    int32_t atList;  // the session stands in the folder of that walk
} SmeMedia;

// Which file names a listing keeps: 1 and the format for those it keeps.
typedef int (*SmeMediaFilter)(const char *name, int *format);

// 0 or -2 when out of memory.
int SmeMedia_init(SmeMedia *m, AtTe *atTe, int keepConnId, int useSmeNames);
void SmeMedia_free(SmeMedia *m);
// BFB mode, an OBEX connection to the file-system target, the root folder.
// Anything that failed is taken down again. A session a link fault ended is
// taken down and opened anew.
int SmeMedia_open(SmeMedia *m);
// OBEX disconnect, then BFB disconnect; the connection is gone whatever they
// answer: 0, or the first fault. A listing being walked stays where it was.
int SmeMedia_close(SmeMedia *m);
// Into each "/"-separated component of path from the root, names in the
// phone's form.
int SmeMedia_enter(SmeMedia *m, const char *path, int create);
// A name of the folder in the phone's form into out (SMEMEDIA_NAME bytes):
// -81 for a name that is empty, holds "/" or "\\", is "." or "..", or does not fit.
int SmeMedia_phoneName(const SmeMedia *m, const char *name, char *out);
// A name from a listing back to UTF-8 (at most size - 1 bytes): -81 when it
// breaks the phone's form or does not fit.
int SmeMedia_localName(const SmeMedia *m, const char *name, char *out, int size);
// The listing of obx's current folder read into buf (emptied first) and dec
// started on it: 0 or an error.
int SmeMedia_readList(ObxClt *obx, AbsFile *buf, ObxFldDec *dec);
// The current folder's listing read and the decoder started.
int SmeMedia_listBeg(SmeMedia *m);
// The next file the filter keeps: 1 with its entry (name as listed) and
// format, 0 at the end, or an error.
int SmeMedia_listNext(SmeMedia *m, SmeMediaFilter keep, ObxFldEntry *e, int *format);
// Files of the current folder the filter keeps, or an error.
int SmeMedia_count(SmeMedia *m, SmeMediaFilter keep);
// GET and PUT of a file of the current folder (src NULL deletes it).
int SmeMedia_get(SmeMedia *m, const char *name, AbsFile *sink);
int SmeMedia_put(SmeMedia *m, const char *name, AbsFile *src);
// A file replaced: the old content is kept, the old file deleted (only a
// link fault stops there), the new one put; a refused put restores the old
// file. The put's result.
int SmeMedia_replace(SmeMedia *m, const char *name, AbsFile *src);
// The store operations on the files of one folder (dir from the root, made
// when create is 1): each connects, works and closes; a failure other than a
// link fault closes too.
// Connected and in dir.
int SmeMedia_openIn(SmeMedia *m, const char *dir, int create);
// r, after closing for a failure that is not a link fault.
int SmeMedia_fail(SmeMedia *m, int r);
// The next file of a listing (first: a new listing) the filter keeps, logged
// as "<what> file=%s, format=%08x"; unless infoOnly its content goes to
// readBuf (empty files passed over). 1 with name (UTF-8, 128 bytes), format
// and size (-1 with infoOnly), 0 at the end (closed), or an error. A walk
// goes on where it was whoever had the link in between, and never starts
// over by itself: after its end 0, after a failure that failure again.
int SmeMedia_listStep(SmeMedia *m, const char *dir, int create, int first, SmeMediaFilter keep, const char *what,
                      int infoOnly, char *name, int32_t *format, int32_t *size);
// Files in dir the filter keeps.
int SmeMedia_countIn(SmeMedia *m, const char *dir, int create, SmeMediaFilter keep);
// A file into a new readBuf (rewound): its size, or an error.
int SmeMedia_readFile(SmeMedia *m, const char *dir, int create, const char *name);
// writeBuf (from its start) as the file, replacing an old one; 0 or an error.
int SmeMedia_writeFile(SmeMedia *m, const char *dir, int create, const char *name);
int SmeMedia_deleteFile(SmeMedia *m, const char *dir, int create, const char *name);
// A fresh MemBuf in *buf (the old one freed): 0 or -2.
int SmeMedia_newBuf(AbsFile **buf);

// A picture or tone store on the link the interface manager hands between
// the stores. Registered (owner: the store's SmeMedia), entering takes
// nothing and leaving closes the connection; the id in *itfId.
int SmeMedia_register(SmeMedia *m, ItfMng *mng, int32_t *itfId);
// The files in dir the filter keeps into *count, counted again (after
// taking the link) only when *refresh is set, which is then cleared: 0 or an error.
int SmeMedia_recount(SmeMedia *m, ItfMng *mng, int32_t itfId, const char *dir, int create, SmeMediaFilter keep,
                     int32_t *refresh, int32_t *count);
// The pending writeBuf as the file, after taking the link; the buffer is
// freed whatever the outcome. 0 or an error.
int SmeMedia_writePending(SmeMedia *m, ItfMng *mng, int32_t itfId, const char *dir, int create, const char *name);

QEL_END_DECLS
