// FsFld: the file folder (MsFld, interface 31) of the E700-family phones over
// the Samsung file commands. Stands on AtTe, BnfLex, MemBuf, CRC-32 and ItfMng.
#include "msoth/sam/fs/fsfld.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "platform/crc32.h"
#include "base/stdout.h"

namespace {

const char *const kAck = "##>\r\n";
const char *const kErr = "+CME";
const int kMemoryFull = 20; // +CME ERROR of a phone whose storage is full

// Uploads into these directories are refused: the phone keeps its own
// pictures and sounds there. UTF-8, as every name crossing MsFld.
const char *const kReadOnly[2][FSFLD_READONLY] = {
    {"/", "/Photos/Photos/My photos", "/Photos/My album1", "/Photos/My album2", "/Sounds"},
    {"/", "/相片/相片/我的相片", "/相片/我的相册1", "/相片/我的相册2", "/铃声"},
};

FsFld *self(MsFld *f) { return static_cast<FsFld *>(f->impl); }

// Before any other command a download nobody read to its end is read out:
// 0, or the link fault that ended it.
int settled(FsFld *fld) { return FldStream_settle(&fld->dl); }

int parseFail(int line) {
    Stdout_printf("%s: Line: %d retCode %d\n", "fsfld.cpp", line, ERR_PARSE);
    return ERR_PARSE;
}
#define PARSE_FAIL() parseFail(__LINE__)

void copyName(char *dst, int size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

// ---- paths ----

std::string trimmed(const char *arg) {
    std::string s = arg ? arg : "";
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The directory an argument names, relative to cwd; canonical, bounded.
int buildPath(FsFld *fld, const char *arg, char *out) {
    std::string a = trimmed(arg);
    std::string path;
    if (a == "\\") {
        path = "/";
    } else if (!a.empty() && a[0] == '/') {
        path = a;
    } else {
        size_t cwdLen = strlen(fld->cwd);
        if (cwdLen + a.size() + 1 > FSFLD_PATH) return ERR_PATHLEN;
        path = fld->cwd;
        if (!a.empty()) {
            if (cwdLen > 1) path += "/";
            path += a;
        }
    }
    return FsFld_canonPath(path.c_str(), out, FSFLD_PATH);
}

// Sends a command built from a format whose text arguments came from outside:
// a quote, CR, LF, Ctrl-Z or ESC in a name would end or chain the command.
template <typename... A> int fmt(FsFld *fld, const char *format, A... args) {
    return AtTe_fmtCmd(fld->cmd, sizeof fld->cmd, format, args...);
}

int cdPath(FsFld *fld, const char *path) {
    const char *root = StrBuf_buf(fld->root) ? StrBuf_buf(fld->root) : "/";
    if (!StrUtil_stristr(path, root)) {
        Stdout_printf("cd : path %s outof root path %s\n", path, root);
        return ERR_REFUSED;
    }
    Stdout_printf("cd : %s ....", path);
    int r = fmt(fld, "+FSCD=\"%s\"", path);
    if (r >= 0) {
        int errNo = 0;
        r = AtTe_setAny(fld->atTe, fld->cmd, kErr, &errNo);
    }
    if (r < 0) {
        Stdout_printf("\tfailed\n");
        return r;
    }
    Stdout_printf("\tok\n");
    copyName(fld->cwd, sizeof fld->cwd, path);
    return 0;
}

// A name that carries a directory: the folder visits that directory for one
// operation and comes back afterwards.
struct Visit {
    FsFld *fld;
    std::string file;
    char oldCwd[FSFLD_PATH] = "";
    bool moved = false;

    explicit Visit(FsFld *f) : fld(f) {}

    // 0 when the folder stands in the name's directory (file holds the rest).
    int enter(const char *name) {
        std::string n = name ? name : "";
        size_t slash = n.rfind('/');
        if (slash == std::string::npos) {
            file = n;
            return file.empty() ? ERR_ARG : 0;
        }
        file = n.substr(slash + 1);
        if (file.empty()) return ERR_ARG;
        std::string dir = n.substr(0, slash);
        if (dir.empty()) dir = "/";
        char path[FSFLD_PATH];
        int r = buildPath(fld, dir.c_str(), path);
        if (r < 0) return r;
        if (strcmp(path, fld->cwd) == 0) return 0;
        copyName(oldCwd, sizeof oldCwd, fld->cwd);
        r = cdPath(fld, path);
        if (r < 0) return r;
        moved = true;
        return 0;
    }

    // Back to where the caller left the folder, unless the link is gone.
    void leave(int result) {
        if (moved && !NetUtil_isFaultErr(result)) cdPath(fld, oldCwd);
        moved = false;
    }
};

// ---- reply parsing ----

void setLine(FsFld *fld, const char *text, int len) { AtRsp_reset(fld->rsp, text, len); }

// The next field when it is a quoted string; its text in AtRsp_text.
bool quoted(FsFld *fld) { return AtRsp_peek(fld->rsp) == BNFLEX_QUOTED && AtRsp_str(fld->rsp, nullptr, 0) >= 0; }
// The next field when it is bare.
bool bare(FsFld *fld) { return AtRsp_peek(fld->rsp) == BNFLEX_WORD && AtRsp_str(fld->rsp, nullptr, 0) >= 0; }
const char *fieldText(FsFld *fld) { return AtRsp_text(fld->rsp); }

bool skip(FsFld *fld, int n) {
    for (int i = 0; i < n; i++)
        if (AtRsp_skip(fld->rsp) < 0) return false;
    return true;
}

// "2004-05-12 10:00:00" into d; all zero when any part is missing or out of range.
void decodeDate(const char *text, MsFldDate *d) {
    memset(d, 0, sizeof *d);
    size_t n = strlen(text);
    AbsFile *src = AbsFileMem_new((void *)text, (int)n, (int)n, 0);
    StrBuf *t = StrBuf_new(32);
    if (!src || !t) {
        if (src) AbsFileMem_delete(src);
        if (t) StrBuf_delete(t);
        return;
    }
    // Number, separator, number, separator, number, number, separator, ...
    static const bool isNum[10] = {true, false, true, false, true, true, false, true, false, true};
    int v[6] = {0};
    int k = 0;
    bool ok = true;
    for (int i = 0; i < 10 && ok; i++) {
        int r = BnfLex_getExt(src, t, ":- ", " ", 0);
        if (r < 0)
            ok = false;
        else if (isNum[i]) {
            if (r != BNFLEX_WORD || !StrUtil_isDigits(StrBuf_buf(t)))
                ok = false;
            else
                v[k++] = atoi(StrBuf_buf(t));
        }
    }
    AbsFileMem_delete(src);
    StrBuf_delete(t);
    // The midnight hour is hour 0 on these phones; it keeps its date.
    if (!ok || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] < 0 || v[3] > 24 || v[4] < 0 || v[4] > 60 ||
        v[5] < 0 || v[5] > 60)
        return;
    d->year = v[0];
    d->month = v[1];
    d->day = v[2];
    d->hour = v[3];
    d->minute = v[4];
    d->second = v[5];
}

// A "+FSDI:" line: 1 complete, 0 without the closing mark, <0 malformed.
int parseDir(FsFld *fld, MsFldItem *it, bool &whole) {
    it->type = MSFLD_DIR;
    it->userPerm = it->groupPerm = it->otherPerm = 7;
    if (!skip(fld, 1) || !quoted(fld)) return PARSE_FAIL();
    whole = MsFldItem_setName(it, fieldText(fld), strlen(fieldText(fld)));
    if (!skip(fld, 5) || !quoted(fld)) return PARSE_FAIL();
    unsigned attr = 0;
    for (const char *p = fieldText(fld); *p;) {
        attr |= (unsigned)strtoul(p, nullptr, 10);
        const char *semi = strchr(p, ';');
        if (!semi) break;
        p = semi + 1;
    }
    if (attr == 0) {
        it->userPerm &= ~MSFLD_PERM_WRITE;
        it->groupPerm &= ~MSFLD_PERM_WRITE;
        it->otherPerm &= ~MSFLD_PERM_WRITE;
    }
    if (!skip(fld, 10)) return PARSE_FAIL();
    if (!AtRsp_more(fld->rsp)) return PARSE_FAIL();
    return quoted(fld) && strncmp(fieldText(fld), "#OK#", 4) == 0 ? 1 : 0;
}

// A "+FSDL:" line: 1 complete, 0 without the closing mark, <0 malformed.
int parseFile(FsFld *fld, MsFldItem *it, bool &whole) {
    it->type = MSFLD_FILE;
    if (!skip(fld, 1) || !quoted(fld)) return PARSE_FAIL();
    whole = MsFldItem_setName(it, fieldText(fld), strlen(fieldText(fld)));
    if (!skip(fld, 4) || !bare(fld) || !StrUtil_isDigits(fieldText(fld))) return PARSE_FAIL();
    it->size = (uint32_t)strtoul(fieldText(fld), nullptr, 10);
    if (!skip(fld, 1) || !quoted(fld)) return PARSE_FAIL();
    decodeDate(fieldText(fld), &it->modified);
    skip(fld, 2);
    return bare(fld) && strncmp(fieldText(fld), "#OK#", 4) == 0 ? 1 : 0;
}

int sendList(FsFld *fld, const char *cmd) {
    int r = fmt(fld, cmd, fld->listPath);
    if (r < 0) return r;
    Stdout_printf("sendCmd : %s\n", fld->cmd);
    return AtTe_sendCmd(fld->atTe, fld->cmd);
}

// The next entry of the listing: directories (+FSDI) first, then files (+FSDL).
int readEntry(FsFld *fld, MsFldItem *out) {
    if (!fld->listing) return 0;
    for (;;) {
        int isOk = 0, errNo = 0, len = 0;
        int r = AtTe_recvFrmLine(fld->atTe, kErr, fld->line, sizeof fld->line, &len, &isOk, &errNo);
        if (r < 0) {
            fld->listing = 0;
            return r;
        }
        fld->lineLen = len;
        // An error after +FSDI or +FSDL ("+CME ERROR: 22" for a folder the
        // phone does not have) is no empty folder: the caller must tell the two apart.
        if (r == 1 && !isOk) {
            fld->listing = 0;
            return ERR_REFUSED;
        }
        if (r == 1) {
            if (fld->listPhase) {
                fld->listPhase = 0;
                r = sendList(fld, "+FSDL=\"%s\"");
                if (r < 0) {
                    fld->listing = 0;
                    return r;
                }
                continue;
            }
            fld->listing = 0;
            return 0;
        }
        MsFldItem it;
        memset(&it, 0, sizeof it);
        bool dir = StrUtil_strincmp(fld->line, "+FSDI:", 6) == 0;
        bool file = StrUtil_strincmp(fld->line, "+FSDL:", 6) == 0;
        // Any other line (a stray notice) is no entry: an unnamed entry would
        // show up in the folder server's listing.
        if (!dir && !file) continue;
        setLine(fld, fld->line + 6, len - 6);
        bool whole = false;
        r = dir ? parseDir(fld, &it, whole) : parseFile(fld, &it, whole);
        if (r < 0) {
            fld->listing = 0;
            return r;
        }
        if (r == 1) {
            int s = AtTe_sendData(fld->atTe, kAck, (int)strlen(kAck));
            if (s < 0) {
                fld->listing = 0;
                return s;
            }
        }
        // A name cut short would stand for another file.
        if (!whole) continue;
        if (out) *out = it;
        return 1;
    }
}

// ---- slots ----

int getOpSupp(MsFld *, int32_t *bits) {
    if (bits) *bits = MSFLD_CD | MSFLD_LIST | MSFLD_GET | MSFLD_PUT | MSFLD_DEL;
    return 0;
}

int notSupp4(MsFld *, int32_t *, int32_t *, int32_t *, int32_t *) { return ERR_NOTSUPP; }
int notSuppDir(MsFld *, const char *) { return ERR_NOTSUPP; }
int notSuppRen(MsFld *, const char *, const char *) { return ERR_NOTSUPP; }
int notSupp(MsFld *) { return ERR_NOTSUPP; }

int listBeg(MsFld *f, MsFldItem *out, const char *dir) {
    FsFld *fld = self(f);
    if (int d = settled(fld)) return d;
    if (out) memset(out, 0, sizeof *out);
    fld->listing = 0;
    fld->listPhase = 1;
    Stdout_printf("sendCmd: FSIF.\n");
    int errNo = 0;
    int r = AtTe_setAny(fld->atTe, "+FSIF", kErr, &errNo);
    if (r < 0) return r;
    r = buildPath(fld, dir, fld->listPath);
    if (r < 0) return r;
    Stdout_printf("dirFirst : %s\n", fld->listPath);
    r = sendList(fld, "+FSDI=\"%s\"");
    if (r < 0) return r;
    fld->listing = 1;
    return readEntry(fld, out);
}

int listNext(MsFld *f, MsFldItem *out) {
    if (out) memset(out, 0, sizeof *out);
    return readEntry(self(f), out);
}

int cd(MsFld *f, const char *dir) {
    FsFld *fld = self(f);
    if (int d = settled(fld)) return d;
    char path[FSFLD_PATH];
    int r = buildPath(fld, dir, path);
    return r < 0 ? r : cdPath(fld, path);
}

// The raw byte mode a download's blocks need, for one step of it.
struct RawBlocks {
    Sock *sock;
    int32_t old = 0;
    explicit RawBlocks(FsFld *fld) : sock(AtTe_getSock(fld->atTe)) {
        Sock_getOptInt(sock, SOCKOPT_RAWAUX, &old);
        Sock_setOptInt(sock, SOCKOPT_RAWAUX, 0);
    }
    ~RawBlocks() { Sock_setOptInt(sock, SOCKOPT_RAWAUX, old); }
};

// The end of a download: back to the directory the caller left the folder
// in (unless the link is gone); result passes through.
int endDownload(FsFld *fld, int result) {
    if (fld->dlMoved && !NetUtil_isFaultErr(result)) cdPath(fld, fld->dlOldCwd);
    fld->dlMoved = 0;
    return result;
}

// The next block of a download: each is asked for with the handshake, and
// comes as "+FSFR: <length>,<number>,<bytes>" CR LF. After the last one the
// phone's closing reply is read and the CRC it announced checked: 0 then, or
// -41 when the bytes that came are not the file.
int recvBlock(void *ctx, AbsFile *block) {
    FsFld *fld = static_cast<FsFld *>(ctx);
    AtTe *te = fld->atTe;
    RawBlocks raw(fld);
    if (fld->dlLeft == 0) {
        int s = AtTe_sendData(te, kAck, (int)strlen(kAck));
        if (s < 0) return endDownload(fld, s);
        int errNo = 0;
        int r = AtTe_recvRsp(te, kErr, nullptr, 0, nullptr, &errNo);
        if (r >= 0 && fld->dlRun != fld->dlCrc) r = ERR_CRC;
        return endDownload(fld, r < 0 ? r : 0);
    }
    char head[64];
    int r = AtTe_sendData(te, kAck, (int)strlen(kAck));
    if (r < 0) return endDownload(fld, r);
    if (AtTe_recvUntil(te, ",", head, sizeof head) != 1) return endDownload(fld, PARSE_FAIL());
    setLine(fld, head, (int)strlen(head));
    if (AtRsp_line(fld->rsp, "+FSFR:") < 0 || !bare(fld) || !StrUtil_isDigits(fieldText(fld)))
        return endDownload(fld, PARSE_FAIL());
    unsigned long n = strtoul(fieldText(fld), nullptr, 10);
    // A block that is empty or runs past the announced size cannot be
    // right; reading it would hang or swallow the next reply.
    if (n == 0 || n > fld->dlLeft) return endDownload(fld, PARSE_FAIL());
    if (AtTe_recvUntil(te, ",", nullptr, 0) != 1) return endDownload(fld, PARSE_FAIL());
    r = AtTe_recvBin(te, block, (int)n);
    if (r < 0) return endDownload(fld, r);
    fld->dlLeft -= (uint32_t)n;
    fld->dlRun = Crc32_calc(fld->dlRun, MemBuf_buf(block), (size_t)MemBuf_len(block));
    int len = 0, isOk = 0, errNo = 0;
    r = AtTe_recvFrmLineExt3(te, kErr, 0, nullptr, 0, &len, &isOk, &errNo);
    if (r < 0) return endDownload(fld, r);
    return 1;
}

// The phone's reply line and the download's blocks are read one by one as
// the caller reads (read hands out each block as it comes), so a large
// file reaches the caller while the line still carries the rest; the CRC
// is checked after the last block, and read answers -41 then.
int getFileBeg(MsFld *f, const char *name, int32_t *size) {
    FsFld *fld = self(f);
    AtTe *te = fld->atTe;
    if (size) *size = -1;
    int r = settled(fld);
    if (r < 0) return r;
    Stdout_printf("begin to receive file %s\n", name ? name : "");
    // Whatever happens now, the file fetched before is not this one.
    if (FldStream_empty(&fld->dl) < 0) return ERR_NOMEM;
    Visit v(fld);
    r = v.enter(name);
    if (r < 0) return r;
    r = fmt(fld, "+FSFR=-1, \"%s\"", v.file.c_str());
    if (r >= 0) {
        Stdout_printf("Send Cmd : %s\n", fld->cmd);
        r = AtTe_sendCmd(te, fld->cmd);
    }
    if (r < 0) {
        v.leave(r);
        return r;
    }
    int len = 0, isOk = 0, errNo = 0;
    r = AtTe_recvFrmLine(te, kErr, fld->line, sizeof fld->line, &len, &isOk, &errNo);
    if (r == 1) r = ERR_REFUSED;
    uint32_t fileSize = 0, crc = 0;
    if (r == 2) {
        setLine(fld, fld->line + (len > 6 ? 6 : len), len > 6 ? len - 6 : 0);
        if (!skip(fld, 5) || !bare(fld) || !StrUtil_isDigits(fieldText(fld))) {
            r = PARSE_FAIL();
        } else {
            fileSize = (uint32_t)strtoul(fieldText(fld), nullptr, 10);
            // The CRC runs straight into the "#OK#" mark.
            std::string last = skip(fld, 4) && bare(fld) ? fieldText(fld) : "";
            last = last.substr(0, last.find('#'));
            if (!StrUtil_isDigits(last.c_str()))
                r = PARSE_FAIL();
            else
                crc = (uint32_t)strtoul(last.c_str(), nullptr, 10);
        }
    }
    if (r < 0) {
        v.leave(r);
        return r;
    }
    if (FldStream_begin(&fld->dl, recvBlock, fld) < 0) {
        // The phone sends the file all the same: nothing else is read now.
        v.leave(ERR_NOMEM);
        return ERR_NOMEM;
    }
    if (size) *size = (int32_t)fileSize;
    fld->dlLeft = fileSize;
    fld->dlCrc = crc;
    fld->dlRun = 0;
    fld->dlMoved = v.moved ? 1 : 0;
    copyName(fld->dlOldCwd, sizeof fld->dlOldCwd, v.oldCwd);
    v.moved = false;
    // An empty file is over at once: its check is the answer.
    if (fileSize == 0) {
        char none;
        r = FldStream_read(&fld->dl, &none, 1);
        return r < 0 ? r : 1;
    }
    return 1;
}

int readFile(MsFld *f, void *buf, int len) {
    FsFld *fld = self(f);
    if (!fld->dl.block) return 0;
    return FldStream_read(&fld->dl, buf, len);
}

int putFileBeg(MsFld *f, const char *name, int32_t) {
    FsFld *fld = self(f);
    if (fld->putBuf) MemBuf_delete(fld->putBuf);
    fld->putBuf = MemBuf_new(10240, 0);
    if (!fld->putBuf) return ERR_NOMEM;
    MemBuf_ctrlDoubleExpand(fld->putBuf, 1);
    StrBuf_clear(fld->putName);
    StrBuf_appendChars(fld->putName, name ? name : "");
    Stdout_printf("begin to send file %s\n", name ? name : "");
    return 0;
}

int writeFile(MsFld *f, const void *data, int len) {
    FsFld *fld = self(f);
    if (!fld->putBuf) return ERR_NOTOPEN;
    if (len <= 0) return 0;
    return AbsFile_write(fld->putBuf, data, len);
}

// An error result of a phone whose storage is full: 27.007's "memory full",
// by number or, with verbose errors, by text (the reply lines in rsp).
bool memoryFull(int errNo, const char *rsp) {
    return errNo == kMemoryFull || (rsp && StrUtil_stristr(rsp, "ERROR: memory full"));
}

// The phone's refusal of an upload: its storage is full, or another reason.
int refusal(FsFld *fld, int errNo) { return memoryFull(errNo, fld->line) ? ERR_FULL : ERR_REFUSED; }

// Deletes a file of the current directory.
int delHere(FsFld *fld, const std::string &file) {
    int r = fmt(fld, "+FSFE=0,\"%s\"", file.c_str());
    if (r < 0) return r;
    Stdout_printf("Send Cmd: %s\n", fld->cmd);
    int errNo = 0;
    return AtTe_setAny(fld->atTe, fld->cmd, kErr, &errNo);
}

// The phone stopped an upload part-way and holds the blocks it took under the
// name (the folder stands in its directory). When its storage filled, the
// partial file is deleted here, so the caller can tell a full phone (-201,
// nothing left) from a refusal that left a partial file (-103) to delete.
int shortWrite(FsFld *fld, const std::string &file, int errNo) {
    if (!memoryFull(errNo, fld->line)) return ERR_SHORTWRITE;
    int r = delHere(fld, file);
    if (NetUtil_isFaultErr(r)) return r;
    return r < 0 ? ERR_SHORTWRITE : ERR_FULL;
}

// After the command, the phone asks for each 512-byte block with a line and
// ends with its final result.
int sendBlocks(FsFld *fld, const std::string &file) {
    AtTe *te = fld->atTe;
    char *data = MemBuf_buf(fld->putBuf);
    int total = MemBuf_len(fld->putBuf);
    int len = 0, isOk = 0, errNo = 0;
    int r = AtTe_recvFrmLine(te, kErr, fld->line, sizeof fld->line, &len, &isOk, &errNo);
    if (r < 0) return r;
    if (r == 1) return refusal(fld, errNo);
    AbsFile_seek(fld->putBuf, 0, ABSFILE_SEEK_SET);
    int block = 0;
    for (int off = 0; off < total; off += FSFLD_BLOCK) {
        int n = total - off < FSFLD_BLOCK ? total - off : FSFLD_BLOCK;
        Stdout_printf("Send DataBlock %d : %d Bytes\n", ++block, n);
        r = AtTe_sendData(te, data + off, n);
        if (r < 0) return r;
        r = AtTe_recvFrmLine(te, kErr, fld->line, sizeof fld->line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) {
            // The phone writes each block as it takes it: refused before the
            // last one, it holds a partial file under the name. Refused after
            // the last (its check of the whole file) it keeps none.
            if (!isOk) return off + n < total ? shortWrite(fld, file, errNo) : refusal(fld, errNo);
            Stdout_printf("send data ok\n");
            return 1;
        }
    }
    r = AtTe_recvRsp(te, kErr, fld->line, sizeof fld->line, &len, &errNo);
    if (r == 0) return 1;
    return NetUtil_isFaultErr(r) ? r : refusal(fld, errNo);
}

int putFileEnd(MsFld *f) {
    FsFld *fld = self(f);
    if (int d = settled(fld)) return d;
    if (!fld->putBuf) return ERR_NOTOPEN;
    Visit v(fld);
    int r = v.enter(StrBuf_buf(fld->putName));
    if (r < 0) return r;
    Stdout_printf("Compare curPath with ReadOnly PathNames:\n");
    Stdout_printf("CurPath is %s\n", fld->cwd);
    if (FsFld_isReadOnly(fld, fld->cwd)) {
        v.leave(ERR_REFUSED);
        return ERR_REFUSED;
    }
    r = fmt(fld, "+FSFW=-1, \"%s\", 0, \"\",%lu,%lu", v.file.c_str(), (unsigned long)MemBuf_len(fld->putBuf),
            (unsigned long)Crc32_fcsFile(fld->putBuf));
    if (r >= 0) {
        Stdout_printf("sendCmd: \t%s\n", fld->cmd);
        r = AtTe_sendCmd(fld->atTe, fld->cmd);
    }
    if (r >= 0) r = sendBlocks(fld, v.file);
    v.leave(r);
    return r;
}

int del(MsFld *f, const char *name) {
    FsFld *fld = self(f);
    if (int d = settled(fld)) return d;
    Stdout_printf("Delete file %s\n", name ? name : "");
    Visit v(fld);
    int r = v.enter(name);
    if (r < 0) return r;
    r = delHere(fld, v.file);
    v.leave(r);
    return r;
}

} // namespace

int FsFld_canonPath(const char *path, char *out, int size) {
    std::vector<std::string> parts;
    std::string p = path ? path : "";
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string canon;
    for (const std::string &part : parts) canon += "/" + part;
    if (canon.empty()) canon = "/";
    if ((int)canon.size() >= size) return ERR_PATHLEN;
    memcpy(out, canon.c_str(), canon.size() + 1);
    return (int)canon.size();
}

int FsFld_isReadOnly(const FsFld *fld, const char *dir) {
    char canon[FSFLD_PATH];
    if (FsFld_canonPath(dir, canon, sizeof canon) < 0) return 0;
    const char *const *table = kReadOnly[fld->utf8Names ? 1 : 0];
    for (int i = 0; i < FSFLD_READONLY; i++)
        if (StrUtil_stricmp(canon, table[i]) == 0) return 1;
    return 0;
}

FsFld *FsFld_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    FsFld *fld = static_cast<FsFld *>(mem ? mem : calloc(1, sizeof(FsFld)));
    if (!fld) return nullptr;
    memset(fld, 0, sizeof *fld);
    fld->own = mem ? 0 : 1;
    fld->magic = FSFLD_MAGIC;
    fld->fld.impl = fld;
    fld->fld.getOpSupp = getOpSupp;
    fld->fld.getInfo = notSupp4;
    fld->fld.listBeg = listBeg;
    fld->fld.listNext = listNext;
    fld->fld.cd = cd;
    fld->fld.md = notSuppDir;
    fld->fld.rd = notSuppDir;
    fld->fld.getFileBeg = getFileBeg;
    fld->fld.read = readFile;
    fld->fld.putFileBeg = putFileBeg;
    fld->fld.write = writeFile;
    fld->fld.putFileEnd = putFileEnd;
    fld->fld.del = del;
    fld->fld.ren = notSuppRen;
    fld->fld.rsv1 = notSupp;
    fld->fld.rsv2 = notSupp;
    fld->atTe = atTe;
    fld->itfMng = itfMng;
    fld->itfId = itfMng ? ItfMng_reg(itfMng, fld, nullptr, nullptr) : -1;
    strcpy(fld->cwd, "/");
    fld->root = StrBuf_new(FSFLD_PATH);
    fld->putName = StrBuf_new(FSFLD_PATH);
    fld->rsp = AtRsp_new("", 0);
    if (!fld->root || !fld->putName || !fld->rsp) {
        FsFld_delete(fld);
        return nullptr;
    }
    StrBuf_appendChars(fld->root, "/");
    return fld;
}

void FsFld_delete(FsFld *fld) {
    if (!fld) return;
    if (fld->itfMng && fld->itfId >= 0) ItfMng_unreg(fld->itfMng, fld->itfId);
    FldStream_free(&fld->dl);
    if (fld->putBuf) MemBuf_delete(fld->putBuf);
    AtRsp_delete(fld->rsp);
    StrBuf_delete(fld->root);
    StrBuf_delete(fld->putName);
    fld->magic = 0;
    if (fld->own)
        free(fld);
    else
        memset(fld, 0, sizeof *fld);
}

MsFld *FsFld_toMsFld(FsFld *fld) { return fld ? &fld->fld : nullptr; }

void FsFld_setUtf8Names(FsFld *fld, int flag) { fld->utf8Names = flag ? 1 : 0; }

int FsFld_utf8Names(const FsFld *fld) { return fld->utf8Names; }

int FsFld_setRoot(FsFld *fld, const char *path) {
    if (!path || path[0] != '/') return ERR_ARG;
    char canon[FSFLD_PATH];
    int r = FsFld_canonPath(path, canon, sizeof canon);
    if (r < 0) return r;
    StrBuf_clear(fld->root);
    StrBuf_appendChars(fld->root, canon);
    return cdPath(fld, canon);
}
