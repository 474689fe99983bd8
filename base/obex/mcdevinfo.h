// McDevInfo: the IrMC device information (telecom/devinfo.txt) decoded into a
// fixed record, and the line reader the IrMC text decoders share. Stands on AbsFile.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

enum {
    MCLINE_MAX = 1024 // longest line kept by McLine_read; the rest of a longer line is dropped
};

// Texts are NUL-terminated, cut to their width less one; "*" leaves a field empty.
typedef struct McDevInfo {
    char manufacturer[64]; // MANU
    char model[64];        // MOD
    char oem[64];          // OEM
    char serial[64];       // SN
    char fwVersion[16];    // FW-VERSION
    char swVersion[16];    // SW-VERSION
    char hwVersion[16];    // HW-VERSION
    char irmcVersion[16];  // IRMC-VERSION
    char pbTypeTx[16];
    char pbTypeRx[16];
    char calTypeTx[16];
    char calTypeRx[16];
    char msgTypeTx[16];
    char msgTypeRx[16];
    char noteTypeTx[16];
    char noteTypeRx[16];
    int32_t inboxMultiple; // 1 when INBOX is MULTIPLE
    int32_t msgSentBox;    // 1 when MSG-SENT-BOX is YES
} McDevInfo;

// Clears the record and decodes a devinfo.txt from src: 0, or an error of the
// source other than its end.
QEL_EXPORT int McDevInfo_dec(McDevInfo *devInfo, AbsFile *src);

// One line of src into line (size bytes, terminated), without its CR LF, LF
// or CR; a longer line is cut and its rest skipped. The line's length kept,
// -202 when src had ended before the line began, or the source's error.
QEL_EXPORT int McLine_read(AbsFile *src, char *line, int size);

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(McDevInfo) == 4 * 64 + 12 * 16 + 8, "McDevInfo: four texts of 64, twelve of 16, two flags");
static_assert(offsetof(McDevInfo, fwVersion) == 256 && offsetof(McDevInfo, pbTypeTx) == 320, "McDevInfo texts");
static_assert(offsetof(McDevInfo, inboxMultiple) == 448, "McDevInfo flags");
#endif
