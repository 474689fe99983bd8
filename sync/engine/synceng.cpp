// The sync engine's run: connecting the clients, the mode decision, the fast
// sync with its conflicts, the slow sync and the full comparison. Stands on
// SyncDB, the change-log and pairing helpers, MemBuf and the log.
#include "sync/engine/synceng.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "sync/engine/syncmatch.h"

namespace {

int gInstances = 0;
SyncComparerSource gComparerSource = nullptr;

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
    VcfFieldList *list = nullptr;
    if (remote->setNullItemTemplate && local->getFieldInfo && local->getFieldInfo(local, &list) >= 0)
        remote->setNullItemTemplate(remote, list);
    list = nullptr;
    if (local->setNullItemTemplate && remote->getFieldInfo && remote->getFieldInfo(remote, &list) >= 0)
        local->setNullItemTemplate(local, list);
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
    int rc =
        s.clt->getChangeLog(s.clt, s.lastAnchor.c_str(), sn.sb, did.sb, &s.maxRec, &s.usedRec, &s.complete, sink.af);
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
    SendText(Translate("sync_Prepare"));
    SetSteps(2);
    SendText(Translate("sync_GetDevInf"));
    SyncDevInfo li, ri;
    memset(&li, 0, sizeof li);
    memset(&ri, 0, sizeof ri);
    if (local_.clt->getDevInfo(local_.clt, &li) < 0) {
        SetError(ERR_SYSTEM);
        return;
    }
    Tick();
    if (remote_.clt->getDevInfo(remote_.clt, &ri) < 0) {
        SetError(ERR_SYSTEM);
        return;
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
        return;
    }

    db_->GetLastAccAnchor(local_.sn, remote_.sn, local_.lastAnchor, remote_.lastAnchor, objType_);
    // Anchors "0" on both sides: no comparison of this pair ever completed.
    bool neverCompleted = local_.lastAnchor == "0" && remote_.lastAnchor == "0";
    for (Side *s : {&local_, &remote_}) {
        s->anchType = db_->GetAnchType(s->sn, objType_);
        s->clt->setAnchorType(s->clt, s->anchType);
    }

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
            return;
        }
        Stdout_printf("%s", st.loaded);
        Tick();
    }

    std::string ldid = db_->GetDID(local_.sn, objType_);
    std::string rdid = db_->GetDID(remote_.sn, objType_);

    // The DIDs of a slow sync or of a changed change log are stored only once
    // the comparison that rebuilds the pairing has completed: stored early, a
    // failed or cancelled comparison would be followed by a fast sync from
    // anchor "0" that adds every logged item again on both sides.
    bool ok;
    bool storeDids = false;
    if (ldid.empty() || rdid.empty()) {
        Stdout_printf("Last Access DID with EMPTY Value, Slow-Sync will be executed\n");
        prefix_ = Translate("sync_SyncSlow") + " ";
        storeDids = true;
        ok = SlowSync();
    } else if (local_.complete == 0 || remote_.complete == 0) {
        prefix_ = Translate("sync_SyncSemi") + " ";
        ok = FullCompare();
    } else if (local_.did == ldid && remote_.did == rdid) {
        if (neverCompleted) {
            Stdout_printf("Last Comparison Not Completed, Semi Slow Sync will be excuted\n");
            prefix_ = Translate("sync_SyncSemi") + " ";
            ok = FullCompare();
        } else {
            Stdout_printf("Fast-Sync will be excuted\n");
            prefix_ = Translate("sync_SyncFast") + " ";
            ok = FastSync();
        }
    } else {
        Stdout_printf("DID not match with Last Access DID , Semi Slow Sync will be excuted\nRemove Old Sync Map\n");
        db_->RemovePair(local_.sn, remote_.sn, objType_);
        prefix_ = Translate("sync_SyncSemi") + " ";
        storeDids = true;
        ok = FullCompare();
    }
    if (ok && storeDids) {
        Stdout_printf("Store DID into Database\n");
        if (!db_->SetDID(local_.sn, local_.did, objType_) || !db_->SetDID(remote_.sn, remote_.did, objType_)) {
            Stdout_printf("Store DID Failed\n");
            SetError(ERR_SYSTEM);
        }
    }
}

// ---- fast sync -------------------------------------------------------------

void SyncEng::GetAnchors(std::string &local, std::string &remote) {
    // A client that could not tell its anchor leaves the one known before:
    // its empty answer stored would read back as "0" and resend its whole log.
    for (Side *s : {&local_, &remote_}) {
        if (!s->clt->getAnchor) continue;
        Text t;
        if (s->clt->getAnchor(s->clt, t.sb) >= 0) (s == &local_ ? local : remote) = t.str();
    }
}

bool SyncEng::FastSync() {
    if (!db_->OpenMap(local_.sn, remote_.sn, objType_)) {
        Stdout_printf("Open SyncMap Failed\n");
        SetError(ERR_SYSTEM);
        return false;
    }
    prefix_ = Translate("sync_SyncFast") + " ";
    SyncChg_reduce(local_.log, local_.anchType);
    SyncChg_reduce(remote_.log, remote_.anchType);
    bool ok = TransferChanges();
    db_->CloseMap();
    if (!ok) {
        Stdout_printf("Sync Failed\n");
        return false;
    }
    GetAnchors(local_.lastAnchor, remote_.lastAnchor);
    if (!db_->SetLastAccAnchor(local_.sn, remote_.sn, local_.lastAnchor, remote_.lastAnchor, objType_)) {
        SetError(ERR_SYSTEM);
        Stdout_printf("DataExchange Success, But Store Last AccAnchor Failed , Operation Will Redo Next Time\n");
        return false;
    }
    Stdout_printf("Sync Success \n");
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
    for (size_t i = 0; i < local_.log.size(); ++i) {
        const SyncChange &rec = local_.log[i];
        std::string ruid;
        db_->LookupMap(SYNCDB_DIR_LOCAL, rec.uid, ruid);
        int kind = SyncChg_conflictKind(rec, ruid, remote_.log, ridx);
        if (kind == SYNC_KIND_AGREE) {
            db_->DeleteMap(SYNCDB_DIR_LOCAL, rec.uid, ruid);
            markSkipped(ruid);
            local_.skip[i] = 1;
            continue;
        }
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

// A fast sync's changes (no lists: conflicts first, then the logs through the
// map) or a full comparison's unpaired items (from the lists).
bool SyncEng::Transfer(const ItemList *local, const ItemList *remote) {
    if (Cancelled()) {
        Stdout_printf("User Canceled\n");
        SetError(ERR_ENDED);
        return false;
    }
    changeMask_ = 0;
    GetAnchors(local_.curAnchor, remote_.curAnchor);
    policy_ = -1;
    local_.skip.clear();
    remote_.skip.clear();
    // Whatever happens, the pairs of the changes already made are kept.
    std::unique_ptr<QelDbTxn> txn = db_->Begin();
    bool ok = (local || ResolveConflicts()) && TransferPhase(L2R, local) && TransferPhase(R2L, remote);
    if (txn) txn->commit();
    return ok;
}

bool SyncEng::TransferPhase(Dir dir, const ItemList *items) {
    Side &src = Src(dir);
    Side &dst = Dst(dir);
    const int mapDir = dir == L2R ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    SetSteps(static_cast<int>(src.log.size()));
    std::string base = Translate("sync_Processing") + " " + src.name + " " + Translate("sync_ChgLog");
    std::string countFmt = Translate("sync_CountStrFmt");
    std::unordered_map<std::string, size_t> byUid;
    if (items)
        for (size_t k = 0; k < items->size(); ++k) byUid.emplace((*items)[k].uid, k);
    const long total = static_cast<long>(src.log.size());

    for (size_t i = 0; i < src.log.size(); ++i) {
        const SyncChange &rec = src.log[i];
        Tick();
        SendText(base + formatHost(countFmt, {{false, static_cast<long>(i) + 1, {}}, {false, total, {}}}, 31));
        std::string target;
        AbsFile *item = nullptr;
        std::unique_ptr<Buf> read;
        if (items) {
            Stdout_printf("get Item %s\n", rec.uid.c_str());
            auto it = byUid.find(rec.uid);
            if (it == byUid.end()) {
                Stdout_printf("getItemFromList Failed, return NULL\n");
                Stdout_printf("Source Data Null\n");
                continue;
            }
            item = (*items)[it->second].data;
        } else {
            if (!src.skip.empty() && src.skip[i]) continue;
            db_->LookupMap(mapDir, rec.uid, target);
            if (SyncChg_isChange(rec.action)) {
                read = std::make_unique<Buf>(1024);
                int rc = read->af ? src.clt->read(src.clt, rec.uid.c_str(), read->af) : ERR_NOMEM;
                if (rc < 0) {
                    if (dir == L2R)
                        Stdout_printf("Read Data From LocalClient Failed\n ");
                    else
                        Stdout_printf("Read From Remote Client Failed\n");
                    SetError(ERR_SYSTEM);
                    Stdout_printf("TransItem Failed\n");
                    return false;
                }
                item = read->af;
            }
        }
        if (!ApplyChange(items ? SYNC_ACT_CHANGED : rec.action, dir, rec.uid, target, item, dst.curAnchor,
                         dst.anchType)) {
            SetError(ERR_SYSTEM);
            Stdout_printf("TransItem Failed\n");
            return false;
        }
        src.lastAnchor = rec.anchor;
        read.reset();
        if (Cancelled()) {
            SetError(ERR_ENDED);
            Stdout_printf(dir == L2R ? "User Cancled\n" : "User Canceled\n");
            return false;
        }
    }
    return true;
}

bool SyncEng::ApplyChange(int action, Dir dir, const std::string &srcUid, std::string &dstUid, AbsFile *item,
                          std::string &dstAnchor, int dstAnchType) {
    Stdout_printf("ApplyChange: action %d %s src %s dst %s\n", action, dirName(dir), srcUid.c_str(), dstUid.c_str());
    SyncClt *t = Dst(dir).clt;
    const int mapDir = dir == L2R ? SYNCDB_DIR_LOCAL : SYNCDB_DIR_REMOTE;
    const int bit = dir == L2R ? SYNC_CHANGED_REMOTE : SYNC_CHANGED_LOCAL;
    long long cc = dstAnchType == SYNC_ANCH_CC ? SyncClt_anchorValue(dstAnchor.c_str()) : 0;
    int maxCc = cc > 0x7fffffff ? 0x7fffffff : cc < 0 ? 0 : static_cast<int>(cc);
    Text newAnchor, newUid;
    if (!newAnchor.sb || !newUid.sb) return false;
    auto refused = [this, &srcUid](const char *op, int rc) {
        Stdout_printf("%s Failed : RetCode :%4d\n", op, rc);
        SetError(rc);
        if (rc != ERR_PARSE) return false;
        // The client refused this one item's content (a card cut off on its
        // way): the run goes on with the others and ends with that error; the
        // item stays as it was on both sides.
        Stdout_printf("Item %s refused, the others go on\n", srcUid.c_str());
        return true;
    };
    // A pair that cannot be stored would have the item added again next time.
    auto storePair = [&](const std::string &dst) {
        if (db_->InsertMap(mapDir, srcUid, dst)) return true;
        Stdout_printf("Store Pair Failed: %s\n", srcUid.c_str());
        SetError(ERR_SYSTEM);
        return false;
    };

    if (SyncChg_isChange(action)) {
        if (!item) return false;
        AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
        if (!dstUid.empty()) {
            int rc = t->write(t, dstUid.c_str(), maxCc, item, newAnchor.sb, newUid.sb);
            if (rc < 0) return refused("Write", rc);
            changeMask_ |= bit;
            dstAnchor = newAnchor.str();
            // A client that leaves the new identifier empty kept the old one.
            std::string moved = newUid.str();
            if (!moved.empty() && moved != dstUid) {
                db_->DeleteMap(mapDir, srcUid, dstUid);
                dstUid = moved;
                if (!storePair(moved)) return false;
            }
            Stdout_printf("Write OK\n");
            return true;
        }
        int rc = t->insert(t, item, newUid.sb, newAnchor.sb);
        if (rc < 0) return refused("Insert", rc);
        changeMask_ |= bit;
        dstUid = newUid.str();
        dstAnchor = newAnchor.str();
        if (!storePair(dstUid)) return false;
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
        dstAnchor = newAnchor.str();
        Stdout_printf("Remove %s OK\n", dstUid.c_str());
        return true;
    }
    return false;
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
    std::unique_ptr<Text> uid = std::make_unique<Text>();
    std::unique_ptr<Buf> data = std::make_unique<Buf>(1024);
    if (!uid->sb || !data->af) return false;
    std::string countFmt = Translate("sync_CountStrFmt");
    int rc = s.clt->list(s.clt, uid->sb, data->af, 1);
    Stdout_printf("GetItems From Client :");
    long count = 0;
    while (rc == 1) {
        Stdout_printf(".");
        ++count;
        SendText(text + formatHost(countFmt, {{false, count, {}}, {false, s.usedRec, {}}}, 19));
        AbsFile_seek(data->af, 0, ABSFILE_SEEK_SET);
        Item it;
        it.uid = uid->str();
        it.data = data->af;
        data->af = nullptr;
        list.push_back(std::move(it));
        uid = std::make_unique<Text>();
        data = std::make_unique<Buf>(1024);
        // A list cut short would make the unlisted items look missing, and
        // their partners would be copied over again.
        if (!uid->sb || !data->af) {
            Stdout_printf("\nOut of Memory While Listing\n");
            return false;
        }
        if (Cancelled()) {
            SetError(ERR_ENDED);
            Stdout_printf("\nCancled by User\n");
            return false;
        }
        Tick();
        rc = s.clt->list(s.clt, uid->sb, data->af, 0);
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
    if (!db_->OpenMap(local_.sn, remote_.sn, objType_)) {
        SetError(ERR_SYSTEM);
        Stdout_printf("Open SyncMap Failed\n");
        return false;
    }
    ItemList litems, ritems;
    litems.reserve(1000);
    ritems.reserve(1000);
    bool ok = [&]() {
        {
            std::unique_ptr<QelDbTxn> txn = db_->Begin();
            db_->ClearMap(local_.sn, remote_.sn, objType_);
            db_->SetLastAccAnchor(local_.sn, remote_.sn, "0", "0", objType_);
            if (txn) txn->commit();
        }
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
        SetSteps(static_cast<int>(litems.size()));
        std::vector<AbsFile *> la, ra;
        for (Item &it : litems) la.push_back(it.data);
        for (Item &it : ritems) ra.push_back(it.data);
        std::vector<int> pairs = SyncPair_match(la, ra, ops, [this] { Tick(); });
        std::vector<char> rmatched(ritems.size(), 0);
        {
            std::unique_ptr<QelDbTxn> txn = db_->Begin();
            for (size_t i = 0; i < pairs.size(); ++i) {
                if (pairs[i] < 0) continue;
                rmatched[pairs[i]] = 1;
                if (!db_->InsertMap(SYNCDB_DIR_LOCAL, litems[i].uid, ritems[pairs[i]].uid)) {
                    Stdout_printf("Store Pair Failed: %s\n", litems[i].uid.c_str());
                    SetError(ERR_SYSTEM);
                    return false;
                }
            }
            if (txn && txn->commit() != ERR_OK) {
                SetError(ERR_SYSTEM);
                return false;
            }
        }

        Stdout_printf("Compare Completed, Generating ChangeLogs\n");
        SetSteps(static_cast<int>(litems.size()));
        local_.log.clear();
        for (size_t i = 0; i < litems.size(); ++i) {
            Tick();
            if (pairs[i] < 0) local_.log.push_back({SYNC_ACT_CHANGED, std::string(), litems[i].uid});
        }
        remote_.log.clear();
        for (size_t j = 0; j < ritems.size(); ++j) {
            Tick();
            if (!rmatched[j]) remote_.log.push_back({SYNC_ACT_CHANGED, std::string(), ritems[j].uid});
        }

        SendText(prefix_ + Translate("sync_TransPre"));
        if (!TransferItems(litems, ritems)) return false;
        GetAnchors(local_.lastAnchor, remote_.lastAnchor);
        if (!db_->SetLastAccAnchor(local_.sn, remote_.sn, local_.lastAnchor, remote_.lastAnchor, objType_)) {
            SetError(ERR_SYSTEM);
            Stdout_printf("Store Last AccAnchor Info Failed\n");
            return false;
        }
        Stdout_printf("Store Last AccAnchro Success: %s \n%s : %s \n%s : %s\n", SyncClt_typeName(objType_),
                      local_.sn.c_str(), local_.lastAnchor.c_str(), remote_.sn.c_str(), remote_.lastAnchor.c_str());
        Stdout_printf("Sync Success\n");
        return true;
    }();
    if (!ok) {
        Stdout_printf("Sync Failed , Clearing SyncMap\n");
        db_->ClearMap(local_.sn, remote_.sn, objType_);
    }
    db_->CloseMap();
    FreeItems(litems);
    FreeItems(ritems);
    return ok;
}
