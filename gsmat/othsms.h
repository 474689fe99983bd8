// OthSms: the message store (interface 11) of AT phones: lists, reads, stores,
// sends and deletes messages as MsSmsRec / MsSmsSubmit records and hands the
// phone's own indications (+CMTI, +CMT, +CDSI, +CDS) to the host.
// Stands on SmsTe, the SMS PDU codec, ItfMng and the AT terminal's handlers.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "gsmat/gsmvar.h"
#include "msoth/msitf.h"
#include "gsmat/smspdu.h"
#include "gsmat/smste.h"

QEL_BEGIN_DECLS

struct AtTe;

enum { OTHSMS_MAGIC = 0x4F74684D }; // "OthM"

typedef struct OthSms {
    uint32_t magic;
    uint16_t own;         // 1 when OthSms_new allocated the object
    ItfMng *itfMng;       // may be NULL
    int32_t itfId;        // -1 without a manager
    MsRecItf itf;         // the interface handed out for type 11
    struct AtTe *atTe;    // not owned
    SmsTe *smsTe;         // owned
    uint8_t tpdu[256];    // the TPDU being sent, stored, listed or read
    AbsFile *writeStream; // over submit
    MsSmsSubmit submit;
    AbsFile *readStream; // over rec
    MsSmsRec rec;
    MsSmsAsync async;  // all NULL while asynchronous reception is off
    int32_t indexLow2; // first index of the phone memory
    int32_t indexLow1; // first index of the SIM
    int32_t asyncOff;  // the plug-in forbade asynchronous reception
    int32_t hasRec;    // readStream holds a record
    int32_t writing;   // writeBeg opened writeStream
} OthSms;

// Over the caller's memory (cleared first) or, with NULL, allocated. NULL when
// the terminal's handler table or the manager is full.
QEL_EXPORT OthSms *OthSms_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
QEL_EXPORT void OthSms_delete(OthSms *obj);
QEL_EXPORT int OthSms_setTxWait(OthSms *obj, int wait);
QEL_EXPORT int OthSms_ctrlCmgl(OthSms *obj, int use);
QEL_EXPORT int OthSms_setDiscAfterTx(OthSms *obj, int n, int echo);
// stor 1 sets the SIM's first index, 2 the phone memory's; others are ignored.
QEL_EXPORT int OthSms_setIndexLow(OthSms *obj, int stor, int low);
// enable 0 forbids asynchronous reception and switches indications off
// (the result of setCtrl MSCTRL_ASYNCRX with no record).
QEL_EXPORT int OthSms_ctrlAsync(OthSms *obj, int enable);
// A family's build behaviour (NULL: standard) and the connected model's name
// for families that choose by model; both take effect when the object next
// takes the link.
QEL_EXPORT void OthSms_setVariant(OthSms *obj, const GsmVar *var);
QEL_EXPORT void OthSms_setModel(OthSms *obj, const char *model);

// A decoded TPDU as the record listRead and read deliver: 0, the codec's
// error, or -51 for a kind a store does not hold.
QEL_EXPORT int OthSms_pduToRec(const uint8_t *tpdu, int len, MsSmsRec *rec);
// The host's message as an SMS-SUBMIT TPDU in buf (size >= 176): its length or -251.
QEL_EXPORT int OthSms_submitToTpdu(const MsSmsSubmit *submit, uint8_t *buf, int size);

QEL_END_DECLS
