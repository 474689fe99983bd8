// vCard and vCalendar properties as a phone or a peer writes them: the
// property reader over the input (text and binary values, raw and converted),
// the object splitter on a stream fed piece by piece, and the decoders of
// structured values (N, ADR, AALARM, durations, dates, fields).
#include <algorithm>

#include "base/iso8601date.h"
#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/vcalalarm.h"
#include "base/vcaldur.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"
#include "base/vpi.h"
#include "base/vpifield.h"
#include "base/vpistrmdec.h"
#include "fuzz/fuzzkit.h"
#include "base/stdout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = (Stdout_enable(0), true);
    (void)quiet;
    uint8_t how = FuzzKit_take(data, size);
    {
        FuzzStream in(data, size);
        AbsFile *sink = (how & 1) ? MemBuf_new(64, 0) : nullptr;
        int valueSize = 1 + (how >> 1) % 300;
        std::unique_ptr<char[]> value(new char[valueSize]);
        for (int i = 0; i < 100000; i++) {
            VpiProp prop;
            VpiParams params;
            int r = Vpi_get(in.af, &prop, &params, value.get(), valueSize, sink, (how & 2) ? VPI_MODE_RAW : 0);
            if (r < 0 && r != ERR_CONVERT) break;
            if (r > 0) {
                Vpi_findParam(&params, 1, nullptr);
                // What was read must write back.
                AbsFile *out = MemBuf_new(64, 0);
                Vpi_putName(out, prop.name[0] ? prop.name : "X", &params, value.get(), VPI_FL_UTF8);
                MemBuf_delete(out);
            }
        }
        if (sink) MemBuf_delete(sink);
    }
    {
        // The splitter sees the stream in pieces, as IrMC delivers it.
        VpiStrmDec *dec = VpiStrmDec_new();
        AbsFile *dst = MemBuf_new(256, 0);
        size_t piece = 1 + how % 97;
        for (size_t at = 0; at < size; at += piece) {
            FuzzStream in(data + at, std::min(piece, size - at));
            while (VpiStrmDec_do(dec, in.af, dst) == 1) MemBuf_clear(dst);
        }
        VpiStrmDec_delete(dec);
        MemBuf_delete(dst);
    }
    std::string text = FuzzKit_text(data, size);
    VcardName name;
    VcardName_dec(&name, text.c_str());
    char buf[700];
    VcardName_fmt(&name, buf, sizeof buf, " ", how & 1);
    VcardAddr addr;
    VcardAddr_dec(&addr, text.c_str());
    VcardAddr_fmt(&addr, buf, sizeof buf, ", ", how & 1);
    Iso8601Date date;
    unsigned long snooze, repeat, seconds;
    char out[64], out2[64];
    VcalAlarm_dec(&date, &snooze, &repeat, out, sizeof out, out2, sizeof out2, text.c_str());
    {
        FuzzStream in(data, size);
        AbsFile *sink = MemBuf_new(64, 0);
        VcalAlarm_decBin(&date, &snooze, &repeat, sink, in.af);
        MemBuf_delete(sink);
    }
    VcalDur_dec(&seconds, text.c_str());
    if (Iso8601Date_dec(&date, text.c_str()) >= 0) Iso8601Date_enc(&date, buf, sizeof buf, 1);
    char field[32];
    const char *p = text.c_str();
    for (int i = 0; p && i < 1000; i++) p = VpiField_next(p, field, sizeof field);
    return 0;
}
