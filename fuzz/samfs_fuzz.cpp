// The E700 family's file system as the phone answers it: +FSDI/+FSDL
// listings with their handshake, +FSFR downloads block by block, the replies
// to an upload and a delete, the input standing for every byte the phone sends.
#include <algorithm>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "fuzz/fuzzkit.h"
#include "msoth/sam/fs/fsfld.h"
#include "platform/qelvos.h"
#include "platform/stdout.h"
#include "platform/testing/fakesock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        Stdout_enable(0);
        QelVos_useVirtualClock(0);
        return true;
    }();
    (void)quiet;
    uint8_t how = FuzzKit_take(data, size);
    FakeSock *fs = FakeSock_new();
    FakeSock_setIdle(fs, ERR_CLOSED);
    FakeSock_feedText(fs, "\r\nOK\r\n"); // the root's change of directory
    size_t chunk = 1 + static_cast<size_t>(how >> 3) * 23;
    for (size_t at = 0; at < size; at += chunk)
        FakeSock_feed(fs, data + at, static_cast<int>(std::min(chunk, size - at)));
    AtTe *te = AtTe_new(FakeSock_sock(fs));
    FsFld *obj = FsFld_new(nullptr, nullptr, te);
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
    AtTe_delete(te);
    FakeSock_delete(fs);
    return 0;
}
