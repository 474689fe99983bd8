// What the Nokia plug-ins' interfaces share: the plug-in state the block's
// scratch area points to, result mapping, texts between UTF-8 and the phone's
// UCS-2, and the temporary files. Stands on NokiaCore's contract (nkcore.h).
#include "handsets/nokia/nkutil.h"

#include <ctype.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>


// Ten fixed names with no folder part, so each one resolves against the process's current folder;
// the count must stay equal to the extern declaration's [10].
const char *const kNkTmpNames[10] = {"rpbtemp.tmp",  "tpbtemp.tmp", "rcardtemp.tmp", "tcardtemp.tmp",
                                     "rgrptemp.tmp", "tgrptemp.tmp", "rlogo.tmp",     "tlogo.tmp",
                                     "rtone.tmp",    "ttone.tmp"};

// A null block, an empty scratch pointer, or a state whose block field names another block all
// give null, so a state is only handed back to the block it was set for.
NkPlugState *NkUtil_state(NkConnBlock *block) {
    if (!block) return nullptr;
    NkPlugState *st = nullptr;
    // memcpy, not a cast, because the scratch bytes need not be aligned for a pointer.
    memcpy(&st, block->scratch.bytes, sizeof st);
    return st && st->block == block ? st : nullptr;
}

// Storing nullptr clears the link; a null block is ignored.
void NkUtil_setState(NkConnBlock *block, NkPlugState *st) {
    if (block) memcpy(block->scratch.bytes, &st, sizeof st);
}

NkPlugState *NkUtil_stateOf(const void *itf) { return NkUtil_state(NkUtil_blockOf(itf)); }

// The raw phone result is kept before conversion, so a caller can still read it after getting only
// the system code.
int NkUtil_map(NkConnBlock *block, int result) {
    if (block) block->lastResult = result;
    return NkResult_toErr(result);
}

// The list ends at its first zero or after NK_MAX_FEATURES entries, so code 0 is never found;
// block must not be null.
bool NkUtil_hasFeature(const NkConnBlock *block, int code) {
    const int32_t *f = block->link.modelInfo.features;
    for (int i = 0; i < NK_MAX_FEATURES && f[i]; i++)
        if (f[i] == code) return true;
    return false;
}

// codes must be a non-null, null-terminated array; each match is exact and case-sensitive.
bool NkUtil_codeIn(const NkConnBlock *block, const char *const *codes) {
    for (; *codes; codes++)
        if (strcmp(block->link.productCode, *codes) == 0) return true;
    return false;
}

void NkUtil_localTime(NkDateTime *dt) {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // Zeroing first leaves any field not set below at 0.
    memset(dt, 0, sizeof *dt);
    int year = tm.tm_year + 1900;
    // Two-digit years are widened: 5 becomes 2005, 95 becomes 1995; years from 100 up pass
    // unchanged.
    if (year < 100) year += year <= 90 ? 2000 : 1900;
    dt->year = year;
    dt->month = tm.tm_mon + 1;
    dt->day = tm.tm_mday;
    dt->hour = tm.tm_hour;
    dt->minute = tm.tm_min;
    dt->second = tm.tm_sec;
}

// Everything else is dropped without a trace, e.g. " +44 (0)20-1" gives "+440201", while "1+2"
// gives "12" because the plus is kept only while nothing has been kept yet; the output stops at
// size - 1 characters, and a size of 0 writes nothing.
void NkUtil_cleanNumber(const char *in, char *out, int size) {
    int n = 0;
    for (const char *p = in; p && *p && n < size - 1; p++) {
        char c = *p;
        bool keep = isdigit((unsigned char)c) || c == '*' || c == '#' || c == 'p' || c == 'w' || c == 'P' ||
                    c == 'W' || (c == '+' && n == 0);
        if (keep) out[n++] = c;
    }
    if (size > 0) out[n] = 0;
}

void NkUtil_trimLeft(char *text) {
    size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t') i++;
    // memmove because source and target overlap; the + 1 carries the terminator.
    if (i) memmove(text, text + i, strlen(text + i) + 1);
}

int NkUtil_sniff(const uint8_t *data, int len) {
    // Inputs of two bytes or fewer are never typed, even "BM".
    if (!data || len <= 2) return NK_FILE_OTHER;
    struct Magic {
        int at;
        const char *bytes;
        int n;
        int type;
    };
    // Checked in order, first match wins; PNG sits at offset 1, and memcmp lets the WBMP entry
    // compare its two zero bytes.
    static const Magic kMagic[] = {
        {0, "BM", 2, NK_FILE_BMP},         {0, "GIF", 3, NK_FILE_GIF}, {0, "\0\0", 2, NK_FILE_WBMP},
        {1, "PNG", 3, NK_FILE_PNG},        {0, "\xFF\xD8", 2, NK_FILE_JPEG},
        {0, "MThd", 4, NK_FILE_MIDI},
    };
    for (const Magic &m : kMagic)
        if (len >= m.at + m.n && memcmp(data + m.at, m.bytes, m.n) == 0) return m.type;
    return NK_FILE_OTHER;
}

// The records hold UCS-2 in host order, one unit a character.
int NkUtil_toUtf8(const uint16_t *ucs2, char *out, int size) {
    // Units of 0x800 and above take three bytes, e.g. 0xE9 gives C3 A9 and 0x20AC gives E2 82 AC;
    // with size 4, "aé€" yields "aé" and returns 3, the bytes without the terminator.
    if (!out || size <= 0) return 0;
    int n = 0;
    for (const uint16_t *p = ucs2; p && *p; p++) {
        unsigned c = *p;
        char b[3];
        int k = 0;
        if (c < 0x80) {
            b[k++] = (char)c;
        } else if (c < 0x800) {
            b[k++] = (char)(0xC0 | c >> 6);
            b[k++] = (char)(0x80 | (c & 0x3F));
        } else {
            b[k++] = (char)(0xE0 | c >> 12);
            b[k++] = (char)(0x80 | (c >> 6 & 0x3F));
            b[k++] = (char)(0x80 | (c & 0x3F));
        }
        if (n + k > size - 1) break; // whole characters only
        memcpy(out + n, b, (size_t)k);
        n += k;
    }
    out[n] = 0;
    return n;
}

// The lead byte's high bits give the count of continuation bytes, e.g. C3 A9 gives 0xE9; a stray
// continuation or a lead of F8 and up gives more = -1.
int NkUtil_toUcs2(const char *utf8, uint16_t *out, int units) {
    if (!out || units <= 0) return 0;
    int n = 0;
    const unsigned char *p = (const unsigned char *)utf8;
    while (p && *p && n < units - 1) {
        unsigned c = *p;
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        unsigned v = more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : more == 3 ? c & 0x07 : c;
        p++;
        bool ok = more >= 0;
        for (int i = 0; ok && i < more; i++, p++) {
            // A bad continuation (including the terminator) stops the sequence without consuming
            // that byte, so it is read again as the next lead and the loop never passes the end.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            v = v << 6 | (*p & 0x3F);
        }
        // Beyond the BMP and broken sequences: a placeholder the phone shows.
        out[n++] = ok && v <= 0xFFFF ? (uint16_t)v : (uint16_t)'?';
    }
    out[n] = 0;
    return n;
}

// When the cut falls inside a sequence it steps back to that sequence's lead byte: "aé" (61 C3 A9)
// with size 3 gives "a"; a text that fits whole is copied unchanged.
void NkUtil_cutUtf8(char *out, int size, const char *in) {
    if (!out || size <= 0) return;
    size_t len = in ? strlen(in) : 0;
    size_t n = len < (size_t)size - 1 ? len : (size_t)size - 1;
    while (n > 0 && n < len && (in[n] & 0xC0) == 0x80) n--;
    if (n) memcpy(out, in, n);
    out[n] = 0;
}

// Counts every byte that is not a continuation, so each lead byte counts once, even in a broken
// sequence.
int NkUtil_chars(const char *utf8) {
    int n = 0;
    for (const unsigned char *p = (const unsigned char *)utf8; p && *p; p++) n += (*p & 0xC0) != 0x80;
    return n;
}

int NkTmp_openWrite(NkTmp *t) {
    // Closing and unlinking first lets O_EXCL succeed for a name left over from before.
    NkTmp_remove(t);
    int fd = open(t->name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return ERR_FILE;
    t->f = fdopen(fd, "wb");
    // The descriptor is closed here because no stream took it over.
    if (!t->f) {
        close(fd);
        return ERR_FILE;
    }
    return 0;
}

int NkTmp_openRead(NkTmp *t) {
    NkTmp_close(t);
    int fd = open(t->name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ERR_FILE;
    t->f = fdopen(fd, "rb");
    if (!t->f) {
        close(fd);
        return ERR_FILE;
    }
    return 0;
}

int NkTmp_read(NkTmp *t, void *buf, int len) {
    if (!t->f) return ERR_NOTOPEN;
    // A null buffer or a length of 0 or less closes the file like an end and returns 0; later
    // reads then give ERR_NOTOPEN.
    if (!buf || len <= 0) {
        NkTmp_close(t);
        return 0;
    }
    size_t n = fread(buf, 1, (size_t)len, t->f);
    if (n == 0) NkTmp_close(t);
    return (int)n;
}

int NkTmp_write(NkTmp *t, const void *buf, int len) {
    if (!t->f) return ERR_NOTOPEN;
    // An empty write leaves the file open; a null buffer with a positive length counts as a failed
    // write.
    if (len <= 0) return 0;
    if (!buf || fwrite(buf, 1, (size_t)len, t->f) != (size_t)len) {
        NkTmp_close(t);
        return ERR_SHORTWRITE;
    }
    return len;
}

void NkTmp_close(NkTmp *t) {
    if (t->f) fclose(t->f);
    // Resetting f makes a second close a no-op.
    t->f = nullptr;
}

void NkTmp_remove(NkTmp *t) {
    NkTmp_close(t);
    // unlink's result is ignored, so a missing file is no error.
    unlink(t->name);
}
