// The second link of the infrared and WIDCOMM Bluetooth Nokia plug-ins: OBEX
// folder browsing beside NokiaCore, the port handed back and forth around each
// OBEX session. Stands on nkutil.h, the OBEX folder terminal and the infrared link.
#pragma once
#include "handsets/nokia/nkutil.h"
#include "msoth/msfld.h"

// Builds the link when the block's link type names infrared ("irda") or
// Bluetooth ("blue", which needs the WIDCOMM stack: here it is logged as
// missing, once per process the notice, and no link is made). No link is no
// failure: 0, or -2 when out of memory.
int NkObex_build(NkPlugState *st);
// Deletes the link and everything on it.
void NkObex_free(NkPlugState *st);
// The folder terminal's interface, or null without a link.
MsFld *NkObex_fld(NkPlugState *st);
