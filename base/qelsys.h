// Process-level services of the base library: its start and stop calls and
// the one way the suite ends the process.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// First call of a connect; reference-counted with Bedrock_cleanup.
QEL_EXPORT int Bedrock_init(void);
// Last call of a disconnect.
QEL_EXPORT int Bedrock_cleanup(void);
// Ends the process with the given code after flushing the log.
QEL_EXPORT void qel_exit(int code) __attribute__((noreturn));

// The folder of the running program, ending in '/'. Its length, or -81 when it
// does not fit.
QEL_EXPORT int QelSys_exeDir(char *out, int size);
// Tests point the program folder elsewhere (NULL restores the real one).
QEL_EXPORT void QelSys_setExeDir(const char *dir);
// A Windows-style path with '\' as separator made native ('/'). Length or -81.
QEL_EXPORT int QelSys_nativePath(const char *path, char *out, int size);

QEL_END_DECLS
