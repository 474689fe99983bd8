// NokiaCore's contract with the Nokia plug-ins: the connection block they fill,
// the phone operation table, its records and result codes. Stands on the connection and interface records.
#pragma once
#include "base/qelerr.h"
#include "msoth/msdefs.h"
#include "msoth/msitf.h"
#include "handsets/nokia/core/nkrec.h"
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

// Connection entry points (MsMng_connect's *out is the NkConnBlock).
QEL_EXPORT int MsMng_getSupp(const char **category, const MsLinkInfo **links);
QEL_EXPORT int MsMng_getVer(int *major, int *minor, int *build);
QEL_EXPORT int MsMng_connect(MsMng **out, const MsLinkCfg *cfg, MsId *id);
QEL_EXPORT int MsMng_disconnect(MsMng *mng);
QEL_EXPORT int MsMng_isConnected(MsMng *mng);

QEL_END_DECLS

// A phone result as a system code: NK_OK is 0, every other one negative.
static inline int NkResult_toErr(int result) {
    static const struct {
        int result, err;
    } kMap[] = {
        {NK_OK, 0},         {2, ERR_DEVOPEN},   {9, ERR_DEVLINES},
        {10, ERR_DEVSPEED}, {11, ERR_CLOSED},   {NK_ERR_LINKLOST, ERR_CLOSED},
        {14, ERR_TIMEOUT},  {15, ERR_FORMAT},   {16, ERR_FORMAT},
        {17, ERR_FORMAT},   {18, ERR_ARG},      {19, ERR_ARG},
        {31, ERR_ARG},      {20, ERR_SYSTEM},   {21, ERR_NOTSUPP},
        {22, ERR_EMPTY},    {23, ERR_SECURITY}, {24, ERR_RANGE},
        {25, ERR_NOTIMPL},  {26, ERR_FULL},     {27, ERR_UNKNOWN},
        {28, ERR_FILE},     {29, ERR_NOMEM},    {30, ERR_PERMISSION},
        {33, ERR_NOLINK},   {34, ERR_BUSY},
    };
    for (unsigned i = 0; i < sizeof kMap / sizeof kMap[0]; i++)
        if (kMap[i].result == result) return kMap[i].err;
    return ERR_REFUSED;
}

#ifdef __cplusplus
static_assert(sizeof(MsRecItf) <= sizeof(NkItfRec) && sizeof(MsInfo) <= sizeof(NkItfRec) &&
                  sizeof(MsFld) <= sizeof(NkItfRec),
              "the interface blocks lie over one record");
static_assert(offsetof(MsRecItf, impl) == offsetof(NkItfRec, self) && offsetof(MsInfo, impl) == 0 &&
                  offsetof(MsFld, impl) == 0,
              "the record's first word is the interface's implementer word");
#endif
