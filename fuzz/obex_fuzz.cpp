// OBEX as a phone sends it: a header list walked by peek, find, the packet
// search and pull over the same bytes, and a folder listing through the
// listing decoder. Stands on the OBEX header codec and the listing decoder.
#include <cstring>

#include "base/obex/obxflddec.h"
#include "base/obex/obxhdr.h"
#include "base/skbuf.h"
#include "base/stdout.h"
#include "fuzz/fuzzkit.h"

namespace {
// A packet buffer holding an exact copy of the bytes.
SkBuf *bufOf(const uint8_t *data, size_t size) {
    SkBuf *skb = SkBuf_new(static_cast<int>(size) + 1);
    if (!skb) return nullptr;
    uint8_t *at = SkBuf_put(skb, static_cast<int>(size));
    if (at && size) memcpy(at, data, size);
    return skb;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = (Stdout_enable(0), true);
    (void)quiet;
    uint8_t how = FuzzKit_take(data, size);
    if (size > 1 << 20) return 0;
    if (SkBuf *skb = bufOf(data, size)) {
        int hi, len;
        uint8_t *value;
        ObxHdr_peek(skb, &hi, &value, &len);
        ObxHdr_find(skb, how, &value, &len);
        ObxPkt_findHdr(skb, how % 8, how, &value, &len);
        for (int i = 0; i < 100000 && ObxHdr_pull(skb, &hi, &value, &len); i++) {
            // A value handed out lies inside what was received.
            if (len > 0) {
                volatile uint8_t first = value[0], last = value[len - 1];
                (void)first;
                (void)last;
            }
        }
        SkBuf_delete(skb);
    }
    {
        FuzzStream in(data, size);
        ObxFldDec *dec = ObxFldDec_new();
        if (dec) {
            if (ObxFldDec_getBeg(dec, in.af) == 0) {
                ObxFldEntry entry;
                for (int i = 0; i < 100000 && ObxFldDec_getItem(dec, &entry) == 1; i++) {
                    if (strnlen(entry.name, sizeof entry.name) == sizeof entry.name) __builtin_trap();
                }
            }
            ObxFldDec_delete(dec);
        }
    }
    return 0;
}
