// QelStack: a bounded stack of pointers (the FTP server keeps its path
// components in one). Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct QelStack {
    uint32_t magic;
    int16_t own;
    void **items;
    int capacity;
    int count;
} QelStack;

#define QELSTACK_MAGIC 0x51535441u

typedef void (*QelStackFreeFn)(void *item);

// memory NULL: allocated (own 1); else the caller's memory is initialised.
QEL_EXPORT QelStack *QelStack_new(QelStack *memory, int capacity);
QEL_EXPORT void QelStack_delete(QelStack *stack);
QEL_EXPORT int QelStack_push(QelStack *stack, void *item); // 0, -201 when full
// The top item (handed to freeFn when given, which may free it); NULL when empty.
QEL_EXPORT void *QelStack_pop(QelStack *stack, QelStackFreeFn freeFn);
QEL_EXPORT void *QelStack_top(QelStack *stack);
// Pops until a pop gives NULL; the number popped.
QEL_EXPORT int QelStack_clear(QelStack *stack, QelStackFreeFn freeFn);
static inline int QelStack_count(const QelStack *stack) { return stack->count; }

QEL_END_DECLS
