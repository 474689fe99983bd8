// Helpers the NokiaCore tests share: running an outside program, a scratch
// folder, and UCS-2 texts of the records. Standard library only.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// What a shell command printed on its standard output.
inline std::string NkTest_run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

// A folder of its own under /tmp, removed with everything in it.
struct NkTestDir {
    std::string path;
    NkTestDir() {
        char t[] = "/tmp/nktestXXXXXX";
        path = mkdtemp(t);
    }
    ~NkTestDir() { std::filesystem::remove_all(path); }
    NkTestDir(const NkTestDir &) = delete;
    NkTestDir &operator=(const NkTestDir &) = delete;
};

// A record's zero-terminated UCS-2 text as UTF-8, and ASCII into one.
inline std::string NkTest_utf8(const uint16_t *s) {
    std::string out;
    for (; *s; s++) {
        unsigned c = *s;
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | c >> 12);
            out += (char)(0x80 | (c >> 6 & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

inline void NkTest_put(uint16_t *dst, const std::string &ascii) {
    for (unsigned char c : ascii) *dst++ = c;
    *dst = 0;
}
