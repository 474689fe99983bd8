// The contract every PIM connector keeps with its host: the PimInfo record,
// the manage interface's eleven slots and the names of the ten entry points.
// Stands on the object model and the sync-client interface.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/qelobj.h"

QEL_BEGIN_DECLS

typedef struct AbsFile AbsFile;
typedef struct VcfFieldList VcfFieldList;
typedef struct SyncClt SyncClt;

// PIM kinds of PimInfo.kind.
enum { PIM_KIND_OUTLOOK = 1, PIM_KIND_NOTES = 2 };

// 256 bytes naming the PIM behind a connector; texts NUL-terminated, rest zero.
typedef struct PimInfo {
    char vendor[64];
    char product[64];
    uint8_t kind;
    uint8_t zero[127];
} PimInfo;

// The manage interface; rows are numbered from 0 in the connector's item
// list. Slots a connector lacks stay null and the host tests them.
typedef struct PimMngItf PimMngItf;
struct PimMngItf {
    void *impl;
    int (*open)(PimMngItf *m);
    int (*close)(PimMngItf *m);
    int (*getFieldInfo)(PimMngItf *m, VcfFieldList *out);
    int (*getRowInfo)(PimMngItf *m, int *maxRows, int *count, int *first, int *last);
    int (*listNext)(PimMngItf *m, int *index, AbsFile *item, int first);
    QelVFunc none6;
    int (*read)(PimMngItf *m, int index, AbsFile *item);
    int (*write)(PimMngItf *m, int index, AbsFile *item);
    QelVFunc none9;
    int (*remove)(PimMngItf *m, int index);
    int (*chooseFolder)(PimMngItf *m, int *changed);
};

// The entry points, as hosts resolve them by name.
typedef int (*PimSyncItf_newFn)(const char *dataType, SyncClt **out);
typedef void (*PimSyncItf_deleteFn)(SyncClt *itf);
typedef int (*PimMngItf_newFn)(const char *dataType, PimMngItf **out);
typedef void (*PimMngItf_deleteFn)(PimMngItf *itf);
typedef int (*PimItf_getVerFn)(int *major, int *minor, int *build);
typedef int (*PimItf_isPimInstalledFn)(void);
typedef int (*PimItf_getPimInfoFn)(PimInfo *out);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(PimInfo) == 256, "PimInfo is 256 bytes");
static_assert(offsetof(PimInfo, product) == 64, "PimInfo product");
static_assert(offsetof(PimInfo, kind) == 128, "PimInfo kind");
static_assert(sizeof(PimMngItf) == 12 * sizeof(void *), "PimMngItf: back pointer and eleven slots");
static_assert(offsetof(PimMngItf, listNext) == 5 * sizeof(void *), "PimMngItf listNext slot");
static_assert(offsetof(PimMngItf, write) == 8 * sizeof(void *), "PimMngItf write slot");
static_assert(offsetof(PimMngItf, chooseFolder) == 11 * sizeof(void *), "PimMngItf chooseFolder slot");
#endif
