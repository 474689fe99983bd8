// MsFld: the file-folder interface (number 31) every handset plug-in hands out
// for a phone's files, with its 312-byte entry record. Stands on base/qelobj.h.
#pragma once
#include <stdint.h>
#include <string.h>
#include "base/qelobj.h"
#include "base/stdout.h"

QEL_BEGIN_DECLS

// Operation bits of MsFld_getOpSupp; an operation whose bit is missing answers
// -94. MSFLD_INFO only from a folder whose getInfo answers: the FTP server
// reads the figures right after connecting and drops the client if that fails.
enum {
    MSFLD_CD = 0x0001,
    MSFLD_LIST = 0x0002,
    MSFLD_MD = 0x0004,
    MSFLD_RD = 0x0008,
    MSFLD_GET = 0x0100,
    MSFLD_PUT = 0x0200,
    MSFLD_DEL = 0x0400,
    MSFLD_REN = 0x1000,
    MSFLD_INFO = 0x4000
};

// The longest name an entry holds, in bytes (the terminator not counted).
enum { MSFLD_NAME_MAX = 127 };

// Entry kinds of MsFldItem.type.
enum { MSFLD_DIR = 'D', MSFLD_FILE = 'F' };

// Permission bits of the three permission fields.
enum { MSFLD_PERM_READ = 1, MSFLD_PERM_WRITE = 2, MSFLD_PERM_DELETE = 4 };

// A date as the ISO 8601 codec keeps it; all seven 0 when the phone gives none.
typedef struct MsFldDate {
    int32_t year, month, day, hour, minute, second, utc;
} MsFldDate;

// One folder entry. Zeroed before it is filled; name is always NUL-terminated.
// A folder leaves out (and logs) an entry whose name is longer than name
// holds: cut short, it would stand for another file.
typedef struct MsFldItem {
    int32_t type;   // MSFLD_DIR or MSFLD_FILE
    char name[128]; // in the folder's character set; MSFLD_NAME_MAX bytes at most
    uint32_t size;
    MsFldDate modified;
    MsFldDate created;
    MsFldDate accessed;
    int32_t userPerm;
    int32_t groupPerm;
    int32_t otherPerm;
    char mimeType[64];
    char lang[16];
} MsFldItem;

// The interface block: the word back to the implementer, then sixteen slots.
// Names are relative to the folder's current directory.
typedef struct MsFld MsFld;
struct MsFld {
    void *impl;
    int (*getOpSupp)(MsFld *f, int32_t *bits);
    int (*getInfo)(MsFld *f, int32_t *capacity, int32_t *used, int32_t *free, int32_t *items);
    // 1 an entry written, 0 empty folder, <0 error; dir NULL: the current one.
    int (*listBeg)(MsFld *f, MsFldItem *item, const char *dir);
    // 1 an entry written, 0 end, <0 error.
    int (*listNext)(MsFld *f, MsFldItem *item);
    // "/" or "\\" the root, ".." the parent, else one path component.
    int (*cd)(MsFld *f, const char *dir);
    int (*md)(MsFld *f, const char *dir);
    int (*rd)(MsFld *f, const char *dir);
    // size receives -1 when the folder cannot tell.
    int (*getFileBeg)(MsFld *f, const char *name, int32_t *size);
    // Bytes copied, 0 at the end of the file. The bytes are handed out as
    // the phone delivers them; a reader may stop before the end, and the
    // folder's next operation ends that transfer (asking the phone for no
    // more, or reading out and dropping what a phone sends unasked).
    int (*read)(MsFld *f, void *buf, int len);
    // size -1: not given in advance.
    int (*putFileBeg)(MsFld *f, const char *name, int32_t size);
    // A failed write or putFileEnd answers -103 (ERR_SHORTWRITE) when the
    // phone stored part of the file (the partial file is there, for the
    // caller to delete); -201 (ERR_FULL) when the phone's storage is full,
    // with nothing of the upload left under the name (a phone that writes
    // block by block has by then replaced its own file of that name, and the
    // folder has deleted the part); any other error means nothing of it was
    // stored and a file of that name is as it was.
    int (*write)(MsFld *f, const void *data, int len);
    int (*putFileEnd)(MsFld *f);
    int (*del)(MsFld *f, const char *name);
    // The FTP server passes both names as paths from the root ("/a/b.txt").
    int (*ren)(MsFld *f, const char *from, const char *to);
    int (*rsv1)(MsFld *f); // -94 in every implementer
    int (*rsv2)(MsFld *f); // -94 in every implementer
};

QEL_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(MsFldDate) == 28, "MsFld date record");
static_assert(sizeof(MsFldItem) == 312, "MsFldItem record");
static_assert(offsetof(MsFldItem, name) == 4 && offsetof(MsFldItem, size) == 132, "MsFldItem head");
static_assert(offsetof(MsFldItem, modified) == 136 && offsetof(MsFldItem, accessed) == 192, "MsFldItem dates");
static_assert(offsetof(MsFldItem, userPerm) == 220 && offsetof(MsFldItem, mimeType) == 232, "MsFldItem tail");
static_assert(offsetof(MsFldItem, lang) == 296, "MsFldItem lang");
static_assert(sizeof(MsFldItem::name) == MSFLD_NAME_MAX + 1, "MsFldItem name");
static_assert(sizeof(MsFld) == 17 * sizeof(void *), "MsFld block: self word and sixteen slots");
static_assert(offsetof(MsFld, del) == 13 * sizeof(void *), "MsFld del slot");
#endif

// Calling a folder through its block.
static inline int MsFld_getOpSupp(MsFld *f, int32_t *bits) { return f->getOpSupp(f, bits); }
static inline int MsFld_getInfo(MsFld *f, int32_t *c, int32_t *u, int32_t *fr, int32_t *n) {
    return f->getInfo(f, c, u, fr, n);
}
static inline int MsFld_listBeg(MsFld *f, MsFldItem *it, const char *dir) { return f->listBeg(f, it, dir); }
static inline int MsFld_listNext(MsFld *f, MsFldItem *it) { return f->listNext(f, it); }
static inline int MsFld_cd(MsFld *f, const char *dir) { return f->cd(f, dir); }
static inline int MsFld_md(MsFld *f, const char *dir) { return f->md(f, dir); }
static inline int MsFld_rd(MsFld *f, const char *dir) { return f->rd(f, dir); }
static inline int MsFld_getFileBeg(MsFld *f, const char *name, int32_t *size) { return f->getFileBeg(f, name, size); }
static inline int MsFld_read(MsFld *f, void *buf, int len) { return f->read(f, buf, len); }
static inline int MsFld_putFileBeg(MsFld *f, const char *name, int32_t size) { return f->putFileBeg(f, name, size); }
static inline int MsFld_write(MsFld *f, const void *data, int len) { return f->write(f, data, len); }
static inline int MsFld_putFileEnd(MsFld *f) { return f->putFileEnd(f); }
static inline int MsFld_del(MsFld *f, const char *name) { return f->del(f, name); }
static inline int MsFld_ren(MsFld *f, const char *from, const char *to) { return f->ren(f, from, to); }

// Puts a phone's entry name into the entry: 1 when the entry holds it whole;
// else 0 with the name left empty and a log line, and the folder leaves the
// entry out of its listing.
static inline int MsFldItem_setName(MsFldItem *it, const char *name, size_t len) {
    if (len <= MSFLD_NAME_MAX) {
        memcpy(it->name, name, len);
        it->name[len] = 0;
        return 1;
    }
    it->name[0] = 0;
    Stdout_printf("listing: entry left out, its name of %d bytes is longer than an entry holds (%.40s...)\n", (int)len,
                  name);
    return 0;
}
