// SmsTe: the SMS terminal: the message commands of 3GPP TS 27.005 in PDU or
// text mode, always dealing in TPDUs towards its user. Stands on the AT
// terminal, GmcTe, the SMS PDU codec, the GSM field codecs and the build variants.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"
#include "gsmat/gsmvar.h"

QEL_BEGIN_DECLS

struct AtTe;
typedef struct SmsTe SmsTe;

// Message status codes (stat) of listings and stores.
enum { SMSSTAT_REC_UNREAD = 0, SMSSTAT_REC_READ = 1, SMSSTAT_STO_UNSENT = 2, SMSSTAT_STO_SENT = 3, SMSSTAT_ALL = 4 };

// Character sets of text-mode texts.
enum { SMSCS_GSM = 0, SMSCS_UCS2 = 1, SMSCS_UTF8 = 2 };

enum {
    SMSTE_SMSC_MAX = 38,     // longest service-centre address text of a PDU-mode send
    SMSTE_SETSMSC_MAX = 32,  // longest address +CSCA takes
    SMSTE_TX_TIMEOUT = 30000 // receive time-out while a message is sent, ms
};

// PDU mode, the standard variant, everything else 0. NULL when out of memory.
QEL_EXPORT SmsTe *SmsTe_new(struct AtTe *atTe);
QEL_EXPORT void SmsTe_destroy(SmsTe *te);
// The family's behaviour (NULL: the standard one); kept by pointer.
QEL_EXPORT void SmsTe_setVariant(SmsTe *te, const GsmVar *var);
// The connected model's name, for variants that choose by model.
QEL_EXPORT void SmsTe_setModel(SmsTe *te, const char *model);

// Brings the phone into message mode and character set (the enter operation
// of the SMS object): 0 or an error.
QEL_EXPORT int SmsTe_init(SmsTe *te);
// 1 in text mode, 0 in PDU mode; the text character set into *cs when given.
QEL_EXPORT int SmsTe_isTextMode(SmsTe *te, int *cs);

// Storage: stor codes of MsStor_nameToType; outputs may be NULL.
QEL_EXPORT int SmsTe_getWorkStor(SmsTe *te, int *stor, int *used, int *total);
// stor 1 or 2 (else -81) for reading, deleting, writing and sending.
QEL_EXPORT int SmsTe_setWorkStor(SmsTe *te, int stor, int *used, int *total);

// Sends the stored message at index: 0 or the error.
QEL_EXPORT int SmsTe_sendFromStor(SmsTe *te, int index);
// Sends a TPDU (SMS-SUBMIT) through smsc (NULL or "": the phone's own). The
// network's message reference (1 to 256), 0 when the phone did not tell it,
// or an error; -81 for an smsc longer than SMSTE_SMSC_MAX or text that would
// end the command in text mode.
QEL_EXPORT int SmsTe_send(SmsTe *te, const uint8_t *tpdu, int len, const char *smsc);
// Stores a TPDU with status stat: 0 with the new index in *index (-1 when
// the phone did not tell it), or an error.
QEL_EXPORT int SmsTe_write(SmsTe *te, const uint8_t *tpdu, int len, const char *smsc, int stat, int *index);

// Listing: 1 with a message (its TPDU in buf, size octets), 0 when there are
// no (more), -221 (index and status set) for a message that does not parse
// (the next call goes on after it), or an error. statFilter is one of the
// status codes (4: all).
QEL_EXPORT int SmsTe_listBeg(SmsTe *te, uint8_t *buf, int size, int *tpduLen, int *index, int *stat, int statFilter);
QEL_EXPORT int SmsTe_listNext(SmsTe *te, uint8_t *buf, int size, int *tpduLen, int *index, int *stat);
// 1 with the message at index, 0 for an empty index, -221 for a message that
// does not parse, or an error.
QEL_EXPORT int SmsTe_read(SmsTe *te, int index, uint8_t *buf, int size, int *tpduLen, int *stat);

QEL_EXPORT int SmsTe_delete(SmsTe *te, int index);
// 0 once every message of the storage is erased; -9 when the phone refused
// an erase and messages stayed; a link fault at once.
QEL_EXPORT int SmsTe_deleteAll(SmsTe *te);

// -81 for an address longer than SMSTE_SETSMSC_MAX or one that would break the command.
QEL_EXPORT int SmsTe_setSmsc(SmsTe *te, const char *addr);
// 0 with the quoted address in buf (at most len - 1 bytes), -92, or the error.
QEL_EXPORT int SmsTe_getSmsc(SmsTe *te, char *buf, int len);

// wait 0: a fixed 500 ms pause after +CMGS/+CMGW instead of waiting for the
// "> " prompt; any other value: wait for the prompt.
QEL_EXPORT int SmsTe_setTxWait(SmsTe *te, int wait);
// Re-open the link before every n-th send (0: never); echo is restored after.
QEL_EXPORT int SmsTe_setDiscAfterTx(SmsTe *te, int n, int echo);
// use 0: listings read index by index instead of +CMGL.
QEL_EXPORT int SmsTe_ctrlCmgl(SmsTe *te, int use);

QEL_END_DECLS
