// Reader over a pending GET: hands out the current Body piece and fetches the
// next one from the response when it is used up. Stands on ObxClt.
#include "base/obex/obxgetfile.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"

namespace {
// One reader's state: piece and len describe the current Body value as ObxClt_rxRspHdr handed it
// out, and pos is the next unread offset in it.
struct GetFile {
    AbsFile af;
    ObxClt *obx;
    const uint8_t *piece;
    int len;
    int pos;
    int done; // 1 complete, < 0 the response's error
    char *scratch;
};

GetFile *gf(AbsFile *af) { return static_cast<GetFile *>(af->impl); }

// The next non-empty Body or End-of-Body piece: 1, 0 at the end, or the error.
int nextPiece(GetFile *g) {
    // After the end or an error no further headers are asked for: the end keeps giving 0, and an
    // error keeps giving its own code.
    if (g->done) return g->done > 0 ? 0 : g->done;
    for (;;) {
        int hi, n;
        uint8_t *d;
        int r = ObxClt_rxRspHdr(g->obx, &hi, &d, &n);
        if (r <= 0) {
            g->done = r == 0 ? 1 : r;
            g->piece = nullptr;
            g->len = g->pos = 0;
            return r;
        }
        // Other headers, and Body pieces with no bytes, are skipped, so a returned piece always
        // holds at least one byte.
        if ((hi == OBX_HI_BODY || hi == OBX_HI_EOB) && n > 0) {
            g->piece = d;
            g->len = n;
            g->pos = 0;
            return 1;
        }
    }
}

void destroy(AbsFile *af) {
    GetFile *g = gf(af);
    free(g->scratch);
    free(g);
}
int putByte(AbsFile *, int) { return ERR_NOTIMPL; }
int getByte(AbsFile *af) {
    GetFile *g = gf(af);
    if (g->pos >= g->len) {
        int r = nextPiece(g);
        // The end of the response becomes ERR_EOF here, while readData reports it as 0.
        if (r <= 0) return r == 0 ? ERR_EOF : r;
    }
    return g->piece[g->pos++];
}
int ungetByte(AbsFile *af) {
    GetFile *g = gf(af);
    // Only bytes of the current piece can be stepped back over; after the end pos is 0, so nothing
    // can be.
    if (g->pos <= 0) return ERR_NOTOPEN;
    --g->pos;
    return 0;
}
int readData(AbsFile *af, void *buf, int n) {
    GetFile *g = gf(af);
    if (n <= 0) return 0;
    if (g->pos >= g->len) {
        int r = nextPiece(g);
        if (r <= 0) return r;
    }
    // One call copies from one piece at most, so a count below n does not mean the end; e.g. 10
    // bytes left in the piece with n 64 gives 10.
    int k = g->len - g->pos < n ? g->len - g->pos : n;
    memcpy(buf, g->piece + g->pos, k);
    g->pos += k;
    return k;
}
int writeData(AbsFile *, const void *, int) { return ERR_NOTIMPL; }
int print(AbsFile *, const char *, ...) { return ERR_NOTIMPL; }
int seek(AbsFile *, int, int) { return ERR_NOTSUPP; }
int noOp(AbsFile *) { return ERR_NOTSUPP; }
} // namespace

AbsFile *ObxGetFile_new(ObxClt *obx, int bufLen) {
    GetFile *g = static_cast<GetFile *>(calloc(1, sizeof(GetFile)));
    if (!g) return nullptr;
    if (bufLen < 0) bufLen = 256;
    if (bufLen > 0 && !(g->scratch = static_cast<char *>(malloc(bufLen)))) {
        free(g);
        return nullptr;
    }
    g->obx = obx;
    // impl points back at g, which is how gf finds the state from the AbsFile the caller holds.
    g->af = AbsFile{g, destroy, putByte, getByte, ungetByte, readData, writeData, print, seek, noOp, noOp, noOp};
    return &g->af;
}
