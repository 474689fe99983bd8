// Base64 of RFC 4648 (standard alphabet, "=" padding): single groups, whole
// buffers, and line-tolerant decoders for vCard and OBEX bodies. Stands on the heap.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// n (1..3) bytes into 4 characters; n = 1 ends in "==", n = 2 in "=".
QEL_EXPORT void Base64_encGroup(const void *src, int n, char *out);
// 4 characters into bytes: 3, 2 (one "="), 1 (two "="); 0 for a character
// outside the alphabet or a misplaced "=".
QEL_EXPORT int Base64_decGroup(const char *in, void *out);
// Heap text of (n + 2) / 3 * 4 characters, terminated; NULL when n <= 0.
QEL_EXPORT char *Base64_encBuf(const void *data, int n);
QEL_EXPORT char *Base64_encStr(const char *text);
// The encoding copied into out (at most size - 1 characters, terminated);
// the characters copied, -81 when out is NULL, size <= 0 or n <= 0.
QEL_EXPORT int Base64_encTo(const void *data, int n, char *out, int size);
// Heap buffer with the bytes of every complete group, terminated; NULL when
// the text is shorter than 4 characters.
QEL_EXPORT uint8_t *Base64_decStr(const char *text, int *outLen);
// Complete groups of text (n < 0: up to its terminator) while 3 more bytes
// fit into out; the bytes written.
QEL_EXPORT int Base64_decBuf(const char *text, int n, void *out, int size);
// Complete groups with CR and LF skipped; *n is reduced by the characters of
// a trailing incomplete group. out needs room for *n / 4 * 3 bytes. The bytes written.
QEL_EXPORT int Base64_decLines(const char *text, int *n, void *out);
// As Base64_decLines, bounded by size, with a trailing incomplete group
// padded with "=" and decoded.
QEL_EXPORT int Base64_decPad(const char *text, int n, void *out, int size);

QEL_END_DECLS
