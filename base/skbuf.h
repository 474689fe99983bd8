// SkBuf: packet buffers with head-room before the data and data areas shared
// by clones, and their queues; OBEX and framed links build packets in them. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct SkBufQ SkBufQ;

// One allocation: this header, SKBUF_HEADROOM bytes, the data area, and the
// 32-bit share count of the area behind it (at end).
typedef struct SkBuf {
    struct SkBuf *next, *prev; // queue links; NULL when not queued
    SkBufQ *queue;
    uint8_t *head; // first byte of the packet
    int32_t len;
    int32_t size;   // data size asked for at creation
    uint8_t *area;  // start of the head-room of the area in use
    uint8_t *tail;  // one past the last byte
    uint8_t *end;   // end of the data area; the share count is stored there
    int16_t users;  // references to this header
    int16_t shared; // 1 when the area is shared with clones
} SkBuf;

// Its first two words alias an SkBuf's links: an empty queue's first and last
// point to the queue itself.
struct SkBufQ {
    SkBuf *first;
    SkBuf *last;
    int32_t count;
};

enum { SKBUF_HEADROOM = 16 };

QEL_EXPORT SkBuf *SkBuf_new(int size);
QEL_EXPORT void SkBuf_reset(SkBuf *skb);
QEL_EXPORT SkBuf *SkBuf_clone(SkBuf *skb);
QEL_EXPORT void SkBuf_delete(SkBuf *skb);
// n bytes at the tail: pointer to them, NULL when they do not fit.
QEL_EXPORT uint8_t *SkBuf_put(SkBuf *skb, int n);
// n bytes before the head: the new head, NULL when the head-room is too small.
QEL_EXPORT uint8_t *SkBuf_push(SkBuf *skb, int n);
// n bytes off the head: the new head, NULL when len < n.
QEL_EXPORT uint8_t *SkBuf_pull(SkBuf *skb, int n);
QEL_EXPORT void SkBuf_trim(SkBuf *skb, int n);

QEL_EXPORT void SkBufQ_init(SkBufQ *q);
QEL_EXPORT SkBuf *SkBufQ_first(SkBufQ *q);
QEL_EXPORT SkBuf *SkBufQ_last(SkBufQ *q);
QEL_EXPORT void SkBufQ_addLast(SkBufQ *q, SkBuf *skb);
QEL_EXPORT void SkBufQ_addFirst(SkBufQ *q, SkBuf *skb);
QEL_EXPORT SkBuf *SkBufQ_removeFirst(SkBufQ *q);
QEL_EXPORT SkBuf *SkBufQ_removeLast(SkBufQ *q);
QEL_EXPORT void SkBufQ_unlink(SkBuf *skb, SkBufQ *q);

QEL_END_DECLS
