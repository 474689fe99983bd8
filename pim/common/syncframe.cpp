// PimSyncFrame: the change-log side both PIM sync connectors' clients share.
// Stands on the change-log store and the text helpers.
#include "pim/common/syncframe.h"

#include "base/qelerr.h"
#include "pim/common/pimtext.h"

int PimSyncFrame::openLog(ChangeLogParams params) {
    log = std::make_unique<ChangeLogStore>(db, std::move(params));
    return log->Open() == ERR_OK ? ERR_OK : ERR_SYSTEM;
}

int PimSyncFrame::refreshLog(const std::vector<ChangeLogItem> &items) {
    return log->Refresh(items) == ERR_OK ? ERR_OK : ERR_SYSTEM;
}

void PimSyncFrame::closeLog() {
    log.reset();
    db.close();
}

bool PimSyncFrame::logOwnChange(const std::string &id, int action, double modified, StrBuf *newAnchor) {
    OleDate t;
    t.date = modified;
    t.status = OLEDATE_VALID;
    std::string a;
    if (log->LogOwnChange(id, action, t, &a) != ERR_OK) return false;
    PimSync_setText(newAnchor, a);
    return true;
}

int PimSyncFrame::anchor(StrBuf *out) {
    std::string a;
    int r = log->GetAnchor(&a);
    if (r != ERR_OK) return r;
    PimSync_setText(out, a);
    return ERR_OK;
}

void PimSync_setText(StrBuf *sb, const std::string &s) {
    if (!sb) return;
    StrBuf_clear(sb);
    StrBuf_appendChars(sb, CutUtf8(s, SYNC_TEXT_SIZE - 1).c_str());
}

int PimSync_anchorType(int type) { return type == SYNC_ANCH_CC ? 0 : ERR_NOTSUPP; }
