// EricssonCore's AT-to-OBEX switch: "*EOBEX" in, an OBEX DISCONNECT out, the
// build the Ericsson OBEX plug-ins use through the three exports. Stands on PeTe.
#include "handsets/other/ericsson/core/eripete.h"

namespace {
// The phone answers "*EOBEX" with CONNECT once it speaks OBEX.
const PeTeStep kEnter[] = {
    {PETE_OBEXCMD, PETE_STOP, 0, 0, 0, "*EOBEX", "+CME", nullptr},
    {PETE_RAWPAIR, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_DISABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
};
// After the OBEX client's DISCONNECT the phone says OK in AT mode; when that
// does not come within 1.5 s the phone still waits for an OBEX DISCONNECT.
const unsigned char kObexDisconnect[3] = {0x81, 0x00, 0x03};
const PeTeStep kLeave[] = {
    {PETE_ENABLE, PETE_IGNORE, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_RXTIMEOUT, PETE_IGNORE, 0, 1500, 0, nullptr, nullptr, nullptr},
    {PETE_FINAL, PETE_KEEP, sizeof kObexDisconnect, 0, 0, nullptr, "+CME", kObexDisconnect},
    {PETE_RESTORE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
    {PETE_RXRESTORE, PETE_ALWAYS, 0, 0, 0, nullptr, nullptr, nullptr},
};
} // namespace

const PeTeBuild PeTeBuild_ericsson = {"Ericsson", kEnter, (int32_t)(sizeof kEnter / sizeof kEnter[0]), kLeave,
                                      (int32_t)(sizeof kLeave / sizeof kLeave[0])};

PeTe *PeTe_new(AtTe *atTe) { return PeTe_newBuild(&PeTeBuild_ericsson, atTe); }
void PeTe_delete(PeTe *pe) { PeTe_free(pe); }
Sock *PeTe_toSock(PeTe *pe) { return PeTe_sockOf(pe); }
