// SmeVcf1: the vCard phonebook (MsCard, interface 13) of the SL45 and SL42
// over plain AT commands: cards as the numbered binary objects "vcf".
// Stands on SmeBin, the store kit and the handset records.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/at/atte.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

enum { SMEVCF1_MAGIC = 0x534D5631, SMEVCF1_FIELDS = 20 }; // "SMV1"

typedef struct SmeVcf1 {
    uint32_t magic;
    int16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId;
    AtTe *atTe;
    AbsFile *itemBuf;
    AbsFile *writeBuf;
    int32_t first, last; // the "vcf" index range
    int32_t rangeKnown;
    int32_t lastListed;
    int32_t target; // index of the pending write
    int32_t fieldCount;
    VcfFieldInfo fields[SMEVCF1_FIELDS];
} SmeVcf1;

SmeVcf1 *SmeVcf1_new(void *obj, ItfMng *itfMng, AtTe *atTe);
void SmeVcf1_delete(SmeVcf1 *vcf);
// Up to 20 rows (n is cut to 20); -81 for NULL arguments.
int SmeVcf1_setFieldInfo(SmeVcf1 *vcf, const VcfFieldInfo *rows, int n);
