// Bounded pointer stack over allocated or caller-provided record memory.
// Stands on the heap.
#include "base/qelstack.h"

#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"

QelStack *QelStack_new(QelStack *memory, int capacity) {
    if (capacity < 1) return nullptr;
    // Items are allocated before the record, so a failed record allocation can free them and
    // return null with nothing leaked.
    void **items = static_cast<void **>(calloc(capacity, sizeof(void *)));
    if (!items) return nullptr;
    QelStack *s = memory;
    if (!s) {
        s = static_cast<QelStack *>(calloc(1, sizeof(QelStack)));
        if (!s) {
            free(items);
            return nullptr;
        }
        s->own = 1;
    } else {
        // Caller memory is zeroed, so own and count start at 0 whatever it held.
        memset(s, 0, sizeof *s);
    }
    s->magic = QELSTACK_MAGIC;
    s->items = items;
    s->capacity = capacity;
    return s;
}

void QelStack_delete(QelStack *stack) {
    if (!stack) return;
    // Magic is cleared, but a caller-owned record stays readable; only an allocated one (own 1) is
    // freed.
    stack->magic = 0;
    free(stack->items);
    stack->items = nullptr;
    stack->count = 0;
    if (stack->own) free(stack);
}

int QelStack_push(QelStack *stack, void *item) {
    if (stack->count >= stack->capacity) return ERR_FULL;
    stack->items[stack->count++] = item;
    return 0;
}

void *QelStack_pop(QelStack *stack, QelStackFreeFn freeFn) {
    if (!stack->count) return nullptr;
    void *item = stack->items[--stack->count];
    if (freeFn) freeFn(item);
    return item;
}

void *QelStack_top(QelStack *stack) { return stack->count ? stack->items[stack->count - 1] : nullptr; }

int QelStack_clear(QelStack *stack, QelStackFreeFn freeFn) {
    int n = 0;
    while (QelStack_pop(stack, freeFn)) n++;
    return n;
}
