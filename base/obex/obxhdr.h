// OBEX wire format: opcodes, response codes, header identifiers, and the codec
// that builds and takes apart headers inside SkBuf packet buffers. Stands on SkBuf and AbsFile.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"
#include "base/skbuf.h"

QEL_BEGIN_DECLS

// Request opcodes; OBX_FINAL marks the last packet of a request.
enum {
    OBX_FINAL = 0x80,
    OBX_OP_CONNECT = 0x80,
    OBX_OP_DISCONNECT = 0x81,
    OBX_OP_PUT = 0x02,
    OBX_OP_GET = 0x03,
    OBX_OP_SETPATH = 0x85,
    OBX_OP_ABORT = 0xFF
};

// Response codes as compared: the final bit removed.
enum {
    OBX_RSP_CONTINUE = 0x10,
    OBX_RSP_SUCCESS = 0x20,
    OBX_RSP_BADREQ = 0x40,
    OBX_RSP_FORBIDDEN = 0x43,
    OBX_RSP_NOTFOUND = 0x44,
    OBX_RSP_TIMEOUT = 0x48,
    OBX_RSP_CONFLICT = 0x49,
    OBX_RSP_CHALLENGE = 0x4D,
    OBX_RSP_INTERNAL = 0x50,
    OBX_RSP_NOTIMPL = 0x51,
    OBX_RSP_DBFULL = 0x60
};

// SETPATH flags.
enum { OBX_SETPATH_BACKUP = 0x01, OBX_SETPATH_NOCREATE = 0x02 };

// Header identifiers; the two top bits give the encoding class.
enum {
    OBX_HI_NAME = 0x01,
    OBX_HI_TYPE = 0x42,
    OBX_HI_LENGTH = 0xC3,
    OBX_HI_TARGET = 0x46,
    OBX_HI_BODY = 0x48,
    OBX_HI_EOB = 0x49,
    OBX_HI_WHO = 0x4A,
    OBX_HI_APPPAR = 0x4C,
    OBX_HI_AUTHRSP = 0x4E,
    OBX_HI_CONNID = 0xCB,

    OBX_CLASS_MASK = 0xC0,
    OBX_CLASS_UNICODE = 0x00,
    OBX_CLASS_BYTES = 0x40,
    OBX_CLASS_BYTE1 = 0x80,
    OBX_CLASS_BYTE4 = 0xC0
};

// Application-parameter tags.
enum {
    OBX_AP_LUID = 0x01,
    OBX_AP_CC = 0x02,
    OBX_AP_TIMESTAMP = 0x03,
    OBX_AP_MAXCC = 0x11,
    OBX_AP_HARDDEL = 0x12,
    OBX_AP_CMD = 0x21,
    OBX_AP_CMDARG = 0x22
};

// Wire length of a header with len value bytes (Unicode: text bytes without
// the terminator, which the encoder adds).
QEL_EXPORT int ObxHdr_wireLen(int hi, int len);

// Appends one header at the tail: Unicode data is UCS-2 big-endian without a
// terminator; one-byte class: data[0]; four-byte class: data points at a
// host-order 32-bit value. 0, or -1 (buffer unchanged) when it does not fit.
QEL_EXPORT int ObxHdr_add(SkBuf *skb, int hi, const void *data, int len);
// The first header of a list: its address, with the identifier, the value and
// the value's length (Unicode: terminator included). NULL when the list is
// empty or the header is malformed (length below 3 or past the list's end).
QEL_EXPORT uint8_t *ObxHdr_peek(SkBuf *skb, int *hi, uint8_t **data, int *len);
// As peek, and the header leaves the list (the pointers stay valid until the
// buffer is freed or reused).
QEL_EXPORT uint8_t *ObxHdr_pull(SkBuf *skb, int *hi, uint8_t **data, int *len);
// The first header with identifier hi, the list left as it was; 0 when none.
QEL_EXPORT uint8_t *ObxHdr_find(SkBuf *skb, int hi, uint8_t **data, int *len);

// As ObxHdr_add on a packet whose fixed part is fixedLen bytes (0: a bare
// header list): the value's length, or -201 when full. A packet's length
// field is rewritten to the buffer's new length.
QEL_EXPORT int ObxPkt_addHdr(SkBuf *skb, int fixedLen, int hi, const void *data, int len);
// Searches the headers after the fixed part without removing anything: 1
// found (data, len set), 0 not found, -251 when a header is malformed.
QEL_EXPORT int ObxPkt_findHdr(SkBuf *skb, int fixedLen, int hi, uint8_t **data, int *len);

// One tag-length-value triplet into af: the value text cut to 255 bytes
// (NULL: empty). The triplet's size.
QEL_EXPORT int ObxAppPar_put(AbsFile *af, int tag, const char *value);

QEL_END_DECLS

// Big-endian access, as every OBEX integer travels.
static inline uint16_t ObxBe_get16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }
static inline uint32_t ObxBe_get32(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
static inline void ObxBe_put16(uint16_t v, uint8_t *p) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
static inline void ObxBe_put32(uint32_t v, uint8_t *p) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
