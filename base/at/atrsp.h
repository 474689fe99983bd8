// AtRsp: walks the text of an AT reply: finds the line that begins with a
// prefix, then reads its comma-separated fields as numbers, strings, ranges and
// parenthesised lists. Every reply parser of a handset stands on it.
// Stands on BnfLex, AbsFile and StrBuf.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct AtRsp AtRsp;

// An iterator over a copy of text (n < 0: up to the terminator); its first
// line is current. NULL when out of memory.
QEL_EXPORT AtRsp *AtRsp_new(const char *text, int n);
QEL_EXPORT void AtRsp_delete(AtRsp *it);
// Starts over on another text. 0, or -2 when out of memory.
QEL_EXPORT int AtRsp_reset(AtRsp *it, const char *text, int n);

// Makes the next line that begins with prefix (ignoring case; NULL or "" takes
// any line) current, with the cursor behind the prefix. The first call looks
// at the first line too. 0, or -221 when no such line is left.
QEL_EXPORT int AtRsp_line(AtRsp *it, const char *prefix);
// Passes over a "+XXX:" header at the cursor, whatever its name (phones put a
// blank before the colon or none). 1 when there was one, else 0.
QEL_EXPORT int AtRsp_header(AtRsp *it);

// The field readers. Each reads the field at the cursor and the comma after it;
// on -221 (the field is not of that kind, or none is left) the cursor stays.
// A bare decimal number, optionally signed; a value beyond an int is bounded.
QEL_EXPORT int AtRsp_num(AtRsp *it, int *value);
// A quoted string (256, its text without the quotes) or a bare one (257, up to
// the next comma, blanks around it dropped; an empty field is an empty bare
// string); out may be NULL (AtRsp_text has the whole text). -221 at the end.
QEL_EXPORT int AtRsp_str(AtRsp *it, char *out, int size);
// a-b, with or without parentheses; a last index below the first makes the
// range that single index. 0, or -221.
QEL_EXPORT int AtRsp_range(AtRsp *it, int *first, int *last);
// "(" opens a list: the field readers then read its items and AtRsp_more
// answers 0 at its ")". AtRsp_listEnd passes over the items left and the ")".
QEL_EXPORT int AtRsp_listBeg(AtRsp *it);
QEL_EXPORT int AtRsp_listEnd(AtRsp *it);
// Passes over one field of any kind (a list whole). 0, or -221 at the end.
QEL_EXPORT int AtRsp_skip(AtRsp *it);
// What comes at the cursor, without moving it: 256 a quoted string, 257 a bare
// word, a delimiter byte ("," for an empty field, "(", ")"), -221 the line's end.
QEL_EXPORT int AtRsp_peek(AtRsp *it);
// 1 when another field follows in the current line (or list), else 0.
QEL_EXPORT int AtRsp_more(AtRsp *it);
// The rest of the current line from the cursor, blanks around it dropped, as
// the text of a field (for a last field that may hold commas). Its length.
QEL_EXPORT int AtRsp_rest(AtRsp *it, char *out, int size);
// The whole text of the field read last.
QEL_EXPORT const char *AtRsp_text(const AtRsp *it);

QEL_END_DECLS

#ifdef __cplusplus
// An iterator over a reply text released with its scope.
struct AtRspScope {
    AtRsp *it;
    explicit AtRspScope(const char *text) : it(AtRsp_new(text, -1)) {}
    ~AtRspScope() { AtRsp_delete(it); }
    AtRspScope(const AtRspScope &) = delete;
    AtRspScope &operator=(const AtRspScope &) = delete;
    // The next field when it is of that kind (256 quoted, 257 bare); its text in str().
    bool take(int kind) { return it && AtRsp_peek(it) == kind && AtRsp_str(it, nullptr, 0) == kind; }
    const char *str() const { return AtRsp_text(it); }
};
#endif
