// PbFileStore: the E365's contacts as vCard files in its folder "/PB", one
// file per entry named after its number: the phone store (interface 13,
// entries 1 to 300) and the SIM entries the phone mirrors above 300
// (interface 12). Stands on MsFld, the vCard codec, PbTe and the interface manager.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "gsmat/pbte.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

struct AtTe;

enum {
    PBFILE_MAGIC = 0x50624669, // "PbFi"
    PBFILE_PHONE_LAST = 300,   // the phone store's entries; the SIM's files come after
    PBFILE_NUMBER_MAX = 999,   // file names have three digits
    PBFILE_PIECE = 256         // bytes a folder read or write
};

typedef struct PbFileStore {
    uint32_t magic;
    uint16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId; // -1 without a manager
    MsFld *fld;    // not owned
    int32_t dirty;
    AbsFile *names; // the store's file names, each ended by a line feed
    int32_t count;
    VcfFieldInfo fields[3];
    int32_t fieldCount;
    AbsFile *itemBuf;  // the vCard being listed or read
    AbsFile *writeBuf; // the vCard being written
    int32_t writeIndex;
    int32_t capacity, first, last, used;
    int32_t simMode, simSelected, indexOffset;
    struct AtTe *atTe; // not owned
    PbTe *pbTe;        // SIM mode, owned
} PbFileStore;

// The phone store over fld with its field table, or (simMode 1) the SIM
// store, whose field table and limits come from the phone's "AD" memory.
// Over the caller's memory (cleared) or, with NULL, allocated.
PbFileStore *PbFileStore_new(void *mem, ItfMng *itfMng, MsFld *fld, struct AtTe *atTe, int simMode);
void PbFileStore_delete(PbFileStore *store);
MsRecItf *PbFileStore_toItf(PbFileStore *store);

QEL_END_DECLS
