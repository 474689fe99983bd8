// PimSyncFrame: the change-log side both PIM sync connectors' clients share.
// Stands on the change-log store and the text helpers.
#include "pim/common/syncframe.h"

#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/membuf.h"
#include "pim/common/dbutil.h"
#include "pim/common/md5hex.h"
#include "pim/common/pimtext.h"

// Both stores are built on db; if the log cannot open, the database is reported damaged.
int PimSyncFrame::openLog(ChangeLogParams params) {
    forms = std::make_unique<DateFormStore>(db, params.baseName);
    log = std::make_unique<ChangeLogStore>(db, std::move(params));
    if (log->Open() == ERR_OK) return ERR_OK;
    ReportDamagedDb(db);
    return ERR_SYSTEM;
}

int PimSyncFrame::refreshLog(const std::vector<ChangeLogItem> &items,
                             const std::function<bool(const std::string &id)> &erased, const ChangeLogDigest &digest) {
    // A refresh failure reports the database damaged. A prune failure is only logged and still
    // returns ERR_OK.
    if (log->Refresh(items, erased, digest) != ERR_OK) {
        ReportDamagedDb(db);
        return ERR_SYSTEM;
    }
    if (forms->Prune() != ERR_OK) Stdout_printf("Date forms of deleted items not pruned\n");
    return ERR_OK;
}

// The stores were built on db, so they are dropped before it closes.
void PimSyncFrame::closeLog() {
    log.reset();
    forms.reset();
    db.close();
}

// With no open log there is no form store, and fallback is returned.
int PimSyncFrame::dateForm(const std::string &id, int fallback) { return forms ? forms->Get(id, fallback) : fallback; }

void PimSyncFrame::keepDateForm(const std::string &id, int form) {
    if (form == PIMDATE_NONE || !forms) return;
    if (forms->Put(id, form) != ERR_OK) Stdout_printf("Date form of %s not kept\n", id.c_str());
}

// The day count becomes a valid OleDate. Only on success does the store's anchor go into
// newAnchor.
bool PimSyncFrame::logOwnChange(const std::string &id, int action, double modified, StrBuf *newAnchor, int64_t pending,
                                const std::string &digest) {
    OleDate t;
    t.date = modified;
    t.status = OLEDATE_VALID;
    std::string a;
    if (log->LogOwnChange(id, action, t, &a, pending, digest) != ERR_OK) {
        ReportDamagedDb(db);
        return false;
    }
    PimSync_setText(newAnchor, a);
    return true;
}

bool PimSyncFrame::logAhead(const std::string &id, int64_t *pending) {
    if (log->LogAhead(id, pending) == ERR_OK) return true;
    ReportDamagedDb(db);
    return false;
}

// A pending of 0 means nothing was logged ahead, so nothing is withdrawn.
void PimSyncFrame::withdraw(int64_t pending) {
    // Left behind, the next refresh finds no item of its id and drops it then.
    if (pending && log->Withdraw(pending) != ERR_OK) ReportDamagedDb(db);
}

// Any store error other than ERR_ARG or ERR_RANGE becomes ERR_SYSTEM, with no damage report.
int PimSyncFrame::changes(const char *since, int *complete, AbsFile *sink, bool rewind) {
    int rc = log->GetChangeLog(since, complete, sink, rewind);
    return rc == ERR_OK || rc == ERR_ARG || rc == ERR_RANGE ? rc : ERR_SYSTEM;
}

int PimSyncFrame::anchor(StrBuf *out) {
    std::string a;
    int r = log->GetAnchor(&a);
    if (r != ERR_OK) {
        ReportDamagedDb(db);
        return r;
    }
    PimSync_setText(out, a);
    return ERR_OK;
}

// A null buffer is ignored. The text is cut one byte below SYNC_TEXT_SIZE on a character boundary.
void PimSync_setText(StrBuf *sb, const std::string &s) {
    if (!sb) return;
    StrBuf_clear(sb);
    StrBuf_appendChars(sb, CutUtf8(s, SYNC_TEXT_SIZE - 1).c_str());
}

// This is the hex MD5 of the memory buffer's whole content.
std::string PimSync_digest(AbsFile *text, int r) {
    if (r < 0 || !text) return std::string();
    return Md5ToHex(MemBuf_buf(text), (size_t)MemBuf_len(text));
}

// Only SYNC_ANCH_CC gives 0; every other type gives ERR_NOTSUPP.
int PimSync_anchorType(int type) { return type == SYNC_ANCH_CC ? 0 : ERR_NOTSUPP; }
