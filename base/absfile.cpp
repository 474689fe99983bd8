// The stream variants over a caller's block, a stdio file, a phone link and a
// byte counter, and the whole-stream copy helpers. Stands on Sock, stdio and the log.
#include "base/absfile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"
#include "base/qelsys.h"
#include "base/stdout.h"

namespace {
// Print buffer size used when a constructor gets a negative printSize; 0 is kept as is and means
// no print buffer at all.
constexpr int kDefaultPrint = 256;

int printSizeOf(int printSize) { return printSize < 0 ? kDefaultPrint : printSize; }

// Gives null for sizes of 0 or less, so each constructor checks printSize > 0 before it treats a
// null result as an allocation failure.
char *newPrintBuf(int size) { return size > 0 ? static_cast<char *>(malloc(size)) : nullptr; }

// ---- over the caller's block ----
struct MemFile {
    // The embedded block whose impl points back at this struct; constructors hand out its address
    // and each callback gets the struct back through impl.
    AbsFile af;
    // The caller's bytes; delete never frees them.
    uint8_t *data;
    // Writes stop at capacity, reads stop at length, and length grows whenever a write moves
    // position past it.
    int capacity, length, position;
    char *printBuf;
    int printSize;
};
MemFile *mf(AbsFile *af) { return static_cast<MemFile *>(af->impl); }

void memDestroy(AbsFile *af) { AbsFileMem_delete(af); }
// At capacity putc refuses with ERR_FULL, unlike memWrite, which returns 0 there; success returns
// ch masked to 0..255.
int memPut(AbsFile *af, int ch) {
    MemFile *m = mf(af);
    if (m->position >= m->capacity) return ERR_FULL;
    m->data[m->position++] = static_cast<uint8_t>(ch);
    if (m->position > m->length) m->length = m->position;
    return ch & 0xFF;
}
int memGet(AbsFile *af) {
    MemFile *m = mf(af);
    // ERR_EOF comes as soon as position reaches length, even when capacity leaves room beyond it.
    return m->position >= m->length ? static_cast<int>(ERR_EOF) : m->data[m->position++];
}
int memUnget(AbsFile *af) {
    MemFile *m = mf(af);
    // Only moves position back, so the byte read before is read again; fails only at position 0.
    if (m->position <= 0) return ERR_NOTOPEN;
    m->position--;
    return 0;
}
int memRead(AbsFile *af, void *buf, int n) {
    MemFile *m = mf(af);
    return AbsFile_readBlock(m->data, m->length, &m->position, buf, n);
}
int memWrite(AbsFile *af, const void *src, int n) {
    MemFile *m = mf(af);
    // A negative count is reported as ERR_FULL, not ERR_ARG.
    if (n < 0 || m->position > m->capacity) return ERR_FULL;
    // Partial write: k is the room left. For example, capacity 4, position 2 and n 5 copy 2 bytes
    // and return 2, and a full block returns 0.
    int k = m->capacity - m->position;
    if (n < k) k = n;
    if (k > 0) memcpy(m->data + m->position, src, k);
    m->position += k;
    if (m->position > m->length) m->length = m->position;
    return k;
}
int memPrint(AbsFile *af, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Formats into this stream's own print buffer and hands the text to memWrite; text that does
    // not fit logs the given message instead.
    int r = AbsFile_vprintVia(af, mf(af)->printBuf, mf(af)->printSize, "Fault err on AbsFileMem_printf\n", fmt, ap);
    va_end(ap);
    return r;
}
int memSeek(AbsFile *af, int off, int whence) {
    MemFile *m = mf(af);
    // whence 0, 1 and 2 take the start, the position and the length as base; any other value gives
    // -1 and so ERR_ARG.
    long base = whence == 0 ? 0 : whence == 1 ? m->position : whence == 2 ? m->length : -1;
    if (base < 0) return ERR_ARG;
    long t = base + off;
    // Targets past length are refused even when capacity has room: with length 3, seeking to 4
    // gives ERR_REFUSED.
    if (t < 0 || t > m->length) return ERR_REFUSED;
    m->position = static_cast<int>(t);
    return 0;
}
int memTell(AbsFile *af) { return mf(af)->position; }
// Flush shared by the memory and counter streams: nothing is buffered, so it reports success.
int zeroFlush(AbsFile *) { return 0; }
int memLength(AbsFile *af) { return mf(af)->length; }

// ---- over a stdio file ----
struct StdFile {
    AbsFile af;
    FILE *f;
};
FILE *ff(AbsFile *af) { return static_cast<StdFile *>(af->impl)->f; }

void fileDestroy(AbsFile *af) { AbsFileFile_delete(af); }
int filePut(AbsFile *af, int ch) { return fputc(ch, ff(af)) == EOF ? ERR_REFUSED : (ch & 0xFF); }
int fileGet(AbsFile *af) {
    int c = fgetc(ff(af));
    return c == EOF ? ERR_EOF : c;
}
// Steps back one byte by seeking; at offset 0 the seek fails and ERR_NOTOPEN is returned.
int fileUnget(AbsFile *af) { return fseek(ff(af), -1, SEEK_CUR) ? ERR_NOTOPEN : 0; }
int fileRead(AbsFile *af, void *buf, int n) {
    if (n <= 0) return 0;
    size_t k = fread(buf, 1, n, ff(af));
    // A zero count without the error flag is the end of the file and returns 0, not an error.
    if (!k && ferror(ff(af))) return ERR_REFUSED;
    return static_cast<int>(k);
}
int fileWrite(AbsFile *af, const void *src, int n) {
    if (n < 0) return ERR_ARG;
    size_t k = fwrite(src, 1, n, ff(af));
    if (k < static_cast<size_t>(n) && ferror(ff(af))) return ERR_REFUSED;
    return static_cast<int>(k);
}
int filePrint(AbsFile *af, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Writes straight to the FILE, so this variant needs no print buffer and has no size limit.
    int r = vfprintf(ff(af), fmt, ap);
    va_end(ap);
    return r < 0 ? ERR_REFUSED : r;
}
int fileSeek(AbsFile *af, int off, int whence) {
    // Maps whence 0..2 onto the stdio constants; the range check below keeps the index inside the
    // table.
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return ERR_ARG;
    return fseek(ff(af), off, kWhence[whence]) ? ERR_REFUSED : 0;
}
int fileTell(AbsFile *af) {
    long p = ftell(ff(af));
    return p < 0 ? ERR_REFUSED : static_cast<int>(p);
}
int fileFlush(AbsFile *af) { return fflush(ff(af)) ? ERR_REFUSED : 0; }
// Measures by seeking to the end and back, so on success the position is unchanged: after 14
// bytes, length gives 14 and tell still gives 14.
int fileLength(AbsFile *af) {
    FILE *f = ff(af);
    long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END)) return ERR_REFUSED;
    long end = ftell(f);
    if (fseek(f, here, SEEK_SET) || end < 0) return ERR_REFUSED;
    return static_cast<int>(end);
}

// ---- over a phone link ----
struct SockFile {
    AbsFile af;
    // Not owned: AbsFileSock_delete leaves the socket to the caller.
    Sock *sock;
    // rx[rxPos..rxCount) holds received bytes not yet handed out.
    uint8_t *rx;
    int rxSize, rxCount, rxPos;
    char *printBuf;
    int printSize;
};
SockFile *sf(AbsFile *af) { return static_cast<SockFile *>(af->impl); }

// One recv into the buffer: 0 is the end of data, errors (-12 for a time-out)
// pass unchanged.
int refill(SockFile *s) {
    // Called only when rxPos has reached rxCount, since it overwrites rx from index 0.
    int r = s->sock->recv(s->sock, s->rx, s->rxSize, 0);
    if (r == 0) return ERR_EOF;
    if (r < 0) return r;
    // Clamps the count so that a recv reporting more than rxSize cannot push reads past rx.
    s->rxCount = r > s->rxSize ? s->rxSize : r;
    s->rxPos = 0;
    return r;
}

void sockDestroy(AbsFile *af) { AbsFileSock_delete(af); }
int sockPut(AbsFile *af, int ch) {
    uint8_t b = static_cast<uint8_t>(ch);
    int r = sf(af)->sock->send(sf(af)->sock, &b, 1, 0);
    return r < 0 ? r : b;
}
int sockGet(AbsFile *af) {
    SockFile *s = sf(af);
    if (s->rxPos >= s->rxCount) {
        // Errors from refill, ERR_EOF and time-outs included, are returned as the getc result.
        int r = refill(s);
        if (r < 0) return r;
    }
    return s->rx[s->rxPos++];
}
int sockUnget(AbsFile *af) {
    SockFile *s = sf(af);
    // Unget reaches only bytes of the current buffer: right after a refill rxPos is 0 and earlier
    // bytes are gone.
    if (s->rxPos <= 0) return ERR_NOTOPEN;
    s->rxPos--;
    return 0;
}
int sockRead(AbsFile *af, void *buf, int n) {
    SockFile *s = sf(af);
    if (n <= 0) return 0;
    if (s->rxPos >= s->rxCount) {
        int r = refill(s);
        // End of data becomes 0 here, as read promises, while other errors stay negative.
        if (r == ERR_EOF) return 0;
        if (r < 0) return r;
    }
    // Returns at most what one recv delivered and never waits for all n bytes: with 4 buffered and
    // n 16, it returns 4.
    int k = s->rxCount - s->rxPos;
    if (n < k) k = n;
    memcpy(buf, s->rx + s->rxPos, k);
    s->rxPos += k;
    return k;
}
int sockWrite(AbsFile *af, const void *src, int n) { return sf(af)->sock->send(sf(af)->sock, src, n, 0); }
int sockPrint(AbsFile *af, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = AbsFile_vprintVia(af, sf(af)->printBuf, sf(af)->printSize, "Fault err on AbsFileSock_printf\n", fmt, ap);
    va_end(ap);
    return r;
}
int sockSeek(AbsFile *, int, int) { return ERR_NOTSUPP; }
int sockTell(AbsFile *) { return ERR_NOTSUPP; }
int sockFlush(AbsFile *af) {
    SockFile *s = sf(af);
    // Buffered input is discarded first, then the option gets a 4-byte int32 value of 1000;
    // setOpt's result becomes flush's result.
    s->rxCount = s->rxPos = 0;
    int32_t v = 1000;
    return s->sock->setOpt(s->sock, SOCKOPT_LEVEL, SOCKOPT_FLUSH, &v, 4);
}

// ---- byte counter ----
struct TestFile {
    AbsFile af;
    char *printBuf;
    int printSize;
    // Bytes put, written or printed; tell and length both report it.
    int count;
};
TestFile *tf(AbsFile *af) { return static_cast<TestFile *>(af->impl); }

void testDestroy(AbsFile *af) {
    free(tf(af)->printBuf);
    free(tf(af));
}
int testPut(AbsFile *af, int ch) {
    tf(af)->count++;
    return ch & 0xFF;
}
int testGet(AbsFile *) { return -1; }
int testUnget(AbsFile *) { return ERR_NOTIMPL; }
int testRead(AbsFile *, void *, int) { return 0; }
int testWrite(AbsFile *af, const void *, int n) {
    if (n < 0) return ERR_ARG;
    tf(af)->count += n;
    return n;
}
int testPrint(AbsFile *af, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = AbsFile_vprintVia(af, tf(af)->printBuf, tf(af)->printSize, "Fault err on AbsFileTest_printf\n", fmt, ap);
    va_end(ap);
    return r;
}
// Seek does nothing, succeeds and leaves count as it is.
int testSeek(AbsFile *, int, int) { return 0; }
int testTell(AbsFile *af) { return tf(af)->count; }
} // namespace

AbsFile *AbsFileMem_new(void *data, int capacity, int length, int printSize) {
    MemFile *m = static_cast<MemFile *>(calloc(1, sizeof(MemFile)));
    if (!m) return nullptr;
    m->printSize = printSizeOf(printSize);
    m->printBuf = newPrintBuf(m->printSize);
    // A null buffer is a failure only when one was asked for; printSize 0 leaves it null on
    // purpose.
    if (m->printSize > 0 && !m->printBuf) {
        free(m);
        return nullptr;
    }
    m->data = static_cast<uint8_t *>(data);
    // Negative capacity and length are clamped to 0; length is not checked against capacity.
    m->capacity = capacity < 0 ? 0 : capacity;
    m->length = length < 0 ? 0 : length;
    // The callbacks must follow the AbsFile field order; impl is the MemFile itself.
    m->af = AbsFile{m,        memDestroy, memPut,  memGet,  memUnget,  memRead,
                    memWrite, memPrint,   memSeek, memTell, zeroFlush, memLength};
    return &m->af;
}

int AbsFileMem_reset(AbsFile *af, void *data, int capacity, int length, int printSize) {
    MemFile *m = mf(af);
    // Null data keeps the current block and capacity, and the capacity argument is ignored.
    if (data) {
        m->data = static_cast<uint8_t *>(data);
        m->capacity = capacity < 0 ? 0 : capacity;
    }
    // Position and length are reset before the print buffer is handled, so they are already reset
    // when ERR_NOMEM is returned; the old buffer is kept in that case.
    m->position = 0;
    m->length = length < 0 ? 0 : length;
    if (printSize > 0 && printSize != m->printSize) {
        char *nb = newPrintBuf(printSize);
        if (!nb) return ERR_NOMEM;
        free(m->printBuf);
        m->printBuf = nb;
        m->printSize = printSize;
    }
    return 0;
}

int AbsFileMem_capacity(AbsFile *af) { return mf(af)->capacity; }

void AbsFileMem_delete(AbsFile *af) {
    if (!af) return;
    free(mf(af)->printBuf);
    free(mf(af));
}

AbsFile *AbsFileFile_new(const char *path, const char *mode) {
    char native[4096];
    // Null path or mode, or a failed QelSys_nativePath conversion into the 4096-byte buffer,
    // returns null before anything is opened.
    if (!path || !mode || QelSys_nativePath(path, native, sizeof native) < 0) return nullptr;
    FILE *f = fopen(native, mode);
    if (!f) return nullptr;
    StdFile *s = static_cast<StdFile *>(calloc(1, sizeof(StdFile)));
    // The file just opened is closed when the struct cannot be allocated.
    if (!s) {
        fclose(f);
        return nullptr;
    }
    s->f = f;
    s->af = AbsFile{s,         fileDestroy, filePut,  fileGet,  fileUnget, fileRead,
                    fileWrite, filePrint,   fileSeek, fileTell, fileFlush, fileLength};
    return &s->af;
}

void AbsFileFile_delete(AbsFile *af) {
    if (!af) return;
    fclose(ff(af));
    free(af->impl);
}

AbsFile *AbsFileSock_new(Sock *sock, int rxSize, int printSize) {
    if (!sock) return nullptr;
    SockFile *s = static_cast<SockFile *>(calloc(1, sizeof(SockFile)));
    if (!s) return nullptr;
    s->sock = sock;
    s->rxSize = rxSize <= 0 ? 256 : rxSize;
    s->rx = static_cast<uint8_t *>(malloc(s->rxSize));
    s->printSize = printSizeOf(printSize);
    s->printBuf = newPrintBuf(s->printSize);
    // One check covers both allocations; free accepts the null one, so whichever allocation
    // succeeded is released.
    if (!s->rx || (s->printSize > 0 && !s->printBuf)) {
        free(s->rx);
        free(s->printBuf);
        free(s);
        return nullptr;
    }
    s->af = AbsFile{s,         sockDestroy, sockPut,  sockGet,  sockUnget, sockRead,
                    sockWrite, sockPrint,   sockSeek, sockTell, sockFlush, sockTell};
    return &s->af;
}

void AbsFileSock_delete(AbsFile *af) {
    if (!af) return;
    SockFile *s = sf(af);
    free(s->rx);
    free(s->printBuf);
    free(s);
}

int AbsFileSock_pending(AbsFile *af) {
    if (!af) return 0;
    SockFile *s = sf(af);
    // For example, one recv delivered 5 bytes and 1 was read: 4 are pending.
    return s->rxCount > s->rxPos ? s->rxCount - s->rxPos : 0;
}

AbsFile *AbsFileTest_new(int printSize) {
    TestFile *t = static_cast<TestFile *>(calloc(1, sizeof(TestFile)));
    if (!t) return nullptr;
    t->printSize = printSizeOf(printSize);
    t->printBuf = newPrintBuf(t->printSize);
    if (t->printSize > 0 && !t->printBuf) {
        free(t);
        return nullptr;
    }
    t->af = AbsFile{t,         testDestroy, testPut,  testGet,  testUnget, testRead,
                    testWrite, testPrint,   testSeek, testTell, zeroFlush, testTell};
    return &t->af;
}

void AbsFileTest_reset(AbsFile *af) { tf(af)->count = 0; }
void AbsFileTest_setCount(AbsFile *af, int n) { tf(af)->count = n; }

namespace {
int copyChunks(AbsFile *dst, AbsFile *src) {
    unsigned char chunk[128];
    int total = 0;
    for (;;) {
        // Reads from src's current position in 128-byte chunks; a read of 0 (the end) or an error
        // ends the copy.
        int n = src->read(src, chunk, sizeof chunk);
        if (n <= 0) break;
        int w = dst->write(dst, chunk, n);
        // Counts only the bytes the destination accepted, a partial last chunk included.
        if (w > 0) total += w;
        if (w < n) break; // the destination is full: the rest would be lost anyway
    }
    return total;
}
} // namespace

int AbsFile_copy(AbsFile *dst, AbsFile *src) {
    // A negative tell means that position is not restored afterwards; seek results are not
    // checked.
    int srcPos = src->tell(src);
    src->seek(src, 0, ABSFILE_SEEK_SET);
    int total = copyChunks(dst, src);
    // The bytes went in at dst's earlier position, but dst ends at 0. For example, "zz" at
    // position 2 plus 300 bytes gives 302 bytes and position 0.
    dst->seek(dst, 0, ABSFILE_SEEK_SET);
    if (srcPos >= 0) src->seek(src, srcPos, ABSFILE_SEEK_SET);
    return total;
}

int AbsFile_append(AbsFile *dst, AbsFile *src) {
    int srcPos = src->tell(src), dstPos = dst->tell(dst);
    // With "ab" at position 1, appending 10 bytes gives "ab0123456789" and dst's position is still
    // 1 afterwards.
    dst->seek(dst, 0, ABSFILE_SEEK_END);
    src->seek(src, 0, ABSFILE_SEEK_SET);
    int total = copyChunks(dst, src);
    if (dstPos >= 0) dst->seek(dst, dstPos, ABSFILE_SEEK_SET);
    if (srcPos >= 0) src->seek(src, srcPos, ABSFILE_SEEK_SET);
    return total;
}

void AbsFile_dump(AbsFile *) {}

int AbsFile_vprintVia(AbsFile *af, char *buf, int size, const char *overflow, const char *fmt, va_list ap) {
    // With no buffer, the result is ERR_NOTSUPP when none was requested (size <= 0) and ERR_NOMEM
    // otherwise.
    if (!buf) return size <= 0 ? ERR_NOTSUPP : ERR_NOMEM;
    int n = vsnprintf(buf, size, fmt, ap);
    if (n < 0) return ERR_FORMAT;
    // vsnprintf returns the full length the text needs, so n >= size means it was cut. For
    // example, "longer" with size 4 gives 6: the overflow text is logged and nothing is written.
    if (n >= size) {
        Stdout_printf("%s", overflow);
        return ERR_FULL;
    }
    // Returns write's result, so a partial write into a full block shows as a smaller count.
    return af->write(af, buf, n);
}

int AbsFile_readBlock(const void *data, int length, int *position, void *buf, int n) {
    // k is min(n, length - position): length 3, position 0 and n 8 copy 3 bytes. Zero or negative
    // k returns 0 without moving position.
    int k = length - *position;
    if (n < k) k = n;
    if (k <= 0) return 0;
    memcpy(buf, static_cast<const uint8_t *>(data) + *position, k);
    *position += k;
    return k;
}
