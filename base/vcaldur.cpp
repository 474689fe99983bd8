// Durations: one table of units serves both directions. Stands on the C library.
#include "base/vcaldur.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/qelerr.h"

namespace {
// 'M' appears twice in the table; timePart tells months from minutes.
struct Unit {
    char letter;
    unsigned long seconds;
    bool timePart;
};
// Largest unit first, so the division is greedy. A year counts 365 days and a month 30.
const Unit kUnits[] = {{'Y', 31536000UL, false}, {'M', 2592000UL, false}, {'W', 604800UL, false}, {'D', 86400UL, false},
                       {'H', 3600UL, true},      {'M', 60UL, true},       {'S', 1UL, true}};
} // namespace

int VcalDur_enc(unsigned long seconds, char *buf, int size) {
    char tmp[128] = "P";
    size_t n = 1;
    bool t = false;
    for (const Unit &u : kUnits) {
        // 90061 seconds give 1 day with 3661 left, then 1H with 61 left, then 1M and 1S:
        // "P1DT1H1M1S".
        unsigned long k = seconds / u.seconds;
        seconds %= u.seconds;
        if (!k) continue;
        // "T" is written once, before the first non-zero time unit.
        if (u.timePart && !t) {
            tmp[n++] = 'T';
            t = true;
        }
        n += static_cast<size_t>(snprintf(tmp + n, sizeof tmp - n, "%lu%c", k, u.letter));
    }
    tmp[n] = 0;
    // The text is built even when buf is unusable, but 0 is returned then.
    if (!buf || size <= 0) return 0;
    // The text is cut to size - 1 bytes, possibly in the middle of a number.
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    memcpy(buf, tmp, n);
    buf[n] = 0;
    return static_cast<int>(n);
}

int VcalDur_dec(unsigned long *seconds, const char *text) {
    if (seconds) *seconds = 0;
    const char *p = text ? text : "";
    // Accepts "p" or "P". *seconds has already been set to 0.
    if (toupper(static_cast<unsigned char>(*p)) != 'P') return ERR_CONVERT;
    unsigned long sum = 0, number = 0;
    bool time = false;
    for (++p; *p; ++p) {
        int c = toupper(static_cast<unsigned char>(*p));
        if (isdigit(c)) {
            number = number * 10 + static_cast<unsigned long>(c - '0');
        } else if (c == 'T') {
            time = true;
        } else {
            for (const Unit &u : kUnits)
                if (u.letter == c && (c != 'M' || u.timePart == time)) {
                    sum += number * u.seconds;
                    break;
                }
            // Any letter ends the number, so digits before an unknown letter are lost.
            number = 0;
        }
    }
    if (seconds) *seconds = sum;
    return 0;
}
