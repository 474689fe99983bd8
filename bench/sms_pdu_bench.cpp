// Messages per second through our SMS PDU codec, side by side with libgammu's
// on the same TPDUs. Stands on GsmAtBase's SmsPdu and libgammu (libgammu-dev).
#include <benchmark/benchmark.h>

#include <gammu.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gsmat/smspdu.h"

namespace {

// One benchmark input: the kind handed to SmsPdu_encode, the record it encodes, and the TPDU that
// samples() fills in once from both; every benchmark picks its sample by state.range(0).
struct Sample {
    const char *name;
    int kind;
    SmsPduRec rec;
    std::vector<uint8_t> tpdu;
};

// Builds a record for a sample: snprintf cuts the number to the field's size, textLen counts bytes
// rather than characters, and a UDH given as hex sets udhi and appends one byte per two digits, so
// a 12-digit string gives udhLen 6.
SmsPduRec makeRec(const char *number, const std::string &text, const char *udhHex = nullptr) {
    SmsPduRec r{};
    snprintf(r.number, sizeof r.number, "%s", number);
    r.textLen = static_cast<int32_t>(text.size());
    memcpy(r.text, text.data(), text.size());
    if (udhHex) {
        r.udhi = 1;
        // Parsing stops at the terminating NUL, which the loop looks for only at even offsets.
        for (size_t i = 0; udhHex[2 * i]; i++) {
            unsigned v;
            sscanf(udhHex + 2 * i, "%2x", &v);
            r.udh[r.udhLen++] = static_cast<uint8_t>(v);
        }
    }
    // The same seven fields go into both scts and dt, so every sample carries identical timestamps
    // and a fixed vp.
    const int32_t t[7] = {2024, 5, 17, 12, 30, 45, 8};
    memcpy(r.scts, t, sizeof t);
    memcpy(r.dt, t, sizeof t);
    r.vp = 1440;
    return r;
}

// Appends s n times; n of zero or less returns an empty string.
std::string repeat(const char *s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// Typical traffic: a short and a full 7-bit text, a UCS-2 text, a part of a
// concatenated message and a status report.
std::vector<Sample> &samples() {
    // The static is built once, on the first call, so no encoding work falls inside a timed loop.
    static std::vector<Sample> all = [] {
        std::vector<Sample> v = {
            {"7bit-short", SMSPDU_DELIVER, makeRec("+420123456789", "See you at 8, bring the keys."), {}},
            {"7bit-160",
             SMSPDU_DELIVER,
             makeRec("+420123456789", repeat("Lorem ipsum dolor sit amet ", 6).substr(0, 160)),
             {}},
            {"ucs2-70",
             SMSPDU_DELIVER,
             makeRec("+79161234567", repeat("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ", 10)),
             {}},
            {"concat-part",
             SMSPDU_DELIVER,
             makeRec("+420123456789", repeat("abcdefghij", 15).substr(0, 153), "050003a70201"),
             {}},
            {"status-report", SMSPDU_STATUS_REPORT, makeRec("+420123456789", ""), {}},
        };
        for (Sample &s : v) {
            uint8_t buf[SMSPDU_TPDU_MAX];
            int n = SmsPdu_encode(s.kind, &s.rec, buf, sizeof buf);
            // A sample that fails to encode stops the whole program, so no benchmark runs on an
            // empty TPDU.
            if (n <= 0) {
                fprintf(stderr, "cannot encode sample %s: %d\n", s.name, n);
                abort();
            }
            s.tpdu.assign(buf, buf + n);
        }
        return v;
    }();
    return all;
}

// Decodes the same TPDU into one reused record each iteration; DoNotOptimize on the result and on
// the first text byte keeps the call from being dropped, and items processed equal to iterations
// makes the report read as messages per second.
void BM_OurDecode(benchmark::State &state) {
    const Sample &s = samples()[state.range(0)];
    SmsPduRec rec;
    int kind;
    for (auto _ : state) {
        int rc = SmsPdu_decode(&kind, &rec, s.tpdu.data(), static_cast<int>(s.tpdu.size()));
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(rec.text[0]);
    }
    state.SetLabel(s.name);
    state.SetItemsProcessed(state.iterations());
}

// Times libgammu on the same bytes as BM_OurDecode, after one untimed decode that skips any sample
// libgammu rejects, so no timing comes from failed decodes.
void BM_GammuDecode(benchmark::State &state) {
    const Sample &s = samples()[state.range(0)];
    // libgammu wants the service-centre address in front: an empty one.
    std::vector<uint8_t> pdu(1, 0);
    pdu.insert(pdu.end(), s.tpdu.begin(), s.tpdu.end());
    GSM_Debug_Info *di = GSM_GetGlobalDebug();
    GSM_SetDebugLevel("nothing", di);
    GSM_SMSMessage sms;
    size_t end = 0;
    if (GSM_DecodePDUFrame(di, &sms, pdu.data(), pdu.size(), &end, TRUE) != ERR_NONE) {
        state.SkipWithError("libgammu refused the sample");
        return;
    }
    for (auto _ : state) {
        GSM_Error rc = GSM_DecodePDUFrame(di, &sms, pdu.data(), pdu.size(), &end, TRUE);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(sms.Text[0]);
    }
    state.SetLabel(s.name);
    state.SetItemsProcessed(state.iterations());
}

void BM_OurEncode(benchmark::State &state) {
    const Sample &s = samples()[state.range(0)];
    uint8_t buf[SMSPDU_TPDU_MAX];
    for (auto _ : state) {
        int n = SmsPdu_encode(s.kind, &s.rec, buf, sizeof buf);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf[0]);
    }
    state.SetLabel(s.name);
    state.SetItemsProcessed(state.iterations());
}

// libgammu's encoder for the same messages as SUBMITs (its frame for phones
// that take a fixed layout; the work is the same: address, packing, data).
void BM_GammuEncodeSubmit(benchmark::State &state) {
    // Only DELIVER samples are used: the status report is skipped, and so is any sample libgammu
    // cannot decode.
    const Sample &s = samples()[state.range(0)];
    GSM_Debug_Info *di = GSM_GetGlobalDebug();
    GSM_SetDebugLevel("nothing", di);
    // Take the message as libgammu itself reads it back from our TPDU.
    std::vector<uint8_t> pdu(1, 0);
    pdu.insert(pdu.end(), s.tpdu.begin(), s.tpdu.end());
    GSM_SMSMessage sms;
    size_t end = 0;
    if (s.kind != SMSPDU_DELIVER || GSM_DecodePDUFrame(di, &sms, pdu.data(), pdu.size(), &end, TRUE) != ERR_NONE) {
        state.SkipWithError("no SUBMIT form for this sample");
        return;
    }
    // The decoded message is switched to SUBMIT with a one-day relative validity before it is
    // encoded in every iteration.
    sms.PDU = SMS_Submit;
    sms.SMSC.Validity.Format = SMS_Validity_RelativeFormat;
    sms.SMSC.Validity.Relative = SMS_VALID_1_Day;
    unsigned char buf[1024];
    int length = 0;
    for (auto _ : state) {
        GSM_Error rc = GSM_EncodeSMSFrame(di, &sms, buf, PHONE_SMSSubmit, &length, TRUE);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buf[0]);
    }
    state.SetLabel(s.name);
    state.SetItemsProcessed(state.iterations());
}

// Arguments 0 to 4 match the five entries of samples(); a new sample needs this bound raised, or
// it is never run.
void sampleArgs(benchmark::internal::Benchmark *b) {
    for (int i = 0; i < 5; i++) b->Arg(i);
}

} // namespace

BENCHMARK(BM_OurDecode)->Apply(sampleArgs);
BENCHMARK(BM_GammuDecode)->Apply(sampleArgs);
BENCHMARK(BM_OurEncode)->Apply(sampleArgs);
BENCHMARK(BM_GammuEncodeSubmit)->Apply(sampleArgs);
