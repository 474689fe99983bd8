// Quoted-printable (RFC 2045) decoders for vCard values and the all-escapes
// encoder. Stands on the heap.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// p points at "=" and two hex digits (either case; lower-case digits are
// upper-cased in place). Stores the byte; 1, or 0 when a digit is invalid.
QEL_EXPORT int Qp_decHex(char *p, unsigned char *out);
// Heap copy with "=XY" decoded and "_" turned into a space; decoding stops at
// an invalid sequence or an "=" too close to the end.
QEL_EXPORT char *Qp_decStr(const char *text);
// The vCard reader's decoder: "=" before a line end (CR LF or LF) is a soft
// break and dropped, "=XY" gives a byte (an invalid pair gives nothing), every
// other byte, "_" included, stands for itself. Stops at an "=" closer than 3
// bytes to the end; *n = the bytes consumed. out may be text (in place). The bytes written.
QEL_EXPORT int Qp_decLines(char *text, int *n, char *out);
// Heap text with every byte written as "=%02x"; NULL when n <= 0.
QEL_EXPORT char *Qp_encBuf(const void *data, int n);

QEL_END_DECLS
