// Test helpers of the base and platform tests: a MemBuf stream read back as
// text, and the log captured instead of printed. Stand on MemBuf and Stdout.
#pragma once
#include <string>

#include "base/absfile.h"
#include "base/membuf.h"
#include "base/stdout.h"

// A growable MemBuf stream (capacity bytes to start, a 256-byte print buffer).
struct TextBuf {
    AbsFile *af;
    explicit TextBuf(int capacity = 1024) : af(MemBuf_new(capacity, 256)) {}
    ~TextBuf() { MemBuf_delete(af); }
    TextBuf(const TextBuf &) = delete;
    TextBuf &operator=(const TextBuf &) = delete;
    std::string text() const { return std::string(MemBuf_buf(af), MemBuf_len(af)); }
    // Replaces the content and rewinds, ready to be read.
    void set(const std::string &s) {
        MemBuf_clear(af);
        AbsFile_write(af, s.data(), static_cast<int>(s.size()));
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
};

// Log lines go to all while it lives, not to the console.
struct LogCapture {
    std::string all;
    LogCapture() {
        Stdout_setHook([](const char *t, void *c) { static_cast<LogCapture *>(c)->all += t; }, this);
        Stdout_enable(0);
    }
    ~LogCapture() {
        Stdout_setHook(nullptr, nullptr);
        Stdout_enable(1);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;
};
