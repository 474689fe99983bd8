// The stream splitter: a line assembler and a BEGIN/END depth counter. In a
// vCalendar the calendar's own lines (VERSION, TZ, ...) are kept and written
// after each item's own BEGIN:VCALENDAR. Stands on AbsFile and StrBuf.
#include "base/vpistrmdec.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
enum { IN_LINE = 0, AFTER_CR = 1, COMPLETE = 2 };

bool startsWith(const char *s, const char *prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

void write(AbsFile *dst, const char *s) { AbsFile_write(dst, s, static_cast<int>(strlen(s))); }

void writeLine(AbsFile *dst, const char *s) {
    write(dst, s);
    write(dst, "\r\n");
}

// The object name of a BEGIN: or END: line, trimmed.
void objName(const char *line, size_t skip, char *out) {
    const char *p = line + skip;
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && n < 31) ++n;
    memcpy(out, p, n);
    out[n] = 0;
}

// Handles one complete line; 1 when it completed an object.
int handle(VpiStrmDec *d, const char *line, AbsFile *dst) {
    char name[32];
    if (startsWith(line, "END:") && d->depth > 0) {
        --d->depth;
        if (d->depth == 0) {
            if (d->calendar) {
                d->calendar = 0;
                StrBuf_clear(d->header);
                return 0;
            }
            writeLine(dst, line);
            return 1;
        }
        if (d->depth == 1 && d->calendar) {
            writeLine(dst, line);
            writeLine(dst, "END:VCALENDAR");
            return 1;
        }
        writeLine(dst, line); // the end of a component nested in an item
        return 0;
    }
    if (startsWith(line, "BEGIN:")) {
        objName(line, 6, name);
        if (d->depth == 0) {
            if (strcasecmp(name, "VCALENDAR") == 0) {
                d->calendar = 1;
                StrBuf_clear(d->header);
            } else {
                writeLine(dst, line);
            }
            strcpy(d->open[0], name);
        } else if (d->depth == 1 && d->calendar) {
            writeLine(dst, "BEGIN:VCALENDAR");
            write(dst, StrBuf_buf(d->header));
            writeLine(dst, line);
            strcpy(d->open[1], name);
        } else {
            writeLine(dst, line); // a component nested in an item (VALARM, AGENT)
        }
        ++d->depth;
        return 0;
    }
    if (d->depth == 1 && d->calendar) {
        StrBuf_appendChars(d->header, line);
        StrBuf_appendChars(d->header, "\r\n");
    } else if (d->depth > 0) {
        writeLine(dst, line);
    }
    return 0;
}

// At the very end of the data: is the unfinished line the END line of the
// object being read? Its name must match the BEGIN it closes exactly, so a
// line cut inside its name waits for the rest.
bool closesObject(const VpiStrmDec *d, const char *line) {
    if (!startsWith(line, "END:")) return false;
    char name[32];
    objName(line, 4, name);
    if (d->calendar) return d->depth == 2 && strcasecmp(name, d->open[1]) == 0;
    return d->depth == 1 && strcasecmp(name, d->open[0]) == 0;
}
} // namespace

VpiStrmDec *VpiStrmDec_new(void) { return static_cast<VpiStrmDec *>(calloc(1, sizeof(VpiStrmDec))); }

void VpiStrmDec_delete(VpiStrmDec *dec) {
    if (!dec) return;
    StrBuf_delete(dec->line);
    StrBuf_delete(dec->header);
    free(dec);
}

void VpiStrmDec_reset(VpiStrmDec *dec) {
    if (!dec) return;
    dec->state = IN_LINE;
    dec->depth = 0;
    dec->calendar = 0;
    if (dec->line) StrBuf_clear(dec->line);
    if (dec->header) StrBuf_clear(dec->header);
}

int VpiStrmDec_do(VpiStrmDec *dec, AbsFile *src, AbsFile *dst) {
    if (!dec || !src || !dst) return 0;
    if (!dec->line) dec->line = StrBuf_new(512);
    if (!dec->header) dec->header = StrBuf_new(128);
    if (!dec->line || !dec->header) return 0;
    for (;;) {
        int c = AbsFile_getc(src);
        if (c < 0) {
            if (StrBuf_len(dec->line) > 0 && closesObject(dec, StrBuf_buf(dec->line))) {
                int r = handle(dec, StrBuf_buf(dec->line), dst);
                StrBuf_clear(dec->line);
                dec->state = IN_LINE;
                return r;
            }
            return 0;
        }
        if (dec->state == AFTER_CR) {
            dec->state = IN_LINE;
            if (c == '\n') continue; // the LF of a CR LF
        }
        if (c == '\r' || c == '\n') {
            dec->state = c == '\r' ? AFTER_CR : IN_LINE;
            int r = handle(dec, StrBuf_buf(dec->line), dst);
            StrBuf_clear(dec->line);
            if (r) return 1;
            continue;
        }
        StrBuf_appendChar(dec->line, c);
    }
}

int VpiStrmDec_inObject(const VpiStrmDec *dec) {
    if (!dec) return 0;
    if (dec->depth > 0) return 1;
    // An unfinished line that is, as far as it goes, a BEGIN line.
    size_t n = dec->line ? static_cast<size_t>(StrBuf_len(dec->line)) : 0;
    return n > 0 && strncasecmp(StrBuf_buf(dec->line), "BEGIN:", n < 6 ? n : 6) == 0;
}
