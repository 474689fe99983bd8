// Whole vCard streams as a phone sends them (several cards, folded lines,
// quoted-printable and base64 values, any charset): the reader's every
// property until the stream ends, with small and large value rooms.
#include <memory>

#include "fuzz/fuzzkit.h"
#include "base/stdout.h"
#include "msoth/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = (Stdout_enable(0), true);
    (void)quiet;
    uint8_t how = FuzzKit_take(data, size);
    FuzzStream in(data, size);
    Vcard *vc = Vcard_new(in.af);
    if (!vc) return 0;
    Vcard_ctrlCsCvt(vc, how & 1);
    int room = (how & 2) ? 1 + how % 40 : 2048;
    std::unique_ptr<char[]> value(new char[room]);
    char name[24];
    for (int i = 0; i < 100000; i++) {
        int type = 0, flags = 0, len = room;
        if (Vcard_get(vc, &type, &flags, value.get(), &len, (how & 4) ? name : nullptr, sizeof name) <= 0) break;
    }
    Vcard_delete(vc);
    return 0;
}
