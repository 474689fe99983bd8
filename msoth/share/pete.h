// PeTe: turns a phone's AT command link into an OBEX link and back, as a Sock
// stacked on the AT terminal's Sock; each brand's switch is a const build row of
// enter and leave steps. Stands on AtTe, the Sock interface and QelVos.
#pragma once
#include <stdint.h>

#include "base/at/atte.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// What one step does. Results follow the step's PeTeOnFail.
enum PeTeOp {
    PETE_SETANY = 1, // AtTe_setAny(text) without an error prefix
    PETE_OBEXCMD,    // AtTe_sendCmd(text), one reply line (error prefix errPrefix): a
                     // line "CONNECT" (any case) is 0; a final result, OK included, is
                     // -9 (the phone stayed in AT mode); any other line is read to the
                     // final result and gives -9 or that read's link error
    PETE_CMDLINE,    // AtTe_sendCmd(text), then one line whose text is not examined
    PETE_ECHO,       // AtTe_setEcho(arg)
    PETE_SLEEP,      // QelVos_delay(arg)
    PETE_RAWPAIR,    // save option 0x2001 and set it to 1, then save option 1 and set it to 0
    PETE_RESTORE,    // the saved pair back: 0x2001, then 1 (only after a save)
    PETE_DISABLE,    // AtTe_disable: the terminal leaves the OBEX bytes alone
    PETE_ENABLE,     // AtTe_enable
    PETE_SEND,       // len bytes of data on the lower socket, flags 0
    PETE_RECONNECT,  // the lower socket's disconnect, then its connect (0, 0, 0)
    PETE_TESTLINK,   // AtTe_testLink(arg ms, arg2 tries)
    PETE_RXTIMEOUT,  // AtTe_setRxTimeout(arg), the old value kept
    PETE_RXRESTORE,  // the kept receive time-out back (only after a keep)
    PETE_FINAL,      // AtTe_recvRsp(errPrefix); when that is not 0 and data is set,
                     // len bytes of data on the lower socket and, if they went, AtTe_recvRsp again
};

// What a step's negative result does to the operation.
enum PeTeOnFail {
    PETE_STOP = 0,   // returned at once; later PETE_ALWAYS steps still run
    PETE_IGNORE,     // ignored
    PETE_KEEP,       // becomes the operation's result (0 included); the steps go on
    PETE_FAULT,      // a link fault becomes the operation's result; anything else is ignored
    PETE_ALWAYS,     // as PETE_IGNORE, and also run after an earlier PETE_STOP
};

typedef struct PeTeStep {
    uint8_t op;     // PeTeOp
    uint8_t onFail; // PeTeOnFail
    uint16_t len;   // bytes of data
    int32_t arg, arg2;
    const char *text;      // command
    const char *errPrefix; // of the replies, or NULL
    const void *data;      // bytes for PETE_SEND and PETE_FINAL
} PeTeStep;

// One brand's switch.
typedef struct PeTeBuild {
    const char *name;
    const PeTeStep *enter;
    int32_t enterCount;
    const PeTeStep *leave;
    int32_t leaveCount;
} PeTeBuild;

// The object; its Sock block comes first and its impl word is the object
// itself, so the object and its Sock handle are one pointer.
typedef struct PeTe {
    Sock sock;
    const PeTeBuild *build;
    AtTe *atTe;      // not owned
    Sock *lowerSock; // AtTe_getSock(atTe), not owned
    int32_t savedRawMode;
    int32_t savedBinary;
    int32_t savedRxTimeout;
    uint8_t pairSaved, rxSaved;
} PeTe;

// A switch of that build over atTe (neither owned); NULL when out of memory or
// without a terminal or build. Deleting it (or its Sock's delete) never talks
// to the phone: leave OBEX mode first.
PeTe *PeTe_newBuild(const PeTeBuild *build, AtTe *atTe);
void PeTe_free(PeTe *pe);
static inline Sock *PeTe_sockOf(PeTe *pe) { return pe ? &pe->sock : 0; }

QEL_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(PeTe, sock) == 0, "the Sock block starts the object");
#endif
