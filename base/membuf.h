// MemBuf: the growable byte buffer behind an AbsFile handle, in which items
// travel between subsystems as vCard or vCalendar text. Stands on AbsFile and the heap.
#pragma once
#include <stdint.h>
#include "base/absfile.h"

QEL_BEGIN_DECLS

// Object header, then the stream block (the handle callers hold is &af).
typedef struct MemBuf {
    uint32_t magic;
    AbsFile af;
    char *data;
    int16_t owned; // data was allocated by the MemBuf
    int32_t capacity;
    int32_t length;
    int32_t position;
    int16_t growable;
    char *printBuf;
    int32_t printSize;
    int16_t doubling; // 1: growth doubles the capacity
} MemBuf;

#define MEMBUF_MAGIC 0x4D454D42u

// capacity > 0: owned, growable buffer; <= 0: no buffer, not growable.
// printSize < 0 means 256, 0 no print buffer. Returns the stream handle.
QEL_EXPORT AbsFile *MemBuf_new(int capacity, int printSize);
QEL_EXPORT void MemBuf_delete(AbsFile *mb);
// The data is kept 0-terminated after the last byte written with putc/write
// whenever there is room, so text items can be read as C strings.
QEL_EXPORT char *MemBuf_buf(AbsFile *mb);
QEL_EXPORT int MemBuf_len(AbsFile *mb);
QEL_EXPORT int MemBuf_capacity(AbsFile *mb);
// The bytes from the read position on (avail: how many), without taking
// them; NULL when af is not a MemBuf or holds nothing more. A reader looks
// at a whole line before it takes it.
QEL_EXPORT const char *MemBuf_peek(AbsFile *af, int *avail);
QEL_EXPORT void MemBuf_clear(AbsFile *mb);
// Shortens to n bytes (never lengthens); the position is cut to n. 0.
QEL_EXPORT int MemBuf_trunc(AbsFile *mb, int n);
QEL_EXPORT void MemBuf_ctrlDoubleExpand(AbsFile *mb, int on);
QEL_EXPORT int MemBuf_growOn(AbsFile *mb); // -9 when the data is not owned
QEL_EXPORT void MemBuf_growOff(AbsFile *mb);
// The capacity a growable buffer of capacity takes on to hold need bytes: the
// next step of 16 bytes, or twice the capacity when doubling and that is
// enough; never more than MEMBUF_MAX. -201 when need is beyond MEMBUF_MAX.
QEL_EXPORT long MemBuf_growSize(long capacity, long need, int doubling);

// The largest buffer: 2 GiB less 16 bytes, so every size fits an int32.
#define MEMBUF_MAX 0x7FFFFFF0L

QEL_END_DECLS
