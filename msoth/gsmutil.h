// GSM field codecs of 3GPP TS 23.040 and 23.038: address fields, septet
// packing, time stamps and the default alphabet. Stands on the C library only.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Address forms: the TP form (TP-OA, TP-DA, TP-RA) whose length octet counts
// digits, and the service-centre form whose length octet counts the octets
// that follow it (0: no address, the phone's own setting).
enum { GSMNO_SC = 0, GSMNO_TP = 1 };

// Longest address text decNo writes, terminator included ("+" and 20 digits,
// or an alphanumeric name of 11 characters of up to 3 UTF-8 bytes each).
enum { GSMNO_TEXT_MAX = 41 };

// Type-of-address octets.
enum { GSMNO_TOA_UNKNOWN = 0x81, GSMNO_TOA_INTL = 0x91, GSMNO_TOA_ALNUM = 0xD0 };

// Encodes number ("+" first for international; digits and * # a b c; any other
// text is sent as an alphanumeric name, TP form only) as an address field into
// out. An empty number gives the service-centre form's single 0 octet.
// Returns the octets written, or ERR_ARG when the number is too long, not
// encodable in the form, or does not fit size.
QEL_EXPORT int GsmUtil_encNo(const char *number, int form, uint8_t *out, int size);

// Decodes the address field at in (avail octets present) as text into out
// (size bytes, terminated; international numbers get "+", alphanumeric names
// come out as UTF-8). Returns the octets the field takes, or ERR_PARSE when
// its length octet is out of range or the field runs past avail.
QEL_EXPORT int GsmUtil_decNo(const uint8_t *in, int avail, int form, char *out, int size);

// Octets the address field at in takes, read from its length octet alone;
// ERR_PARSE when that length is out of range or runs past avail.
QEL_EXPORT int GsmUtil_getNoPduLen(const uint8_t *in, int avail, int form);

// Type of address for the text-mode commands: 145 for "+..." numbers, else 129.
QEL_EXPORT int GsmUtil_getNoFmt(const char *number);

// Packs n septets into out after fillBits zero bits (0..6), least significant
// bit first. Returns the octets written, or ERR_ARG when they exceed size.
QEL_EXPORT int GsmUtil_enc7BitStr(const uint8_t *septets, int n, int fillBits, uint8_t *out, int size);

// Unpacks up to count septets from the avail octets at in, skipping fillBits
// first, into out (at most size). Returns the septets unpacked: fewer than
// count when the octets or out run short.
QEL_EXPORT int GsmUtil_dec7BitStr(const uint8_t *in, int avail, int fillBits, int count, uint8_t *out, int size);

// Seven-octet time stamp (TP-SCTS, TP-DT) to and from {year, month, day, hour,
// minute, second, zone}; zone in signed quarter hours. The decoder gives the
// year as 2000 plus its two digits (as text-mode messages carry it) and
// answers ERR_PARSE for a semi-octet that is no decimal digit, the values
// still filled; the encoder answers ERR_ARG for a field outside its range.
QEL_EXPORT int GsmUtil_encObsTime(const int32_t t[7], uint8_t out[7]);
QEL_EXPORT int GsmUtil_decObsTime(const uint8_t in[7], int32_t t[7]);

// Text-mode stamp "yy/MM/dd,hh:mm:ss" with an optional "+zz" or "-zz" zone in
// quarter hours (3GPP TS 27.005) to the seven ints; 0, or ERR_PARSE with all
// seven set to 0 when the text has another shape.
QEL_EXPORT int GsmUtil_decTxtTime(const char *text, int32_t t[7]);

// Character-set name of the phone's +CSCS for the codes 0 "GSM", 1 "UCS2",
// 2 "UTF-8"; NULL for any other code.
QEL_EXPORT const char *GsmUtil_csToStr(int cs);

// GSM 7-bit default alphabet (with its escape table: ^ { } \ [ ~ ] | and the
// euro sign) to UTF-8 into out (size bytes, terminated, never splitting a
// character). An escape before a code the table lacks gives that code's basic
// character; an escape with nothing after it gives a space. Returns the bytes
// written.
QEL_EXPORT int GsmUtil_gsmToUtf8(const uint8_t *septets, int n, char *out, int size);

// UTF-8 to GSM default-alphabet septets (escape pairs for the extension
// table); a character the alphabet lacks becomes "?". Returns the septets
// written; stops before a character whose septets would not fit size.
QEL_EXPORT int GsmUtil_utf8ToGsm(const char *text, int len, uint8_t *out, int size);

// The UCS-2 alphabet of 3GPP TS 23.038 as phones and peers use it: UTF-16
// big-endian, characters beyond the basic plane as surrogate pairs.
// UTF-8 (len bytes) to out (size bytes); an invalid sequence becomes "?".
// Returns the octets written (always even); stops before a character that
// would not fit.
QEL_EXPORT int GsmUtil_utf8ToUtf16Be(const char *text, int len, uint8_t *out, int size);
// n octets of UTF-16BE to UTF-8 into out (size bytes, terminated, never
// splitting a character); a lone surrogate becomes U+FFFD and an odd last
// octet is dropped. Returns the bytes written.
QEL_EXPORT int GsmUtil_utf16BeToUtf8(const uint8_t *in, int n, char *out, int size);

QEL_END_DECLS
