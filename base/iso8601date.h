// ISO 8601 basic dates and times as vCard and vCalendar carry them
// (20040506, 20040506T101112Z). Stands on the C library.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct Iso8601Date {
    int32_t year, month, day, hour, minute, second;
    int32_t utc; // 1 for a trailing "Z"; -1 where the text had no time
} Iso8601Date;

// "%04u%02u%02u", with withTime "T%02u%02u%02u" and "Z" when utc is 1. The bytes copied.
QEL_EXPORT int Iso8601Date_enc(const Iso8601Date *date, char *buf, int size, int withTime);
// The time is written only when hour, minute and second are all >= 0.
QEL_EXPORT int Iso8601Date_encf(int year, int month, int day, int hour, int minute, int second, int utc, char *buf,
                                int size);
// "-" is dropped; fields the text lacks are -1. 0, or -251 for fewer than 8 characters.
QEL_EXPORT int Iso8601Date_dec(Iso8601Date *date, const char *text);
// The same into separate ints (NULL outputs skipped).
QEL_EXPORT int Iso8601Date_decf(int *year, int *month, int *day, int *hour, int *minute, int *second, int *utc,
                                const char *text);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(Iso8601Date) == 28, "Iso8601Date layout");
#endif
