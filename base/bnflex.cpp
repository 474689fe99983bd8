// The tokenizer every reply parser and the vCard reader stand on. Only link
// faults travel up as such; the end of data ends words and strings quietly.
// Stands on AbsFile and StrBuf.
#include "base/bnflex.h"


#include "base/qelerr.h"

namespace {
// A 0 byte belongs to every set that exists (the terminator of the set).
// The sets are a few bytes: walked here, without a call per byte read.
inline bool inSet(const char *set, int c) {
    if (!set) return false;
    for (;; ++set) {
        if (static_cast<unsigned char>(*set) == c) return true;
        if (!*set) return false;
    }
}

inline void add(StrBuf *tok, int c) {
    if (tok) StrBuf_appendChar(tok, c);
}

// A word's bytes gathered before they go into the token: one append per
// run of bytes, not per byte. A token that may not grow takes what it has
// room for, byte by byte, as it would have.
class Run {
public:
    explicit Run(StrBuf *tok) : tok_(tok) {}
    ~Run() { flush(); }
    void put(int c) {
        if (!tok_) return;
        if (n_ == sizeof b_) flush();
        b_[n_++] = static_cast<char>(c);
    }
    void flush() {
        if (!n_) return;
        const int before = StrBuf_len(tok_);
        StrBuf_appendBuf(tok_, b_, n_);
        if (StrBuf_len(tok_) == before)
            for (int i = 0; i < n_; ++i) StrBuf_appendChar(tok_, b_[i]);
        n_ = 0;
    }

private:
    StrBuf *tok_;
    char b_[64];
    int n_ = 0;
};

int quoted(AbsFile *src, StrBuf *tok, bool backslashEscapes) {
    for (;;) {
        int c = AbsFile_getc(src);
        if (c == ERR_EOF) return BNFLEX_QUOTED;
        if (c < 0) return c;
        if (c == '"') return BNFLEX_QUOTED;
        if (c == '\\' && backslashEscapes) {
            c = AbsFile_getc(src);
            if (c == ERR_EOF) return BNFLEX_QUOTED;
            if (c < 0) return c;
        }
        add(tok, c);
    }
}

int lex(AbsFile *src, StrBuf *tok, const char *delims, const char *blanks, int escapes, bool quoteEscapes) {
    if (!src) return ERR_ARG;
    if (tok) StrBuf_clear(tok);
    int c;
    do {
        c = AbsFile_getc(src);
        if (c < 0) return c;
    } while (inSet(blanks, c));

    if (c == '"') return quoted(src, tok, quoteEscapes);
    if (inSet(delims, c)) {
        add(tok, c);
        return c;
    }
    if (c == '\r') {
        add(tok, '\r');
        int n = AbsFile_getc(src);
        if (n == '\n') {
            add(tok, '\n');
            return BNFLEX_CRLF;
        }
        if (n >= 0)
            AbsFile_ungetc(src);
        else if (NetUtil_isFaultErr(n))
            return n;
        return BNFLEX_CR;
    }
    Run word(tok);
    for (;;) {
        if (escapes && c == '\\') {
            c = AbsFile_getc(src);
            if (c < 0) break;
        }
        word.put(c);
        c = AbsFile_getc(src);
        if (c < 0) break;
        if (c == '\r' || c == '"' || inSet(delims, c)) {
            AbsFile_ungetc(src);
            return BNFLEX_WORD;
        }
    }
    return NetUtil_isFaultErr(c) ? c : BNFLEX_WORD;
}
} // namespace

int BnfLex_getExt(AbsFile *src, StrBuf *token, const char *delims, const char *blanks, int escapes) {
    return lex(src, token, delims, blanks, escapes, true);
}

int BnfLex_get1(AbsFile *src, StrBuf *token, const char *delims) { return lex(src, token, delims, " \t", 0, true); }

int BnfLex_get2(AbsFile *src, StrBuf *token, const char *delims, const char *blanks) {
    return lex(src, token, delims, blanks, 0, true);
}

int BnfLex_getQ(AbsFile *src, StrBuf *token, const char *delims, const char *blanks, int escapes) {
    return lex(src, token, delims, blanks, escapes, false);
}

int BnfLex_getQ1(AbsFile *src, StrBuf *token, const char *delims) { return lex(src, token, delims, " \t", 0, false); }

int BnfLex_getLine(AbsFile *src, AbsFile *sink, int escapes) {
    if (!src) return ERR_ARG;
    StrBuf *tok = StrBuf_new(64);
    if (!tok) return ERR_NOMEM;
    int rc = BNFLEX_WORD;
    for (;;) {
        int t = lex(src, tok, nullptr, nullptr, escapes, true);
        if (t == BNFLEX_WORD) {
            if (sink) AbsFile_write(sink, StrBuf_buf(tok), StrBuf_len(tok));
            continue;
        }
        if (t == BNFLEX_QUOTED || t == BNFLEX_CR) continue;
        if (t == BNFLEX_CRLF) {
            int c = AbsFile_getc(src);
            if (c == ' ' || c == '\t') continue;
            if (c >= 0)
                AbsFile_ungetc(src);
            else if (NetUtil_isFaultErr(c))
                rc = c;
            break;
        }
        if (t < 0 && NetUtil_isFaultErr(t)) rc = t;
        break;
    }
    StrBuf_delete(tok);
    if (sink && rc == BNFLEX_WORD) AbsFile_putc(sink, 0);
    return rc;
}

int BnfLex_skipLine(AbsFile *src, int folded) {
    if (!src) return ERR_ARG;
    for (;;) {
        int c = AbsFile_getc(src);
        while (c == '\r') {
            c = AbsFile_getc(src);
            if (c != '\n') continue; // a CR CR LF still ends the line at its LF
            if (!folded) return 0;
            c = AbsFile_getc(src);
            if (c == ' ' || c == '\t') break;
            if (c >= 0) {
                AbsFile_ungetc(src);
                return 0;
            }
            return NetUtil_isFaultErr(c) ? c : 0;
        }
        if (c < 0) return NetUtil_isFaultErr(c) ? c : 0;
    }
}
