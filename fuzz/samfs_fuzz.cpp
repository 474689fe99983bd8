// The E700 family's file system as the phone answers it: +FSDI/+FSDL
// listings with their handshake, +FSFR downloads block by block, the replies
// to an upload and a delete, the input standing for every byte the phone sends.
#include "fuzz/fuzzphone.h"
#include "msoth/sam/fs/fsfld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t how = FuzzKit_take(data, size);
    // The first reply answers the root's change of directory.
    FuzzPhone phone(data, size, 1 + static_cast<size_t>(how >> 3) * 23, "\r\nOK\r\n");
    FsFld *obj = FsFld_new(nullptr, nullptr, phone.te);
    FsFld_setUtf8Names(obj, how & 4);
    MsFld *fld = FsFld_toMsFld(obj);
    FsFld_setRoot(obj, "/");
    switch (how & 3) {
    case 0: {
        MsFldItem it;
        for (int r = MsFld_listBeg(fld, &it, (how & 4) ? "Sounds" : nullptr), i = 0; r == 1 && i < 100000; i++)
            r = MsFld_listNext(fld, &it);
        break;
    }
    case 1: {
        int32_t len = 0;
        if (MsFld_getFileBeg(fld, (how & 4) ? "/Sounds/a.mid" : "a.mid", &len) >= 0) {
            char buf[460];
            while (MsFld_read(fld, buf, sizeof buf) > 0) {}
        }
        break;
    }
    case 2: {
        static const std::string content(1500, 'u');
        if (MsFld_putFileBeg(fld, "/Others/up.bin", -1) >= 0) {
            MsFld_write(fld, content.data(), static_cast<int>(content.size()));
            MsFld_putFileEnd(fld);
        }
        break;
    }
    default:
        MsFld_cd(fld, "Sounds");
        MsFld_del(fld, "/Others/gone.txt");
        break;
    }
    FsFld_delete(obj);
    return 0;
}
