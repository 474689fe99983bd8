// Packet buffers: one allocation holding the header, the head-room, the data
// area and the area's share count; clones share the area. Stands on the heap.
#include "base/skbuf.h"

#include <cstdlib>
#include <cstring>

#include "base/qelobj.h"

namespace {
// The header's room, computed from the real record size so the head-room and
// the area stay inside the allocation whatever the pointer width.
constexpr size_t kHdr = (sizeof(SkBuf) + 15) & ~size_t(15);

uint8_t *ownArea(SkBuf *skb) { return reinterpret_cast<uint8_t *>(skb) + kHdr; }
bool isClone(SkBuf *skb) { return skb->area != ownArea(skb); }
uint32_t shares(const SkBuf *skb) { return uint32_get(skb->end); }
void setShares(SkBuf *skb, uint32_t v) { uint32_put(v, skb->end); }

SkBuf *qHead(SkBufQ *q) { return reinterpret_cast<SkBuf *>(q); }
void lazyInit(SkBufQ *q) {
    if (!q->first || !q->last) SkBufQ_init(q);
}
} // namespace

SkBuf *SkBuf_new(int size) {
    if (size < 0) return nullptr;
    size_t total = kHdr + SKBUF_HEADROOM + static_cast<size_t>(size) + sizeof(uint32_t);
    SkBuf *skb = static_cast<SkBuf *>(calloc(1, total));
    if (!skb) return nullptr;
    skb->size = size;
    skb->area = ownArea(skb);
    skb->head = skb->tail = skb->area + SKBUF_HEADROOM;
    skb->end = skb->head + size;
    skb->users = 1;
    setShares(skb, 1);
    return skb;
}

void SkBuf_reset(SkBuf *skb) {
    skb->next = skb->prev = nullptr;
    skb->queue = nullptr;
    skb->len = 0;
    skb->users = 1;
    // A header whose area is still shared keeps that mark: clearing it would let
    // a later delete free an area a clone still reads.
    skb->head = skb->tail = skb->area + SKBUF_HEADROOM;
}

SkBuf *SkBuf_clone(SkBuf *skb) {
    SkBuf *c = static_cast<SkBuf *>(calloc(1, kHdr));
    if (!c) return nullptr;
    *c = *skb;
    c->next = c->prev = nullptr;
    c->queue = nullptr;
    c->users = 1;
    c->shared = skb->shared = 1;
    setShares(skb, shares(skb) + 1);
    return c;
}

void SkBuf_delete(SkBuf *skb) {
    if (!skb) return;
    if (skb->users-- > 1) return;
    if (!skb->shared) {
        free(skb);
        return;
    }
    uint32_t n = shares(skb);
    setShares(skb, n - 1);
    if (n == 1) {
        // Last user of the area: the allocation holding it goes too.
        if (isClone(skb)) free(skb->area - kHdr);
        free(skb);
        return;
    }
    // Others still use the area; only a clone's own header can go now. The first
    // header's allocation stays until the last clone frees it.
    if (isClone(skb)) free(skb);
}

uint8_t *SkBuf_put(SkBuf *skb, int n) {
    if (n < 0 || skb->end - skb->tail < n) return nullptr;
    uint8_t *p = skb->tail;
    skb->tail += n;
    skb->len += n;
    return p;
}

uint8_t *SkBuf_push(SkBuf *skb, int n) {
    if (n < 0 || skb->head - skb->area < n) return nullptr;
    skb->head -= n;
    skb->len += n;
    return skb->head;
}

uint8_t *SkBuf_pull(SkBuf *skb, int n) {
    if (n < 0 || skb->len < n) return nullptr;
    skb->head += n;
    skb->len -= n;
    return skb->head;
}

void SkBuf_trim(SkBuf *skb, int n) {
    if (n >= 0 && n < skb->len) {
        skb->len = n;
        skb->tail = skb->head + n;
    }
}

void SkBufQ_init(SkBufQ *q) {
    q->first = q->last = qHead(q);
    q->count = 0;
}

SkBuf *SkBufQ_first(SkBufQ *q) { return (!q->first || q->first == qHead(q)) ? nullptr : q->first; }
SkBuf *SkBufQ_last(SkBufQ *q) { return (!q->last || q->last == qHead(q)) ? nullptr : q->last; }

namespace {
// The queue's words stand for the links of its end points; writing them through
// the queue record keeps the aliasing out of the compiler's sight.
void setNext(SkBufQ *q, SkBuf *node, SkBuf *v) {
    if (node == qHead(q))
        q->first = v;
    else
        node->next = v;
}
void setPrev(SkBufQ *q, SkBuf *node, SkBuf *v) {
    if (node == qHead(q))
        q->last = v;
    else
        node->prev = v;
}

void linkBetween(SkBufQ *q, SkBuf *skb, SkBuf *prev, SkBuf *next) {
    skb->next = next;
    skb->prev = prev;
    setPrev(q, next, skb);
    setNext(q, prev, skb);
    skb->queue = q;
    q->count++;
}
} // namespace

void SkBufQ_addLast(SkBufQ *q, SkBuf *skb) {
    lazyInit(q);
    linkBetween(q, skb, q->last, qHead(q));
}

void SkBufQ_addFirst(SkBufQ *q, SkBuf *skb) {
    lazyInit(q);
    linkBetween(q, skb, qHead(q), q->first);
}

void SkBufQ_unlink(SkBuf *skb, SkBufQ *q) {
    if (!skb->next || !skb->prev) return;
    setPrev(q, skb->next, skb->prev);
    setNext(q, skb->prev, skb->next);
    skb->next = skb->prev = nullptr;
    skb->queue = nullptr;
    q->count--;
}

SkBuf *SkBufQ_removeFirst(SkBufQ *q) {
    SkBuf *skb = SkBufQ_first(q);
    if (skb) SkBufQ_unlink(skb, q);
    return skb;
}

SkBuf *SkBufQ_removeLast(SkBufQ *q) {
    SkBuf *skb = SkBufQ_last(q);
    if (skb) SkBufQ_unlink(skb, q);
    return skb;
}
