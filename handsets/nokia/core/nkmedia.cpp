// Picture and tone files of NokiaCore (NkPic_*, NkTone_*): WBMP and BMP
// pictures, RTTTL note tones and MIDI tones, in both builds of the core. Stands on nkcore.h and stdio.
#include "handsets/nokia/core/nkmedia.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// fits also bounds width times height by NK_BITMAP_POINTS*8 bits.
const int kMaxSide = 255; // a bitmap's points fit 864 bytes at most anyway

// Points are packed row after row, one bit each, highest bit first. For example, with width 8,
// point (3,1) is i=11, which is byte 1 shifted right by 4.
bool getPoint(const NkBitmap *b, int x, int y) {
    int i = y * b->width + x;
    return (b->points[i / 8] >> (7 - i % 8)) & 1;
}

void setPoint(NkBitmap *b, int x, int y) {
    int i = y * b->width + x;
    b->points[i / 8] |= (uint8_t)(0x80 >> (i % 8));
}

bool fits(int w, int h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= NK_BITMAP_POINTS * 8; }

// Appends the whole file and stops once more than 4 MiB are held. An empty file still returns
// true, and the format parsers then reject it.
bool readFile(const char *path, std::vector<uint8_t> &out) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
        if (out.size() > (1u << 22)) break; // no picture or tone of ours is this big
    }
    fclose(f);
    return true;
}

// fclose's result counts too, so a failure while flushing is reported as an error.
bool writeFile(const char *path, const void *data, size_t n) {
    FILE *f = path ? fopen(path, "wb") : nullptr;
    if (!f) return false;
    bool ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

// WBMP multi-byte integers: seven bits a byte, high bit set on all but the last.
bool wbmpInt(const std::vector<uint8_t> &d, size_t &pos, int &out) {
    out = 0;
    for (int i = 0; i < 4 && pos < d.size(); i++) {
        uint8_t c = d[pos++];
        out = out << 7 | (c & 0x7F);
        if (!(c & 0x80)) return true;
    }
    return false;
}

// WBMP type 0: one bit a point, rows padded to bytes, 0 black (ink), 1 white.
int loadWbmp(const std::vector<uint8_t> &d, NkBitmap *b) {
    // The type byte and the fixed-header byte must both be 0; width and height follow from offset
    // 2.
    size_t pos = 2;
    int w, h;
    if (d.size() < 4 || d[0] != 0 || d[1] != 0 || !wbmpInt(d, pos, w) || !wbmpInt(d, pos, h)) return NK_ERR_UNKNOWN;
    if (!fits(w, h)) return NK_ERR_UNKNOWN;
    // Bytes per row, rounded up: a width of 10 needs 2.
    int row = (w + 7) / 8;
    if (d.size() < pos + (size_t)row * h) return NK_ERR_UNKNOWN;
    b->width = w;
    b->height = h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (!((d[pos + y * row + x / 8] >> (7 - x % 8)) & 1)) setPoint(b, x, y);
    return NK_OK;
}

// Little-endian reads from the BMP headers.
uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

// Uncompressed BMP of 1, 4, 8, 24 or 32 bits; a point is ink when it is dark.
int loadBmp(const std::vector<uint8_t> &d, NkBitmap *b) {
    // 54 bytes are the 14-byte file header plus an info header of at least 40 bytes. The offsets
    // read are: pixel start at 10, header size at 14, width at 18, height at 22, bits per point at
    // 28, compression at 30.
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return NK_ERR_UNKNOWN;
    uint32_t offset = le32(&d[10]), hdr = le32(&d[14]);
    int32_t w = (int32_t)le32(&d[18]), h = (int32_t)le32(&d[22]);
    int bpp = le16(&d[28]);
    if (hdr < 40 || le32(&d[30]) != 0) return NK_ERR_UNKNOWN; // compressed
    // A negative height means rows are stored from the top; otherwise the last row in the file is
    // the top.
    bool topDown = h < 0;
    if (topDown) h = -h;
    if (!fits(w, h) || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) return NK_ERR_UNKNOWN;
    // Rows are padded to 4 bytes: a width of 10 at 1 bit gives (10+31)/32*4 = 4 bytes.
    size_t row = ((size_t)w * bpp + 31) / 32 * 4;
    if (offset > d.size() || d.size() - offset < row * h) return NK_ERR_UNKNOWN;
    // The palette follows the info header at 4 bytes per entry, in blue, green, red order.
    size_t palette = 14 + hdr;
    b->width = w;
    b->height = h;
    for (int y = 0; y < h; y++) {
        const uint8_t *r = &d[offset + row * (topDown ? y : h - 1 - y)];
        for (int x = 0; x < w; x++) {
            int rgb[3];
            if (bpp >= 24) {
                const uint8_t *p = r + x * (bpp / 8);
                rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
            } else {
                // At 4 bits a point, even x takes the high nibble.
                int idx = bpp == 8   ? r[x]
                          : bpp == 4 ? (r[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                     : (r[x / 8] >> (7 - x % 8)) & 1;
                size_t at = palette + 4 * (size_t)idx;
                if (at + 3 > d.size()) return NK_ERR_UNKNOWN;
                rgb[0] = d[at + 2], rgb[1] = d[at + 1], rgb[2] = d[at];
            }
            // Brightness is weighted 299/587/114 per thousand, and a point darker than 128 is ink.
            // Pure red gives 255*299 = 76245, below 128000, so it is ink; white gives 255000 and
            // is not.
            if (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114 < 128000) setPoint(b, x, y);
        }
    }
    return NK_OK;
}

// RTTTL: durations 1 2 4 8 16 32, notes c c# d d# e f f# g g# a a# b (h), p a pause.
const char *const kNotes[] = {"p", "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
// Scales 1..6 of the tone are RTTTL octaves 4..7 as far as they reach.
int octaveOf(int scale) { return scale < 2 ? 4 : scale > 5 ? 7 : scale + 2; }
int scaleOf(int octave) { return octave < 4 ? 2 : octave > 7 ? 5 : octave - 2; }

} // namespace

// Writes the tone as "name:d=4,o=5,b=tempo:" followed by its notes. The name keeps at most ten
// ASCII letters and digits, or is "Tone" if none remain. Returns the text's length, or -1 if the
// text plus its terminator does not fit in size.
int NkMedia_toRtttl(const NkRingtone *tone, char *out, int size) {
    std::string s;
    char name[64] = "";
    int n = 0;
    for (int i = 0; i < NK_RING_NAME && tone->name[i] && n < 10; i++)
        if (tone->name[i] < 128 && isalnum(tone->name[i])) name[n++] = (char)tone->name[i];
    name[n] = 0;
    // The tempo comes from the first note with a positive tempo, and is 63 if there is none.
    int tempo = 63;
    for (int i = 0; i < tone->count && i < NK_RING_NOTES; i++)
        if (tone->commands[i].type == 1 && tone->commands[i].tempo > 0) {
            tempo = tone->commands[i].tempo;
            break;
        }
    char head[96];
    snprintf(head, sizeof head, "%s:d=4,o=5,b=%d:", name[0] ? name : "Tone", tempo);
    s = head;
    bool first = true;
    for (int i = 0; i < tone->count && i < NK_RING_NOTES; i++) {
        const NkRingCommand &c = tone->commands[i];
        // Only commands of type 1 are notes; the rest are skipped.
        if (c.type != 1) continue;
        // Every note spells out its duration as 64 divided by the stored value, clamped to 1..32.
        // A stored 16 gives 4, and an unset one gives 4.
        int dur = c.duration > 0 ? 64 / c.duration : 4;
        if (dur < 1) dur = 1;
        if (dur > 32) dur = 32;
        char one[24];
        int note = c.note >= 0 && c.note <= 12 ? c.note : 0;
        snprintf(one, sizeof one, "%s%d%s", first ? "" : ",", dur, kNotes[note]);
        s += one;
        // Pauses carry no octave digit.
        if (note) s += std::to_string(octaveOf(c.scale));
        // A durationSpec of 1 adds the dot.
        if (c.durationSpec == 1) s += ".";
        first = false;
    }
    if ((int)s.size() >= size) return -1;
    memcpy(out, s.c_str(), s.size() + 1);
    return (int)s.size();
}

// The name comes before the first colon, the defaults sit between the two colons, and the notes
// follow. For example, "x:d=8,o=6,b=120:4c#" gives one note with duration 16, note 2, scale 4 and
// tempo 120.
int NkMedia_fromRtttl(const char *text, NkRingtone *tone) {
    const char *c1 = text ? strchr(text, ':') : nullptr;
    const char *c2 = c1 ? strchr(c1 + 1, ':') : nullptr;
    if (!c2) return NK_ERR_UNKNOWN;
    memset(tone, 0, sizeof *tone);
    tone->format = NK_RING_NOTETONE;
    // The name is cut to NK_RING_NAME-1 bytes; the memset leaves the rest zero.
    for (int i = 0; text + i < c1 && i < NK_RING_NAME - 1; i++) tone->name[i] = (uint8_t)text[i];
    int d = 4, o = 5, bpm = 63;
    for (const char *p = c1 + 1; p < c2; p++) {
        // Only d=, o= and b= are read; values that are not positive keep the defaults 4, 5 and 63.
        if ((*p == 'd' || *p == 'o' || *p == 'b') && p[1] == '=') {
            int v = atoi(p + 2);
            if (*p == 'd' && v > 0) d = v;
            if (*p == 'o' && v > 0) o = v;
            if (*p == 'b' && v > 0) bpm = v;
        }
    }
    for (const char *p = c2 + 1; *p && tone->count < NK_RING_NOTES;) {
        while (*p == ',' || isspace((unsigned char)*p)) p++;
        if (!*p) break;
        // strtol moves p past the digits it reads.
        int dur = isdigit((unsigned char)*p) ? (int)strtol(p, (char **)&p, 10) : d;
        char letter = (char)tolower((unsigned char)*p);
        if (!letter) break;
        p++;
        int note = 0;
        // Note numbers by letter, matching kNotes' positions.
        static const int kBase[] = {10, 12, 1, 3, 5, 6, 8}; // a b c d e f g
        if (letter == 'h') letter = 'b';
        if (letter >= 'a' && letter <= 'g')
            note = kBase[letter - 'a'];
        else if (letter != 'p')
            return NK_ERR_UNKNOWN;
        if (*p == '#') {
            note++;
            p++;
        }
        int spec = 0;
        // The dot is accepted either before or after the octave digit.
        if (*p == '.') {
            spec = 1;
            p++;
        }
        // The octave is a single digit; without one, the o= default applies.
        int octave = isdigit((unsigned char)*p) ? *p++ - '0' : o;
        if (*p == '.') {
            spec = 1;
            p++;
        }
        NkRingCommand &c = tone->commands[tone->count++];
        c.type = 1;
        // A duration outside 1..32 is stored as 16, the same as a written 4.
        c.duration = dur >= 1 && dur <= 32 ? 64 / dur : 16;
        c.durationSpec = spec;
        // A sharp on b gives 13, which is stored as c (1).
        c.note = note > 12 ? 1 : note;
        c.scale = scaleOf(octave);
        c.tempo = bpm;
        while (*p && *p != ',') p++;
    }
    // Text that yields no notes is refused.
    return tone->count ? NK_OK : NK_ERR_UNKNOWN;
}

QEL_BEGIN_DECLS

int NkPic_load(const char *path, NkMultiBitmap *bitmaps) {
    if (!bitmaps) return NK_ERR_UNKNOWN;
    std::vector<uint8_t> d;
    if (!readFile(path, d)) return NK_ERR_CANTOPENFILE;
    NkBitmap *b = &bitmaps->bitmap[0];
    int type = b->type, location = b->location; // what the caller set up stays
    // Cleared because the loaders only set ink points.
    memset(b->points, 0, sizeof b->points);
    // Data starting with "BM" is read as BMP; anything else is tried as WBMP.
    int r = d.size() >= 2 && d[0] == 'B' && d[1] == 'M' ? loadBmp(d, b) : loadWbmp(d, b);
    if (r != NK_OK) return r;
    b->type = type;
    b->location = location;
    // Only the first bitmap is filled.
    bitmaps->count = 1;
    return NK_OK;
}

// Always writes WBMP type 0, whatever the path's extension.
int NkPic_save(const char *path, NkMultiBitmap *bitmaps) {
    if (!bitmaps || bitmaps->count < 1) return NK_ERR_UNKNOWN;
    const NkBitmap *b = &bitmaps->bitmap[0];
    if (!fits(b->width, b->height)) return NK_ERR_UNKNOWN;
    std::vector<uint8_t> d = {0, 0};
    for (int v : {b->width, b->height}) {
        // A side of 128 or more takes two bytes: 200 gives 0x81 then 0x48.
        if (v >= 128) d.push_back((uint8_t)(0x80 | v >> 7));
        d.push_back((uint8_t)(v & 0x7F));
    }
    int row = (b->width + 7) / 8;
    for (int y = 0; y < b->height; y++) {
        // Each row starts all white (every bit 1); ink bits are cleared to 0.
        std::vector<uint8_t> line(row, 0xFF);
        for (int x = 0; x < b->width; x++)
            if (getPoint(b, x, y)) line[x / 8] &= (uint8_t) ~(0x80 >> (x % 8)); // ink is black: 0
        d.insert(d.end(), line.begin(), line.end());
    }
    return writeFile(path, d.data(), d.size()) ? NK_OK : NK_ERR_CANTOPENFILE;
}

int NkTone_load(const char *path, NkRingtone *tone) {
    if (!tone) return NK_ERR_UNKNOWN;
    std::vector<uint8_t> d;
    if (!readFile(path, d)) return NK_ERR_CANTOPENFILE;
    // A MIDI file is kept as raw bytes; a file longer than NK_RING_DATA gives NK_ERR_FULL.
    if (d.size() >= 4 && memcmp(d.data(), "MThd", 4) == 0) {
        if (d.size() > NK_RING_DATA) return NK_ERR_FULL;
        memset(tone, 0, sizeof *tone);
        tone->format = NK_RING_MIDI;
        memcpy(tone->data, d.data(), d.size());
        tone->length = (int32_t)d.size();
        return NK_OK;
    }
    // Adds a terminator so the RTTTL parser gets a C string.
    d.push_back(0);
    return NkMedia_fromRtttl(reinterpret_cast<const char *>(d.data()), tone);
}

int NkTone_save(const char *path, NkRingtone *tone) {
    if (!tone) return NK_ERR_UNKNOWN;
    if (tone->format == NK_RING_MIDI || tone->format == NK_RING_MMF || tone->format == NK_RING_NOKIABINARY) {
        // Binary formats are written as their stored bytes, with the length clamped to
        // 0..NK_RING_DATA.
        int n = tone->length < 0 ? 0 : tone->length > NK_RING_DATA ? NK_RING_DATA : tone->length;
        return writeFile(path, tone->data, n) ? NK_OK : NK_ERR_CANTOPENFILE;
    }
    // Room for 16 characters per note plus the header; text that still does not fit gives
    // NK_ERR_FULL.
    std::vector<char> text(16 * NK_RING_NOTES + 128);
    int n = NkMedia_toRtttl(tone, text.data(), (int)text.size());
    if (n < 0) return NK_ERR_FULL;
    return writeFile(path, text.data(), n) ? NK_OK : NK_ERR_CANTOPENFILE;
}

int NkTone_cvt(NkRingtone *dst, const NkRingtone *src, int format) {
    if (!dst || !src) return NK_ERR_UNKNOWN;
    if (src->format == format || (format == NK_RING_NOTETONE && src->format != NK_RING_NOTETONE)) {
        // Binary and MIDI tones have no notes to give: they stay as they are.
        if (dst != src) memcpy(dst, src, sizeof *dst);
        return NK_OK;
    }
    // Every other conversion between formats is refused.
    return NK_ERR_NOTIMPLEMENTED;
}

QEL_END_DECLS
