// What every fuzz harness shares: the libFuzzer entry it defines, a memory
// stream over an exact copy of the input (a read past its end is caught), and
// a selector byte. Stands on the memory stream.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/absfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A read-only stream over the bytes, at their start.
struct FuzzStream {
    std::unique_ptr<uint8_t[]> copy;
    AbsFile *af;
    FuzzStream(const uint8_t *data, size_t size) : copy(new uint8_t[size ? size : 1]) {
        if (size) memcpy(copy.get(), data, size);
        af = AbsFileMem_new(copy.get(), static_cast<int>(size), static_cast<int>(size), 0);
    }
    ~FuzzStream() { AbsFileMem_delete(af); }
    FuzzStream(const FuzzStream &) = delete;
    FuzzStream &operator=(const FuzzStream &) = delete;
};

// The input as a C string (cut at its first NUL, as text parsers see it).
inline std::string FuzzKit_text(const uint8_t *data, size_t size) {
    return std::string(std::string(reinterpret_cast<const char *>(data), size).c_str());
}

// Takes the first byte as a selector (0 when the input is empty).
inline uint8_t FuzzKit_take(const uint8_t *&data, size_t &size) {
    if (size == 0) return 0;
    size--;
    return *data++;
}
