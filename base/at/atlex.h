// AtLex: the AT reply tokenizer of the list parsers: BnfLex tokens with runs
// of decimal digits told apart as numbers. Stands on BnfLex.
#pragma once
#include "base/absfile.h"
#include "base/bnflex.h"
#include "base/qelobj.h"
#include "base/strbuf.h"

QEL_BEGIN_DECLS

// The delimiters and blanks AtLex_do uses.
#define ATLEX_DELIMS ",;(-)"
#define ATLEX_BLANKS " \t\r\n"

// A delimiter byte as itself ("(" 40, ")" 41, "," 44, "-" 45), 256 a quoted
// string (a backslash in it is an ordinary byte: AT strings have no escapes),
// 258 a number (decimal digits only), 257 any other word, < 0 the end or an error.
QEL_EXPORT int AtLex_doExt(AbsFile *src, StrBuf *token, const char *delims, const char *blanks);
QEL_EXPORT int AtLex_do(AbsFile *src, StrBuf *token);

QEL_END_DECLS
