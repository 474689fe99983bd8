// How the dates of a calendar item were written where it came from, kept per
// item. Stands on the database layer, its table helpers and the vCalendar date record.
#include "pim/common/dateform.h"

#include "base/iso8601date.h"
#include "base/qelerr.h"
#include "pim/common/dbutil.h"

// A missing text, a failed decode or any negative year, month or day gives PIMDATE_NONE. A date
// whose hour, minute or second is negative counts as a whole day. Otherwise the record's utc flag
// picks the form: 1 gives UTC and anything else gives LOCAL.
int PimDateForm_of(const char *text) {
    Iso8601Date d;
    if (!text || Iso8601Date_dec(&d, text) != 0 || d.year < 0 || d.month < 0 || d.day < 0) return PIMDATE_NONE;
    if (d.hour < 0 || d.minute < 0 || d.second < 0) return PIMDATE_DAY;
    return d.utc == 1 ? PIMDATE_UTC : PIMDATE_LOCAL;
}

// An unset time leaves the record zeroed, so the zero date is written. The utc flag is set only
// for PIMDATE_UTC. For example, a PIMDATE_DAY item at 09:30 with asDay true is not midnight, so
// its time is written without "Z".
std::string PimDateForm_text(const DbTime &t, int form, bool asDay) {
    Iso8601Date d = {};
    if (t.valid) d = Iso8601Date{t.year, t.month, t.day, t.hour, t.minute, t.second, form == PIMDATE_UTC ? 1 : 0};
    bool day = t.valid && form == PIMDATE_DAY && asDay && t.hour == 0 && t.minute == 0 && t.second == 0;
    char buf[40];
    Iso8601Date_enc(&d, buf, sizeof buf, day ? 0 : 1);
    return buf;
}

// The table is made by the first Put. EntryID is the primary key, so INSERT OR REPLACE makes a
// second Put for the same id overwrite the first.
int DateFormStore::Put(const std::string &id, int form) {
    if (!OpenOrCreateTable(db_, base_ + "Fmt", "CREATE TABLE %s (EntryID TEXT NOT NULL PRIMARY KEY, Form INTEGER)"))
        return ERR_SYSTEM;
    return QelDbStmt(db_,
                     "INSERT OR REPLACE INTO " + QelDb_quoteIdent(base_ + "Fmt") + " (EntryID, Form) VALUES (?1, ?2)")
        .bindText(1, id)
        .bindInt(2, form)
        .run();
}

// A missing table is not created here. A step result other than 1 (no row, or an error) gives
// fallback.
int DateFormStore::Get(const std::string &id, int fallback) {
    if (!db_.tableExists(base_ + "Fmt")) return fallback;
    QelDbStmt st(db_, "SELECT Form FROM " + QelDb_quoteIdent(base_ + "Fmt") + " WHERE EntryID = ?1");
    st.bindText(1, id);
    return st.step() == 1 ? (int)st.colInt(0) : fallback;
}

// Removes the forms of ids that are absent from the Snp table of the same base name.
int DateFormStore::Prune() {
    if (!db_.tableExists(base_ + "Fmt")) return ERR_OK;
    return db_.exec("DELETE FROM " + QelDb_quoteIdent(base_ + "Fmt") + " WHERE EntryID NOT IN (SELECT EntryID FROM " +
                    QelDb_quoteIdent(base_ + "Snp") + ")");
}
