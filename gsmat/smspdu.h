// SMS transfer-layer codec of 3GPP TS 23.040: SMS-DELIVER, SMS-SUBMIT and
// SMS-STATUS-REPORT with user-data headers and 7-bit, 8-bit or UCS-2 data.
// Stands on the shared GSM field codecs (msoth/gsmutil.h).
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Message kinds: the TP-MTI values.
enum { SMSPDU_DELIVER = 0, SMSPDU_SUBMIT = 1, SMSPDU_STATUS_REPORT = 2 };

enum {
    SMSPDU_NUMBER_SIZE = 41,
    SMSPDU_UDH_MAX = 139, // header length octet and elements
    // Longest decoded text: 160 septets of two-byte characters in UTF-8.
    SMSPDU_TEXT_MAX = 320,
    SMSPDU_UD_MAX = 140,  // user-data octets behind the length octet
    SMSPDU_TPDU_MAX = 176 // longest TPDU: SUBMIT with a 12-octet address
};

// One decoded TPDU; also what the encoders read. Fields that a kind lacks
// stay untouched by its decoder and unread by its encoder.
typedef struct SmsPduRec {
    uint8_t pid;                     // TP-PID
    char number[SMSPDU_NUMBER_SIZE]; // destination, originator or recipient; "+" first when international
    int32_t udhi;                    // 1 when the user data starts with a header
    uint8_t udhLen;                  // octets in udh: its length octet + 1
    uint8_t udh[SMSPDU_UDH_MAX];     // the header as sent: length octet, then the elements
    int32_t dataCoding;              // bits OR-ed into the data-coding scheme when encoding
    int32_t eightBit;                // 1 when the user data is 8-bit data
    int32_t textLen;                 // bytes in text
    char text[SMSPDU_TEXT_MAX + 1];  // UTF-8 text (terminated), or the raw octets when eightBit
    int32_t flagBit2;                // TP-RD (SUBMIT), TP-MMS (DELIVER, STATUS-REPORT)
    int32_t replyPath;               // TP-RP (SUBMIT, DELIVER); TP-SRQ (STATUS-REPORT)
    int32_t srr;                     // TP-SRR (SUBMIT), TP-SRI (DELIVER)
    uint8_t mr;                      // TP-MR (SUBMIT, STATUS-REPORT)
    int32_t vp;                      // SUBMIT: validity in minutes when encoding, the relative TP-VP octet when decoded
    int32_t scts[7];                 // TP-SCTS {year, month, day, hour, minute, second, zone}
    int32_t dt[7];                   // TP-DT of a STATUS-REPORT
    uint8_t st;                      // TP-ST of a STATUS-REPORT
    int32_t piPresent;               // 1 when a STATUS-REPORT carries TP-PI
    uint8_t dcs;                     // TP-DCS as decoded
} SmsPduRec;

// Encoders: the TPDU into buf (size octets, cleared first). Result: its
// length, or ERR_ARG for another kind, data that does not fit 140 octets of
// user data, an address that cannot be encoded, or a buf too small.
QEL_EXPORT int SmsPdu_encode(int kind, const SmsPduRec *rec, uint8_t *buf, int size);
QEL_EXPORT int SmsPdu_encSubmit(const SmsPduRec *rec, uint8_t *buf, int size);
QEL_EXPORT int SmsPdu_encDeliver(const SmsPduRec *rec, uint8_t *buf, int size);
QEL_EXPORT int SmsPdu_encStatusReport(const SmsPduRec *rec, uint8_t *buf, int size);

// Relative TP-VP octet for a validity of minutes (0: three days).
QEL_EXPORT int SmsPdu_encValidity(int minutes);

// User data (length octet first) into out (at least 141 octets): 8-bit data
// when eightBit (DCS 4), 7-bit when the text is all SmsPdu_isGsmStr (DCS 0),
// else UCS-2 (DCS 8); dataCoding is OR-ed in. Text is textLen bytes of UTF-8.
// Result: octets written, length octet included, or ERR_ARG.
QEL_EXPORT int SmsPdu_encUserData(const SmsPduRec *rec, uint8_t *out, int size, uint8_t *dcs);

// Decoders. Every length inside the TPDU is checked against the len octets
// present: a truncated or inconsistent TPDU gives ERR_PARSE and nothing past
// len is read. SmsPdu_decode gives ERR_ARG for TP-MTI 3; rec is cleared first.
QEL_EXPORT int SmsPdu_decode(int *kind, SmsPduRec *rec, const uint8_t *tpdu, int len);
QEL_EXPORT int SmsPdu_decSubmit(SmsPduRec *rec, const uint8_t *tpdu, int len);
QEL_EXPORT int SmsPdu_decDeliver(SmsPduRec *rec, const uint8_t *tpdu, int len);
QEL_EXPORT int SmsPdu_decStatusReport(SmsPduRec *rec, const uint8_t *tpdu, int len);

// User data at ud (its length octet first, len octets present) with the
// TPDU's first octet (for TP-UDHI) and data-coding scheme. 7-bit text comes
// out as UTF-8, the extension table included. 0 or ERR_PARSE.
QEL_EXPORT int SmsPdu_decUserData(const uint8_t *ud, int len, SmsPduRec *rec, int firstOctet, int dcs);

// First octet AND 3 (the TP-MTI).
QEL_EXPORT int SmsPdu_getType(const uint8_t *tpdu);

// A PDU as phones hand it over in PDU mode begins with the service-centre
// address, whose first octet counts the octets after it, whatever the
// address type. Result: the offset of the TPDU (1 + that count), or
// ERR_PARSE when the count is out of range or leaves no TPDU in len.
QEL_EXPORT int SmsPdu_skipSca(const uint8_t *pdu, int len);

// The decoded text into a smaller record field (out, size bytes, terminated),
// cut at a character boundary so the field always holds whole UTF-8
// characters; 8-bit data is cut at size - 1 octets. Returns the bytes copied.
QEL_EXPORT int SmsPdu_copyText(const SmsPduRec *rec, char *out, int size);

// Maps "$", "@" and "_" of an ASCII text to their GSM codes 2, 0 and 17 in
// place; 1 when a character changed, else 0.
QEL_EXPORT int SmsPdu_asciiToGsm(char *text, int len);

// 1 for letters, space to "#", "%" to "?", LF, CR, "$", "@" and "_": the
// characters the encoder sends as 7-bit; any other text goes as UCS-2.
QEL_EXPORT int SmsPdu_isGsmChar(int c);
// 1 when all len bytes (len < 0: up to the terminator) pass SmsPdu_isGsmChar.
QEL_EXPORT int SmsPdu_isGsmStr(const char *text, int len);

QEL_END_DECLS
