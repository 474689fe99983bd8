// SmsWrap: the E365's message store (interface 11): GsmAtBase's SMS object
// with a pause after every send and the phone memory (storage 2) refused.
// Stands on OthSms, the clock and the log.
#pragma once
#include <stdint.h>
#include "base/itfmng.h"
#include "gsmat/othsms.h"
#include "msoth/msitf.h"

QEL_BEGIN_DECLS

struct AtTe;

enum { SMSWRAP_MAGIC = 0x536D5772, SMSWRAP_SEND_PAUSE_MS = 1000 }; // "SmWr"

typedef struct SmsWrap {
    OthSms sms; // first: its interface block is the one handed out
    int (*wrappedSend)(MsRecItf *itf, int unused, const MsSmsSubmit *rec);
    int (*wrappedSetWorkStor)(MsRecItf *itf, int stor);
    int32_t refuseStor2;
    uint32_t kind; // SMSWRAP_MAGIC while alive
} SmsWrap;

// Allocated; NULL when the SMS object cannot be made.
SmsWrap *SmsWrap_new(ItfMng *itfMng, struct AtTe *atTe, int refuseStor2);
void SmsWrap_delete(SmsWrap *w);
MsRecItf *SmsWrap_toItf(SmsWrap *w);

QEL_END_DECLS
