// Trace switches: two 32-bit masks for each of ten modules, and a print and
// hex-dump output tests or a host can redirect. Stands on the log.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

enum { TRACE_MODULES = 10, TRACE_WORDS = 2 };

typedef void (*TracePrintHook)(const char *fmt, va_list ap);
typedef void (*TraceDumpHook)(const void *data, int n);

QEL_EXPORT void Trace_init(void);
QEL_EXPORT void Trace_exit(void);
QEL_EXPORT void Trace_setHooks(TracePrintHook print, TraceDumpHook dump);
// NULL outputs are skipped.
QEL_EXPORT void Trace_getHooks(TracePrintHook *print, TraceDumpHook *dump);
// 0; -81 for a module outside 0..9 (or a word outside 0..1).
QEL_EXPORT int Trace_clearModule(int module);
QEL_EXPORT int Trace_setBits(int module, uint32_t bits, int word);
QEL_EXPORT int Trace_clearBits(int module, uint32_t bits, int word);
// 1 when one of bits is set in word fromWord or a later word of the module.
QEL_EXPORT int Trace_test(int module, uint32_t bits, int fromWord);
QEL_EXPORT void Trace_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Without a hook: "%02x" per byte, "\n" after every 16th, " " otherwise, and a
// final "\n" when n is not a multiple of 16.
QEL_EXPORT void Trace_dump(const void *data, int n);

QEL_END_DECLS
