// The sync-map database over SQLite: tables made on first use, values always
// bound, map tables named by number and quoted, pair changes in transactions,
// a transfer's steps in the journal between its commits. Stands on the
// database layer, the step journal and the log.
#include "sync/engine/syncdb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "pim/common/dbutil.h"
#include "pim/common/md5hex.h"
#include "base/stdout.h"

namespace {
const char kDevInfo[] = "DevInfo";
const char kDevInfoSql[] = "CREATE TABLE DevInfo (SN TEXT(255) PRIMARY KEY,\t\tManufacture TEXT(255), Model TEXT(255))";
const char kDevAcc[] = "DevAccInfo";
const char kDevAccSql[] = "CREATE TABLE DevAccInfo (SN TEXT(255),\t\tObjType INTEGER, AnchType INTEGER, DID TEXT(255))";
const char kConver[] = "ConverInfo";
const char kConverSql[] = "CREATE TABLE ConverInfo ( SN1 TEXT(255), SN2 TEXT(255),\t\tObjType INTEGER, "
                          "MapTableName TEXT(64), LastAccAnch1 TEXT(255),\t\tLastAccAnch2 TEXT(255) )";
// One row per pair whose last transfer has not stored its anchors yet;
// columns 1 belong to the pair's SN1 device, as in ConverInfo.
const char kPlan[] = "SyncPlan";
const char kPlanSql[] = "CREATE TABLE SyncPlan (MapTableName TEXT(64) PRIMARY KEY, Anch1 TEXT(255), Anch2 TEXT(255), "
                        "Done INTEGER, Echo1 TEXT(255), Echo2 TEXT(255), Ops BLOB)";

// How far a pair's transfer got, rewritten after every change it sends: the
// changes recorded done, each client's anchor after the last of them, and
// the change that goes out next, recorded before it does (Op, its position
// in the plan; Target, the identifier it goes to; Digest and Item, what is
// sent). Kept apart from the plan, whose list of changes is never rewritten.
// Run names the transfer that made the row, Seq the last of its steps from
// the journal the row holds (the journal's later steps are not in it yet).
// Ahead holds the changes the journal recorded after Op by the same write
// (a replay's; a commit leaves none out but Op).
const char kStep[] = "SyncStep";
const char kStepSql[] = "CREATE TABLE SyncStep (MapTableName TEXT(64) PRIMARY KEY, Done INTEGER, Echo1 TEXT(255), "
                        "Echo2 TEXT(255), Op INTEGER, Target TEXT(255), Digest TEXT(32), Item BLOB, Run INTEGER, "
                        "Seq INTEGER, Ahead BLOB)";
// Changes a target refused, per pair and by the side they come from (its
// serial): each is offered again until a run gets it through.
const char kRefused[] = "SyncRefused";
const char kRefusedSql[] = "CREATE TABLE SyncRefused (MapTableName TEXT(64), SN TEXT(255), UID TEXT, Action INTEGER, "
                           "PRIMARY KEY (MapTableName, SN, UID))";
// Columns the first files with step rows lack, with their types.
const char *const kStepLater[][2] = {{"Run", "INTEGER"}, {"Seq", "INTEGER"}, {"Ahead", "BLOB"}};
// A step row as a step leaves it: written alike by the transfer and by a
// replay of the journal.
const char kStepUpdate[] = "UPDATE SyncStep SET Done = ?, Echo1 = ?, Echo2 = ?, Op = ?, Target = ?, Digest = ?, "
                           "Item = ?, Seq = ?, Ahead = NULL WHERE MapTableName = ?";
void bindStep(QelDbStmt &st, int64_t done, const std::string &echo1, const std::string &echo2, int64_t op,
              const std::string &target, const std::string &digest, const std::string &item, int64_t seq,
              const std::string &table) {
    st.bindInt(1, done).bindText(2, echo1).bindText(3, echo2).bindInt(4, op).bindText(5, target);
    st.bindText(6, digest).bindBlob(7, item.data(), item.size()).bindInt(8, seq).bindText(9, table);
}

// The changes recorded ahead as bytes: per change its op (8 bytes), target
// and item (each a length of 4 bytes and its bytes), little-endian.
void putAhead(std::string &out, int64_t op, const std::string &target, const std::string &item) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((static_cast<uint64_t>(op) >> (8 * i)) & 0xFF);
    for (const std::string *s : {&target, &item}) {
        const uint32_t n = static_cast<uint32_t>(s->size());
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        out += *s;
    }
}

bool decodeAhead(const std::vector<uint8_t> &in, std::vector<SyncSent> &out) {
    out.clear();
    auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(in[at + static_cast<size_t>(i)]) << (8 * i);
        return v;
    };
    for (size_t at = 0; at < in.size();) {
        if (in.size() - at < 8) return false;
        SyncSent s;
        s.op = static_cast<long>(static_cast<int64_t>(le(at, 8)));
        at += 8;
        for (std::string *f : {&s.target, &s.item}) {
            if (in.size() - at < 4) return false;
            const uint64_t n = le(at, 4);
            at += 4;
            if (n > in.size() - at) return false;
            f->assign(reinterpret_cast<const char *>(in.data() + at), static_cast<size_t>(n));
            at += static_cast<size_t>(n);
        }
        out.push_back(std::move(s));
    }
    return true;
}

// The digest a step row keeps of what was sent.
std::string itemDigest(const std::string &item) {
    return item.empty() ? std::string() : Md5ToHex(item.data(), item.size());
}

std::string orZero(const std::string &s) { return s.empty() ? std::string("0") : s; }

// A plan's changes as bytes: per change its side (0 for the SN1 device), its
// action, the identifier's length (4 bytes, little-endian) and the identifier.
std::string encodeOps(const std::vector<SyncPlanOp> &ops, bool swapped) {
    std::string out;
    for (const SyncPlanOp &op : ops) {
        uint32_t n = static_cast<uint32_t>(op.uid.size());
        out += static_cast<char>((op.from == SYNCDB_DIR_LOCAL) == swapped ? 1 : 0);
        out += static_cast<char>(op.action & 0xFF);
        for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        out += op.uid;
    }
    return out;
}

bool decodeOps(const std::vector<uint8_t> &in, bool swapped, std::vector<SyncPlanOp> &ops) {
    ops.clear();
    size_t at = 0;
    while (at < in.size()) {
        if (in.size() - at < 6 || in[at] > 1) return false;
        SyncPlanOp op;
        op.from = (in[at] == 0) != swapped ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
        op.action = in[at + 1];
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(in[at + 2 + i]) << (8 * i);
        at += 6;
        if (n > in.size() - at) return false;
        op.uid.assign(reinterpret_cast<const char *>(in.data() + at), n);
        at += n;
        ops.push_back(std::move(op));
    }
    return true;
}

// A map table with its two identifier columns, each indexed: lookups go by
// either side's identifier. Base holds each side's item as the pair last
// agreed on it (kBaseShared: one for both sides; kBaseTwo: the SN1 side's
// length as a varint, its base, then the SN2 side's).
bool createMapTable(QelDb &db, const std::string &name) {
    std::string q = QelDb_quoteIdent(name);
    if (db.exec("CREATE TABLE " + q + " (UID1 TEXT(255), UID2 TEXT(255), Base BLOB)") != ERR_OK) return false;
    if (db.exec("CREATE INDEX " + QelDb_quoteIdent(name + "_UID1") + " ON " + q + " (UID1)") != ERR_OK) return false;
    return db.exec("CREATE INDEX " + QelDb_quoteIdent(name + "_UID2") + " ON " + q + " (UID2)") == ERR_OK;
}
const char kBaseShared = 1, kBaseTwo = 2;

std::string encodeBases(const std::string &b1, const std::string &b2) {
    if (b1 == b2) return kBaseShared + b1;
    std::string out(1, kBaseTwo);
    for (size_t n = b1.size();; n >>= 7) {
        out += static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        if (n <= 0x7F) break;
    }
    return out + b1 + b2;
}

bool decodeBases(const uint8_t *in, size_t size, std::string &b1, std::string &b2) {
    if (!in || size == 0) return false;
    const char *p = reinterpret_cast<const char *>(in);
    if (in[0] == kBaseShared) {
        b1.assign(p + 1, size - 1);
        b2 = b1;
        return true;
    }
    if (in[0] != kBaseTwo) return false;
    size_t at = 1, n = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= size || shift > 28) return false;
        n |= static_cast<size_t>(in[at] & 0x7F) << shift;
        if (!(in[at++] & 0x80)) break;
    }
    if (n > size - at) return false;
    b1.assign(p + at, n);
    b2.assign(p + at + n, size - at - n);
    return true;
}

// A row's Base column into each side's base: false (both empty) without one.
bool columnBases(const QelDbStmt &st, int col, bool swapped, std::string &localBase, std::string &remoteBase) {
    int n = 0;
    const void *p = st.isNull(col) ? nullptr : st.colBlobPtr(col, &n);
    const bool found = n > 0 && decodeBases(static_cast<const uint8_t *>(p), static_cast<size_t>(n),
                                            swapped ? remoteBase : localBase, swapped ? localBase : remoteBase);
    if (!found) localBase.clear(), remoteBase.clear();
    return found;
}
} // namespace

// Statements over the open map table, prepared once per open.
struct SyncDB::MapStmts {
    QelDbStmt lookup[2], del[2], delPair[2], ins[2], insBase[2], base, setBase, setBaseAt;
    QelDbStmt mark; // of SyncStep, prepared at first use
};

SyncDB::SyncDB(const std::string &path) { Open(path); }

namespace {
// Tells one transfer's step row from any other's, also across processes and
// after a map file was deleted and made again.
int64_t newRunId() {
    std::random_device rd;
    uint64_t v = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    v ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<int64_t>(v >> 1) + 1;
}
} // namespace

SyncDB::~SyncDB() { Close(); }

bool SyncDB::Open(const std::string &path) {
    ++mapVersion_;
    Close();
    open_ = db_.open(path, QELDB_READWRITE) == ERR_OK;
    if (!open_) {
        db_.close();
        return false;
    }
    // A transfer records every change it sends, in the journal or, on a
    // shared map, by a commit; a commit also takes the journal's steps in
    // before the journal is emptied. Each must outlive a power cut, so every
    // commit reaches the disk before it returns (in WAL mode: one sync of
    // the log). The journal mode stays with the file; a sync level the
    // database refuses leaves the map unopened rather than quietly less safe.
    db_.exec("PRAGMA journal_mode=WAL");
    if (db_.exec("PRAGMA synchronous=FULL") != ERR_OK) {
        Stdout_printf("SyncDB: %s refuses to sync its commits: %s\n", path.c_str(), db_.lastError().c_str());
        db_.close();
        open_ = false;
        return false;
    }
    journal_ = std::make_unique<SyncJournal>(path + "-steps");
    // What a killed transfer logged is brought in at once, for every reader
    // of the map; a run tries again before it reads its plan.
    Replay();
    return open_;
}

bool SyncDB::Hold() {
    if (!open_ || db_.inTransaction()) return false;
    const int busy = db_.busyTimeout();
    db_.setBusyTimeout(0);
    bool held = db_.exec("PRAGMA locking_mode=EXCLUSIVE") == ERR_OK && db_.exec("BEGIN EXCLUSIVE") == ERR_OK &&
                db_.exec("COMMIT") == ERR_OK;
    if (!held) {
        if (db_.inTransaction()) db_.exec("ROLLBACK");
        db_.exec("PRAGMA locking_mode=NORMAL");
    }
    db_.setBusyTimeout(busy);
    return held;
}

void SyncDB::Share() {
    if (open_) db_.exec("PRAGMA locking_mode=NORMAL");
}

void SyncDB::Close() {
    ++mapVersion_;
    map_.reset();
    mapTable_.clear();
    StopJournal();
    journal_.reset();
    db_.close();
    open_ = false;
}

std::unique_ptr<QelDbTxn> SyncDB::Begin() {
    if (!open_) return nullptr;
    return std::make_unique<QelDbTxn>(db_);
}

bool SyncDB::Commit(QelDbTxn &txn) {
    if (txn.commit() != ERR_OK) {
        ++mapVersion_; // what it held is undone
        return false;
    }
    pending_.clear();
    refusals_.clear();
    // The steps are in the file only once the outermost transaction is.
    // Steps left behind (a journal that could not be emptied) are older than
    // the step row now says: a replay passes over them.
    if (journal_ && journal_->IsOpen() && seq_ > 0 && !db_.inTransaction()) journal_->Clear();
    return true;
}

bool SyncDB::ensureStep() {
    if (!ensure(kStep, kStepSql)) return false;
    std::vector<std::string> have;
    QelDbStmt info(db_, "PRAGMA table_info(SyncStep)");
    while (info.step() == 1) have.push_back(info.colText(1));
    for (const auto &col : kStepLater)
        if (std::find(have.begin(), have.end(), col[0]) == have.end() &&
            db_.exec(std::string("ALTER TABLE SyncStep ADD COLUMN ") + col[0] + " " + col[1]) != ERR_OK)
            return false;
    return true;
}

void SyncDB::journalPair(bool insert, int direction, const std::string &srcUid, const std::string &dstUid) {
    if (!journaling_) return;
    SyncJournalPair p;
    p.insert = insert;
    p.key = column(direction)[3] == '1' ? 1 : 2;
    p.uid1 = p.key == 1 ? srcUid : dstUid;
    p.uid2 = p.key == 1 ? dstUid : srcUid;
    pending_.push_back(std::move(p));
}

// Why the journal could not be had, in the log: true when the run may go
// on without it (it cannot hold steps), its changes then committed one by one.
bool SyncDB::journalRefused() {
    const bool goOn = !journal_->MayHoldSteps();
    Stdout_printf("SyncDB: the step journal %s %s%s\n", journal_->path().c_str(), journal_->Error().c_str(),
                  goOn ? "; each change is committed instead" : "");
    return goOn;
}

// The open journal's steps brought into the map; then it is emptied, a
// damaged one kept under another name first. False when a step could not
// be read or replayed: then the journal stays as it is.
bool SyncDB::replayJournal() {
    const char *file = journal_->path().c_str();
    std::vector<SyncJournalStep> steps;
    if (!journal_->Read(steps)) {
        Stdout_printf("SyncDB: the step journal %s %s\n", file, journal_->Error().c_str());
        return false;
    }
    const long long damaged = journal_->DamagedAt();
    if (damaged >= 0)
        Stdout_printf("SyncDB: the step journal %s is damaged at offset %lld, %d whole records after it; "
                      "the steps that can be read are replayed\n",
                      file, damaged, journal_->ReadAfterDamage());
    if (!replaySteps(steps)) {
        Stdout_printf("SyncDB: the step journal %s could not be replayed into %s: %s\n", file, db_.file().c_str(),
                      db_.lastError().c_str());
        return false;
    }
    return true;
}

// Empties the journal once its steps are in the map: a damaged one is first
// kept beside it, for what could not be read.
bool SyncDB::emptyJournal() {
    const char *file = journal_->path().c_str();
    if (journal_->DamagedAt() >= 0) {
        std::string kept;
        if (!journal_->Keep(kept)) {
            Stdout_printf("SyncDB: the step journal %s %s\n", file, journal_->Error().c_str());
            return false;
        }
        Stdout_printf("SyncDB: the step journal %s is kept as %s\n", file, kept.c_str());
    }
    if (journal_->Clear()) return true;
    Stdout_printf("SyncDB: the step journal %s %s\n", file, journal_->Error().c_str());
    return false;
}

bool SyncDB::Replay() {
    ++mapVersion_;
    if (!open_ || !journal_) return false;
    // This connection's own journal: its steps are its own run's.
    if (journal_->IsOpen()) return true;
    if (SyncJournal::Empty(journal_->path())) return true;
    if (!journal_->Open()) return journalRefused();
    // Steps that are in the map and stay in the journal too (it could not be
    // emptied) are passed over by the next replay: the run goes on.
    bool ok = replayJournal();
    if (ok) emptyJournal();
    journal_->Close();
    return ok;
}

// A step is the next one of its row's run, or was there already (the commit
// after it was made and the journal not yet emptied), or belongs to a run
// that ended or a pair forgotten since: only the next ones are replayed. A
// step after steps the journal lost to damage is the next one as well when
// it is later than the row.
bool SyncDB::replaySteps(const std::vector<SyncJournalStep> &steps) {
    if (steps.empty()) return true;
    // A schema that cannot be read is no map without step rows.
    const int hasStep = db_.hasTable(kStep);
    if (hasStep <= 0) return hasStep == 0;
    // Step rows of the first version lack the run: no step matches them.
    if (!ensureStep()) return false;
    QelDbStmt find(db_, "SELECT Run, Seq, Ahead FROM SyncStep WHERE MapTableName = ?");
    if (!find.ok()) return false;
    int replayed = 0, refusals = 0;
    bool ok = [&] {
        QelDbTxn txn(db_);
        if (!txn.ok()) return false;
        QelDbStmt update(db_, kStepUpdate);
        QelDbStmt addAhead(db_, "UPDATE SyncStep SET Ahead = ?, Seq = ? WHERE MapTableName = ?");
        for (const SyncJournalStep &st : steps) {
            find.reset();
            find.bindText(1, st.table);
            int rc = find.step();
            if (rc < 0) return false;
            const int64_t seq = rc == 1 ? find.colInt(1) : 0;
            const bool ours = rc == 1 && !find.isNull(0) && find.colInt(0) == st.run;
            // A refusal recorded with a step the map has not taken yet (a
            // commit takes the mark along with the step).
            if (st.refused) {
                find.reset();
                if (!ours || st.seq <= seq) continue;
                if (!keepRefused(st.table, st.sn, st.uid, st.action)) return false;
                ++refusals;
                continue;
            }
            // A change recorded ahead joins its step's only right after it
            // (or after one more of them, or after records lost to damage:
            // the changes after a lost one may have gone out too).
            if (st.ahead) {
                if (!ours || !(seq + 1 == st.seq || (st.afterDamage && st.seq > seq))) {
                    find.reset();
                    continue;
                }
                int len = 0;
                const void *had = find.colBlobPtr(2, &len);
                std::string ahead(static_cast<const char *>(had ? had : ""), static_cast<size_t>(len));
                find.reset();
                putAhead(ahead, st.op, st.target, st.item);
                addAhead.reset();
                addAhead.bindBlob(1, ahead.data(), ahead.size()).bindInt(2, st.seq).bindText(3, st.table);
                if (addAhead.run() != ERR_OK) return false;
                ++replayed;
                continue;
            }
            const bool next = ours && (seq + 1 == st.seq || (st.afterDamage && st.seq > seq));
            find.reset();
            if (!next) continue;
            const int mapTable = db_.hasTable(st.table);
            if (mapTable < 0) return false;
            if (mapTable == 0) continue;
            const std::string q = QelDb_quoteIdent(st.table);
            for (const SyncJournalPair &p : st.pairs) {
                if (p.insert) {
                    QelDbStmt del(db_, "DELETE FROM " + q + (p.key == 1 ? " WHERE UID1 = ?" : " WHERE UID2 = ?"));
                    QelDbStmt ins(db_, "INSERT INTO " + q + " (UID1, UID2) VALUES (?, ?)");
                    if (del.bindText(1, p.key == 1 ? p.uid1 : p.uid2).run() != ERR_OK ||
                        ins.bindText(1, p.uid1).bindText(2, p.uid2).run() != ERR_OK)
                        return false;
                } else {
                    QelDbStmt del(db_, "DELETE FROM " + q + " WHERE UID1 = ? AND UID2 = ?");
                    if (del.bindText(1, p.uid1).bindText(2, p.uid2).run() != ERR_OK) return false;
                }
            }
            update.reset();
            bindStep(update, st.done, st.echo1, st.echo2, st.op, st.target, itemDigest(st.item), st.item, st.seq,
                     st.table);
            if (update.run() != ERR_OK) return false;
            ++replayed;
        }
        return txn.commit() == ERR_OK;
    }();
    if (ok && replayed) Stdout_printf("SyncDB: %d steps replayed from the journal\n", replayed);
    if (ok && refusals) Stdout_printf("SyncDB: %d refused changes kept from the journal\n", refusals);
    return ok;
}

bool SyncDB::StartJournal() {
    if (!map_ || !journal_ || journaling_) return false;
    if (!journal_->Open()) {
        journalRefused();
        return false;
    }
    // Steps another run left (it was killed after this one's replay, or that
    // could not be made then) go in first: the journal is this run's from here.
    if (!replayJournal() || !emptyJournal()) {
        journal_->Close();
        return false;
    }
    pending_.clear();
    journaling_ = true;
    return true;
}

void SyncDB::StopJournal() {
    journaling_ = false;
    pending_.clear();
    refusals_.clear();
}

bool SyncDB::LogStep(long done, const std::string &echoLocal, const std::string &echoRemote, SyncSent &sent) {
    std::vector<SyncSent> batch(1);
    batch[0] = std::move(sent);
    const bool ok = LogSteps(done, echoLocal, echoRemote, batch);
    sent = ok ? SyncSent() : std::move(batch[0]);
    return ok;
}

bool SyncDB::LogSteps(long done, const std::string &echoLocal, const std::string &echoRemote,
                      std::vector<SyncSent> &batch) {
    if (!journaling_ || !map_ || batch.empty()) return false;
    // The changes refused since the step before go first: a write cut short
    // keeps them if it keeps the step that passes them.
    std::vector<SyncJournalStep> &steps = batchSteps_;
    const size_t first = refusals_.size();
    steps.resize(first + batch.size());
    for (size_t k = 0; k < first; ++k) {
        steps[k] = refusals_[k];
        steps[k].seq = seq_ + 1;
    }
    for (size_t k = 0; k < batch.size(); ++k) {
        SyncJournalStep &st = steps[first + k];
        st.refused = false;
        st.table = mapTable_;
        st.run = run_;
        st.seq = seq_ + 1 + static_cast<int64_t>(k);
        st.ahead = k > 0;
        st.done = k > 0 ? batch[k].op : done;
        st.echo1 = k > 0 ? std::string() : mapSwapped_ ? echoRemote : echoLocal;
        st.echo2 = k > 0 ? std::string() : mapSwapped_ ? echoLocal : echoRemote;
        st.op = batch[k].op;
        st.target = std::move(batch[k].target);
        st.item = std::move(batch[k].item);
        st.pairs.clear();
    }
    steps[first].pairs.swap(pending_);
    const bool ok = journal_->Append(steps.data(), steps.size());
    for (size_t k = 0; k < batch.size(); ++k) {
        batch[k].target = std::move(steps[first + k].target);
        batch[k].item = std::move(steps[first + k].item);
    }
    if (!ok) {
        Stdout_printf("SyncDB: the step journal %s %s\n", journal_->path().c_str(), journal_->Error().c_str());
        pending_.swap(steps[first].pairs);
        return false;
    }
    refusals_.clear();
    seq_ += static_cast<int64_t>(batch.size());
    // The digests of what was sent are worked out when it reaches the map.
    sent_ = std::move(batch[0]);
    sent_.digest.clear();
    ahead_.assign(std::make_move_iterator(batch.begin() + 1), std::make_move_iterator(batch.end()));
    batch.clear();
    return true;
}

bool SyncDB::ensure(const char *table, const char *create) { return open_ && OpenOrCreateTable(db_, table, create); }

std::string SyncDB::GetMapTableName(const std::string &sn1, const std::string &sn2, int objType) {
    swapped_ = false;
    std::string rowSn1, a1, a2, table;
    if (!ensure(kConver, kConverSql) || findPair(sn1, sn2, objType, rowSn1, a1, a2, table) != 1) return "";
    swapped_ = rowSn1 != sn1;
    return table;
}

bool SyncDB::StoreDevInfo(const SyncDevInfo &info) {
    if (!ensure(kDevInfo, kDevInfoSql)) return false;
    std::string sn(info.sn, strnlen(info.sn, sizeof info.sn));
    std::string man(info.manufacture, strnlen(info.manufacture, sizeof info.manufacture));
    std::string model(info.model, strnlen(info.model, sizeof info.model));
    QelDbStmt find(db_, "SELECT SN FROM DevInfo WHERE SN = ?");
    find.bindText(1, sn);
    int rc = find.step();
    if (rc < 0) return false;
    QelDbStmt st;
    if (rc == 1) {
        st.prepare(db_, "UPDATE DevInfo SET Manufacture = ?, Model = ? WHERE SN = ?");
        st.bindText(1, man).bindText(2, model).bindText(3, sn);
    } else {
        st.prepare(db_, "INSERT INTO DevInfo (SN, Manufacture, Model) VALUES (?, ?, ?)");
        st.bindText(1, sn).bindText(2, man).bindText(3, model);
    }
    return st.run() == ERR_OK;
}

std::string SyncDB::GetDID(const std::string &sn, int objType) {
    if (!open_) return "";
    QelDbStmt st(db_, "SELECT DID FROM DevAccInfo WHERE SN = ? AND ObjType = ?");
    st.bindText(1, sn).bindInt(2, objType);
    return st.step() == 1 ? st.colText(0) : std::string();
}

bool SyncDB::upsertAcc(const std::string &sn, int objType, const char *col, const std::string *text, int value) {
    if (!ensure(kDevAcc, kDevAccSql)) return false;
    QelDbStmt find(db_, "SELECT SN FROM DevAccInfo WHERE SN = ? AND ObjType = ?");
    find.bindText(1, sn).bindInt(2, objType);
    int rc = find.step();
    if (rc < 0) return false;
    // col is one of two fixed column names, never outside text.
    std::string c(col);
    QelDbStmt st;
    if (rc == 1)
        st.prepare(db_, "UPDATE DevAccInfo SET " + c + " = ? WHERE SN = ? AND ObjType = ?");
    else
        st.prepare(db_, "INSERT INTO DevAccInfo (" + c + ", SN, ObjType) VALUES (?, ?, ?)");
    if (text)
        st.bindText(1, *text);
    else
        st.bindInt(1, value);
    st.bindText(2, sn).bindInt(3, objType);
    return st.run() == ERR_OK;
}

bool SyncDB::SetDID(const std::string &sn, const std::string &did, int objType) {
    return upsertAcc(sn, objType, "DID", &did, 0);
}

bool SyncDB::SetAnchType(const std::string &sn, int objType, int anchType) {
    return upsertAcc(sn, objType, "AnchType", nullptr, anchType);
}

int SyncDB::GetAnchType(const std::string &sn, int objType) {
    if (!open_) return 1;
    QelDbStmt st(db_, "SELECT AnchType FROM DevAccInfo WHERE SN = ? AND ObjType = ?");
    st.bindText(1, sn).bindInt(2, objType);
    if (st.step() != 1) return 1;
    return static_cast<int>(SyncClt_anchorValue(st.colText(0).c_str()));
}

int SyncDB::findPair(const std::string &sn1, const std::string &sn2, int objType, std::string &rowSn1,
                     std::string &anch1, std::string &anch2, std::string &table) {
    QelDbStmt st(db_, "SELECT SN1, LastAccAnch1, LastAccAnch2, MapTableName FROM ConverInfo "
                      "WHERE SN1 = ? AND SN2 = ? AND ObjType = ?");
    for (int swap = 0; swap < 2; ++swap) {
        st.reset();
        st.bindText(1, swap ? sn2 : sn1).bindText(2, swap ? sn1 : sn2).bindInt(3, objType);
        const int rc = st.step();
        if (rc < 0) return rc;
        if (rc == 1) {
            rowSn1 = st.colText(0);
            anch1 = st.colText(1);
            anch2 = st.colText(2);
            table = st.colText(3);
            return 1;
        }
    }
    return 0;
}

void SyncDB::GetLastAccAnchor(const std::string &sn1, const std::string &sn2, std::string &anchor1,
                              std::string &anchor2, int objType) {
    anchor1.assign(1, '0');
    anchor2.assign(1, '0');
    if (!ensure(kConver, kConverSql)) return;
    std::string rowSn1, a1, a2, table;
    if (findPair(sn1, sn2, objType, rowSn1, a1, a2, table) != 1) return;
    a1 = orZero(a1);
    a2 = orZero(a2);
    if (rowSn1 != sn1) std::swap(a1, a2);
    anchor1 = a1;
    anchor2 = a2;
}

bool SyncDB::SetLastAccAnchor(const std::string &sn1, const std::string &sn2, const std::string &anchor1,
                              const std::string &anchor2, int objType) {
    if (!open_ || !db_.tableExists(kConver)) return false;
    std::string rowSn1, a1, a2, table;
    if (findPair(sn1, sn2, objType, rowSn1, a1, a2, table) != 1) return false;
    bool straight = rowSn1 == sn1;
    // Anchors as they were change no page: a run that changed nothing
    // writes nothing, and takes no disk sync.
    if (a1 == (straight ? anchor1 : anchor2) && a2 == (straight ? anchor2 : anchor1)) return true;
    QelDbStmt st(db_, "UPDATE ConverInfo SET LastAccAnch1 = ?, LastAccAnch2 = ? "
                      "WHERE SN1 = ? AND SN2 = ? AND ObjType = ?");
    st.bindText(1, straight ? anchor1 : anchor2).bindText(2, straight ? anchor2 : anchor1);
    st.bindText(3, straight ? sn1 : sn2).bindText(4, straight ? sn2 : sn1).bindInt(5, objType);
    return st.run() == ERR_OK;
}

bool SyncDB::ClearMap(const std::string &sn1, const std::string &sn2, int objType) {
    ++mapVersion_;
    if (!open_) return false;
    std::string name = GetMapTableName(sn1, sn2, objType);
    if (name.empty()) return true;
    return db_.exec("DELETE FROM " + QelDb_quoteIdent(name)) == ERR_OK;
}

bool SyncDB::RemovePair(const std::string &sn1, const std::string &sn2, int objType) {
    ++mapVersion_;
    if (!open_) return false;
    std::string name = GetMapTableName(sn1, sn2, objType);
    if (name == mapTable_) CloseMap();
    QelDbTxn txn(db_);
    if (!txn.ok() || name.empty()) return false;
    if (db_.exec("DROP TABLE " + QelDb_quoteIdent(name)) != ERR_OK) return false;
    QelDbStmt st(db_, "DELETE FROM ConverInfo WHERE ((SN1 = ? AND SN2 = ?) OR (SN1 = ? AND SN2 = ?)) AND ObjType = ?");
    st.bindText(1, sn1).bindText(2, sn2).bindText(3, sn2).bindText(4, sn1).bindInt(5, objType);
    if (st.run() != ERR_OK) return false;
    // What a cut-short run of the old pairing left means nothing any more,
    // nor do the changes its targets refused.
    for (const char *t : {kPlan, kStep, kRefused}) {
        if (!db_.tableExists(t)) continue;
        QelDbStmt plan(db_, std::string("DELETE FROM ") + t + " WHERE MapTableName = ?");
        if (plan.bindText(1, name).run() != ERR_OK) return false;
    }
    return txn.commit() == ERR_OK;
}

bool SyncDB::AddPair(const std::string &sn1, const std::string &sn2, int objType) {
    if (!ensure(kConver, kConverSql)) return false;
    QelDbTxn txn(db_);
    if (!txn.ok()) return false;
    QelDbStmt rows(db_, "SELECT MapTableName FROM ConverInfo ORDER BY MapTableName");
    long next = 0;
    int rc;
    while ((rc = rows.step()) == 1) {
        std::string n = rows.colText(0);
        std::string tail = n.size() > 6 ? n.substr(n.size() - 6) : n;
        if (SyncClt_anchorValue(tail.c_str()) == next) ++next;
    }
    if (rc < 0) return false;
    char name[32];
    snprintf(name, sizeof name, "MapTable%06ld", next);
    QelDbStmt ins(db_, "INSERT INTO ConverInfo (SN1, SN2, ObjType, MapTableName) VALUES (?, ?, ?, ?)");
    ins.bindText(1, sn1).bindText(2, sn2).bindInt(3, objType).bindText(4, name);
    if (ins.run() != ERR_OK) return false;
    if (!createMapTable(db_, name)) return false;
    return txn.commit() == ERR_OK;
}

const char *SyncDB::column(int direction) const {
    if (direction == SYNCDB_DIR_LOCAL) return mapSwapped_ ? "UID2" : "UID1";
    if (direction == SYNCDB_DIR_REMOTE) return mapSwapped_ ? "UID1" : "UID2";
    return "UID2";
}

const char *SyncDB::otherColumn(int direction) const { return column(direction)[3] == '1' ? "UID2" : "UID1"; }

bool SyncDB::OpenMap(const std::string &sn1, const std::string &sn2, int objType) {
    ++mapVersion_;
    if (!open_) return false;
    map_.reset();
    mapTable_.clear();
    std::string name = GetMapTableName(sn1, sn2, objType);
    if (name.empty()) {
        if (!AddPair(sn1, sn2, objType)) return false;
        name = GetMapTableName(sn1, sn2, objType);
        if (name.empty()) return false;
    }
    // Identifiers keep their full length whichever way the table was made.
    if (!db_.tableExists(name) && !createMapTable(db_, name)) return false;
    mapSwapped_ = swapped_;
    std::string q = QelDb_quoteIdent(name);
    // A map written before bases were kept gains the column; its pairs gain
    // bases as they next agree.
    bool hasBase = false;
    QelDbStmt info(db_, "PRAGMA table_info(" + q + ")");
    while (info.step() == 1) hasBase = hasBase || info.colText(1) == "Base";
    if (!hasBase && db_.exec("ALTER TABLE " + q + " ADD COLUMN Base BLOB") != ERR_OK) return false;
    auto m = std::make_unique<MapStmts>();
    for (int d = 0; d < 2; ++d) {
        std::string c = column(d), o = otherColumn(d);
        m->lookup[d].prepare(db_, "SELECT " + o + ", rowid, Base FROM " + q + " WHERE " + c + " = ? LIMIT 1");
        m->del[d].prepare(db_, "DELETE FROM " + q + " WHERE " + c + " = ?");
        m->delPair[d].prepare(db_, "DELETE FROM " + q + " WHERE " + c + " = ? AND " + o + " = ?");
        m->ins[d].prepare(db_, "INSERT INTO " + q + " (" + c + ", " + o + ") VALUES (?, ?)");
        m->insBase[d].prepare(db_, "INSERT INTO " + q + " (" + c + ", " + o + ", Base) VALUES (?, ?, ?)");
        if (!m->lookup[d].ok() || !m->del[d].ok() || !m->delPair[d].ok() || !m->ins[d].ok() || !m->insBase[d].ok())
            return false;
    }
    m->base.prepare(db_, "SELECT Base FROM " + q + " WHERE UID1 = ? AND UID2 = ? LIMIT 1");
    m->setBase.prepare(db_, "UPDATE " + q + " SET Base = ? WHERE UID1 = ? AND UID2 = ?");
    m->setBaseAt.prepare(db_, "UPDATE " + q + " SET Base = ? WHERE rowid = ? AND UID1 = ? AND UID2 = ?");
    if (!m->base.ok() || !m->setBase.ok() || !m->setBaseAt.ok()) return false;
    map_ = std::move(m);
    mapTable_ = name;
    PrintMap();
    return true;
}

void SyncDB::CloseMap() {
    ++mapVersion_;
    StopJournal();
    if (journal_) journal_->Close();
    if (mapTable_.empty()) return;
    PrintMap();
    map_.reset();
    mapTable_.clear();
}

bool SyncDB::LookupMap(int direction, const std::string &uid, std::string &out) {
    return lookup(direction, uid, out, nullptr);
}

bool SyncDB::LookupPair(int direction, const std::string &uid, SyncMapPair &out) {
    return lookup(direction, uid, out.other, &out);
}

bool SyncDB::lookup(int direction, const std::string &uid, std::string &other, SyncMapPair *pair) {
    other.clear();
    if (pair) *pair = SyncMapPair();
    if (!map_) return false;
    int d = direction == SYNCDB_DIR_LOCAL ? 0 : 1;
    if (direction != SYNCDB_DIR_LOCAL && direction != SYNCDB_DIR_REMOTE && mapSwapped_) d = 0; // UID2 either way
    Stdout_printf("LookupMap:\t%s='%s'\n", column(direction), uid.c_str());
    QelDbStmt &st = map_->lookup[d];
    st.reset();
    st.bindTextRef(1, uid);
    bool found = st.step() == 1;
    if (found) {
        other = st.colText(0);
        if (pair) {
            pair->row = st.colInt(1);
            pair->based = columnBases(st, 2, mapSwapped_, pair->localBase, pair->remoteBase);
        }
        Stdout_printf("Matched UID: %s\n", other.c_str());
    }
    st.reset();
    return found;
}

bool SyncDB::InsertMap(int direction, const std::string &srcUid, const std::string &dstUid) {
    return insertRow(direction, srcUid, dstUid, nullptr);
}

bool SyncDB::InsertMap(int direction, const std::string &srcUid, const std::string &dstUid,
                       const std::string &localBase, const std::string &remoteBase) {
    const std::string bytes = mapSwapped_ ? encodeBases(remoteBase, localBase) : encodeBases(localBase, remoteBase);
    return insertRow(direction, srcUid, dstUid, &bytes);
}

// A row written with its bases spares the update of each new pair that
// setting them afterwards costs (as much as the insert itself).
bool SyncDB::insertRow(int direction, const std::string &srcUid, const std::string &dstUid,
                       const std::string *bases) {
    ++mapVersion_;
    if (!map_ || srcUid.empty() || dstUid.empty()) return false;
    int d = direction == SYNCDB_DIR_LOCAL ? 0 : 1;
    if (direction != SYNCDB_DIR_LOCAL && direction != SYNCDB_DIR_REMOTE && mapSwapped_) d = 0;
    QelDbStmt &del = map_->del[d];
    del.reset();
    del.bindText(1, srcUid);
    if (del.run() != ERR_OK) return false;
    QelDbStmt &ins = bases ? map_->insBase[d] : map_->ins[d];
    ins.reset();
    ins.bindText(1, srcUid).bindText(2, dstUid);
    if (bases) ins.bindBlob(3, bases->data(), bases->size());
    if (ins.run() != ERR_OK) return false;
    journalPair(true, direction, srcUid, dstUid);
    return true;
}

bool SyncDB::DeleteMap(int direction, const std::string &srcUid, const std::string &dstUid) {
    ++mapVersion_;
    if (!map_) return false;
    int d = direction == SYNCDB_DIR_LOCAL ? 0 : 1;
    if (direction != SYNCDB_DIR_LOCAL && direction != SYNCDB_DIR_REMOTE && mapSwapped_) d = 0;
    QelDbStmt &st = map_->delPair[d];
    st.reset();
    st.bindText(1, srcUid).bindText(2, dstUid);
    if (st.run() != ERR_OK) return false;
    journalPair(false, direction, srcUid, dstUid);
    return true;
}

bool SyncDB::GetBases(const std::string &localUid, const std::string &remoteUid, std::string &localBase,
                      std::string &remoteBase) {
    localBase.clear();
    remoteBase.clear();
    if (!map_) return false;
    QelDbStmt &st = map_->base;
    st.reset();
    st.bindText(1, mapSwapped_ ? remoteUid : localUid).bindText(2, mapSwapped_ ? localUid : remoteUid);
    bool found = st.step() == 1 && columnBases(st, 0, mapSwapped_, localBase, remoteBase);
    st.reset();
    if (!found) localBase.clear(), remoteBase.clear();
    return found;
}

bool SyncDB::SetBases(const std::string &localUid, const std::string &remoteUid, const std::string &localBase,
                      const std::string &remoteBase, int64_t row) {
    ++mapVersion_;
    if (!map_) return false;
    const std::string bytes = mapSwapped_ ? encodeBases(remoteBase, localBase) : encodeBases(localBase, remoteBase);
    const std::string &uid1 = mapSwapped_ ? remoteUid : localUid, &uid2 = mapSwapped_ ? localUid : remoteUid;
    // The row a lookup found is reached without the identifiers' index;
    // the identifiers still decide that it holds the pair.
    if (row > 0) {
        QelDbStmt &at = map_->setBaseAt;
        at.reset();
        at.bindBlobRef(1, bytes.data(), bytes.size()).bindInt(2, row).bindTextRef(3, uid1).bindTextRef(4, uid2);
        const bool ok = at.run() == ERR_OK;
        const bool hit = ok && db_.changes() > 0;
        at.reset();
        if (!ok || hit) return ok;
    }
    QelDbStmt &st = map_->setBase;
    st.reset();
    st.bindBlob(1, bytes.data(), bytes.size());
    st.bindText(2, uid1).bindText(3, uid2);
    const bool ok = st.run() == ERR_OK;
    st.reset();
    return ok;
}

int SyncDB::MapSize() {
    if (mapTable_.empty()) return 0;
    QelDbStmt st(db_, "SELECT COUNT(*) FROM " + QelDb_quoteIdent(mapTable_));
    return st.step() == 1 ? static_cast<int>(st.colInt(0)) : 0;
}

bool SyncDB::MapPairs(std::vector<std::pair<std::string, std::string>> &out) {
    out.clear();
    if (mapTable_.empty()) return false;
    QelDbStmt st(db_, "SELECT UID1, UID2 FROM " + QelDb_quoteIdent(mapTable_) + " ORDER BY rowid");
    int rc;
    while ((rc = st.step()) == 1) {
        if (mapSwapped_)
            out.emplace_back(st.colText(1), st.colText(0));
        else
            out.emplace_back(st.colText(0), st.colText(1));
    }
    return rc == 0;
}

bool SyncDB::SavePlan(const SyncPlan &plan) {
    if (mapTable_.empty() || !ensure(kPlan, kPlanSql)) return false;
    const int a = mapSwapped_ ? 1 : 0, b = 1 - a; // the sides in columns 1 and 2
    std::string ops = encodeOps(plan.ops, mapSwapped_);
    QelDbStmt st(db_, "INSERT OR REPLACE INTO SyncPlan (MapTableName, Anch1, Anch2, Done, Echo1, Echo2, Ops) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)");
    st.bindText(1, mapTable_).bindText(2, plan.anchor[a]).bindText(3, plan.anchor[b]).bindInt(4, plan.done);
    st.bindText(5, plan.echo[a]).bindText(6, plan.echo[b]).bindBlob(7, ops.data(), ops.size());
    if (st.run() != ERR_OK || !ensureStep()) return false;
    run_ = newRunId();
    seq_ = 0;
    sent_ = SyncSent();
    ahead_.clear();
    pending_.clear();
    QelDbStmt step(db_, "INSERT OR REPLACE INTO SyncStep (MapTableName, Done, Echo1, Echo2, Op, Target, Digest, Item, "
                        "Run, Seq) VALUES (?, ?, ?, ?, -1, '', '', NULL, ?, 0)");
    step.bindText(1, mapTable_).bindInt(2, plan.done).bindText(3, plan.echo[a]).bindText(4, plan.echo[b]);
    step.bindInt(5, run_);
    return step.run() == ERR_OK;
}

bool SyncDB::MarkPlan(long done, const std::string &echoLocal, const std::string &echoRemote, const SyncSent *sent) {
    if (!map_) return false;
    QelDbStmt &st = map_->mark;
    if (!st.ok()) {
        if (!db_.tableExists(kStep)) return false;
        st.prepare(db_, kStepUpdate);
        if (!st.ok()) return false;
    }
    if (sent) {
        sent_ = *sent;
    } else {
        // A run that stops with a change of the last batch out names that one.
        for (SyncSent &a : ahead_)
            if (a.op == done) sent_ = std::move(a);
    }
    ahead_.clear();
    if (sent_.digest.empty()) sent_.digest = itemDigest(sent_.item);
    st.reset();
    bindStep(st, done, mapSwapped_ ? echoRemote : echoLocal, mapSwapped_ ? echoLocal : echoRemote, sent_.op,
             sent_.target, sent_.digest, sent_.item, seq_, mapTable_);
    bool ok = st.run() == ERR_OK && db_.changes() == 1;
    st.reset();
    return ok;
}

int SyncDB::LoadPlan(const std::string &sn1, const std::string &sn2, int objType, SyncPlan &plan) {
    plan = SyncPlan();
    if (!open_) return ERR_NOTOPEN;
    // Only a map without a plan table, or without a row of the pair, has no
    // plan: a run that went on after a failed read would end by dropping the
    // plan, which may be all that is known of a cut-short run's work.
    auto unreadable = [&](int rc) {
        plan = SyncPlan();
        Stdout_printf("SyncDB: the plan of %s and %s in %s cannot be read: %s\n", sn1.c_str(), sn2.c_str(),
                      db_.file().c_str(), db_.lastError().c_str());
        return rc < 0 ? rc : ERR_SYSTEM;
    };
    int rc = db_.hasTable(kPlan);
    if (rc <= 0) return rc == 0 ? 0 : unreadable(rc);
    std::string rowSn1, a1, a2, name;
    if (!ensure(kConver, kConverSql)) return unreadable(ERR_SYSTEM);
    rc = findPair(sn1, sn2, objType, rowSn1, a1, a2, name);
    if (rc <= 0) return rc == 0 ? 0 : unreadable(rc);
    const bool swapped = rowSn1 != sn1;
    QelDbStmt st(db_, "SELECT Anch1, Anch2, Done, Echo1, Echo2, Ops FROM SyncPlan WHERE MapTableName = ?");
    st.bindText(1, name);
    rc = st.step();
    if (rc <= 0) return rc == 0 ? 0 : unreadable(rc);
    const int a = swapped ? 1 : 0, b = 1 - a;
    plan.anchor[a] = st.colText(0);
    plan.anchor[b] = st.colText(1);
    plan.done = static_cast<long>(st.colInt(2));
    plan.echo[a] = st.colText(3);
    plan.echo[b] = st.colText(4);
    if (!decodeOps(st.colBlob(5), swapped, plan.ops)) {
        Stdout_printf("SyncDB: the plan of %s cannot be read\n", name.c_str());
        plan.ops.clear();
    }
    rc = db_.hasTable(kStep);
    if (rc < 0) return unreadable(rc);
    if (rc == 1) {
        // Step rows of an earlier version have no changes recorded ahead.
        bool hasAhead = false;
        QelDbStmt info(db_, "PRAGMA table_info(SyncStep)");
        while ((rc = info.step()) == 1) hasAhead = hasAhead || info.colText(1) == "Ahead";
        if (rc < 0) return unreadable(rc);
        QelDbStmt step(db_, std::string("SELECT Done, Echo1, Echo2, Op, Target, Digest, Item, ") +
                                (hasAhead ? "Ahead" : "NULL") + " FROM SyncStep WHERE MapTableName = ?");
        step.bindText(1, name);
        rc = step.step();
        if (rc < 0) return unreadable(rc);
        if (rc == 1) {
            plan.stepped = true;
            plan.done = static_cast<long>(step.colInt(0));
            plan.echo[a] = step.colText(1);
            plan.echo[b] = step.colText(2);
            plan.sent.op = step.isNull(3) ? -1 : static_cast<long>(step.colInt(3));
            plan.sent.target = step.colText(4);
            plan.sent.digest = step.colText(5);
            std::vector<uint8_t> item = step.colBlob(6);
            plan.sent.item.assign(item.begin(), item.end());
            if (!decodeAhead(step.colBlob(7), plan.ahead)) {
                Stdout_printf("SyncDB: the step row of %s cannot be read\n", name.c_str());
                plan.ahead.clear();
            }
            for (SyncSent &a : plan.ahead) a.digest = itemDigest(a.item);
        }
    }
    if (plan.done < 0 || plan.done > static_cast<long>(plan.ops.size())) plan.done = 0;
    return 1;
}

bool SyncDB::DropPlan() {
    if (mapTable_.empty()) return false;
    for (const char *t : {kPlan, kStep}) {
        if (!db_.tableExists(t)) continue;
        QelDbStmt st(db_, std::string("DELETE FROM ") + t + " WHERE MapTableName = ?");
        if (st.bindText(1, mapTable_).run() != ERR_OK) return false;
    }
    return true;
}

bool SyncDB::KeepRefused(const std::string &sn, const std::string &uid, int action) {
    if (mapTable_.empty() || !keepRefused(mapTable_, sn, uid, action)) return false;
    if (journaling_) {
        SyncJournalStep r;
        r.refused = true;
        r.table = mapTable_;
        r.run = run_;
        r.sn = sn;
        r.uid = uid;
        r.action = action;
        refusals_.push_back(std::move(r));
    }
    return true;
}

bool SyncDB::keepRefused(const std::string &table, const std::string &sn, const std::string &uid, int64_t action) {
    if (!ensure(kRefused, kRefusedSql)) return false;
    QelDbStmt st(db_, "INSERT OR REPLACE INTO SyncRefused (MapTableName, SN, UID, Action) VALUES (?, ?, ?, ?)");
    return st.bindText(1, table).bindText(2, sn).bindText(3, uid).bindInt(4, action).run() == ERR_OK;
}

bool SyncDB::DropRefused(const std::string &sn, const std::string &uid) {
    if (mapTable_.empty()) return false;
    if (!db_.tableExists(kRefused)) return true;
    QelDbStmt st(db_, "DELETE FROM SyncRefused WHERE MapTableName = ? AND SN = ? AND UID = ?");
    return st.bindText(1, mapTable_).bindText(2, sn).bindText(3, uid).run() == ERR_OK;
}

bool SyncDB::Refused(const std::string &sn, std::vector<std::pair<std::string, int>> &out) {
    out.clear();
    if (mapTable_.empty()) return false;
    if (!db_.tableExists(kRefused)) return true;
    QelDbStmt st(db_, "SELECT UID, Action FROM SyncRefused WHERE MapTableName = ? AND SN = ? ORDER BY rowid");
    st.bindText(1, mapTable_).bindText(2, sn);
    int rc;
    while ((rc = st.step()) == 1) out.emplace_back(st.colText(0), st.colInt(1));
    return rc == 0;
}

void SyncDB::PrintMap() {
    // A log that goes nowhere is not worth reading the whole map for (at
    // every opening and closing of a map of tens of thousands of pairs).
    if (Stdout_printf("SyncDB::PrintMap\n") == 0) return;
    if (mapTable_.empty()) {
        Stdout_printf("Map Not Open\n");
        return;
    }
    QelDbStmt st(db_, "SELECT UID1, UID2 FROM " + QelDb_quoteIdent(mapTable_));
    int rc;
    while ((rc = st.step()) == 1) Stdout_printf("UID1:\t%s\nUID2:\t%s\n", st.colText(0).c_str(), st.colText(1).c_str());
    if (rc < 0)
        Stdout_printf("Exception Raised In PrintMap \n");
    else
        Stdout_printf("PrintMap OK\n");
}
