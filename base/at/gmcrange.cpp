// Range and name-range parsers over AtLex tokens. Stands on AtLex and StrBuf.
#include "base/at/gmcrange.h"

#include <cstdlib>
#include <cstring>

#include "base/at/atlex.h"
#include "base/strbuf.h"

namespace {
// Each public parser creates one Tok and hands it to the helpers, so the buffer always holds the
// text of the last token read.
struct Tok {
    StrBuf *sb = StrBuf_new(32);
    ~Tok() { StrBuf_delete(sb); }
    int next(AbsFile *src) { return AtLex_do(src, sb); }
    // Base 10, and any text after the digits is ignored. The value is narrowed to int32_t only
    // when stored.
    long num() const { return strtol(StrBuf_buf(sb), nullptr, 10); }
};

int range(AbsFile *src, Tok &tok, int32_t out[2]) {
    int t = tok.next(src);
    bool paren = t == '(';
    if (paren) t = tok.next(src);
    if (t != BNFLEX_NUMBER) return -1;
    long first = tok.num();
    if (tok.next(src) != '-' || tok.next(src) != BNFLEX_NUMBER) return -1;
    long last = tok.num();
    if (paren && tok.next(src) != ')') return -1;
    // A reversed range keeps only the last index, for example 5-1 gives first 1 and last 1.
    if (last < first) first = last;
    if (out) {
        out[0] = static_cast<int32_t>(first);
        out[1] = static_cast<int32_t>(last);
    }
    return 0;
}

int nameRange(AbsFile *src, Tok &tok, GmcNameRange *entry) {
    if (tok.next(src) != '(') return -1;
    if (tok.next(src) != BNFLEX_QUOTED) return -1;
    if (entry) {
        memset(entry, 0, sizeof *entry);
        // The memset leaves name[15] at zero, so a 17-letter name keeps its first 15 letters and
        // stays terminated.
        strncpy(entry->name, StrBuf_buf(tok.sb), sizeof entry->name - 1);
    }
    if (tok.next(src) != ',') return -1;
    if (range(src, tok, entry ? entry->range : nullptr) != 0) return -1;
    if (tok.next(src) != ')') return -1;
    return 0;
}
} // namespace

int GmcTe_parseRange(AbsFile *src, int32_t out[2]) {
    Tok tok;
    return range(src, tok, out);
}

int GmcTe_parseNameRange(AbsFile *src, GmcNameRange *entry) {
    Tok tok;
    return nameRange(src, tok, entry);
}

int GmcTe_parseNameRangeList(AbsFile *src, GmcNameRange *entries) {
    Tok tok;
    const int limit = entries ? 8 : 100;
    int count = 0;
    while (count < limit) {
        if (nameRange(src, tok, entries ? &entries[count] : nullptr) != 0) return -1;
        ++count;
        // The loop stops at the limit before reading another token, so a longer list returns the
        // limit and leaves the rest unread.
        if (count >= limit || tok.next(src) != ',') break;
    }
    return count;
}
