// A phone that sends a file in parts: this program's GSM_GetFilePart stands
// before libgammu's for NokiaCore and hands the dummy driver's whole answer
// out a part a call. Stands on libgammu.
#include "handsets/nokia/core/testing/nkgparts.h"

#include <dlfcn.h>
#include <gammu.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace {
size_t gPartBytes = 0;
int gCalls = 0;
std::string gWhole;
} // namespace

void NkGParts_set(size_t bytes) { gPartBytes = bytes; }
int NkGParts_calls(void) { return gCalls; }
void NkGParts_reset(void) { gCalls = 0; }

extern "C" GSM_Error GSM_GetFilePart(GSM_StateMachine *s, GSM_File *file, int *handle, size_t *size) {
    using Fn = GSM_Error (*)(GSM_StateMachine *, GSM_File *, int *, size_t *);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "GSM_GetFilePart"));
    gCalls++;
    if (gPartBytes == 0) return real(s, file, handle, size);
    // A transfer's first call: the driver's whole answer, to hand out in parts.
    if (file->Used == 0) {
        GSM_File *whole = static_cast<GSM_File *>(malloc(sizeof(GSM_File)));
        if (!whole) return ERR_MOREMEMORY;
        memcpy(whole, file, sizeof *whole);
        whole->Buffer = nullptr;
        int h = 0;
        size_t sz = 0;
        GSM_Error e = real(s, whole, &h, &sz);
        gWhole.assign(reinterpret_cast<const char *>(whole->Buffer), whole->Buffer ? whole->Used : 0);
        free(whole->Buffer);
        free(whole);
        if (e != ERR_EMPTY && e != ERR_NONE) return e;
    }
    size_t at = std::min(file->Used, gWhole.size()), n = std::min(gPartBytes, gWhole.size() - at);
    unsigned char *buf = static_cast<unsigned char *>(realloc(file->Buffer, at + n + 1));
    if (!buf) return ERR_MOREMEMORY;
    memcpy(buf + at, gWhole.data() + at, n);
    file->Buffer = buf;
    file->Used = at + n;
    *size = gWhole.size();
    return file->Used < gWhole.size() ? ERR_NONE : ERR_EMPTY;
}
