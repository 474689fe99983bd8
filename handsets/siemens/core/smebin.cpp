// SmeBin: "^SBNR"/"^SBNW" binary objects over the AT terminal.
// Stands on AtTe, AtLex, the range parsers, the hex codec and the log.
#include "handsets/siemens/core/smebin.h"

#include <ctype.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atlex.h"
#include "base/at/gmcrange.h"
#include "base/irautil.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strbuf.h"

namespace {

const char kCme[] = "+CME";
// The whole type list, however many types the phone names.
const int kTestBuf = ATTE_LINE_MAX;
// A part's frame: its header line, CR LF and up to 352 hex characters.
const int kFrameBuf = 1024;

// ( "name" , range ) entries separated by commas; an entry that breaks the
// form ends the list. Names longer than the record holds are passed over.
int parseTypes(const char *text, SmeBinType *out, int count) {
    AbsFile *src = MemBuf_new((int)strlen(text) + 16, 0);
    if (!src) return ERR_NOMEM;
    AbsFile_write(src, text, (int)strlen(text));
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    StrBuf *tok = StrBuf_new(32);
    int filled = 0;
    if (count > 0) memset(&out[0], 0, sizeof out[0]);
    for (;;) {
        if (AtLex_do(src, tok) != '(' || AtLex_do(src, tok) != BNFLEX_QUOTED) break;
        std::string name = StrBuf_buf(tok);
        int32_t range[2];
        if (AtLex_do(src, tok) != ',' || GmcTe_parseRange(src, range) != 0 || AtLex_do(src, tok) != ')') break;
        if (!name.empty() && name.size() < sizeof out[0].name && filled < count) {
            SmeBinType &t = out[filled++];
            memset(&t, 0, sizeof t);
            memcpy(t.name, name.data(), name.size());
            t.first = range[0];
            t.last = range[1];
        }
        if (AtLex_do(src, tok) != ',') break;
    }
    StrBuf_delete(tok);
    MemBuf_delete(src);
    return filled;
}

int test(AtTe *atTe, const char *cmd, const char *prefix, SmeBinType *out, int count) {
    if (!atTe || (!out && count > 0) || count < 0) return ERR_ARG;
    std::vector<char> text(kTestBuf);
    int r = AtTe_getAny(atTe, cmd, prefix, kCme, text.data(), kTestBuf, 0);
    if (r < 0) return r;
    return parseTypes(text.data(), out, count);
}

bool isHex(const char *p, int n) {
    if (n % 2) return false;
    for (int i = 0; i < n; ++i)
        if (!isxdigit((unsigned char)p[i])) return false;
    return true;
}

// Type names are short words ("bmp", "vcf"); the delete command carries them
// unquoted, where a comma or semicolon would change the command.
bool validType(const char *type) {
    size_t n = strlen(type);
    if (n == 0 || n >= sizeof(SmeBinType().name)) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isalnum((unsigned char)type[i])) return false;
    return true;
}

// A failure of the read: link faults as they are, the rest -9.
int readFailure(int r) { return NetUtil_isFaultErr(r) ? r : ERR_REFUSED; }

} // namespace

int SmeBin_readTest(AtTe *atTe, SmeBinType *out, int count) { return test(atTe, "^SBNR=?", "^SBNR:", out, count); }

int SmeBin_writeTest(AtTe *atTe, SmeBinType *out, int count) { return test(atTe, "^SBNW=?", "^SBNW:", out, count); }

int SmeBin_read(AtTe *atTe, const char *type, int index, AbsFile *sink) {
    if (!atTe || !type || !sink || !validType(type)) return ERR_ARG;
    char cmd[ATTE_CMD_BUF];
    if (AtTe_fmtCmd(cmd, sizeof cmd, "^SBNR = \"%s\",%d", type, index) < 0) return ERR_ARG;
    int start = sink->length(sink);
    int r = AtTe_sendCmd(atTe, cmd);
    if (r < 0) return readFailure(r);
    std::vector<char> frame(kFrameBuf);
    std::vector<uint8_t> bytes(kFrameBuf / 2);
    bool bad = false;
    int isOk = 0, errNo = 0, len = 0;
    for (;;) {
        r = AtTe_recvFrmWhole(atTe, kCme, frame.data(), kFrameBuf, &len, &isOk, &errNo);
        if (r < 0) return readFailure(r);
        if (r == 1) break;
        const char *crlf = strstr(frame.data(), "\r\n");
        if (!crlf || len >= kFrameBuf - 1) {
            // A part without its data line, or longer than any part the phone
            // sends: the object is not whole.
            Stdout_printf("SmeBin_read: malformed part (%d bytes)\n", len);
            bad = true;
            continue;
        }
        const char *hex = crlf + 2;
        int n = (int)strlen(hex);
        while (n && (hex[n - 1] == '\r' || hex[n - 1] == '\n')) --n;
        if (bad || !isHex(hex, n)) {
            bad = true;
            continue;
        }
        if (sink->length(sink) - start + n / 2 > SMEBIN_MAX_OBJECT) {
            Stdout_printf("SmeBin_read: object over %d bytes refused\n", SMEBIN_MAX_OBJECT);
            bad = true;
            continue;
        }
        std::string h(hex, (size_t)n);
        int got = IraUtil_iraToBuf(h.c_str(), bytes.data(), (int)bytes.size());
        if (got != n / 2 || AbsFile_write(sink, bytes.data(), got) != got) bad = true;
    }
    if (!isOk || bad) return ERR_REFUSED;
    return sink->length(sink) > start ? 1 : 0;
}

int SmeBin_write(AtTe *atTe, const char *type, int index, AbsFile *src) {
    if (!atTe || !type || !src || !validType(type)) return ERR_ARG;
    int length = src->length(src) - src->tell(src);
    if (length <= 0) return 0;
    int count = (length + SMEBIN_PART - 1) / SMEBIN_PART;
    uint8_t part[SMEBIN_PART];
    char hex[2 * SMEBIN_PART + 2];
    int r = 0;
    for (int i = 1; i <= count; ++i) {
        char cmd[ATTE_CMD_BUF];
        if (AtTe_fmtCmd(cmd, sizeof cmd, "^SBNW=\"%s\",%d,%d,%d", type, index, i, count) < 0) return ERR_ARG;
        int want = i < count ? SMEBIN_PART : length - (count - 1) * SMEBIN_PART;
        int errNo = 0;
        r = AtTe_sendCmd(atTe, cmd);
        if (r >= 0) r = AtTe_waitUntil(atTe, "> ", kCme, &errNo);
        if (r < 0) return r;
        int got = AbsFile_read(src, part, want);
        if (got != want) {
            // The phone waits for data: end the part empty-handed.
            AtTe_sendData(atTe, "\x1B", 1);
            AtTe_recvRsp(atTe, kCme, nullptr, 0, nullptr, &errNo);
            return ERR_FILE;
        }
        int n = IraUtil_bufToIra(part, got, hex, (int)sizeof hex - 1);
        hex[n++] = 0x1A;
        r = AtTe_sendData(atTe, hex, n);
        if (r >= 0) r = AtTe_recvRsp(atTe, kCme, nullptr, 0, nullptr, &errNo);
        if (r < 0) return r;
    }
    return r;
}

int SmeBin_clear(AtTe *atTe, const char *type, int index) {
    if (!atTe || !type || !validType(type)) return ERR_ARG;
    char cmd[ATTE_CMD_BUF];
    if (AtTe_fmtCmd(cmd, sizeof cmd, "^SBNW = %s,%d,%d", type, index, 0) < 0) return ERR_ARG;
    int errNo = 0;
    return AtTe_setAny(atTe, cmd, kCme, &errNo);
}
