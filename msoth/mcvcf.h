// McVcf: a phone's IrMC phonebook (telecom/pb) as the vCard record store MsCard
// (interface 13): listing over the whole store, items by index, or items by
// LUID with a table that gives every LUID a stable index.
// Stands on the IrMC client, McInfo, StrTab, the vCard reader and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/obex/mcclt.h"
#include "base/qelobj.h"
#include "base/strtab.h"
#include "msoth/mcinfo.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

enum {
    MCVCF_MAGIC = 0x4D635663, // "McVc"
    MCVCF_LUID_SLOT = 256,    // LUIDs up to 255 characters
    MCVCF_MAXCC = 0xFFFFFF
};

// A phone's own departures from the store's answers, for the builds that
// need them (NULL hooks: none).
typedef struct McVcfQuirks {
    // After every read of the store's information: may rewrite its field rows
    // and counts.
    void (*infoRead)(McInfo *info);
    // A listed item (item rewound; luid its X-IRMC-LUID at level 4, else
    // NULL): 1 skips it and the next one is fetched, 0 keeps it (the hook may
    // rewrite item), < 0 an error for the listing step.
    int (*listed)(AbsFile *item, const char *luid);
} McVcfQuirks;

typedef struct McVcf {
    uint32_t magic;
    int16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId; // -1 without an interface manager
    int32_t useMaxCc;
    Sock *sock; // not owned
    McClt *clt;
    int32_t linkShared;
    AbsFile *writeBuf;
    AbsFile *itemBuf;
    int32_t writeIndex;
    int32_t writeInsert;
    int32_t writing;   // writeBeg was called
    int32_t itemReady; // itemBuf holds an item to read
    int32_t opened;
    McInfo *info;
    int32_t infoLoaded;
    int32_t maxTelDef;
    int32_t defaultCapacity;
    StrTab *luidMap;
    int32_t mapSlots; // the LUID table's slot count
    int32_t maxCc;
    const McVcfQuirks *quirks; // NULL: none
} McVcf;

// obj: caller memory (cleared) or NULL to allocate. NULL when out of memory.
QEL_EXPORT McVcf *McVcf_newExt(void *obj, ItfMng *itfMng, Sock *sock, int defaultCapacity, int maxFieldInfos,
                               int linkShared, int mru, int mtu);
// OBEX sizes 192 and 208.
QEL_EXPORT McVcf *McVcf_new(void *obj, ItfMng *itfMng, Sock *sock, int defaultCapacity, int maxFieldInfos,
                            int linkShared);
QEL_EXPORT void McVcf_delete(McVcf *obj);
QEL_EXPORT void McVcf_setMaxTelDef(McVcf *obj, int n);
// The handset build of its IrMC client (NULL: the standard one).
QEL_EXPORT void McVcf_setVariant(McVcf *obj, const McVar *var);
QEL_EXPORT MsRecItf *McVcf_toMsCard(McVcf *obj);
// quirks (static, not owned) or NULL.
QEL_EXPORT void McVcf_setQuirks(McVcf *obj, const McVcfQuirks *quirks);

QEL_END_DECLS
