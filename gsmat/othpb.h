// OthPb: the phonebook store (interface 12) of AT phones: each entry of the
// phone's memories as a small vCard (name and one number), written vCards
// turned back into entries. Stands on PbTe, the vCard reader and writer and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "gsmat/gsmvar.h"
#include "msoth/msitf.h"
#include "gsmat/pbte.h"

QEL_BEGIN_DECLS

struct AtTe;

enum { OTHPB_MAGIC = 0x4F746850 }; // "OthP"

typedef struct OthPb {
    uint32_t magic;
    uint16_t own;           // 1 when OthPb_new allocated the object
    ItfMng *itfMng;         // may be NULL
    int32_t itfId;          // -1 without a manager
    MsRecItf itf;           // the interface handed out for type 12
    int32_t noPhoneStore;   // the phone memory is served as a vCard store instead: storage 2 refused
    struct AtTe *atTe;      // not owned
    PbTe *pbTe;             // owned
    AbsFile *writeBuf;      // the vCard being written (MemBuf), NULL until writeBeg
    AbsFile *readBuf;       // the vCard of the listed or read entry (MemBuf), NULL until then
    int32_t writeIndex;     // target of the write in progress; -1: the first free place
    VcfFieldInfo fields[2]; // N and TEL with the phone's lengths
    int32_t nameLen, numberLen;
} OthPb;

// Over the caller's memory (cleared first) or, with NULL, allocated. NULL when
// out of memory or the manager is full.
QEL_EXPORT OthPb *OthPb_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
QEL_EXPORT void OthPb_delete(OthPb *obj);
// Forwarded to the terminal (the set takes effect when the object next takes the link).
QEL_EXPORT int OthPb_setCs(OthPb *obj, const char *name);
QEL_EXPORT int OthPb_setMaxReadPerTime(OthPb *obj, int n);
QEL_EXPORT int OthPb_ctrlAsciiGsm(OthPb *obj, int flag);
// A family's build behaviour (NULL: standard).
QEL_EXPORT void OthPb_setVariant(OthPb *obj, const GsmVar *var);

QEL_END_DECLS
