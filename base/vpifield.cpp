// Structured-value fields, cut to their room in whole characters. Stands on
// the character sets.
#include "base/vpifield.h"

#include "base/csutil.h"

namespace {

// Ends a field or line written into buf (w bytes, more were due when cut):
// a character the room split is left out. The length.
int endCut(char *buf, int w, bool cut) {
    if (cut) w = CsUtil_utf8Fit(buf, w, w);
    buf[w] = 0;
    return w;
}

} // namespace

const char *VpiField_next(const char *p, char *out, int size) {
    int w = 0;
    bool cut = false;
    const char *q = p ? p : "";
    for (; *q && *q != ';'; ++q) {
        char c = *q;
        if (c == '\\' && q[1]) c = *++q;
        if (out && w < size - 1)
            out[w++] = c;
        else
            cut = true;
    }
    if (out && size > 0) endCut(out, w, cut);
    return *q == ';' ? q + 1 : nullptr;
}

int VpiField_join(char *buf, int size, const char *const *fields, int count) {
    if (!buf || size <= 0) return 0;
    int w = 0;
    bool cut = false;
    auto put = [&](char c) {
        if (w < size - 1)
            buf[w++] = c;
        else
            cut = true;
    };
    for (int i = 0; i < count; ++i) {
        if (i) put(';');
        for (const char *f = fields[i] ? fields[i] : ""; *f; ++f) {
            if (*f == ';' || *f == '\\') {
                // Never leave a lone escape at the end of a cut buffer.
                if (w >= size - 2) {
                    cut = true;
                    break;
                }
                put('\\');
            }
            put(*f);
        }
    }
    return endCut(buf, w, cut);
}

int VpiField_display(char *buf, int size, const char *const *fields, int count, const char *separator) {
    if (!buf || size <= 0) return 0;
    int w = 0;
    bool any = false, cut = false;
    auto put = [&](const char *s) {
        for (; *s && w < size - 1; ++s) buf[w++] = *s;
        cut = cut || *s;
    };
    for (int i = 0; i < count; ++i) {
        if (!fields[i] || !fields[i][0]) continue;
        if (any && separator) put(separator);
        put(fields[i]);
        any = true;
    }
    return endCut(buf, w, cut);
}
