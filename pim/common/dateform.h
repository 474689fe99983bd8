// How the dates of a calendar item were written where it came from (a UTC
// time, a floating local time, a whole day), kept per item in "plug_db.qdb"
// so that the item goes back written the same way. Stands on the database
// layer, the vCalendar date record and the PIM date helpers.
#pragma once
#include <string>

#include "pim/common/pimdate.h"
#include "platform/db/qeldb.h"

enum PimDateForm {
    PIMDATE_NONE = -1, // no date in the text
    PIMDATE_UTC = 0,   // 20040510T090000Z
    PIMDATE_LOCAL = 1, // 20040510T090000, the phone's own clock
    PIMDATE_DAY = 2    // 20040512, an all-day item
};

// The form of a vCalendar date text; PIMDATE_NONE when it holds no date.
int PimDateForm_of(const char *text);
// Local calendar fields as a vCalendar date in that form. A day is written
// alone only where days belong (asDay) and the time is midnight; otherwise a
// day item's time is written as a local time. An unset time writes the zero
// date without "Z".
std::string PimDateForm_text(const DbTime &t, int form, bool asDay);

// The forms of one change log's items, in the table baseName + "Fmt"
// (EntryID, Form), made when the first form is kept.
class DateFormStore {
public:
    DateFormStore(QelDb &db, std::string baseName) : db_(db), base_(std::move(baseName)) {}
    // ERR_OK, or the database's error (ERR_SYSTEM when the table cannot be made).
    int Put(const std::string &id, int form);
    // The kept form, or fallback when none is kept or it cannot be read.
    int Get(const std::string &id, int fallback);
    // Forgets the items the snapshot (baseName + "Snp") no longer holds.
    int Prune();

private:
    QelDb &db_;
    std::string base_;
};
