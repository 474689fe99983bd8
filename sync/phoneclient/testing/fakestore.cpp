// FakeStore: a scripted in-memory record store for the phone-side sync
// client's tests, and a SIM phonebook's way of keeping cards. Stands on the
// record-store interface and the vCard reader and writer.
#include "sync/phoneclient/testing/fakestore.h"

#include <string.h>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "msoth/vcard.h"

namespace {

// Each slot below turns the C interface pointer back into its store through the impl field the
// constructor sets, then counts the call and checks scripted failures through enter before doing
// anything else.
FakeStore *self(MsRecItf *i) { return FakeStore::of(i); }

// The store always reports SIM storage here, and setting the working storage only counts the call
// and may fail, so what a client sets is never seen in what it later gets.
int sGetWorkStor(MsRecItf *i, int *stor) {
    int r = self(i)->enter(SOP_GETWORKSTOR);
    if (r < 0) return r;
    if (stor) *stor = MS_STOR_SM;
    return 0;
}
int sSetWorkStor(MsRecItf *i, int) {
    int r = self(i)->enter(SOP_SETWORKSTOR);
    return r < 0 ? r : 0;
}
int sGetOpSupp(MsRecItf *i, int *bits) { return self(i)->opGetOpSupp(bits); }
int sGetExtInfo(MsRecItf *i, void *out) { return self(i)->opGetExtInfo(out); }
int sGetRowInfo(MsRecItf *i, void *, int *cap, int *used, int *first, int *last) {
    return self(i)->opGetRowInfo(cap, used, first, last);
}
int sListBeg(MsRecItf *i, void *, int *index, int first) { return self(i)->opListBeg(index, first); }
int sListRead(MsRecItf *i, void *buf, int len) { return self(i)->opListRead(buf, len); }
int sReadBeg(MsRecItf *i, void *, int index) { return self(i)->opReadBeg(index); }
int sRead(MsRecItf *i, void *buf, int len) { return self(i)->opRead(buf, len); }
int sWriteBeg(MsRecItf *i, void *, int index, int insert) { return self(i)->opWriteBeg(index, insert); }
int sWrite(MsRecItf *i, const void *buf, int len) { return self(i)->opWrite(buf, len); }
int sWriteEnd(MsRecItf *i, int *index) { return self(i)->opWriteEnd(index); }
int sDel(MsRecItf *i, void *, int index) { return self(i)->opDel(index); }
int sDelAll(MsRecItf *i) { return self(i)->opDelAll(); }
// These three have no behaviour of their own: a negative scripted failure code is returned as it
// is, and otherwise the answer is ERR_NOTSUPP.
int sSend(MsRecItf *i, int, const MsSmsSubmit *) {
    int r = self(i)->enter(SOP_SEND);
    return r < 0 ? r : ERR_NOTSUPP;
}
int sGetCtrl(MsRecItf *i, int, void *, int) {
    int r = self(i)->enter(SOP_GETCTRL);
    return r < 0 ? r : ERR_NOTSUPP;
}
int sSetCtrl(MsRecItf *i, int, void *) {
    int r = self(i)->enter(SOP_SETCTRL);
    return r < 0 ? r : ERR_NOTSUPP;
}

} // namespace

// The interface is zeroed first so that any field not assigned below stays null. impl points at
// this object, and copying is deleted, so the store must stay at its address for as long as a
// client holds itf().
FakeStore::FakeStore(int capacity, int first, int opBits) : capacity_(capacity), first_(first), opBits_(opBits) {
    memset(&itf_, 0, sizeof itf_);
    itf_.impl = this;
    itf_.getWorkStor = sGetWorkStor;
    itf_.setWorkStor = sSetWorkStor;
    itf_.getOpSupp = sGetOpSupp;
    itf_.getExtInfo = sGetExtInfo;
    itf_.getRowInfo = sGetRowInfo;
    itf_.listBeg = sListBeg;
    itf_.listRead = sListRead;
    itf_.readBeg = sReadBeg;
    itf_.read = sRead;
    itf_.writeBeg = sWriteBeg;
    itf_.write = sWrite;
    itf_.writeEnd = sWriteEnd;
    itf_.del = sDel;
    itf_.delAll = sDelAll;
    itf_.send = sSend;
    itf_.getCtrl = sGetCtrl;
    itf_.setCtrl = sSetCtrl;
}

// An index that holds nothing and an index that holds empty text both give an empty string; has
// tells them apart.
std::string FakeStore::text(int index) const {
    auto it = items_.find(index);
    return it == items_.end() ? std::string() : it->second;
}

// The target is absolute: the calls made so far plus nth. With 3 calls made, nth 1 gives 4, so the
// failure fires on the next call. A one-shot failure fires only when the count equals it exactly.
void FakeStore::failOn(int op, int nth, int code) { failures_.push_back(Failure{op, calls_[op] + nth, code, false}); }

// A sticky failure fires on every call whose number is at least the target, so nth 1 or less makes
// it fire from the next call on.
void FakeStore::failFrom(int op, int nth, int code) { failures_.push_back(Failure{op, calls_[op] + nth, code, true}); }

// Each pending failure's target is shifted down by its operation's count so that it keeps its
// place relative to the calls still to come. For example, a target of 5 with 3 calls made becomes
// 2, which is the second call after the reset. The log of writeEnd results is also emptied.
void FakeStore::resetCalls() {
    for (auto &f : failures_) f.at -= calls_[f.op];
    memset(calls_, 0, sizeof calls_);
    stored_.clear();
}

// The call is counted and shown to the onCall hook before failures are checked, so the hook sees
// calls that then fail. Failures are searched in the order they were added, and the first match
// wins. A one-shot failure is removed when it fires; a sticky one stays until clearFailures.
int FakeStore::enter(int op) {
    const int n = ++calls_[op];
    if (onCall_) onCall_(op);
    for (size_t i = 0; i < failures_.size(); ++i) {
        const Failure f = failures_[i];
        if (f.op != op) continue;
        if (f.sticky ? n >= f.at : n == f.at) {
            if (!f.sticky) failures_.erase(failures_.begin() + static_cast<long>(i));
            return f.code;
        }
    }
    return 0;
}

// This finds the lowest unoccupied index in first_ through first_+capacity_-1, or -1 when all are
// used. With first 1, capacity 3 and items at 1 and 3, the answer is 2. Items put outside that
// range do not count.
int FakeStore::firstFree() const {
    for (int i = first_; i < first_ + capacity_; ++i)
        if (!items_.count(i)) return i;
    return -1;
}

int FakeStore::opGetOpSupp(int *bits) {
    int r = enter(SOP_GETOPSUPP);
    if (r < 0) return r;
    if (bits) *bits = opBits_;
    return 0;
}

// The rows pointer points into fields_ itself, so it is valid only until setFields replaces the
// rows. It is null when no rows are set.
int FakeStore::opGetExtInfo(void *out) {
    int r = enter(SOP_GETEXTINFO);
    if (r < 0) return r;
    if (!out) return ERR_ARG;
    MsExtInfo *ext = static_cast<MsExtInfo *>(out);
    memset(ext, 0, sizeof *ext);
    ext->fields.rows = fields_.empty() ? nullptr : fields_.data();
    ext->fields.count = static_cast<int32_t>(fields_.size());
    return 0;
}

// With first 1 and capacity 250, last is 250. The used count is the real number of items unless
// setReportedUsed scripted another value, with -2 as the marker for the real count.
int FakeStore::opGetRowInfo(int *capacity, int *used, int *first, int *last) {
    int r = enter(SOP_GETROWINFO);
    if (r < 0) return r;
    if (capacity) *capacity = capacity_;
    if (used) *used = reportedUsed_ == -2 ? static_cast<int>(items_.size()) : reportedUsed_;
    if (first) *first = first_;
    if (last) *last = first_ + capacity_ - 1;
    return 0;
}

// ready_ is cleared even when the call then fails, so a failed listBeg also ends any read that was
// pending. A nonzero first restarts the cursor just below first_. Each call then moves to the next
// stored index above the cursor, so items deleted or added during a listing do not disturb it.
// After the scripted end, listing_ stays true and every call answers 0 until a restart.
int FakeStore::opListBeg(int *index, int first) {
    int r = enter(SOP_LISTBEG);
    ready_ = false;
    if (r < 0) return r;
    if (first) {
        listing_ = true;
        listCursor_ = first_ - 1;
        listed_ = 0;
    }
    if (!listing_) return 0;
    if (listEndAfter_ >= 0 && listed_ >= listEndAfter_) return 0;
    auto it = items_.upper_bound(listCursor_);
    if (it == items_.end()) {
        listing_ = false;
        return 0;
    }
    listCursor_ = it->first;
    ++listed_;
    if (index) *index = it->first;
    ready_ = true;
    readyText_ = it->second;
    readyPos_ = 0;
    return 1;
}

// Listing and single reads share this buffer, so a readBeg replaces a listed item's text. Each
// call copies at most len bytes and moves forward, and a negative len counts as 0. A 10-byte text
// read 4 at a time gives 4, 4, 2 and then 0.
int FakeStore::readOut(void *buf, int len) {
    if (!ready_) return ERR_NOTOPEN;
    size_t left = readyText_.size() - readyPos_;
    size_t n = len < 0 ? 0 : (static_cast<size_t>(len) < left ? static_cast<size_t>(len) : left);
    memcpy(buf, readyText_.data() + readyPos_, n);
    readyPos_ += n;
    return static_cast<int>(n);
}

int FakeStore::opListRead(void *buf, int len) {
    int r = enter(SOP_LISTREAD);
    return r < 0 ? r : readOut(buf, len);
}

// A missing index answers 0 and leaves nothing ready, which the next read reports as ERR_NOTOPEN.
int FakeStore::opReadBeg(int index) {
    int r = enter(SOP_READBEG);
    ready_ = false;
    if (r < 0) return r;
    if (!(opBits_ & MSOP_READ)) return ERR_NOTSUPP;
    auto it = items_.find(index);
    if (it == items_.end()) return 0;
    ready_ = true;
    readyText_ = it->second;
    readyPos_ = 0;
    return 1;
}

int FakeStore::opRead(void *buf, int len) {
    int r = enter(SOP_READ);
    return r < 0 ? r : readOut(buf, len);
}

// An insert needs MSOP_INSERT, which the default bits lack, so inserts answer ERR_NOTSUPP until
// setOpBits adds it. Starting a write discards any unfinished one.
int FakeStore::opWriteBeg(int index, int insert) {
    int r = enter(SOP_WRITEBEG);
    if (r < 0) return r;
    if (!(opBits_ & (insert ? MSOP_INSERT : MSOP_WRITE))) return ERR_NOTSUPP;
    writing_ = true;
    writeIndex_ = index;
    writeInsert_ = insert;
    writeText_.clear();
    writtenTotal_ = 0;
    return 0;
}

// The limit counts bytes over the whole item. When a chunk crosses it, the part that fits is kept
// and the refusal code is returned. With a limit of 100 and 80 bytes written, a 50-byte write
// keeps 20 and answers -103 by default, and every later write keeps nothing and refuses again.
int FakeStore::opWrite(const void *buf, int len) {
    int r = enter(SOP_WRITE);
    if (r < 0) return r;
    if (!writing_) return ERR_NOTOPEN;
    if (writeLimit_ >= 0 && writtenTotal_ + len > writeLimit_) {
        long take = writeLimit_ - writtenTotal_;
        if (take > 0) writeText_.append(static_cast<const char *>(buf), static_cast<size_t>(take));
        writtenTotal_ = writeLimit_;
        return writeRefuseCode_;
    }
    writeText_.append(static_cast<const char *>(buf), static_cast<size_t>(len));
    writtenTotal_ += len;
    return len;
}

// A scripted failure returns before writing_ is cleared, so writeEnd can be retried with the text
// intact. Once past that point, the write is closed even if the store is full. An insert lands at
// insertAt_ or the first free index. Otherwise a negative index means the first free one, and an
// explicit index overwrites without any capacity check. The rendered text is what is kept and
// logged.
int FakeStore::opWriteEnd(int *index) {
    int r = enter(SOP_WRITEEND);
    if (r < 0) return r;
    if (!writing_) return ERR_NOTOPEN;
    writing_ = false;
    int at = writeInsert_ ? (insertAt_ >= 0 ? insertAt_ : firstFree()) : (writeIndex_ < 0 ? firstFree() : writeIndex_);
    if (at < 0) return ERR_REFUSED;
    std::string kept = render_ ? render_(writeText_) : writeText_;
    items_[at] = kept;
    stored_.emplace_back(at, kept);
    if (index) *index = tellsIndex_ ? at : -1;
    return 0;
}

// Deleting an index that holds nothing still succeeds.
int FakeStore::opDel(int index) {
    int r = enter(SOP_DEL);
    if (r < 0) return r;
    items_.erase(index);
    return 0;
}

int FakeStore::opDelAll() {
    int r = enter(SOP_DELALL);
    if (r < 0) return r;
    items_.clear();
    return 0;
}

// The value-initialised row leaves every other field zero.
VcfFieldInfo FakeStore_field(int type, int params) {
    VcfFieldInfo r{};
    r.type = type;
    r.params = params;
    return r;
}

// Only the first N and the first TEL value survive. Every other property is dropped, and a card
// lacking either one is rewritten with that value empty. Reading stops at the end, at an error or
// at the card's close.
std::string FakeStore_simRender(const std::string &text) {
    AbsFile *in = MemBuf_new(256, 0);
    AbsFile_write(in, text.data(), static_cast<int>(text.size()));
    AbsFile_seek(in, 0, ABSFILE_SEEK_SET);
    Vcard *rd = Vcard_new(in);
    std::string name, tel;
    char value[1024];
    for (;;) {
        int type = 0, flags = 0, len = sizeof value;
        if (Vcard_get(rd, &type, &flags, value, &len, nullptr, 0) <= 0 || type == VCARD_CLOSE) break;
        if (type == VCARD_N && name.empty()) name = value;
        if (type == VCARD_TEL && tel.empty()) tel = value;
    }
    Vcard_delete(rd);
    MemBuf_delete(in);
    AbsFile *out = MemBuf_new(256, 0);
    Vcard *wr = Vcard_new(out);
    Vcard_addBeg(wr);
    Vcard_addName(wr, name.c_str());
    Vcard_addTel(wr, 0, tel.c_str());
    Vcard_addEnd(wr);
    Vcard_delete(wr);
    std::string s(MemBuf_buf(out), static_cast<size_t>(MemBuf_len(out)));
    MemBuf_delete(out);
    return s;
}

// The store uses the default first index 1 and the default operation bits, so SIM-like stores
// refuse inserts too.
std::unique_ptr<FakeStore> FakeStore_sim(int capacity) {
    auto store = std::make_unique<FakeStore>(capacity);
    store->setFields({FakeStore_field(VCARD_N), FakeStore_field(VCARD_TEL)});
    store->setRender(FakeStore_simRender);
    return store;
}
