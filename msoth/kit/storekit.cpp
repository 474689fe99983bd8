// The pieces every record store (MsRecItf) and its object share: the object
// header's birth and death, the registration with ItfMng, the interface block
// from a static const table, one "not supported" operation and the optional
// outputs of getRowInfo. Stands on the object model, ItfMng and the interface records.
#include "msoth/kit/storekit.h"

namespace {

template <class F> void refuseIfEmpty(F &slot) {
    if (!slot) slot = StoreKit_notSupported;
}

} // namespace

void StoreKit_bindRec(MsRecItf *itf, const MsRecItf &table, void *impl) {
    StoreKit_bind(itf, table, impl);
    refuseIfEmpty(itf->getWorkStor);
    refuseIfEmpty(itf->setWorkStor);
    refuseIfEmpty(itf->getOpSupp);
    refuseIfEmpty(itf->getExtInfo);
    refuseIfEmpty(itf->getRowInfo);
    refuseIfEmpty(itf->listBeg);
    refuseIfEmpty(itf->listRead);
    refuseIfEmpty(itf->readBeg);
    refuseIfEmpty(itf->read);
    refuseIfEmpty(itf->writeBeg);
    refuseIfEmpty(itf->write);
    refuseIfEmpty(itf->writeEnd);
    refuseIfEmpty(itf->del);
    refuseIfEmpty(itf->delAll);
    refuseIfEmpty(itf->send);
    refuseIfEmpty(itf->getCtrl);
    refuseIfEmpty(itf->setCtrl);
}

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
