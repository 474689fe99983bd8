// The change log a PIM sync connector keeps for a PIM that has none: a
// snapshot of every item's last modification time (and, while the PIM's
// clock may still give an edit the same time, its content's digest) and a numbered log of
// changes whose row numbers are the anchors, in a pair of tables of
// "plug_db.qdb" named by a base name. Stands on the change-log record sets and the sync-client records.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "pim/common/logrs.h"
#include "pim/common/pimdate.h"

typedef struct AbsFile AbsFile;

// One item as the PIM shows it now.
struct ChangeLogItem {
    std::string id;
    OleDate modified;
};

// Where a connector's tables live and how it names its items.
struct ChangeLogParams {
    std::string baseName; // tables baseName+"Mod", +"Snp", +"Tok", +"Pnd" (once an insert is logged ahead)
    int keyWidth = 255;   // TEXT(keyWidth) of the item identifiers; longer ones are refused
    std::string did;      // the PIM side's identity of the log (a store, a database)
};

// The digest of an item's content as the PIM holds it now, "" when it
// cannot be read.
using ChangeLogDigest = std::function<std::string(const std::string &id)>;

// Every operation answers ERR_OK (or 1/0 where said) or a negative code of
// the database layer; ERR_NOTOPEN before Open, ERR_RANGE for an identifier
// longer than the key width, ERR_ARG for an empty one.
class ChangeLogStore {
public:
    enum { KEEP_ROWS = 100 };

    ChangeLogStore(QelDb &db, ChangeLogParams params);
    ~ChangeLogStore();
    ChangeLogStore(const ChangeLogStore &) = delete;
    ChangeLogStore &operator=(const ChangeLogStore &) = delete;

    // Opens the tables, creating the missing ones. A change log made afresh
    // gets a new creation token with it, in the same transaction.
    int Open();
    bool IsOpen() const { return mod_.IsOpen() && snp_.IsOpen(); }
    void Close();

    // The DID to report: the parameter's, followed by the log's creation
    // token, so that a log made again (its Ids restarting at 1) never passes
    // for the one an engine synchronised against.
    std::string Did() const;

    // Brings the log up to date with the items the PIM shows now (read
    // beforehand): new items and changed times (to the thousandth of a
    // second, to the second for a row written before thousandths were kept,
    // or one of them unset) log action 1, items no longer shown log action 2 and
    // lose their snapshot; then the log is trimmed to its newest KEEP_ROWS.
    // Where the times cannot tell (a PIM that stamps whole seconds, an edit
    // within the second the item was last logged), the content decides: an
    // item whose row keeps a digest and whose digest (asked of digest) now
    // differs is a change. A row keeps its item's digest while no item shown
    // is a whole second newer and for two seconds of this machine's clock:
    // until then the PIM's clock may stamp a further edit with the same
    // time. A row without one compares by time alone.
    // Inserts logged ahead that a killed host left are settled first: one
    // whose item is shown keeps its change as the item's one; one whose item
    // the PIM saved and has deleted since (erased answers so, given a
    // deletion stub) keeps it and logs the deletion; any other loses it.
    // All in one transaction: a failure changes nothing.
    int Refresh(const std::vector<ChangeLogItem> &items,
                const std::function<bool(const std::string &id)> &erased = nullptr,
                const ChangeLogDigest &digest = nullptr);

    // Appends a change; its Id as decimal text into anchor when given.
    int LogModification(const std::string &id, int action, std::string *anchor);
    // Action 1 writes the item's snapshot (time rounded to the thousandth of
    // a second, the content's digest or "" for none, Checked 0); actions 2
    // and 3 delete it.
    int LogSnapshot(const std::string &id, int action, const OleDate &modified, const std::string &digest = "");
    // A change the connector made itself: the snapshot and the change row in
    // one transaction, or neither; the new Id into anchor when given. With
    // pending, the change LogAhead logged is the row. digest: the content
    // as written, so that the user's edit within the same second is seen.
    int LogOwnChange(const std::string &id, int action, const OleDate &modified, std::string *anchor,
                     int64_t pending = 0, const std::string &digest = "");
    // An insert whose identifier the PIM gives before the item is saved:
    // its change logged ahead of the save, its Id into *pending, so that a
    // host killed after the save leaves the change for Refresh to settle.
    int LogAhead(const std::string &id, int64_t *pending);
    // The save did not happen or was undone: the change logged ahead goes.
    int Withdraw(int64_t pending);

    // The changes after sinceAnchor (decimal; empty is 0; ERR_ARG for a
    // negative one, ERR_RANGE for one too large for any Id) from the newest
    // KEEP_ROWS rows. *complete is 1 when they reach back to the anchor. The
    // sink (when given) gets one 516-byte change record per kept row newer
    // than the anchor, oldest first, from its start (rewind) or from where it
    // stands, whether they reach back or not. An anchor above every Id (rows
    // a power cut took) makes the Ids handed out from then on exceed it.
    int GetChangeLog(const char *sinceAnchor, int *complete, AbsFile *sink, bool rewind = true);
    // The largest Id as decimal text, "0" for an empty log, once every row
    // this connection committed is on the disk.
    int GetAnchor(std::string *anchor);

    COLModRS &Mod() { return mod_; }
    COLSnpRS &Snp() { return snp_; }

private:
    int checkId(const std::string &id) const;
    std::string pndName() const;
    bool openPending();
    // Refresh's steps over the rows it found, by key.
    struct Known;
    int settleAhead(const std::vector<ChangeLogItem> &items, const std::function<bool(const std::string &id)> &erased,
                    Known *known);
    int refreshItem(const ChangeLogItem &it, Known *known, double newest, const ChangeLogDigest &digest);
    QelDb &db_;
    ChangeLogParams p_;
    COLModRS mod_;
    COLSnpRS snp_;
    COLPndRS pnd_;
    std::string token_;
};
