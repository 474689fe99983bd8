// OBEX folder terminal: MsFld slots over ObxClt, connecting when the interface
// manager hands it the link. Stands on ObxClt, ObxFldDec, MemBuf and ItfMng.
#include "msoth/obex/obxfldte.h"

#include <cstdlib>
#include <cstring>

#include "base/membuf.h"
#include "base/obex/obxfldclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"

namespace {
// Recovers the terminal from the impl word that ObxFldTe_new points at itself.
ObxFldTe *self(MsFld *f) { return static_cast<ObxFldTe *>(f->impl); }

// A listing arrives in body pieces of a packet or less: a buffer that grew
// by a fixed step would copy all it holds for every piece, so it doubles.
AbsFile *newListBuf() {
    // dropListing compares the capacity against this same OBXFLDTE_LISTBUF to decide whether to
    // replace the buffer.
    AbsFile *b = MemBuf_new(OBXFLDTE_LISTBUF, 0);
    if (b) MemBuf_ctrlDoubleExpand(b, 1);
    return b;
}

// ItfMng's open callback (see ObxFldTe_new), also called by take. A shared link is never connected
// or disconnected here; only the OBEX CONNECT is sent.
int open(void *owner) {
    ObxFldTe *t = static_cast<ObxFldTe *>(owner);
    // A client that lost its link is reopened rather than kept "opened" for ever.
    if (t->opened && ObxClt_isConnected(t->obx)) return 0;
    if (t->opened && !t->linkShared) t->sock->disconnect(t->sock);
    t->opened = 0;
    if (!t->linkShared) {
        int r = t->sock->connect(t->sock, 0, 0, 0);
        if (r < 0) return r;
    }
    // A fresh connection starts at the root, so the levels cd counts start over at zero.
    t->depth = 0;
    SkBuf *hdrs = SkBuf_new(t->targetLen + 8);
    // A failed allocation or header build gives -1, which the next line turns into ERR_SYSTEM
    // without sending CONNECT.
    int r = hdrs ? ObxHdr_add(hdrs, OBX_HI_TARGET, t->target, t->targetLen) : -1;
    r = r < 0 ? ERR_SYSTEM : ObxClt_connExt(t->obx, 0, hdrs, t->keepConnId);
    SkBuf_delete(hdrs);
    // On failure, only a link this terminal connected itself is dropped again.
    if (r >= 0)
        t->opened = 1;
    else if (!t->linkShared)
        t->sock->disconnect(t->sock);
    return r;
}

// ItfMng's close callback. DISCONNECT is sent only while the client still reports a connection.
int close(void *owner) {
    ObxFldTe *t = static_cast<ObxFldTe *>(owner);
    if (!t->opened) return 0;
    t->opened = 0;
    int r = ObxClt_isConnected(t->obx) ? ObxClt_disc(t->obx, nullptr) : 0;
    // The link is released whatever DISCONNECT answered.
    if (!t->linkShared) {
        int s = t->sock->disconnect(t->sock);
        // A failed DISCONNECT keeps its own code; the socket's result is reported only when
        // DISCONNECT succeeded.
        if (r >= 0) r = s;
    }
    return r;
}

// Takes the link (connecting when needed) before an operation; a request an
// earlier caller left running is finished first.
int take(ObxFldTe *t) {
    // Without an interface manager this step is skipped and counts as success.
    int r = t->itfMng ? ItfMng_exec(t->itfMng, t->itfId) : 0;
    if (r < 0) return r;
    if (!t->opened || !ObxClt_isConnected(t->obx)) {
        if ((r = open(t)) < 0) return r;
    }
    // A client not in OBXCLT_READY is settled first. Any non-negative result is reported as 0.
    if (t->obx->state != OBXCLT_READY) r = ObxClt_settle(t->obx);
    return r < 0 ? r : 0;
}

// The phone's form of one name, in cvtBuf (or the name itself without converter).
const char *phoneName(ObxFldTe *t, const char *name, char *buf, int size) {
    // Gives back the name itself when there is no converter or no name. It gives nullptr when
    // conversion fails, which callers turn into ERR_ARG.
    if (!t->toPhone || !name) return name;
    if (t->toPhone(name, buf, size) < 0) return nullptr;
    // Forces termination in case the converter filled the whole buffer.
    buf[size - 1] = 0;
    return buf;
}

// Rename and information are advertised only once ObxFldTe_setRen or ObxFldTe_setGetInfo installed
// their hooks.
int getOpSupp(MsFld *f, int32_t *bits) {
    ObxFldTe *t = self(f);
    *bits = MSFLD_CD | MSFLD_LIST | MSFLD_MD | MSFLD_GET | MSFLD_PUT | MSFLD_DEL;
    if (t->renHook) *bits |= MSFLD_REN;
    if (t->infoHook) *bits |= MSFLD_INFO;
    return 0;
}

int getInfo(MsFld *f, int32_t *capacity, int32_t *used, int32_t *freeSpace, int32_t *items) {
    ObxFldTe *t = self(f);
    // Refused before the link is taken, so no connection is made for an unsupported call.
    if (!t->infoHook) return ERR_NOTSUPP;
    int r = take(t);
    return r < 0 ? r : t->infoHook(t->obx, capacity, used, freeSpace, items);
}

bool hasPerm(const char *perm, char letter) {
    // Clearing bit 0x20 folds lower case onto upper, so 'r' (0x72) matches 'R' (0x52). The letter
    // may stand anywhere in the text.
    for (; *perm; ++perm)
        if ((*perm & ~0x20) == letter) return true;
    return false;
}

// perm must not be null. Example: "RW" gives read and write; an empty text gives 0.
int permBits(const char *perm) {
    return (hasPerm(perm, 'R') ? MSFLD_PERM_READ : 0) | (hasPerm(perm, 'W') ? MSFLD_PERM_WRITE : 0) |
           (hasPerm(perm, 'D') ? MSFLD_PERM_DELETE : 0);
}

// Copies at most size-1 bytes without cutting a UTF-8 sequence. Example: size 4 and "ab\xC3\xA9"
// give strnlen 3. src[3] is a continuation byte, so n drops to 2 and "ab" is copied. When the
// whole text fits, no backing up is done.
void copyText(char *dst, int size, const char *src) {
    int n = static_cast<int>(strnlen(src, size - 1));
    while (n > 0 && n < static_cast<int>(strlen(src)) && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    memcpy(dst, src, n);
    dst[n] = 0;
}

int listNext(MsFld *f, MsFldItem *item) {
    ObxFldTe *t = self(f);
    int r = t->itfMng ? ItfMng_exec(t->itfMng, t->itfId) : 0;
    if (r < 0) return r;
    ObxFldEntry e;
    for (;;) {
        // Passes on the decoder's result when it is 0 or negative; 1 comes back only with a filled
        // item.
        if ((r = ObxFldDec_getItem(t->dec, &e)) <= 0) return r;
        // Cleared on each pass so that nothing from a skipped entry is left over.
        memset(item, 0, sizeof *item);
        if (t->fromPhone) {
            if (t->fromPhone(e.name, item->name, sizeof item->name) < 0) {
                // The loop goes on to the next entry instead of failing the whole listing.
                Stdout_printf("ObxFldTe: entry skipped, name not convertible: %.60s\n", e.name);
                continue;
            }
            item->name[sizeof item->name - 1] = 0;
        } else if (!MsFldItem_setName(item, e.name, strlen(e.name))) {
            continue; // a shortened name would address another file
        }
        break;
    }
    item->type = e.type == OBXFLD_DIR ? MSFLD_DIR : MSFLD_FILE;
    item->size = static_cast<uint32_t>(e.size);
    memcpy(&item->modified, &e.modified, sizeof item->modified);
    memcpy(&item->created, &e.created, sizeof item->created);
    memcpy(&item->accessed, &e.accessed, sizeof item->accessed);
    item->userPerm = permBits(e.userPerm);
    item->groupPerm = permBits(e.groupPerm);
    item->otherPerm = permBits(e.otherPerm);
    copyText(item->mimeType, sizeof item->mimeType, e.mimeType);
    copyText(item->lang, sizeof item->lang, e.lang);
    return 1;
}

// Offset of the listing's root element (any case), or -1.
int rootAt(const char *data, int len) {
    static const char kRoot[] = "<folder-listing";
    const int n = sizeof kRoot - 1;
    // The bound i + n <= len keeps strncasecmp inside the received bytes, since the buffer need
    // not be terminated. The first match wins.
    for (int i = 0; i + n <= len; ++i)
        if (data[i] == '<' && strncasecmp(data + i, kRoot, n) == 0) return i;
    return -1;
}

int readListing(ObxFldTe *t, const char *name) {
    // A failed GET start skips the loop and is returned as it is.
    int r = ObxClt_getBeg(t->obx, OBX_TYPE_FOLDER_LISTING, name);
    while (r >= 0) {
        int hi, n;
        uint8_t *d;
        // A result of 0 or less ends the loop; only a negative one is reported.
        if ((r = ObxClt_rxRspHdr(t->obx, &hi, &d, &n)) <= 0) break;
        // Only Body and End-of-Body headers with data are kept; every other header is passed over.
        if ((hi != OBX_HI_BODY && hi != OBX_HI_EOB) || n <= 0) continue;
        if (MemBuf_len(t->listBuf) + n > OBXFLDTE_LISTMAX) {
            Stdout_printf("ObxFldTe: folder listing over %d bytes, given up\n", OBXFLDTE_LISTMAX);
            // The request is aborted so the client is not left in the middle of a GET. Whatever
            // was kept so far stays in listBuf until it is cleared.
            ObxClt_abort(t->obx);
            return ERR_FULL;
        }
        AbsFile_write(t->listBuf, d, n);
    }
    return r < 0 ? r : 0;
}

// The listing's text is needed only until it is decoded: a large one's
// buffer is given back rather than kept for the life of the link.
void dropListing(ObxFldTe *t) {
    // A buffer still at its starting capacity is just emptied. A larger one is replaced; if that
    // allocation fails, the large one is kept, emptied, so listBuf is never null.
    if (MemBuf_capacity(t->listBuf) <= OBXFLDTE_LISTBUF) {
        MemBuf_clear(t->listBuf);
        return;
    }
    AbsFile *fresh = newListBuf();
    if (!fresh) {
        MemBuf_clear(t->listBuf);
        return;
    }
    MemBuf_delete(t->listBuf);
    t->listBuf = fresh;
}

int decodeListing(ObxFldTe *t, const char *name) {
    int r = readListing(t, name);
    if (r < 0) return r;
    // The decoder reads from the current position, which must start at the beginning. rootAt looks
    // at the bytes directly.
    AbsFile_seek(t->listBuf, 0, ABSFILE_SEEK_SET);
    // Whatever a phone sends before the root element (declaration, byte-order mark, junk) is skipped.
    int at = rootAt(MemBuf_buf(t->listBuf), MemBuf_len(t->listBuf));
    // With no root element found (-1), the whole text goes to the decoder.
    if (at > 0) AbsFile_seek(t->listBuf, at, ABSFILE_SEEK_SET);
    if ((r = ObxFldDec_getBeg(t->dec, t->listBuf)) < 0) Stdout_printf("parser folder list begin fail\n");
    return r;
}

int listBeg(MsFld *f, MsFldItem *item, const char *dir) {
    ObxFldTe *t = self(f);
    int r = take(t);
    if (r < 0) return r;
    Stdout_printf("dirName %s\n", dir ? dir : ".");
    // Emptied first so that an earlier listing cannot come before the new one.
    MemBuf_clear(t->listBuf);
    // A null dir asks with no name at all; only a given dir that cannot be converted is refused.
    const char *name = dir ? phoneName(t, dir, t->cvtBuf, sizeof t->cvtBuf) : nullptr;
    if (dir && !name) return ERR_ARG;
    r = decodeListing(t, name);
    // Runs whether decoding worked or not. It runs before listNext reads the first item, right
    // after ObxFldDec_getBeg.
    dropListing(t);
    return r < 0 ? r : listNext(f, item);
}

// Goes to the parent without creating anything.
int backUp(ObxFldTe *t) { return ObxClt_setPath(t->obx, OBX_SETPATH_BACKUP | OBX_SETPATH_NOCREATE, nullptr, nullptr); }

int cd(MsFld *f, const char *dir) {
    ObxFldTe *t = self(f);
    // A null or empty dir succeeds without taking the link.
    if (!dir || !*dir) return 0;
    int r = take(t);
    if (r < 0) return r;
    Stdout_printf("cd %s\n", dir);
    // The root is where the connection started: back up as often as we went down.
    if (strcmp(dir, "/") == 0 || strcmp(dir, "\\") == 0) {
        // Example: after cd "a" and cd "b", depth is 2 and two back-ups are sent. If one fails,
        // depth keeps the levels still below the root.
        while (t->depth > 0) {
            if ((r = backUp(t)) < 0) return r;
            t->depth--;
        }
        return 0;
    }
    if (strcmp(dir, "..") == 0) {
        // The back-up is sent even at depth 0; only the count is kept from going below zero.
        if ((r = backUp(t)) < 0) return r;
        if (t->depth > 0) t->depth--;
        return 0;
    }
    // Bounds one name at OBXFLDTE_PART bytes of cvtBuf.
    const char *name = phoneName(t, dir, t->cvtBuf, OBXFLDTE_PART);
    if (!name) return ERR_ARG;
    if ((r = ObxClt_setPath(t->obx, OBX_SETPATH_NOCREATE, name, nullptr)) < 0) return r;
    t->depth++;
    return 0;
}

int md(MsFld *f, const char *dir) {
    ObxFldTe *t = self(f);
    if (!dir || !*dir) return ERR_ARG;
    int r = take(t);
    if (r < 0) return r;
    Stdout_printf("md %s\n", dir);
    const char *name = phoneName(t, dir, t->cvtBuf, sizeof t->cvtBuf);
    if (!name) return ERR_ARG;
    // Only a folder that was made was entered: backing up otherwise would leave
    // every later PUT and delete in the parent.
    if ((r = ObxClt_setPath(t->obx, 0, name, nullptr)) < 0) return r;
    return backUp(t);
}

int del(MsFld *f, const char *name) {
    ObxFldTe *t = self(f);
    if (!name || !*name) return ERR_ARG;
    int r = take(t);
    if (r < 0) return r;
    Stdout_printf("del %s\n", name);
    const char *pn = phoneName(t, name, t->cvtBuf, sizeof t->cvtBuf);
    // A PUT with a name and no body, OBEX's delete. ObxFldTe_new installs this for rd too, so
    // folders and files go the same way.
    return pn ? ObxClt_put(t->obx, 0, pn, nullptr) : ERR_ARG;
}

int getFileBeg(MsFld *f, const char *name, int32_t *size) {
    ObxFldTe *t = self(f);
    // Always left at -1, on success too, since the size is not learned here.
    if (size) *size = -1;
    if (!name || !*name) return ERR_ARG;
    int r = take(t);
    if (r < 0) return r;
    const char *pn = phoneName(t, name, t->cvtBuf, sizeof t->cvtBuf);
    return pn ? ObxClt_getBeg(t->obx, nullptr, pn) : ERR_ARG;
}

// Takes no link, only the manager step: getFileBeg must have started the GET.
int readData(MsFld *f, void *buf, int len) {
    ObxFldTe *t = self(f);
    int r = t->itfMng ? ItfMng_exec(t->itfMng, t->itfId) : 0;
    return r < 0 ? r : ObxClt_getData(t->obx, buf, len);
}

// A null name comes back as ERR_ARG through phoneName; an empty one is passed on.
int putFileBeg(MsFld *f, const char *name, int32_t size) {
    ObxFldTe *t = self(f);
    int r = take(t);
    if (r < 0) return r;
    const char *pn = phoneName(t, name, t->cvtBuf, sizeof t->cvtBuf);
    return pn ? ObxClt_putBeg(t->obx, 0, pn, size) : ERR_ARG;
}

// Like readData: continues the PUT that putFileBeg started.
int writeData(MsFld *f, const void *data, int len) {
    ObxFldTe *t = self(f);
    int r = t->itfMng ? ItfMng_exec(t->itfMng, t->itfId) : 0;
    return r < 0 ? r : ObxClt_putData(t->obx, data, len);
}

int putFileEnd(MsFld *f) {
    ObxFldTe *t = self(f);
    int r = t->itfMng ? ItfMng_exec(t->itfMng, t->itfId) : 0;
    return r < 0 ? r : ObxClt_putEnd(t->obx);
}

// Each component of a path converted on its own ("/" kept), bounded by size.
int convertPath(ObxFldTe *t, const char *path, char *out, int size) {
    int used = 0;
    char part[OBXFLDTE_PART], conv[OBXFLDTE_PART];
    for (const char *p = path;;) {
        const char *slash = strchr(p, '/');
        int n = static_cast<int>(slash ? slash - p : strlen(p));
        // A part too long for the local buffers is refused rather than cut.
        if (n >= static_cast<int>(sizeof part)) return ERR_ARG;
        memcpy(part, p, n);
        part[n] = 0;
        int cl = 0;
        if (n) {
            if (t->toPhone(part, conv, sizeof conv) < 0) return ERR_ARG;
            conv[sizeof conv - 1] = 0;
            cl = static_cast<int>(strlen(conv));
        }
        if (used + cl + (slash ? 1 : 0) >= size) return ERR_ARG;
        memcpy(out + used, conv, cl);
        used += cl;
        if (!slash) break;
        out[used++] = '/';
        p = slash + 1;
    }
    out[used] = 0;
    return used;
}

int ren(MsFld *f, const char *from, const char *to) {
    ObxFldTe *t = self(f);
    if (!t->renHook) return ERR_NOTSUPP;
    if (!from || !to || !*from || !*to) return ERR_ARG;
    int r = take(t);
    if (r < 0) return r;
    // Without a converter the hook gets the caller's paths unchanged.
    if (!t->toPhone) return t->renHook(t->obx, from, to);
    // The converted paths live in the terminal's own renFrom and renTo, not in cvtBuf.
    if (convertPath(t, from, t->renFrom, sizeof t->renFrom) < 0 || convertPath(t, to, t->renTo, sizeof t->renTo) < 0)
        return ERR_ARG;
    return t->renHook(t->obx, t->renFrom, t->renTo);
}

// Fills both reserved slots.
int reserved(MsFld *) { return ERR_NOTSUPP; }
} // namespace

ObxFldTe *ObxFldTe_new(void *obj, ItfMng *itfMng, Sock *sock, int linkShared, int mru, int mtu, const void *target,
                       int targetLen, int keepConnId) {
    // With obj given, the terminal is built in the caller's storage, and ObxFldTe_delete will not
    // free it.
    ObxFldTe *t = static_cast<ObxFldTe *>(obj ? obj : malloc(sizeof(ObxFldTe)));
    if (!t) return nullptr;
    memset(t, 0, sizeof *t);
    t->own = obj ? 0 : 1;
    t->obx = ObxClt_new(sock, mru, mtu);
    t->listBuf = newListBuf();
    t->dec = ObxFldDec_new();
    if (!t->obx || !t->listBuf || !t->dec) {
        ObxClt_delete(t->obx);
        if (t->listBuf) MemBuf_delete(t->listBuf);
        ObxFldDec_delete(t->dec);
        if (t->own) free(t);
        return nullptr;
    }
    t->magic = OBXFLDTE_MAGIC;
    t->sock = sock;
    t->linkShared = linkShared;
    t->keepConnId = keepConnId;
    if (target && targetLen > 0) {
        // A longer target is cut to OBXFLDTE_TARGET bytes.
        t->targetLen = targetLen > OBXFLDTE_TARGET ? OBXFLDTE_TARGET : targetLen;
        memcpy(t->target, target, t->targetLen);
    } else {
        t->targetLen = sizeof OBX_FOLDER_BROWSING;
        memcpy(t->target, OBX_FOLDER_BROWSING, t->targetLen);
    }
    MsFld &f = t->fld;
    f.impl = t;
    f.getOpSupp = getOpSupp;
    f.getInfo = getInfo;
    f.listBeg = listBeg;
    f.listNext = listNext;
    f.cd = cd;
    f.md = md;
    f.rd = del;
    f.getFileBeg = getFileBeg;
    f.read = readData;
    f.putFileBeg = putFileBeg;
    f.write = writeData;
    f.putFileEnd = putFileEnd;
    f.del = del;
    f.ren = ren;
    f.rsv1 = reserved;
    f.rsv2 = reserved;
    t->itfMng = itfMng;
    // Registration comes last, once every field read by open and close is set. Without a manager,
    // itfId is -1 and ObxFldTe_delete skips unregistering.
    t->itfId = itfMng ? ItfMng_reg(itfMng, t, open, close) : -1;
    return t;
}

void ObxFldTe_delete(ObxFldTe *fld) {
    if (!fld || fld->magic != OBXFLDTE_MAGIC) return;
    MemBuf_delete(fld->listBuf);
    ObxFldDec_delete(fld->dec);
    ObxClt_delete(fld->obx);
    // Only a link this terminal connected itself is dropped; no DISCONNECT is sent here.
    if (fld->opened && !fld->linkShared) fld->sock->disconnect(fld->sock);
    if (fld->itfMng && fld->itfId >= 0) ItfMng_unreg(fld->itfMng, fld->itfId);
    fld->magic = 0;
    if (fld->own) free(fld);
}

// Both accessors give nullptr for a null terminal.
MsFld *ObxFldTe_toMsFld(ObxFldTe *fld) { return fld ? &fld->fld : nullptr; }
ObxClt *ObxFldTe_getObx(ObxFldTe *fld) { return fld ? fld->obx : nullptr; }
// toPhone converts every name sent to the phone; fromPhone converts every name read from a
// listing. fld must not be null.
void ObxFldTe_setNameCvt(ObxFldTe *fld, ObxNameCvt toPhone, ObxNameCvt fromPhone) {
    fld->toPhone = toPhone;
    fld->fromPhone = fromPhone;
}
// Returns fld so that setters can be chained.
ObxFldTe *ObxFldTe_setRen(ObxFldTe *fld, ObxRenHook renHook) {
    fld->renHook = renHook;
    return fld;
}
ObxFldTe *ObxFldTe_setGetInfo(ObxFldTe *fld, ObxInfoHook infoHook) {
    fld->infoHook = infoHook;
    return fld;
}
