// SmeVcf: the vCard phonebook (MsCard, interface 13) of Siemens phones
// without IrMC: cards as the files <index>.vcf of telecom/pb on the phone's
// OBEX file system over a BFB link, the phonebook's size from its info.log,
// and the field lengths measured with a probe card when no plug-in gives them.
// Stands on ObxClt, the folder clients, the listing decoder, McInfo, Vcard and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/obex/obxclt.h"
#include "base/obex/obxflddec.h"
#include "base/qelobj.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

enum { SMEVCF_MAGIC = 0x534D5663, SMEVCF_FIELDS = 20 }; // "SMVc"

typedef struct SmeVcf {
    uint32_t magic;
    int16_t own;
    MsRecItf itf;
    ItfMng *itfMng;
    int32_t itfId;
    int32_t opened;
    Sock *sock; // the BFB link, not owned
    ObxClt *obx;
    int32_t needInfo;
    int32_t capacity, used, first, last;
    AbsFile *writeBuf;
    AbsFile *itemBuf;
    AbsFile *listBuf;
    ObxFldDec *dec;
    int32_t listing; // where the walk of listBeg stands (SMELIST_* or the error that ended it)
    int32_t probed;
    int32_t fieldCount;
    VcfFieldInfo fields[SMEVCF_FIELDS];
} SmeVcf;

QEL_EXPORT SmeVcf *SmeVcf_new(void *obj, ItfMng *itfMng, Sock *sock);
QEL_EXPORT void SmeVcf_delete(SmeVcf *vcf);
// Up to 20 rows (n is cut to 20); a store given rows never probes. -81 for NULL arguments.
QEL_EXPORT int SmeVcf_setFieldInfo(SmeVcf *vcf, const VcfFieldInfo *rows, int n);

QEL_END_DECLS
