// ObxClt: one OBEX client connection over one phone link, driven one request
// at a time: CONNECT with packet-size negotiation and Connection Id, GET, PUT
// and SETPATH whole or piece by piece. Stands on Sock, SkBuf, MemBuf, MD5 and the header codec.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/md5.h"
#include "base/obex/obxhdr.h"
#include "base/qelobj.h"
#include "base/skbuf.h"

QEL_BEGIN_DECLS

enum {
    OBXCLT_IDLE = 0,     // not connected
    OBXCLT_READY = 1,    // connected, no request running
    OBXCLT_BUILDING = 2, // request being built
    OBXCLT_READING = 3,  // request sent, response being read

    OBXCLT_MRU = 255,      // default receive size
    OBXCLT_MTU_CAP = 240,  // default bound of the negotiated send size
    OBXCLT_NAME_UNITS = 79 // longest name in characters of getBeg, putBeg, setPath
};

typedef struct ObxClt {
    Sock *sock; // not owned
    int32_t state;
    uint16_t mru;
    uint16_t mtu;
    uint16_t mtuCap;
    SkBuf *connIdHdr; // the five-byte Connection Id header to echo, or NULL
    SkBuf *txPkt;
    uint8_t opcode;
    uint8_t *lastHdr; // last header written into txPkt
    int32_t bodyStarted;
    int32_t eobSent;
    int32_t pktCount;
    int32_t reqPkts; // packets of the running request already sent
    SkBuf *rxPkt;
    uint8_t rspCode;
    AbsFile *getStream;
    int32_t typeZero;
    int32_t drain; // a link fault left the peer's answer unread: read it off before the next CONNECT
    // The answer being read: End-of-Body seen, its Length header (-1 none) and the body bytes so far.
    int32_t rxEob;
    int64_t rxLength;
    int64_t rxBytes;
    Md5 challengeCtx;
} ObxClt;

// mru 0: 255; mtu (the cap) 0: 240. NULL when out of memory.
QEL_EXPORT ObxClt *ObxClt_new(Sock *sock, int mru, int mtu);
// DISCONNECT when connected, then frees everything.
QEL_EXPORT void ObxClt_delete(ObxClt *clt);
QEL_EXPORT int ObxClt_conn(ObxClt *clt, int flags, SkBuf *hdrs);
// 0 at once when already connected. hdrs (a header list, e.g. a Target) is copied.
QEL_EXPORT int ObxClt_connExt(ObxClt *clt, int flags, SkBuf *hdrs, int keepConnId);
// Always ends not connected; the exchange's result (-7 when not connected).
QEL_EXPORT int ObxClt_disc(ObxClt *clt, SkBuf *hdrs);
// name NULL: no Name header; "": an empty one.
QEL_EXPORT int ObxClt_setPath(ObxClt *clt, int flags, const char *name, SkBuf *hdrs);

// Piecewise requests: opcode OBX_OP_PUT or OBX_OP_GET.
QEL_EXPORT int ObxClt_txReqBeg(ObxClt *clt, int opcode);
// Body data of any length is split over packets filled to mtu.
QEL_EXPORT int ObxClt_txReqHdr(ObxClt *clt, int hi, const void *data, int len);
QEL_EXPORT int ObxClt_txReqEnd(ObxClt *clt);
// 1 one header (outputs may be NULL; valid until the next call), 0 the
// response is complete, < 0 an error. An answer that does not fit its request
// (a header that cannot be read, body data after End-of-Body, a GET object
// whose size differs from its Length header) is -251; the request is then
// ended (ABORT when the phone had more to send) and the client is ready.
QEL_EXPORT int ObxClt_rxRspHdr(ObxClt *clt, int *hi, uint8_t **data, int *len);
QEL_EXPORT int ObxClt_rxRspWhole(ObxClt *clt);
// Ends a request its caller gave up: a response being read is read to its end
// and dropped; a request partly sent is aborted (OBEX ABORT); one not sent yet
// is dropped. The client is then ready for the next request. 0 or a link error.
QEL_EXPORT int ObxClt_settle(ObxClt *clt);
// Ends the running request at once: OBEX ABORT when a packet of it went out.
// The client is then ready for the next request. 0 or a link error.
QEL_EXPORT int ObxClt_abort(ObxClt *clt);

QEL_EXPORT int ObxClt_getBeg(ObxClt *clt, const char *type, const char *name);
// Bytes copied, 0 at the end of the object.
QEL_EXPORT int ObxClt_getData(ObxClt *clt, void *buf, int len);
// length < 0: no Length header.
QEL_EXPORT int ObxClt_putBeg(ObxClt *clt, int reserved, const char *name, int length);
QEL_EXPORT int ObxClt_putData(ObxClt *clt, const void *data, int len);
QEL_EXPORT int ObxClt_putEnd(ObxClt *clt);
QEL_EXPORT int ObxClt_get(ObxClt *clt, const char *type, const char *name, AbsFile *sink);
// src NULL: a PUT with neither Length nor Body, which deletes name.
QEL_EXPORT int ObxClt_put(ObxClt *clt, int reserved, const char *name, AbsFile *src);

// on 1: the Type header carries its terminating zero. The new setting.
QEL_EXPORT int ObxClt_ctrlTypeZero(ObxClt *clt, int on);
QEL_EXPORT Sock *ObxClt_getSock(ObxClt *clt);
QEL_EXPORT int ObxClt_isConnected(ObxClt *clt);
// The response code of the last answer, final bit removed.
QEL_EXPORT int ObxClt_rspCode(ObxClt *clt);

// The answer to the phone-side agent's 16-byte challenge nonce.
QEL_EXPORT void ObxClt_challengeAnswer(ObxClt *clt, const uint8_t nonce[16], uint8_t answer[16]);

QEL_END_DECLS
