// Journal bytes for tests: records found by their lengths, and an oversized
// record framed as the journal frames its own. Stands on the CRC-32.
#include "sync/engine/testing/journalbytes.h"

#include <stdint.h>

#include "platform/crc32.h"

namespace {

void putU32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

} // namespace

std::vector<long long> JournalBytes_records(const std::string &bytes) {
    std::vector<long long> at;
    for (size_t p = 0; bytes.size() - p >= 4;) {
        uint32_t len = 0;
        for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[p + i])) << (8 * i);
        if (len == 0 || bytes.size() - p - 4 < static_cast<size_t>(len) + 4) break; // a body is never empty
        at.push_back(static_cast<long long>(p));
        p += 8 + static_cast<size_t>(len);
    }
    return at;
}

std::string JournalBytes_oversized() {
    const uint32_t pairs = 6700000;
    std::string body(1, '\x01'); // the layout
    putU32(body, 14);
    body += "MapTable000000";
    body.append(8 * 3, '\0'); // run, seq, done
    putU32(body, 0);           // the echoes
    putU32(body, 0);
    body.append(8, '\0'); // op
    putU32(body, 0);      // target and item
    putU32(body, 0);
    putU32(body, pairs);
    body.reserve(body.size() + pairs * 10u);
    for (uint32_t i = 0; i < pairs; ++i) body.append("\x01\x01\0\0\0\0\0\0\0\0", 10); // insert, key, "", ""
    std::string rec;
    putU32(rec, static_cast<uint32_t>(body.size()));
    rec += body;
    putU32(rec, Crc32_calc(0, rec.data(), rec.size()));
    return rec;
}
