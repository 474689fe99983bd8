// SyncDB: what the sync engine remembers between runs in "sync_map.qdb": the
// devices met, each device's anchor type and change-log identity per object
// type, and per pair of devices the last anchors and the map of paired item
// identifiers, with the step journal beside it. Stands on the database layer
// (platform/db) and the step journal.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/qeldb.h"
#include "base/syncclt.h"
#include "sync/engine/syncjournal.h"

// Map directions: an identifier of the first-named (local) or second-named
// (remote) device of the pair.
enum { SYNCDB_DIR_LOCAL = 0, SYNCDB_DIR_REMOTE = 1 };

// One change a transfer set out to send: the side it comes from (its map
// direction), its action and the item's identifier on that side.
struct SyncPlanOp {
    int from = SYNCDB_DIR_LOCAL;
    int action = 0;
    std::string uid;
};

// The change a transfer sent last, recorded before it went out: its place
// among the plan's ops, the identifier it went to (empty for an insert),
// and the text sent with its digest (hex MD5, worked out when the change is
// written to the map). A run cut short while it was out leaves the next one
// what to look for on the target's side.
struct SyncSent {
    long op = -1; // -1: nothing sent yet
    std::string target, digest, item;
};

// What a transfer set out to do, kept beside the pair's map from before its
// first change until its anchors are stored: a run cut short at any point
// leaves the next one what it had still to send and which of the clients'
// log entries it made itself. Indexes 0 and 1 are the local and remote side.
struct SyncPlan {
    std::string anchor[2]; // each client's anchor when the plan was made
    std::string echo[2];   // each client's anchor after the last change recorded done
    long done = 0;         // ops recorded done, from the first
    std::vector<SyncPlanOp> ops;
    // Progress recorded change by change, with the change sent last (a plan
    // of an earlier version recorded it in batches and names none).
    bool stepped = false;
    SyncSent sent;
    // The changes recorded after sent by the same write to the step journal,
    // in order: a run cut short may have sent any of them.
    std::vector<SyncSent> ahead;
};

// A pair of the open map as a lookup by one side's identifier finds it:
// the other side's identifier, the row that holds it (for setting its bases
// without looking it up again) and each side's base when it has them.
struct SyncMapPair {
    std::string other; // "" : no pair
    int64_t row = 0;
    bool based = false;
    std::string localBase, remoteBase;
};

class SyncDB {
public:
    explicit SyncDB(const std::string &path);
    ~SyncDB();
    SyncDB(const SyncDB &) = delete;
    SyncDB &operator=(const SyncDB &) = delete;

    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return open_; }

    // The pair's map table name ("" when none); sets the swapped flag when
    // the pair's row names the serials the other way round.
    std::string GetMapTableName(const std::string &sn1, const std::string &sn2, int objType);
    bool IsSwapped() const { return swapped_; }

    bool StoreDevInfo(const SyncDevInfo &info);
    std::string GetDID(const std::string &sn, int objType);
    bool SetDID(const std::string &sn, const std::string &did, int objType);
    int GetAnchType(const std::string &sn, int objType);
    bool SetAnchType(const std::string &sn, int objType, int anchType);
    // Both anchors "0" for a pair never added or never completed.
    void GetLastAccAnchor(const std::string &sn1, const std::string &sn2, std::string &anchor1, std::string &anchor2,
                          int objType);
    bool SetLastAccAnchor(const std::string &sn1, const std::string &sn2, const std::string &anchor1,
                          const std::string &anchor2, int objType);

    bool ClearMap(const std::string &sn1, const std::string &sn2, int objType);
    bool RemovePair(const std::string &sn1, const std::string &sn2, int objType);
    bool AddPair(const std::string &sn1, const std::string &sn2, int objType);
    bool OpenMap(const std::string &sn1, const std::string &sn2, int objType);
    void CloseMap();
    bool IsMapOpen() const { return !mapTable_.empty(); }

    bool LookupMap(int direction, const std::string &uid, std::string &out);
    // The same with the pair's row and bases (as GetBases gives them), in one query.
    bool LookupPair(int direction, const std::string &uid, SyncMapPair &out);
    bool InsertMap(int direction, const std::string &srcUid, const std::string &dstUid);
    // The same, the pair's bases (as SetBases takes them) in its row at once.
    bool InsertMap(int direction, const std::string &srcUid, const std::string &dstUid, const std::string &localBase,
                   const std::string &remoteBase);
    bool DeleteMap(int direction, const std::string &srcUid, const std::string &dstUid);
    void PrintMap();
    // Each side's base of a pair of the open map, as the engine gave them
    // (false, both empty, when the pair has none: a map written before
    // bases were kept, or a pair that has not agreed since).
    bool GetBases(const std::string &localUid, const std::string &remoteUid, std::string &localBase,
                  std::string &remoteBase);
    // Sets a pair's bases (one copy when they are the same); row, when not
    // 0, is where LookupPair found the pair (a row that no longer holds it
    // is passed over for the pair wherever it is).
    bool SetBases(const std::string &localUid, const std::string &remoteUid, const std::string &localBase,
                  const std::string &remoteBase, int64_t row = 0);
    // Rows of the open map (0 without one).
    int MapSize();
    // Every pair of the open map as (local identifier, remote identifier).
    bool MapPairs(std::vector<std::pair<std::string, std::string>> &out);

    // Changes of the open map's pair that a target refused, by the serial of
    // the side they come from: kept (its action replacing one kept before),
    // dropped once one got through, and listed oldest first. A pair removed
    // takes its rows along. While steps are logged, a change kept goes into
    // the journal as well, by the write of the next step, ahead of it: a run
    // killed after that step leaves the replay what to keep.
    bool KeepRefused(const std::string &sn, const std::string &uid, int action);
    bool DropRefused(const std::string &sn, const std::string &uid);
    bool Refused(const std::string &sn, std::vector<std::pair<std::string, int>> &out);

    // The plan of the open map's pair, replacing one kept before.
    bool SavePlan(const SyncPlan &plan);
    // How far the open map's plan got: its done count and echo anchors; with
    // sent, also the change that goes out next (else the change the journal's
    // last batch recorded for op done, or the one recorded last, stays).
    bool MarkPlan(long done, const std::string &echoLocal, const std::string &echoRemote,
                  const SyncSent *sent = nullptr);
    // The plan a run of the pair left: 1 with it in plan, 0 when the map has
    // no plan table or no plan of the pair, else the error (the log names the
    // map and why) and plan empty. A plan whose changes cannot be read comes
    // back without them.
    int LoadPlan(const std::string &sn1, const std::string &sn2, int objType, SyncPlan &plan);
    // Forgets the open map's plan.
    bool DropPlan();

    // One transaction around a pairing or a transfer; inside another it is a
    // savepoint. Commit keeps what was done, on the disk when it returns (and
    // empties the step journal, whose steps are then in the file); dropping
    // without commit undoes it.
    std::unique_ptr<QelDbTxn> Begin();
    bool Commit(QelDbTxn &txn);

    // The step journal. A transfer that holds the file (Hold) records each
    // step there instead of committing it: the map changes made since the
    // step before and what MarkPlan with sent would write, with the changes
    // that follow it when their turn comes before the next step, by one append.
    // Replay brings the journal's steps that the map's step rows do not have
    // yet into the file and then empties it (a damaged journal is kept under
    // another name first, and what could be read is replayed): true when
    // nothing was left to replay or it was replayed, or when the journal is
    // no file that can hold steps (a directory, say); false, with the file
    // left as it is, when it could not be (another connection journals, the
    // journal or the map cannot be read). The log says why.
    bool Replay();
    // From now on steps may be logged: replays what is left, then takes the
    // journal. False when it cannot be had (each change is then committed).
    bool StartJournal();
    // Steps are no longer logged; the journal stays taken until the map is
    // closed, so that the commit that follows empties it.
    void StopJournal();
    // Takes what sent holds (it comes back empty when the step was logged).
    bool LogStep(long done, const std::string &echoLocal, const std::string &echoRemote, SyncSent &sent);
    // The same for a batch: its first change is the step's, the others are
    // recorded ahead with it (batch comes back empty when it was logged).
    bool LogSteps(long done, const std::string &echoLocal, const std::string &echoRemote,
                  std::vector<SyncSent> &batch);
    // What the steps logged since the last commit fill.
    long long JournalBytes() const { return journal_ ? journal_->End() : 0; }
    // The map changes the next step logged may still take.
    size_t PairRoom() const { return SyncJournal::kMaxPairs - std::min(pending_.size(), SyncJournal::kMaxPairs); }
    // Keeps the file to this connection alone, so that a transfer may record
    // its steps in the journal and its commits skip the locks each
    // transaction takes otherwise; only when no other connection has the
    // file open, else false and nothing changes. Outside a transaction.
    // Share gives it back at the end of the next transaction.
    bool Hold();
    void Share();

    QelDb &Db() { return db_; }

    // Grows with every change this connection makes to the map's pairs or
    // bases (and with every opening, closing, replay and failed commit): a
    // pair looked up at one version is as the map holds it while the
    // version stays.
    uint64_t MapVersion() const { return mapVersion_; }

private:
    struct MapStmts;
    bool ensure(const char *table, const char *create);
    // The ConverInfo row of the pair in either order: 1, 0 when none, else
    // the error.
    int findPair(const std::string &sn1, const std::string &sn2, int objType, std::string &rowSn1, std::string &anch1,
                  std::string &anch2, std::string &table);
    const char *column(int direction) const;
    const char *otherColumn(int direction) const;
    bool lookup(int direction, const std::string &uid, std::string &other, SyncMapPair *pair);
    bool upsertAcc(const std::string &sn, int objType, const char *col, const std::string *text, int value);
    bool ensureStep();
    void journalPair(bool insert, int direction, const std::string &srcUid, const std::string &dstUid);
    bool insertRow(int direction, const std::string &srcUid, const std::string &dstUid, const std::string *bases);
    bool journalRefused();
    bool keepRefused(const std::string &table, const std::string &sn, const std::string &uid, int64_t action);
    bool replayJournal();
    bool emptyJournal();
    bool replaySteps(const std::vector<SyncJournalStep> &steps);

    QelDb db_;
    bool open_ = false;
    bool swapped_ = false;    // of the last GetMapTableName
    bool mapSwapped_ = false; // of the open map
    uint64_t mapVersion_ = 1;
    std::string mapTable_;
    std::unique_ptr<MapStmts> map_;

    std::unique_ptr<SyncJournal> journal_;
    bool journaling_ = false;
    int64_t run_ = 0, seq_ = 0; // the open map's step row: its run and the steps logged in it
    SyncSent sent_;             // the change recorded last (the first of the journal's last batch)
    std::vector<SyncSent> ahead_; // the others of that batch
    std::vector<SyncJournalStep> batchSteps_; // kept from batch to batch
    std::vector<SyncJournalPair> pending_; // map changes since the last step logged
    std::vector<SyncJournalStep> refusals_; // changes kept since the last step logged, as records
};
