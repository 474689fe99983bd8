// Dates and addresses of the PIM side: the automation interface's day-count
// dates, the change log's time stamps, vCard birthdays and street texts. Stands on the vCard address record.
#include "pim/common/pimdate.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/qelerr.h"
#include "base/vcardaddr.h"

namespace {

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12 because it indexes the table; validTime checks the month before it calls here.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Checks ranges only, not t.valid, so a default DbTime fails on year 0. Seconds stop at 59, and
// the day is checked against its own month, so 2003-02-29 fails.
bool validTime(const DbTime &t) {
    return t.year >= 100 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
           t.second >= 0 && t.second < 60;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long daysFromCivil(long y, int m, int d) {
    // Counts years from March so the leap day ends the year. For 1970-01-01: y is 1969, era 4, yoe
    // 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reverses daysFromCivil: it shifts back to the March-based count, splits it into 400-year eras of
// 146097 days, then maps the day of the year to a month, with January and February counted in the
// next year.
void civilFromDays(long z, int *y, int *m, int *d) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = (int)(yoe + era * 400 + (*m <= 2));
}

// The day count of 1899-12-30, where automation dates are 0; it lies 25569 days before 1970-01-01,
// so this holds -25569.
const long kOleEpoch = daysFromCivil(1899, 12, 30);

// "YYYY-MM-DD", then optionally "T" or a blank and a time, then an optional "Z".
bool parseIsoText(const char *s, DbTime *t) {
    while (*s == ' ' || *s == '\t') ++s;
    int n = 0;
    // n must reach exactly 10, so one-digit parts such as "2003-1-2" fail.
    if (sscanf(s, "%4d-%2d-%2d%n", &t->year, &t->month, &t->day, &n) != 3 || n != 10) return false;
    s += n;
    t->hour = t->minute = t->second = 0;
    // A blank starts a time only when a digit follows it, so blanks after a bare date are still
    // allowed.
    if (*s == 'T' || *s == 't' || (*s == ' ' && s[1] >= '0' && s[1] <= '9')) {
        ++s;
        int len = 0;
        while (s[len] >= '0' && s[len] <= '9') ++len;
        // Six digits in a row are the compact HHMMSS form; otherwise it reads HH:MM with an
        // optional :SS. Ranges are not checked here; ParseVcardDate runs validTime afterwards.
        if (len == 6) {
            if (sscanf(s, "%2d%2d%2d", &t->hour, &t->minute, &t->second) != 3) return false;
            s += 6;
        } else if (sscanf(s, "%2d:%2d%n", &t->hour, &t->minute, &n) == 2 && n == 5) {
            s += n;
            if (*s == ':') {
                if (sscanf(s, ":%2d%n", &t->second, &n) != 1 || n != 3) return false;
                s += n;
            }
        } else {
            return false;
        }
        if (*s == 'Z' || *s == 'z') ++s;
    }
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    return *s == '\0';
}

} // namespace

std::string DbTime_toText(const DbTime &t) {
    if (!t.valid) return {};
    char buf[64];
    int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
    // A milli of -1 leaves whole seconds; the n < 50 check keeps room in buf for the four added
    // characters.
    if (t.milli >= 0 && t.milli < 1000 && n > 0 && n < 50) snprintf(buf + n, sizeof buf - (size_t)n, ".%03d", t.milli);
    return buf;
}

DbTime DbTime_fromText(std::string_view text) {
    DbTime t;
    std::string s(text);
    int n = 0;
    if (sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second, &n) !=
            6 ||
        !validTime(t))
        return DbTime();
    // The only tail allowed is a dot and exactly three digits: ".042" gives milli 42, while ".4"
    // or ".1234" leave the time unset.
    if ((size_t)n + 4 == s.size() && s[(size_t)n] == '.') {
        int m = 0;
        for (size_t i = (size_t)n + 1; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return DbTime();
            m = m * 10 + (s[i] - '0');
        }
        t.milli = m;
    } else if ((size_t)n != s.size()) {
        return DbTime();
    }
    t.valid = true;
    return t;
}

// Compares milli as well, so a whole-second time (milli -1) differs from the same time with milli
// 0.
bool DbTime_same(const DbTime &a, const DbTime &b) {
    return a.valid == b.valid && a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.milli == b.milli;
}

OleDate OleDate_fromTime(const DbTime &t) {
    OleDate d;
    if (!validTime(t)) return d;
    long days = daysFromCivil(t.year, t.month, t.day) - kOleEpoch;
    double frac = (t.hour * 3600.0 + t.minute * 60.0 + t.second + (t.milli > 0 ? t.milli / 1000.0 : 0)) / 86400.0;
    // Before the epoch the fraction is subtracted from the negative day count: 1899-12-29 06:00 is
    // days -1 and frac 0.25, which gives -1.25.
    d.date = days >= 0 ? days + frac : days - frac;
    d.status = OLEDATE_VALID;
    return d;
}

namespace {

// The date's parts rounded to the nearest 1/perSecond of a second.
DbTime toTime(const OleDate &d, long perSecond) {
    DbTime t;
    if (d.status != OLEDATE_VALID || !isfinite(d.date)) return t;
    // Splits off the whole days with trunc and takes the fraction's size, which undoes the sign
    // rule of OleDate_fromTime: -1.25 gives day -1 at 06:00.
    double whole = trunc(d.date);
    double frac = fabs(d.date - whole);
    long days = (long)whole;
    const long perDay = 86400L * perSecond;
    long units = lround(frac * (double)perDay);
    // With perSecond 1, a time of 23:59:59.9 rounds to 86400 units, a whole day, so it becomes
    // 00:00:00 of the following day.
    if (units >= perDay) { // rounding reached the next day
        units -= perDay;
        days += d.date >= 0 ? 1 : -1;
    }
    const long secs = units / perSecond;
    civilFromDays(days + kOleEpoch, &t.year, &t.month, &t.day);
    t.hour = (int)(secs / 3600);
    t.minute = (int)(secs / 60 % 60);
    t.second = (int)(secs % 60);
    // Only the millisecond form fills milli, from the units left below one second; with perSecond
    // 1, milli stays -1.
    if (perSecond > 1) t.milli = (int)(units % perSecond * 1000 / perSecond);
    t.valid = validTime(t);
    return t.valid ? t : DbTime();
}

} // namespace

DbTime OleDate_toTime(const OleDate &d) { return toTime(d, 1); }

DbTime OleDate_toTimeMs(const OleDate &d) { return toTime(d, 1000); }

// The year-4501 date, 949998 days after the epoch, with its time fields left at 0.
OleDate OleDate_none() {
    DbTime t;
    t.year = 4501;
    t.month = 1;
    t.day = 1;
    return OleDate_fromTime(t);
}

int ParseVcardDate(const char *text, OleDate *out) {
    // A missing out pointer is an error of its own; a null text is read as empty, so it fails as
    // no date.
    if (!out) return ERR_BADTAG;
    if (!text) text = "";
    DbTime t;
    bool ok = parseIsoText(text, &t) && validTime(t);
    if (!ok) {
        // Birthdays often come as eight digits without separators.
        t = DbTime();
        ok = sscanf(text, "%4d%2d%2d", &t.year, &t.month, &t.day) == 3 && validTime(t);
    }
    if (!ok) {
        *out = OleDate_none();
        return ERR_ARG;
    }
    *out = OleDate_fromTime(t);
    return ERR_OK;
}

int MakeVcardAddr(const char *pobox, const char *extended, const char *street, char *out, int size) {
    VcardAddr addr;
    VcardAddr_clear(&addr);
    // snprintf keeps at most width minus one bytes and ends them with NUL; a null text leaves the
    // field as VcardAddr_clear left it.
    auto put = [](char *field, size_t width, const char *text) {
        if (text) snprintf(field, width, "%s", text);
    };
    put(addr.pobox, sizeof addr.pobox, pobox);
    put(addr.extended, sizeof addr.extended, extended);
    put(addr.street, sizeof addr.street, street);
    return VcardAddr_toStr(&addr, out, size);
}

std::string StreetLines(const char *pobox, const char *extended, const char *street) {
    std::string out;
    for (const char *part : {pobox, extended, street}) {
        // Skips null and empty parts, so no blank line and no leading CR LF appear.
        if (!part || !*part) continue;
        if (!out.empty()) out += "\r\n";
        out += part;
    }
    return out;
}
