// The Motorola build of the AT-to-OBEX switch ("+MODE=22" in, a line drop
// out), carried by the Motorola OBEX plug-ins and Philips530. Stands on PeTe.
#pragma once
#include "msoth/share/pete.h"

QEL_BEGIN_DECLS
extern const PeTeBuild PeTeBuild_motorola;
QEL_END_DECLS
