// The pieces every record store (MsRecItf) and its object share: the object
// header's birth and death, the registration with ItfMng, the interface block
// from a static const table, one "not supported" operation and the optional
// outputs of getRowInfo. Stands on the object model, ItfMng and the interface records.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

// A store written over the kit:
//   const MsRecItf kItf = {nullptr, getWorkStor, ...}; // slot order; trailing slots it lacks left out
//   Store *Store_new(void *mem, ...) {
//       Store *s = StoreKit_born<Store>(mem, STORE_MAGIC);
//       if (!s) return nullptr;
//       StoreKit_bindRec(&s->itf, kItf, s);
//       ... members; on a failure: return StoreKit_die(s), after freeing what was made
//       if (StoreKit_register(s->itfMng = mng, s, enter, nullptr, &s->itfId) < 0) ...
//   }
//   void Store_delete(Store *s) {
//       if (!StoreKit_live(s, STORE_MAGIC)) return;
//       ... members, StoreKit_unregister(s->itfMng, &s->itfId);
//       StoreKit_die(s);
//   }
// and each operation reaches its object with StoreKit_self<Store>(itf).

// The object in caller memory (mem) or allocated, zeroed, with own and the
// kind tag set; NULL when allocation fails.
template <class T> T *StoreKit_born(void *mem, uint32_t magic) {
    T *o = static_cast<T *>(mem ? mem : calloc(1, sizeof(T)));
    if (!o) return nullptr;
    memset(o, 0, sizeof *o);
    o->own = mem ? 0 : 1;
    o->magic = magic;
    return o;
}

// True for an object of this kind that is still alive: every _delete
// starts with it, so a null pointer, a deleted object or one of another kind
// is left alone.
template <class T> bool StoreKit_live(const T *o, uint32_t magic) { return o && o->magic == magic; }

// Clears the kind tag and frees what the constructor allocated; NULL, so a
// failing constructor can `return StoreKit_die(o);`.
template <class T> std::nullptr_t StoreKit_die(T *o) {
    o->magic = 0;
    if (o->own) free(o);
    return nullptr;
}

// The interface block from the store's static table, pointing back at the object.
template <class I> void StoreKit_bind(I *itf, const I &table, void *impl) {
    *itf = table;
    itf->impl = impl;
}

// A record store's block from its table: the slots the table leaves empty get
// the shared refusal, so no store writes a "not supported" operation of its own.
void StoreKit_bindRec(MsRecItf *itf, const MsRecItf &table, void *impl);

// The object behind an interface block.
template <class T, class I> T *StoreKit_self(I *itf) { return qel_impl<T>(itf); }

// The one operation for every slot a store does not offer: ERR_NOTSUPP,
// whatever the slot's arguments.
template <class... A> int StoreKit_notSupported(A...) { return ERR_NOTSUPP; }

// Registers the store with the connection's interface manager (none: id -1
// and 0). A full manager is a failure: a store without an id would answer
// every later operation with ERR_ARG from ItfMng_exec.
int StoreKit_register(ItfMng *mng, void *owner, ItfMngCb enter, ItfMngCb leave, int32_t *itfId);
// Gives the registration back (none: nothing); the id becomes -1.
void StoreKit_unregister(ItfMng *mng, int32_t *itfId);

// What getRowInfo reports, written into the outputs the caller gave (any may be NULL).
int StoreKit_rowInfo(int *capacity, int *used, int *first, int *last, int c, int u, int f, int l);
