// AbsFile: the byte-stream interface every lexer, codec and terminal reads and
// writes, with its memory, stdio, socket and counting variants. Stands on Sock and the log.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// The stream block: the implementer word, then eleven operations in this order.
typedef struct AbsFile AbsFile;
struct AbsFile {
    void *impl;
    void (*destroy)(AbsFile *af);
    int (*putByte)(AbsFile *af, int ch);        // the byte (0..255) or <0
    int (*getByte)(AbsFile *af);                // 0..255; -202 at the end
    int (*ungetByte)(AbsFile *af);              // 0, or -23 at the start
    int (*read)(AbsFile *af, void *buf, int n); // bytes copied, 0 at the end
    int (*write)(AbsFile *af, const void *data, int n);
    int (*print)(AbsFile *af, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    int (*seek)(AbsFile *af, int offset, int whence); // whence 0 start, 1 position, 2 end
    int (*tell)(AbsFile *af);
    int (*flush)(AbsFile *af);
    int (*length)(AbsFile *af);
};

enum { ABSFILE_SEEK_SET = 0, ABSFILE_SEEK_CUR = 1, ABSFILE_SEEK_END = 2 };

// Print buffer size meaning "the default" (256 bytes) for the constructors below.
enum { ABSFILE_PRINT_DEFAULT = -1 };

// Over the caller's block: reads up to length, writes up to capacity. printSize
// < 0 means 256, 0 means no print buffer. NULL when out of memory.
QEL_EXPORT AbsFile *AbsFileMem_new(void *data, int capacity, int length, int printSize);
// Position 0 and the new length; data not NULL also replaces block and capacity;
// printSize > 0 and different replaces the print buffer.
QEL_EXPORT int AbsFileMem_reset(AbsFile *af, void *data, int capacity, int length, int printSize);
QEL_EXPORT int AbsFileMem_capacity(AbsFile *af);
// Frees the stream and its print buffer; the block stays the caller's.
QEL_EXPORT void AbsFileMem_delete(AbsFile *af);

// Over a stdio file opened with the given mode text; NULL when it cannot be opened.
// The path may use '\' as folder separator.
QEL_EXPORT AbsFile *AbsFileFile_new(const char *path, const char *mode);
QEL_EXPORT void AbsFileFile_delete(AbsFile *af);

// Over a phone link (the socket stays the caller's). rxSize <= 0 means 256.
// getc/read refill with one recv: 0 from recv is -202, errors pass unchanged
// (-12 on a receive time-out). flush drops buffered input and sets option
// SOCKOPT_FLUSH to 1000.
QEL_EXPORT AbsFile *AbsFileSock_new(Sock *sock, int rxSize, int printSize);
QEL_EXPORT void AbsFileSock_delete(AbsFile *af);
// Bytes the stream received from the link and has not handed out yet.
QEL_EXPORT int AbsFileSock_pending(AbsFile *af);

// Counts the bytes written to it (getc gives -1, read 0, ungetc -95).
QEL_EXPORT AbsFile *AbsFileTest_new(int printSize);
QEL_EXPORT void AbsFileTest_reset(AbsFile *af);
QEL_EXPORT void AbsFileTest_setCount(AbsFile *af, int n);

// The whole of src into dst at dst's position; src's position is kept, dst ends at 0.
QEL_EXPORT int AbsFile_copy(AbsFile *dst, AbsFile *src);
// The whole of src at dst's end; both positions are kept. Bytes written.
QEL_EXPORT int AbsFile_append(AbsFile *dst, AbsFile *src);
// Hook the IrMC code calls on item streams; does nothing.
QEL_EXPORT void AbsFile_dump(AbsFile *af);

// For stream variants over memory (here and MemBuf). Formats into buf (size
// bytes) and hands the text to af's write; text that does not fit is not
// written in part: overflow is logged and -201 returned. No buffer: -94 when
// size <= 0, otherwise -2.
QEL_EXPORT int AbsFile_vprintVia(AbsFile *af, char *buf, int size, const char *overflow, const char *fmt, va_list ap);
// Up to n bytes of data[*position..length) into buf, advancing *position;
// 0 at the end.
QEL_EXPORT int AbsFile_readBlock(const void *data, int length, int *position, void *buf, int n);

QEL_END_DECLS

// Calling a stream through its block.
static inline void AbsFile_destroy(AbsFile *af) { af->destroy(af); }
static inline int AbsFile_putc(AbsFile *af, int ch) { return af->putByte(af, ch); }
static inline int AbsFile_getc(AbsFile *af) { return af->getByte(af); }
static inline int AbsFile_ungetc(AbsFile *af) { return af->ungetByte(af); }
static inline int AbsFile_read(AbsFile *af, void *buf, int n) { return af->read(af, buf, n); }
static inline int AbsFile_write(AbsFile *af, const void *data, int n) { return af->write(af, data, n); }
static inline int AbsFile_seek(AbsFile *af, int off, int whence) { return af->seek(af, off, whence); }
static inline int AbsFile_tell(AbsFile *af) { return af->tell(af); }
static inline int AbsFile_flush(AbsFile *af) { return af->flush(af); }
static inline int AbsFile_length(AbsFile *af) { return af->length(af); }
#define AbsFile_printf(af, ...) ((af)->print((af), __VA_ARGS__))

#ifdef __cplusplus
static_assert(sizeof(AbsFile) == 12 * sizeof(void *), "AbsFile block layout");
#endif
