// The SiemensX65 build of the AT-to-OBEX switch: "^SQWE=0" and "^SQWE=3" in,
// the "+++" escape and a line drop out. Stands on PeTe.
#pragma once
#include "msoth/share/pete.h"

QEL_BEGIN_DECLS
extern const PeTeBuild PeTeBuild_siemensX65;
QEL_END_DECLS
