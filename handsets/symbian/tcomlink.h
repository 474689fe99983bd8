// TcomLink: the Symbian agent's packet mode as a link socket: "+TCOM=1" switches
// the AT link to framed packets, OBEX travels in data frames. Stands on AtTe, SkBuf and the clock.
#pragma once
#include <stdint.h>
#include "base/at/atte.h"
#include "base/qelobj.h"
#include "base/skbuf.h"

QEL_BEGIN_DECLS

// Frame: type (1 byte), length big-endian (2 bytes, the header counted), payload.
enum {
    TCOM_MAGIC = 0x54636F6D, // "Tcom"
    TCOM_CONTROL = 2,        // AT command text
    TCOM_DATA = 3,           // OBEX bytes
    TCOM_HDR = 3,
    TCOM_BUF = 1040,                       // one frame, header included
    TCOM_PAYLOAD_MAX = TCOM_BUF - TCOM_HDR, // largest payload a frame carries
    TCOM_SETTLE_MS = 1000,                 // the agent's switch time, each way
    TCOM_REPLY_SCAN = 511                  // bytes of a control frame searched for OK / ERROR
};

typedef struct TcomLink {
    uint32_t magic;
    int16_t own;
    Sock sock;
    AtTe *atTe;      // not owned
    Sock *lowerSock; // the terminal's link, not owned
    SkBuf *txBuf;
    SkBuf *rxBuf; // payload of the frame being handed out
    int32_t savedRawMode, savedBinary;
    uint8_t rawModeSaved, binarySaved; // only options read at connect are restored
    int32_t inPacket;                  // 1 from a good switch until the agent is back in AT mode
} TcomLink;

// The link over atTe's socket; its Sock handle, NULL when out of memory.
QEL_EXPORT Sock *TcomLink_new(AtTe *atTe);
// The link behind a handle TcomLink_new gave; NULL for any other socket.
QEL_EXPORT TcomLink *TcomLink_of(Sock *s);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(TcomLink, sock) % sizeof(void *) == 0, "Sock block aligned");
#endif
