// St55Fld: the ST55 family's file folder over "+QFSL", "+QFRF", "+QFWF" and
// "+QFDF". Stands on AtTe, AtRsp, MemBuf, the UCS-2 codec and ItfMng.
#include "handsets/siemens/st55/st55fld.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/irautil.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "msoth/gsmutil.h"
#include "msoth/kit/storekit.h"

namespace {

const char kErr[] = "+CME";
const int kUnits = 1024; // UCS-2 characters of one hexadecimal name

St55Fld *self(MsFld *f) { return static_cast<St55Fld *>(f->impl); }
int take(St55Fld *fld) { return ItfMng_exec(fld->itfMng, fld->itfId); }

void dropBuf(AbsFile **buf) {
    if (*buf) MemBuf_delete(*buf);
    *buf = nullptr;
}

AbsFile *newBuf() {
    AbsFile *b = MemBuf_new(65536, 0);
    if (b) MemBuf_ctrlDoubleExpand(b, 1);
    return b;
}

// The folder a command names: the current path, or "/" at the root.
const char *folderText(const St55Fld *fld) { return fld->path[0] ? fld->path : "/"; }

// One command with the folder (and a file name) in hexadecimal; the caller's
// texts only ever reach the phone as hex digits.
int hexCmd(St55Fld *fld, const char *fmt, const char *folder, const char *name, long a = 0, long b = 0, long c = 0) {
    std::string hf(4 * kUnits + 1, '\0'), hn(4 * kUnits + 1, '\0');
    int r = St55_toHex(folder, hf.data(), (int)hf.size());
    if (r >= 0 && name) r = St55_toHex(name, hn.data(), (int)hn.size());
    if (r < 0) return r;
    return AtTe_fmtCmd(fld->cmd, sizeof fld->cmd, fmt, hf.c_str(), hn.c_str(), a, b, c);
}

// The fields of a reply line after its prefix; fewer than `need` (or another
// prefix) is a line the phone cut or garbled.
bool fields(const char *line, const char *prefix, int max, int need, std::string *out) {
    AtRspScope rsp(line);
    if (!rsp.it || StrUtil_strincmp(line, prefix, (int)strlen(prefix)) != 0 || AtRsp_line(rsp.it, prefix) < 0)
        return false;
    int n = 0;
    while (n < max && AtRsp_str(rsp.it, nullptr, 0) >= 0) out[n++] = AtRsp_text(rsp.it);
    return n >= need;
}

// The next block of a download: the phone sends the file's bytes right after
// the header line and its final result after them, unasked, so a block is
// what the line has brought of the next ST55FLD_BLOCK bytes.
int recvBlock(void *ctx, AbsFile *block) {
    St55Fld *fld = static_cast<St55Fld *>(ctx);
    if (fld->dlLeft == 0) {
        int errNo = 0;
        int r = AtTe_recvRsp(fld->atTe, kErr, nullptr, 0, nullptr, &errNo);
        return r < 0 ? r : 0;
    }
    int n = fld->dlLeft < ST55FLD_BLOCK ? fld->dlLeft : ST55FLD_BLOCK;
    int r = AtTe_recvBin(fld->atTe, block, n);
    if (r < 0) return r;
    fld->dlLeft -= n;
    return 1;
}

// Before any other command a download nobody read to its end is read out:
// 0, or the link fault that ended it.
int settled(St55Fld *fld) { return FldStream_settle(&fld->dl); }

// Another object that takes the link (a phonebook, the connection's own
// probe before it lets the phone go) while the phone still sends a file
// nobody reads would take the file's bytes for its answers: the link is
// lost to it, and the line dropped ends what the phone sends unasked.
// Reading the rest out here would keep the phone for nobody.
int leave(void *owner) {
    St55Fld *fld = static_cast<St55Fld *>(owner);
    if (!fld->dl.active) return 0;
    Stdout_printf("St55Fld: the phone still sends a file nobody reads (%d bytes)\n", fld->dlLeft);
    return ERR_CLOSED;
}

int getOpSupp(MsFld *, int32_t *bits) {
    if (bits) *bits = MSFLD_CD | MSFLD_LIST | MSFLD_GET | MSFLD_PUT | MSFLD_DEL;
    return 0;
}

int listNext(MsFld *f, MsFldItem *item) {
    St55Fld *fld = self(f);
    if (!item) return ERR_ARG;
    while (fld->listing) {
        int len = 0, isOk = 0, errNo = 0;
        int r = AtTe_recvFrmLine(fld->atTe, kErr, fld->line, sizeof fld->line, &len, &isOk, &errNo);
        if (r < 0) {
            fld->listing = 0;
            return r;
        }
        if (r == 1) {
            fld->listing = 0;
            // A folder the phone refuses to list is no empty folder.
            return isOk ? 0 : ERR_REFUSED;
        }
        std::string fv[8];
        if (!fields(fld->line, "+QFSL:", 8, 8, fv)) {
            Stdout_printf("LIST line crashed, skip!!!!!\n");
            continue;
        }
        memset(item, 0, sizeof *item);
        char name[3 * kUnits + 1];
        int n = St55_fromHex(fv[0].c_str(), name, sizeof name);
        if (n < 0) {
            Stdout_printf("LIST line crashed, skip!!!!!\n");
            continue;
        }
        if (!MsFldItem_setName(item, name, (size_t)n)) continue;
        if (fv[1] == "1") {
            item->type = MSFLD_DIR;
        } else {
            item->type = MSFLD_FILE;
            item->size = (uint32_t)strtoul(fv[3].c_str(), nullptr, 10);
        }
        int32_t t[7];
        if (GsmUtil_decTxtTime(fv[5].c_str(), t) == 0) {
            item->modified = {t[0], t[1], t[2], t[3], t[4], t[5], 0};
        }
        return 1;
    }
    return 0;
}

int listBeg(MsFld *f, MsFldItem *item, const char *dir) {
    St55Fld *fld = self(f);
    int r = take(fld);
    if (r >= 0) r = settled(fld);
    if (r < 0) return r;
    std::string folder = folderText(fld);
    if (dir && dir[0]) folder = std::string(fld->path) + "/" + dir;
    Stdout_printf("dir: %s\n", folder.c_str());
    fld->listing = 0;
    r = hexCmd(fld, "+QFSL=\"%s\",0", folder.c_str(), nullptr);
    if (r >= 0) r = AtTe_sendCmd(fld->atTe, fld->cmd);
    if (r < 0) return r;
    fld->listing = 1;
    return listNext(f, item);
}

int cd(MsFld *f, const char *dir) {
    St55Fld *fld = self(f);
    if (!dir || !dir[0]) return 0;
    Stdout_printf("cd: %s\n", dir);
    if (!strcmp(dir, "/") || !strcmp(dir, "\\")) {
        fld->path[0] = 0;
    } else if (!strcmp(dir, "..")) {
        char *slash = strrchr(fld->path, '/');
        if (slash) *slash = 0;
    } else if (strlen(fld->path) + 1 + strlen(dir) < sizeof fld->path) {
        strcat(fld->path, "/");
        strcat(fld->path, dir);
    }
    return 0;
}

int del(MsFld *f, const char *name) {
    St55Fld *fld = self(f);
    int r = take(fld);
    if (r >= 0) r = settled(fld);
    if (r < 0) return r;
    if (!name || !name[0]) return ERR_ARG;
    Stdout_printf("del: %s/%s\n", folderText(fld), name);
    r = hexCmd(fld, "+QFDF=\"%s\",0,\"%s\",1", folderText(fld), name);
    if (r < 0) return r;
    int errNo = 0;
    return AtTe_setAny(fld->atTe, fld->cmd, kErr, &errNo);
}

int rd(MsFld *f, const char *name) {
    int r = take(self(f));
    return r < 0 ? r : del(f, name);
}

// The header line is read here, the bytes as the reader asks for them, so
// the first of a large file reach the reader while the line still carries
// the rest.
int getFileBeg(MsFld *f, const char *name, int32_t *size) {
    St55Fld *fld = self(f);
    int r = take(fld);
    if (r >= 0) r = settled(fld);
    if (r < 0) return r;
    if (!name || !name[0]) return ERR_ARG;
    // Whatever happens now, the file fetched before is not this one.
    FldStream_free(&fld->dl);
    r = hexCmd(fld, "+QFRF=\"%s\",0,\"%s\",1", folderText(fld), name);
    if (r < 0) return r;
    Stdout_printf("get: %s/%s\n", folderText(fld), name);
    r = AtTe_sendCmd(fld->atTe, fld->cmd);
    if (r < 0) return r;
    int len = 0, isOk = 0, errNo = 0;
    r = AtTe_recvFrmLine(fld->atTe, kErr, fld->line, sizeof fld->line, &len, &isOk, &errNo);
    if (r < 0) return r;
    if (r == 1) {
        if (!isOk) return ERR_REFUSED;
        // Answered without a header: nothing to hand out.
        if (FldStream_empty(&fld->dl) < 0) return ERR_NOMEM;
        if (size) *size = 0;
        return 0;
    }
    std::string fv[4];
    if (!fields(fld->line, "+QFRF:", 4, 4, fv)) {
        Stdout_printf("GET line crashed, skip!!!!!\n");
        return ERR_SYSTEM;
    }
    // The announced size decides how many of the next bytes are the file: a
    // size that is no number, negative or beyond any phone's memory is refused
    // before anything is read or allocated for it.
    const std::string &sz = fv[1];
    if (sz.empty() || sz.size() > 9 || !StrUtil_isDigits(sz.c_str()) || atol(sz.c_str()) > ST55FLD_MAXFILE)
        return ERR_PARSE;
    if (FldStream_begin(&fld->dl, recvBlock, fld) < 0) return ERR_NOMEM;
    fld->dlLeft = atoi(sz.c_str());
    if (size) *size = fld->dlLeft;
    return 1;
}

int readFile(MsFld *f, void *buf, int len) { return FldStream_read(&self(f)->dl, buf, len); }

int putFileBeg(MsFld *f, const char *name, int32_t) {
    St55Fld *fld = self(f);
    if (!name || !name[0] || strlen(name) >= sizeof fld->writeName) return ERR_ARG;
    dropBuf(&fld->writeBuf);
    fld->writeBuf = newBuf();
    if (!fld->writeBuf) return ERR_NOMEM;
    strcpy(fld->writeName, name);
    return 0;
}

int writeFile(MsFld *f, const void *data, int len) {
    St55Fld *fld = self(f);
    if (!fld->writeBuf) return ERR_NOTOPEN;
    if (!data || len <= 0) return 0;
    return AbsFile_write(fld->writeBuf, data, len);
}

// One part: the command, the phone's ">" prompt, the raw bytes and CR LF,
// then the final result.
int sendPart(St55Fld *fld, long parts, const char *data, int n, long p) {
    int r = hexCmd(fld, "+QFWF=\"%s\",0,\"%s\",%ld,%ld,1,%ld", folderText(fld), fld->writeName, parts, n, p);
    if (r >= 0) r = AtTe_sendCmd(fld->atTe, fld->cmd);
    int errNo = 0;
    if (r >= 0) r = AtTe_waitUntil(fld->atTe, ">", kErr, &errNo);
    if (r < 0) return r;
    if (n > 0) {
        r = AtTe_sendBin(fld->atTe, data, n);
        if (r >= 0 && r < n) r = ERR_SYSTEM;
        if (r < 0) return r;
    }
    r = AtTe_sendData(fld->atTe, "\r\n", 2);
    if (r >= 0 && r < 2) r = ERR_SYSTEM;
    if (r < 0) return r;
    r = AtTe_recvRsp(fld->atTe, kErr, nullptr, 0, nullptr, &errNo);
    if (r < 0) return r;
    for (int k = 0; k < n; k += 1024) Stdout_printf(".");
    return 0;
}

int putFileEnd(MsFld *f) {
    St55Fld *fld = self(f);
    int r = take(fld);
    if (r >= 0) r = settled(fld);
    if (r < 0) return r;
    if (!fld->writeBuf) return ERR_NOTOPEN;
    AbsFile_seek(fld->writeBuf, 0, ABSFILE_SEEK_SET);
    Stdout_printf("put: %s/%s\n", folderText(fld), fld->writeName);
    const char *data = MemBuf_buf(fld->writeBuf);
    long total = MemBuf_len(fld->writeBuf);
    // An empty file still goes as one empty part: without a command the
    // phone would never learn of it.
    long parts = total ? (total + ST55FLD_PART - 1) / ST55FLD_PART : 1;
    for (long p = 0; p < parts && r >= 0; p++) {
        long at = p * ST55FLD_PART;
        int n = (int)(total - at < (long)ST55FLD_PART ? total - at : (long)ST55FLD_PART);
        r = sendPart(fld, parts, data + at, n, p);
        // The phone writes each part as it takes it, the first in place of a
        // file of that name: refused past the first, it holds the parts
        // before as a partial file; refused at the first, what it held.
        if (r < 0 && p > 0 && !NetUtil_isFaultErr(r)) r = ERR_SHORTWRITE;
    }
    dropBuf(&fld->writeBuf);
    return r < 0 ? r : 0;
}

int getInfo(MsFld *, int32_t *, int32_t *, int32_t *, int32_t *) { return ERR_NOTSUPP; }
int md(MsFld *, const char *) { return ERR_NOTIMPL; }
int ren(MsFld *, const char *, const char *) { return ERR_NOTSUPP; }
int reserved(MsFld *) { return ERR_NOTSUPP; }

const MsFld kFld = {nullptr, getOpSupp,  getInfo,    listBeg,  listNext, cd,   md,  rd,      getFileBeg,
                    readFile, putFileBeg, writeFile, putFileEnd, del,      ren,  reserved, reserved};

} // namespace

int St55_toHex(const char *utf8, char *hex, int size) {
    if (!utf8 || !hex || size < 1) return ERR_ARG;
    uint8_t ucs2[2 * kUnits];
    int n = GsmUtil_utf8ToUtf16Be(utf8, (int)strlen(utf8), ucs2, sizeof ucs2);
    if (2 * n + 1 > size) {
        hex[0] = 0;
        return ERR_PATHLEN;
    }
    return IraUtil_bufToIra(ucs2, n, hex, size);
}

int St55_fromHex(const char *hex, char *out, int size) {
    if (!hex || !out || size < 1) return ERR_ARG;
    out[0] = 0;
    size_t len = strlen(hex);
    if (len % 4 || len > 4 * (size_t)kUnits) return ERR_PARSE;
    for (size_t i = 0; i < len; i++)
        if (!strchr("0123456789abcdefABCDEF", hex[i])) return ERR_PARSE;
    uint8_t ucs2[2 * kUnits + 1];
    int n = IraUtil_iraToBuf(hex, ucs2, sizeof ucs2);
    return GsmUtil_utf16BeToUtf8(ucs2, n, out, size);
}

St55Fld *St55Fld_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    St55Fld *fld = StoreKit_born<St55Fld>(mem, ST55FLD_MAGIC);
    if (!fld) return nullptr;
    StoreKit_bind(&fld->fld, kFld, fld);
    fld->atTe = atTe;
    fld->itfMng = itfMng;
    if (StoreKit_register(itfMng, fld, nullptr, leave, &fld->itfId) < 0) return StoreKit_die(fld);
    return fld;
}

void St55Fld_delete(St55Fld *fld) {
    if (!StoreKit_live(fld, ST55FLD_MAGIC)) return;
    FldStream_free(&fld->dl);
    dropBuf(&fld->writeBuf);
    StoreKit_unregister(fld->itfMng, &fld->itfId);
    StoreKit_die(fld);
}

MsFld *St55Fld_toMsFld(St55Fld *fld) { return fld ? &fld->fld : nullptr; }
