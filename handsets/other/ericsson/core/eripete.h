// EricssonCore's AT-to-OBEX switch: "*EOBEX" in, an OBEX DISCONNECT out, the
// build the Ericsson OBEX plug-ins use through the three exports. Stands on PeTe.
#pragma once
#include "base/at/atte.h"
#include "base/qelobj.h"
#include "msoth/share/pete.h"

QEL_BEGIN_DECLS

extern const PeTeBuild PeTeBuild_ericsson;

// The switch over atTe (not owned); NULL when out of memory or without a terminal.
QEL_EXPORT PeTe *PeTe_new(AtTe *atTe);
// Frees the switch without talking to the phone (leave OBEX mode first).
QEL_EXPORT void PeTe_delete(PeTe *pe);
// Its Sock handle, the same pointer as the object.
QEL_EXPORT Sock *PeTe_toSock(PeTe *pe);

QEL_END_DECLS
