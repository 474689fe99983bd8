// FldStream: a file a phone sends in blocks after one command, handed to the
// folder's reader as each block comes, and what a reader left read out before
// the folder's next command. Stands on AbsFile and MemBuf.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// The next block of a download into block (emptied before the call): 1 a
// block came (the phone has more or its closing reply is still to come), 0
// the download is over and whole (closing reply read, checks passed), < 0
// the error that ended it. Called only while the download is active.
typedef int (*FldStreamNext)(void *ctx, AbsFile *block);

typedef struct FldStream {
    AbsFile *block; // the block being handed out; NULL before the first download
    int32_t active; // 1 while the phone has more of the download to send
    FldStreamNext next;
    void *ctx;
} FldStream;

// A new download, active from now on: 0, or -2 when out of memory (then
// inactive). A download still active is not read out here: settle first.
int FldStream_begin(FldStream *s, FldStreamNext next, void *ctx);
// An answer with nothing to hand out: the reader gets the end at once.
int FldStream_empty(FldStream *s);
// Up to len bytes of the file into buf: the count, 0 at its end, < 0 the
// error that ended it (the next block is asked for only when the one before
// is all handed out).
int FldStream_read(FldStream *s, void *buf, int len);
// Reads out a download the reader left (the phone sends it all before it
// takes another command): 0, or the link fault that ended it (any other
// error ended that download alone).
int FldStream_settle(FldStream *s);
void FldStream_free(FldStream *s);

QEL_END_DECLS
