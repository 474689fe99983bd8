// The log every module writes to: one line per call, thread-safe, to standard
// error or to the file a setting names, with a hook tests use to capture lines.
#pragma once
#include <stdarg.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// The characters of the line, or 0 when it goes nowhere (the sink off and no
// hook): such a line is not formatted at all.
QEL_EXPORT int Stdout_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
QEL_EXPORT int Stdout_vprintf(const char *fmt, va_list ap);
// Hex dump of n bytes, sixteen to a line.
QEL_EXPORT void Stdout_dump(const void *data, int n);
// The whole content of a stream, as text, to the log (its position is kept).
struct AbsFile;
QEL_EXPORT int Stdout_writeAbsFile(struct AbsFile *af);

// Where lines go: a file path (appended to), or NULL for standard error.
// QEL_LOG in the environment names the file when nothing was set.
QEL_EXPORT int Stdout_setFile(const char *path);
// Every formatted text is also handed to the hook (NULL removes it).
typedef void (*StdoutHook)(const char *text, void *ctx);
QEL_EXPORT void Stdout_setHook(StdoutHook hook, void *ctx);
// 0 silences the sink (the hook still sees everything); 1 restores it.
QEL_EXPORT void Stdout_enable(int on);

QEL_END_DECLS
