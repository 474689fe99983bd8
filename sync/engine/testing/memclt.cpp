// In-memory sync client for tests: a store in list order, a change log of
// counters rendered as change-counter or time-stamp anchors, and scripted
// failures. Stands on the sync-client interface, MemBuf and StrBuf.
#include "sync/engine/testing/memclt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/absfile.h"
#include "base/qelerr.h"
#include "base/strutil.h"

namespace {
// Indexed by the MEMOP_ operation numbers, so its order must follow theirs: enter() records these
// names in the call trace, and MemOp_name reads the same table.
const char *const kOpNames[MEMOP_COUNT] = {"open",
                                           "close",
                                           "setDataType",
                                           "setAnchorType",
                                           "getInfoLog",
                                           "getChangeLog",
                                           "getAnchor",
                                           "getDevInfo",
                                           "list",
                                           "clear",
                                           "read",
                                           "write",
                                           "remove",
                                           "insert",
                                           "setProgressCallback",
                                           "getFieldInfo",
                                           "setNullItemTemplate",
                                           "chooseFolders"};

// Replaces the buffer's whole content with s. A null buffer is skipped, so callers may pass
// outputs they do not want.
void setText(StrBuf *sb, const std::string &s) {
    if (!sb) return;
    StrBuf_clear(sb);
    StrBuf_appendBuf(sb, s.data(), static_cast<int>(s.size()));
}

// Rewinds after writing, so the caller reads the item from its start without seeking itself.
void writeAll(AbsFile *af, const std::string &s) {
    AbsFile_write(af, s.data(), static_cast<int>(s.size()));
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
}
} // namespace

// Any number outside 0..MEMOP_COUNT-1 gives "?" instead of reading past the table.
const char *MemOp_name(int op) { return op >= 0 && op < MEMOP_COUNT ? kOpNames[op] : "?"; }

// The C slots: each forwards to the object's body.
struct MemCltSlots {
    // Each slot finds its MemClt through MemClt::of and returns the body's code unchanged, so
    // scripted failure codes reach the caller as set.
    static int open(SyncClt *c) { return MemClt::of(c)->opOpen(); }
    static int close(SyncClt *c) { return MemClt::of(c)->opClose(); }
    static int setDataType(SyncClt *c, const char *t) { return MemClt::of(c)->opSetDataType(t); }
    static int setAnchorType(SyncClt *c, int t) { return MemClt::of(c)->opSetAnchorType(t); }
    static int getInfoLog(SyncClt *c, SyncInfoLog *i) { return MemClt::of(c)->opGetInfoLog(i); }
    static int getChangeLog(SyncClt *c, const char *since, StrBuf *sn, StrBuf *did, int *mx, int *used, int *cpl,
                            AbsFile *sink) {
        return MemClt::of(c)->opGetChangeLog(since, sn, did, mx, used, cpl, sink);
    }
    static int getAnchor(SyncClt *c, StrBuf *a) { return MemClt::of(c)->opGetAnchor(a); }
    static int getDevInfo(SyncClt *c, SyncDevInfo *i) { return MemClt::of(c)->opGetDevInfo(i); }
    static int list(SyncClt *c, StrBuf *uid, AbsFile *item, int first) {
        return MemClt::of(c)->opList(uid, item, first);
    }
    static int clear(SyncClt *c) { return MemClt::of(c)->opClear(); }
    static int read(SyncClt *c, const char *uid, AbsFile *item) { return MemClt::of(c)->opRead(uid, item); }
    static int write(SyncClt *c, const char *uid, int maxCc, AbsFile *item, StrBuf *na, StrBuf *nu) {
        return MemClt::of(c)->opWrite(uid, maxCc, item, na, nu);
    }
    static int remove(SyncClt *c, const char *uid, int maxCc, StrBuf *na) {
        return MemClt::of(c)->opRemove(uid, maxCc, na);
    }
    static int insert(SyncClt *c, AbsFile *item, StrBuf *nu, StrBuf *na) {
        return MemClt::of(c)->opInsert(item, nu, na);
    }
    static int setProgress(SyncClt *c, void *u, SyncProgressFn cb) { return MemClt::of(c)->opSetProgress(u, cb); }
    static int getFieldInfo(SyncClt *c, VcfFieldList **l) { return MemClt::of(c)->opGetFieldInfo(l); }
    static int setNullTemplate(SyncClt *c, VcfFieldList *l) { return MemClt::of(c)->opSetNullTemplate(l); }
};

// The device id defaults to "did-" plus the serial. The memset leaves every slot not assigned
// below as null, and chooseFolders is set null explicitly.
MemClt::MemClt(const std::string &sn, const std::string &model, const std::string &maker, const std::string &type)
    : sn_(sn), model_(model), maker_(maker), type_(type), did_("did-" + sn) {
    memset(&itf_, 0, sizeof itf_);
    itf_.impl = this;
    itf_.open = MemCltSlots::open;
    itf_.close = MemCltSlots::close;
    itf_.setDataType = MemCltSlots::setDataType;
    itf_.setAnchorType = MemCltSlots::setAnchorType;
    itf_.getInfoLog = MemCltSlots::getInfoLog;
    itf_.getChangeLog = MemCltSlots::getChangeLog;
    itf_.getAnchor = MemCltSlots::getAnchor;
    itf_.getDevInfo = MemCltSlots::getDevInfo;
    itf_.list = MemCltSlots::list;
    itf_.clear = MemCltSlots::clear;
    itf_.read = MemCltSlots::read;
    itf_.write = MemCltSlots::write;
    itf_.remove = MemCltSlots::remove;
    itf_.insert = MemCltSlots::insert;
    itf_.setProgressCallback = MemCltSlots::setProgress;
    itf_.getFieldInfo = MemCltSlots::getFieldInfo;
    itf_.setNullItemTemplate = MemCltSlots::setNullTemplate;
    itf_.chooseFolders = nullptr;
}

// Clears the interface's back pointer to this object before it goes away.
MemClt::~MemClt() { itf_.impl = nullptr; }

// ---- store -----------------------------------------------------------------

std::string MemClt::makeUid() {
    // Pads zeros between the prefix and the number until uidMinLen_ is reached. With prefix "u", a
    // minimum of 5 and nextUid_ 7, the result is "u0007". A prefix and number that already reach
    // the minimum get no padding.
    std::string n = std::to_string(nextUid_++);
    std::string uid = uidPrefix_;
    if (uid.size() + n.size() < uidMinLen_) uid.append(uidMinLen_ - uid.size() - n.size(), '0');
    return uid + n;
}

// A known uid keeps its sequence number, and so its place in list order, and only its text
// changes. A new uid goes to the end of list order. Nothing is logged here.
std::string MemClt::put(const std::string &uid, const std::string &text) {
    auto it = byUid_.find(uid);
    if (it != byUid_.end()) {
        items_[it->second].text = text;
        return uid;
    }
    long seq = nextSeq_++;
    items_[seq] = Entry{uid, text};
    byUid_[uid] = seq;
    return uid;
}

// The counter is incremented before it is stored, so the first logged change gets 1 and counter_
// always equals the newest entry's counter.
void MemClt::logChange(int action, const std::string &uid) { log_.push_back({action, ++counter_, uid}); }

std::string MemClt::add(const std::string &text, int action) {
    std::string uid = put(makeUid(), text);
    logChange(action, uid);
    return uid;
}

// Stores the item without a log entry, as if it had existed before any sync. An empty uid means a
// generated one.
std::string MemClt::seed(const std::string &text, const std::string &uid) {
    return put(uid.empty() ? makeUid() : uid, text);
}

// An unknown uid is neither stored nor logged, and the call returns false.
bool MemClt::change(const std::string &uid, const std::string &text, int action) {
    if (!has(uid)) return false;
    put(uid, text);
    logChange(action, uid);
    return true;
}

bool MemClt::erase(const std::string &uid) {
    auto it = byUid_.find(uid);
    if (it == byUid_.end()) return false;
    items_.erase(it->second);
    byUid_.erase(it);
    logChange(SYNC_ACT_DELETED, uid);
    return true;
}

// An unknown uid gives an empty string, the same as an item whose text is empty.
std::string MemClt::text(const std::string &uid) const {
    auto it = byUid_.find(uid);
    return it == byUid_.end() ? std::string() : items_.at(it->second).text;
}

// Sorted, so tests can compare contents regardless of list order.
std::vector<std::string> MemClt::texts() const {
    std::vector<std::string> out;
    for (const auto &kv : items_) out.push_back(kv.second.text);
    std::sort(out.begin(), out.end());
    return out;
}

// In list order, the order opList hands items out.
std::vector<std::string> MemClt::uids() const {
    std::vector<std::string> out;
    for (const auto &kv : items_) out.push_back(kv.second.uid);
    return out;
}

// Reorders the list deterministically for a given seed. The new sequence numbers continue from
// nextSeq_. Uids, texts, the log and the counter stay as they were.
void MemClt::shuffle(unsigned seed) {
    std::vector<Entry> all;
    for (auto &kv : items_) all.push_back(kv.second);
    std::mt19937 rng(seed);
    std::shuffle(all.begin(), all.end(), rng);
    items_.clear();
    byUid_.clear();
    for (Entry &e : all) {
        long seq = nextSeq_++;
        byUid_[e.uid] = seq;
        items_[seq] = std::move(e);
    }
}

// ---- identity and log ------------------------------------------------------

void MemClt::setDevInfo(const std::string &maker, const std::string &model, const std::string &sn) {
    maker_ = maker;
    model_ = model;
    sn_ = sn;
}

// Empties the log and sets trimmedUpTo_ to the current counter, so any anchor older than now gets
// an incomplete answer. It also takes on a new device id.
void MemClt::newLog(const std::string &did) {
    log_.clear();
    trimmedUpTo_ = counter_;
    did_ = did;
}

// Drops entries at or below upTo. trimmedUpTo_ only ever rises, so a smaller upTo leaves it in
// place.
void MemClt::trimLog(long upTo) {
    log_.erase(std::remove_if(log_.begin(), log_.end(), [&](const LogEntry &e) { return e.counter <= upTo; }),
               log_.end());
    trimmedUpTo_ = std::max(trimmedUpTo_, upTo);
}

// Time-stamp anchors are "T" plus ten zero-padded digits, so 42 becomes "T0000000042".
// Change-counter anchors are plain decimal, so 42 becomes "42".
std::string MemClt::anchorText(long value) const {
    if (anchType_ != SYNC_ANCH_TS) return std::to_string(value);
    char buf[32];
    snprintf(buf, sizeof buf, "T%010ld", value);
    return buf;
}

// ---- scripting -------------------------------------------------------------

void MemClt::failOn(int op, int nth, int code) { failures_.push_back({op, calls_[op] + nth, code, false}); }

// nth counts from the current call count: with 3 calls made and nth 2, the 5th call fails.
// failFrom keeps failing every call from then on, where failOn fails only that one call.
void MemClt::failFrom(int op, int nth, int code) { failures_.push_back({op, calls_[op] + nth, code, true}); }

// Shifts each pending failure back by its operation's count, so after the counts are zeroed it
// still falls the same number of calls ahead.
void MemClt::resetCalls() {
    for (Failure &f : failures_) f.at -= calls_[f.op];
    std::fill(std::begin(calls_), std::end(calls_), 0);
    trace_.clear();
}

// Counts and traces the call first, then returns the code of the first matching failure in the
// order it was scripted. 0 means proceed.
int MemClt::enter(int op) {
    int n = ++calls_[op];
    trace_.push_back(kOpNames[op]);
    for (const Failure &f : failures_)
        if (f.op == op && (f.sticky ? n >= f.at : n == f.at)) return f.code;
    return 0;
}

// ---- slot bodies -----------------------------------------------------------

int MemClt::opOpen() {
    // A scripted failure is returned before the data-type check and before any progress is
    // reported.
    if (int rc = enter(MEMOP_OPEN)) return rc;
    // Opening is for a chosen data type only, as for the phone-side client.
    if (dataType_.empty()) return ERR_ARG;
    // A client that refreshes its log reports progress while it opens.
    if (progress_) {
        progress_(progressUser_, 2);
        progress_(progressUser_, 0);
        progress_(progressUser_, 0);
    }
    open_ = true;
    // The positive 1 tests callers that must treat any non-negative result as success.
    return 1; // success may be positive
}

int MemClt::opClose() {
    // The scripted result is not used: a failure scripted for close is counted and traced, but
    // close still succeeds.
    enter(MEMOP_CLOSE);
    open_ = false;
    // Closing forgets what the user set up, as the phone-side client does.
    dataType_.clear();
    progress_ = nullptr;
    progressUser_ = nullptr;
    return 0;
}

int MemClt::opSetDataType(const char *type) {
    if (int rc = enter(MEMOP_SETDATATYPE)) return rc;
    // Compared case-insensitively with the type given at construction. A null type is refused like
    // a wrong one.
    if (!type || StrUtil_stricmp(type, type_.c_str()) != 0) return ERR_NOTSUPP;
    dataType_ = type;
    return 0;
}

int MemClt::opSetAnchorType(int t) {
    if (int rc = enter(MEMOP_SETANCHORTYPE)) return rc;
    // Only the change-counter and time-stamp kinds are accepted, and only when their bit is in
    // anchorTypes_.
    if ((t != SYNC_ANCH_CC && t != SYNC_ANCH_TS) || !(anchorTypes_ & t)) return ERR_NOTSUPP;
    anchType_ = t;
    return 0;
}

int MemClt::opGetInfoLog(SyncInfoLog *info) {
    if (int rc = enter(MEMOP_GETINFOLOG)) return rc;
    // -1 for the log's capacity, beside a used count equal to the number of stored items.
    info->maxRecords = -1;
    info->usedRecords = static_cast<int32_t>(byUid_.size());
    info->anchorTypes = anchorTypes_;
    return 0;
}

int MemClt::opGetChangeLog(const char *since, StrBuf *sn, StrBuf *did, int *maxRec, int *usedRec, int *complete,
                           AbsFile *sink) {
    // A scripted failure and a closed client both return before any output is written.
    if (int rc = enter(MEMOP_GETCHANGELOG)) return rc;
    if (!open_) return ERR_NOTOPEN;
    std::string s = since ? since : "";
    long long cc = 0;
    // As the real logs do: a counter it never gave out is refused whole.
    if (anchType_ != SYNC_ANCH_TS)
        if (int rc = SyncClt_anchorParse(s.c_str(), &cc)) return rc;
    // A time-stamp since reads the digits after 'T', so "T0000000008" gives 8. Any other text
    // gives 0, which asks for the whole log.
    long sinceValue =
        anchType_ == SYNC_ANCH_TS ? (s.size() > 1 && s[0] == 'T' ? atol(s.c_str() + 1) : 0) : static_cast<long>(cc);
    // A forced value overrides the rule. Otherwise, with trimmedUpTo_ 10, a since of 8 gives 0
    // (incomplete) and a since of 10 gives 1.
    int cpl = forcedComplete_ >= 0 ? forcedComplete_ : (sinceValue >= trimmedUpTo_ ? 1 : 0);
    // A trimmed log still hands out the entries it kept; a forced answer
    // stands for a client that hands out nothing with it.
    if (sink && (cpl || forcedComplete_ < 0)) {
        // Only entries SyncClt_anchorNewer finds strictly newer than since are written, one whole
        // SyncChangeRec each, in log order. The sink is rewound afterwards for reading.
        for (const LogEntry &e : log_) {
            std::string a = anchorText(e.counter);
            if (SyncClt_anchorNewer(a.c_str(), s.c_str(), anchType_) != 1) continue;
            SyncChangeRec rec;
            // An identifier longer than a record holds is cut, as any client must.
            SyncChangeRec_set(&rec, e.action, a.c_str(), e.uid.substr(0, SYNC_TEXT_SIZE - 1).c_str());
            AbsFile_write(sink, &rec, sizeof rec);
        }
        AbsFile_seek(sink, 0, ABSFILE_SEEK_SET);
    }
    setText(sn, sn_);
    setText(did, did_);
    if (maxRec) *maxRec = -1;
    if (usedRec) *usedRec = static_cast<int>(byUid_.size());
    if (complete) *complete = cpl;
    return 0;
}

int MemClt::opGetAnchor(StrBuf *anchor) {
    if (int rc = enter(MEMOP_GETANCHOR)) return rc;
    // Always the newest counter, even when the log is empty or trimmed.
    setText(anchor, anchorText(counter_));
    return 0;
}

int MemClt::opGetDevInfo(SyncDevInfo *info) {
    if (int rc = enter(MEMOP_GETDEVINFO)) return rc;
    // Zeroed first, then each field is copied, cut to its array size and always terminated.
    memset(info, 0, sizeof *info);
    snprintf(info->manufacture, sizeof info->manufacture, "%s", maker_.c_str());
    snprintf(info->model, sizeof info->model, "%s", model_.c_str());
    snprintf(info->sn, sizeof info->sn, "%s", sn_.c_str());
    return 0;
}

int MemClt::opList(StrBuf *uid, AbsFile *item, int first) {
    if (int rc = enter(MEMOP_LIST)) return rc;
    // first restarts the walk. The cursor is a sequence number, so items removed during a walk are
    // skipped and items added at the end still come up.
    if (first) listSeq_ = 0;
    auto it = items_.lower_bound(listSeq_);
    if (it == items_.end()) return 0;
    setText(uid, it->second.uid);
    writeAll(item, it->second.text);
    listSeq_ = it->first + 1;
    return 1;
}

int MemClt::opClear() {
    if (int rc = enter(MEMOP_CLEAR)) return rc;
    // Goes through erase, so each removal is logged as a deletion. Iterating a copy of the uids
    // avoids walking the map while erasing from it.
    for (const std::string &u : uids()) erase(u);
    return 0;
}

int MemClt::opRead(const char *uid, AbsFile *item) {
    if (int rc = enter(MEMOP_READ)) return rc;
    if (!uid || !has(uid)) return ERR_NOITEM;
    writeAll(item, text(uid));
    return 0;
}

int MemClt::opWrite(const char *uid, int maxCc, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid) {
    if (int rc = enter(MEMOP_WRITE)) return rc;
    // Recorded before the uid check, so calls that fail for an unknown item are still counted.
    maxCcSeen_.push_back(maxCc);
    if (!uid || !has(uid)) return ERR_NOITEM;
    std::string body = SyncClt_itemText(item);
    std::string now = uid;
    // Under moveOnWrite_, the old uid is removed and logged deleted, and the text is stored under
    // a new uid at the end of list order. The caller learns the new uid through newUid.
    if (moveOnWrite_) {
        items_.erase(byUid_[now]);
        byUid_.erase(now);
        logChange(SYNC_ACT_DELETED, now);
        now = makeUid();
    }
    put(now, body);
    logChange(SYNC_ACT_CHANGED, now);
    // The anchor of the change just logged, so the caller can skip its own change on the next log
    // read.
    setText(newAnchor, anchorText(counter_));
    setText(newUid, now);
    return 0;
}

int MemClt::opRemove(const char *uid, int maxCc, StrBuf *newAnchor) {
    if (int rc = enter(MEMOP_REMOVE)) return rc;
    // Recorded before the remove, as in opWrite.
    maxCcSeen_.push_back(maxCc);
    if (!uid || !erase(uid)) return ERR_NOITEM;
    setText(newAnchor, anchorText(counter_));
    return 0;
}

int MemClt::opInsert(AbsFile *item, StrBuf *newUid, StrBuf *newAnchor) {
    if (int rc = enter(MEMOP_INSERT)) return rc;
    // Logged through add, so the insert shows up in the next change-log read, and its anchor is
    // the new counter.
    std::string uid = add(SyncClt_itemText(item));
    setText(newUid, uid);
    setText(newAnchor, anchorText(counter_));
    return 0;
}

int MemClt::opSetProgress(void *user, SyncProgressFn cb) {
    if (int rc = enter(MEMOP_SETPROGRESS)) return rc;
    progressUser_ = user;
    progress_ = cb;
    return 0;
}

int MemClt::opGetFieldInfo(VcfFieldList **list) {
    if (int rc = enter(MEMOP_GETFIELDINFO)) return rc;
    // A null list pointer is accepted: the call is still counted and nothing is written back.
    if (list) *list = fieldList();
    return 0;
}

int MemClt::opSetNullTemplate(VcfFieldList *list) {
    if (int rc = enter(MEMOP_SETNULLTEMPLATE)) return rc;
    // The pointer is kept as given and replaces any template set before.
    nullTemplate_ = list;
    return 0;
}
