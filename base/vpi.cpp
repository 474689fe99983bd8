// Property lines of vCard 2.1 and vCalendar 1.0: tables of names, the writer
// with its encoders and the reader that collects a whole folded value.
// Stands on AbsFile, BnfLex, base64, quoted-printable and the charsets.
#include "base/vpi.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/bnflex.h"
#include "base/base64.h"
#include "base/qelerr.h"
#include "base/qp.h"
#include "base/strbuf.h"
#include "base/csutil.h"
#include "base/membuf.h"

namespace {
struct PropRow {
    int id;
    const char *name;
    bool binary;
};
const PropRow kProps[] = {{1, "BEGIN", false},
                          {2, "END", false},
                          {3, "VERSION", false},
                          {4, "URL", false},
                          {5, "UID", false},
                          {6, "PRODID", false},
                          {7, "TX", false},
                          {8, "GEO", false},
                          {11, "FN", false},
                          {12, "N", false},
                          {13, "PHOTO", true},
                          {14, "BODY", false},
                          {15, "ADR", false},
                          {16, "LABLE", false},
                          {17, "TEL", false},
                          {18, "EMAIL", false},
                          {22, "TITLE", false},
                          {23, "ROLE", false},
                          {24, "LOGO", true},
                          {25, "AGENT", false},
                          {26, "ORG", false},
                          {27, "NOTE", false},
                          {28, "REV", false},
                          {29, "SOUND", true},
                          {30, "KEY", false},
                          {41, "GRP", false},
                          {51, "DAYLIGHT", false},
                          {61, "ATTACH", false},
                          {62, "ATTENDEE", false},
                          {63, "AALARM", true},
                          {64, "CATEGORIES", false},
                          {65, "CLASS", false},
                          {66, "DCREATED", false},
                          {67, "COMPLETED", false},
                          {68, "DESCRIPTION", false},
                          {69, "DALARM", false},
                          {70, "DUE", false},
                          {71, "DTEND", false},
                          {72, "EXDATE", false},
                          {73, "EXRULE", false},
                          {74, "LAST_MODIFIED", false},
                          {75, "LOCATION", false},
                          {76, "MALARM", false},
                          {77, "RNUM", false},
                          {78, "PRIORITY", false},
                          {79, "PALARM", false},
                          {80, "RELATED_ID", false},
                          {81, "RDATE", false},
                          {82, "RRULE", false},
                          {83, "RESOURCES", false},
                          {84, "SEQUENCE", false},
                          {85, "DTSTART", false},
                          {86, "STATUS", false},
                          {87, "SUMMARY", false},
                          {88, "TRANSP", false}};

struct ParamRow {
    int kind, value;
    const char *name;
};
const ParamRow kParams[] = {
    {1, 2, "UTF-8"},      {1, 3, "UTF-7"},      {1, 1, "UCS2"},        {2, 1, "BASE64"},     {2, 2, "QUOTED-PRINTABLE"},
    {4, 0, "INLINE"},     {4, 2, "CID"},        {4, 2, "CONTENT-ID"},  {4, 1, "URL"},        {11, 1, "HOME"},
    {11, 2, "WORK"},      {11, 3, "PREF"},      {11, 21, "VOICE"},     {11, 22, "CELL"},     {11, 23, "PAGER"},
    {11, 24, "FAX"},      {11, 25, "MSG"},      {11, 41, "BMP"},       {11, 42, "GIF"},      {11, 43, "JPG"},
    {11, 44, "MPEG"},     {11, 45, "MPEG2"},    {11, 46, "PS"},        {11, 47, "PDF"},      {11, 48, "TIFF"},
    {11, 61, "WAVE"},     {11, 62, "PCM"},      {11, 63, "AIFF"},      {21, 0, "ATTENDEE"},  {21, 1, "ORGANIZER"},
    {21, 2, "OWNER"},     {21, 3, "DELEGATE"},  {22, 0, "NEEDACTION"}, {22, 1, "ACCEPTED"},  {22, 2, "SENT"},
    {22, 3, "TENTATIVE"}, {22, 4, "CONFIRMED"}, {22, 5, "DECLINED"},   {22, 6, "COMPLETED"}, {22, 7, "DELEGATED"},
    {23, 0, "NO"},        {23, 1, "YES"},       {24, 0, "AFYI"},       {24, 1, "REQUIRE"},   {24, 2, "REQUEST"},
    {24, 3, "IMMEDIATE"}};
static_assert(sizeof kParams / sizeof kParams[0] == 46, "parameter table rows");
static_assert(sizeof kProps / sizeof kProps[0] == 55, "property table rows");

// How each parameter kind is written: the vCard 2.1 / vCalendar 1.0 grammar
// names every kind but the plain types (HOME, CELL, ...), which stand bare.
struct KindPrefix {
    int kind;
    const char *prefix;
};
const KindPrefix kPrefixes[] = {{1, "CHARSET="}, {2, "ENCODING="}, {4, "VALUE="}, {11, ""},
                                {21, "ROLE="},   {22, "STATUS="},  {23, "RSVP="}, {24, "EXPECT="}};

const char *prefixOf(int kind) {
    for (const auto &k : kPrefixes)
        if (k.kind == kind) return k.prefix;
    return "";
}

const struct {
    int value;
    const char *ext;
} kMediaExt[] = {{41, "bmp"}, {42, "gif"}, {43, "jpg"}, {44, "mpeg"}, {45, "mpeg2"}, {46, "ps"},
                 {47, "pdf"}, {48, "tif"}, {61, "wav"}, {62, "pcm"},  {63, "aif"}};

const PropRow *propById(int id) {
    for (const auto &r : kProps)
        if (r.id == id) return &r;
    return nullptr;
}

// A table's rows by name, hashed once: the reader looks up the name of
// every property line and every parameter word it reads. Of equal names
// the table's first row is found.
template <typename Row, size_t N> class ByName {
public:
    explicit ByName(const Row (&rows)[N]) {
        for (size_t i = 0; i < N; ++i) {
            size_t at = hash(rows[i].name) & (kSlots - 1);
            while (slot_[at] && strcmp(slot_[at]->name, rows[i].name) != 0) at = (at + 1) & (kSlots - 1);
            if (!slot_[at]) slot_[at] = &rows[i];
        }
    }
    // name in any case.
    const Row *find(const char *name) const {
        char key[kKeySize];
        if (!upperKey(name, key)) return nullptr;
        for (size_t at = hash(key) & (kSlots - 1); slot_[at]; at = (at + 1) & (kSlots - 1))
            if (strcmp(slot_[at]->name, key) == 0) return slot_[at];
        return nullptr;
    }

private:
    // Longer than every name in the tables: a longer name is none of them.
    static const size_t kKeySize = 32;
    // At least twice the rows, a power of two: a miss ends at an empty slot soon.
    static const size_t kSlots = N * 2 <= 64 ? 64 : N * 2 <= 128 ? 128 : 256;
    static_assert(N * 2 <= kSlots, "room for every row");
    static size_t hash(const char *s) {
        uint32_t h = 2166136261u;
        for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
        return h ^ (h >> 15);
    }
    // ASCII letters upper-cased, as the tables write them.
    static bool upperKey(const char *name, char (&key)[kKeySize]) {
        for (size_t i = 0; i < kKeySize; ++i) {
            const char c = name[i];
            key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            if (!c) return true;
        }
        return false;
    }
    const Row *slot_[kSlots] = {};
};

const PropRow *propByName(const char *name) {
    static const ByName<PropRow, sizeof kProps / sizeof kProps[0]> index(kProps);
    return index.find(name);
}

const ParamRow *paramByName(const char *name) {
    static const ByName<ParamRow, sizeof kParams / sizeof kParams[0]> index(kParams);
    return index.find(name);
}

void copyBounded(char *dst, const char *src, size_t size) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// ---- writing -------------------------------------------------------------

const int kFoldAt = 100;

// Writes the value bytes with one encoder, folding before the counter
// passes the limit. Quoted-printable folds with soft line breaks ("=" CR LF),
// which every vCard 2.1 reader joins exactly; base64 with CR LF and a tab,
// ended by the empty line vCard 2.1 readers expect after base64 data.
class ValueWriter {
public:
    explicit ValueWriter(AbsFile *af) : af_(af) {}
    int plain(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (count_ >= kFoldAt) {
                out_ += "\r\n\t";
                count_ = 0;
            }
            out_ += static_cast<char>(p[i]);
            ++count_;
        }
        return flush();
    }
    int qp(const uint8_t *p, size_t n) {
        static const char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = p[i];
            bool last = i + 1 == n;
            // Bytes outside printable ASCII, "=", and blanks at the very end
            // (transports strip trailing white space) are escaped.
            bool esc = b == 0 || b >= 0x80 || b == '\r' || b == '\n' || b == '=' || (last && (b == ' ' || b == '\t'));
            if (count_ >= kFoldAt) {
                out_ += "=\r\n";
                count_ = 0;
            }
            if (esc) {
                out_ += '=';
                out_ += kHex[b >> 4];
                out_ += kHex[b & 15];
                count_ += 3;
            } else {
                out_ += static_cast<char>(b);
                ++count_;
            }
        }
        return flush();
    }
    int base64(const uint8_t *p, size_t n) {
        static const char kAlpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (size_t i = 0; i < n; i += 3) {
            if (count_ >= kFoldAt) {
                out_ += "\r\n\t";
                count_ = 0;
            }
            uint32_t v = p[i] << 16;
            size_t k = n - i < 3 ? n - i : 3;
            if (k > 1) v |= p[i + 1] << 8;
            if (k > 2) v |= p[i + 2];
            out_ += kAlpha[(v >> 18) & 63];
            out_ += kAlpha[(v >> 12) & 63];
            out_ += k > 1 ? kAlpha[(v >> 6) & 63] : '=';
            out_ += k > 2 ? kAlpha[v & 63] : '=';
            count_ += 4;
            if (out_.size() > 4096 && flush() < 0) return err_;
        }
        out_ += "\r\n"; // the empty line after base64 data
        return flush();
    }
    int flush() {
        if (out_.empty()) return 0;
        int r = AbsFile_write(af_, out_.data(), static_cast<int>(out_.size()));
        out_.clear();
        if (r < 0) err_ = r;
        return r < 0 ? r : 0;
    }

private:
    AbsFile *af_;
    std::string out_;
    int count_ = 0;
    int err_ = 0;
};

bool hasHighByte(const std::string &s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

bool needsEncoding(const std::string &s) {
    if (s.size() > static_cast<size_t>(kFoldAt)) return true; // folding is exact only as quoted-printable
    for (unsigned char c : s)
        if (c == 0 || c == '\r' || c == '\n') return true;
    return false;
}

int writeLine(AbsFile *af, const char *name, const VpiParams *params, const std::string &data, bool binary, int flags,
              bool beginEnd) {
    int cs = 0, enc = 0;
    std::string bytes = data;
    if (beginEnd) {
        flags = 0;
    } else if (binary) {
        enc = (flags >> 8) & 0xFF;
        if (enc != VPI_ENC_QP) enc = VPI_ENC_BASE64;
    } else {
        cs = flags & 0xFF;
        enc = (flags >> 8) & 0xFF;
        if (flags == 0) {
            if (hasHighByte(data)) cs = VPI_FL_UTF8;
        } else if (!hasHighByte(data)) {
            cs = enc = 0;
        }
        if (cs == VPI_FL_LOCAL || cs == VPI_FL_UCS2) {
            std::string conv((data.size() + 1) * 4, '\0');
            int n;
            if (cs == VPI_FL_LOCAL) {
                n = CsUtil_utf8ToLocal(data.c_str(), conv.data(), static_cast<int>(conv.size()));
            } else {
                n = CsUtil_utf8ToUcs2(data.c_str(), conv.data(), static_cast<int>(data.size() + 1)) * 2;
            }
            if (n < 0) return ERR_CONVERT;
            bytes.assign(conv.data(), static_cast<size_t>(n));
        }
        // Line ends, NUL bytes (UCS-2) and values too long for one line can
        // only travel exactly as quoted-printable.
        if (enc == 0 && needsEncoding(bytes)) enc = VPI_ENC_QP;
    }

    std::string head = name;
    if (cs == VPI_FL_UTF8) head += ";CHARSET=UTF-8";
    if (enc == VPI_ENC_BASE64)
        head += ";ENCODING=BASE64";
    else if (enc == VPI_ENC_QP)
        head += ";ENCODING=QUOTED-PRINTABLE";
    for (int i = 0; params && i < VPI_MAXPARAMS && params->e[i].kind != 0; ++i) {
        const VpiParam &p = params->e[i];
        if (p.kind == VPI_PK_CHARSET || p.kind == VPI_PK_ENCODING) continue;
        if (p.kind == VPI_PK_TEXT) {
            head += ';';
            if (p.name[0]) head.append(p.name, strnlen(p.name, sizeof p.name)).append("=");
            head.append(p.text, strnlen(p.text, sizeof p.text));
        } else if (const char *pn = Vpi_paramName(p.kind, p.value); *pn) {
            head.append(";").append(prefixOf(p.kind)).append(pn);
        }
    }
    head += ':';
    int r = AbsFile_write(af, head.data(), static_cast<int>(head.size()));
    if (r < 0) return r;

    ValueWriter w(af);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    if (!bytes.empty()) {
        if (enc == VPI_ENC_BASE64)
            r = w.base64(p, bytes.size());
        else if (enc == VPI_ENC_QP)
            r = w.qp(p, bytes.size());
        else
            r = w.plain(p, bytes.size());
        if (r < 0) return r;
    }
    r = AbsFile_write(af, "\r\n", 2);
    return r < 0 ? r : 0;
}

bool hasRemoteValue(const VpiParams *params) {
    const VpiParam *v = Vpi_findParam(params, VPI_PK_VALUE, nullptr);
    return v && v->value != VPI_VAL_INLINE;
}

int readAll(AbsFile *src, std::string &out) {
    if (!src) return 0;
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    char buf[512];
    for (;;) {
        int n = AbsFile_read(src, buf, sizeof buf);
        if (n < 0) return n;
        if (n == 0) return 0;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool validName(const char *name) { return name && *name && strlen(name) < 32 && !strpbrk(name, ";:\r\n"); }
} // namespace

int Vpi_put(AbsFile *af, int id, const VpiParams *params, const char *value, int flags) {
    const PropRow *row = propById(id);
    if (!row || !af) return ERR_ARG;
    // AALARM's value is alarm text (time;snooze;repeat;text); only the
    // pictures and sounds need their data inline or a pointer to it.
    if (row->binary && id != VPI_AALARM && !hasRemoteValue(params)) return ERR_NOTOPEN;
    return writeLine(af, row->name, params, value ? value : "", false, flags, id == VPI_BEGIN || id == VPI_END);
}

int Vpi_putName(AbsFile *af, const char *name, const VpiParams *params, const char *value, int flags) {
    if (!af || !validName(name)) return ERR_ARG;
    int id = Vpi_propId(name);
    if (id) return Vpi_put(af, id, params, value, flags);
    return writeLine(af, name, params, value ? value : "", false, flags, false);
}

int Vpi_putBin(AbsFile *af, int id, const VpiParams *params, AbsFile *src, int flags) {
    const PropRow *row = propById(id);
    if (!row || !af) return ERR_ARG;
    if (!row->binary) return ERR_NOTOPEN;
    std::string data;
    int r = readAll(src, data);
    if (r < 0) return r;
    return writeLine(af, row->name, params, data, true, flags, false);
}

int Vpi_putNameBin(AbsFile *af, const char *name, const VpiParams *params, AbsFile *src, int flags) {
    if (!af || !validName(name)) return ERR_ARG;
    int id = Vpi_propId(name);
    if (id) return Vpi_putBin(af, id, params, src, flags);
    std::string data;
    int r = readAll(src, data);
    if (r < 0) return r;
    return writeLine(af, name, params, data, true, flags, false);
}

// ---- reading -------------------------------------------------------------

namespace {
// The token buffer of this thread's reads, kept from one property line to
// the next: a card is read a line at a time.
struct Lexer {
    StrBuf *tok = StrBuf_new(64);
    ~Lexer() { StrBuf_delete(tok); }
};
Lexer &threadLexer() {
    thread_local Lexer lx;
    return lx;
}

// Collects the rest of a property line: folded lines (CR LF or a bare LF,
// then a space or tab) join without that byte; with quoted-printable a line
// ending in "=" continues on the next line whatever it starts with. Quoted
// strings are part of the value. rawLimit bounds what is kept (the line is
// still read to its end).
int collectValue(AbsFile *af, bool qp, size_t rawLimit, std::string &raw) {
    for (;;) {
        int c = AbsFile_getc(af);
        if (c == ERR_EOF) return 0;
        if (c < 0) return c;
        if (c != '\r' && c != '\n') {
            if (raw.size() < rawLimit) raw += static_cast<char>(c);
            continue;
        }
        if (c == '\r') {
            int n = AbsFile_getc(af);
            if (n != '\n') {
                if (n >= 0)
                    AbsFile_ungetc(af); // a lone CR is dropped
                else if (n != ERR_EOF)
                    return n;
                if (n >= 0) continue;
                return 0;
            }
        }
        if (qp && !raw.empty() && raw.back() == '=') {
            raw.pop_back(); // soft line break
            continue;
        }
        int n = AbsFile_getc(af);
        if (n == ' ' || n == '\t') continue;
        if (n >= 0)
            AbsFile_ungetc(af);
        else if (n != ERR_EOF)
            return n;
        return 0;
    }
}

std::string decodeBase64(const std::string &raw) {
    std::string clean;
    clean.reserve(raw.size());
    for (char c : raw)
        if (!isspace(static_cast<unsigned char>(c))) clean += c;
    std::string out(clean.size() / 4 * 3 + 3, '\0');
    int n = 0;
    size_t full = clean.size() / 4 * 4;
    for (size_t i = 0; i < full; i += 4) n += Base64_decGroup(clean.data() + i, &out[static_cast<size_t>(n)]);
    if (full < clean.size()) {
        char g[4] = {'=', '=', '=', '='};
        memcpy(g, clean.data() + full, clean.size() - full);
        n += Base64_decGroup(g, &out[static_cast<size_t>(n)]);
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

// Copies UTF-8 into value without cutting a character; the bytes copied.
int putText(const char *s, size_t len, char *value, int size) {
    if (!value || size <= 0) return static_cast<int>(len);
    size_t n = len;
    if (n > static_cast<size_t>(size - 1)) {
        n = static_cast<size_t>(size - 1);
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(value, s, n);
    value[n] = 0;
    return static_cast<int>(n);
}

void addWord(VpiParams *params, std::string &word, std::string &pname) {
    if (word.empty()) {
        pname.clear();
        return;
    }
    if (const ParamRow *row = paramByName(word.c_str())) {
        Vpi_addParam(params, row->kind, row->value);
    } else {
        for (auto &ch : pname) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        Vpi_addParamText(params, pname.empty() ? nullptr : pname.c_str(), word.c_str());
    }
    word.clear();
    pname.clear();
}
} // namespace

namespace {
// A byte of a name or a parameter word that reads the same in every form:
// no group dot, blank, quote, escape, separator or byte above ASCII.
bool plainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The run of plain bytes from at; 0 when none or when longer than room.
size_t plainRun(const char *p, size_t at, size_t end, size_t room) {
    size_t n = 0;
    while (at + n < end && plainByte(static_cast<unsigned char>(p[at + n]))) ++n;
    return n < room ? n : 0;
}

const int kNotPlain = INT_MIN; // never a result of Vpi_get

// A property line read straight from a buffer in memory, when it is one
// the lexer would read the same: a plain name, plain parameter words (none
// that asks for a charset, an encoding or a value location), a text value
// with neither fold nor control byte, ended by CR LF. Returns kNotPlain for
// any other line, taking nothing; the lexer then reads it. Most cards of a
// sync are plain, and reading them byte by byte through the lexer cost
// more than anything else in comparing them.
int plainLine(AbsFile *af, VpiProp *prop, VpiParams *params, char *value, int size, int mode) {
    int avail = 0;
    const char *p = MemBuf_peek(af, &avail);
    if (!p || mode != VPI_MODE_RAW) return kNotPlain;
    const size_t end = static_cast<size_t>(avail);
    const size_t nameLen = plainRun(p, 0, end, sizeof prop->name);
    if (nameLen == 0) return kNotPlain;
    for (size_t i = 0; i < nameLen; ++i) prop->name[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
    prop->name[nameLen] = 0;
    const PropRow *row = propByName(prop->name);
    if (row && (row->binary || row->id == VPI_AALARM)) return kNotPlain;
    size_t at = nameLen;
    int count = 0;
    while (at < end && p[at] == ';') {
        const size_t n = plainRun(p, at + 1, end, sizeof params->e[0].text);
        if (n == 0 || ++count > VPI_MAXPARAMS) return kNotPlain;
        char word[sizeof params->e[0].text];
        memcpy(word, p + at + 1, n);
        word[n] = 0;
        if (const ParamRow *pr = paramByName(word)) {
            if (pr->kind == VPI_PK_CHARSET || pr->kind == VPI_PK_ENCODING || pr->kind == VPI_PK_VALUE)
                return kNotPlain;
            Vpi_addParam(params, pr->kind, pr->value);
        } else {
            Vpi_addParamText(params, nullptr, word);
        }
        at += 1 + n;
    }
    if (at >= end || p[at] != ':') return kNotPlain;
    const size_t from = at + 1;
    size_t to = from;
    while (to < end && static_cast<unsigned char>(p[to]) >= 0x20 && p[to] != 0x7F) ++to;
    // CR LF, and no fold after it (a line that goes on is the lexer's).
    if (to + 1 >= end || p[to] != '\r' || p[to + 1] != '\n') return kNotPlain;
    if (to + 2 < end && (p[to + 2] == ' ' || p[to + 2] == '\t')) return kNotPlain;
    const size_t limit = static_cast<size_t>(value && size > 0 ? size : 128) * 6 + 16;
    if (to - from > limit) return kNotPlain;
    prop->id = row ? row->id : 0;
    AbsFile_seek(af, static_cast<int>(to + 2), ABSFILE_SEEK_CUR);
    const int n = putText(p + from, to - from, value, size);
    return n > 0 ? n : 1;
}
} // namespace

int Vpi_get(AbsFile *af, VpiProp *prop, VpiParams *params, char *value, int size, AbsFile *sink, int mode) {
    VpiProp localProp;
    VpiParams localParams;
    if (!prop) prop = &localProp;
    if (!params) params = &localParams;
    memset(prop, 0, sizeof *prop);
    Vpi_clearParams(params);
    if (value && size > 0) value[0] = 0;
    if (!af) return ERR_ARG;
    if (int r = plainLine(af, prop, params, value, size, mode); r != kNotPlain) return r;
    // What the fast read looked at is undone: the lexer reads the line whole.
    memset(prop, 0, sizeof *prop);
    Vpi_clearParams(params);
    Lexer &lx = threadLexer();
    if (!lx.tok) return ERR_NOMEM;

    // Name, skipping empty lines (a bare LF counts as a blank here).
    int t;
    do { t = BnfLex_getExt(af, lx.tok, ";:", " \t\n", 1); } while (t == BNFLEX_CRLF || t == BNFLEX_CR);
    if (t < 0) return (t == ERR_EOF || NetUtil_isFaultErr(t)) ? t : ERR_CONVERT;
    std::string name = StrBuf_buf(lx.tok);
    if (t != BNFLEX_WORD || name.size() >= sizeof prop->name) {
        int r = BnfLex_skipLine(af, 1);
        return NetUtil_isFaultErr(r) ? r : ERR_CONVERT;
    }
    // vCard 2.1 groups ("item1.TEL") name the property after the last dot.
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot + 1 < name.size()) name.erase(0, dot + 1);
    for (auto &ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    copyBounded(prop->name, name.c_str(), sizeof prop->name);
    const PropRow *row = propByName(name.c_str());
    prop->id = row ? row->id : 0;

    // Parameters up to ":".
    std::string word, pname;
    bool haveValue = false;
    for (;;) {
        t = BnfLex_getExt(af, lx.tok, ";:=,", " \t", 0);
        if (t == BNFLEX_WORD) {
            word.assign(StrBuf_buf(lx.tok), strnlen(StrBuf_buf(lx.tok), 31));
        } else if (t == '=') {
            pname = word;
            word.clear();
        } else if (t == ';' || t == ',' || t == BNFLEX_QUOTED) {
            addWord(params, word, pname);
        } else if (t == ':') {
            addWord(params, word, pname);
            haveValue = true;
            break;
        } else if (t == BNFLEX_CRLF || t == BNFLEX_CR || t == ERR_EOF) {
            addWord(params, word, pname);
            break;
        } else if (t < 0) {
            return NetUtil_isFaultErr(t) ? t : ERR_CONVERT;
        }
    }
    if (!haveValue) return 1; // a property line without a value

    const VpiParam *csP = Vpi_findParam(params, VPI_PK_CHARSET, nullptr);
    const VpiParam *encP = Vpi_findParam(params, VPI_PK_ENCODING, nullptr);
    const VpiParam *namedCs = nullptr;
    for (int i = 0; i < VPI_MAXPARAMS && params->e[i].kind; ++i)
        if (params->e[i].kind == VPI_PK_TEXT && strcasecmp(params->e[i].name, "CHARSET") == 0) namedCs = &params->e[i];
    bool binary;
    if (!row)
        binary = encP && !csP && !namedCs;
    else if (row->id == VPI_AALARM)
        binary = encP && encP->value == VPI_ENC_BASE64;
    else
        binary = row->binary && !hasRemoteValue(params);
    bool toSink = binary && sink;

    size_t limit = toSink ? SIZE_MAX : static_cast<size_t>(value && size > 0 ? size : 128) * 6 + 16;
    std::string raw;
    int r = collectValue(af, encP && encP->value == VPI_ENC_QP, limit, raw);
    if (r < 0) return r;

    std::string bytes;
    if (encP && encP->value == VPI_ENC_BASE64) {
        bytes = decodeBase64(raw);
    } else if (encP && encP->value == VPI_ENC_QP) {
        int n = static_cast<int>(raw.size());
        bytes.resize(raw.size());
        int w = Qp_decLines(raw.data(), &n, bytes.data());
        bytes.resize(static_cast<size_t>(w));
    } else {
        bytes.swap(raw);
    }

    if (toSink) {
        int w = AbsFile_write(sink, bytes.data(), static_cast<int>(bytes.size()));
        AbsFile_seek(sink, 0, ABSFILE_SEEK_SET);
        if (w < 0) return w;
        return w > 0 ? w : 1;
    }
    if (binary) {
        int n = static_cast<int>(bytes.size());
        if (value && size > 0) {
            if (n > size - 1) n = size - 1;
            memcpy(value, bytes.data(), static_cast<size_t>(n));
            value[n] = 0;
        }
        return n > 0 ? n : 1;
    }

    std::string text;
    int cs = csP ? csP->value : 0;
    size_t room = bytes.size() * 3 + 8;
    if (cs == VPI_CS_UCS2) {
        bytes.append(2, '\0');
        text.resize(room);
        text.resize(static_cast<size_t>(
            CsUtil_ucs2ToUtf8(bytes.data(), static_cast<int>(bytes.size() / 2), text.data(), static_cast<int>(room))));
    } else if (cs == VPI_CS_UTF7) {
        text.resize(room);
        text.resize(static_cast<size_t>(CsUtil_utf7ToUtf8(bytes.c_str(), text.data(), static_cast<int>(room))));
    } else if (cs == VPI_CS_UTF8 || (!namedCs && mode == VPI_MODE_RAW)) {
        text.swap(bytes);
    } else if (namedCs) {
        text.resize(room);
        int n = CsUtil_namedToUtf8(namedCs->text, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                   static_cast<int>(room));
        if (n < 0)
            text = bytes; // a charset iconv does not know: keep the bytes
        else
            text.resize(static_cast<size_t>(n));
    } else {
        text.resize(room);
        text.resize(static_cast<size_t>(CsUtil_localToUtf8(bytes.c_str(), text.data(), static_cast<int>(room))));
    }
    int n = putText(text.data(), text.size(), value, size);
    return n > 0 ? n : 1;
}

// ---- tables and parameter records ------------------------------------------

const char *Vpi_propName(int id) {
    const PropRow *r = propById(id);
    return r ? r->name : "";
}

int Vpi_propId(const char *name) {
    const PropRow *r = name ? propByName(name) : nullptr;
    return r ? r->id : 0;
}

const char *Vpi_paramName(int kind, int value) {
    for (const auto &r : kParams)
        if (r.kind == kind && r.value == value) return r.name;
    return "";
}

const char *Vpi_mediaExt(int typeValue) {
    for (const auto &m : kMediaExt)
        if (m.value == typeValue) return m.ext;
    return "";
}

void Vpi_clearParams(VpiParams *params) {
    if (params) memset(params, 0, sizeof *params);
}

const VpiParam *Vpi_findParam(const VpiParams *params, int kind, const VpiParam *fallback) {
    for (int i = 0; params && i < VPI_MAXPARAMS && params->e[i].kind != 0; ++i)
        if (params->e[i].kind == kind) return &params->e[i];
    return fallback;
}

int Vpi_hasParam(const VpiParams *params, int kind, int value) {
    for (int i = 0; params && i < VPI_MAXPARAMS && params->e[i].kind != 0; ++i)
        if (params->e[i].kind == kind && params->e[i].value == value) return 1;
    return 0;
}

namespace {
VpiParam *freeEntry(VpiParams *params) {
    for (int i = 0; params && i < VPI_MAXPARAMS; ++i)
        if (params->e[i].kind == 0) return &params->e[i];
    return nullptr;
}
} // namespace

int Vpi_addParam(VpiParams *params, int kind, int value) {
    VpiParam *e = freeEntry(params);
    if (!e) return ERR_FULL;
    memset(e, 0, sizeof *e);
    e->kind = kind;
    e->value = value;
    return 0;
}

int Vpi_addParamText(VpiParams *params, const char *name, const char *text) {
    VpiParam *e = freeEntry(params);
    if (!e) return ERR_FULL;
    memset(e, 0, sizeof *e);
    e->kind = VPI_PK_TEXT;
    e->value = -1;
    copyBounded(e->name, name ? name : "", sizeof e->name);
    copyBounded(e->text, text ? text : "", sizeof e->text);
    return 0;
}
