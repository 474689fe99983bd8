// BfbTe: the Siemens binary framing link (BFB) as a Sock stacked on an AT
// terminal's link: OBEX bytes travel in acknowledged, checksummed blocks cut
// into frames of at most 32 bytes. Stands on AtTe, the lower Sock, CRC-16 and MemBuf.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/at/atte.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

enum {
    BFB_FRM_BIN = 0x16,   // frame of binary data
    BFB_FRM_AT = 0x06,    // frame of AT command text
    BFB_FRM_MAX = 32,     // payload bytes of one frame
    BFB_BLK_FIRST = 0x02, // block type of an object's first block
    BFB_BLK_NEXT = 0x03,  // and of every later one
    BFB_RETRIES = 3,
    BFB_MAGIC = 0x42464254 // "BFBT"
};

// Frame header as it travels; the payload follows.
typedef struct BfbFrmHdr {
    uint8_t type;
    uint8_t len; // 0 to 32
    uint8_t chk; // type XOR len
} BfbFrmHdr;

// Data block head as it travels: n data bytes and a two-byte check follow
// (the complement of the FCS-16 over seq, the length and the data, low byte first).
typedef struct BfbBlkHdr {
    uint8_t type;    // BFB_BLK_FIRST or BFB_BLK_NEXT
    uint8_t notType; // its ones' complement
    uint8_t seq;
    uint8_t lenHi, lenLo;
} BfbBlkHdr;

// The acknowledgement payload.
typedef struct BfbAck {
    uint8_t b0; // 0x01
    uint8_t b1; // 0xFE
} BfbAck;

typedef struct BfbTe BfbTe;

QEL_EXPORT BfbTe *BfbTe_new(AtTe *atTe);
QEL_EXPORT Sock *BfbTe_toSock(BfbTe *te);
QEL_EXPORT void BfbTe_delete(BfbTe *te);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(BfbFrmHdr) == 3 && offsetof(BfbFrmHdr, len) == 1 && offsetof(BfbFrmHdr, chk) == 2,
              "BFB frame header");
static_assert(sizeof(BfbBlkHdr) == 5 && offsetof(BfbBlkHdr, seq) == 2 && offsetof(BfbBlkHdr, lenHi) == 3,
              "BFB block head");
static_assert(sizeof(BfbAck) == 2, "BFB acknowledgement");
#endif
