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

QEL_END_DECLS
