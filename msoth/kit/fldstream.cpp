// FldStream: a file a phone sends in blocks, handed out block by block as it
// comes. Stands on AbsFile and MemBuf.
#include "msoth/kit/fldstream.h"

#include "base/membuf.h"
#include "base/qelerr.h"

namespace {

bool ready(FldStream *s) {
    if (s->block) {
        MemBuf_clear(s->block);
        return true;
    }
    s->block = MemBuf_new(10240, 0);
    if (s->block) MemBuf_ctrlDoubleExpand(s->block, 1);
    return s->block != nullptr;
}

// The next block: 1, or what ended the download.
int pull(FldStream *s) {
    MemBuf_clear(s->block);
    int r = s->next(s->ctx, s->block);
    if (r <= 0) s->active = 0;
    AbsFile_seek(s->block, 0, ABSFILE_SEEK_SET);
    return r;
}

} // namespace

int FldStream_begin(FldStream *s, FldStreamNext next, void *ctx) {
    s->active = 0;
    if (!ready(s)) return ERR_NOMEM;
    s->next = next;
    s->ctx = ctx;
    s->active = 1;
    return 0;
}

int FldStream_empty(FldStream *s) {
    s->active = 0;
    return ready(s) ? 0 : ERR_NOMEM;
}

int FldStream_read(FldStream *s, void *buf, int len) {
    if (!s->block) return ERR_NOTOPEN;
    if (!buf || len <= 0) return 0;
    for (;;) {
        int n = AbsFile_read(s->block, buf, len);
        if (n > 0 || !s->active) return n;
        int r = pull(s);
        if (r <= 0) return r;
    }
}

int FldStream_settle(FldStream *s) {
    int r = 0;
    while (s->active && (r = pull(s)) > 0) {
    }
    return NetUtil_isFaultErr(r) ? r : 0;
}

void FldStream_free(FldStream *s) {
    if (s->block) MemBuf_delete(s->block);
    s->block = nullptr;
    s->active = 0;
}
