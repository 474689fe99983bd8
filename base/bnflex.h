// BnfLex: cuts a byte stream (a reply line in memory, a file, or the phone link
// itself) into quoted strings, words, delimiter bytes and line ends.
// Stands on AbsFile and StrBuf.
#pragma once
#include "base/absfile.h"
#include "base/qelobj.h"
#include "base/strbuf.h"

QEL_BEGIN_DECLS

// Token codes; a delimiter byte comes back as itself, a lone CR as 13, and
// end of data (-202) or a read error as a negative code (-81 without a source).
enum { BNFLEX_CR = 13, BNFLEX_QUOTED = 256, BNFLEX_WORD = 257, BNFLEX_NUMBER = 258, BNFLEX_CRLF = 259 };

// The next token; its text goes into token (emptied first; may be NULL).
// NULL delims or blanks are the empty set. Blanks before a token are skipped;
// a word runs to the next delimiter, CR or double quote, blanks included (a
// caller that wants blank-separated words puts the blanks among the delims). escapes 1: a backslash in a word takes the next
// byte literally, even a delimiter. In a quoted string a backslash always
// takes the next byte literally.
QEL_EXPORT int BnfLex_getExt(AbsFile *src, StrBuf *token, const char *delims, const char *blanks, int escapes);
// Blanks " \t", no escapes.
QEL_EXPORT int BnfLex_get1(AbsFile *src, StrBuf *token, const char *delims);
QEL_EXPORT int BnfLex_get2(AbsFile *src, StrBuf *token, const char *delims, const char *blanks);
// As BnfLex_getExt, but a backslash inside a quoted string is an ordinary byte.
QEL_EXPORT int BnfLex_getQ(AbsFile *src, StrBuf *token, const char *delims, const char *blanks, int escapes);
QEL_EXPORT int BnfLex_getQ1(AbsFile *src, StrBuf *token, const char *delims);
// The rest of a folded line (CR LF + space or tab continues it, that byte
// dropped) into sink, ended with a 0 byte; quoted strings and lone CRs are
// dropped. 257, or a link fault.
QEL_EXPORT int BnfLex_getLine(AbsFile *src, AbsFile *sink, int escapes);
// Skips past the next CR LF and, with folded 1, past its continuation lines.
// 0 (also at the end of data), or a link fault.
QEL_EXPORT int BnfLex_skipLine(AbsFile *src, int folded);

QEL_END_DECLS
