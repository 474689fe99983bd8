// Folder-listing decoder: expat's element events fill one entry per "folder"
// or "file" element into a stream of packed records. Stands on expat and MemBuf.
#include "base/obex/obxflddec.h"

#include <expat.h>

#include <cstddef>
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
    AbsFile *stream; // entries packed back to back; NULL when none are left
    int32_t at;      // where getItem reads the next one
    int32_t failed;  // the stream could not take an entry: the listing is not whole
};

namespace {
constexpr int kStreamSize = 74240;

// An entry is kept packed: two bytes of field bits (bit 0: a folder), then
// only the fields that are set, a text as a length byte and its bytes. A
// bare entry costs two bytes instead of a whole record, so a listing held
// here takes no more room than its XML text did.
struct Field {
    size_t at, size;
    bool text;
};
const Field kFields[] = {
    {offsetof(ObxFldEntry, name), sizeof(ObxFldEntry::name), true},
    {offsetof(ObxFldEntry, size), sizeof(ObxFldEntry::size), false},
    {offsetof(ObxFldEntry, modified), sizeof(ObxFldEntry::modified), false},
    {offsetof(ObxFldEntry, created), sizeof(ObxFldEntry::created), false},
    {offsetof(ObxFldEntry, accessed), sizeof(ObxFldEntry::accessed), false},
    {offsetof(ObxFldEntry, userPerm), sizeof(ObxFldEntry::userPerm), true},
    {offsetof(ObxFldEntry, groupPerm), sizeof(ObxFldEntry::groupPerm), true},
    {offsetof(ObxFldEntry, otherPerm), sizeof(ObxFldEntry::otherPerm), true},
    {offsetof(ObxFldEntry, owner), sizeof(ObxFldEntry::owner), true},
    {offsetof(ObxFldEntry, group), sizeof(ObxFldEntry::group), true},
    {offsetof(ObxFldEntry, mimeType), sizeof(ObxFldEntry::mimeType), true},
    {offsetof(ObxFldEntry, lang), sizeof(ObxFldEntry::lang), true},
};
static_assert(sizeof(ObxFldEntry::name) <= 256, "a text's length fits its length byte");

bool isSet(const uint8_t *p, const Field &f) {
    if (f.text) return p[0] != 0;
    for (size_t i = 0; i < f.size; ++i)
        if (p[i]) return true;
    return false;
}

// The packed form of e into out (room for a whole entry and the bits); its length.
int pack(const ObxFldEntry &e, uint8_t *out) {
    const uint8_t *base = reinterpret_cast<const uint8_t *>(&e);
    unsigned bits = e.type == OBXFLD_DIR ? 1 : 0;
    int n = 2;
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
        const Field &f = kFields[i];
        const uint8_t *p = base + f.at;
        if (!isSet(p, f)) continue;
        bits |= 2u << i;
        if (f.text) {
            size_t len = strnlen(reinterpret_cast<const char *>(p), f.size - 1);
            out[n++] = static_cast<uint8_t>(len);
            memcpy(out + n, p, len);
            n += static_cast<int>(len);
        } else {
            memcpy(out + n, p, f.size);
            n += static_cast<int>(f.size);
        }
    }
    out[0] = static_cast<uint8_t>(bits);
    out[1] = static_cast<uint8_t>(bits >> 8);
    return n;
}

// Unpacks the entry at *at of len bytes into e; false when it is cut short.
bool unpack(const uint8_t *data, int len, int32_t *at, ObxFldEntry *e) {
    int n = *at;
    if (n + 2 > len) return false;
    unsigned bits = data[n] | (data[n + 1] << 8);
    n += 2;
    memset(e, 0, sizeof *e);
    e->type = (bits & 1) ? OBXFLD_DIR : OBXFLD_FILE;
    uint8_t *base = reinterpret_cast<uint8_t *>(e);
    for (size_t i = 0; i < sizeof kFields / sizeof kFields[0]; ++i) {
        const Field &f = kFields[i];
        if (!(bits & (2u << i))) continue;
        size_t size = f.size;
        if (f.text) {
            if (n + 1 > len) return false;
            size = data[n++];
            if (size >= f.size) return false;
        }
        if (n + static_cast<int>(size) > len) return false;
        memcpy(base + f.at, data + n, size);
        n += static_cast<int>(size);
    }
    *at = n;
    return true;
}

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
    const char *entryName = findAttr(attrs, kName);
    if (entryName && strlen(entryName) >= sizeof e.name) {
        // Cut short, the name would stand for another file.
        Stdout_printf("folder listing: entry left out, its name of %d bytes is too long (%.40s...)\n",
                      static_cast<int>(strlen(entryName)), entryName);
        return;
    }
    copyCut(e.name, sizeof e.name, entryName);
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
    uint8_t packed[sizeof(ObxFldEntry) + 2];
    int n = pack(e, packed);
    memset(&e, 0, sizeof e);
    if (AbsFile_write(dec->stream, packed, n) != n) {
        // An entry left out would make a short listing look whole.
        dec->failed = 1;
        XML_StopParser(dec->parser, XML_FALSE);
        return;
    }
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
    dec->at = 0;
    dec->failed = 0;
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
    if (!ok || dec->failed) {
        if (dec->failed)
            Stdout_printf("xml listing of %ld entries and more: out of memory\n", static_cast<long>(dec->count));
        else
            Stdout_printf("xml parse error, offset=%ld!\n", static_cast<long>(AbsFile_tell(src)));
        // Nothing decoded before the error is handed out.
        MemBuf_delete(dec->stream);
        dec->stream = nullptr;
        dec->count = 0;
        return dec->failed ? ERR_NOMEM : ERR_PARSE;
    }
    return 0;
}

int ObxFldDec_getItem(ObxFldDec *dec, ObxFldEntry *out) {
    if (!dec || !out) return ERR_ARG;
    if (!dec->stream) return dec->parsed ? 0 : ERR_NOTOPEN;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(MemBuf_buf(dec->stream));
    if (unpack(data, MemBuf_len(dec->stream), &dec->at, out)) return 1;
    memset(out, 0, sizeof *out);
    MemBuf_delete(dec->stream);
    dec->stream = nullptr;
    return 0;
}
