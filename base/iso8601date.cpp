// ISO 8601 basic form in both directions. Stands on the C library.
#include "base/iso8601date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/qelerr.h"

namespace {
// Callers pass n of 2 or 4, which fits tmp with its 0 byte; strtol reads those digits and stops at
// the first non-digit, giving 0 when there are none.
int num(const char *s, int n) {
    char tmp[8] = {};
    memcpy(tmp, s, static_cast<size_t>(n));
    return static_cast<int>(strtol(tmp, nullptr, 10));
}

// Copies text cut to size - 1 bytes and terminates it, returning the bytes copied; a NULL buf or
// size <= 0 copies nothing.
int bounded(char *buf, int size, const char *text) {
    if (!buf || size <= 0) return 0;
    int n = static_cast<int>(strlen(text));
    if (n > size - 1) n = size - 1;
    memcpy(buf, text, static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}
} // namespace

int Iso8601Date_enc(const Iso8601Date *d, char *buf, int size, int withTime) {
    if (!d) return 0;
    char tmp[64];
    // Each field is cast to unsigned, so a -1 field prints as a large number rather than with a
    // minus sign.
    int n = snprintf(tmp, sizeof tmp, "%04u%02u%02u", static_cast<unsigned>(d->year), static_cast<unsigned>(d->month),
                     static_cast<unsigned>(d->day));
    if (withTime)
        n += snprintf(tmp + n, sizeof tmp - static_cast<size_t>(n), "T%02u%02u%02u%s", static_cast<unsigned>(d->hour),
                      static_cast<unsigned>(d->minute), static_cast<unsigned>(d->second), d->utc == 1 ? "Z" : "");
    return bounded(buf, size, tmp);
}

int Iso8601Date_encf(int year, int month, int day, int hour, int minute, int second, int utc, char *buf, int size) {
    Iso8601Date d = {year, month, day, hour, minute, second, utc};
    // With any of the three negative, only the date is written.
    return Iso8601Date_enc(&d, buf, size, hour >= 0 && minute >= 0 && second >= 0);
}

int Iso8601Date_dec(Iso8601Date *date, const char *text) {
    Iso8601Date d = {-1, -1, -1, -1, -1, -1, -1};
    char s[32];
    int n = 0;
    // Dashes are dropped so 2004-05-06 reads as 20040506; only the first 31 kept characters are
    // used.
    for (const char *p = text ? text : ""; *p && n < 31; ++p)
        if (*p != '-') s[n++] = *p;
    s[n] = 0;
    // The all -1 value is written first so a caller sees it even on the ERR_CONVERT return.
    if (date) *date = d;
    if (n < 8) return ERR_CONVERT;
    d.year = num(s, 4);
    d.month = num(s + 4, 2);
    d.day = num(s + 6, 2);
    // A time needs the 'T' plus six digits, 15 characters; when n is exactly 15, s[15] is the
    // terminator and utc becomes 0. Example: 20040506T101112Z gives hour 10, minute 11, second 12,
    // utc 1.
    if (n >= 15 && (s[8] == 'T' || s[8] == 't')) {
        d.hour = num(s + 9, 2);
        d.minute = num(s + 11, 2);
        d.second = num(s + 13, 2);
        d.utc = (s[15] == 'Z' || s[15] == 'z') ? 1 : 0;
    }
    if (date) *date = d;
    return 0;
}

int Iso8601Date_decf(int *year, int *month, int *day, int *hour, int *minute, int *second, int *utc, const char *text) {
    Iso8601Date d;
    int r = Iso8601Date_dec(&d, text);
    // Because Iso8601Date_dec fills d even when it fails, the outputs receive -1 values rather
    // than uninitialized ones for text that is too short.
    int *outs[] = {year, month, day, hour, minute, second, utc};
    const int32_t vals[] = {d.year, d.month, d.day, d.hour, d.minute, d.second, d.utc};
    for (int i = 0; i < 7; ++i)
        if (outs[i]) *outs[i] = vals[i];
    return r;
}
