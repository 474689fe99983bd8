// Codec throughput on 64 KiB buffers: base64, quoted-printable, MD5, FCS-16,
// Internet checksum, UTF-8 / UCS-2, DES.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/crc16.h"
#include "base/des.h"
#include "base/inet.h"
#include "base/md5.h"
#include "base/qp.h"
#include "base/csutil.h"
#include "base/stdout.h"

namespace {
const int kSize = 64 * 1024;

// The static vector is filled once, on the first call, and every later call returns that same
// buffer. The pattern i * 131 + (i >> 7) is cut to a byte, so neighbouring bytes differ. For
// example, i = 128 gives 16769, whose low byte is 129.
const std::vector<uint8_t> &bytes() {
    static const std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(kSize);
        for (int i = 0; i < kSize; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 131 + (i >> 7));
        return v;
    }();
    return b;
}

// Mixed text: ASCII with some two- and three-byte characters.
const std::string &utf8() {
    // The phrase is appended whole until the text reaches at least kSize bytes. The string can
    // therefore run a little past 65536, but it never ends inside a multibyte character.
    static const std::string s = [] {
        std::string t;
        while (t.size() < static_cast<size_t>(kSize))
            t += "Gr\xC3\xBC\xC3\x9F"
                 "e aus K\xC3\xB6ln \xE6\x97\xA5\xE6\x9C\xAC ";
        return t;
    }();
    return s;
}

// Reports iterations × n bytes, so the rate is per input byte. For example, 1000 iterations over
// 65536 bytes report 65,536,000.
void done(benchmark::State &state, size_t n) { state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n)); }

void BM_Base64Encode(benchmark::State &state) {
    for (auto _ : state) {
        // Base64_encBuf returns a heap buffer that each iteration frees, so the allocation counts
        // in the measured time.
        char *s = Base64_encBuf(bytes().data(), kSize);
        benchmark::DoNotOptimize(s);
        free(s);
    }
    done(state, kSize);
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State &state) {
    // The input is encoded once, before the timed loop, so only decoding is measured.
    char *text = Base64_encBuf(bytes().data(), kSize);
    int n = static_cast<int>(strlen(text));
    std::vector<uint8_t> out(kSize + 3);
    for (auto _ : state) {
        // len goes in by pointer, so it is set back to the full text length before every call.
        int len = n;
        benchmark::DoNotOptimize(Base64_decLines(text, &len, out.data()));
    }
    free(text);
    // Throughput here counts the encoded text length, not the decoded bytes.
    done(state, static_cast<size_t>(n));
}
BENCHMARK(BM_Base64Decode);

void BM_QpDecode(benchmark::State &state) {
    // Only a quarter of the buffer (16 KiB) is encoded. The C string is copied into src and freed
    // at once.
    char *text = Qp_encBuf(bytes().data(), kSize / 4);
    std::string src = text;
    free(text);
    std::string work;
    for (auto _ : state) {
        // Qp_decLines gets the same pointer as source and destination. Each iteration therefore
        // restores the encoded text first, and this copy lies inside the timing.
        work = src;
        int n = static_cast<int>(work.size());
        benchmark::DoNotOptimize(Qp_decLines(work.data(), &n, work.data()));
    }
    done(state, src.size());
}
BENCHMARK(BM_QpDecode);

void BM_Md5(benchmark::State &state) {
    for (auto _ : state) {
        // A fresh context each iteration means every pass hashes exactly the 64 KiB from init to
        // final.
        Md5 ctx;
        Md5_init(&ctx);
        Md5_update(&ctx, bytes().data(), kSize);
        Md5_final(&ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    done(state, kSize);
}
BENCHMARK(BM_Md5);

void BM_Fcs16(benchmark::State &state) {
    // Each call starts again from CRC16_INITFCS rather than chaining on the previous sum.
    for (auto _ : state) benchmark::DoNotOptimize(Crc16_fcsBuf(CRC16_INITFCS, bytes().data(), kSize));
    done(state, kSize);
}
BENCHMARK(BM_Fcs16);

void BM_InetChecksum(benchmark::State &state) {
    Stdout_enable(0); // the checksum logs its sum on every call
    for (auto _ : state) benchmark::DoNotOptimize(Inet_cksum(bytes().data(), kSize));
    // Output is switched back on after the loop so that later benchmarks log again.
    Stdout_enable(1);
    done(state, kSize);
}
BENCHMARK(BM_InetChecksum);

void BM_Utf8ToUcs2(benchmark::State &state) {
    // Room for two bytes per input byte plus the terminator: each UTF-8 byte yields at most one
    // two-byte UCS-2 unit.
    std::vector<uint8_t> out((utf8().size() + 1) * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(CsUtil_utf8ToUcs2(utf8().c_str(), out.data(), static_cast<int>(utf8().size() + 1)));
    done(state, utf8().size());
}
BENCHMARK(BM_Utf8ToUcs2);

void BM_Ucs2ToUtf8(benchmark::State &state) {
    std::vector<uint8_t> ucs2((utf8().size() + 1) * 2);
    // The conversion runs once, outside the timing. Its return value is then used as the unit
    // count fed to the reverse direction.
    int units = CsUtil_utf8ToUcs2(utf8().c_str(), ucs2.data(), static_cast<int>(utf8().size() + 1));
    std::vector<char> out(utf8().size() + 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(CsUtil_ucs2ToUtf8(ucs2.data(), units, out.data(), static_cast<int>(out.size())));
    // Throughput counts two bytes for each UCS-2 input unit.
    done(state, static_cast<size_t>(units) * 2);
}
BENCHMARK(BM_Ucs2ToUtf8);

void BM_Des(benchmark::State &state) {
    // keyLen, taken from the benchmark argument, decides whether 8 or all 16 bytes of this key are
    // passed.
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> buf(4096);
    const int keyLen = static_cast<int>(state.range(0));
    // The same 4096-byte buffer serves as both source and destination on every run.
    for (auto _ : state) benchmark::DoNotOptimize(Des_run(buf.data(), 0, buf.data(), 4096, key, keyLen, 1));
    done(state, buf.size());
}
// Registered twice, with range(0) set to 8 and to 16.
BENCHMARK(BM_Des)->Arg(8)->Arg(16);
} // namespace
