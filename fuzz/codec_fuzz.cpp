// The text decoders values pass through: quoted-printable, base64 (strings,
// buffers, line-wrapped and padded), UTF-7, UCS-2 and the local code page.
#include <cstdlib>
#include <vector>

#include "base/base64.h"
#include "base/qp.h"
#include "fuzz/fuzzkit.h"
#include "base/csutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t how = FuzzKit_take(data, size);
    std::string text = FuzzKit_text(data, size);
    int n = static_cast<int>(text.size());
    // Decoders that work in place or write as much as they read get room for
    // the whole input; ASan catches a step past it.
    std::vector<char> room(text.size() + 1);
    free(Qp_decStr(text.c_str()));
    {
        std::vector<char> line(text.begin(), text.end());
        line.push_back(0);
        int len = n;
        Qp_decLines(line.data(), &len, room.data());
    }
    int outLen = 0;
    free(Base64_decStr(text.c_str(), &outLen));
    Base64_decBuf(text.c_str(), n, room.data(), static_cast<int>(room.size()) * (how & 1));
    {
        int len = n;
        Base64_decLines(text.c_str(), &len, room.data());
    }
    Base64_decPad(text.c_str(), n, room.data(), static_cast<int>(room.size()));
    if (n >= 4) {
        uint8_t group[3];
        Base64_decGroup(text.c_str(), group);
    }
    std::vector<char> big(size * 4 + 16);
    int small = 1 + how % 16; // a room shorter than the text
    CsUtil_utf7ToUtf8(text.c_str(), big.data(), static_cast<int>(big.size()));
    CsUtil_utf7ToUtf8(text.c_str(), big.data(), small);
    CsUtil_utf7ToLocal(text.c_str(), big.data(), static_cast<int>(big.size()));
    // UCS-2 is raw bytes, NULs and odd lengths included.
    std::vector<uint8_t> ucs2(data, data + size);
    CsUtil_ucs2ToUtf8(ucs2.data(), static_cast<int>(size / 2), big.data(), static_cast<int>(big.size()));
    CsUtil_ucs2ToUtf8(ucs2.data(), static_cast<int>(size / 2), big.data(), small);
    CsUtil_toUtf8(CSUTIL_UCS2, ucs2.data(), static_cast<int>(size & ~size_t(1)), big.data(),
                  static_cast<int>(big.size()));
    CsUtil_ucs2ToLocal(ucs2.data(), static_cast<int>(size / 2), big.data(), static_cast<int>(big.size()));
    std::vector<uint16_t> units(text.size() + 1);
    CsUtil_utf8ToUcs2(text.c_str(), units.data(), static_cast<int>(units.size()));
    CsUtil_utf8ToUcs2(text.c_str(), units.data(), small);
    CsUtil_utf8ToLocal(text.c_str(), big.data(), small);
    CsUtil_localToUtf8(text.c_str(), big.data(), static_cast<int>(big.size()));
    CsUtil_namedToUtf8("ISO-8859-1", text.c_str(), n, big.data(), small);
    return 0;
}
