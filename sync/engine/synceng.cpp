// The sync engine's run: connecting the clients, the mode decision, the fast
// sync with its conflicts, the slow sync and the full comparison. Stands on
// SyncDB, the change-log and pairing helpers, MemBuf and the log.
#include "sync/engine/synceng.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "pim/common/dbutil.h"
#include "pim/common/md5hex.h"
#include "base/stdout.h"
#include "sync/engine/synccarry.h"
#include "sync/engine/syncdiff.h"
#include "sync/engine/syncmatch.h"

namespace {

int gInstances = 0;
SyncComparerSource gComparerSource = nullptr;

// A target's answer that refuses one change, not the run: anything but a
// broken link, a cancel, a failure of the client itself (its database,
// memory, handle) or an item it wrote and cannot tell where it is.
bool itemRefusal(int rc) {
    switch (rc) {
    case ERR_LINKLOST:
    case ERR_ENDED:
    case ERR_SYSTEM:
    case ERR_NOMEM:
    case ERR_BADTAG:
    case ERR_NOTOPEN:
    case ERR_NOREADBACK: return false;
    default: return rc < 0 && !NetUtil_isFaultErr(rc);
    }
}

// While a transfer keeps the map to itself, its steps go to the journal and
// a commit takes them into the map every so many steps, or when they fill
// so many bytes (items with pictures): counts, not time, so that the same
// run always leaves the same split between map and journal. A commit (map
// pages into the WAL, the journal emptied) costs about what fifty changes do
// between two in-memory stores; a next run reads a few MiB at most.
constexpr int kStepsPerCommit = 4096;
constexpr long long kJournalBytes = 4 << 20;
// The bytes of the items read ahead for one write to the journal, and one
// disk sync, at most; the changes it records are bounded only by the next
// commit of the map: quick changes (stores in memory, writes in place)
// share one sync per commit, where a disk sync costs what hundreds of them
// do. A step's record holds the map changes of the batch before it and
// takes 64: a batch whose changes made nearly as many ends early, its next
// change recorded anew.
constexpr size_t kBatchBytes = 1 << 20;
// The map changes one change may make (a write that moved its item drops
// the old pair and makes the new one).
constexpr size_t kPairsPerChange = 2;

// Owns a StrBuf made for one client call.
struct Text {
    StrBuf *sb;
    Text() : sb(StrBuf_new(SYNC_TEXT_SIZE)) {}
    ~Text() { StrBuf_delete(sb); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    std::string str() const { return sb && StrBuf_buf(sb) ? std::string(StrBuf_buf(sb)) : std::string(); }
};

// Owns a MemBuf made for one item.
struct Buf {
    AbsFile *af;
    explicit Buf(int cap) : af(MemBuf_new(cap, 0)) {}
    ~Buf() {
        if (af) MemBuf_delete(af);
    }
    Buf(const Buf &) = delete;
    Buf &operator=(const Buf &) = delete;
};

// One argument of a host-supplied format.
struct FmtArg {
    bool isText;
    long num;
    std::string text;
};

std::string sprintfTo(const std::string &spec, const FmtArg &a) {
    int n = a.isText ? snprintf(nullptr, 0, spec.c_str(), a.text.c_str()) : snprintf(nullptr, 0, spec.c_str(), a.num);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    if (a.isText)
        snprintf(out.data(), out.size(), spec.c_str(), a.text.c_str());
    else
        snprintf(out.data(), out.size(), spec.c_str(), a.num);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Formats a text of the host's dictionary that holds printf conversions,
// taking the arguments in order. Only %d/%i/%u (numbers) and %s (texts) are
// filled; any other conversion, or one that does not suit its argument, shows
// the argument's plain text, so a wrong dictionary entry cannot make the
// engine read what it was not given.
std::string formatHost(const std::string &fmt, const std::vector<FmtArg> &args, size_t limit) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < fmt.size() && strchr("-+ #0", fmt[j])) ++j;
        size_t widthAt = j;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
        if (j < fmt.size() && fmt[j] == '.') {
            ++j;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') ++j;
        }
        std::string spec = fmt.substr(i, j - i);
        // A width beyond what a status line shows is cut, never honoured.
        if (j - widthAt > 3) spec = fmt.substr(i, widthAt - i);
        while (j < fmt.size() && strchr("hlLqjzt", fmt[j])) ++j;
        if (j >= fmt.size() || next >= args.size()) {
            out.append(fmt, i, j < fmt.size() ? j + 1 - i : j - i);
            i = j;
            continue;
        }
        char conv = fmt[j];
        const FmtArg &a = args[next++];
        if (!a.isText && (conv == 'd' || conv == 'i' || conv == 'u'))
            out += sprintfTo(spec + "ld", a);
        else if (a.isText && conv == 's')
            out += sprintfTo(spec + "s", a);
        else
            out += a.isText ? a.text : std::to_string(a.num);
        i = j;
        if (out.size() > limit) break;
    }
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::string cut(const std::string &s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
std::string field(const char *f, size_t n) { return std::string(f, strnlen(f, n)); }

std::string deviceName(const SyncDevInfo &d) {
    std::string man = field(d.manufacture, sizeof d.manufacture);
    std::string name = man.empty() ? std::string() : man + " ";
    return cut(name + field(d.model, sizeof d.model), 127);
}

const char *dirName(int dir) { return dir == 0 ? "L2R" : "R2L"; }

} // namespace

int SyncEng_instances(void) { return gInstances; }

std::string SyncEng_dbPath(void) { return GetExeDir() + "/Database/sync_map.qdb"; }

void SyncEng::SetComparerSource(SyncComparerSource src) { gComparerSource = src; }

bool SyncEng::ReportDamage() { return ReportDamagedDb(db_->Db()); }

SyncEng::SyncEng(const std::string &dbPath) {
    ++gInstances;
    db_ = std::make_unique<SyncDB>(dbPath);
    if (db_->IsOpen()) Stdout_printf("Database Init OK\n");
}

SyncEng::~SyncEng() {
    if (open_) Disconnect();
    db_.reset();
    --gInstances;
}

// ---- host side -------------------------------------------------------------

bool SyncEng::Cancelled() { return host_.cancel && host_.cancel() != 0; }

std::string SyncEng::Translate(const char *key) {
    if (!host_.translate) return std::string();
    const char *t = host_.translate(key);
    return t ? std::string(t) : std::string();
}

void SyncEng::Notify(unsigned msg, intptr_t lParam) {
    if (host_.user && host_.notify) host_.notify(host_.user, msg, 0, lParam);
}

void SyncEng::SendText(const std::string &text) {
    if (!host_.user || !host_.alloc || !host_.notify) return;
    size_t size = text.size() + 10;
    char *buf = static_cast<char *>(host_.alloc(size));
    if (!buf) return;
    memset(buf, 0, size);
    memcpy(buf, text.data(), text.size());
    Notify(SYNC_MSG_TEXT, reinterpret_cast<intptr_t>(buf));
}

void SyncEng::SetSteps(int n) { Notify(SYNC_MSG_STEPS, n); }

void SyncEng::Tick() { Notify(SYNC_MSG_TICK, 0); }

void SyncEng::SetError(int e) {
    if (error_ == 0 && e != 0) error_ = e < 0 ? e : -e;
}

void SyncEng::OnProgress(void *self, int value) {
    SyncEng *eng = static_cast<SyncEng *>(self);
    if (!eng) return;
    if (value > 0)
        eng->SetSteps(value);
    else
        eng->Tick();
}

// ---- init, connect, disconnect ---------------------------------------------

int SyncEng::SyncInit(SyncClt *local, SyncClt *remote, const char *typeName) {
    if (!local || !remote) {
        Stdout_printf("Invalid Interface Pointer Passed In\n");
        return ERR_ARG;
    }
    if (open_) Disconnect();
    typeName_ = typeName ? typeName : "";
    dictKey_ = cut("Dict_" + typeName_, 31);
    objType_ = SyncClt_typeCode(typeName_.c_str());
    if (objType_ != SYNC_OBJ_VCALENDAR && objType_ != SYNC_OBJ_VCARD) return ERR_NOTSUPP;
    local_ = Side();
    remote_ = Side();
    local_.clt = local;
    remote_.clt = remote;
    error_ = 0;
    prefix_.clear();
    reselect_ = false;
    return SelectType();
}

int SyncEng::SelectType() {
    SyncClt *local = local_.clt, *remote = remote_.clt;
    int rc = local->setDataType(local, typeName_.c_str());
    if (rc < 0) return rc;
    rc = remote->setDataType(remote, typeName_.c_str());
    if (rc < 0) return rc;
    // Each side's field list goes to the other's null template, and the
    // engine keeps a copy: an edit carries over only what its store holds.
    for (Side *s : {&local_, &remote_}) {
        SyncClt *from = s->clt, *to = s == &local_ ? remote : local;
        VcfFieldList *list = nullptr;
        s->fields.clear();
        if (!from->getFieldInfo || from->getFieldInfo(from, &list) < 0) continue;
        if (list && list->rows && list->count > 0) s->fields.assign(list->rows, list->rows + list->count);
        if (to->setNullItemTemplate) to->setNullItemTemplate(to, list);
    }
    return rc;
}

void SyncEng::WatchProgress() {
    for (SyncClt *c : {local_.clt, remote_.clt})
        if (c && c->setProgressCallback) c->setProgressCallback(c, this, &SyncEng::OnProgress);
}

void SyncEng::SetCallbacks(const SyncHost &host) {
    host_ = host;
    WatchProgress();
}

int SyncEng::Connect() {
    SyncClt *l = local_.clt, *r = remote_.clt;
    if (!l || !r) {
        Stdout_printf("RECONCILER:\tInvalid Clients Interface Pointer!\n");
        return ERR_ARG;
    }
    SendText(Translate("sync_Prepare"));
    if (open_) return 0;
    if (Cancelled()) {
        Stdout_printf("User Canceled \n");
        return ERR_ENDED;
    }
    // A client may forget its data type, progress callback and peer's field
    // list when it is closed (the phone-side client does): set them up again
    // before reopening, as init did.
    if (reselect_) {
        int rc = SelectType();
        if (rc < 0) {
            Stdout_printf("RECONCILER:\tFailed to Select Data Type, retCode (%d)\n", rc);
            return rc;
        }
        WatchProgress();
        reselect_ = false;
    }
    int rc = l->open(l);
    if (rc < 0) {
        Stdout_printf("RECONCILER:\tFailed to Open Local Client, retCode (%d)\n", rc);
        return rc;
    }
    Stdout_printf("Connect Local Clients Success\n");
    if (Cancelled()) {
        l->close(l);
        Stdout_printf("UserCanceled\n");
        return ERR_ENDED;
    }
    rc = r->open(r);
    if (rc < 0) {
        Stdout_printf("RECONCILER:\tFailed to Open Remote Client, retCode (%d)\nClose Local Clients\n", rc);
        l->close(l);
        SetError(rc);
        return rc;
    }
    Stdout_printf("Connect Remote Clients Success\n");
    open_ = true;
    if (Cancelled()) {
        SetError(ERR_ENDED);
        r->close(r);
        l->close(l);
        Stdout_printf("User Canceled\n");
        open_ = false;
        return ERR_ENDED;
    }
    return 0;
}

void SyncEng::Disconnect() {
    if (!open_) return;
    SendText(Translate("sync_Disconn"));
    local_.clt->close(local_.clt);
    remote_.clt->close(remote_.clt);
    local_.log.clear();
    remote_.log.clear();
    Stdout_printf("Disconnect Clients\n");
    open_ = false;
    reselect_ = true;
}

// ---- run and mode decision -------------------------------------------------

bool SyncEng::LoadChangeLog(Side &s) {
    s.log.clear();
    Buf sink(2048);
    Text sn, did;
    if (!sink.af || !sn.sb || !did.sb) return false;
    // A log of thousands of records would otherwise be copied again at every
    // 16-byte step of growth.
    MemBuf_ctrlDoubleExpand(sink.af, 1);
    auto load = [&](const std::string &since) {
        MemBuf_clear(sink.af);
        return s.clt->getChangeLog(s.clt, since.c_str(), sn.sb, did.sb, &s.maxRec, &s.usedRec, &s.complete, sink.af);
    };
    // A change counter no log gives out (negative, beyond 63 bits, or text
    // that only starts with digits), kept in a map that was tampered with or
    // damaged: neither read as a number nor failing every run for good.
    const bool unreadable = s.anchType == SYNC_ANCH_CC && SyncClt_anchorParse(s.lastAnchor.c_str(), nullptr) != ERR_OK;
    int rc = unreadable ? ERR_ARG : load(s.lastAnchor);
    if (rc == ERR_ARG || rc == ERR_RANGE) {
        const bool fromStart = s.lastAnchor.empty() || s.lastAnchor == "0";
        if (!unreadable && fromStart) return false;
        // The log is read from where the client stands now and taken as one
        // that does not reach back: a full comparison keeps the known pairs,
        // and the anchors it stores replace the refused one.
        Stdout_printf("Anchor \"%s\" of %s (%s) refused, Semi Slow Sync will be executed\n", s.lastAnchor.c_str(),
                      s.name.c_str(), s.sn.c_str());
        std::string now = "0";
        Text cur;
        if (s.clt->getAnchor && cur.sb && s.clt->getAnchor(s.clt, cur.sb) >= 0 &&
            (s.anchType != SYNC_ANCH_CC || SyncClt_anchorParse(cur.str().c_str(), nullptr) == ERR_OK))
            now = cur.str();
        s.lastAnchor = now;
        rc = load(now);
        if (rc >= 0) {
            MemBuf_clear(sink.af);
            s.complete = 0;
        }
    }
    if (rc < 0) return false;
    s.did = did.str();
    SyncChg_decode(MemBuf_buf(sink.af), static_cast<size_t>(MemBuf_len(sink.af)), s.log);
    return true;
}

void SyncEng::Run() {
    if (!open_ && Connect() < 0) {
        SetError(ERR_LINKLOST);
        return;
    }
    for (Side *s : {&local_, &remote_}) {
        s->kept.clear();
        s->refused.clear();
        s->through.clear();
    }
    SendText(Translate("sync_Prepare"));
    SetSteps(2);
    if (!ReadDevices() || !ReadPairState() || !LoadChangeLogs()) return;
    ChooseMode();
}

// Who the two sides are: their names, serials and models.
bool SyncEng::ReadDevices() {
    SendText(Translate("sync_GetDevInf"));
    SyncDevInfo li, ri;
    memset(&li, 0, sizeof li);
    memset(&ri, 0, sizeof ri);
    if (local_.clt->getDevInfo(local_.clt, &li) < 0) {
        SetError(ERR_SYSTEM);
        return false;
    }
    Tick();
    if (remote_.clt->getDevInfo(remote_.clt, &ri) < 0) {
        SetError(ERR_SYSTEM);
        return false;
    }
    local_.name = deviceName(li);
    remote_.name = deviceName(ri);
    local_.sn = field(li.sn, sizeof li.sn);
    remote_.sn = field(ri.sn, sizeof ri.sn);
    local_.model = field(li.model, sizeof li.model);
    remote_.model = field(ri.model, sizeof ri.model);
    if (!db_->IsOpen()) {
        Stdout_printf("Sync Map Database Not Open\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    return true;
}

// What the map keeps of the pair: the anchors of its last run, each side's
// anchor type, and the plan of a run cut short.
bool SyncEng::ReadPairState() {
    db_->GetLastAccAnchor(local_.sn, remote_.sn, local_.lastAnchor, remote_.lastAnchor, objType_);
    // Anchors "0" on both sides: no comparison of this pair ever completed.
    neverCompleted_ = local_.lastAnchor == "0" && remote_.lastAnchor == "0";
    for (Side *s : {&local_, &remote_}) {
        s->anchType = db_->GetAnchType(s->sn, objType_);
        s->clt->setAnchorType(s->clt, s->anchType);
    }
    // A run cut short left its plan: what it had to send is in the plan, so
    // the logs are read from where the plan was made. The steps it logged
    // after its last commit are brought in first.
    if (!db_->Replay()) {
        Stdout_printf("Replay Sync Steps Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    // A plan that cannot be read is no missing plan: the run would drop it.
    const int planRead = db_->LoadPlan(local_.sn, remote_.sn, objType_, plan_);
    if (planRead < 0) {
        Stdout_printf("Read Sync Plan Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    hasPlan_ = planRead == 1;
    landings_.clear();
    if (hasPlan_) {
        local_.lastAnchor = plan_.anchor[0];
        remote_.lastAnchor = plan_.anchor[1];
    }
    return true;
}

bool SyncEng::LoadChangeLogs() {
    SendText(Translate("sync_GetChgLog"));
    SetSteps(2);
    struct LoadStep {
        Side *side;
        const char *failed, *loaded;
    };
    const LoadStep steps[] = {{&local_, "Local Local changeLogs Failed\n", "Load Local Changelogs  Success\n"},
                              {&remote_, "", "Load Remote Changelogs  Success\n"}};
    for (const LoadStep &st : steps) {
        if (!LoadChangeLog(*st.side)) {
            Stdout_printf("%s", st.failed);
            local_.log.clear();
            remote_.log.clear();
            SetError(ERR_SYSTEM);
            Stdout_printf("Load Remote Change Logs Failed\n");
            return false;
        }
        Stdout_printf("%s", st.loaded);
        Tick();
    }
    return true;
}

// The DIDs of a slow sync or of a changed change log are stored with the
// anchors of the comparison that rebuilds the pairing: stored early, a
// failed or cancelled comparison would be followed by a fast sync from
// anchor "0" that adds every logged item again on both sides. A changed
// DID is looked at before anything else: pairs made against another
// incarnation of a log are void, whatever the logs say.
void SyncEng::ChooseMode() {
    std::string ldid = db_->GetDID(local_.sn, objType_);
    std::string rdid = db_->GetDID(remote_.sn, objType_);
    storeDids_ = false;
    if (ldid.empty() || rdid.empty()) {
        Stdout_printf("Last Access DID with EMPTY Value, Slow-Sync will be executed\n");
        prefix_ = Translate("sync_SyncSlow") + " ";
        storeDids_ = true;
        SlowSync();
    } else if (local_.did != ldid || remote_.did != rdid) {
        Stdout_printf("DID not match with Last Access DID , Semi Slow Sync will be excuted\nRemove Old Sync Map\n");
        db_->RemovePair(local_.sn, remote_.sn, objType_);
        hasPlan_ = false;
        prefix_ = Translate("sync_SyncSemi") + " ";
        storeDids_ = true;
        FullCompare();
    } else if (hasPlan_ || local_.complete == 0 || remote_.complete == 0 || neverCompleted_) {
        if (hasPlan_ || (neverCompleted_ && local_.complete != 0 && remote_.complete != 0))
            Stdout_printf("Last Comparison Not Completed, Semi Slow Sync will be excuted\n");
        prefix_ = Translate("sync_SyncSemi") + " ";
        FullCompare();
    } else {
        Stdout_printf("Fast-Sync will be excuted\n");
        prefix_ = Translate("sync_SyncFast") + " ";
        FastSync();
    }
}

// ---- fast sync -------------------------------------------------------------

void SyncEng::GetAnchors(std::string &local, std::string &remote) {
    // A client that could not tell its anchor leaves the one known before:
    // its empty answer stored would read back as "0" and resend its whole log.
    for (Side *s : {&local_, &remote_}) {
        if (!s->clt->getAnchor) continue;
        Text t;
        if (s->clt->getAnchor(s->clt, t.sb) < 0) continue;
        (s == &local_ ? local : remote) = t.str();
        unsettled_ &= s == &local_ ? ~SYNC_CHANGED_LOCAL : ~SYNC_CHANGED_REMOTE;
    }
}

// The anchors a target gave for the changes it took go into the record that
// follows (the journal's batch, the map's step), which a power cut keeps: a
// target written since is asked for its anchor first, which a client that
// keeps its change log on this PC answers once the log's rows are on the
// disk. Else a power cut could leave an anchor the log no longer reaches,
// and the log would give its Ids again to other changes.
void SyncEng::SettleLogs() {
    for (Side *s : {&local_, &remote_}) {
        const int bit = s == &local_ ? SYNC_CHANGED_LOCAL : SYNC_CHANGED_REMOTE;
        if (!(unsettled_ & bit) || !s->clt->getAnchor) continue;
        Text t;
        const int rc = t.sb ? s->clt->getAnchor(s->clt, t.sb) : ERR_NOMEM;
        // A client that cannot tell its anchor now is asked again before
        // the next record; the run goes on, as it does without the anchor.
        if (rc < 0)
            Stdout_printf("Change Log of %s Not Made Durable: RetCode :%4d\n", s->name.c_str(), rc);
        else
            unsettled_ &= ~bit;
    }
}

bool SyncEng::FastSync() {
    if (!db_->OpenMap(local_.sn, remote_.sn, objType_)) {
        Stdout_printf("Open SyncMap Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    prefix_ = Translate("sync_SyncFast") + " ";
    changeMask_ = 0;
    if (!LoadRefused(true)) {
        Stdout_printf("Load Refused Changes Failed\n");
        SetError(ERR_SYSTEM);
        db_->CloseMap();
        return false;
    }
    bases_.clear();
    SyncChg_reduce(local_.log, local_.anchType);
    SyncChg_reduce(remote_.log, remote_.anchType);
    batch_ = db_->Begin();
    bool ok = Conclude(TransferChanges(),
                       "DataExchange Success, But Store Last AccAnchor Failed , Operation Will Redo Next Time\n");
    db_->CloseMap();
    Stdout_printf(ok ? "Sync Success \n" : "Sync Failed\n");
    return ok;
}

// ---- the plan and its steps ------------------------------------------------

bool SyncEng::SavePlan() {
    plan_ = SyncPlan();
    plan_.anchor[0] = plan_.echo[0] = local_.curAnchor;
    plan_.anchor[1] = plan_.echo[1] = remote_.curAnchor;
    for (Dir d : {L2R, R2L}) {
        const Side &src = Src(d);
        for (size_t i = 0; i < src.log.size(); ++i)
            if (src.skip.empty() || !src.skip[i])
                plan_.ops.push_back({d == L2R ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE, src.log[i].action, src.log[i].uid});
    }
    planPos_ = 0;
    // A plan with nothing to send is not stored: a run that changes nothing
    // writes nothing. (One that replaces a cut-short run's plan is.)
    if (plan_.ops.empty() && !hasPlan_) return true;
    hasPlan_ = false; // from here on the plan is this run's own
    planSaved_ = db_->SavePlan(plan_);
    return planSaved_;
}

// Makes the changes done so far, their pairs and how far the plan got
// durable, with the change that goes out next when there is one.
bool SyncEng::CommitBatch(const SyncSent *next) {
    SettleLogs();
    bool ok = batch_ && db_->MarkPlan(planPos_, local_.curAnchor, remote_.curAnchor, next) && db_->Commit(*batch_);
    batch_.reset(); // what did not commit is rolled back before the next batch begins
    batch_ = db_->Begin();
    if (!ok) {
        Stdout_printf("Store Sync Progress Failed\n");
        SetError(ERR_SYSTEM);
    }
    return ok;
}

// The end of a transfer: when it went through, the pairs made and how far
// the plan got are committed together with the new anchors (and a slow
// sync's DIDs), which replace the plan: one disk sync ends the run, and a
// power cut keeps both or neither. Anchors that cannot be stored are undone
// alone, leaving the plan with what was done for the next run to finish, as
// does a transfer that did not go through.
bool SyncEng::Conclude(bool ok, const char *anchorFailed) {
    if (!batch_) return false;
    if (!ok) {
        // Nothing was sent before this run's plan was stored: then there is
        // nothing to keep (and a cut-short run's plan stays as it was).
        if (planSaved_) SettleLogs();
        if (planSaved_ && db_->MarkPlan(planPos_, local_.curAnchor, remote_.curAnchor)) db_->Commit(*batch_);
        batch_.reset();
        return false;
    }
    SettleLogs();
    const bool marked = !planSaved_ || db_->MarkPlan(planPos_, local_.curAnchor, remote_.curAnchor);
    const bool stored = marked && StoreAnchors();
    const bool done = marked && db_->Commit(*batch_);
    batch_.reset();
    if (!done) {
        Stdout_printf("Store Sync Progress Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    if (!stored) {
        SetError(ERR_SYSTEM);
        Stdout_printf("%s", anchorFailed);
        return false;
    }
    return true;
}

// The anchors the clients give now, the pairs' bases and a slow sync's DIDs
// in place of the plan, inside the transaction that ends the run: all of it,
// or on a failure none of it.
bool SyncEng::StoreAnchors() {
    auto txn = db_->Begin();
    GetAnchors(local_.lastAnchor, remote_.lastAnchor);
    bool stored =
        txn && txn->ok() && db_->SetLastAccAnchor(local_.sn, remote_.sn, local_.lastAnchor, remote_.lastAnchor, objType_);
    // The pairs' bases go with the anchors: an edit is what changed since
    // the state both sides held when these anchors were read.
    for (size_t i = 0; stored && i < bases_.size(); ++i)
        stored = db_->SetBases(bases_[i].local, bases_[i].remote, bases_[i].localBase, bases_[i].remoteBase,
                               bases_[i].row);
    bases_.clear();
    if (stored && storeDids_) {
        Stdout_printf("Store DID into Database\n");
        stored = db_->SetDID(local_.sn, local_.did, objType_) && db_->SetDID(remote_.sn, remote_.did, objType_);
        if (!stored) Stdout_printf("Store DID Failed\n");
    }
    return stored && StoreRefused() && db_->DropPlan() && db_->Commit(*txn);
}

bool SyncEng::LoadRefused(bool intoLog) {
    std::vector<std::pair<std::string, int>> rows;
    for (Side *s : {&local_, &remote_}) {
        if (!db_->Refused(s->sn, rows)) return false;
        std::unordered_set<std::string> logged;
        if (intoLog && !rows.empty())
            for (const SyncChange &c : s->log) logged.insert(c.uid);
        for (const auto &[uid, action] : rows) {
            s->kept[uid] = action;
            if (!intoLog || logged.count(uid)) continue;
            SyncChange c;
            c.action = action;
            c.uid = uid;
            s->log.push_back(std::move(c));
        }
    }
    return true;
}

// With the run's anchors: what got through is offered no more (what was
// refused was kept as it was refused).
bool SyncEng::StoreRefused() {
    for (Side *s : {&local_, &remote_}) {
        std::unordered_set<std::string> again;
        for (const auto &r : s->refused) again.insert(r.first);
        for (const std::string &uid : s->through)
            if (s->kept.count(uid) && !again.count(uid) && !db_->DropRefused(s->sn, uid)) return false;
    }
    return true;
}

bool SyncEng::ResolveConflicts() {
    local_.skip.assign(local_.log.size(), 0);
    remote_.skip.assign(remote_.log.size(), 0);
    SyncChgIndex ridx(remote_.log);
    auto markSkipped = [&](const std::string &uid) {
        int at = ridx.first(uid);
        if (at >= 0) remote_.skip[at] = 1;
    };
    known_.assign(local_.log.size(), KnownPair());
    for (size_t i = 0; i < local_.log.size(); ++i) {
        const SyncChange &rec = local_.log[i];
        KnownPair &known = known_[i];
        db_->LookupPair(SYNCDB_DIR_LOCAL, rec.uid, known.pair);
        known.version = db_->MapVersion();
        const std::string ruid = known.pair.other;
        int kind = SyncChg_conflictKind(rec, ruid, remote_.log, ridx);
        if (kind == SYNC_KIND_AGREE) {
            db_->DeleteMap(SYNCDB_DIR_LOCAL, rec.uid, ruid);
            markSkipped(ruid);
            local_.skip[i] = 1;
            continue;
        }
        kind = FieldKind(rec.uid, ruid, kind);
        if (kind == SYNC_KIND_NONE) {
            if (Cancelled()) {
                SetError(ERR_ENDED);
                Stdout_printf("User Cancled\n");
                return false;
            }
            continue;
        }
        if (policy_ == -1)
            policy_ = host_.conflict ? host_.conflict(local_.name.c_str(), remote_.name.c_str()) : SYNC_CONFLICT_SKIP;
        switch (policy_) {
        case SYNC_CONFLICT_SKIP:
            markSkipped(ruid);
            local_.skip[i] = 1;
            if (kind != SYNC_KIND_CHG_CHG) db_->DeleteMap(SYNCDB_DIR_LOCAL, rec.uid, ruid);
            break;
        case SYNC_CONFLICT_LOCAL:
            if (kind == SYNC_KIND_CHG_DEL) db_->DeleteMap(SYNCDB_DIR_LOCAL, rec.uid, ruid);
            markSkipped(ruid);
            if (Cancelled()) {
                SetError(ERR_ENDED);
                Stdout_printf("User Cancled\n");
                return false;
            }
            break;
        case SYNC_CONFLICT_REMOTE:
            if (kind == SYNC_KIND_DEL_CHG) db_->DeleteMap(SYNCDB_DIR_LOCAL, rec.uid, ruid);
            local_.skip[i] = 1;
            break;
        case SYNC_CONFLICT_CANCEL:
            Stdout_printf("User Canceled \n");
            SetError(ERR_ENDED);
            return false;
        default:
            // Not an answer the host may give: stop before anything is sent.
            Stdout_printf("Invalid Conflict Policy %d\n", policy_);
            SetError(ERR_ARG);
            return false;
        }
    }
    return true;
}

bool SyncEng::TransferChanges() { return Transfer(nullptr, nullptr); }

bool SyncEng::TransferItems(const ItemList &local, const ItemList &remote) { return Transfer(&local, &remote); }

// A fast sync's changes (read from the clients) or a full comparison's (from
// the lists): conflicts first, then the plan is committed with the pairing
// made so far before the first change is sent.
bool SyncEng::Transfer(const ItemList *local, const ItemList *remote) {
    if (Cancelled()) {
        Stdout_printf("User Canceled\n");
        SetError(ERR_ENDED);
        return false;
    }
    local_.curAnchor = local_.lastAnchor;
    remote_.curAnchor = remote_.lastAnchor;
    GetAnchors(local_.curAnchor, remote_.curAnchor);
    policy_ = -1;
    written_[0].clear();
    written_[1].clear();
    local_.skip.clear();
    remote_.skip.clear();
    planSaved_ = false;
    if (!batch_ || !ResolveConflicts()) return false;
    for (int k = 0; k < 2; ++k) {
        changed_[k].clear();
        for (const SyncChange &c : (k == 0 ? local_ : remote_).log)
            if (SyncChg_isChange(c.action)) changed_[k].insert(c.uid);
    }
    // A plan with nothing to send needs no disk sync of its own (nor a row:
    // SavePlan stores none): the commit that ends the run takes what there
    // is, and the phases only count their records.
    const bool saved = SavePlan();
    const bool sends = !plan_.ops.empty();
    if (!saved || (sends && !CommitBatch())) {
        Stdout_printf("Store Sync Plan Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    if (!sends) return TransferPhase(L2R, local) && TransferPhase(R2L, remote);
    // No other connection has a say in the map while the changes go out:
    // when none has it open, it is kept for the transfer alone and each
    // change is recorded in the journal beside it, the map committed only
    // now and then; the transaction that ends the run gives it back. Shared,
    // the map takes a commit before each change.
    batch_.reset();
    bool held = db_->Hold();
    journaled_ = held && db_->StartJournal();
    steps_ = 0;
    batch_ = db_->Begin();
    bool ok = batch_ && TransferPhase(L2R, local) && TransferPhase(R2L, remote);
    if (journaled_) db_->StopJournal();
    journaled_ = false;
    if (held) db_->Share();
    return ok;
}

// How many changes the next record may hold: one when it is a commit of
// the map (the journal is not taken, or its share of steps or bytes is
// full), else as many as fit before that commit.
size_t SyncEng::BatchRoom() const {
    if (!journaled_ || steps_ + 1 >= kStepsPerCommit || db_->JournalBytes() >= kJournalBytes) return 1;
    return static_cast<size_t>(kStepsPerCommit - 1 - steps_);
}

// Makes the change that goes out next durable before it does, with all
// before it: a step in the journal, with the changes after it recorded
// ahead when BatchRoom allowed them, or a commit of the map with the first
// alone (then the others are recorded at their turn).
bool SyncEng::RecordSteps(std::vector<SyncSent> &batch) {
    SettleLogs();
    if (journaled_ && steps_ + 1 < kStepsPerCommit && db_->JournalBytes() < kJournalBytes) {
        steps_ += static_cast<int>(batch.size());
        if (db_->LogSteps(planPos_, local_.curAnchor, remote_.curAnchor, batch)) return true;
        Stdout_printf("Journal Sync Step Failed, Committing Each Step\n");
        db_->StopJournal();
        journaled_ = false;
    }
    steps_ = 0;
    return CommitBatch(&batch[0]);
}

// A change made ready to go out: where it goes (empty: an insert) and what
// it carries (null: a removal).
struct SyncEng::Outgoing {
    size_t at = 0; // in the source's log
    std::string target;
    SyncMapPair pair; // the map's pair of the source's item, with its bases
    AbsFile *item = nullptr;
    std::unique_ptr<Buf> read;
    bool missing = false;  // not in the list a full comparison made
    int rc = 0;            // the source's answer when its item could not be read
    bool recorded = false; // recorded ahead with the step of a change before it
    bool sends() const { return item || !target.empty(); }
};

// One direction's transfer: its source, the items a full comparison listed
// (null: read from the source) and the changes made ready ahead of their turn.
struct SyncEng::Phase {
    Dir dir;
    const ItemList *items;
    std::unordered_map<std::string, size_t> byUid;
    std::deque<Outgoing> ready;
};

void SyncEng::PrepareChange(Phase &ph, size_t i, Outgoing &o) {
    Side &src = Src(ph.dir);
    const SyncChange &rec = src.log[i];
    o.at = i;
    // The pair's bases come with it: a change of a contact carries what
    // its side changed since them. A local change's pair was looked up for
    // the conflict check; unless the map changed since, it is as it was.
    const bool known = ph.dir == L2R && i < known_.size() && known_[i].version == db_->MapVersion();
    if (known)
        o.pair = known_[i].pair;
    else
        db_->LookupPair(ph.dir == L2R ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE, rec.uid, o.pair);
    o.target = o.pair.other;
    if (!SyncChg_isChange(rec.action)) return;
    // An item the other phase wrote in this run is no longer as it was
    // listed: it is read as it is now.
    if (ph.items && !written_[ph.dir == L2R ? 0 : 1].count(rec.uid)) {
        auto it = ph.byUid.find(rec.uid);
        o.missing = it == ph.byUid.end();
        if (!o.missing) o.item = (*ph.items)[it->second].data;
        return;
    }
    o.read = std::make_unique<Buf>(1024);
    o.rc = o.read->af ? src.clt->read(src.clt, rec.uid.c_str(), o.read->af) : ERR_NOMEM;
    if (o.rc >= 0) o.item = o.read->af;
}

// The changes after the one about to go out that its step records ahead:
// each sent in turn, with nothing between them that changes the map but
// their own results, none of an item twice, nor two to one identifier on
// the target's side. An insert's copy gets its identifier only when the
// target answers: a run cut short is followed there by identity, in the
// order the target made its new items.
void SyncEng::GatherBatch(Phase &ph, const Outgoing &first, std::vector<SyncSent> &batch) {
    const Side &src = Src(ph.dir);
    ph.ready.clear();
    const size_t room = BatchRoom();
    std::unordered_set<std::string> uids = {src.log[first.at].uid}, targets;
    if (!first.target.empty()) targets.insert(first.target);
    size_t bytes = batch[0].item.size();
    // A target whose change log keeps so many entries keeps those of a batch
    // cut short for the next run to follow, with room for as many of its
    // user's changes after: an insert or a removal makes one entry, a write
    // two where the store replaces by adding and removing.
    const int keeps = Dst(ph.dir).maxRec;
    auto entriesOf = [](const Outgoing &o) { return o.item && !o.target.empty() ? 2 : 1; };
    const long logRoom = keeps > 0 ? std::max(2, keeps / 2) : -1;
    long entries = entriesOf(first);
    // The map changes the batch makes go into the next step's record, which
    // holds SyncJournal::kMaxPairs: an insert or a removal makes one, a write
    // in place none. Gathering beyond that would read and record items the
    // batch ends before (a write that moves its item is caught at its turn).
    auto pairsOf = [](const Outgoing &o) { return o.target.empty() || !o.item ? size_t{1} : size_t{0}; };
    size_t pairs = pairsOf(first);
    for (size_t j = first.at + 1; batch.size() < room && bytes < kBatchBytes && j < src.log.size(); ++j) {
        if (!src.skip.empty() && src.skip[j]) continue;
        Outgoing o;
        PrepareChange(ph, j, o);
        // A source that could not give its item ahead fails the run at that
        // item's turn, as it would have then.
        if (o.rc < 0) {
            ph.ready.push_back(std::move(o));
            break;
        }
        if (o.missing || !o.sends()) break;
        if (uids.count(src.log[j].uid) || (!o.target.empty() && targets.count(o.target))) break;
        entries += entriesOf(o);
        if (logRoom > 0 && entries > logRoom) break;
        pairs += pairsOf(o);
        if (pairs + kPairsPerChange > SyncJournal::kMaxPairs) break;
        SyncSent next;
        next.op = planPos_ + static_cast<long>(batch.size());
        next.target = o.target;
        if (o.item) next.item = SyncClt_itemText(o.item);
        bytes += next.item.size();
        batch.push_back(std::move(next));
        o.recorded = true;
        uids.insert(src.log[j].uid);
        if (!o.target.empty()) targets.insert(o.target);
        ph.ready.push_back(std::move(o));
    }
}

// The change at i made ready: the one gathered ahead, or read now.
void SyncEng::TakeChange(Phase &ph, size_t i, Outgoing &cur) {
    if (!ph.ready.empty() && ph.ready.front().at == i) {
        cur = std::move(ph.ready.front());
        ph.ready.pop_front();
        return;
    }
    ph.ready.clear();
    PrepareChange(ph, i, cur);
}

// Whether the change at i goes out: 1 it does, 0 it is passed over (done),
// -1 the run fails.
int SyncEng::CheckChange(Phase &ph, size_t i, const Outgoing &cur) {
    Side &src = Src(ph.dir);
    const SyncChange &rec = src.log[i];
    if (SyncChg_isChange(rec.action) && ph.items) {
        Stdout_printf("get Item %s\n", rec.uid.c_str());
        if (!cur.missing) return 1;
        Stdout_printf("getItemFromList Failed, return NULL\n");
        Stdout_printf("Source Data Null\n");
        return 0;
    }
    if (cur.rc >= 0) return 1;
    if (src.kept.count(rec.uid) && rec.anchor.empty()) {
        // A refused change offered again whose item its side no longer has.
        Stdout_printf("Refused change of %s: the item is gone\n", rec.uid.c_str());
        src.through.insert(rec.uid);
        return 0;
    }
    Stdout_printf(ph.dir == L2R ? "Read Data From LocalClient Failed\n " : "Read From Remote Client Failed\n");
    SetError(ERR_SYSTEM);
    Stdout_printf("TransItem Failed\n");
    return -1;
}

// What goes out is durable before it does, together with everything done
// before it: a run killed while it is out leaves the next one the target it
// went to and the text it carried to look for. A batch whose map changes
// nearly fill a step's record ends here.
bool SyncEng::RecordChange(Phase &ph, Outgoing &cur) {
    if (cur.recorded && journaled_ && db_->PairRoom() < kPairsPerChange) cur.recorded = false;
    if (!cur.sends() || cur.recorded) return true;
    std::vector<SyncSent> batch(1);
    batch[0].op = planPos_;
    batch[0].target = cur.target;
    if (cur.item) batch[0].item = SyncClt_itemText(cur.item);
    GatherBatch(ph, cur, batch);
    if (!RecordSteps(batch)) return false;
    // Committed alone: the others are recorded at their turn.
    if (!journaled_)
        for (Outgoing &o : ph.ready) o.recorded = false;
    return true;
}

bool SyncEng::TransferPhase(Dir dir, const ItemList *items) {
    Side &src = Src(dir);
    SetSteps(static_cast<int>(src.log.size()));
    std::string base = Translate("sync_Processing") + " " + src.name + " " + Translate("sync_ChgLog");
    std::string countFmt = Translate("sync_CountStrFmt");
    Phase ph{dir, items, {}, {}};
    if (items)
        for (size_t k = 0; k < items->size(); ++k) ph.byUid.emplace((*items)[k].uid, k);
    const long total = static_cast<long>(src.log.size());
    for (size_t i = 0; i < src.log.size(); ++i) {
        const SyncChange &rec = src.log[i];
        Tick();
        SendText(base + formatHost(countFmt, {{false, static_cast<long>(i) + 1, {}}, {false, total, {}}}, 31));
        if (!src.skip.empty() && src.skip[i]) continue;
        Outgoing cur;
        TakeChange(ph, i, cur);
        const int goes = CheckChange(ph, i, cur);
        if (goes < 0) return false;
        if (goes == 0) {
            ++planPos_;
            continue;
        }
        if (!RecordChange(ph, cur)) return false;
        const size_t refusedBefore = src.refused.size();
        if (!ApplyChange(rec.action, dir, rec.uid, cur.target, cur.item, Dst(dir).curAnchor, Dst(dir).anchType,
                         &cur.pair)) {
            SetError(ERR_SYSTEM);
            Stdout_printf("TransItem Failed\n");
            return false;
        }
        // Only a change refused before has a row to drop once it got through.
        if (src.refused.size() == refusedBefore && src.kept.count(rec.uid)) src.through.insert(rec.uid);
        ++planPos_;
        if (!rec.anchor.empty()) src.lastAnchor = rec.anchor;
        cur.read.reset();
        if (Cancelled()) {
            SetError(ERR_ENDED);
            Stdout_printf(dir == L2R ? "User Cancled\n" : "User Canceled\n");
            return false;
        }
    }
    return true;
}

// A pair that cannot be stored would have the item added again next time:
// the run stops there. A new pair whose bases are known as it is made
// (bases: the source's, the target's) has them in its row from the start.
bool SyncEng::StorePair(int mapDir, const std::string &src, const std::string &dst, const std::string *bases) {
    const bool local = mapDir == SYNCDB_DIR_LOCAL;
    if (bases ? db_->InsertMap(mapDir, src, dst, bases[local ? 0 : 1], bases[local ? 1 : 0])
              : db_->InsertMap(mapDir, src, dst))
        return true;
    Stdout_printf("Store Pair Failed: %s\n", src.c_str());
    SetError(ERR_SYSTEM);
    return false;
}

bool SyncEng::ApplyChange(int action, Dir dir, const std::string &srcUid, std::string &dstUid, AbsFile *item,
                          std::string &dstAnchor, int dstAnchType, const SyncMapPair *pair) {
    Stdout_printf("ApplyChange: action %d %s src %s dst %s\n", action, dirName(dir), srcUid.c_str(), dstUid.c_str());
    SyncClt *t = Dst(dir).clt;
    const int mapDir = dir == L2R ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    const int bit = dir == L2R ? SYNC_CHANGED_REMOTE : SYNC_CHANGED_LOCAL;
    long long cc = dstAnchType == SYNC_ANCH_CC ? SyncClt_anchorValue(dstAnchor.c_str()) : 0;
    int maxCc = cc > 0x7fffffff ? 0x7fffffff : cc < 0 ? 0 : static_cast<int>(cc);
    Text newAnchor, newUid;
    if (!newAnchor.sb || !newUid.sb) return false;
    auto refused = [&](const char *op, int rc) {
        Stdout_printf("%s Failed : RetCode :%4d\n", op, rc);
        if (!itemRefusal(rc)) {
            SetError(rc);
            return false;
        }
        // The target refused this one change (a phone's ERROR to one entry, a
        // card cut off on its way): the run goes on with the others and says
        // so at its end; the change is offered again next run.
        SetError(ERR_REFUSED);
        Stdout_printf("Change of %s refused (%d), kept for the next run:\n%s\n", srcUid.c_str(), rc,
                      item ? SyncClt_itemText(item).c_str() : "(a removal)");
        Src(dir).refused.emplace_back(srcUid, action);
        // Kept with the steps that follow it, not with the run's anchors: a
        // run killed later leaves the mark, else its end would pass over
        // the change for good.
        if (db_->KeepRefused(Src(dir).sn, srcUid, action)) return true;
        Stdout_printf("Keep Refused Change Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    };

    if (SyncChg_isChange(action)) {
        if (!item) return false;
        AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
        if (!dstUid.empty()) {
            Carried carried;
            // A pair looked up for another target (the map changed since) is read again.
            if (pair && pair->other != dstUid) pair = nullptr;
            const int64_t row = pair ? pair->row : 0;
            int rc = Carry(dir, srcUid, dstUid, item, pair, carried);
            if (carried.stopped) return false;
            if (rc < 0) return refused("Read Target", rc);
            if (!carried.write) {
                Stdout_printf("Target Holds The Change Already\n");
                NoteBases(dir, srcUid, dstUid, carried.srcBase, carried.dstBase, row);
                return true;
            }
            const std::string &text = carried.text;
            Buf carry(static_cast<int>(text.size()) + 1);
            AbsFile *out = item;
            if (!text.empty() && carry.af &&
                AbsFile_write(carry.af, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size())) {
                AbsFile_seek(carry.af, 0, ABSFILE_SEEK_SET);
                out = carry.af;
            }
            AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
            rc = t->write(t, dstUid.c_str(), maxCc, out, newAnchor.sb, newUid.sb);
            if (rc < 0) return refused("Write", rc);
            changeMask_ |= bit;
            unsettled_ |= bit;
            dstAnchor = newAnchor.str();
            // A client that leaves the new identifier empty kept the old one.
            std::string moved = newUid.str();
            if (!moved.empty() && moved != dstUid) {
                db_->DeleteMap(mapDir, srcUid, dstUid);
                dstUid = moved;
                if (!StorePair(mapDir, srcUid, moved)) return false;
            }
            NoteBases(dir, srcUid, dstUid, carried.srcBase, carried.dstBase, row);
            written_[dir == L2R ? 1 : 0].insert(dstUid);
            Stdout_printf("Write OK\n");
            return true;
        }
        int rc = t->insert(t, item, newUid.sb, newAnchor.sb);
        if (rc < 0) return refused("Insert", rc);
        changeMask_ |= bit;
        unsettled_ |= bit;
        dstUid = newUid.str();
        dstAnchor = newAnchor.str();
        std::string bases[2];
        const bool based = objType_ == SYNC_OBJ_VCARD;
        if (based) InsertedBases(dir, item, bases);
        if (!StorePair(mapDir, srcUid, dstUid, based ? bases : nullptr)) return false;
        Stdout_printf("Insert OK\n");
        return true;
    }
    if (SyncChg_isDelete(action)) {
        if (dstUid.empty()) {
            Stdout_printf("Remove Record Not Existed\n");
            return true;
        }
        int rc = t->remove(t, dstUid.c_str(), maxCc, newAnchor.sb);
        if (rc < 0) return refused("Remove", rc);
        db_->DeleteMap(mapDir, srcUid, dstUid);
        changeMask_ |= bit;
        unsettled_ |= bit;
        dstAnchor = newAnchor.str();
        Stdout_printf("Remove %s OK\n", dstUid.c_str());
        return true;
    }
    return false;
}

void SyncEng::NoteBases(Dir dir, const std::string &srcUid, const std::string &dstUid, const std::string &srcBase,
                        const std::string &dstBase, int64_t row) {
    if (dir == L2R)
        bases_.push_back({srcUid, dstUid, srcBase, dstBase, row});
    else
        bases_.push_back({dstUid, srcUid, dstBase, srcBase, row});
}

// An inserted card's bases (the source's, the target's): the card as each
// store keeps it.
void SyncEng::InsertedBases(Dir dir, AbsFile *item, std::string bases[2]) {
    SyncDiffCard card;
    VcfItems_read(item, card);
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    const VcfFieldList sf = Src(dir).fieldList(), df = Dst(dir).fieldList();
    const bool srcRows = !Src(dir).fields.empty(), dstRows = !Dst(dir).fields.empty();
    bases[0] = SyncDiff_base(card, srcRows ? &sf : nullptr);
    // Two stores that keep every field as given keep one base.
    bases[1] = srcRows || dstRows ? SyncDiff_base(card, dstRows ? &df : nullptr) : bases[0];
}

// Both sides changed a contact whose pair knows what each held when they
// last agreed: each side's change goes, field by field, and only a field
// both changed is a conflict, settled as it is carried. The host is asked
// before anything is sent, as for a whole item; an answer that stops the
// run leaves the kind as it was, to stop it there.
int SyncEng::FieldKind(const std::string &localUid, const std::string &remoteUid, int kind) {
    std::string lb, rb;
    if (kind != SYNC_KIND_CHG_CHG || objType_ != SYNC_OBJ_VCARD || !db_->GetBases(localUid, remoteUid, lb, rb))
        return kind;
    if (policy_ == -1 && FieldConflicts(localUid, remoteUid, lb, rb) > 0)
        policy_ = host_.conflict ? host_.conflict(local_.name.c_str(), remote_.name.c_str()) : SYNC_CONFLICT_SKIP;
    const bool goes = policy_ == -1 || policy_ == SYNC_CONFLICT_SKIP || policy_ == SYNC_CONFLICT_LOCAL ||
                      policy_ == SYNC_CONFLICT_REMOTE;
    return goes ? SYNC_KIND_NONE : kind;
}

// How many fields of a pair both sides changed hold different values now,
// each side's item read as the transfer will read it (0 when one cannot be).
int SyncEng::FieldConflicts(const std::string &localUid, const std::string &remoteUid, const std::string &localBase,
                            const std::string &remoteBase) {
    Buf l(1024), r(1024);
    if (!l.af || !r.af || local_.clt->read(local_.clt, localUid.c_str(), l.af) < 0 ||
        remote_.clt->read(remote_.clt, remoteUid.c_str(), r.af) < 0)
        return 0;
    const VcfFieldList lf = local_.fieldList(), rf = remote_.fieldList();
    SyncDiffSide a, b;
    a.base = localBase, b.base = remoteBase;
    a.now = VcfItems_ofText(SyncClt_itemText(l.af));
    b.now = VcfItems_ofText(SyncClt_itemText(r.af));
    a.fields = local_.fields.empty() ? nullptr : &lf;
    b.fields = remote_.fields.empty() ? nullptr : &rf;
    return SyncDiff_merge(a, b, [] { return SYNCDIFF_SKIP; }).conflicts;
}

int SyncEng::Decide(Dir dir, bool &stopped) {
    if (policy_ == -1)
        policy_ = host_.conflict ? host_.conflict(local_.name.c_str(), remote_.name.c_str()) : SYNC_CONFLICT_SKIP;
    switch (policy_) {
    case SYNC_CONFLICT_SKIP: return SYNCDIFF_SKIP;
    case SYNC_CONFLICT_LOCAL: return dir == L2R ? SYNCDIFF_SOURCE : SYNCDIFF_TARGET;
    case SYNC_CONFLICT_REMOTE: return dir == R2L ? SYNCDIFF_SOURCE : SYNCDIFF_TARGET;
    default: stopped = true; return SYNCDIFF_SKIP;
    }
}

// A contact's change carries what its side changed since the pair last
// agreed (its base), field by field in each store's own form, onto the item
// the target holds: what the source cannot hold, and whatever the source did
// not change, stay as the target holds them. A pair without bases (a map of
// an earlier version) compares the source's card with the target's, as it
// did. A target item that cannot be read fails the change: the source's
// whole card would overwrite what only the target holds. Between two stores
// that hold every field as typed (neither gives field rows) the source's
// card is the edit when the target did not change too.
int SyncEng::Carry(Dir dir, const std::string &srcUid, const std::string &dstUid, AbsFile *item,
                   const SyncMapPair *pair, Carried &carried) {
    carried = Carried();
    if (objType_ != SYNC_OBJ_VCARD) return 0;
    Side &src = Src(dir), &dst = Dst(dir);
    const VcfFieldList sf = src.fieldList(), df = dst.fieldList();
    SyncDiffSide s, d;
    s.fields = src.fields.empty() ? nullptr : &sf;
    d.fields = dst.fields.empty() ? nullptr : &df;
    // The card is read where the source's item lies, not from a copy of it.
    VcfItems_read(item, s.now);
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    carried.srcBase = SyncDiff_base(s.now, s.fields);
    carried.dstBase = d.fields ? SyncDiff_base(s.now, d.fields) : carried.srcBase;
    // The target's log says whether it changed too; a base that differs
    // from its item only in the store's form is then no change of it.
    const bool dstChanged = changed_[dir == L2R ? 1 : 0].count(dstUid) != 0;
    bool based;
    if (pair) {
        based = pair->based;
        s.base = dir == L2R ? pair->localBase : pair->remoteBase;
        d.base = dir == L2R ? pair->remoteBase : pair->localBase;
    } else {
        based = dir == L2R ? db_->GetBases(srcUid, dstUid, s.base, d.base)
                           : db_->GetBases(dstUid, srcUid, d.base, s.base);
    }
    d.changed = dstChanged;
    // A conflict skipped before is still one: the target's value there is
    // its own, whatever its log says since.
    if (!s.fields && !d.fields &&
        !(based && (dstChanged || SyncDiff_inConflict(d.base) || SyncDiff_isFound(d.base))))
        return 0;
    Buf now(1024);
    if (!now.af) return ERR_NOMEM;
    int rc = dst.clt->read(dst.clt, dstUid.c_str(), now.af);
    if (rc < 0) return rc;
    if (MemBuf_len(now.af) <= 0) return 0;
    const std::string dstText = SyncClt_itemText(now.af);
    d.now = VcfItems_ofText(dstText);
    if (!based || !SyncDiff_isBase(s.base)) {
        carried.text = SyncCarry_card(SyncClt_itemText(item), s.fields, dstText, d.fields);
        if (!carried.text.empty()) carried.dstBase = SyncDiff_base(VcfItems_ofText(carried.text), d.fields);
    } else {
        const SyncDiffResult r = SyncDiff_merge(s, d, [&] { return Decide(dir, carried.stopped); });
        if (carried.stopped) {
            const bool cancel = policy_ == SYNC_CONFLICT_CANCEL;
            Stdout_printf(cancel ? "User Canceled \n" : "Invalid Conflict Policy %d\n", policy_);
            SetError(cancel ? ERR_ENDED : ERR_ARG);
            return cancel ? ERR_ENDED : ERR_ARG;
        }
        if (r.conflicts) Stdout_printf("Conflicts In %s: %d\n", dstUid.c_str(), r.conflicts);
        carried.write = r.changed;
        carried.srcBase = r.srcBase;
        carried.dstBase = r.dstBase;
        if (r.changed) {
            carried.text = VcfItems_text(r.card);
            if (carried.text.empty()) return ERR_NOMEM;
        }
    }
    if (!carried.text.empty()) Stdout_printf("Carried onto %s:\n%s", dstUid.c_str(), carried.text.c_str());
    return 0;
}

// ---- slow sync and full comparison -----------------------------------------

bool SyncEng::SlowSync() {
    SendText(prefix_ + Translate("sync_GetDevInf"));
    SyncDevInfo li, ri;
    memset(&li, 0, sizeof li);
    memset(&ri, 0, sizeof ri);
    if (local_.clt->getDevInfo(local_.clt, &li) < 0 || remote_.clt->getDevInfo(remote_.clt, &ri) < 0) {
        SetError(ERR_SYSTEM);
        Stdout_printf("GetDevInfo Failed\n");
        return false;
    }
    if (!db_->StoreDevInfo(li) || !db_->StoreDevInfo(ri)) {
        SetError(ERR_SYSTEM);
        Stdout_printf("Store DevInfos Failed\n");
        return false;
    }
    const char *type = SyncClt_typeName(objType_);
    local_.clt->setDataType(local_.clt, type);
    remote_.clt->setDataType(remote_.clt, type);
    SyncInfoLog linfo, rinfo;
    memset(&linfo, 0, sizeof linfo);
    memset(&rinfo, 0, sizeof rinfo);
    if (local_.clt->getInfoLog(local_.clt, &linfo) < 0 || remote_.clt->getInfoLog(remote_.clt, &rinfo) < 0) {
        SetError(ERR_SYSTEM);
        Stdout_printf("GetInfoLogs Failed\n");
        return false;
    }
    auto lowestBit = [](int32_t mask) { return mask ? static_cast<int>(mask & -mask) : 0; };
    int lt = lowestBit(linfo.anchorTypes), rt = lowestBit(rinfo.anchorTypes);
    if (local_.clt->setAnchorType(local_.clt, lt) < 0) {
        SetError(ERR_SYSTEM);
        Stdout_printf("Set Local Anchor Type Failed\n");
        return false;
    }
    db_->SetAnchType(local_.sn, objType_, lt);
    local_.anchType = lt;
    if (remote_.clt->setAnchorType(remote_.clt, rt) < 0) {
        SetError(ERR_SYSTEM);
        Stdout_printf("Set Remote Anchor Type Failed\n");
        return false;
    }
    db_->SetAnchType(remote_.sn, objType_, rt);
    remote_.anchType = rt;
    return FullCompare();
}

bool SyncEng::LoadItems(Side &s, ItemList &list, const std::string &text) {
    // One buffer takes every identifier in turn (each is copied out); each
    // item keeps a buffer of its own.
    Text uid;
    std::unique_ptr<Buf> data = std::make_unique<Buf>(1024);
    if (!uid.sb || !data->af) return false;
    std::string countFmt = Translate("sync_CountStrFmt");
    int rc = s.clt->list(s.clt, uid.sb, data->af, 1);
    Stdout_printf("GetItems From Client :");
    long count = 0;
    while (rc == 1) {
        Stdout_printf(".");
        ++count;
        SendText(text + formatHost(countFmt, {{false, count, {}}, {false, s.usedRec, {}}}, 19));
        AbsFile_seek(data->af, 0, ABSFILE_SEEK_SET);
        Item it;
        it.uid = uid.str();
        it.data = data->af;
        data->af = nullptr;
        list.push_back(std::move(it));
        StrBuf_clear(uid.sb);
        data = std::make_unique<Buf>(1024);
        // A list cut short would make the unlisted items look missing, and
        // their partners would be copied over again.
        if (!data->af) {
            Stdout_printf("\nOut of Memory While Listing\n");
            return false;
        }
        if (Cancelled()) {
            SetError(ERR_ENDED);
            Stdout_printf("\nCancled by User\n");
            return false;
        }
        Tick();
        rc = s.clt->list(s.clt, uid.sb, data->af, 0);
    }
    Stdout_printf("\nRetCode : %d", rc);
    Stdout_printf("\nGet Count : %ld\n", count);
    return rc >= 0;
}

void SyncEng::FreeItems(ItemList &list) {
    for (Item &it : list)
        if (it.data) MemBuf_delete(it.data);
    list.clear();
}

// What is known of one side's changes: the newest log entry of each item,
// less the entries a cut-short run made in this client itself up to its last
// recorded step, and the changes that run had still to send from here.
SyncEng::Known SyncEng::KnownChanges(const Side &s, int side) const {
    Known k;
    k.exact = s.complete == 1;
    SyncChangeLog log = s.log;
    // The entries the target's log made for the changes the cut-short run
    // had out are that run's, not changes of this side; a later entry of the
    // item is.
    std::vector<long> own;
    for (const Landing &l : landings_)
        for (long at : {l.own, l.ownGone})
            if (l.side == side && at >= 0 && at < static_cast<long>(log.size())) own.push_back(at);
    std::sort(own.begin(), own.end(), std::greater<long>());
    for (long at : own) log.erase(log.begin() + at);
    SyncChg_reduce(log, s.anchType);
    // A deletion and then an addition of one identifier (kept together
    // under its newest anchor): another item in the place of the one deleted.
    std::unordered_set<std::string> gone;
    auto note = [&k, &gone](const std::string &uid, int action) {
        if (SyncChg_isDelete(action))
            gone.insert(uid);
        else if (gone.count(uid))
            k.replaced.insert(uid);
    };
    for (const SyncChange &c : log) {
        if (hasPlan_ && SyncClt_anchorNewer(c.anchor.c_str(), plan_.anchor[side].c_str(), s.anchType) == 1 &&
            SyncClt_anchorNewer(c.anchor.c_str(), plan_.echo[side].c_str(), s.anchType) == 0)
            continue;
        k.action[c.uid] = c.action;
        k.logged.insert(c.uid);
        note(c.uid, c.action);
    }
    // A change a target refused is still to be carried: one a run killed
    // later left marked is in neither the log read from that run's plan
    // nor the changes it had still to send.
    for (const auto &[uid, action] : s.kept) k.action.emplace(uid, action);
    if (hasPlan_) {
        const int from = side == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
        gone.clear();
        for (size_t i = static_cast<size_t>(plan_.done); i < plan_.ops.size(); ++i) {
            const SyncPlanOp &op = plan_.ops[i];
            if (op.from != from) continue;
            if (const Landing *l = LandingOf(static_cast<long>(i))) {
                // It landed: done. A source whose log does not reach back
                // tells a later edit by a text other than the one sent.
                if (!k.exact && l->sourceChanged) k.action.emplace(op.uid, SYNC_ACT_CHANGED);
                continue;
            }
            // An item's last planned change stands for it.
            k.planned[op.uid] = op.action;
            if (!k.logged.count(op.uid)) k.action[op.uid] = op.action;
            note(op.uid, op.action);
        }
    }
    return k;
}

namespace {

using UidPos = std::unordered_map<std::string, size_t>;

// A full comparison's change of an item: its listing is what goes.
void record(SyncChangeLog &log, int action, const std::string &uid) { log.push_back({action, std::string(), uid}); }

// A listed item's bytes: each is a memory buffer of its own (LoadItems).
std::string_view listed(AbsFile *item) {
    const char *p = MemBuf_buf(item);
    const int n = MemBuf_len(item);
    return p && n > 0 ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

long posOf(const UidPos &pos, const std::string &uid) {
    auto it = pos.find(uid);
    return it == pos.end() ? -1 : static_cast<long>(it->second);
}

// Whether a (from side aSide) and b (from the other) still agree in what
// they hold, each read as its store keeps it: a copy is what was sent, a
// pair was left alone. (That two items may be one person does not say that
// neither side edited a number since.) Both streams are read from their start.
bool sameItems(const SyncPairOps &ops, AbsFile *a, AbsFile *b, int aSide) {
    AbsFile_seek(a, 0, ABSFILE_SEEK_SET);
    AbsFile_seek(b, 0, ABSFILE_SEEK_SET);
    bool same = ops.agree ? ops.agree(ops.ctx, a, b, aSide) != 0
                          : ops.compare(ops.ctx, a, b, aSide) != SYNCITEM_DIFFERENT;
    AbsFile_seek(a, 0, ABSFILE_SEEK_SET);
    AbsFile_seek(b, 0, ABSFILE_SEEK_SET);
    return same;
}

// Whether b may be a's copy after a user edited it (a given name changed
// on the phone): the same item, or one sharing a match key (a number, an
// address) with it. Without keys, only the same item.
bool kin(const SyncPairOps &ops, AbsFile *a, AbsFile *b, int aSide) {
    if (sameItems(ops, a, b, aSide)) return true;
    if (!ops.indexed()) return false;
    void *pa = ops.parse(ops.ctx, a), *pb = ops.parse(ops.ctx, b);
    bool shared = false;
    if (pa && pb) {
        std::vector<std::string> ka, kb;
        ops.keys(ops.ctx, pa, ka);
        ops.keys(ops.ctx, pb, kb);
        std::unordered_set<std::string> keys(ka.begin(), ka.end());
        for (const std::string &k : kb) shared = shared || keys.count(k) != 0;
    }
    if (pa) ops.release(ops.ctx, pa);
    if (pb) ops.release(ops.ctx, pb);
    AbsFile_seek(a, 0, ABSFILE_SEEK_SET);
    AbsFile_seek(b, 0, ABSFILE_SEEK_SET);
    return shared;
}

// The first of uid's entries among after (indexes into log), -1 when none;
// and how many it has there.
long firstEntry(const SyncChangeLog &log, const std::vector<long> &after, const std::string &uid) {
    for (long i : after)
        if (log[static_cast<size_t>(i)].uid == uid) return i;
    return -1;
}
long entryCount(const SyncChangeLog &log, const std::vector<long> &after, const std::string &uid) {
    long n = 0;
    for (long i : after) n += log[static_cast<size_t>(i)].uid == uid;
    return n;
}

// Whether every identifier is a number, decimal or hexadecimal: a phone's
// places and an IrMC phone's LUIDs, which a store hands out rising.
bool numbered(const std::vector<std::string> &uids) {
    for (const std::string &u : uids)
        if (u.empty() || u.size() > 16 || u.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
            return false;
    return true;
}
uint64_t numberOf(const std::string &uid) { return strtoull(uid.c_str(), nullptr, 16); }

// The longest order-keeping matching of a[i] to b[j] where fits(i, j): the
// pairs (i, j), ascending.
std::vector<std::pair<size_t, size_t>> keepOrder(size_t na, size_t nb,
                                                 const std::vector<std::vector<char>> &fits) {
    std::vector<std::vector<int>> best(na + 1, std::vector<int>(nb + 1, 0));
    for (size_t i = na; i-- > 0;)
        for (size_t j = nb; j-- > 0;)
            best[i][j] = fits[i][j] ? best[i + 1][j + 1] + 1 : std::max(best[i + 1][j], best[i][j + 1]);
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t i = 0, j = 0; i < na && j < nb;) {
        if (fits[i][j] && best[i][j] == best[i + 1][j + 1] + 1)
            out.push_back({i++, j++});
        else if (best[i + 1][j] >= best[i][j + 1])
            ++i;
        else
            ++j;
    }
    return out;
}

} // namespace

// The changes a cut-short run had out, looked for one after the other: the
// change its last step named, then those recorded ahead with it. A change
// went out only after the one before it returned, so each is looked for
// among the target's entries after the one found for the change before it,
// and none after a change that did not land (a later one that did is found
// by its content, as a first comparison pairs items). Inserts one after the
// other are followed together (FindInsertRun).
void SyncEng::FindLandings(ItemList *lists[2], const SyncPairOps &ops, const Pairs &pairs) {
    landings_.clear();
    if (!hasPlan_ || !plan_.stepped) return;
    std::vector<const SyncSent *> out = {&plan_.sent};
    for (const SyncSent &a : plan_.ahead) out.push_back(&a);
    std::vector<long> after; // the target's entries after the last change recorded done, oldest first
    // The copies found, and the places the changes found there left (a store
    // gives a new entry its first free place: one a removal or a write that
    // replaced by adding and removing has just left).
    std::unordered_set<std::string> taken, left;
    int side = -1;
    const long nops = static_cast<long>(plan_.ops.size());
    auto sideOf = [&](const SyncSent &x) { return plan_.ops[static_cast<size_t>(x.op)].from == SYNCDB_DIR_LOCAL ? 1 : 0; };
    auto insert = [&](const SyncSent &x) {
        return x.op >= 0 && x.op < nops && x.target.empty() && SyncChg_isChange(plan_.ops[static_cast<size_t>(x.op)].action);
    };
    for (size_t k = 0; k < out.size();) {
        const SyncSent &sent = *out[k];
        if (sent.op < 0 || sent.op >= nops || (k == 0 ? sent.op != plan_.done : sent.op <= out[k - 1]->op)) break;
        const int o = sideOf(sent);
        if (side < 0) {
            side = o;
            const Side &dst = o == 0 ? local_ : remote_;
            for (size_t i = 0; i < dst.log.size(); ++i)
                if (SyncClt_anchorNewer(dst.log[i].anchor.c_str(), plan_.echo[o].c_str(), dst.anchType) != 0)
                    after.push_back(static_cast<long>(i));
            if (dst.anchType == SYNC_ANCH_CC || dst.anchType == SYNC_ANCH_TS)
                std::stable_sort(after.begin(), after.end(), [&](long a, long b) {
                    return SyncClt_anchorNewer(dst.log[static_cast<size_t>(b)].anchor.c_str(),
                                               dst.log[static_cast<size_t>(a)].anchor.c_str(), dst.anchType) == 1;
                });
        }
        if (o != side) break;
        size_t end = k + 1;
        while (insert(sent) && end < out.size() && insert(*out[end]) && out[end]->op == out[end - 1]->op + 1 &&
               sideOf(*out[end]) == o)
            ++end;
        if (end - k > 1) {
            if (!FindInsertRun({out.begin() + static_cast<long>(k), out.begin() + static_cast<long>(end)}, lists, ops,
                               pairs, after, taken, left))
                break;
            k = end;
            continue;
        }
        Landing l = FindLanding(sent, lists, ops, pairs, after, taken, left);
        if (!l.landed) break;
        const bool removal = SyncChg_isDelete(plan_.ops[static_cast<size_t>(sent.op)].action);
        if (!l.target.empty() && (removal || l.uid != l.target)) left.insert(l.target);
        if (!removal) taken.insert(l.uid);
        // A write that moved its item (a store that replaces by adding and
        // removing) logged the old place's removal too: also its own.
        const Side &dst = o == 0 ? local_ : remote_;
        if (!removal && !l.target.empty() && l.uid != l.target)
            for (long i : after)
                if (dst.log[static_cast<size_t>(i)].uid == l.target &&
                    SyncChg_isDelete(dst.log[static_cast<size_t>(i)].action)) {
                    l.ownGone = i;
                    break;
                }
        for (long at : {l.own, l.ownGone}) {
            auto it = std::find(after.begin(), after.end(), at);
            if (at >= 0 && it != after.end()) after.erase(after.begin(), it + 1);
        }
        landings_.push_back(std::move(l));
        ++k;
    }
}

const SyncEng::Landing *SyncEng::LandingOf(long op) const {
    for (const Landing &l : landings_)
        if (l.op == op) return &l;
    return nullptr;
}

// The identifiers of side o's items that a pair holds, so that no copy is
// looked for there: less the places the changes found before left (taken:
// their copies, held too) and the target of the change looked for; a pair
// whose item there was deleted (the plan still had to pass that on) holds a
// place the store may have given the copy: a phone writes a new entry to
// its first free place.
std::unordered_set<std::string> SyncEng::HeldOn(int o, const std::string &target, const Pairs &pairs,
                                                const std::unordered_set<std::string> &taken,
                                                const std::unordered_set<std::string> &left) const {
    const int from = o == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    std::unordered_set<std::string> held;
    for (const auto &p : pairs) held.insert(o == 0 ? p.first : p.second);
    for (const std::string &uid : left) held.erase(uid);
    held.erase(target);
    for (size_t i = static_cast<size_t>(plan_.done); i < plan_.ops.size(); ++i)
        if (plan_.ops[i].from == from && SyncChg_isDelete(plan_.ops[i].action)) held.erase(plan_.ops[i].uid);
    held.insert(taken.begin(), taken.end());
    return held;
}

// The change sent found as uid on its target's side (copy: the item there
// now, null when it is gone again). The copy's first entry is the write's
// own when a later one follows (the user's edit) or the copy is still what
// was sent; a lone entry of a copy that is not is the user's edit, seen
// when the client was opened again, and stays a change of that side.
SyncEng::Landing SyncEng::Landed(const SyncSent &sent, const std::string &uid, AbsFile *item, AbsFile *copy,
                                 ItemList *lists[2], const SyncPairOps &ops, const std::vector<long> &after) const {
    const SyncPlanOp &op = plan_.ops[static_cast<size_t>(sent.op)];
    const int s = op.from == SYNCDB_DIR_LOCAL ? 0 : 1, o = 1 - s;
    const SyncChangeLog &log = (o == 0 ? local_ : remote_).log;
    Landing l;
    l.landed = true;
    l.op = sent.op;
    l.target = sent.target;
    l.side = o;
    l.uid = uid;
    if (entryCount(log, after, uid) > 1 || (copy && sameItems(ops, item, copy, s))) l.own = firstEntry(log, after, uid);
    for (const Item &it : *lists[s])
        if (it.uid == op.uid) {
            std::string now = SyncClt_itemText(it.data);
            l.sourceChanged = Md5ToHex(now.data(), now.size()) != sent.digest;
            break;
        }
    Stdout_printf("Interrupted Change Found: %s landed as %s\n", op.uid.c_str(), uid.c_str());
    return l;
}

// Where the change a cut-short run had out came to rest, looked for by
// identity first: a client logs its own write as it makes it, so the first
// of the target's entries after (those after the last change recorded done,
// or after the one found for the change before it) is that write's when it
// names the target, or an item no pair holds (taken: the copies found before
// it; left: places they left), that is (or
// is kin to) what was sent, or that was edited since (a second entry). A
// change a client only found when it was opened again (the store took it,
// the client was killed before it logged it) sits among the user's own
// changes: then the item no pair holds that is the same as what was sent,
// or the one such item kin to it.
SyncEng::Landing SyncEng::FindLanding(const SyncSent &sent, ItemList *lists[2], const SyncPairOps &ops,
                                      const Pairs &pairs, const std::vector<long> &after,
                                      const std::unordered_set<std::string> &taken,
                                      const std::unordered_set<std::string> &left) const {
    Landing l;
    const SyncPlanOp &op = plan_.ops[static_cast<size_t>(sent.op)];
    const int s = op.from == SYNCDB_DIR_LOCAL ? 0 : 1, o = 1 - s;
    const Side &dst = o == 0 ? local_ : remote_;
    l.side = o;
    l.op = sent.op;
    l.target = sent.target;
    UidPos pos;
    for (size_t i = 0; i < lists[o]->size(); ++i) pos.emplace((*lists[o])[i].uid, i);
    auto entries = [&](const std::string &uid) { return entryCount(dst.log, after, uid); };

    // A removal landed when its target is gone, or when the target's first
    // entry is its removal: a store may have given the place to a later
    // change's copy since.
    if (SyncChg_isDelete(op.action)) {
        if (sent.target.empty()) return l;
        const long own = firstEntry(dst.log, after, sent.target);
        if (posOf(pos, sent.target) >= 0 && (own < 0 || !SyncChg_isDelete(dst.log[static_cast<size_t>(own)].action)))
            return l;
        l.landed = true;
        l.uid = sent.target;
        l.own = own;
        return l;
    }
    if (!SyncChg_isChange(op.action) || Md5ToHex(sent.item.data(), sent.item.size()) != sent.digest) return l;
    Buf item(static_cast<int>(sent.item.size()) + 1);
    if (!item.af || AbsFile_write(item.af, sent.item.data(), static_cast<int>(sent.item.size())) !=
                        static_cast<int>(sent.item.size()))
        return l;
    const int from = o == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    const std::unordered_set<std::string> held = HeldOn(o, sent.target, pairs, taken, left);
    auto itemAt = [&](const std::string &uid) {
        long at = posOf(pos, uid);
        return at < 0 || held.count(uid) ? nullptr : (*lists[o])[static_cast<size_t>(at)].data;
    };
    auto land = [&](const std::string &uid) { return Landed(sent, uid, item.af, itemAt(uid), lists, ops, after); };
    // An item gone again that no pair holds and no change of the plan
    // names was born after the plan: an insert's copy that the user deleted
    // (a log that keeps one entry per item shows the deletion alone).
    auto bornGone = [&](const std::string &uid) {
        if (!sent.target.empty() || held.count(uid) || posOf(pos, uid) >= 0) return false;
        for (const SyncPlanOp &p : plan_.ops)
            if (p.from == from && p.uid == uid) return false;
        return true;
    };
    // The copy may be gone again: the user deleted it (a second entry).
    if (!after.empty()) {
        const SyncChange &first = dst.log[static_cast<size_t>(after.front())];
        AbsFile *there = itemAt(first.uid);
        if (!held.count(first.uid) && (SyncChg_isChange(first.action)
                                           ? entries(first.uid) > 1 || (there && kin(ops, item.af, there, s))
                                           : bornGone(first.uid)))
            return land(first.uid);
    }
    std::vector<std::string> open;
    for (long i : after) {
        const SyncChange &c = dst.log[static_cast<size_t>(i)];
        if (SyncChg_isChange(c.action) && itemAt(c.uid) && std::find(open.begin(), open.end(), c.uid) == open.end())
            open.push_back(c.uid);
    }
    for (const std::string &uid : open)
        if (sameItems(ops, item.af, itemAt(uid), s)) return land(uid);
    if (open.size() == 1 && kin(ops, item.af, itemAt(open.front()), s)) return land(open.front());
    std::vector<std::string> gone;
    for (long i : after) {
        const std::string &uid = dst.log[static_cast<size_t>(i)].uid;
        if (bornGone(uid) && std::find(gone.begin(), gone.end(), uid) == gone.end()) gone.push_back(uid);
    }
    if (gone.size() == 1) return land(gone.front());
    return l;
}

namespace {

// The copies of a run of inserts (sent: what each carried, in the order they
// went out) among the items the target made (item(j): the jth made, in the
// order it made them, as it is now, null when gone; changed(j): made early
// and deleted or changed by the user since): copyOf[i] is insert i's j, -1
// when none. Each copy is matched to its insert where it is alike (the same
// person, or sharing a number or e-mail), keeping that order; between two
// such, as many items as inserts are theirs one by one.
template <class Item, class Changed>
std::vector<long> matchCopies(const SyncPairOps &ops, int s, const std::vector<std::unique_ptr<Buf>> &sent,
                              size_t nMade, Item item, Changed changed) {
    // An insert's copy is near its place among the items made: only as far
    // off as the items the user deleted since or made before (a batch holds
    // up to 1,024 inserts; each comparison parses two cards).
    constexpr size_t kReach = 64;
    std::vector<std::vector<char>> fits(sent.size(), std::vector<char>(nMade, 0));
    for (size_t i = 0; i < sent.size(); ++i)
        for (size_t j = i > kReach ? i - kReach : 0; j < nMade && j <= i + kReach; ++j) {
            AbsFile *copy = item(j);
            if (!copy) continue;
            bool alike = kin(ops, sent[i]->af, copy, s);
            if (!alike) {
                AbsFile_seek(sent[i]->af, 0, ABSFILE_SEEK_SET);
                AbsFile_seek(copy, 0, ABSFILE_SEEK_SET);
                alike = ops.compare(ops.ctx, sent[i]->af, copy, s) != SYNCITEM_DIFFERENT;
                AbsFile_seek(sent[i]->af, 0, ABSFILE_SEEK_SET);
                AbsFile_seek(copy, 0, ABSFILE_SEEK_SET);
            }
            fits[i][j] = alike;
        }
    // An item alike to another of the inserts than the one whose turn it
    // would take is no copy of that one: it is the user's, alike to an
    // insert that had not gone out.
    auto alikeToOther = [&](size_t i, size_t j) {
        for (size_t o = 0; o < sent.size(); ++o)
            if (o != i && fits[o][j]) return true;
        return false;
    };
    // Where no alike pair on both sides bounds a stretch (or the two sides of
    // it differ in length), an item is its insert's copy only while it was
    // made early and the user deleted or changed it since: not a new item
    // of the user's own.
    std::vector<long> copyOf(sent.size(), -1);
    size_t gapI = 0, gapJ = 0;
    auto fill = [&](size_t toI, size_t toJ, bool bounded) {
        for (size_t k = 0; gapI + k < toI && gapJ + k < toJ; ++k) {
            if (!(bounded && toI - gapI == toJ - gapJ) && (!changed(gapJ + k) || alikeToOther(gapI + k, gapJ + k)))
                break;
            copyOf[gapI + k] = static_cast<long>(gapJ + k);
        }
    };
    for (const auto &[i, j] : keepOrder(sent.size(), nMade, fits)) {
        // The target makes the copies in the order the inserts went out:
        // an item only alike to its insert cannot leave inserts before it
        // with no item made for them (the user's contact, alike to an
        // insert that had not gone out); one the same as what was sent may
        // (the copies before it deleted since).
        if (i - gapI > j - gapJ && !sameItems(ops, sent[i]->af, item(j), s)) continue;
        fill(i, j, true);
        copyOf[i] = static_cast<long>(j);
        gapI = i + 1;
        gapJ = j + 1;
    }
    fill(sent.size(), nMade, false);
    return copyOf;
}

} // namespace

// A run of inserts a cut-short run had out (run, in the order they went out,
// to side o), followed by identity: the items the target made since the
// batch's recorded anchor that no pair holds are the copies of the first of
// them and then the user's own, one each, taken in the order the target
// made them (by identifier where it numbers them, else by their first
// entries), and matched to the inserts (matchCopies), whatever the user
// made of them since. Landings go to landings_; true when every one landed.
bool SyncEng::FindInsertRun(const std::vector<const SyncSent *> &run, ItemList *lists[2], const SyncPairOps &ops,
                            const Pairs &pairs, std::vector<long> &after, std::unordered_set<std::string> &taken,
                            const std::unordered_set<std::string> &left) {
    const int s = plan_.ops[static_cast<size_t>(run[0]->op)].from == SYNCDB_DIR_LOCAL ? 0 : 1, o = 1 - s;
    const int from = o == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    const SyncChangeLog &log = (o == 0 ? local_ : remote_).log;
    // What was sent, as far as the records can be trusted.
    std::vector<std::unique_ptr<Buf>> sent;
    for (const SyncSent *x : run) {
        const int n = static_cast<int>(x->item.size());
        auto b = std::make_unique<Buf>(n + 1);
        if (Md5ToHex(x->item.data(), x->item.size()) != x->digest || !b->af || AbsFile_write(b->af, x->item.data(), n) != n)
            break;
        sent.push_back(std::move(b));
    }
    UidPos pos;
    for (size_t i = 0; i < lists[o]->size(); ++i) pos.emplace((*lists[o])[i].uid, i);
    std::unordered_set<std::string> skip = HeldOn(o, "", pairs, taken, left);
    // Changed on that side before the plan (a place deleted there may hold a copy now).
    for (const SyncPlanOp &p : plan_.ops)
        if (p.from == from && SyncChg_isChange(p.action)) skip.insert(p.uid);
    // The target's first entries since the anchor are the run's own, each
    // of an item it made, up to the first that names an item again or one
    // a pair holds (the user's doing, after the cut).
    std::unordered_set<std::string> early;
    for (long i : after) {
        const std::string &uid = log[static_cast<size_t>(i)].uid;
        if (early.count(uid) || skip.count(uid)) break;
        early.insert(uid);
    }
    std::vector<std::string> made;
    for (long i : after) {
        const std::string &uid = log[static_cast<size_t>(i)].uid;
        if (skip.insert(uid).second) made.push_back(uid);
    }
    if (numbered(made))
        std::stable_sort(made.begin(), made.end(),
                         [](const std::string &a, const std::string &b) { return numberOf(a) < numberOf(b); });
    // The user's own come after the copies: no more of them than inserts.
    if (made.size() > sent.size()) made.resize(sent.size());
    auto itemOf = [&](const std::string &uid) {
        const long at = posOf(pos, uid);
        return at < 0 ? nullptr : (*lists[o])[static_cast<size_t>(at)].data;
    };
    // Made early and deleted or changed by the user since.
    auto changedSince = [&](size_t j) {
        return early.count(made[j]) && (!itemOf(made[j]) || entryCount(log, after, made[j]) > 1);
    };
    const std::vector<long> copyOf = matchCopies(
        ops, s, sent, made.size(), [&](size_t j) { return itemOf(made[j]); }, changedSince);
    long last = -1; // the last of the copies' own entries, in after
    bool all = sent.size() == run.size();
    for (size_t i = 0; i < sent.size(); ++i) {
        if (copyOf[i] < 0) {
            all = false;
            continue;
        }
        const std::string &uid = made[static_cast<size_t>(copyOf[i])];
        Landing l = Landed(*run[i], uid, sent[i]->af, itemOf(uid), lists, ops, after);
        taken.insert(uid);
        if (l.own >= 0) {
            const long at = static_cast<long>(std::find(after.begin(), after.end(), l.own) - after.begin());
            last = std::max(last, at);
        }
        landings_.push_back(std::move(l));
    }
    if (last >= 0) after.erase(after.begin(), after.begin() + last + 1);
    return all;
}

// Settles the changes a cut-short run had out where they landed: an insert
// is paired with its copy; a write that moved its item to a new identifier
// (a store that replaces by adding and removing) is paired there, and the
// version it replaced goes unless the user changed it since.
bool SyncEng::FinishSent(ItemList *lists[2], const Known known[2], Pairs &pairs,
                         std::unordered_set<std::string> removed[2]) {
    std::unordered_set<std::string> copies;
    for (const Landing &l : landings_)
        if (SyncChg_isChange(plan_.ops[static_cast<size_t>(l.op)].action)) copies.insert(l.uid);
    for (const Landing &l : landings_)
        if (!FinishLanded(l, lists, known, copies, pairs, removed)) return false;
    return true;
}

bool SyncEng::FinishLanded(const Landing &l, ItemList *lists[2], const Known known[2],
                           const std::unordered_set<std::string> &copies, Pairs &pairs,
                           std::unordered_set<std::string> removed[2]) {
    const SyncPlanOp &op = plan_.ops[static_cast<size_t>(l.op)];
    if (!SyncChg_isChange(op.action)) return true;
    const int o = l.side, s = 1 - o;
    const int mapDir = s == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    const std::string &target = l.target, &copy = l.uid;
    if (copy == target) return true;
    auto srcOf = [s](std::pair<std::string, std::string> &p) -> std::string & { return s == 0 ? p.first : p.second; };
    auto dstOf = [o](std::pair<std::string, std::string> &p) -> std::string & { return o == 0 ? p.first : p.second; };
    // The copy is the newest item in its place: its pair goes last, so that
    // an older pair on the same identifier (a place the store gave again)
    // is the one that lost its item there.
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto &p : pairs) {
        if (srcOf(p) == op.uid && (target.empty() || dstOf(p) == target)) {
            if (!db_->DeleteMap(mapDir, op.uid, dstOf(p))) return false;
            continue;
        }
        kept.push_back(std::move(p));
    }
    if (!StorePair(mapDir, op.uid, copy)) return false;
    kept.push_back(s == 0 ? std::make_pair(op.uid, copy) : std::make_pair(copy, op.uid));
    pairs.swap(kept);
    // The place it left may hold the copy of a later change of its batch.
    bool old = false;
    for (const Item &it : *lists[o]) old = old || it.uid == target;
    if (target.empty() || !old || known[o].logged.count(target) || copies.count(target)) return true;
    Stdout_printf("Interrupted Change Found: %s replaced by %s\n", target.c_str(), copy.c_str());
    removed[o].insert(target);
    const Dir dir = s == 0 ? L2R : R2L;
    std::string gone = target;
    return ApplyChange(SYNC_ACT_HARD_DELETED, dir, op.uid, gone, nullptr, Dst(dir).curAnchor, Dst(dir).anchType);
}

// Pairs whose item on one side was given the identifier of another: some
// stores give a new item (or the new version of an item they replace by
// adding and removing) the place another item has just left. The changes a
// cut-short run was sending are first looked for among the other side's
// items changed since its last recorded step: found, an item is paired with
// its copy, and the old version that copy replaces goes (unless it changed
// since). A pair whose item's place now holds another item (that item's
// copy, or a newer pair on the same identifier) lost its item on that side
// there: its other item is deleted too, as a deletion on that side would do,
// unless it changed; then it stays, unpaired. Runs inside the plan's transaction.
bool SyncEng::FinishMoves(ItemList *lists[2], const SyncPairOps &ops, const Known known[2], Pairs &pairs,
                          std::unordered_set<std::string> removed[2]) {
    UidPos pos[2];
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < lists[k]->size(); ++i) pos[k].emplace((*lists[k])[i].uid, i);
    auto uidOf = [](std::pair<std::string, std::string> &p, int side) -> std::string & {
        return side == 0 ? p.first : p.second;
    };
    // The pair (src on side s, dst on side o) lost dst's item: src follows it.
    auto settleLost = [&](int s, const std::string &src, const std::string &dst) {
        const int o = 1 - s;
        const int mapDir = s == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
        if (posOf(pos[s], src) < 0 || known[s].changed(src)) return db_->DeleteMap(mapDir, src, dst);
        const Dir dir = o == 0 ? L2R : R2L; // from the side that lost the item
        std::string target = src;
        Stdout_printf("Pair Lost Its Item: %s (now another item at %s)\n", src.c_str(), dst.c_str());
        removed[s].insert(src);
        return ApplyChange(SYNC_ACT_HARD_DELETED, dir, dst, target, nullptr, Dst(dir).curAnchor, Dst(dir).anchType);
    };
    // A run that recorded each change before it went out had those of one
    // write to the journal out at most, found already by identity; only a
    // run of an earlier version, which recorded its progress in batches
    // after the changes, leaves them to be found by content.
    if (plan_.stepped && !FinishSent(lists, known, pairs, removed)) return false;
    for (int s = 0; s < 2 && hasPlan_ && !plan_.stepped; ++s) {
        const int o = 1 - s;
        const Dir dir = s == 0 ? L2R : R2L;
        const int mapDir = s == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
        std::vector<std::string> sent, landed;
        std::vector<AbsFile *> sentItems, landedItems;
        std::unordered_set<std::string> seen;
        for (size_t i = static_cast<size_t>(plan_.done); i < plan_.ops.size(); ++i) {
            const SyncPlanOp &op = plan_.ops[i];
            long at = posOf(pos[s], op.uid);
            if (op.from != mapDir || !SyncChg_isChange(op.action) || at < 0 || !seen.insert(op.uid).second) continue;
            sent.push_back(op.uid);
            sentItems.push_back((*lists[s])[static_cast<size_t>(at)].data);
        }
        for (const Item &it : *lists[o])
            if (known[o].logged.count(it.uid)) {
                landed.push_back(it.uid);
                landedItems.push_back(it.data);
            }
        if (sent.empty() || landed.empty()) continue;
        std::vector<int> found = SyncPair_match(sentItems, landedItems, ops, [] {}, s);
        std::unordered_map<std::string, std::string> holder, copyOf; // copy -> source, source -> copy
        for (size_t k = 0; k < found.size(); ++k)
            if (found[k] >= 0) {
                const std::string &copy = landed[static_cast<size_t>(found[k])];
                holder[copy] = sent[k];
                copyOf[sent[k]] = copy;
            }
        if (holder.empty()) continue;
        std::vector<std::pair<std::string, std::string>> kept;
        for (auto &p : pairs) {
            std::string src = uidOf(p, s), dst = uidOf(p, o);
            auto moved = copyOf.find(src);
            if (moved != copyOf.end()) {
                if (moved->second == dst) continue; // paired again below
                Stdout_printf("Interrupted Change Found: %s now %s\n", dst.c_str(), moved->second.c_str());
                // The version the change was replacing, still there and
                // untouched since: it goes, as the change meant it to.
                if (posOf(pos[o], dst) >= 0 && !known[o].logged.count(dst) && !holder.count(dst)) {
                    removed[o].insert(dst);
                    std::string target = dst;
                    if (!ApplyChange(SYNC_ACT_HARD_DELETED, dir, src, target, nullptr, Dst(dir).curAnchor,
                                     Dst(dir).anchType))
                        return false;
                }
                continue;
            }
            if (holder.count(dst)) {
                if (!settleLost(s, src, dst)) return false;
                continue;
            }
            kept.push_back(p);
        }
        for (const auto &[copy, src] : holder) {
            if (!StorePair(mapDir, src, copy)) return false;
            kept.push_back(s == 0 ? std::make_pair(src, copy) : std::make_pair(copy, src));
        }
        pairs.swap(kept);
    }
    // Several pairs on one identifier: the newest holds, the older ones lost
    // their item there.
    for (int o = 0; o < 2; ++o) {
        std::unordered_map<std::string, size_t> newest;
        for (size_t i = 0; i < pairs.size(); ++i) newest[uidOf(pairs[i], o)] = i;
        std::vector<std::pair<std::string, std::string>> kept;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (newest[uidOf(pairs[i], o)] == i) {
                kept.push_back(pairs[i]);
                continue;
            }
            if (!settleLost(1 - o, uidOf(pairs[i], 1 - o), uidOf(pairs[i], o))) return false;
        }
        pairs.swap(kept);
    }
    return true;
}

// A full comparison's decisions: pairs already known are settled by what
// each side is known to have changed, items never paired are paired by
// content, and what is left is copied; the result is one change log per
// side for the transfer. Runs inside the plan's transaction.
bool SyncEng::PlanComparison(ItemList *lists[2], const SyncPairOps &ops) {
    Pairs pairs;
    if (!db_->MapPairs(pairs)) {
        SetError(ERR_SYSTEM);
        Stdout_printf("Read SyncMap Failed\n");
        return false;
    }
    FindLandings(lists, ops, pairs);
    const Known known[2] = {KnownChanges(local_, 0), KnownChanges(remote_, 1)};
    local_.curAnchor = local_.lastAnchor;
    remote_.curAnchor = remote_.lastAnchor;
    batch_ = db_->Begin();
    std::unordered_set<std::string> removed[2];
    if (!FinishMoves(lists, ops, known, pairs, removed)) return false;

    Comparison c;
    for (int k = 0; k < 2; ++k) {
        c.paired[k].assign(lists[k]->size(), 0);
        for (size_t i = 0; i < lists[k]->size(); ++i) {
            if (removed[k].count((*lists[k])[i].uid))
                c.paired[k][i] = 1; // gone already: neither paired nor copied
            else
                c.pos[k].emplace((*lists[k])[i].uid, i);
        }
    }
    for (const auto &p : pairs) PlanKnownPair(p.first, p.second, lists, ops, known, c);
    if (!PairByContent(lists, ops, removed, c)) return false;
    for (int k = 0; k < 2; ++k) {
        // Deletions first: a store near its capacity makes room before it is filled.
        SyncChangeLog &log = k == 0 ? local_.log : remote_.log;
        log = std::move(c.dels[k]);
        log.insert(log.end(), c.chgs[k].begin(), c.chgs[k].end());
        log.insert(log.end(), c.adds[k].begin(), c.adds[k].end());
    }
    return true;
}

// A pair the map knows: what each side is known to have changed, deleted or
// replaced since goes over.
void SyncEng::PlanKnownPair(const std::string &localUid, const std::string &remoteUid, ItemList *lists[2],
                            const SyncPairOps &ops, const Known known[2], Comparison &c) {
    const std::string uid[2] = {localUid, remoteUid};
    long at[2] = {posOf(c.pos[0], uid[0]), posOf(c.pos[1], uid[1])};
    for (int k = 0; k < 2; ++k)
        if (at[k] >= 0) c.paired[k][static_cast<size_t>(at[k])] = 1;
    if (at[0] >= 0) Tick();
    auto planned = [&](int k) {
        auto it = known[k].planned.find(uid[k]);
        return it != known[k].planned.end() && SyncChg_isChange(it->second);
    };
    if (at[0] >= 0 && at[1] >= 0 && (known[0].replaced.count(uid[0]) || known[1].replaced.count(uid[1]))) {
        // The item on one side is another than the one paired, which
        // its user deleted: that deletion, then the new item, go over.
        // Its partner changed since keeps its change: the two stand
        // unpaired, to be paired by content or copied.
        const int k = known[0].replaced.count(uid[0]) ? 0 : 1, o = 1 - k;
        if (known[o].changed(uid[o]) || known[o].replaced.count(uid[o])) {
            db_->DeleteMap(SYNCDB_DIR_LOCAL, uid[0], uid[1]);
            c.paired[0][static_cast<size_t>(at[0])] = c.paired[1][static_cast<size_t>(at[1])] = 0;
            return;
        }
        record(c.dels[k], SYNC_ACT_HARD_DELETED, uid[k]);
        record(c.adds[k], SYNC_ACT_CHANGED, uid[k]);
        return;
    }
    if (at[0] >= 0 && at[1] >= 0) {
        AbsFile *item[2] = {(*lists[0])[static_cast<size_t>(at[0])].data, (*lists[1])[static_cast<size_t>(at[1])].data};
        bool changed[2] = {known[0].changed(uid[0]), known[1].changed(uid[1])};
        for (int k = 0; k < 2; ++k) {
            // The cut-short run's write of this item may have landed: the
            // other side's entry for it is then that write, not a change.
            const int o = 1 - k;
            if (planned(k) && known[o].logged.count(uid[o]) && sameItems(ops, item[0], item[1], 0)) {
                changed[k] = known[k].logged.count(uid[k]) != 0;
                changed[o] = false;
            }
        }
        // A pair that no longer matches was changed by a side whose log
        // does not reach back far enough to say so.
        if (!changed[0] && !changed[1] && !(known[0].exact && known[1].exact) && !sameItems(ops, item[0], item[1], 0)) {
            changed[0] = !known[0].exact;
            changed[1] = !known[1].exact;
        }
        for (int k = 0; k < 2; ++k)
            if (changed[k]) record(c.chgs[k], SYNC_ACT_CHANGED, uid[k]);
        return;
    }
    if (at[0] < 0 && at[1] < 0) {
        record(c.dels[0], SYNC_ACT_HARD_DELETED, uid[0]);
        record(c.dels[1], SYNC_ACT_HARD_DELETED, uid[1]);
        return;
    }
    const int k = at[0] >= 0 ? 0 : 1, o = 1 - k;
    if (planned(k)) {
        // Gone while the cut-short run was to replace it (the change it
        // had out did not land there, or was never sent): sent again as
        // a new item rather than lost, and its other side keeps it too.
        db_->DeleteMap(k == 0 ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE, uid[k], uid[o]);
        record(c.adds[k], SYNC_ACT_CHANGED, uid[k]);
        return;
    }
    record(c.dels[o], SYNC_ACT_HARD_DELETED, uid[o]);
    if (known[k].changed(uid[k])) record(c.chgs[k], SYNC_ACT_CHANGED, uid[k]);
}

// Items never paired: by content, as a first comparison pairs them (the
// items paired already count for the numbers each side shares); what finds
// no partner is copied.
bool SyncEng::PairByContent(ItemList *lists[2], const SyncPairOps &ops, const std::unordered_set<std::string> removed[2],
                            Comparison &c) {
    std::vector<size_t> open[2];
    std::vector<AbsFile *> openItems[2];
    SyncPairOthers others;
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < lists[k]->size(); ++i) {
            const Item &it = (*lists[k])[i];
            if (!c.paired[k][i]) {
                open[k].push_back(i);
                openItems[k].push_back(it.data);
            } else if (!removed[k].count(it.uid)) {
                others.side[k].push_back(it.data);
            }
        }
    std::vector<int> found = SyncPair_match(openItems[0], openItems[1], ops, [this] { Tick(); }, 0, &others);
    std::vector<char> taken(open[1].size(), 0);
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i] < 0) continue;
        taken[static_cast<size_t>(found[i])] = 1;
        const Item &l = (*lists[0])[open[0][i]], &r = (*lists[1])[open[1][static_cast<size_t>(found[i])]];
        if (!PlanFound(l, r, c)) return false;
    }

    Stdout_printf("Compare Completed, Generating ChangeLogs\n");
    SetSteps(static_cast<int>(lists[0]->size()));
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < open[k].size(); ++i) {
            Tick();
            bool matched = k == 0 ? found[i] >= 0 : taken[i] != 0;
            if (!matched) record(c.adds[k], SYNC_ACT_CHANGED, (*lists[k])[open[k][i]].uid);
        }
    return true;
}

// A pair found by content whose items differ in a field one of them could
// give the other (or hold it with other values): neither is a change of the
// other, so each side's fields go against the base of a pair that never
// agreed, and the transfer carries them field by field (a field both hold
// otherwise is a conflict for the run's policy). Otherwise each item as it
// was listed is its side's base. The pair is stored with its bases.
bool SyncEng::PlanFound(const Item &l, const Item &r, Comparison &c) {
    if (objType_ != SYNC_OBJ_VCARD) return StorePair(SYNCDB_DIR_LOCAL, l.uid, r.uid);
    const VcfFieldList lf = local_.fieldList(), rf = remote_.fieldList();
    SyncDiffSide side[2];
    side[0].fields = local_.fields.empty() ? nullptr : &lf;
    side[1].fields = remote_.fields.empty() ? nullptr : &rf;
    VcfItems_read(l.data, side[0].now);
    const bool same = listed(l.data) == listed(r.data);
    if (!same) VcfItems_read(r.data, side[1].now);
    AbsFile_seek(l.data, 0, ABSFILE_SEEK_SET);
    AbsFile_seek(r.data, 0, ABSFILE_SEEK_SET);
    bool gives[2] = {false, false};
    for (int k = 0; !same && k < 2; ++k) {
        side[0].base = side[1].base = SyncDiff_foundBase();
        const SyncDiffResult m = SyncDiff_merge(side[k], side[1 - k], [] { return SYNCDIFF_SKIP; });
        gives[k] = m.changed || m.conflicts > 0;
    }
    std::string bases[2];
    if (!gives[0] && !gives[1]) {
        bases[0] = SyncDiff_base(side[0].now, side[0].fields);
        bases[1] = same && !side[0].fields && !side[1].fields
                       ? bases[0]
                       : SyncDiff_base(same ? side[0].now : side[1].now, side[1].fields);
        return StorePair(SYNCDB_DIR_LOCAL, l.uid, r.uid, bases);
    }
    Stdout_printf("Found Again With Fields To Carry: %s %s\n", l.uid.c_str(), r.uid.c_str());
    bases[0] = bases[1] = SyncDiff_foundBase();
    if (!StorePair(SYNCDB_DIR_LOCAL, l.uid, r.uid, bases)) return false;
    if (gives[0]) record(c.chgs[0], SYNC_ACT_CHANGED, l.uid);
    if (gives[1]) record(c.chgs[1], SYNC_ACT_CHANGED, r.uid);
    return true;
}

bool SyncEng::FullCompare() {
    Stdout_printf("SemiSlowSync..................\n\n");
    SyncPairOps ops;
    SyncComparerSource source = gComparerSource ? gComparerSource : &SyncMatch_ops;
    if (source(SyncClt_typeName(objType_), &ops) < 0) {
        SetError(ERR_NOTIMPL);
        Stdout_printf("NOT IMPLEMENTED Object Type\n");
        return false;
    }
    struct OpsDone {
        SyncPairOps &o;
        ~OpsDone() {
            if (o.done) o.done(o.ctx);
        }
    } opsDone{ops};
    // A store keeps what fits its fields: the comparer allows for each side's.
    for (int k = 0; k < 2 && ops.setFields; ++k) {
        SyncClt *c = k == 0 ? local_.clt : remote_.clt;
        VcfFieldList *list = nullptr;
        ops.setFields(ops.ctx, k, c->getFieldInfo && c->getFieldInfo(c, &list) >= 0 ? list : nullptr);
    }
    if (!db_->OpenMap(local_.sn, remote_.sn, objType_) || !LoadRefused(false)) {
        SetError(ERR_SYSTEM);
        Stdout_printf("Open SyncMap Failed\n");
        return false;
    }
    ItemList litems, ritems;
    litems.reserve(1000);
    ritems.reserve(1000);
    bool ok = [&]() {
        if (prefix_.empty()) prefix_ = Translate("sync_SyncSemi") + " ";
        std::string fmt = prefix_ + Translate("sync_Get") + Translate(dictKey_.c_str());
        Stdout_printf("info: %s\n", fmt.c_str());

        std::string ltext = formatHost(fmt, {{true, 0, local_.model}}, 1023);
        SendText(ltext);
        SetSteps(local_.usedRec);
        if (!LoadItems(local_, litems, ltext)) {
            SetError(ERR_SYSTEM);
            Stdout_printf("Load Local Items Failed\n");
            return false;
        }
        std::string rtext = formatHost(fmt, {{true, 0, remote_.model}}, 1023);
        SendText(rtext);
        SetSteps(remote_.usedRec);
        if (!LoadItems(remote_, ritems, rtext)) {
            SetError(ERR_SYSTEM);
            Stdout_printf("Load Remote Items Failed\n");
            return false;
        }

        SendText(prefix_ + Translate("sync_CmpItems"));
        Stdout_printf("Comparing Items to get initial map table\n");
        changeMask_ = 0;
        bases_.clear();
        SetSteps(static_cast<int>(litems.size()));
        ItemList *lists[2] = {&litems, &ritems};
        if (!PlanComparison(lists, ops)) return false;

        SendText(prefix_ + Translate("sync_TransPre"));
        if (!Conclude(TransferItems(litems, ritems), "Store Last AccAnchor Info Failed\n")) return false;
        Stdout_printf("Store Last AccAnchro Success: %s \n%s : %s \n%s : %s\n", SyncClt_typeName(objType_),
                      local_.sn.c_str(), local_.lastAnchor.c_str(), remote_.sn.c_str(), remote_.lastAnchor.c_str());
        Stdout_printf("Sync Success\n");
        return true;
    }();
    // A comparison that did not finish keeps the pairs it made and its plan:
    // the next run starts from them.
    if (!ok) Stdout_printf("Sync Failed\n");
    batch_.reset();
    db_->CloseMap();
    FreeItems(litems);
    FreeItems(ritems);
    return ok;
}
