// PctlFld: the Motorola E365's file system as a file folder (MsFld) over the
// "%PCTL" commands: DIR lists, GET and PUT move one file with ZMODEM over the
// same link, DEL deletes. Stands on AtTe, ZMODEM, MemBuf and the interface manager.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "base/strbuf.h"
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

struct AtTe;

enum {
    PCTLFLD_MAGIC = 0x5063746C, // "Pctl"
    PCTLFLD_CMD = 256,          // command text and reply line
    PCTLFLD_NAME_MAX = 127,     // characters of a listed name
    PCTLFLD_BUF = 131072        // first size of the file buffers (they double as they grow)
};

typedef struct PctlFld {
    uint32_t magic;
    uint16_t own;
    ItfMng *itfMng;
    int32_t itfId; // -1 without a manager
    MsFld fld;
    struct AtTe *atTe; // not owned
    Sock *sock;        // the terminal's link, read-ahead first: ZMODEM runs on it
    char cmd[PCTLFLD_CMD];
    AbsFile *getBuf; // the last file fetched; NULL when none is left to read
    AbsFile *putBuf; // the file being written; NULL before putFileBeg
    StrBuf *putName;
} PctlFld;

// Over the caller's memory (cleared) or, with NULL, allocated. Registers with
// itfMng (when given) without enter and leave operations.
PctlFld *PctlFld_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
void PctlFld_delete(PctlFld *fld);
MsFld *PctlFld_toMsFld(PctlFld *fld);

QEL_END_DECLS
