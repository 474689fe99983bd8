// The plug-in registry of FrontKit: which connection library serves a chosen
// phone and which handset plug-in serves an identified one, learnt by asking
// every library in the plug-in folder for its supported models.
// Stands on the loader and the connection and plug-in entry points.
#pragma once
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Remembers the plug-in folder (relative to the working folder, '\' allowed)
// and the data folder; the table stays empty until PlugMng_refresh. 0 or -81.
QEL_EXPORT int PlugMng_init(void *window, const char *plugDir, const char *dataDir);
// Forgets the table. 0.
QEL_EXPORT int PlugMng_exit(void);
// Rebuilds the table: every shared object directly in the plug-in folder that
// itself exports MsMng_getSupp is a connection library (its category names it;
// a plug-in linked against a connection library is still a plug-in), and
// every one that exports MsPlug_getSupp is a plug-in with its category and
// model rows. The number of libraries found, or -51 before init or when the
// folder cannot be read.
QEL_EXPORT int PlugMng_refresh(void);

// The connection library for a phone selection: a connection library's
// category ("Other"), its file name, or a phone "maker model" (as in the
// plug-ins' model rows, "SamSung E700"). 0 and the file name, -25 when none
// fits, -81 for a file name that would leave the folder, -51 before init.
QEL_EXPORT int PlugMng_queryBase(const char *selectPhone, char *base, int baseSize);
// The plug-in for a phone identity (a 96-byte MsId: maker, model, second
// model) and the class it runs on (its connection library's file name). The
// maker must equal a row's maker without regard to case; the model (then the
// second model) must equal a row's model or model identifier, either whole or
// as its last part after a '-' or blank ("SGH-E700" fits "E700"). A whole match
// wins over a part match, the first row in file-name order over later ones; a
// row whose model is "Misc" fits any other model of its maker. 0, -25 when no
// plug-in fits, -51 before init.
QEL_EXPORT int PlugMng_queryPlug(const char *msId, char *cls, int clsSize, char *plug, int plugSize);
// A phone selection whose connection library is cls (the library's category).
// 0, -25 when no library has that name, -81 for a name that would leave the
// folder, -51 before init.
QEL_EXPORT int PlugMng_queryClass(const char *cls, char *selectPhone, int size);

QEL_END_DECLS
