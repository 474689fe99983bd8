// St55Fld: the file folder (MsFld, interface 31) of the Siemens ST55 family
// over the phone's "+QF" file commands, names as hexadecimal UCS-2, contents as
// raw bytes. Stands on AtTe, AtRsp, MemBuf, the UCS-2 codec and ItfMng.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "msoth/kit/fldstream.h"
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

struct AtTe;

enum {
    ST55FLD_MAGIC = 0x53354664,   // "S5Fd"
    ST55FLD_PATH = 1024,          // the current folder, terminator included
    ST55FLD_NAME = 512,           // the name of the file being written
    ST55FLD_PART = 10240,         // bytes of one upload part
    ST55FLD_BLOCK = 1024,         // bytes of a download handed out at a time
    ST55FLD_LINE = 2048,          // a reply line
    ST55FLD_CMD = 10240,          // a command with two names in hexadecimal
    ST55FLD_MAXFILE = 16 << 20    // largest file a download announces (-221 beyond)
};

typedef struct St55Fld {
    uint32_t magic;
    uint16_t own;
    ItfMng *itfMng;
    int32_t itfId; // -1 without a manager
    MsFld fld;
    struct AtTe *atTe; // not owned
    // The file being fetched, handed out a block at a time as its bytes
    // cross the line; dlLeft of them still to come.
    FldStream dl;
    int32_t dlLeft;
    AbsFile *writeBuf; // the file being written; NULL outside putFileBeg..putFileEnd
    char writeName[ST55FLD_NAME];
    char path[ST55FLD_PATH]; // UTF-8, "" for the root, else "/a/b"
    int32_t listing;         // 1 while a listing's lines are still coming
    char cmd[ST55FLD_CMD];
    char line[ST55FLD_LINE];
} St55Fld;

// Over the caller's memory (cleared) or, with NULL, allocated; registers with
// itfMng (when given) without enter; its leave answers -71 (the link lost to
// the next owner) while the phone still sends a file the reader left. NULL
// when out of memory.
St55Fld *St55Fld_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
void St55Fld_delete(St55Fld *fld);
MsFld *St55Fld_toMsFld(St55Fld *fld);

// A UTF-8 text as the hexadecimal digits of its UCS-2 (at most 1024
// characters) into hex (size bytes, terminated); the digits written, -101
// when they do not fit.
int St55_toHex(const char *utf8, char *hex, int size);
// Hexadecimal UCS-2 back to UTF-8 into out (size bytes, terminated, never
// splitting a character); the bytes written, -221 for odd or non-hex text.
int St55_fromHex(const char *hex, char *out, int size);

QEL_END_DECLS
