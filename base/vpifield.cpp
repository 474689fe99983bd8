// Structured-value fields. Stands on nothing.
#include "base/vpifield.h"

const char *VpiField_next(const char *p, char *out, int size) {
    int w = 0;
    const char *q = p ? p : "";
    for (; *q && *q != ';'; ++q) {
        char c = *q;
        if (c == '\\' && q[1]) c = *++q;
        if (out && w < size - 1) out[w++] = c;
    }
    if (out && size > 0) out[w] = 0;
    return *q == ';' ? q + 1 : nullptr;
}

int VpiField_join(char *buf, int size, const char *const *fields, int count) {
    if (!buf || size <= 0) return 0;
    int w = 0;
    auto put = [&](char c) {
        if (w < size - 1) buf[w++] = c;
    };
    for (int i = 0; i < count; ++i) {
        if (i) put(';');
        for (const char *f = fields[i] ? fields[i] : ""; *f; ++f) {
            if (*f == ';' || *f == '\\') {
                // Never leave a lone escape at the end of a cut buffer.
                if (w >= size - 2) break;
                put('\\');
            }
            put(*f);
        }
    }
    buf[w] = 0;
    return w;
}

int VpiField_display(char *buf, int size, const char *const *fields, int count, const char *separator) {
    if (!buf || size <= 0) return 0;
    int w = 0;
    bool any = false;
    auto put = [&](const char *s) {
        for (; *s && w < size - 1; ++s) buf[w++] = *s;
    };
    for (int i = 0; i < count; ++i) {
        if (!fields[i] || !fields[i][0]) continue;
        if (any && separator) put(separator);
        put(fields[i]);
        any = true;
    }
    buf[w] = 0;
    return w;
}
