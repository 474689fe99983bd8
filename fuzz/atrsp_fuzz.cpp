// AT replies through the reply iterator every handset's parsers stand on:
// lines found by prefix, then fields read as numbers, strings, ranges, lists
// and rests in whatever order the selector bytes choose, as parsers of
// different commands would read the same reply.
#include <algorithm>

#include "base/at/atrsp.h"
#include "fuzz/fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t nOps = std::min<size_t>(FuzzKit_take(data, size) % 16, size);
    const uint8_t *ops = data;
    data += nOps;
    size -= nOps;
    std::string text(reinterpret_cast<const char *>(data), size);
    static const char *const kPrefixes[] = {nullptr, "+CPBR:", "+CMGL", "", "+CME ERROR"};
    AtRsp *it = AtRsp_new(text.data(), static_cast<int>(text.size()));
    if (!it) return 0;
    char out[40];
    // Reads that do not move the cursor are allowed, so the walk is bounded
    // by the text's length rather than left to end by itself.
    const int maxSteps = 64 + 2 * static_cast<int>(text.size());
    int steps = 0;
    for (size_t line = 0; steps < maxSteps && AtRsp_line(it, kPrefixes[line % 5]) == 0; line++) {
        AtRsp_header(it);
        for (size_t i = 0; steps++ < maxSteps; i++) {
            int a = 0, b = 0;
            switch (nOps ? ops[i % nOps] % 9 : i % 9) {
            case 0: AtRsp_num(it, &a); break;
            case 1: AtRsp_str(it, out, 1 + static_cast<int>(i % sizeof out)); break;
            case 2: AtRsp_range(it, &a, &b); break;
            case 3: AtRsp_listBeg(it); break;
            case 4: AtRsp_listEnd(it); break;
            case 5: AtRsp_skip(it); break;
            case 6: AtRsp_peek(it); break;
            case 7: AtRsp_rest(it, out, sizeof out); break;
            default: AtRsp_str(it, nullptr, 0); break;
            }
            (void)AtRsp_text(it);
            if (!AtRsp_more(it) && AtRsp_peek(it) < 0) break;
        }
    }
    AtRsp_reset(it, text.c_str(), -1);
    while (AtRsp_line(it, nullptr) == 0 && AtRsp_skip(it) == 0 && steps++ < 2 * maxSteps) {}
    AtRsp_delete(it);
    return 0;
}
