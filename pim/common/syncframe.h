// What both PIM sync connectors' clients hold and do alike: the SyncClt
// block behind its kind tag, the plug database with the change log kept in
// it, the field lists, the progress callback, and the log's refresh, anchor
// and own-change rows. Stands on the change-log store and the sync-client contract.
#pragma once
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/strbuf.h"
#include "base/syncclt.h"
#include "msoth/msitf.h"
#include "pim/common/changelog.h"
#include "pim/common/dateform.h"
#include "platform/db/qeldb.h"

// A connector's client derives from the frame; its SyncClt block points back
// at the derived object. The kind tag comes first, as in every record behind
// an interface block: a block whose back-pointer leads to a foreign record of
// four bytes is refused by its tag (the frame therefore has no virtual table).
struct PimSyncFrame {
    uint32_t magic;
    SyncClt itf{};
    QelDb db;
    std::unique_ptr<ChangeLogStore> log;
    std::unique_ptr<DateFormStore> forms; // beside the log, while it is open
    bool hasFields = false;
    VcfFieldList fields = {};
    bool hasNull = false;
    VcfFieldList nullTemplate = {};
    void *progressUser = nullptr;
    SyncProgressFn progressFn = nullptr;

    explicit PimSyncFrame(uint32_t kindTag) : magic(kindTag) {}

    // The client behind a block, NULL for none or one of another kind.
    template <class C> static C *of(SyncClt *c, uint32_t kindTag) {
        C *cl = c ? static_cast<C *>(c->impl) : nullptr;
        return cl && cl->magic == kindTag ? cl : nullptr;
    }
    // The client ended: its tag and the block's back-pointer cleared, then
    // deleted as what it is.
    template <class C> static void destroy(C *cl) {
        cl->magic = 0;
        cl->itf.impl = nullptr;
        delete cl;
    }

    // The engine's progress callback, when it set one.
    void progress(int value) const {
        if (progressFn) progressFn(progressUser, value);
    }
    // The change log named by params opened in the plug database: ERR_OK or ERR_SYSTEM.
    int openLog(ChangeLogParams params);
    // The open log brought up to date with the items the PIM shows now
    // (erased, digest: as for ChangeLogStore::Refresh): ERR_OK or ERR_SYSTEM.
    int refreshLog(const std::vector<ChangeLogItem> &items,
                   const std::function<bool(const std::string &id)> &erased = nullptr,
                   const ChangeLogDigest &digest = nullptr);
    // The log and the plug database closed.
    void closeLog();
    // The form an item's dates came in, fallback when none was kept.
    int dateForm(const std::string &id, int fallback);
    // Keeps the form an item's dates came in (PIMDATE_NONE keeps nothing); a
    // failure loses only the form, never the item.
    void keepDateForm(const std::string &id, int form);
    // A change the connector made itself, both rows or neither; the new
    // anchor into newAnchor. false when the rows could not be written.
    // pending: the change logAhead logged for it; digest: the item's content
    // as written (PimSync_digest), "" for none.
    bool logOwnChange(const std::string &id, int action, double modified, StrBuf *newAnchor, int64_t pending = 0,
                      const std::string &digest = "");
    // An insert's change logged before the PIM saves the item (its id known
    // already); false when it could not be. withdraw drops it again.
    bool logAhead(const std::string &id, int64_t *pending);
    void withdraw(int64_t pending);
    // The changes after since into sink, as the store gives them: ERR_OK;
    // ERR_ARG or ERR_RANGE for an anchor no log gave out; else ERR_SYSTEM.
    int changes(const char *since, int *complete, AbsFile *sink, bool rewind);
    // The log's newest anchor into out: ERR_OK or the store's error.
    int anchor(StrBuf *out);
};

// Text the engine gets back, cut to the contract's size on a UTF-8 character boundary.
void PimSync_setText(StrBuf *sb, const std::string &s);
// The digest the change log keeps of an item's content: of the text the
// connector gives the item out as (one fixed date form), "" when r, the
// conversion's result, is a failure.
std::string PimSync_digest(AbsFile *text, int r);
// Change-counter anchors only.
int PimSync_anchorType(int type);
