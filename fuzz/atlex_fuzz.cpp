// AT replies as the phone sends them: the AT terminal's line and response
// framing over a link that delivers the input, the reply lexers over the
// input as a stream, and the range and name-range list parsers.
#include "base/at/atlex.h"
#include "base/bnflex.h"
#include "base/at/gmcrange.h"
#include "base/membuf.h"
#include "base/strbuf.h"
#include "fuzz/fuzzkit.h"
#include "fuzz/fuzzphone.h"

namespace {

// Every token of the stream until the end or an error.
template <typename Lex> void drain(const uint8_t *data, size_t size, Lex lex) {
    FuzzStream in(data, size);
    StrBuf *tok = StrBuf_new(128);
    while (lex(in.af, tok) >= 0) {}
    StrBuf_delete(tok);
}

void terminal(const uint8_t *data, size_t size, int how) {
    FuzzPhone phone(data, size, 1 + static_cast<size_t>(how) * 61);
    char line[512];
    for (int i = 0; i < 4096; i++) {
        int len = 0, isOk = 0, errNo = 0;
        int r = how & 1 ? AtTe_recvFrmLine(phone.te, "+CME", line, sizeof line, &len, &isOk, &errNo)
                        : AtTe_recvRsp(phone.te, "+CMS", line, sizeof line, &len, &errNo);
        if (r < 0) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t how = FuzzKit_take(data, size);
    drain(data, size, [](AbsFile *af, StrBuf *t) { return AtLex_do(af, t); });
    drain(data, size, [](AbsFile *af, StrBuf *t) { return AtLex_doExt(af, t, ",:", " "); });
    drain(data, size, [how](AbsFile *af, StrBuf *t) { return BnfLex_getExt(af, t, ",;=", " \t", how & 1); });
    drain(data, size, [](AbsFile *af, StrBuf *t) { return BnfLex_get1(af, t, ","); });
    drain(data, size, [](AbsFile *af, StrBuf *t) { return BnfLex_getQ(af, t, ",", " ", 1); });
    drain(data, size, [](AbsFile *af, StrBuf *t) { return BnfLex_getQ1(af, t, ",:"); });
    {
        FuzzStream in(data, size);
        AbsFile *sink = MemBuf_new(64, 0);
        for (int i = 0; i < 4096 && BnfLex_getLine(in.af, sink, how & 1) >= 0 && BnfLex_skipLine(in.af, how & 2) >= 0;
             i++) {
            if (AbsFile_tell(in.af) >= static_cast<int>(size)) break;
        }
        MemBuf_delete(sink);
    }
    {
        FuzzStream in(data, size);
        int32_t range[2];
        GmcTe_parseRange(in.af, range);
    }
    {
        FuzzStream in(data, size);
        GmcNameRange entries[8];
        GmcTe_parseNameRangeList(in.af, entries);
    }
    {
        FuzzStream in(data, size);
        GmcTe_parseNameRangeList(in.af, nullptr);
    }
    terminal(data, size, how & 3);
    return 0;
}
