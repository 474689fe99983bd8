// The language texts of FrontKit: one text file per language in the language
// folder ("english.dat"), keys and texts in its [Texts] section.
// Stands on the ini accessor.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Remembers the language folder ('\' allowed) and the file extension. 0 or -81.
QEL_EXPORT int LangMng_init(void *window, const char *langDir, const char *ext);
QEL_EXPORT int LangMng_exit(void);
// The language names found, joined by ',', into out; their number, or -51
// before init.
QEL_EXPORT int LangMng_listLang(char *out, int size);
// Chooses a language by name. 0, -25 when it has no file (the texts then fall
// back to their defaults), -81 for a name that would leave the folder.
QEL_EXPORT int LangMng_setLang(const char *name);
// The text for key in the chosen language, or def, into out; its length.
QEL_EXPORT int LangMng_get(const char *key, const char *def, char *out, int size);

QEL_END_DECLS
