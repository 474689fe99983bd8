// SMS PDUs as phones hand them over: with and without the service-centre
// address, each kind's decoder on any bytes, user data with any data-coding
// scheme, the address and time-stamp fields, and a decoded record encoded
// back (it must encode or be refused, never overrun).
#include <algorithm>
#include <vector>

#include "fuzz/fuzzkit.h"
#include "gsmat/smspdu.h"
#include "msoth/gsmutil.h"

namespace {

// Exact-size copies so a read past the bytes a decoder was given is caught.
std::vector<uint8_t> part(const uint8_t *data, size_t size) { return std::vector<uint8_t>(data, data + size); }

void roundTrip(int kind, const SmsPduRec &rec) {
    uint8_t out[SMSPDU_TPDU_MAX];
    SmsPdu_encode(kind, &rec, out, sizeof out);
    char small[17];
    SmsPdu_copyText(&rec, small, sizeof small);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t how = FuzzKit_take(data, size);
    std::vector<uint8_t> pdu = part(data, size);
    const uint8_t *p = pdu.data();
    int len = static_cast<int>(pdu.size());
    SmsPduRec rec;
    int kind = -1;
    if (SmsPdu_decode(&kind, &rec, p, len) >= 0) roundTrip(kind, rec);
    int (*const decoders[])(SmsPduRec *, const uint8_t *, int) = {SmsPdu_decSubmit, SmsPdu_decDeliver,
                                                                  SmsPdu_decStatusReport};
    for (int k = 0; k < 3; k++) {
        SmsPduRec r{};
        if (decoders[k](&r, p, len) >= 0) roundTrip(k == 0 ? SMSPDU_SUBMIT : k == 1 ? SMSPDU_DELIVER : 2, r);
    }
    int at = SmsPdu_skipSca(p, len);
    if (at > 0 && at < len) {
        std::vector<uint8_t> tpdu = part(p + at, static_cast<size_t>(len - at));
        if (SmsPdu_decode(&kind, &rec, tpdu.data(), static_cast<int>(tpdu.size())) >= 0) roundTrip(kind, rec);
    }
    if (len >= 1) {
        SmsPduRec r{};
        SmsPdu_decUserData(p, len, &r, how & 0x40, how);
    }
    char text[400];
    int32_t t[7];
    uint8_t septets[400];
    for (int form = 0; form < 3; form++) {
        GsmUtil_decNo(p, len, form, text, sizeof text);
        GsmUtil_getNoPduLen(p, len, form);
    }
    if (len >= 7) GsmUtil_decObsTime(p, t);
    GsmUtil_dec7BitStr(p, len, how & 7, std::min(len * 8 / 7, 400), septets, sizeof septets);
    GsmUtil_gsmToUtf8(p, std::min(len, 400), text, sizeof text);
    GsmUtil_utf16BeToUtf8(p, len, text, sizeof text);
    std::string s = FuzzKit_text(data, size);
    GsmUtil_decTxtTime(s.c_str(), t);
    GsmUtil_getNoFmt(s.c_str());
    GsmUtil_encNo(s.c_str(), how % 3, septets, sizeof septets);
    GsmUtil_utf8ToGsm(s.c_str(), static_cast<int>(s.size()), septets, sizeof septets);
    SmsPdu_isGsmStr(s.c_str(), -1);
    return 0;
}
