// The records every connection library, plug-in and program share with the GSM
// AT base library: link description, phone identity, connection object, model rows
// and interface numbers. Stands on the object model and the interface manager.
#pragma once
#include <stdint.h>
#include "base/itfmng.h"
#include "base/qelerr.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

struct AtTe;
struct McMsInfo;

// The link a caller asks MsMng_connect to open.
typedef struct MsLinkCfg {
    const char *type; // "Cable", "IrDA", "Bluetooth(Serial Port)", "Bluetooth(WIDCOMM)"
    const char *port; // "com" + decimal number for the serial kinds
    const char *baud; // decimal text
} MsLinkCfg;

// One row of the link table MsMng_getSupp publishes (static texts).
typedef struct MsLinkInfo {
    const char *name;
    const char *ports; // "any" when a port must be given, "" when none
    const char *bauds; // comma-separated rates, "" when none
} MsLinkInfo;

enum { MSID_FIELD = 32 };

// The connected phone's identity; each field 0-terminated within its 32 bytes.
typedef struct MsId {
    char man[MSID_FIELD];
    char model[MSID_FIELD];
    char modelId[MSID_FIELD];
} MsId;

// The connection object: its layout is shared by separately built libraries.
typedef struct MsMng {
    uint32_t magic;
    uint16_t own;              // 1: always allocated by MsMng_connect
    Sock *sock;                // the link, owned
    struct AtTe *atTe;         // owned; NULL while the link runs in IrMC mode
    ItfMng *itfMng;            // 12 entries, owned
    int32_t itfId;             // the connection object's own registration
    int32_t irmcMode;          // 1 on the IrDA TinyTP fallback with IrMC device information
    struct McMsInfo *mcMsInfo; // owned in IrMC mode, else NULL
    MsId msId;
    int32_t irdaLink; // 1 for an IrDA AT link
} MsMng;

// One row of a plug-in's model table (static texts; modelId may be NULL).
typedef struct MsModelRow {
    const char *maker;
    const char *model;
    const char *modelId;
} MsModelRow;

// Interface numbers of MsPlug_getItf.
enum MsItfNo {
    MSITF_SMS = 11,
    MSITF_PB = 12,
    MSITF_CARD = 13,
    MSITF_GRP = 14,
    MSITF_INFO = 15,
    MSITF_TONE = 21,
    MSITF_LOGO = 22,
    MSITF_FLD = 31,
    MSITF_SYNCCLT = 51
};

QEL_END_DECLS

// Stores text in one MsId field: at most 31 bytes and the terminator.
static inline void MsId_setField(char *field, const char *text) {
    int i = 0;
    for (; text && i < MSID_FIELD - 1 && text[i]; i++) field[i] = text[i];
    field[i] = 0;
}

#ifdef __cplusplus
static_assert(sizeof(MsLinkCfg) == 3 * sizeof(void *), "MsLinkCfg layout");
static_assert(sizeof(MsLinkInfo) == 3 * sizeof(void *), "MsLinkInfo layout");
static_assert(sizeof(MsModelRow) == 3 * sizeof(void *), "MsModelRow layout");
static_assert(sizeof(MsId) == 96, "MsId is three 32-byte fields");
static_assert(offsetof(MsId, model) == 32 && offsetof(MsId, modelId) == 64, "MsId field order");
static_assert(offsetof(MsMng, magic) == 0 && offsetof(MsMng, own) == 4, "MsMng header");
static_assert(offsetof(MsMng, sock) == sizeof(void *), "MsMng sock");
static_assert(offsetof(MsMng, atTe) == 2 * sizeof(void *), "MsMng atTe");
static_assert(offsetof(MsMng, itfMng) == 3 * sizeof(void *), "MsMng itfMng");
static_assert(offsetof(MsMng, itfId) == 4 * sizeof(void *), "MsMng itfId");
static_assert(offsetof(MsMng, irmcMode) == 4 * sizeof(void *) + 4, "MsMng irmcMode");
static_assert(offsetof(MsMng, mcMsInfo) == 4 * sizeof(void *) + 8, "MsMng mcMsInfo");
static_assert(offsetof(MsMng, msId) == 5 * sizeof(void *) + 8, "MsMng msId");
static_assert(offsetof(MsMng, irdaLink) == 5 * sizeof(void *) + 8 + 96, "MsMng irdaLink");
#endif
