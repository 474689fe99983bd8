// MemClt: an in-memory data source behind the eighteen-slot sync-client
// interface, scripted by a test: items, change log with DID and anchors,
// completeness, anchor types, slots left empty and failures at chosen calls.
// Stands on the sync-client interface, MemBuf and StrBuf.
#pragma once
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/syncclt.h"
#include "msoth/msitf.h"

// The operations, in slot order, as failures and call counts name them.
enum MemOp {
    MEMOP_OPEN,
    MEMOP_CLOSE,
    MEMOP_SETDATATYPE,
    MEMOP_SETANCHORTYPE,
    MEMOP_GETINFOLOG,
    MEMOP_GETCHANGELOG,
    MEMOP_GETANCHOR,
    MEMOP_GETDEVINFO,
    MEMOP_LIST,
    MEMOP_CLEAR,
    MEMOP_READ,
    MEMOP_WRITE,
    MEMOP_REMOVE,
    MEMOP_INSERT,
    MEMOP_SETPROGRESS,
    MEMOP_GETFIELDINFO,
    MEMOP_SETNULLTEMPLATE,
    MEMOP_CHOOSEFOLDERS,
    MEMOP_COUNT
};
const char *MemOp_name(int op);

class MemClt {
public:
    // sn keys the pairing; items of the given type name ("vCard", "vCalendar").
    explicit MemClt(const std::string &sn, const std::string &model = "Model", const std::string &maker = "Maker",
                    const std::string &type = "vCard");
    ~MemClt();
    MemClt(const MemClt &) = delete;
    MemClt &operator=(const MemClt &) = delete;

    SyncClt *itf() { return &itf_; }

    // ---- the store, changed the way its user would (logged) ----
    // Both log SYNC_ACT_CHANGED unless told otherwise (an IrMC phone logs
    // SYNC_ACT_ADDED for its "A" lines).
    std::string add(const std::string &text, int action = SYNC_ACT_CHANGED); // returns the new uid
    bool change(const std::string &uid, const std::string &text, int action = SYNC_ACT_CHANGED);
    bool erase(const std::string &uid);
    // Seeds an item without a change-log entry (a store the log does not cover).
    std::string seed(const std::string &text, const std::string &uid = "");
    bool has(const std::string &uid) const { return byUid_.count(uid) != 0; }
    std::string text(const std::string &uid) const;
    size_t size() const { return byUid_.size(); }
    // Every item text, sorted: two stores hold the same items when these are equal.
    std::vector<std::string> texts() const;
    std::vector<std::string> uids() const; // in list order
    // Reorders the list order (the same store listed differently).
    void shuffle(unsigned seed);

    // ---- identity and change log ----
    void setDevInfo(const std::string &maker, const std::string &model, const std::string &sn);
    const std::string &sn() const { return sn_; }
    void setDid(const std::string &did) { did_ = did; }
    const std::string &did() const { return did_; }
    // A fresh change-log incarnation: the log is emptied and the DID replaced.
    void newLog(const std::string &did);
    // Forgets the entries up to and including counter value upTo: a since-
    // anchor older than that can no longer be served completely (the later
    // entries are still handed out, marked incomplete).
    void trimLog(long upTo);
    // -1: computed (the default); 0 or 1: reported whatever the log holds.
    void forceComplete(int flag) { forcedComplete_ = flag; }
    void setAnchorTypes(int mask) { anchorTypes_ = mask; }
    int anchorType() const { return anchType_; }
    long counter() const { return counter_; }
    size_t logSize() const { return log_.size(); }
    std::string anchorText(long value) const;
    // New uids get this prefix and are padded with '0' to at least minLen.
    void setUidStyle(const std::string &prefix, size_t minLen) { uidPrefix_ = prefix, uidMinLen_ = minLen; }
    // Writes move the item to a new identifier (as some stores do).
    void setMoveOnWrite(bool on) { moveOnWrite_ = on; }

    // ---- scripting failures and watching calls ----
    // The nth call of op from now (1 = the next one) answers code, once.
    void failOn(int op, int nth, int code);
    // Every call of op from the nth one from now on answers code, until cleared.
    void failFrom(int op, int nth, int code);
    void clearFailures() { failures_.clear(); }
    int calls(int op) const { return calls_[op]; }
    void resetCalls();
    bool isOpen() const { return open_; }
    const std::vector<std::string> &trace() const { return trace_; }
    VcfFieldList *nullTemplate() const { return nullTemplate_; }
    // The field list getFieldInfo hands out: no rows unless a test sets them.
    VcfFieldList *fieldList() { return &fieldList_; }
    void setFieldRows(const std::vector<VcfFieldInfo> &rows) {
        fieldRows_ = rows;
        fieldList_ = {fieldRows_.data(), static_cast<int32_t>(fieldRows_.size())};
    }
    const std::string &dataType() const { return dataType_; }
    const std::vector<int> &maxCcSeen() const { return maxCcSeen_; }

    static MemClt *of(SyncClt *c) { return c ? static_cast<MemClt *>(c->impl) : nullptr; }

    // Slot bodies (public so the C slots can reach them).
    int opOpen();
    int opClose();
    int opSetDataType(const char *type);
    int opSetAnchorType(int t);
    int opGetInfoLog(SyncInfoLog *info);
    int opGetChangeLog(const char *since, StrBuf *sn, StrBuf *did, int *maxRec, int *usedRec, int *complete,
                       AbsFile *sink);
    int opGetAnchor(StrBuf *anchor);
    int opGetDevInfo(SyncDevInfo *info);
    int opList(StrBuf *uid, AbsFile *item, int first);
    int opClear();
    int opRead(const char *uid, AbsFile *item);
    int opWrite(const char *uid, int maxCc, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid);
    int opRemove(const char *uid, int maxCc, StrBuf *newAnchor);
    int opInsert(AbsFile *item, StrBuf *newUid, StrBuf *newAnchor);
    int opSetProgress(void *user, SyncProgressFn cb);
    int opGetFieldInfo(VcfFieldList **list);
    int opSetNullTemplate(VcfFieldList *list);

private:
    struct Entry {
        std::string uid, text;
    };
    struct LogEntry {
        int action;
        long counter;
        std::string uid;
    };
    struct Failure {
        int op;
        int at; // absolute call number
        int code;
        bool sticky;
    };
    // Counts the call and answers a scripted failure (0 when none).
    int enter(int op);
    std::string makeUid();
    void logChange(int action, const std::string &uid);
    std::string put(const std::string &uid, const std::string &text);

    SyncClt itf_;
    std::string sn_, model_, maker_, type_, dataType_;
    std::map<long, Entry> items_; // list order
    std::unordered_map<std::string, long> byUid_;
    long nextSeq_ = 1, nextUid_ = 1;
    std::vector<LogEntry> log_;
    long counter_ = 0, trimmedUpTo_ = 0;
    std::string did_;
    int forcedComplete_ = -1;
    int anchorTypes_ = SYNC_ANCH_CC;
    int anchType_ = SYNC_ANCH_CC;
    std::string uidPrefix_ = "id";
    size_t uidMinLen_ = 0;
    bool moveOnWrite_ = false;
    bool open_ = false;
    int calls_[MEMOP_COUNT] = {};
    std::vector<Failure> failures_;
    std::vector<std::string> trace_;
    long listSeq_ = 0; // next list position
    SyncProgressFn progress_ = nullptr;
    void *progressUser_ = nullptr;
    VcfFieldList *nullTemplate_ = nullptr;
    std::vector<VcfFieldInfo> fieldRows_;
    VcfFieldList fieldList_ = {nullptr, 0};
    std::vector<int> maxCcSeen_;
};
