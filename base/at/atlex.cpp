// AT reply tokens on top of BnfLex. Stands on BnfLex.
#include "base/at/atlex.h"

#include <string>

int AtLex_doExt(AbsFile *src, StrBuf *token, const char *delims, const char *blanks) {
    StrBuf *own = nullptr;
    if (!token) token = own = StrBuf_new(32);
    // The list parsers' words never hold blanks: a blank ends one.
    std::string ends = std::string(delims ? delims : "") + (blanks ? blanks : "");
    int t = BnfLex_getQ(src, token, ends.c_str(), blanks, 0);
    if (t == BNFLEX_WORD && token) {
        const char *p = StrBuf_buf(token);
        bool digits = p && *p;
        for (; digits && *p; ++p) digits = *p >= '0' && *p <= '9';
        if (digits) t = BNFLEX_NUMBER;
    }
    StrBuf_delete(own);
    return t;
}

int AtLex_do(AbsFile *src, StrBuf *token) { return AtLex_doExt(src, token, ATLEX_DELIMS, ATLEX_BLANKS); }
