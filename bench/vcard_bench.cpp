// vCard / vCalendar parse and write throughput, ours beside libical's
// vCalendar parser (libicalvcal) on the same corpus, and codec throughput.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libical/vcc.h>
#include <libical/vobject.h>
}

#include "base/absfile.h"
#include "base/membuf.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"
#include "base/vpi.h"
#include "base/vpistrmdec.h"
#include "msoth/vcard.h"

namespace {
// Reads the whole test file in binary mode, so its bytes, CRLF line ends included, come back
// exactly as stored.
std::string readFile(const char *name) {
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/msoth/testdata/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One copy of the corpus: three vCards and a vCalendar with three items.
const std::string &unit() {
    // A function-local static, so both files are read once, on the first call, and every benchmark
    // then shares the same text.
    static const std::string text = readFile("contacts.vcf") + readFile("calendar.vcs");
    return text;
}
// Shared by corpus() and the libical loops, so both parsers handle the same number of bytes per
// iteration.
const int kCopies = 300;

// The corpus repeated to about 1 MB: cards and calendars as a phone's whole store.
const std::string &corpus() {
    // The lambda runs once, when corpus() is first called, and builds 300 back-to-back copies of
    // unit().
    static const std::string text = [] {
        std::string all;
        for (int i = 0; i < kCopies; ++i) all += unit();
        return all;
    }();
    return text;
}

// libicalvcal gives up on inputs of some tens of KB (it returns no objects),
// so it is handed the same bytes one corpus copy at a time.
VObject *libicalParse(const std::string &text) { return Parse_MIME(text.data(), text.size()); }

// Registered with registerMimeErrorHandler so that libical's parse errors are dropped instead of
// reported.
void ignoreErrors(char *) {}

// One property as Vcard_get returns it. The write benchmark replays these items in their original
// order.
struct Item {
    int type, flags;
    std::string value;
};

// Ours: split the stream into objects and read every property.
size_t ourParse(const std::string &text, std::vector<std::vector<Item>> *cards) {
    // The memory file reads from this local copy's buffer, which stays alive until
    // AbsFileMem_delete at the end of the function.
    std::string copy = text;
    AbsFile *src = AbsFileMem_new(copy.data(), static_cast<int>(copy.size()), static_cast<int>(copy.size()), 0);
    AbsFile *obj = MemBuf_new(4096, 0);
    VpiStrmDec *dec = VpiStrmDec_new();
    size_t props = 0;
    char value[1024];
    // Loops while the decoder returns 1. Each pass handles the object it has just written into
    // obj.
    while (VpiStrmDec_do(dec, src, obj) == 1) {
        // Rewinds obj so that Vcard_new reads the object from its first byte.
        AbsFile_seek(obj, 0, ABSFILE_SEEK_SET);
        Vcard *vc = Vcard_new(obj);
        std::vector<Item> items;
        // len is passed by pointer and may come back changed, so it is reset to the buffer's
        // capacity before every call, here and at the end of the loop.
        int type, flags, len = sizeof value;
        while (Vcard_get(vc, &type, &flags, value, &len, nullptr, 0) > 0) {
            ++props;
            // With cards null the function only counts properties, which is all the parse
            // benchmark needs.
            if (cards) items.push_back({type, flags, value});
            len = sizeof value;
        }
        Vcard_delete(vc);
        if (cards) cards->push_back(std::move(items));
        // Empties obj so that the next object starts in a clean buffer.
        MemBuf_clear(obj);
    }
    VpiStrmDec_delete(dec);
    MemBuf_delete(obj);
    AbsFileMem_delete(src);
    return props;
}

void BM_VcardParse_Ours(benchmark::State &state) {
    const std::string &text = corpus();
    // The property count is passed to DoNotOptimize so the parse cannot be optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(ourParse(text, nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VcardParse_Ours)->Unit(benchmark::kMillisecond);

void BM_VcardParse_Libical(benchmark::State &state) {
    const std::string &text = corpus();
    registerMimeErrorHandler(ignoreErrors);
    (void)text;
    // An untimed probe parse of one copy. Four objects are expected, three vCards and one
    // vCalendar; any other count marks the benchmark as failed.
    VObject *probe = libicalParse(unit());
    int objects = 0;
    for (VObject *o = probe; o; o = nextVObjectInList(o)) ++objects;
    cleanVObjects(probe);
    if (objects != 4) state.SkipWithError("libical did not read the corpus");
    for (auto _ : state) {
        // Each iteration makes 300 separate parses of one copy each, the same bytes as one corpus
        // pass.
        for (int i = 0; i < kCopies; ++i) {
            VObject *list = libicalParse(unit());
            benchmark::DoNotOptimize(list);
            cleanVObjects(list);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unit().size() * kCopies));
}
BENCHMARK(BM_VcardParse_Libical)->Unit(benchmark::kMillisecond);

// Writing: ours writes every card of the corpus back from its items; libical
// writes back the objects it parsed. Throughput counts the bytes written.
void BM_VcardWrite_Ours(benchmark::State &state) {
    // The items are built before the timed loop, so only writing is measured.
    std::vector<std::vector<Item>> cards;
    ourParse(corpus(), &cards);
    // The output buffer starts at 1 << 21 bytes (2 MiB).
    AbsFile *out = MemBuf_new(1 << 21, 0);
    MemBuf_ctrlDoubleExpand(out, 1);
    size_t bytes = 0;
    for (auto _ : state) {
        // Cleared on every iteration, so MemBuf_len reports the bytes of one pass.
        MemBuf_clear(out);
        Vcard *vc = Vcard_new(out);
        for (const auto &card : cards) {
            for (const auto &it : card) {
                switch (it.type) {
                case VCARD_OPEN: Vcard_addBeg(vc); break;
                case VCARD_CLOSE: Vcard_addEnd(vc); break;
                case VCARD_N: Vcard_addName(vc, it.value.c_str()); break;
                case VCARD_TEL: Vcard_addTel(vc, it.flags, it.value.c_str()); break;
                case VCARD_EMAIL: Vcard_addMail(vc, it.flags, it.value.c_str()); break;
                case VCARD_ADR: {
                    VcardAddr a;
                    // An ADR value is split into a VcardAddr before it is written.
                    VcardAddr_dec(&a, it.value.c_str());
                    Vcard_addAddr(vc, it.flags, &a);
                    break;
                }
                case VCARD_NOTE: Vcard_addNote(vc, it.value.c_str()); break;
                case VCARD_ORG: Vcard_addOrganize(vc, it.value.c_str()); break;
                case VCARD_FN: Vcard_addFmtName(vc, it.value.c_str()); break;
                case VCARD_URL: Vcard_addWeb(vc, it.flags, it.value.c_str()); break;
                case VCARD_TITLE: Vcard_addTitle(vc, it.value.c_str()); break;
                case VCARD_BDAY: Vcard_addBirthday(vc, it.value.c_str()); break;
                // Any other type goes straight to out as an X-NOTE line, without passing through
                // vc.
                default: Vpi_putName(out, "X-NOTE", nullptr, it.value.c_str(), 0); break;
                }
            }
        }
        Vcard_delete(vc);
        // Every pass writes the same cards, so the last pass's length times the iteration count
        // gives the total.
        bytes = static_cast<size_t>(MemBuf_len(out));
        benchmark::DoNotOptimize(MemBuf_buf(out));
    }
    MemBuf_delete(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_VcardWrite_Ours)->Unit(benchmark::kMillisecond);

void BM_VcardWrite_Libical(benchmark::State &state) {
    registerMimeErrorHandler(ignoreErrors);
    // Parsed once outside the timed loop; each iteration writes the same list back 300 times.
    VObject *list = libicalParse(unit());
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (int i = 0; i < kCopies; ++i) {
            int len = 0;
            // The returned text is released with free, and len receives its length.
            char *s = writeMemVObjects(nullptr, &len, list);
            bytes += static_cast<size_t>(len);
            benchmark::DoNotOptimize(s);
            free(s);
        }
    }
    cleanVObjects(list);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_VcardWrite_Libical)->Unit(benchmark::kMillisecond);
} // namespace
