// The Samsung photo transfer shared by the picture store and the picture
// folder. Stands on the AT terminal, the reply iterator, MemBuf streams and CRC-32.
#include "msoth/sam/media/photoxfer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "base/strutil.h"
#include "platform/crc32.h"
#include "base/stdout.h"

namespace {

const char kPrefix[] = "+UPLU";

// The text after "+UPLU" and its colon (blanks skipped), or NULL.
const char *afterPrefix(const char *text) {
    const char *p = text ? StrUtil_stristr(text, kPrefix) : nullptr;
    if (!p) return nullptr;
    p += sizeof kPrefix - 1;
    while (*p == ' ' || *p == '\t') p++;
    if (*p != ':') return nullptr;
    p++;
    return p;
}

// Comma-separated fields of a reply, quoted strings kept whole.
struct Fields : AtRspScope {
    using AtRspScope::AtRspScope;
    bool ok() const { return it != nullptr; }
    bool next(int kind) { return take(kind); }
    bool digits() { return take(BNFLEX_WORD) && StrUtil_isDigits(str()); }
};

uint32_t toU32(const char *s) { return (uint32_t)strtoul(s, nullptr, 10); }

} // namespace

QEL_BEGIN_DECLS

int PhotoXfer_parseInfo(const char *line, PhotoInfo *info) {
    const char *p = afterPrefix(line);
    if (!p || !info) return ERR_PARSE;
    Fields f(p);
    if (!f.ok()) return ERR_NOMEM;
    memset(info, 0, sizeof *info);
    // Index, date (a blank may part day and time), name, size, CRC.
    if (!f.next(BNFLEX_WORD) || !f.next(BNFLEX_WORD) || !f.next(BNFLEX_QUOTED)) return ERR_PARSE;
    snprintf(info->name, sizeof info->name, "%s", f.str());
    if (!f.digits()) return ERR_PARSE;
    info->size = toU32(f.str());
    if (!f.digits()) return ERR_PARSE;
    info->crc = toU32(f.str());
    return 0;
}

int PhotoXfer_parseBlockHeader(const char *text, int *length, int *number) {
    const char *p = afterPrefix(text);
    if (!p) return ERR_PARSE;
    std::string head(p);
    size_t q = head.find('"');
    if (q != std::string::npos) head.erase(q);
    Fields f(head.c_str());
    if (!f.ok()) return ERR_NOMEM;
    // Up to three fields: an optional leading word, then length and number.
    std::string vals[3];
    int n = 0;
    do {
        if (n == 3 || !f.next(BNFLEX_WORD)) return ERR_PARSE;
        vals[n++] = f.str();
    } while (AtRsp_more(f.it));
    if (n < 2 || !StrUtil_isDigits(vals[n - 2].c_str()) || !StrUtil_isDigits(vals[n - 1].c_str())) return ERR_PARSE;
    long len = strtol(vals[n - 2].c_str(), nullptr, 10);
    long num = strtol(vals[n - 1].c_str(), nullptr, 10);
    if (len > 0x7FFFFFFF || num > 0x7FFFFFFF) return ERR_PARSE;
    if (length) *length = (int)len;
    if (number) *number = (int)num;
    return 0;
}

int PhotoXfer_recvBlocks(AtTe *te, AbsFile *sink, uint32_t size, uint32_t crc) {
    uint32_t got = 0;
    int expect = 0;
    char head[512];
    while (got < size) {
        head[0] = 0;
        if (AtTe_recvUntil(te, "\"", head, sizeof head) != 1) {
            Stdout_printf("photo: no block header after %u of %u bytes\n", got, size);
            return ERR_TIMEOUT;
        }
        int len = 0, num = -1;
        if (PhotoXfer_parseBlockHeader(head, &len, &num) < 0 || num != expect || len <= 0) {
            // A block of length 0 would never finish the transfer.
            Stdout_printf("photo: bad block header \"%s\" (block %d expected)\n", head, expect);
            return ERR_PARSE;
        }
        int r = AtTe_recvBin(te, sink, len);
        if (r < 0) return r;
        got += (uint32_t)len;
        expect++;
    }
    uint32_t have = Crc32_fcsFile(sink);
    if (have != crc) {
        Stdout_printf("photo: CRC %u, the phone said %u\n", have, crc);
        return ERR_CRC;
    }
    return 1;
}

QEL_END_DECLS
