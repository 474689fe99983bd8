// The five entry points every handset plug-in exports, the types callers
// resolve them into, and the identity value. Stands on the connection records.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"
#include "msoth/msdefs.h"

QEL_BEGIN_DECLS

// Written through MsPlug_init's identity pointer by every plug-in.
#define MSPLUG_IDENTITY 0x4B4F5256u

// Category and static model table (either output may be NULL); the row count.
// Needs no init.
QEL_EXPORT int MsPlug_getSupp(const char **category, const MsModelRow **rows);
// Major, minor, build; 0.
QEL_EXPORT int MsPlug_getVer(int *major, int *minor, int *build);
// One instance per process: a second call answers -51 and leaves the first
// untouched. identity may be NULL; reserved is 0 and ignored.
QEL_EXPORT int MsPlug_init(MsMng *conn, uint32_t *identity, int reserved);
// 0 and the interface, or <0 with *itf NULL (-51 before init, untouched then).
QEL_EXPORT int MsPlug_getItf(int type, void **itf);
// Before MsMng_disconnect; a second call only logs.
QEL_EXPORT int MsPlug_cleanup(void);

typedef int (*MsPlugGetSuppFn)(const char **category, const MsModelRow **rows);
typedef int (*MsPlugGetVerFn)(int *major, int *minor, int *build);
typedef int (*MsPlugInitFn)(MsMng *conn, uint32_t *identity, int reserved);
typedef int (*MsPlugGetItfFn)(int type, void **itf);
typedef int (*MsPlugCleanupFn)(void);

QEL_END_DECLS
