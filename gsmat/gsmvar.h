// Build variants of the phonebook and SMS terminals: what each family of
// handset builds does differently, as options and data a plug-in chooses by
// name. Stands on nothing; PbTe and SmsTe read it.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// One step of the SMS terminal's set-up when it takes the link.
enum GsmVarOp {
    GSMVAR_END = 0,
    GSMVAR_CMD,         // send cmd
    GSMVAR_WAIT,        // wait ms
    GSMVAR_PDU_OR_TEXT, // "+CMGF=0"; accepted: PDU mode and "+CSCS=\"GSM\""; refused: "+CMGF=1" and the set from +CSCS=?
    GSMVAR_MODE_BY_MODEL, // "+CMGF=0" for the models in pduModels, else "+CMGF=1"
    GSMVAR_CHOOSE_CS      // the text-mode character set from +CSCS=? (UTF-8, UTF8, UCS2, GSM)
};

// What a step's failure does: a link fault always ends the set-up.
enum GsmVarOnErr {
    GSMVAR_ERR_FAULT = 0, // refusals are passed over
    GSMVAR_ERR_ANY = 1    // every error ends the set-up
};

typedef struct GsmVarStep {
    int32_t op;            // GsmVarOp
    const char *cmd;       // GSMVAR_CMD
    int32_t onErr;         // GsmVarOnErr
    const char *errPrefix; // NULL: "+CMS"
    int32_t ms;            // GSMVAR_WAIT
    int32_t mode;          // GSMVAR_CMD: -1 none, 0 PDU mode, 1 text mode once accepted
    int32_t cs;            // GSMVAR_CMD: -1 none, else the text character set once accepted
} GsmVarStep;

// How the message storage is chosen.
enum GsmVarStor {
    GSMVAR_STOR_HOST = 0, // the storage the host selects (+CPMS)
    GSMVAR_STOR_ONE,      // always stor[0], selected before every listing, read and delete
    GSMVAR_STOR_BOXES     // in box stor[0] and out box stor[1] counted together (stor[2] asked too)
};

typedef struct GsmVar {
    const char *name;

    // Both terminals: commands go out with the echo-tolerant AT forms.
    int32_t echoTolerant;

    // Phonebook.
    int32_t fieldTypes;    // +CPBR entries may carry a fifth field, kept per index and written back
    int32_t pbEmptyReset;  // a read of one index found empty resets the phone ("Z") between two 100 ms waits
    int32_t pbEntryWait;   // ms after each listed entry
    int32_t pbBatchWait;   // ms after a listing batch without entries
    int32_t pbWriteWait;   // ms after every +CPBW
    int32_t pbInfoByLine;  // +CPBR=? through the line reader, its final result read after the fields
    int32_t pbGsmNameCut3; // GSM-set names longer than the phone allows cut to a multiple of 3 characters

    // SMS set-up when the object takes the link (ended by GSMVAR_END).
    const GsmVarStep *smsInit;
    const char *const *pduModels; // GSMVAR_MODE_BY_MODEL: model names (parts) that get PDU mode; NULL-ended

    // Sending and storing.
    int32_t pdu322;           // "+CMS ERROR: 322" (memory full) to +CMGS or +CMGW counts as success
    int32_t pduLog;           // logs the PDU sent and the end-of-message byte
    int32_t txPreWait;        // ms before every +CMGS or +CMGW
    int32_t txTextToa;        // text-mode send names the number's type of address ("+CMGS=\"%s\",%d")
    int32_t txTextSwitch;     // PDU-mode phone sends in text mode: "+CMGF=1" first (PDU when refused), "+CMGF=0" after
    int32_t txTextSwitchWait; // ms before that switch
    int32_t txTextReset;      // after a text-mode send: drop late replies on error, reset ("Z") on success
    int32_t storeLenOnly;     // PDU-mode store is "+CMGW=%d" with the length, no status

    // Reading.
    int32_t byIndexOnly;   // listings never use +CMGL
    int32_t indexWait;     // ms after each index read of an index-wise listing
    int32_t textDcsHeader; // text mode: the detailed header's coding scheme says whether the text is UCS-2 hex
    const char *const *rawReadModels; // textDcsHeader: models whose text read by index is taken unchanged
    int32_t textRaw;                  // text mode: received text lines taken unchanged
    int32_t delExtraReply;            // +CMGD: one more reply line is read, then 200 ms wait

    // Storage.
    int32_t storKind;       // GsmVarStor
    const char *stor[3];    // storage names for GSMVAR_STOR_ONE and GSMVAR_STOR_BOXES
    int32_t storRefusedSim; // a refused "+CPMS?" reads as the SIM with nothing known
    int32_t storUnknown;    // selecting a storage leaves used and total -1 until the phone tells them
} GsmVar;

// The build variant of a family member by its build name ("SamsungE600",
// "Philips855", ...); the standard behaviour for NULL, "" or "Standard".
// NULL for an unknown name.
QEL_EXPORT const GsmVar *GsmVar_get(const char *name);
// The standard behaviour (never NULL).
QEL_EXPORT const GsmVar *GsmVar_std(void);
// 1 when model contains one of the NULL-ended names (any case).
QEL_EXPORT int GsmVar_modelIn(const char *const *names, const char *model);

QEL_END_DECLS
