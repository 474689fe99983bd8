// Folder-listing decoder: expat's end-element events fill one entry per
// "folder" or "file" element into a stream of records. Stands on expat and MemBuf.
#include "base/obex/obxflddec.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strutil.h"
#include "base/stdout.h"

struct ObxFldDec {
    XML_Parser parser;
    ObxFldEntry entry;
    int32_t count;
    int32_t parsed;  // a listing was parsed (or failed to): getItem answers from it
    AbsFile *stream; // entries back to back; NULL when none are left
};

namespace {
constexpr int kStreamSize = 74240;

// Attribute spellings tried in order; the first present wins.
const char *const kName[] = {"name", "Name", "NAME", nullptr};
const char *const kSize[] = {"size", "Size", "SIZE", nullptr};
const char *const kModified[] = {"modified", "Modified", "MODIFIED", nullptr};
const char *const kCreated[] = {"created", "Created", "CREATED", nullptr};
const char *const kAccessed[] = {"accessed", "Accessed", "ACCESSED", nullptr};
const char *const kUserPerm[] = {"user-perm", "User-perm", "user-Perm", "User-Perm", "USER-PERM", nullptr};
const char *const kGroupPerm[] = {"group-perm", "Group-perm", "group-Perm", "Group-Perm", "GROUP-PERM", nullptr};
const char *const kOtherPerm[] = {"other-perm", "Other-perm", "other-Perm", "Other-Perm", "OTHER-PERM", nullptr};
const char *const kOwner[] = {"owner", "Owner", "OWNER", nullptr};
const char *const kGroup[] = {"group", "Group", "GROUP", nullptr};
const char *const kType[] = {"type", "Type", "TYPE", nullptr};
const char *const kLang[] = {"xml:lang", "XML:lang", "xml:Lang", "XML:Lang", "XML:LANG", nullptr};

const char *findAttr(const XML_Char **attrs, const char *const *names) {
    for (; *names; ++names)
        for (const XML_Char **a = attrs; a[0]; a += 2)
            if (strcmp(a[0], *names) == 0) return a[1];
    return nullptr;
}

// Copies at most size - 1 bytes, never ending inside a UTF-8 character.
void copyCut(char *dst, int size, const char *src) {
    if (!src) return;
    int n = static_cast<int>(strlen(src));
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    }
    memcpy(dst, src, n);
    dst[n] = 0;
}

int digits(const char *p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return 0;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// Only the full form with its time (YYYYMMDDTHHMMSS) counts; the UTC flag stays 0.
void decodeDate(Iso8601Date *d, const char *text) {
    if (!text || strlen(text) < 15 || (text[8] != 'T' && text[8] != 't')) return;
    d->year = digits(text, 4);
    d->month = digits(text + 4, 2);
    d->day = digits(text + 6, 2);
    d->hour = digits(text + 9, 2);
    d->minute = digits(text + 11, 2);
    d->second = digits(text + 13, 2);
}

void XMLCALL onEnd(void *, const XML_Char *) {}

void XMLCALL onStartEntry(void *ud, const XML_Char *name, const XML_Char **attrs) {
    ObxFldDec *dec = static_cast<ObxFldDec *>(ud);
    bool folder = StrUtil_stricmp(name, "folder") == 0;
    if (!folder && StrUtil_stricmp(name, "file") != 0) return;
    ObxFldEntry &e = dec->entry;
    memset(&e, 0, sizeof e);
    e.type = folder ? OBXFLD_DIR : OBXFLD_FILE;
    copyCut(e.name, sizeof e.name, findAttr(attrs, kName));
    if (const char *s = findAttr(attrs, kSize)) {
        char *end;
        long v = strtol(s, &end, 10);
        e.size = (end != s && v >= 0 && v <= INT32_MAX) ? static_cast<int32_t>(v) : 0;
    }
    decodeDate(&e.modified, findAttr(attrs, kModified));
    decodeDate(&e.created, findAttr(attrs, kCreated));
    decodeDate(&e.accessed, findAttr(attrs, kAccessed));
    copyCut(e.userPerm, sizeof e.userPerm, findAttr(attrs, kUserPerm));
    copyCut(e.groupPerm, sizeof e.groupPerm, findAttr(attrs, kGroupPerm));
    copyCut(e.otherPerm, sizeof e.otherPerm, findAttr(attrs, kOtherPerm));
    copyCut(e.owner, sizeof e.owner, findAttr(attrs, kOwner));
    copyCut(e.group, sizeof e.group, findAttr(attrs, kGroup));
    copyCut(e.mimeType, sizeof e.mimeType, findAttr(attrs, kType));
    copyCut(e.lang, sizeof e.lang, findAttr(attrs, kLang));
    AbsFile_write(dec->stream, &e, sizeof e);
    memset(&e, 0, sizeof e);
    dec->count++;
}
} // namespace

ObxFldDec *ObxFldDec_new(void) { return static_cast<ObxFldDec *>(calloc(1, sizeof(ObxFldDec))); }

void ObxFldDec_delete(ObxFldDec *dec) {
    if (!dec) return;
    if (dec->stream) MemBuf_delete(dec->stream);
    free(dec);
}

int ObxFldDec_getBeg(ObxFldDec *dec, AbsFile *src) {
    if (!dec || !src) return ERR_ARG;
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p) {
        Stdout_printf("xml parser create error!\n");
        return ERR_SYSTEM;
    }
    // Listings come from the phone: no external entity or DTD is ever read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    memset(&dec->entry, 0, sizeof dec->entry);
    dec->count = 0;
    if (dec->stream) MemBuf_delete(dec->stream);
    dec->stream = MemBuf_new(kStreamSize, 0);
    if (!dec->stream) {
        XML_ParserFree(p);
        return ERR_NOMEM;
    }
    MemBuf_ctrlDoubleExpand(dec->stream, 1);
    dec->parser = p;
    XML_SetUserData(p, dec);
    // Entries are empty elements: every attribute is there when the element
    // opens, so the entry is taken then (one event instead of keeping the
    // attributes until it ends).
    XML_SetElementHandler(p, onStartEntry, onEnd);
    Stdout_printf("xml parse begin, offset=%ld!\n", static_cast<long>(AbsFile_tell(src)));
    bool ok = true;
    for (;;) {
        void *buf = XML_GetBuffer(p, 4096);
        if (!buf) {
            ok = false;
            break;
        }
        int n = AbsFile_read(src, buf, 4096);
        if (n < 0) n = 0;
        bool last = n < 4096;
        if (XML_ParseBuffer(p, n, last) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (last) break;
    }
    XML_ParserFree(p);
    dec->parser = nullptr;
    dec->parsed = 1;
    if (!ok) {
        Stdout_printf("xml parse error, offset=%ld!\n", static_cast<long>(AbsFile_tell(src)));
        // Nothing decoded before the error is handed out.
        MemBuf_delete(dec->stream);
        dec->stream = nullptr;
        dec->count = 0;
        return ERR_PARSE;
    }
    AbsFile_seek(dec->stream, 0, ABSFILE_SEEK_SET);
    return 0;
}

int ObxFldDec_getItem(ObxFldDec *dec, ObxFldEntry *out) {
    if (!dec || !out) return ERR_ARG;
    if (!dec->stream) return dec->parsed ? 0 : ERR_NOTOPEN;
    if (AbsFile_read(dec->stream, out, sizeof *out) == static_cast<int>(sizeof *out)) return 1;
    MemBuf_delete(dec->stream);
    dec->stream = nullptr;
    return 0;
}
