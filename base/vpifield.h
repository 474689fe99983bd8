// Fields of structured vCard and vCalendar values (N, ADR, alarms): split at unescaped ";", joined
// with ";" and "\" escaped, cut to their room in whole characters. Stands on the character sets.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Copies the field at p (backslash escapes resolved, at most size - 1 bytes,
// terminated) into out (may be NULL). The text after its ";", or NULL when
// this was the last field.
QEL_EXPORT const char *VpiField_next(const char *p, char *out, int size);
// The fields joined by ";" with ";" and "\" inside a field escaped by "\";
// bounded by size, terminated. The length written.
QEL_EXPORT int VpiField_join(char *buf, int size, const char *const *fields, int count);

// The non-empty fields in the given order with separator between
// neighbours; bounded by size, terminated. The length written.
QEL_EXPORT int VpiField_display(char *buf, int size, const char *const *fields, int count, const char *separator);

QEL_END_DECLS
