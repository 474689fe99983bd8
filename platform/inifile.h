// Ini files read and written the way Windows' private profile functions do:
// section and key names match without regard to case, a missing key gives the
// default, values are trimmed and cut to the caller's buffer. Stands on stdio.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Copies the value of [section] key (or def when missing; NULL def means "")
// into out, trimmed of blanks and one pair of enclosing quotes, cut to size - 1
// bytes and terminated. Returns the bytes copied. The path may use '\'.
QEL_EXPORT int IniFile_getString(const char *section, const char *key, const char *def, char *out, int size,
                                 const char *path);
// The value read as a decimal number (leading digits), def when missing.
QEL_EXPORT int IniFile_getInt(const char *section, const char *key, int def, const char *path);
// Sets [section] key=value, creating the file, section or key as needed; value
// NULL removes the key, key NULL removes the whole section. 0, or -151 when the
// file cannot be written.
QEL_EXPORT int IniFile_writeString(const char *section, const char *key, const char *value, const char *path);

QEL_END_DECLS
