// The AT reply iterator: lines by prefix, fields by the BnfLex tokens of the
// current line. Stands on BnfLex, AbsFileMem and StrBuf.
#include "base/at/atrsp.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "base/absfile.h"
#include "base/bnflex.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "base/strutil.h"

struct AtRsp {
    std::string text;
    size_t next = 0; // where the search for the next line starts
    size_t ls = 0;   // the current line, without its CR LF
    size_t le = 0;
    AbsFile *src = nullptr; // over the current line
    StrBuf *tok = nullptr;
    std::string val;    // the field read last
    int depth = 0;      // open lists
    bool comma = false; // a comma was passed: a field follows, perhaps empty
};

namespace {

const char *const kBlanks = " \t";

size_t lineEnd(const std::string &s, size_t from) {
    size_t e = s.find_first_of("\r\n", from);
    return e == std::string::npos ? s.size() : e;
}

void setLine(AtRsp *it, size_t ls, size_t le, size_t cursor) {
    it->ls = ls;
    it->le = le;
    it->depth = 0;
    it->comma = false;
    int n = (int)(le - ls);
    AbsFileMem_reset(it->src, it->text.data() + ls, n, n, 0);
    it->src->seek(it->src, (int)cursor, ABSFILE_SEEK_SET);
}

int pos(AtRsp *it) { return it->src->tell(it->src); }
void back(AtRsp *it, int at) { it->src->seek(it->src, at, ABSFILE_SEEK_SET); }

// The next token of the line; the end of the line reads as -202.
int token(AtRsp *it, const char *delims) {
    int t = BnfLex_getQ(it->src, it->tok, delims, kBlanks, 0);
    return t == BNFLEX_CR || t == BNFLEX_CRLF ? ERR_EOF : t;
}

const char *tokText(AtRsp *it) { return StrBuf_buf(it->tok) ? StrBuf_buf(it->tok) : ""; }

std::string trimmed(const char *s) {
    const char *first = nullptr, *last = nullptr;
    StrUtil_trimSpanSet(s, kBlanks, &first, &last);
    return *first ? std::string(first, last + 1) : std::string();
}

// A bare word ends at the next delimiter; the blanks before that are not its own.
void takeWord(AtRsp *it) { it->val = trimmed(tokText(it)); }

// Passes the comma after a field; a ")" closing the list stays for AtRsp_more.
void fieldEnd(AtRsp *it) {
    int at = pos(it);
    int t = token(it, ",()");
    it->comma = t == ',';
    if (!it->comma && t >= 0) back(it, at);
}

// At a field's place: the end of the line or list answers false, an empty field
// (only after a comma) leaves val empty and passes it.
bool fieldHere(AtRsp *it, int t, int at) {
    if (t >= 0 && t != ')') return true;
    if (t >= 0) back(it, at);
    return false;
}

bool parseInt(const std::string &s, int *value) {
    const char *p = s.c_str();
    bool neg = *p == '-';
    if (*p == '-' || *p == '+') p++;
    if (!StrUtil_isDigits(p)) return false;
    long long v = 0;
    for (; *p; p++)
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
    if (v > INT_MAX) v = INT_MAX;
    if (value) *value = (int)(neg ? -v : v);
    return true;
}

} // namespace

QEL_BEGIN_DECLS

AtRsp *AtRsp_new(const char *text, int n) {
    AtRsp *it = new (std::nothrow) AtRsp();
    if (!it) return nullptr;
    it->tok = StrBuf_new(64);
    it->src = AbsFileMem_new(nullptr, 0, 0, 0);
    if (!it->tok || !it->src || StrBuf_growOn(it->tok) < 0 || AtRsp_reset(it, text, n) < 0) {
        AtRsp_delete(it);
        return nullptr;
    }
    return it;
}

void AtRsp_delete(AtRsp *it) {
    if (!it) return;
    if (it->src) AbsFileMem_delete(it->src);
    StrBuf_delete(it->tok);
    delete it;
}

int AtRsp_reset(AtRsp *it, const char *text, int n) {
    if (!it) return ERR_ARG;
    if (!text) text = "";
    if (n < 0) n = (int)strlen(text);
    try {
        it->text.assign(text, n);
    } catch (...) { return ERR_NOMEM; }
    it->next = 0;
    it->val.clear();
    setLine(it, 0, lineEnd(it->text, 0), 0);
    return 0;
}

int AtRsp_line(AtRsp *it, const char *prefix) {
    if (!it) return ERR_ARG;
    size_t plen = prefix ? strlen(prefix) : 0;
    size_t at = it->next;
    while (at < it->text.size()) {
        while (at < it->text.size() && (it->text[at] == '\r' || it->text[at] == '\n')) at++;
        if (at >= it->text.size()) break;
        size_t le = lineEnd(it->text, at);
        if (le - at >= plen && StrUtil_strincmp(it->text.c_str() + at, prefix ? prefix : "", (int)plen) == 0) {
            it->next = le;
            setLine(it, at, le, plen);
            return 0;
        }
        at = le;
    }
    it->next = it->text.size();
    return ERR_PARSE;
}

int AtRsp_header(AtRsp *it) {
    if (!it) return 0;
    int at = pos(it);
    const char *p = it->text.c_str() + it->ls + at;
    const char *end = it->text.c_str() + it->le;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    if (p >= end || *p != '+') return 0;
    const char *q = p + strcspn(p, ":,\"\r\n");
    if (q >= end || *q != ':') return 0;
    back(it, (int)(q + 1 - (it->text.c_str() + it->ls)));
    return 1;
}

int AtRsp_num(AtRsp *it, int *value) {
    if (!it) return ERR_ARG;
    int at = pos(it);
    int t = token(it, ",()");
    if (t != BNFLEX_WORD) {
        back(it, at);
        return ERR_PARSE;
    }
    takeWord(it);
    if (!parseInt(it->val, value)) {
        back(it, at);
        return ERR_PARSE;
    }
    fieldEnd(it);
    return 0;
}

int AtRsp_str(AtRsp *it, char *out, int size) {
    if (!it) return ERR_ARG;
    if (out && size > 0) out[0] = 0;
    int at = pos(it);
    bool comma = it->comma;
    int t = token(it, it->depth ? ",)" : ",");
    it->val.clear();
    if (t == ',' || !fieldHere(it, t, at)) {
        if (t != ',' && !comma) return ERR_PARSE;
        // An empty field: between two commas, or after the last one.
        it->comma = t == ',';
        t = BNFLEX_WORD;
    } else if (t == BNFLEX_QUOTED) {
        it->val = tokText(it);
        fieldEnd(it);
    } else if (t == BNFLEX_WORD) {
        takeWord(it);
        fieldEnd(it);
    } else {
        back(it, at);
        return ERR_PARSE;
    }
    if (out && size > 0) snprintf(out, size, "%s", it->val.c_str());
    return t;
}

int AtRsp_range(AtRsp *it, int *first, int *last) {
    if (!it) return ERR_ARG;
    int at = pos(it);
    int t = token(it, ",()-");
    bool paren = t == '(';
    if (paren) t = token(it, ",()-");
    int a = 0, b = 0;
    bool ok = t == BNFLEX_WORD && (takeWord(it), parseInt(it->val, &a)) && token(it, ",()-") == '-' &&
              token(it, ",()-") == BNFLEX_WORD && (takeWord(it), parseInt(it->val, &b)) &&
              (!paren || token(it, ",()-") == ')');
    if (!ok) {
        back(it, at);
        return ERR_PARSE;
    }
    if (b < a) a = b;
    if (first) *first = a;
    if (last) *last = b;
    fieldEnd(it);
    return 0;
}

int AtRsp_listBeg(AtRsp *it) {
    if (!it) return ERR_ARG;
    int at = pos(it);
    if (token(it, ",()") != '(') {
        back(it, at);
        return ERR_PARSE;
    }
    it->depth++;
    it->comma = false;
    return 0;
}

int AtRsp_listEnd(AtRsp *it) {
    if (!it || it->depth <= 0) return ERR_PARSE;
    for (int inner = 0;;) {
        int t = token(it, ",()");
        if (t < 0) break; // a list the line does not close ends with it
        if (t == '(') inner++;
        if (t == ')' && inner-- == 0) break;
    }
    it->depth--;
    fieldEnd(it);
    return 0;
}

int AtRsp_skip(AtRsp *it) {
    if (!it) return ERR_ARG;
    if (AtRsp_listBeg(it) == 0) return AtRsp_listEnd(it);
    return AtRsp_str(it, nullptr, 0) < 0 ? ERR_PARSE : 0;
}

int AtRsp_peek(AtRsp *it) {
    if (!it) return ERR_ARG;
    int at = pos(it);
    int t = token(it, ",()");
    back(it, at);
    return t < 0 ? ERR_PARSE : t;
}

int AtRsp_more(AtRsp *it) {
    if (!it) return 0;
    if (it->comma) return 1;
    int t = AtRsp_peek(it);
    return t >= 0 && t != ')';
}

int AtRsp_rest(AtRsp *it, char *out, int size) {
    if (!it) return ERR_ARG;
    int at = pos(it);
    it->val = trimmed(std::string(it->text, it->ls + at, it->le - it->ls - at).c_str());
    back(it, (int)(it->le - it->ls));
    it->comma = false;
    if (out && size > 0) snprintf(out, size, "%s", it->val.c_str());
    return (int)it->val.size();
}

const char *AtRsp_text(const AtRsp *it) { return it ? it->val.c_str() : ""; }

QEL_END_DECLS
