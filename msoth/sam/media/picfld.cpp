// PicFld: the Samsung picture folder, a flat read-only folder of the phone's
// photos over +UPLL and +UPLU. Stands on the AT terminal, BnfLex, MemBuf,
// ItfMng and the photo transfer.
#include "msoth/sam/media/picfld.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/at/atrsp.h"
#include "base/at/atte.h"
#include "base/bnflex.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "base/strutil.h"
#include "msoth/sam/media/photoxfer.h"
#include "base/stdout.h"

namespace {

typedef std::map<int, std::string> PhotoMap;

PicFld *self(MsFld *f) { return f ? (PicFld *)f->impl : nullptr; }
PhotoMap &photosOf(PicFld *p) { return *(PhotoMap *)p->photos; }

int parseFail(int line) {
    Stdout_printf("%s: Line: %d retCode %d\n", __FILE__, line, ERR_PARSE);
    return ERR_PARSE;
}

// The date as the phone writes it: numbers parted by ':', '/' or blanks, in
// the phone's order. Kept only when every part is in range, else all zero.
void decodeDate(const char *text, int order, MsFldDate *d) {
    std::vector<int> nums;
    std::string cur;
    bool bad = false;
    for (const char *p = text;; p++) {
        char c = *p;
        if (c == 0 || c == ':' || c == '/' || c == ' ' || c == '\t') {
            if (!cur.empty()) nums.push_back(atoi(cur.c_str()));
            cur.clear();
            if (!c) break;
        } else if (c >= '0' && c <= '9') {
            if (cur.size() > 6) bad = true;
            cur += c;
        } else {
            bad = true;
        }
    }
    memset(d, 0, sizeof *d);
    MsFldDate t = {};
    if (order == PICFLD_DATE_YMD) {
        if (bad || nums.size() < 6) return;
        t.year = nums[0], t.month = nums[1], t.day = nums[2], t.hour = nums[3], t.minute = nums[4], t.second = nums[5];
    } else {
        if (bad || nums.size() < 5) return;
        t.day = nums[0], t.month = nums[1], t.year = nums[2], t.hour = nums[3], t.minute = nums[4];
    }
    // Hour 0 is the midnight hour: a photo taken then keeps its date.
    bool ok = t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 24 &&
              t.minute >= 0 && t.minute <= 60 && t.second >= 0 && t.second <= 60;
    if (ok) *d = t;
}

// One "+UPLL:" entry after its six-character prefix: 1, 0 for a photo left
// out of the listing, or -221.
int parseEntry(PicFld *p, const char *text, MsFldItem *item) {
    AtRspScope rsp(text);
    AtRsp *it = rsp.it;
    if (!it) return ERR_NOMEM;
    auto next = [&](int kind) { return rsp.take(kind); };
    int r = 1, index = 0;
    std::string date, name;
    // Index, date (a blank may part the day from the time), name, size.
    if (!next(BNFLEX_WORD) || !StrUtil_isDigits(AtRsp_text(it))) {
        r = parseFail(__LINE__);
    } else {
        index = atoi(AtRsp_text(it));
        if (!next(BNFLEX_WORD)) {
            r = parseFail(__LINE__);
        } else {
            date = AtRsp_text(it);
            if (!next(BNFLEX_QUOTED)) {
                r = parseFail(__LINE__);
            } else {
                name = AtRsp_text(it);
                if (!next(BNFLEX_WORD) || !StrUtil_isDigits(AtRsp_text(it))) r = parseFail(__LINE__);
            }
        }
    }
    if (r == 1) {
        item->type = MSFLD_FILE;
        item->size = (uint32_t)strtoul(AtRsp_text(it), nullptr, 10);
        decodeDate(date.c_str(), p->dateOrder, &item->modified);
        std::string file = name + ".jpg";
        // A photo whose name the entry cannot hold is left out (0).
        if (!MsFldItem_setName(item, file.c_str(), file.size())) return 0;
        photosOf(p).emplace(index, file); // a known index keeps its name
    }
    return r;
}

int readEntry(PicFld *p, MsFldItem *out) {
    for (;;) {
        int isOk = 0, errNo = 0, len = 0;
        int r = AtTe_recvFrmLine(p->atTe, "+CME", p->line, sizeof p->line, &len, &isOk, &errNo);
        p->lineLen = len;
        if (r < 0) return r;
        if (r == 1) return 0;
        const char *start = p->line;
        while (*start == '\r' || *start == '\n') start++;
        if (StrUtil_strincmp(start, "+UPLL:", 6) != 0) continue; // not a listing entry
        MsFldItem item;
        memset(&item, 0, sizeof item);
        r = parseEntry(p, start + 6, &item);
        if (r < 0) {
            // The rest of the listing must not be left for the next command.
            int f = AtTe_recvRsp(p->atTe, "+CME", nullptr, 0, nullptr, &errNo);
            return NetUtil_isFaultErr(f) ? f : r;
        }
        if (r == 0) continue;
        if (out) *out = item;
        return 1;
    }
}

int pfGetOpSupp(MsFld *f, int32_t *bits) {
    if (!self(f) || !bits) return ERR_ARG;
    *bits = MSFLD_CD | MSFLD_LIST | MSFLD_GET;
    return 0;
}

int pfGetInfo(MsFld *, int32_t *, int32_t *, int32_t *, int32_t *) { return ERR_NOTSUPP; }

int pfListBeg(MsFld *f, MsFldItem *out, const char *) {
    PicFld *p = self(f);
    if (!p) return ERR_ARG;
    if (out) memset(out, 0, sizeof *out);
    Stdout_printf("sendCmd : %s\n", "+UPLL");
    int r = AtTe_sendCmd(p->atTe, "+UPLL");
    if (r < 0) return r;
    return readEntry(p, out);
}

int pfListNext(MsFld *f, MsFldItem *out) {
    PicFld *p = self(f);
    if (!p) return ERR_ARG;
    return readEntry(p, out);
}

int pfCd(MsFld *f, const char *) {
    PicFld *p = self(f);
    if (!p) return ERR_ARG;
    int errNo = 0;
    return AtTe_setAny(p->atTe, "+UPLL", "+CME", &errNo);
}

int pfNotSupp1(MsFld *, const char *) { return ERR_NOTSUPP; }

int pfGetFileBeg(MsFld *f, const char *name, int32_t *size) {
    PicFld *p = self(f);
    if (!p || !name) return ERR_ARG;
    Stdout_printf("begin to receive file %s\n", name);
    if (p->fileBuf) MemBuf_delete(p->fileBuf);
    p->fileBuf = MemBuf_new(10240, 0);
    if (!p->fileBuf) return ERR_NOMEM;
    // The whole name: a prefix (or an empty name) would hand out another
    // photo under the name the client asked for.
    int index = -1;
    for (const auto &e : photosOf(p))
        if (name[0] && StrUtil_stricmp(e.second.c_str(), name) == 0) {
            index = e.first;
            break;
        }
    if (index < 0) return ERR_NONAME;
    char cmd[32];
    snprintf(cmd, sizeof cmd, "+UPLU=%d", index);
    Stdout_printf("Send Cmd : %s\n", cmd);
    int r = AtTe_sendCmd(p->atTe, cmd);
    if (r < 0) return r;
    int isOk = 0, errNo = 0, len = 0;
    r = AtTe_recvFrmLine(p->atTe, "+CME", p->line, sizeof p->line, &len, &isOk, &errNo);
    p->lineLen = len;
    if (r < 0) return r;
    if (r == 1) return ERR_REFUSED;
    PhotoInfo info;
    if (PhotoXfer_parseInfo(p->line, &info) < 0) {
        // Nothing can be received without the size: read the reply to its end.
        int fin = AtTe_recvRsp(p->atTe, "+CME", nullptr, 0, nullptr, &errNo);
        return NetUtil_isFaultErr(fin) ? fin : parseFail(__LINE__);
    }
    if (size) *size = (int32_t)info.size;
    Sock *sock = AtTe_getSock(p->atTe);
    int32_t oldAux = 0;
    bool optRead = Sock_getOptInt(sock, SOCKOPT_RAWAUX, &oldAux) >= 0;
    if (optRead) Sock_setOptInt(sock, SOCKOPT_RAWAUX, 0);
    r = PhotoXfer_recvBlocks(p->atTe, p->fileBuf, info.size, info.crc);
    AbsFile_seek(p->fileBuf, 0, ABSFILE_SEEK_SET);
    if (optRead) Sock_setOptInt(sock, SOCKOPT_RAWAUX, oldAux);
    if (r == 1 || r == ERR_CRC) {
        // Every block came: the final result belongs to this exchange.
        int fin = AtTe_recvRsp(p->atTe, "+CME", nullptr, 0, nullptr, &errNo);
        if (NetUtil_isFaultErr(fin)) r = fin;
    }
    return r;
}

int pfRead(MsFld *f, void *buf, int len) {
    PicFld *p = self(f);
    if (!p) return ERR_ARG;
    if (!p->fileBuf) return 0;
    return AbsFile_read(p->fileBuf, buf, len);
}

int pfPutFileBeg(MsFld *, const char *, int32_t) { return ERR_NOTSUPP; }
int pfWrite(MsFld *, const void *, int) { return ERR_NOTSUPP; }
int pfPutFileEnd(MsFld *) { return ERR_NOTSUPP; }
int pfRen(MsFld *, const char *, const char *) { return ERR_NOTSUPP; }
int pfRsv(MsFld *) { return ERR_NOTSUPP; }

} // namespace

QEL_BEGIN_DECLS

PicFld *PicFld_new(void *mem, ItfMng *itfMng, AtTe *atTe) {
    PicFld *p = (PicFld *)(mem ? mem : calloc(1, sizeof(PicFld)));
    if (!p) return nullptr;
    memset(p, 0, sizeof *p);
    p->own = mem ? 0 : 1;
    p->photos = new (std::nothrow) PhotoMap();
    if (!p->photos) {
        if (p->own) free(p);
        return nullptr;
    }
    MsFld &f = p->fld;
    f.impl = p;
    f.getOpSupp = pfGetOpSupp;
    f.getInfo = pfGetInfo;
    f.listBeg = pfListBeg;
    f.listNext = pfListNext;
    f.cd = pfCd;
    f.md = pfNotSupp1;
    f.rd = pfNotSupp1;
    f.getFileBeg = pfGetFileBeg;
    f.read = pfRead;
    f.putFileBeg = pfPutFileBeg;
    f.write = pfWrite;
    f.putFileEnd = pfPutFileEnd;
    f.del = pfNotSupp1;
    f.ren = pfRen;
    f.rsv1 = pfRsv;
    f.rsv2 = pfRsv;
    p->atTe = atTe;
    p->itfMng = itfMng;
    p->itfId = itfMng ? ItfMng_reg(itfMng, p, nullptr, nullptr) : -1;
    snprintf(p->cwd, sizeof p->cwd, "/");
    p->magic = PICFLD_MAGIC;
    return p;
}

void PicFld_delete(PicFld *p) {
    if (!p) return;
    if (p->itfMng && p->itfId >= 0) ItfMng_unreg(p->itfMng, p->itfId);
    if (p->fileBuf) MemBuf_delete(p->fileBuf);
    delete (PhotoMap *)p->photos;
    p->photos = nullptr;
    p->fileBuf = nullptr;
    p->magic = 0;
    if (p->own) free(p);
}

void PicFld_setDateOrder(PicFld *p, int order) {
    if (p) p->dateOrder = order == PICFLD_DATE_YMD ? PICFLD_DATE_YMD : PICFLD_DATE_DMY;
}

MsFld *PicFld_toMsFld(PicFld *p) { return p ? &p->fld : nullptr; }

QEL_END_DECLS
