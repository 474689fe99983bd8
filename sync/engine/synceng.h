// SyncEng: the engine object behind SyncEngItf. It opens both clients, reads
// their change logs, chooses a slow sync, a full comparison or a fast sync,
// pairs and transfers items through the sync map and settles conflicts.
// Stands on the sync-client interface, SyncDB, the change-log and pairing
// helpers and the comparer of the item comparison library.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "msoth/msitf.h"
#include "sync/engine/syncchg.h"
#include "sync/engine/syncdb.h"
#include "sync/engine/syncengitf.h"
#include "sync/engine/syncpair.h"

// The host's six callback values.
struct SyncHost {
    SyncCancelFn cancel = nullptr;
    SyncConflictFn conflict = nullptr;
    SyncTranslateFn translate = nullptr;
    SyncAllocFn alloc = nullptr;
    SyncNotifyFn notify = nullptr;
    void *user = nullptr;
};

// Where the engine gets the comparer of a data type: 0 and ops filled, or a
// negative code when the type has none.
typedef int (*SyncComparerSource)(const char *typeName, SyncPairOps *ops);

// Live engines in the process (at most one may exist).
int SyncEng_instances(void);
// The map database: the host program's folder + "/Database/sync_map.qdb".
std::string SyncEng_dbPath(void);

class SyncEng {
public:
    explicit SyncEng(const std::string &dbPath);
    ~SyncEng();
    SyncEng(const SyncEng &) = delete;
    SyncEng &operator=(const SyncEng &) = delete;

    bool DbOpen() const { return db_->IsOpen(); }
    // Says so when the map database showed itself damaged; true then.
    bool ReportDamage();
    int SyncInit(SyncClt *local, SyncClt *remote, const char *typeName);
    void SetCallbacks(const SyncHost &host);
    int Connect();
    void Disconnect();
    void Run();
    int Error() const { return error_; }
    int ChangeMask() const { return changeMask_; }
    static void OnProgress(void *self, int value);

    // Replaces the comparer source (null restores the item comparison library).
    static void SetComparerSource(SyncComparerSource src);

private:
    // One client and what the engine knows of it in this run.
    struct Side {
        SyncClt *clt = nullptr;
        std::string name, sn, model, did, lastAnchor, curAnchor;
        int anchType = 0;
        int maxRec = -1, usedRec = -1, complete = -1;
        SyncChangeLog log;
        std::vector<char> skip;
        // Changes of this side a target refused: kept from earlier runs
        // (uid to action), refused in this run, and of those kept, got
        // through in this run.
        std::unordered_map<std::string, int> kept;
        std::vector<std::pair<std::string, int>> refused;
        std::unordered_set<std::string> through;
        // The contact fields the client's store holds, as it reported them
        // (none: not known).
        std::vector<VcfFieldInfo> fields;
        VcfFieldList fieldList() const {
            return VcfFieldList{const_cast<VcfFieldInfo *>(fields.data()), static_cast<int32_t>(fields.size())};
        }
    };
    // Items listed in a full comparison.
    struct Item {
        std::string uid;
        AbsFile *data = nullptr;
    };
    using ItemList = std::vector<Item>;
    using Pairs = std::vector<std::pair<std::string, std::string>>; // (local uid, remote uid)
    enum Dir { L2R = 0, R2L = 1 };
    // Where the change a cut-short run had out when it stopped came to rest
    // on its target's side, if it did: the item there, and the entry the
    // target's log made for it (which is then no change of that side).
    struct Landing {
        bool landed = false;
        long op = -1;               // the change's place in the plan
        std::string target;         // the identifier it went to (empty for an insert)
        int side = -1;              // the target's side
        std::string uid;            // the item it landed as
        long own = -1;              // its own entry in the target side's log, -1 when none
        long ownGone = -1;          // a moved write's entry of the place it left, -1 when none
        bool sourceChanged = false; // the source's text differs from what was sent
    };
    // What is known to have changed on one side: the newest log entry of
    // each item (less those a cut-short run made itself) and the changes
    // that run had still to send. exact: the log reached back far enough.
    struct Known {
        std::unordered_map<std::string, int> action;
        std::unordered_set<std::string> logged; // changed since the plan's last recorded step (or the last anchor)
        std::unordered_map<std::string, int> planned; // left unsent by a cut-short run
        // Deleted and added again under one identifier (a store that gives
        // a new item the place of one its user deleted): the item there now
        // is another than the one paired.
        std::unordered_set<std::string> replaced;
        bool exact = false;
        // Added or changed: of an item that is there, a deletion is of an
        // earlier item that had its identifier.
        bool changed(const std::string &uid) const {
            auto it = action.find(uid);
            return it != action.end() && SyncChg_isChange(it->second);
        }
    };

    // host side
    bool Cancelled();
    std::string Translate(const char *key);
    void Notify(unsigned msg, intptr_t lParam);
    void SendText(const std::string &text);
    void SetSteps(int n);
    void Tick();
    void SetError(int e);

    int SelectType();
    void WatchProgress();
    bool ReadDevices();
    bool ReadPairState();
    bool LoadChangeLogs();
    bool LoadChangeLog(Side &s);
    void ChooseMode();
    void CompleteComparison();
    bool SlowSync();
    bool FullCompare();
    bool FastSync();
    bool ResolveConflicts();
    bool TransferChanges();
    bool TransferItems(const ItemList &local, const ItemList &remote);
    bool Transfer(const ItemList *local, const ItemList *remote);
    bool TransferPhase(Dir dir, const ItemList *items);
    struct Outgoing;
    struct Phase;
    void PrepareChange(Phase &ph, size_t i, Outgoing &o);
    void GatherBatch(Phase &ph, const Outgoing &first, std::vector<SyncSent> &batch);
    void TakeChange(Phase &ph, size_t i, Outgoing &cur);
    int CheckChange(Phase &ph, size_t i, const Outgoing &cur);
    bool RecordChange(Phase &ph, Outgoing &cur);
    Known KnownChanges(const Side &s, int side) const;
    bool PlanComparison(ItemList *lists[2], const SyncPairOps &ops);
    // A full comparison's plan as it is made: where each listed item is,
    // which are settled (paired, or gone already), and each side's changes
    // in the order its log sends them (deletions, changes, new items).
    using UidPos = std::unordered_map<std::string, size_t>;
    struct Comparison {
        UidPos pos[2];
        std::vector<char> paired[2];
        SyncChangeLog dels[2], chgs[2], adds[2];
    };
    void PlanKnownPair(const std::string &localUid, const std::string &remoteUid, ItemList *lists[2],
                       const SyncPairOps &ops, const Known known[2], Comparison &c);
    bool PairByContent(ItemList *lists[2], const SyncPairOps &ops, const std::unordered_set<std::string> removed[2],
                       Comparison &c);
    bool PlanFound(const Item &l, const Item &r, Comparison &c);
    void FindLandings(ItemList *lists[2], const SyncPairOps &ops, const Pairs &pairs);
    Landing FindLanding(const SyncSent &sent, ItemList *lists[2], const SyncPairOps &ops, const Pairs &pairs,
                        const std::vector<long> &after, const std::unordered_set<std::string> &taken,
                        const std::unordered_set<std::string> &left) const;
    const Landing *LandingOf(long op) const;
    std::unordered_set<std::string> HeldOn(int o, const std::string &target, const Pairs &pairs,
                                           const std::unordered_set<std::string> &taken,
                                           const std::unordered_set<std::string> &left) const;
    Landing Landed(const SyncSent &sent, const std::string &uid, AbsFile *item, AbsFile *copy, ItemList *lists[2],
                   const SyncPairOps &ops, const std::vector<long> &after) const;
    bool FindInsertRun(const std::vector<const SyncSent *> &run, ItemList *lists[2], const SyncPairOps &ops,
                       const Pairs &pairs, std::vector<long> &after, std::unordered_set<std::string> &taken,
                       const std::unordered_set<std::string> &left);
    bool FinishMoves(ItemList *lists[2], const SyncPairOps &ops, const Known known[2], Pairs &pairs,
                     std::unordered_set<std::string> removed[2]);
    bool FinishSent(ItemList *lists[2], const Known known[2], Pairs &pairs, std::unordered_set<std::string> removed[2]);
    bool FinishLanded(const Landing &l, ItemList *lists[2], const Known known[2],
                      const std::unordered_set<std::string> &copies, Pairs &pairs,
                      std::unordered_set<std::string> removed[2]);
    bool SavePlan();
    bool CommitBatch(const SyncSent *next = nullptr);
    size_t BatchRoom() const;
    bool RecordSteps(std::vector<SyncSent> &batch);
    bool Conclude(bool ok, const char *anchorFailed);
    bool StoreAnchors();
    // The changes targets refused before, read for the open map; with
    // intoLog, each whose item its side's log does not name is offered again.
    bool LoadRefused(bool intoLog);
    bool StoreRefused();
    bool StorePair(int mapDir, const std::string &src, const std::string &dst, const std::string *bases = nullptr);
    // pair: the map's pair of srcUid as the change was made ready (null: read now).
    bool ApplyChange(int action, Dir dir, const std::string &srcUid, std::string &dstUid, AbsFile *item,
                     std::string &dstAnchor, int dstAnchType, const SyncMapPair *pair = nullptr);
    // What a change of a contact writes over the target's item, and the
    // pair's bases once it is written.
    struct Carried {
        std::string text;   // "" : the source's card as it is
        bool write = true;  // false: the target holds it already
        bool stopped = false; // the host's answer to a conflict stopped the run
        std::string srcBase, dstBase;
    };
    int Carry(Dir dir, const std::string &srcUid, const std::string &dstUid, AbsFile *item, const SyncMapPair *pair,
              Carried &carried);
    int FieldKind(const std::string &localUid, const std::string &remoteUid, int kind);
    int FieldConflicts(const std::string &localUid, const std::string &remoteUid, const std::string &localBase,
                       const std::string &remoteBase);
    // Who keeps a field both sides changed (SYNCDIFF_*), by the run's policy.
    int Decide(Dir dir, bool &stopped);
    // A pair's bases once its change is done: kept until the anchors are stored.
    void NoteBases(Dir dir, const std::string &srcUid, const std::string &dstUid, const std::string &srcBase,
                   const std::string &dstBase, int64_t row = 0);
    void InsertedBases(Dir dir, AbsFile *item, std::string bases[2]);
    bool LoadItems(Side &s, ItemList &list, const std::string &text);
    void GetAnchors(std::string &local, std::string &remote);
    void SettleLogs();
    void FreeItems(ItemList &list);
    Side &Src(Dir d) { return d == L2R ? local_ : remote_; }
    Side &Dst(Dir d) { return d == L2R ? remote_ : local_; }

    std::unique_ptr<SyncDB> db_;
    SyncHost host_;
    Side local_, remote_;
    bool open_ = false;
    bool reselect_ = false; // the clients were closed since they were set up
    int error_ = 0;
    int changeMask_ = 0;
    int unsettled_ = 0; // the sides (change mask bits) written since their anchor was last asked for
    int objType_ = 0;
    std::string typeName_, dictKey_, prefix_;
    int policy_ = -1;

    // The transfer's plan (or the one a cut-short run left, read at the
    // start of a run), and the transaction that records its steps: pairs
    // and progress are recorded (in the journal or by a commit) before each
    // change goes out, then the anchors replace the plan.
    SyncPlan plan_;
    std::vector<Landing> landings_; // of the changes a cut-short run had out, in order
    bool hasPlan_ = false;   // a cut-short run's plan was found
    // No comparison of the pair ever completed (both its anchors "0").
    bool neverCompleted_ = false;
    bool storeDids_ = false; // the run's DIDs go with its anchors
    bool planSaved_ = false; // this run's plan is stored
    long planPos_ = 0;       // ops of the plan done so far
    bool journaled_ = false; // the transfer's steps go to the journal
    int steps_ = 0;          // steps recorded since the last commit
    std::unique_ptr<QelDbTxn> batch_;

    // Each pair's bases as its changes leave them, stored with the anchors
    // (a pair the run makes has its first ones in its row already).
    struct PairBases {
        std::string local, remote, localBase, remoteBase;
        int64_t row = 0; // where the map held the pair when its change was made ready (0: unknown)
    };
    std::vector<PairBases> bases_;
    // The pair of each local change as the conflict check looked it up, with
    // the map's version then: the transfer takes it while the version stays.
    struct KnownPair {
        uint64_t version = 0;
        SyncMapPair pair;
    };
    std::vector<KnownPair> known_;
    // The items each side changed (of its log as the transfer sends it).
    std::unordered_set<std::string> changed_[2];
    // The items of each side a write of this transfer changed.
    std::unordered_set<std::string> written_[2];
};
