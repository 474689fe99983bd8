// FsFld: the file folder (MsFld, interface 31) of the E700-family phones over
// the Samsung file commands +FSIF, +FSDI, +FSDL, +FSCD, +FSFR, +FSFW, +FSFE.
// Stands on AtTe, BnfLex, MemBuf, CRC-32 and the interface manager.
#pragma once
#include <stdint.h>
#include "base/absfile.h"
#include "base/itfmng.h"
#include "base/qelobj.h"
#include "base/strbuf.h"
#include "msoth/kit/fldstream.h"
#include "msoth/msfld.h"

QEL_BEGIN_DECLS

struct AtTe;

enum {
    FSFLD_MAGIC = 0x46734664, // "FsFd"
    FSFLD_PATH = 128,         // current directory and listing path, terminator included
    FSFLD_BLOCK = 512,        // upload block size
    FSFLD_READONLY = 5        // rows of each read-only directory table
};

// Names crossing MsFld are UTF-8 (what the folder server hands over); phones
// with utf8Names take them unchanged, so a name is never converted twice.
typedef struct FsFld {
    uint32_t magic;
    uint16_t own;
    MsFld fld;
    ItfMng *itfMng;
    int32_t itfId;     // -1 without a manager
    struct AtTe *atTe; // not owned
    StrBuf *root;
    char cwd[FSFLD_PATH]; // always in canonical form: "/", "/a/b"
    char listPath[FSFLD_PATH];
    char cmd[320];
    AbsFile *putBuf;  // file being written; NULL before putFileBeg
    StrBuf *putName;
    struct AtRsp *rsp; // reply fields
    char line[512];
    int32_t lineLen;
    int32_t listPhase; // 1 directories, 0 files
    int32_t listing;   // 1 between listBeg and the end of the listing
    int32_t utf8Names;
    // A download under way, handed out block by block as the phone sends
    // it: the bytes still to come, the CRC the phone announced and the one
    // of what came, and the directory to go back to at its end.
    FldStream dl;
    uint32_t dlLeft, dlCrc, dlRun;
    int32_t dlMoved;
    char dlOldCwd[FSFLD_PATH];
} FsFld;

// Over the caller's memory (cleared) or, with NULL, allocated. Registers with
// itfMng (when given) without enter and leave operations.
FsFld *FsFld_new(void *mem, ItfMng *itfMng, struct AtTe *atTe);
void FsFld_delete(FsFld *fld);
MsFld *FsFld_toMsFld(FsFld *fld);
// The local-language folder names (and read-only table) for phones that say so.
void FsFld_setUtf8Names(FsFld *fld, int flag);
int FsFld_utf8Names(const FsFld *fld);
// The root must begin with "/" (else -81); the folder changes to it: cd's result.
int FsFld_setRoot(FsFld *fld, const char *path);

// The canonical form of an absolute path: "." and empty parts dropped, ".."
// taking away the part before it (never above "/"), no trailing "/". -101 when
// the result does not fit size bytes.
int FsFld_canonPath(const char *path, char *out, int size);
// 1 when the canonical form of dir is one of the phone's read-only directories.
int FsFld_isReadOnly(const FsFld *fld, const char *dir);

QEL_END_DECLS
