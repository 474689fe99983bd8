// LinkKeeper, the connection manager: connects the configured phone through
// FrontKit's registry and hands out its plug-in's interfaces.
// Stands on the shared connection sequence (linkcore).
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Appends the plug-in folder to PATH, loads FrontKit and starts its registry
// (rescanning the plug-in folder when refresh is not 0). 0 or <0.
QEL_EXPORT int LinkKeeper_init(int refresh);
// Connects the phone that "ini\\set.ini" [comset] names; msId (96 bytes)
// receives its identity. -51 when SelectPhone or ComType is empty.
QEL_EXPORT int LinkKeeper_conn(char *msId);
// The plug-in's interface of that number; -51 and NULL when not connected.
QEL_EXPORT int LinkKeeper_getItf(int type, void **itf);
// The connection library's disconnect result, 0 when nothing was connected.
QEL_EXPORT int LinkKeeper_disc(void);
// Ends the registry and unloads FrontKit. 0.
QEL_EXPORT int LinkKeeper_exit(void);

QEL_END_DECLS
