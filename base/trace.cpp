// Trace record of the process: module masks and the redirectable outputs.
// Stands on the log.
#include "base/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/qelerr.h"
#include "base/stdout.h"

namespace {
// calloc makes every mask word zero and both hooks null.
struct TraceRec {
    uint32_t masks[TRACE_MODULES][TRACE_WORDS];
    TracePrintHook print;
    TraceDumpHook dump;
};
// Created on first use as well, so a forgotten Trace_init costs nothing.
TraceRec *g_trace = nullptr;

// Allocates on first use; on failure it returns null, so setters report ERR_ARG, Trace_test
// reports 0 and outputs fall back to the log.
TraceRec *rec() {
    if (!g_trace) g_trace = static_cast<TraceRec *>(calloc(1, sizeof(TraceRec)));
    return g_trace;
}

bool badModule(int m) { return m < 0 || m >= TRACE_MODULES; }
} // namespace

// Frees any existing record, so masks and hooks start from zero again.
void Trace_init(void) {
    free(g_trace);
    g_trace = nullptr;
    rec();
}

// A later call recreates a zeroed record through rec().
void Trace_exit(void) {
    free(g_trace);
    g_trace = nullptr;
}

void Trace_setHooks(TracePrintHook print, TraceDumpHook dump) {
    if (TraceRec *t = rec()) {
        t->print = print;
        t->dump = dump;
    }
}

void Trace_getHooks(TracePrintHook *print, TraceDumpHook *dump) {
    TraceRec *t = rec();
    // When the record cannot be allocated, the outputs receive null.
    if (print) *print = t ? t->print : nullptr;
    if (dump) *dump = t ? t->dump : nullptr;
}

int Trace_clearModule(int module) {
    if (badModule(module) || !rec()) return ERR_ARG;
    for (uint32_t &w : rec()->masks[module]) w = 0;
    return 0;
}

int Trace_setBits(int module, uint32_t bits, int word) {
    if (badModule(module) || word < 0 || word >= TRACE_WORDS || !rec()) return ERR_ARG;
    rec()->masks[module][word] |= bits;
    return 0;
}

int Trace_clearBits(int module, uint32_t bits, int word) {
    if (badModule(module) || word < 0 || word >= TRACE_WORDS || !rec()) return ERR_ARG;
    rec()->masks[module][word] &= ~bits;
    return 0;
}

int Trace_test(int module, uint32_t bits, int fromWord) {
    // Bad arguments give 0, the same answer as no bit set.
    if (badModule(module) || fromWord < 0 || fromWord >= TRACE_WORDS || !rec()) return 0;
    // Scans from fromWord through the last word, so 0 checks both words and 1 checks only word 1.
    for (int w = fromWord; w < TRACE_WORDS; w++)
        if (rec()->masks[module][w] & bits) return 1;
    return 0;
}

void Trace_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    TraceRec *t = rec();
    // The va_list is consumed once, by the hook or by the log, and ended afterwards.
    if (t && t->print)
        t->print(fmt, ap);
    else
        Stdout_vprintf(fmt, ap);
    va_end(ap);
}

void Trace_dump(const void *data, int n) {
    TraceRec *t = rec();
    if (t && t->dump) {
        t->dump(data, n);
        return;
    }
    // Whole lines go out at once, so a captured log holds one line per call.
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::string line;
    for (int i = 0; i < n; i++) {
        char cell[4];
        snprintf(cell, sizeof cell, "%02x", p[i]);
        line += cell;
        // Sixteen bytes give one line ending in "0f\n". Two bytes leave "00 01 ", and the tail
        // step below adds the newline, so the trailing space stays.
        line += (i + 1) % 16 == 0 ? '\n' : ' ';
        if ((i + 1) % 16 == 0) {
            Stdout_printf("%s", line.c_str());
            line.clear();
        }
    }
    // Adds the newline only when a partial line remains; n of 0 prints nothing.
    if (n % 16) {
        line += '\n';
        Stdout_printf("%s", line.c_str());
    }
}
