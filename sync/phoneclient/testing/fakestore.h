// FakeStore: an in-memory phone record store behind the seventeen-slot
// record-store interface, scripted by a test: items by index, capacity and
// first index, operation bits, field rows, where inserts land and whether the
// index is told, how the phone renders what it stores, and failures at
// chosen calls. Stands on the record-store interface.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msoth/msitf.h"

// The operations, in slot order, as failures and call counts name them.
enum StoreOp {
    SOP_GETWORKSTOR,
    SOP_SETWORKSTOR,
    SOP_GETOPSUPP,
    SOP_GETEXTINFO,
    SOP_GETROWINFO,
    SOP_LISTBEG,
    SOP_LISTREAD,
    SOP_READBEG,
    SOP_READ,
    SOP_WRITEBEG,
    SOP_WRITE,
    SOP_WRITEEND,
    SOP_DEL,
    SOP_DELALL,
    SOP_SEND,
    SOP_GETCTRL,
    SOP_SETCTRL,
    SOP_COUNT
};

class FakeStore {
public:
    FakeStore(int capacity, int first = 1, int opBits = MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_DELALL);
    ~FakeStore() = default;
    FakeStore(const FakeStore &) = delete;
    FakeStore &operator=(const FakeStore &) = delete;

    MsRecItf *itf() { return &itf_; }

    // ---- contents ----
    void put(int index, const std::string &text) { items_[index] = text; }
    void erase(int index) { items_.erase(index); }
    bool has(int index) const { return items_.count(index) != 0; }
    std::string text(int index) const;
    const std::map<int, std::string> &items() const { return items_; }
    int capacity() const { return capacity_; }
    int first() const { return first_; }

    // ---- behaviour ----
    void setOpBits(int bits) { opBits_ = bits; }
    void setFields(const std::vector<VcfFieldInfo> &rows) { fields_ = rows; }
    // How the phone keeps what it is sent (default: as sent).
    void setRender(std::function<std::string(const std::string &)> fn) { render_ = std::move(fn); }
    // Where an insert lands: -1 the first free index (default), else this index.
    void setInsertAt(int index) { insertAt_ = index; }
    // Whether writeEnd tells the index (default yes).
    void setTellsIndex(bool on) { tellsIndex_ = on; }
    // The used count getRowInfo reports: -2 the true count (default), else this value.
    void setReportedUsed(int used) { reportedUsed_ = used; }
    // write takes at most this many bytes of the item in all, then refuses
    // with code (-1: no limit).
    void refuseWriteAfter(long bytes, int code = -103) { writeLimit_ = bytes, writeRefuseCode_ = code; }
    // The listing ends (answers 0) after n items without saying why (-1: never).
    void endListingAfter(int n) { listEndAfter_ = n; }

    // ---- failures and calls ----
    // The nth call of op from now (1 = the next one) answers code, once.
    void failOn(int op, int nth, int code);
    // Every call of op from the nth one from now on answers code, until cleared.
    void failFrom(int op, int nth, int code);
    // fn sees every call as it comes in, before the store acts on it (null: none).
    void onCall(std::function<void(int op)> fn) { onCall_ = std::move(fn); }
    void clearFailures() { failures_.clear(); }
    int calls(int op) const { return calls_[op]; }
    void resetCalls();
    // Items stored by writeEnd, in order (index, text).
    const std::vector<std::pair<int, std::string>> &stored() const { return stored_; }

    static FakeStore *of(MsRecItf *i) { return i ? static_cast<FakeStore *>(i->impl) : nullptr; }

    // Slot bodies (public so the C slots can reach them).
    int enter(int op);
    int opGetOpSupp(int *bits);
    int opGetExtInfo(void *out);
    int opGetRowInfo(int *capacity, int *used, int *first, int *last);
    int opListBeg(int *index, int first);
    int opListRead(void *buf, int len);
    int opReadBeg(int index);
    int opRead(void *buf, int len);
    int opWriteBeg(int index, int insert);
    int opWrite(const void *buf, int len);
    int opWriteEnd(int *index);
    int opDel(int index);
    int opDelAll();

private:
    struct Failure {
        int op;
        int at;
        int code;
        bool sticky;
    };
    int readOut(void *buf, int len);
    int firstFree() const;

    MsRecItf itf_;
    int capacity_, first_, opBits_;
    std::map<int, std::string> items_;
    std::vector<VcfFieldInfo> fields_;
    std::function<std::string(const std::string &)> render_;
    int insertAt_ = -1;
    bool tellsIndex_ = true;
    int reportedUsed_ = -2;
    long writeLimit_ = -1;
    int writeRefuseCode_ = -103;
    int listEndAfter_ = -1;

    // listing and reading
    bool listing_ = false;
    int listCursor_ = 0;
    int listed_ = 0;
    bool ready_ = false;
    std::string readyText_;
    size_t readyPos_ = 0;
    // writing
    bool writing_ = false;
    int writeIndex_ = -1;
    int writeInsert_ = 0;
    std::string writeText_;
    long writtenTotal_ = 0;

    int calls_[SOP_COUNT] = {};
    std::function<void(int)> onCall_;
    std::vector<Failure> failures_;
    std::vector<std::pair<int, std::string>> stored_;
};

// A field row of a store's field list.
VcfFieldInfo FakeStore_field(int type, int params = 0);
// What a SIM phonebook keeps of a card: the name and the first number.
std::string FakeStore_simRender(const std::string &text);
// A SIM-like store: capacity places from 1, fields N and TEL, cards kept as
// FakeStore_simRender makes them.
std::unique_ptr<FakeStore> FakeStore_sim(int capacity);
