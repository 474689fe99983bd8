// The simulated PIM servers' wall clock: the local date and time as the
// automation date (days since 1899-12-30, the time of day as fraction).
// Stands on the C library's clock and local time.
#include "sim/pim/simclock.h"

#include <time.h>

double PimSim_localNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t t = ts.tv_sec;
    struct tm lt;
    localtime_r(&t, &lt);
    // Local calendar fields as days since 1899-12-30.
    int y = lt.tm_year + 1900, m = lt.tm_mon + 1, d = lt.tm_mday;
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    double days = era * 146097.0 + doe - 719468 + 25569;
    return days + (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + ts.tv_nsec / 1e9) / 86400.0;
}
