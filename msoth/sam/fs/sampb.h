// SamPb: the E700-family phonebook stores as record stores of vCard 2.1 items:
// the SIM store (interface 12, one number) and the phone store (interface 13,
// five typed numbers, an e-mail and on some models a note).
// Stands on SamPbTe, the vCard property codec, MemBuf and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"
#include "msoth/sam/fs/sampbte.h"

QEL_BEGIN_DECLS

struct AtTe;

enum { SAMPB_MAGIC = 0x53616D50 }; // "SamP"

typedef struct SamPb {
    uint32_t magic;
    uint16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId; // registered with the terminal's set-up as its enter
    struct AtTe *atTe;
    SamPbTe *pbTe; // owned
    int32_t simMode;
    VcfFieldInfo *fields; // phoneFields, or simFields once built
    int32_t fieldCount;
    VcfFieldInfo simFields[2];
    VcfFieldInfo phoneFields[8]; // the phone store's table, its name row as long as an entry holds
    AbsFile *readBuf;
    AbsFile *writeBuf;
    int32_t writeIndex;
} SamPb;

// The phone store's field table: seven rows, eight with the note.
const VcfFieldInfo *SamPb_phoneFields(int withNote, int *count);

// simMode 1: the SIM store; 0: the phone store with withNote for the models
// that keep a note.
SamPb *SamPb_new(void *mem, ItfMng *itfMng, struct AtTe *atTe, int simMode, int withNote);
void SamPb_delete(SamPb *pb);
MsRecItf *SamPb_toItf(SamPb *pb);

QEL_END_DECLS
