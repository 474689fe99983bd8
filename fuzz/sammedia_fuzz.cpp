// The Samsung picture folder as the phone answers it: +UPLL photo listings
// and +UPLU fetches with their numbered blocks, plus the photo information
// line and block header parsers on their own.
#include "base/membuf.h"
#include "fuzz/fuzzphone.h"
#include "msoth/sam/media/photoxfer.h"
#include "msoth/sam/media/picfld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t how = FuzzKit_take(data, size);
    std::string text = FuzzKit_text(data, size);
    PhotoInfo info;
    PhotoXfer_parseInfo(text.c_str(), &info);
    int length = 0, number = 0;
    PhotoXfer_parseBlockHeader(text.c_str(), &length, &number);

    FuzzPhone phone(data, size, 1 + static_cast<size_t>(how >> 2) * 19);
    AtTe *te = phone.te;
    if (how & 1) {
        AbsFile *sink = MemBuf_new(1024, 0);
        PhotoXfer_recvBlocks(te, sink, 1 + (how >> 1) * 97, 0);
        MemBuf_delete(sink);
    } else {
        PicFld *pf = PicFld_new(nullptr, nullptr, te);
        PicFld_setDateOrder(pf, (how & 2) ? PICFLD_DATE_YMD : PICFLD_DATE_DMY);
        MsFld *fld = PicFld_toMsFld(pf);
        MsFldItem it, first{};
        int r = MsFld_listBeg(fld, &it, nullptr);
        if (r == 1) first = it;
        for (int i = 0; r == 1 && i < 100000; i++) r = MsFld_listNext(fld, &it);
        // Fetch what the listing named, its bytes from the rest of the input.
        int32_t len = 0;
        if (first.name[0] && MsFld_getFileBeg(fld, first.name, &len) >= 0) {
            char buf[460];
            while (MsFld_read(fld, buf, sizeof buf) > 0) {}
        }
        PicFld_delete(pf);
    }
    return 0;
}
