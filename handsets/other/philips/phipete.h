// The Philips build of the AT-to-OBEX switch ("+CPROT=0" in, a line drop out),
// carried by Philips855, Philips535 and Philips530. Stands on PeTe.
#pragma once
#include "msoth/share/pete.h"

QEL_BEGIN_DECLS
extern const PeTeBuild PeTeBuild_philips;
QEL_END_DECLS
