// Alarm values in text and binary form. Stands on AbsFile, the field
// splitter and the date and duration codecs.
#include "base/vcalalarm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qelerr.h"
#include "base/vcaldur.h"
#include "base/vpifield.h"

namespace {
// The three leading fields as text.
void head(const Iso8601Date *date, unsigned long snooze, unsigned long repeat, std::string f[3]) {
    // One scratch buffer serves all three fields. It is reset before each field, so a zero snooze
    // or repeat gives an empty field instead of the previous field's text.
    char tmp[64] = "";
    if (date) Iso8601Date_enc(date, tmp, sizeof tmp, 1);
    f[0] = tmp;
    tmp[0] = 0;
    if (snooze) VcalDur_enc(snooze, tmp, sizeof tmp);
    f[1] = tmp;
    tmp[0] = 0;
    if (repeat) snprintf(tmp, sizeof tmp, "%lu", repeat);
    f[2] = tmp;
}

// Each output is optional. An empty f2 gives a repeat of 0.
void decHead(const char *f0, const char *f1, const char *f2, Iso8601Date *date, unsigned long *snooze,
             unsigned long *repeat) {
    if (date) Iso8601Date_dec(date, f0);
    if (snooze) VcalDur_dec(snooze, f1);
    if (repeat) *repeat = strtoul(f2, nullptr, 10);
}
} // namespace

int VcalAlarm_enc(const Iso8601Date *date, unsigned long snoozeSeconds, unsigned long repeat, const char *text,
                  const char *text2, char *buf, int size) {
    std::string f[3];
    head(date, snoozeSeconds, repeat, f);
    // The pointers point into f's strings, which stay alive until the join returns. Null texts
    // become empty fields.
    const char *fields[5] = {f[0].c_str(), f[1].c_str(), f[2].c_str(), text ? text : "", text2 ? text2 : ""};
    // A NULL date, a snooze of 300 and a repeat of 2, with the text "Wake", give ";PT5M;2;Wake",
    // since the fifth field is left out when text2 is empty.
    int count = (text2 && *text2) ? 5 : 4;
    return VpiField_join(buf, size, fields, count);
}

int VcalAlarm_dec(Iso8601Date *date, unsigned long *snooze, unsigned long *repeat, char *out, int outSize, char *out2,
                  int out2Size, const char *text) {
    // The three head fields are bounded by these sizes. Longer fields are cut by VpiField_next.
    char f0[32] = "", f1[32] = "", f2[16] = "";
    if (out && outSize > 0) out[0] = 0;
    if (out2 && out2Size > 0) out2[0] = 0;
    const char *p = text ? text : "";
    // Each step runs only while VpiField_next still returns a position. Outputs past the end of
    // the text stay as cleared above.
    p = VpiField_next(p, f0, sizeof f0);
    if (p) p = VpiField_next(p, f1, sizeof f1);
    if (p) p = VpiField_next(p, f2, sizeof f2);
    if (p) p = VpiField_next(p, out, outSize);
    if (p) VpiField_next(p, out2, out2Size);
    // Runs even when the text was short, decoding empty fields.
    decHead(f0, f1, f2, date, snooze, repeat);
    return 0;
}

int VcalAlarm_encBin(const Iso8601Date *date, unsigned long snooze, unsigned long repeat, AbsFile *source,
                     AbsFile *dst) {
    if (!dst) return ERR_ARG;
    std::string f[3];
    head(date, snooze, repeat, f);
    // The fields are joined with ";" without escaping. The trailing ";" separates them from the
    // binary data.
    std::string line = f[0] + ";" + f[1] + ";" + f[2] + ";";
    int r = AbsFile_write(dst, line.data(), static_cast<int>(line.size()));
    if (r < 0) return r;
    if (source) {
        // Rewinds so the whole of source is copied, wherever its position was.
        AbsFile_seek(source, 0, ABSFILE_SEEK_SET);
        char chunk[64];
        int n;
        while ((n = AbsFile_read(source, chunk, sizeof chunk)) > 0)
            if ((r = AbsFile_write(dst, chunk, n)) < 0) return r;
        if (n < 0) return n;
    }
    // The length of all of dst, not the bytes this call wrote.
    return AbsFile_length(dst);
}

int VcalAlarm_decBin(Iso8601Date *date, unsigned long *snooze, unsigned long *repeat, AbsFile *sink, AbsFile *src) {
    if (!src) return ERR_ARG;
    std::string f[3];
    // Reads byte by byte up to each ";". A backslash takes the next byte literally, and end of
    // input ends the field, so fields after an early end stay empty.
    for (int i = 0; i < 3; ++i) {
        for (;;) {
            int c = AbsFile_getc(src);
            if (c < 0 || c == ';') break;
            if (c == '\\') {
                c = AbsFile_getc(src);
                if (c < 0) break;
            }
            // Bytes beyond 31 are read but dropped.
            if (f[i].size() < 31) f[i] += static_cast<char>(c);
        }
    }
    decHead(f[0].c_str(), f[1].c_str(), f[2].c_str(), date, snooze, repeat);
    // What follows the third ";" is copied to sink in 64-byte chunks.
    if (sink) {
        char chunk[64];
        int n;
        while ((n = AbsFile_read(src, chunk, sizeof chunk)) > 0) AbsFile_write(sink, chunk, n);
    }
    return 0;
}
