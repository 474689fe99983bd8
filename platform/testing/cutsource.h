// Test helper: a text stream that fails with a link error after a given number
// of bytes, as a GET does when the phone goes away mid-object. Stands on TextBuf.
#pragma once
#include <string>

#include "platform/testing/testbufs.h"

struct CutSource {
    TextBuf buf;
    int left;
    int err;
    int (*getByte)(AbsFile *);
    int (*read)(AbsFile *, void *, int);
    static CutSource *&current() {
        static CutSource *c = nullptr;
        return c;
    }
    // text is read up to its byte `after`; then every read answers err.
    CutSource(const std::string &text, int after, int error) : left(after), err(error) {
        buf.set(text);
        getByte = buf.af->getByte;
        read = buf.af->read;
        current() = this;
        buf.af->getByte = [](AbsFile *af) {
            CutSource *c = current();
            if (c->left <= 0) return c->err;
            --c->left;
            return c->getByte(af);
        };
        buf.af->read = [](AbsFile *af, void *d, int n) {
            CutSource *c = current();
            if (c->left <= 0) return c->err;
            if (n > c->left) n = c->left;
            int r = c->read(af, d, n);
            if (r > 0) c->left -= r;
            return r;
        };
    }
    ~CutSource() {
        buf.af->getByte = getByte;
        buf.af->read = read;
        current() = nullptr;
    }
    AbsFile *af() { return buf.af; }
};
