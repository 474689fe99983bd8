// OBEX header codec over SkBuf lists and packets, and the application-parameter
// writer. Stands on SkBuf and AbsFile.
#include "base/obex/obxhdr.h"

#include <cstring>

#include "base/qelerr.h"

// Unicode adds 3 bytes of identifier and length plus a 2-byte terminator, and byte sequences add
// only the 3; e.g. a 2-byte Unicode value takes 7 bytes, while the fixed classes take 2 or 5
// whatever len is.
int ObxHdr_wireLen(int hi, int len) {
    if (len < 0) len = 0;
    switch (hi & OBX_CLASS_MASK) {
    case OBX_CLASS_UNICODE: return len + 5;
    case OBX_CLASS_BYTES: return len + 3;
    case OBX_CLASS_BYTE1: return 2;
    default: return 5;
    }
}

int ObxHdr_add(SkBuf *skb, int hi, const void *data, int len) {
    int cls = hi & OBX_CLASS_MASK;
    // A fixed-size value must be read from data, so null is refused there; for the length-prefixed
    // classes null just means an empty value.
    if (!data && (cls == OBX_CLASS_BYTE1 || cls == OBX_CLASS_BYTE4)) return -1;
    if (!data || len < 0) len = 0;
    int wire = ObxHdr_wireLen(hi, len);
    // The length field holds 16 bits, so a larger header cannot be encoded.
    if (wire > 0xFFFF) return -1;
    uint8_t *p = SkBuf_put(skb, wire);
    if (!p) return -1;
    p[0] = static_cast<uint8_t>(hi);
    switch (cls) {
    case OBX_CLASS_UNICODE:
    case OBX_CLASS_BYTES:
        ObxBe_put16(static_cast<uint16_t>(wire), p + 1);
        if (len) memcpy(p + 3, data, len);
        // The two zero bytes after the text are the UCS-2 terminator that wireLen counts.
        if (cls == OBX_CLASS_UNICODE) p[3 + len] = p[4 + len] = 0;
        break;
    case OBX_CLASS_BYTE1: p[1] = *static_cast<const uint8_t *>(data); break;
    default: {
        uint32_t v;
        // Copied out first because data may sit at any alignment, then written most significant
        // byte first.
        memcpy(&v, data, 4);
        ObxBe_put32(v, p + 1);
    }
    }
    return 0;
}

namespace {
// Decodes the header at p with avail bytes left: its wire length, or 0 when
// it is malformed or runs past the list.
int decode(uint8_t *p, int avail, int *hi, uint8_t **data, int *len) {
    if (avail < 1) return 0;
    int cls = p[0] & OBX_CLASS_MASK, wire, vlen;
    if (cls == OBX_CLASS_BYTE1) {
        wire = 2, vlen = 1;
    } else if (cls == OBX_CLASS_BYTE4) {
        wire = 5, vlen = 4;
    } else {
        if (avail < 3) return 0;
        wire = ObxBe_get16(p + 1);
        // A length below 3 would not even cover the identifier and the length field.
        if (wire < 3) return 0;
        vlen = wire - 3;
    }
    // A header announcing more than the list holds would be read past its end.
    if (wire > avail) return 0;
    if (hi) *hi = p[0];
    // The fixed classes keep their value right after the identifier and the length-prefixed ones
    // after the 2-byte length; wire 2 is reached only by the one-byte class, since the others need
    // at least 3.
    if (data) *data = wire == 2 ? p + 1 : (cls == OBX_CLASS_BYTE4 ? p + 1 : p + 3);
    if (len) *len = vlen;
    return wire;
}
} // namespace

uint8_t *ObxHdr_peek(SkBuf *skb, int *hi, uint8_t **data, int *len) {
    if (!skb || skb->len <= 0) return nullptr;
    return decode(skb->head, skb->len, hi, data, len) ? skb->head : nullptr;
}

uint8_t *ObxHdr_pull(SkBuf *skb, int *hi, uint8_t **data, int *len) {
    if (!skb || skb->len <= 0) return nullptr;
    uint8_t *p = skb->head;
    int wire = decode(p, skb->len, hi, data, len);
    if (!wire) return nullptr;
    // p is taken before the pull moves head, so it still points at the header just removed.
    SkBuf_pull(skb, wire);
    return p;
}

uint8_t *ObxHdr_find(SkBuf *skb, int hi, uint8_t **data, int *len) {
    if (!skb) return nullptr;
    uint8_t *start = skb->head;
    int startLen = skb->len;
    uint8_t *found = nullptr;
    int h;
    // The walk goes header by header; a malformed header ends it just as the end of the list does,
    // so it reads as not found.
    while (uint8_t *p = ObxHdr_pull(skb, &h, data, len)) {
        if (h == hi) {
            found = p;
            break;
        }
    }
    // Every pulled byte goes back in one step.
    skb->head = start;
    skb->len = startLen;
    return found;
}

int ObxPkt_addHdr(SkBuf *skb, int fixedLen, int hi, const void *data, int len) {
    if (ObxHdr_add(skb, hi, data, len) < 0) return ERR_FULL;
    // Bytes 1 and 2 of a packet hold its total length; e.g. 3 fixed bytes plus a 5-byte header
    // make the field 8. A bare list has no such field.
    if (fixedLen > 0 && skb->len >= 3) ObxBe_put16(static_cast<uint16_t>(skb->len), skb->head + 1);
    return data ? (len < 0 ? 0 : len) : 0;
}

int ObxPkt_findHdr(SkBuf *skb, int fixedLen, int hi, uint8_t **data, int *len) {
    if (!skb || skb->len < fixedLen) return ERR_CONVERT;
    uint8_t *p = skb->head + fixedLen;
    int avail = skb->len - fixedLen;
    // The walk stops with exactly 0 bytes left; a header that would overrun the rest makes decode
    // fail, giving ERR_CONVERT rather than 0.
    while (avail > 0) {
        int h;
        uint8_t *d;
        int n;
        int wire = decode(p, avail, &h, &d, &n);
        if (!wire) return ERR_CONVERT;
        if (h == hi) {
            if (data) *data = d;
            if (len) *len = n;
            return 1;
        }
        p += wire;
        avail -= wire;
    }
    return 0;
}

int ObxAppPar_put(AbsFile *af, int tag, const char *value) {
    size_t n = value ? strlen(value) : 0;
    // The length is a single byte, so longer text is cut to 255.
    if (n > 255) n = 255;
    uint8_t head[2] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(n)};
    AbsFile_write(af, head, 2);
    if (n) AbsFile_write(af, value, static_cast<int>(n));
    return static_cast<int>(n) + 2;
}
