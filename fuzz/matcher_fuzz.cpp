// Two contacts as phones and PIMs send them, split at the first NUL: the
// matcher reads both (with a store's field lengths and number room, or
// none, chosen by the selector byte) and weighs, matches and compares them
// both ways; their keys must be whole texts.
#include <cstring>

#include "fuzz/fuzzkit.h"
#include "base/stdout.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "sync/matcher/syncitem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = (Stdout_enable(0), true);
    (void)quiet;
    uint8_t how = FuzzKit_take(data, size);
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    const size_t first = nul ? static_cast<size_t>(nul - data) : size;
    FuzzStream a(data, first), b(nul ? nul + 1 : data, nul ? size - first - 1 : 0);
    // A SIM's one text of 1 to 32 letters and one number of no kind, or a
    // phone's given name field of as many, or no field list at all.
    VcfFieldInfo rows[2] = {{VCARD_N, 0, {0}}, {VCARD_TEL, VCARD_NOLOC | VCARD_VOICE, {20}}};
    const int len = 1 + (how >> 3) % 32;
    if (how & 2)
        rows[0].max[0] = len;
    else
        rows[0].max[2] = len;
    VcfFieldList list = {rows, (how & 2) ? 2 : 1};
    SyncItem *x = SyncItem_newIn("vCard", a.af, (how & 1) ? &list : nullptr);
    SyncItem *y = SyncItem_newIn((how & 4) ? "vCalendar" : "vCard", b.af, nullptr);
    for (int swap = 0; swap < 2; ++swap) {
        SyncItem *p = swap ? y : x, *q = swap ? x : y;
        SyncItem_weigh(p, q);
        SyncItem_compare(p, q);
        SyncItem_nameMatch(p, q);
        SyncItem_shared(p, q);
        SyncItem_agree(p, q);
        for (int i = 0; i < SyncItem_keyCount(p); ++i) (void)strlen(SyncItem_key(p, i));
    }
    SyncItem_delete(x);
    SyncItem_delete(y);
    return 0;
}
