// The pieces every record store (MsRecItf) and its object share: the object
// header's birth and death, the registration with ItfMng, the interface block
// from a static const table, one "not supported" operation and the optional
// outputs of getRowInfo. Stands on the object model, ItfMng and the interface records.
#include "msoth/kit/storekit.h"

int StoreKit_register(ItfMng *mng, void *owner, ItfMngCb enter, ItfMngCb leave, int32_t *itfId) {
    *itfId = -1;
    if (!mng) return 0;
    int id = ItfMng_reg(mng, owner, enter, leave);
    if (id < 0) return id;
    *itfId = id;
    return 0;
}

void StoreKit_unregister(ItfMng *mng, int32_t *itfId) {
    if (mng && *itfId >= 0) ItfMng_unreg(mng, *itfId);
    *itfId = -1;
}

int StoreKit_rowInfo(int *capacity, int *used, int *first, int *last, int c, int u, int f, int l) {
    if (capacity) *capacity = c;
    if (used) *used = u;
    if (first) *first = f;
    if (last) *last = l;
    return 0;
}
