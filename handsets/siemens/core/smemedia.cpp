// SmeMedia: the Siemens stores' OBEX connection, listings and names.
// Stands on BfbTe, ObxClt, the folder clients, the listing decoder, SmeUtil and the log.
#include "handsets/siemens/core/smemedia.h"

#include <string.h>

#include <string>

#include "base/csutil.h"
#include "base/membuf.h"
#include "base/obex/obxfldclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "handsets/siemens/core/smestore.h"
#include "handsets/siemens/core/smeutil.h"
#include "msoth/kit/storekit.h"

// Passed with its length 16 to ObxFldClt_connExt in SmeMedia_open, so every session either store
// opens is a connection to this target.
const uint8_t SME_FS_TARGET[16] = {0x6B, 0x01, 0xCB, 0x31, 0x41, 0x06, 0x11, 0xD4,
                                   0x9A, 0x77, 0x00, 0x50, 0xDA, 0x3F, 0x47, 0x1F};

namespace {
// kMru and kMtu go to ObxClt_new for each new session; kBufSize is the starting size of each
// memory buffer made in this file: the listing, read, count and replace buffers.
const int kMru = 16390, kMtu = 500, kBufSize = 4096;

// Frees the OBEX client and the BFB link without sending any disconnect (callers do that first),
// then clears the pointers and both flags. Cleared pointers let SmeMedia_free and a later
// SmeMedia_open see that nothing is left; a cleared atList makes the next listing step enter its
// folder again.
void teardown(SmeMedia *m) {
    ObxClt_delete(m->obx);
    BfbTe_delete(m->bfb);
    m->obx = nullptr;
    m->bfb = nullptr;
    m->opened = 0;
    m->atList = 0;
}

// The first of two results that is a link fault, else 0. A refused disconnect that is not a fault
// is not reported: d = a refusal and b = 0 gives 0; d and b both faults gives d.
int firstFault(int a, int b) {
    if (NetUtil_isFaultErr(a)) return a;
    return NetUtil_isFaultErr(b) ? b : 0;
}
} // namespace

// Each call swaps in an empty buffer of kBufSize, so the content of an earlier read is gone once a
// new read starts.
int SmeMedia_newBuf(AbsFile **buf) { return SmeStore_newBuf(buf, kBufSize); }

// Everything is zeroed first, so SmeMedia_free can run on a half-made struct. If the decoder or
// the listing buffer cannot be made, free finds the missing one as null, and ERR_NOMEM is
// returned.
int SmeMedia_init(SmeMedia *m, AtTe *atTe, int keepConnId, int useSmeNames) {
    memset(m, 0, sizeof *m);
    m->atTe = atTe;
    m->keepConnId = keepConnId;
    m->useSmeNames = useSmeNames;
    m->dec = ObxFldDec_new();
    if (!m->dec || SmeMedia_newBuf(&m->listBuf) < 0) {
        SmeMedia_free(m);
        return ERR_NOMEM;
    }
    return 0;
}

// An open session is disconnected first. Only then are the objects, the decoder and whichever of
// the three buffers exist freed, and every pointer is nulled.
void SmeMedia_free(SmeMedia *m) {
    if (m->opened) SmeMedia_close(m);
    teardown(m);
    ObxFldDec_delete(m->dec);
    for (AbsFile *b : {m->listBuf, m->readBuf, m->writeBuf})
        if (b) MemBuf_delete(b);
    m->dec = nullptr;
    m->listBuf = m->readBuf = m->writeBuf = nullptr;
}

int SmeMedia_open(SmeMedia *m) {
    // A session a link fault ended is opened again rather than kept "open".
    if (m->opened && !ObxClt_isConnected(m->obx)) SmeMedia_close(m);
    // Past the check above, an open session has a live link. If the half-done request cannot be
    // settled, the session is closed and rebuilt below rather than reused.
    if (m->opened) {
        // A request an earlier call gave up half way is finished first.
        if (ObxClt_settle(m->obx) >= 0) return 0;
        SmeMedia_close(m);
    }
    // A new BFB link for each session. Any failure below frees it again, so a failed open leaves
    // opened at 0 and no objects behind.
    m->bfb = BfbTe_new(m->atTe);
    if (!m->bfb) return ERR_NOMEM;
    Sock *s = BfbTe_toSock(m->bfb);
    // On failure no OBEX client exists yet, so only the link is freed.
    int r = s->connect(s, 0, 0, 0);
    if (r < 0) {
        teardown(m);
        return r;
    }
    m->obx = ObxClt_new(s, kMru, kMtu);
    // If ObxClt_new failed, r becomes ERR_NOMEM and neither the connect nor the cd is tried.
    r = m->obx ? ObxFldClt_connExt(m->obx, SME_FS_TARGET, 16, m->keepConnId) : ERR_NOMEM;
    // Every new session starts at the root, since SmeMedia_enter walks each path from there.
    if (r >= 0) r = ObxFldClt_cd(m->obx, "/", 0);
    // Cleanup sends an OBEX disconnect only when a client exists, then the socket disconnect.
    // Their results are ignored, and the caller gets the error that stopped the open.
    if (r < 0) {
        if (m->obx) ObxFldClt_disc(m->obx);
        s->disconnect(s);
        teardown(m);
        return r;
    }
    m->opened = 1;
    return 0;
}

// Returns 0 with no request when nothing is open, so leaveStore and SmeMedia_free can call it at
// any time.
int SmeMedia_close(SmeMedia *m) {
    if (!m->opened) return 0;
    // Over a link that is no longer connected, the OBEX disconnect is skipped and counts as 0. The
    // socket disconnect is always sent.
    int d = ObxClt_isConnected(m->obx) ? ObxFldClt_disc(m->obx) : 0;
    Sock *s = BfbTe_toSock(m->bfb);
    int b = s->disconnect(s);
    // The objects of a dead link are of no further use: a later operation
    // starts over with new ones.
    teardown(m);
    return firstFault(d, b);
}

// Checks come before any request. Without useSmeNames the name is copied as it is: one of 257
// bytes fits with its terminator, one of 258 gives ERR_ARG. With useSmeNames the conversion must
// fit in SMEMEDIA_NAME bytes.
int SmeMedia_phoneName(const SmeMedia *m, const char *name, char *out) {
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || !strcmp(name, ".") || !strcmp(name, ".."))
        return ERR_ARG;
    if (m->useSmeNames) return SmeUtil_utf8ToSme(name, out, SMEMEDIA_NAME) < 0 ? ERR_ARG : 0;
    if (strlen(name) >= SMEMEDIA_NAME) return ERR_ARG;
    strcpy(out, name);
    return 0;
}

// The check of SmeMedia_phoneName in reverse, bounded by the caller's size.
int SmeMedia_localName(const SmeMedia *m, const char *name, char *out, int size) {
    if (m->useSmeNames) return SmeUtil_smeToUtf8(name, out, size) < 0 ? ERR_ARG : 0;
    if ((int)strlen(name) >= size) return ERR_ARG;
    strcpy(out, name);
    return 0;
}

// Empty components are skipped, so a NULL or "" path enters nothing and returns 0. For
// "Pictures/Camera": "Pictures" ends at the slash, at becomes 9; then find gives npos, slash
// becomes 15, "Camera" is entered and at = 16 ends the loop. A bad component stops the walk with
// ERR_ARG, leaving the session in the folders already entered.
int SmeMedia_enter(SmeMedia *m, const char *path, int create) {
    std::string p = path ? path : "";
    size_t at = 0;
    while (at <= p.size()) {
        size_t slash = p.find('/', at);
        if (slash == std::string::npos) slash = p.size();
        std::string part = p.substr(at, slash - at);
        at = slash + 1;
        if (part.empty()) continue;
        char phone[SMEMEDIA_NAME];
        if (SmeMedia_phoneName(m, part.c_str(), phone) < 0) return ERR_ARG;
        int r = ObxFldClt_cd(m->obx, phone, create);
        if (r < 0) return r;
    }
    return 0;
}

// The buffer is rewound after the DIR so the decoder starts reading at the start of the listing.
int SmeMedia_readList(ObxClt *obx, AbsFile *buf, ObxFldDec *dec) {
    MemBuf_clear(buf);
    int r = ObxFldClt_dir(obx, nullptr, buf);
    if (r < 0) return r;
    AbsFile_seek(buf, 0, ABSFILE_SEEK_SET);
    r = ObxFldDec_getBeg(dec, buf);
    if (r < 0) Stdout_printf("parser folder list begin fail\n");
    return r;
}

namespace {
// Folders, names that cannot be turned back into UTF-8 and names the filter refuses are all passed
// over. *format is written only for a kept file. A decoder error is logged and returned; 0 means
// the listing is done.
int nextFile(SmeMedia *m, ObxFldDec *dec, SmeMediaFilter keep, ObxFldEntry *e, int *format) {
    for (;;) {
        int r = ObxFldDec_getItem(dec, e);
        if (r < 0) Stdout_printf("parser folder list item fail (ret=%d)\n", r);
        if (r <= 0) return r;
        if (e->type != OBXFLD_FILE) continue;
        char local[SMEMEDIA_NAME];
        if (SmeMedia_localName(m, e->name, local, sizeof local) < 0) continue;
        int f = 0;
        if (keep(local, &f)) {
            *format = f;
            return 1;
        }
    }
}
} // namespace

int SmeMedia_listBeg(SmeMedia *m) { return SmeMedia_readList(m->obx, m->listBuf, m->dec); }

// Walks the decoder that SmeMedia_listBeg started, so successive calls go on through the same
// listing.
int SmeMedia_listNext(SmeMedia *m, SmeMediaFilter keep, ObxFldEntry *e, int *format) {
    return nextFile(m, m->dec, keep, e, format);
}

// A buffer and decoder of its own: a listing being walked goes on after it.
int SmeMedia_count(SmeMedia *m, SmeMediaFilter keep) {
    // If either allocation fails, r is ERR_NOMEM and the counting loop never runs; whatever was
    // made is still freed.
    AbsFile *buf = MemBuf_new(kBufSize, 0);
    ObxFldDec *dec = ObxFldDec_new();
    int r = buf && dec ? SmeMedia_readList(m->obx, buf, dec) : ERR_NOMEM;
    ObxFldEntry e;
    int n = 0, f = 0;
    while (r >= 0 && (r = nextFile(m, dec, keep, &e, &f)) == 1) ++n;
    ObxFldDec_delete(dec);
    if (buf) MemBuf_delete(buf);
    // With three kept files, the loop stops when nextFile returns 0, and n = 3 is returned.
    return r < 0 ? r : n;
}

int SmeMedia_get(SmeMedia *m, const char *name, AbsFile *sink) {
    char phone[SMEMEDIA_NAME];
    if (SmeMedia_phoneName(m, name, phone) < 0) return ERR_ARG;
    // The name is converted and checked before anything is sent, so a bad name gives ERR_ARG
    // without any request.
    return ObxClt_get(m->obx, nullptr, phone, sink);
}

int SmeMedia_put(SmeMedia *m, const char *name, AbsFile *src) {
    char phone[SMEMEDIA_NAME];
    if (SmeMedia_phoneName(m, name, phone) < 0) return ERR_ARG;
    return ObxClt_put(m->obx, 0, phone, src);
}

int SmeMedia_replace(SmeMedia *m, const char *name, AbsFile *src) {
    char phone[SMEMEDIA_NAME];
    if (SmeMedia_phoneName(m, name, phone) < 0) return ERR_ARG;
    // The old content is held in memory so that a refused put can write it back.
    AbsFile *old = MemBuf_new(kBufSize, 0);
    if (!old) return ERR_NOMEM;
    // A link fault ends the replace at once. Any other GET failure, such as a file that is not
    // there, means there is nothing to delete or restore.
    int had = ObxClt_get(m->obx, nullptr, phone, old);
    if (NetUtil_isFaultErr(had)) {
        MemBuf_delete(old);
        return had;
    }
    if (had >= 0) {
        // Deleting before the put; a refused delete that is not a link fault is ignored.
        int d = ObxClt_put(m->obx, 0, phone, nullptr);
        if (NetUtil_isFaultErr(d)) {
            MemBuf_delete(old);
            return d;
        }
    }
    int r = ObxClt_put(m->obx, 0, phone, src);
    // The old file is restored only when it existed and the put was refused without a link fault.
    // The restore's own result is ignored, and the put's refusal is returned.
    if (r < 0 && had >= 0 && !NetUtil_isFaultErr(r)) {
        Stdout_printf("SmeMedia: put of %s refused (%d), the old file put back\n", name, r);
        AbsFile_seek(old, 0, ABSFILE_SEEK_SET);
        ObxClt_put(m->obx, 0, phone, old);
    }
    MemBuf_delete(old);
    return r;
}

int SmeMedia_fail(SmeMedia *m, int r) {
    // Any other failure closes here. A link fault leaves the session as it is: SmeMedia_open finds
    // it disconnected and closes it before opening anew.
    if (r < 0 && !NetUtil_isFaultErr(r)) SmeMedia_close(m);
    return r;
}

// Paths are walked from the root: a session already open (a listing between
// its steps) may stand in another folder.
int SmeMedia_openIn(SmeMedia *m, const char *dir, int create) {
    // SmeMedia_open keeps a live, settled session where it stands, which may be a listing's
    // folder, so such a session is taken back to the root. A new session is already at the root.
    // atList is cleared because the session leaves the listing's folder.
    bool wasOpen = m->opened && ObxClt_isConnected(m->obx);
    m->atList = 0;
    int r = SmeMedia_open(m);
    if (r >= 0 && wasOpen && m->opened) r = ObxFldClt_cd(m->obx, "/", 0);
    if (r >= 0) r = SmeMedia_enter(m, dir, create);
    return SmeMedia_fail(m, r);
}

// The folder listing is read at the first step; later steps walk on through
// it, back in the folder over a new session when the link was taken between
// two steps (by another interface, or by another operation of the store).
int SmeMedia_listStep(SmeMedia *m, const char *dir, int create, int first, SmeMediaFilter keep, const char *what,
                      int infoOnly, char *name, int32_t *format, int32_t *size) {
    // A walk that has ended gives the same answer again, as the header states: 0 after its end,
    // its failure after a failure.
    if (!first && m->listing != SMELIST_ON) return SmeList_over(m->listing);
    int r;
    if (first) {
        // A failure to start a walk is recorded in listing, so later non-first steps repeat it.
        if ((r = SmeMedia_openIn(m, dir, create)) < 0) return SmeList_end(&m->listing, r);
        if ((r = SmeMedia_listBeg(m)) < 0) return SmeList_end(&m->listing, SmeMedia_fail(m, r));
        m->listing = SMELIST_ON;
        m->atList = 1;
    } else if (!m->atList || !m->opened || !ObxClt_isConnected(m->obx)) {
        if ((r = SmeMedia_openIn(m, dir, create)) < 0) return r;
        m->atList = 1;
    }
    // A new readBuf for each step; the previous step's content is freed.
    if (SmeMedia_newBuf(&m->readBuf) < 0) return ERR_NOMEM;
    ObxFldEntry e;
    int f = 0;
    while ((r = SmeMedia_listNext(m, keep, &e, &f)) == 1) {
        Stdout_printf("%s file=%s, format=%08x\n", what, e.name, f);
        int32_t n = -1;
        if (!infoOnly) {
            // The GET uses the name as listed, already in the phone's form.
            r = ObxClt_get(m->obx, nullptr, e.name, m->readBuf);
            if (r < 0) return SmeList_end(&m->listing, SmeMedia_fail(m, r));
            // An empty file is passed over, and the loop moves on to the next kept entry.
            if ((n = MemBuf_len(m->readBuf)) == 0) continue;
            AbsFile_seek(m->readBuf, 0, ABSFILE_SEEK_SET);
        }
        char local[SMEMEDIA_NAME];
        SmeMedia_localName(m, e.name, local, sizeof local);
        // nextFile already checked this name converts, so the result is not checked here. name is
        // zeroed over its 128 bytes before the UTF-8 copy.
        memset(name, 0, 128);
        CsUtil_copyUtf8(local, name, 128);
        *format = f;
        *size = n;
        return 1;
    }
    // The end (0) or the error is recorded in listing. An error also goes through SmeMedia_fail; a
    // clean end closes the session.
    SmeList_end(&m->listing, r);
    if (r < 0) return SmeMedia_fail(m, r);
    SmeMedia_close(m);
    return 0;
}

int SmeMedia_countIn(SmeMedia *m, const char *dir, int create, SmeMediaFilter keep) {
    int r = SmeMedia_openIn(m, dir, create);
    if (r < 0) return r;
    r = SmeMedia_count(m, keep);
    if (r < 0) return SmeMedia_fail(m, r);
    SmeMedia_close(m);
    return r;
}

// The buffer is made before connecting, so running out of memory sends no request. The session is
// closed before the buffer is rewound, and the length is returned.
int SmeMedia_readFile(SmeMedia *m, const char *dir, int create, const char *name) {
    int r = SmeMedia_newBuf(&m->readBuf);
    if (r >= 0) r = SmeMedia_openIn(m, dir, create);
    if (r < 0) return r;
    r = SmeMedia_get(m, name, m->readBuf);
    if (r < 0) return SmeMedia_fail(m, r);
    SmeMedia_close(m);
    AbsFile_seek(m->readBuf, 0, ABSFILE_SEEK_SET);
    return MemBuf_len(m->readBuf);
}

// writeBuf must already hold the content; SmeMedia_writePending is the caller that frees it
// afterwards.
int SmeMedia_writeFile(SmeMedia *m, const char *dir, int create, const char *name) {
    int r = SmeMedia_openIn(m, dir, create);
    if (r < 0) return r;
    AbsFile_seek(m->writeBuf, 0, ABSFILE_SEEK_SET);
    r = SmeMedia_replace(m, name, m->writeBuf);
    if (r < 0) return SmeMedia_fail(m, r);
    SmeMedia_close(m);
    return 0;
}

// A PUT with no body is the delete.
int SmeMedia_deleteFile(SmeMedia *m, const char *dir, int create, const char *name) {
    int r = SmeMedia_openIn(m, dir, create);
    if (r < 0) return r;
    r = SmeMedia_put(m, name, nullptr);
    if (r < 0) return SmeMedia_fail(m, r);
    SmeMedia_close(m);
    return 0;
}

namespace {
int enterStore(void *) { return 0; }
// When the manager hands the link to another user, the session is closed. listing, listBuf and dec
// stay, so a walk goes on afterwards.
int leaveStore(void *media) { return SmeMedia_close(static_cast<SmeMedia *>(media)); }
} // namespace

int SmeMedia_register(SmeMedia *m, ItfMng *mng, int32_t *itfId) {
    return StoreKit_register(mng, m, enterStore, leaveStore, itfId);
}

int SmeMedia_recount(SmeMedia *m, ItfMng *mng, int32_t itfId, const char *dir, int create, SmeMediaFilter keep,
                     int32_t *refresh, int32_t *count) {
    // With refresh clear, *count is left as it is and the link is not taken. On failure refresh
    // stays set, so the next call counts again.
    if (!*refresh) return 0;
    int r = ItfMng_exec(mng, itfId);
    if (r >= 0) r = SmeMedia_countIn(m, dir, create, keep);
    if (r < 0) return r;
    *count = r;
    *refresh = 0;
    return 0;
}

int SmeMedia_writePending(SmeMedia *m, ItfMng *mng, int32_t itfId, const char *dir, int create, const char *name) {
    int r = ItfMng_exec(mng, itfId);
    if (r >= 0) r = SmeMedia_writeFile(m, dir, create, name);
    // The buffer is freed whatever the result, so a failed write is not kept to be retried.
    MemBuf_delete(m->writeBuf);
    m->writeBuf = nullptr;
    return r < 0 ? r : 0;
}
