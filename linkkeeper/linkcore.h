// The connection sequence LinkKeeper and HandsetFtpd share: configuration,
// FrontKit's registry, the connection library, the plug-in and its interfaces.
// Stands on the ini accessor, the loader and the two entry-point sets.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// What the folder server does differently from the connection manager.
enum {
    LINKCORE_MANAGER = 0, // FrontKit started by init; no per-connect refresh
    LINKCORE_FTPD = 1     // FrontKit (and its language texts) started and refreshed at connect; needs interface 31
};

// Connection libraries are switched at most this often per connect.
enum { LINKCORE_MAX_SWITCH = 2 };

// Appends the plug-in folder to PATH; with setRoot also points
// KORVANE_HVK_ROOT at the working folder (logged).
void LinkCore_setEnv(int setRoot);
// Loads FrontKit and resolves its eleven functions (no-op when loaded); -51.
int LinkCore_loadFrontKit(void);
// PlugMng_init on the plug-in and data folders, then PlugMng_refresh when asked.
int LinkCore_initRegistry(int refresh);
// Runs the connect sequence. msId (96 bytes) receives the identity. In
// LINKCORE_FTPD mode the folder interface must be offered (else -94).
int LinkCore_conn(char *msId, int mode);
// The plug-in's interface; -51 with *itf NULL when not connected.
int LinkCore_getItf(int type, void **itf);
// 1 while a phone is connected.
int LinkCore_isConnected(void);
// Disconnects; the disconnect's result, 0 when nothing was connected.
int LinkCore_disc(void);
// Ends FrontKit's registry (and language texts when started) and unloads it.
void LinkCore_exit(void);

QEL_END_DECLS
