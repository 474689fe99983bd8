// Dates and addresses of the PIM side: the automation interface's day-count
// dates, the change log's time stamps, vCard birthdays and street texts. Stands on the vCard address record.
#pragma once
#include <string>
#include <string_view>

// A date and time in local time, of one-second resolution or, with milli,
// of a thousandth; unset until valid.
struct DbTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool valid = false;
    int milli = -1; // thousandths of the second; -1: whole seconds only
};
// Stored as "YYYY-MM-DD HH:MM:SS", with thousandths "YYYY-MM-DD HH:MM:SS.mmm";
// anything else reads back unset.
std::string DbTime_toText(const DbTime &t);
DbTime DbTime_fromText(std::string_view text);
// The same time to the field, thousandths included.
bool DbTime_same(const DbTime &a, const DbTime &b);

// The PIM automation interface's date: days since 1899-12-30, the fraction
// the time of day (before that day the whole days count down while the
// fraction still counts forward), with a status.
enum { OLEDATE_VALID = 0, OLEDATE_INVALID = 1 };
struct OleDate {
    double date = 0;
    int status = OLEDATE_INVALID;
};
// Years 100 to 9999; anything out of range gives an invalid date.
OleDate OleDate_fromTime(const DbTime &t);
// The date's parts rounded to the nearest second; unset for an invalid date.
DbTime OleDate_toTime(const OleDate &d);
// The same rounded to the nearest thousandth of a second (milli 0 to 999).
DbTime OleDate_toTimeMs(const OleDate &d);
// The value the PIMs keep in an empty date field: 4501-01-01 00:00:00.
OleDate OleDate_none();

// A vCard date text as a date: 0, or -81 (ERR_ARG) when the text is no date
// (out then holds OleDate_none()), or -24 (ERR_BADTAG) without out. Takes
// "YYYY-MM-DD" with an optional time ("THH:MM:SS", "THHMMSS", "Z"), and
// "YYYYMMDD..." read as year, month and day at 00:00:00.
int ParseVcardDate(const char *text, OleDate *out);

// The street text the PIM keeps for a vCard address: a record holding only
// the post-office box, extended address and street (each cut to 127 bytes;
// NULL is empty) joined as an ADR value into out. The length.
int MakeVcardAddr(const char *pobox, const char *extended, const char *street, char *out, int size);
// The street text a PIM shows for a vCard address: its post-office box,
// extended address and street as lines (CR LF between the non-empty ones).
// Kept as an ADR value instead, it would come back escaped once more on
// every round through a vCard.
std::string StreetLines(const char *pobox, const char *extended, const char *street);
