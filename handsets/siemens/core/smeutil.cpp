// SmeUtil: Siemens file names, renames and memory queries over OBEX.
// Stands on ObxClt, the UCS-2 conversion and the log.
#include "handsets/siemens/core/smeutil.h"

#include <string.h>

#include <string>

#include "base/csutil.h"
#include "base/qelerr.h"
#include "base/stdout.h"

namespace {

const char kMark = 0x1F;

// Bytes of the UTF-8 character a lead byte starts; 0 for a byte that starts none.
int utf8Len(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Copies a finished name into dst; -81 when it does not fit.
int finish(const std::string &out, char *dst, int size) {
    if ((int)out.size() >= size) return ERR_ARG;
    memmove(dst, out.data(), out.size());
    dst[out.size()] = 0;
    return (int)out.size();
}

int copyName(const char *src, char *dst, int size) {
    size_t n = strlen(src);
    if ((int)n >= size) return ERR_ARG;
    if (src != dst) memmove(dst, src, n + 1);
    return (int)n;
}

// The value of the first 0x32 triplet of length 4 in an Application Parameters
// header; -1 when there is none. The walk never leaves the header.
int32_t queryAnswer(const uint8_t *p, int len) {
    for (int i = 0; i + 2 <= len;) {
        int tag = p[i], n = p[i + 1];
        if (i + 2 + n > len) break;
        if (tag == SMEUTIL_TAG_QUERY && n == 4)
            return (int32_t)((uint32_t)p[i + 2] << 24 | (uint32_t)p[i + 3] << 16 | (uint32_t)p[i + 4] << 8 | p[i + 5]);
        i += 2 + n;
    }
    return -1;
}

int query(ObxClt *obx, int what, int32_t *value) {
    *value = -1;
    const uint8_t q[] = {SMEUTIL_TAG_QUERY, 1, (uint8_t)what};
    int r = ObxClt_txReqBeg(obx, OBX_OP_GET);
    if (r >= 0) r = ObxClt_txReqHdr(obx, OBX_HI_APPPAR, q, (int)sizeof q);
    if (r >= 0) r = ObxClt_txReqEnd(obx);
    int hi = 0, len = 0;
    uint8_t *data = nullptr;
    while (r >= 0 && (r = ObxClt_rxRspHdr(obx, &hi, &data, &len)) == 1)
        if (hi == OBX_HI_APPPAR && *value < 0) *value = queryAnswer(data, len);
    return r < 0 ? r : 0;
}

// One triplet with a name as UCS-2 big-endian; -81 when the name is too long.
int nameTriplet(std::string &out, int tag, const char *name) {
    // Big-endian units, as OBEX carries them.
    char units[2 * (SMEUTIL_NAME_UNITS + 2)];
    int n = CsUtil_utf8ToUcs2(name, units, SMEUTIL_NAME_UNITS + 2);
    if (n < 0 || n > SMEUTIL_NAME_UNITS) return ERR_ARG;
    out += (char)tag;
    out += (char)(2 * n);
    out.append(units, 2 * (size_t)n);
    return 0;
}

} // namespace

int SmeUtil_utf8ToSme(const char *src, char *dst, int size) {
    if (!src || !dst || size <= 0) return ERR_ARG;
    bool ascii = true;
    for (const char *p = src; *p; ++p) ascii = ascii && (unsigned char)*p < 0x80;
    if (ascii) return copyName(src, dst, size);
    // Built apart: dst may be src itself.
    std::string out(1, kMark);
    for (const unsigned char *p = (const unsigned char *)src; *p;) {
        int n = utf8Len(*p);
        if (n == 0) return ERR_ARG;
        if (n == 1) {
            out += (char)*p++;
            continue;
        }
        for (int k = 1; k < n; ++k)
            if (!isCont(p[k])) return ERR_ARG;
        out += (char)(0xC0 + n);
        out += (char)(0xA0 + (*p & 0x0F));
        for (int k = 1; k < n; ++k) {
            out += '\xC2';
            out += (char)p[k];
        }
        p += n;
    }
    return finish(out, dst, size);
}

int SmeUtil_smeToUtf8(const char *src, char *dst, int size) {
    if (!src || !dst || size <= 0) return ERR_ARG;
    if (*src != kMark) return copyName(src, dst, size);
    std::string out;
    size_t len = strlen(src);
    const unsigned char *p = (const unsigned char *)src;
    for (size_t i = 1; i < len;) {
        if (p[i] < 0x80) {
            out += (char)p[i++];
            continue;
        }
        // A character of n bytes takes 2n bytes here.
        int n = p[i] - 0xC0;
        if (n < 2 || n > 4 || i + 2 * (size_t)n > len || (p[i + 1] & 0xF0) != 0xA0) return ERR_ARG;
        int nibble = p[i + 1] & 0x0F;
        static const unsigned char kLeadBase[] = {0, 0, 0xC0, 0xE0, 0xF0};
        unsigned char lead = (unsigned char)(kLeadBase[n] + nibble);
        // No character starts 0xC0 or 0xC1: such a lead lost its fifth bit.
        if (n == 2 && nibble < 2) lead = (unsigned char)(0xD0 + nibble);
        out += (char)lead;
        for (int k = 1; k < n; ++k) {
            unsigned char c = p[i + 2 * (size_t)k + 1];
            if (!isCont(c)) return ERR_ARG;
            out += (char)c;
        }
        i += 2 * (size_t)n;
    }
    return finish(out, dst, size);
}

int SmeUtil_renFile(ObxClt *obx, const char *from, const char *to) {
    if (!obx || !from || !to || !*from || !*to) return ERR_ARG;
    std::string params{(char)SMEUTIL_TAG_MOVE, 4, 'm', 'o', 'v', 'e'};
    if (nameTriplet(params, SMEUTIL_TAG_OLD, from) < 0 || nameTriplet(params, SMEUTIL_TAG_NEW, to) < 0) return ERR_ARG;
    Stdout_printf("total: %d\n", (int)params.size());
    int r = ObxClt_txReqBeg(obx, OBX_OP_PUT);
    if (r >= 0) r = ObxClt_txReqHdr(obx, OBX_HI_APPPAR, params.data(), (int)params.size());
    if (r >= 0) r = ObxClt_txReqEnd(obx);
    if (r >= 0) r = ObxClt_rxRspWhole(obx);
    return r < 0 ? r : 0;
}

int SmeUtil_getFldInfo(ObxClt *obx, int32_t *capacity, int32_t *used, int32_t *freeSpace, int32_t *items) {
    if (!obx) return ERR_ARG;
    int32_t total = -1, left = -1;
    int r = query(obx, 1, &total);
    if (r >= 0) r = query(obx, 2, &left);
    if (r < 0) return r;
    if (capacity) *capacity = total;
    if (used) *used = total > 0 && left > 0 ? total - left : -1;
    if (freeSpace) *freeSpace = left;
    if (items) *items = -1;
    return 0;
}
