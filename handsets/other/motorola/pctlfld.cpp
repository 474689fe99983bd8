// PctlFld: the Motorola E365's file system as a file folder (MsFld) over the
// "%PCTL" commands. Stands on AtTe, ZMODEM, MemBuf and the interface manager.
#include "handsets/other/motorola/pctlfld.h"

#include <stdlib.h>
#include <string.h>

#include <cctype>
#include <string>

#include "base/at/atte.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "base/strutil.h"
#include "base/zmodem/zmodem.h"
#include "msoth/kit/storekit.h"

namespace {

// The phone wants a breath after each listing, transfer and deletion.
constexpr int kPauseMs = 100;
// What a failed transfer may still bring is drained this long at most.
constexpr int kDrainQuietMs = 200;
constexpr int kDrainMaxBytes = 1 << 20;

PctlFld *self(MsFld *f) { return StoreKit_self<PctlFld>(f); }

// The command for one name. The name goes inside the command as it stands,
// so bytes that end or start a command are refused, and so is "|": a name
// holding it could never be listed back.
int nameCmd(PctlFld *f, const char *verb, const char *name) {
    if (!name || !*name || strchr(name, '|')) return ERR_ARG;
    return AtTe_fmtCmd(f->cmd, sizeof f->cmd, "%%PCTL=%s %s", verb, name) < 0 ? ERR_ARG : 0;
}

// The link carries raw bytes while ZMODEM runs; the options go back on every path.
struct RawMode {
    Sock *s;
    int32_t oldRaw = 0, oldAux = 0;
    bool hadRaw, hadAux;
    explicit RawMode(Sock *sock) : s(sock) {
        hadRaw = Sock_getOptInt(s, SOCKOPT_RAW, &oldRaw) >= 0;
        Sock_setOptInt(s, SOCKOPT_RAW, 1);
        hadAux = Sock_getOptInt(s, SOCKOPT_RAWAUX, &oldAux) >= 0;
        Sock_setOptInt(s, SOCKOPT_RAWAUX, 0);
    }
    ~RawMode() {
        if (hadAux) Sock_setOptInt(s, SOCKOPT_RAWAUX, oldAux);
        if (hadRaw) Sock_setOptInt(s, SOCKOPT_RAW, oldRaw);
    }
};

// After a transfer: a failed one may leave the phone sending; what it still
// sends and what the terminal holds of it is no reply to the next command.
void settle(PctlFld *f, int result) {
    if (result < 0) {
        int32_t old = 0;
        bool had = Sock_getOptInt(f->sock, SOCKOPT_RXTIMEOUT, &old) >= 0;
        Sock_setOptInt(f->sock, SOCKOPT_RXTIMEOUT, kDrainQuietMs);
        char junk[512];
        int total = 0;
        for (;;) {
            int n = f->sock->recv(f->sock, junk, sizeof junk, 0);
            if (n <= 0) break;
            total += n;
            if (total > kDrainMaxBytes) break;
        }
        if (had) Sock_setOptInt(f->sock, SOCKOPT_RXTIMEOUT, old);
        Stdout_printf("PctlFld: transfer failed (%d), %d bytes drained\n", result, total);
    }
    AtTe_dropInput(f->atTe);
}

AbsFile *newFileBuf() {
    AbsFile *b = MemBuf_new(PCTLFLD_BUF, 0);
    if (b) MemBuf_ctrlDoubleExpand(b, 1);
    return b;
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// "name | D" or "name | F | size": 1 with the entry filled, 0 for a line
// that is no entry (skipped by the caller).
int parseEntry(const char *line, int len, MsFldItem *item) {
    std::string text(line, (size_t)len);
    size_t bar = text.find('|');
    if (bar == std::string::npos) return 0;
    std::string name = trim(text.substr(0, bar));
    std::string rest = text.substr(bar + 1);
    size_t bar2 = rest.find('|');
    std::string kind = trim(rest.substr(0, bar2));
    if (name.empty() || kind.empty()) return 0;
    if (name.size() > PCTLFLD_NAME_MAX) {
        // Cut, it would name another file.
        Stdout_printf("PctlFld: entry name of %zu bytes skipped\n", name.size());
        return 0;
    }
    bool dir = std::toupper((unsigned char)kind[0]) == 'D';
    unsigned long long size = 0;
    if (!dir) {
        if (bar2 == std::string::npos) return 0;
        std::string s = trim(rest.substr(bar2 + 1));
        s = s.substr(0, s.find_first_of(" \t"));
        if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return 0;
        size = strtoull(s.c_str(), nullptr, 10);
        if (size > 0xFFFFFFFFull) {
            Stdout_printf("PctlFld: entry %s with size %s skipped\n", name.c_str(), s.c_str());
            return 0;
        }
    }
    memset(item, 0, sizeof *item);
    item->type = dir ? MSFLD_DIR : MSFLD_FILE;
    memcpy(item->name, name.data(), name.size());
    item->size = (uint32_t)size;
    return 1;
}

int readEntry(PctlFld *f, MsFldItem *item) {
    char line[512];
    for (;;) {
        int len = 0, isOk = 0, errNo = 0;
        int r = AtTe_recvFrmLineExt(f->atTe, "+CMS", 0, line, sizeof line, &len, &isOk, &errNo);
        if (r < 0) return r;
        if (r == 1) {
            QelVos_delay(kPauseMs);
            return isOk ? 0 : ERR_REFUSED;
        }
        if (len >= (int)sizeof line - 1) continue; // cut: not an entry we could trust
        if (parseEntry(line, len, item)) return 1;
    }
}

int getOpSupp(MsFld *, int32_t *bits) {
    if (!bits) return ERR_ARG;
    *bits = MSFLD_LIST | MSFLD_GET | MSFLD_PUT | MSFLD_DEL;
    return 0;
}

int listBeg(MsFld *itf, MsFldItem *item, const char *dir) {
    PctlFld *f = self(itf);
    if (!item) return ERR_ARG;
    int r = nameCmd(f, "DIR", dir ? dir : "/");
    if (r < 0) return r;
    if ((r = ItfMng_exec(f->itfMng, f->itfId)) < 0) return r;
    if ((r = AtTe_sendCmd(f->atTe, f->cmd)) < 0) return r;
    return readEntry(f, item);
}

int listNext(MsFld *itf, MsFldItem *item) { return item ? readEntry(self(itf), item) : ERR_ARG; }

int getFileBeg(MsFld *itf, const char *name, int32_t *size) {
    PctlFld *f = self(itf);
    int r = nameCmd(f, "GET", name);
    if (r < 0) return r;
    if ((r = ItfMng_exec(f->itfMng, f->itfId)) < 0) return r;
    if ((r = AtTe_sendCmd(f->atTe, f->cmd)) < 0) return r;
    int old = AtTe_setEchoGet(f->atTe, 1);
    int len = 0, errNo = 0;
    r = AtTe_recvRsp(f->atTe, nullptr, f->cmd, sizeof f->cmd, &len, &errNo);
    AtTe_setEchoGet(f->atTe, old);
    if (r < 0) return r;
    if (f->getBuf) MemBuf_delete(f->getBuf);
    f->getBuf = newFileBuf();
    StrBuf *trueName = StrBuf_new(64);
    if (!f->getBuf || !trueName) {
        StrBuf_delete(trueName);
        return ERR_NOMEM;
    }
    {
        RawMode raw(f->sock);
        r = Zm_rx(f->sock, trueName, f->getBuf);
        Stdout_printf("true name: %s, len=%ld\n", StrBuf_buf(trueName), (long)MemBuf_len(f->getBuf));
        QelVos_delay(kPauseMs);
        settle(f, r);
    }
    StrBuf_delete(trueName);
    if (r < 0) {
        // Nothing of a broken transfer is handed out as the file.
        MemBuf_delete(f->getBuf);
        f->getBuf = nullptr;
        return r;
    }
    AbsFile_seek(f->getBuf, 0, ABSFILE_SEEK_SET);
    if (size) *size = -1;
    return r;
}

int fldRead(MsFld *itf, void *buf, int len) {
    PctlFld *f = self(itf);
    if (!f->getBuf) return ERR_NOTOPEN;
    int n = AbsFile_read(f->getBuf, buf, len);
    if (n == 0) {
        MemBuf_delete(f->getBuf);
        f->getBuf = nullptr;
    }
    return n;
}

int putFileBeg(MsFld *itf, const char *name, int32_t) {
    PctlFld *f = self(itf);
    if (nameCmd(f, "PUT", name) < 0) return ERR_ARG;
    if (f->putBuf) MemBuf_delete(f->putBuf);
    f->putBuf = newFileBuf();
    if (!f->putBuf) return ERR_NOMEM;
    StrBuf_clear(f->putName);
    StrBuf_appendChars(f->putName, name);
    return 0;
}

int fldWrite(MsFld *itf, const void *data, int len) {
    PctlFld *f = self(itf);
    if (!f->putBuf) return ERR_NOTOPEN;
    if (len < 0 || (len && !data)) return ERR_ARG;
    if (AbsFile_length(f->putBuf) + (long)len > ZM_FILE_MAX) return ERR_FULL;
    int w = len ? AbsFile_write(f->putBuf, data, len) : 0;
    return w == len ? w : ERR_ARG;
}

int putFileEnd(MsFld *itf) {
    PctlFld *f = self(itf);
    if (!f->putBuf) return ERR_NOTOPEN;
    AbsFile *buf = f->putBuf;
    f->putBuf = nullptr;
    int r = nameCmd(f, "PUT", StrBuf_buf(f->putName));
    if (r == 0) r = ItfMng_exec(f->itfMng, f->itfId);
    if (r == 0) r = AtTe_sendCmd(f->atTe, f->cmd);
    if (r >= 0) {
        int len = 0, errNo = 0;
        r = AtTe_recvRsp(f->atTe, nullptr, f->cmd, sizeof f->cmd, &len, &errNo);
    }
    // The phone tells a missing folder in a line of text, not an error.
    if (r == 0 && StrUtil_stristr(f->cmd, "not") && StrUtil_stristr(f->cmd, "exist")) r = ERR_REFUSED;
    if (r == 0) {
        r = f->sock->send(f->sock, "rz\r", 3, 0);
        if (r >= 0) {
            RawMode raw(f->sock);
            AbsFile_seek(buf, 0, ABSFILE_SEEK_SET);
            r = Zm_tx(f->sock, StrBuf_buf(f->putName), buf);
            QelVos_delay(kPauseMs);
            settle(f, r);
        }
    }
    MemBuf_delete(buf);
    return r < 0 ? r : 0;
}

int del(MsFld *itf, const char *name) {
    PctlFld *f = self(itf);
    int r = nameCmd(f, "DEL", name);
    if (r < 0) return r;
    if ((r = ItfMng_exec(f->itfMng, f->itfId)) < 0) return r;
    int errNo = 0;
    r = AtTe_setAny(f->atTe, f->cmd, nullptr, &errNo);
    QelVos_delay(kPauseMs);
    return r;
}

int notSupp4(MsFld *, int32_t *, int32_t *, int32_t *, int32_t *) { return ERR_NOTSUPP; }
int notSuppName(MsFld *, const char *) { return ERR_NOTSUPP; }
int notSuppRen(MsFld *, const char *, const char *) { return ERR_NOTSUPP; }
int notSupp(MsFld *) { return ERR_NOTSUPP; }

const MsFld kFld = {nullptr,    getOpSupp, notSupp4,    listBeg,    listNext,   notSuppName, notSuppName, notSuppName,
                    getFileBeg, fldRead,   putFileBeg,  fldWrite,   putFileEnd, del,         notSuppRen,  notSupp,
                    notSupp};

} // namespace

PctlFld *PctlFld_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    if (!atTe) return nullptr;
    PctlFld *f = StoreKit_born<PctlFld>(mem, PCTLFLD_MAGIC);
    if (!f) return nullptr;
    StoreKit_bind(&f->fld, kFld, f);
    f->atTe = atTe;
    f->sock = AtTe_getRawSock(atTe);
    f->putName = StrBuf_new(128);
    if (!f->putName) return StoreKit_die(f);
    StrBuf_growOn(f->putName);
    f->itfMng = itfMng;
    if (StoreKit_register(itfMng, f, nullptr, nullptr, &f->itfId) < 0) {
        StrBuf_delete(f->putName);
        return StoreKit_die(f);
    }
    return f;
}

void PctlFld_delete(PctlFld *f) {
    if (!StoreKit_live(f, PCTLFLD_MAGIC)) return;
    if (f->getBuf) MemBuf_delete(f->getBuf);
    if (f->putBuf) MemBuf_delete(f->putBuf);
    StrBuf_delete(f->putName);
    StoreKit_unregister(f->itfMng, &f->itfId);
    StoreKit_die(f);
}

MsFld *PctlFld_toMsFld(PctlFld *f) { return StoreKit_live(f, PCTLFLD_MAGIC) ? &f->fld : nullptr; }
