// Loading connection libraries and plug-ins by name, as the host does with
// "MsMngPlugs\\Name.dll". Stands on dlopen and the executable's folder.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct QelDl QelDl;

// Loads a library by a Windows-style name: '\' separates folders, a ".dll"
// ending and a missing "lib" prefix are mapped to the shared-object file
// ("MsMngPlugs\\GsmAtBase.dll" -> "MsMngPlugs/libGsmAtBase.so"). A relative name is
// looked for in the executable's folder first, then from the current folder.
// NULL when it cannot be loaded (QelDl_error tells why).
QEL_EXPORT QelDl *QelDl_open(const char *name);
QEL_EXPORT void *QelDl_sym(QelDl *dl, const char *symbol);
// Like QelDl_sym, but only a symbol the library defines itself: dlsym also
// finds names in the libraries it links against (a plug-in linked with a
// connection library would seem to export that library's entry points).
QEL_EXPORT void *QelDl_ownSym(QelDl *dl, const char *symbol);
QEL_EXPORT void QelDl_close(QelDl *dl);
// The last failure's text of this thread ("" when none).
QEL_EXPORT const char *QelDl_error(void);
// The file name a library name maps to, with no folder search: "lib<base>.so"
// after the mapped folder part. Returns the length, or -81 when it does not fit.
QEL_EXPORT int QelDl_fileName(const char *name, char *out, int size);

QEL_END_DECLS
