// The test handset plug-in: the five entry points over a folder of the local
// disk (QEL_TESTFLD_ROOT; QEL_TESTFLD_FREE bytes reported free).
// Stands on the plug-in contract and the directory folder.
#include <cstdlib>

#include "base/qelerr.h"
#include "msoth/msdefs.h"
#include "linkkeeper/testing/dirfld.h"
#include "msoth/msplug.h"
#include "base/stdout.h"

#ifndef TESTPLUG_CATEGORY
#define TESTPLUG_CATEGORY "TestLink"
#endif
#ifndef TESTPLUG_KIND
#define TESTPLUG_KIND 0
#endif

namespace {
// The model tables of the test builds: 0 and 1 the two test phones, 2 a
// family table shaped like a real maker's, 3 that maker's catch-all.
#if TESTPLUG_KIND == 0
const MsModelRow kRows[] = {{"Korvane", "TF-100", "TF-100"}, {"Sony", "K700i", "K700i"}};
#elif TESTPLUG_KIND == 1
const MsModelRow kRows[] = {{"Korvane", "TF-200", "TF-200"}, {"Sony Ericsson", "K700i", "K700i"}};
#elif TESTPLUG_KIND == 2
const MsModelRow kRows[] = {{"SamSung", "E700", "E700"}, {"SamSung", "E100", "E100"}, {"SamSung", "E100A", "E100A"}};
#else
const MsModelRow kRows[] = {{"SamSung", "Misc", "Misc"}};
#endif

struct PlugInst {
    MsMng *conn;
    DirFld *fld;
};
PlugInst *g_inst = nullptr;
} // namespace

int MsPlug_getSupp(const char **category, const MsModelRow **rows) {
    if (category) *category = TESTPLUG_CATEGORY;
    if (rows) *rows = kRows;
    return static_cast<int>(sizeof kRows / sizeof kRows[0]);
}

int MsPlug_getVer(int *major, int *minor, int *build) {
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 0;
    return 0;
}

int MsPlug_init(MsMng *conn, uint32_t *identity, int) {
    Stdout_printf("MsPlug_init BEG...\n");
    if (g_inst) {
        Stdout_printf("MsPlug_init ERR_END (already inited)\n");
        return ERR_SYSTEM;
    }
    if (identity) *identity = MSPLUG_IDENTITY;
    const char *root = getenv("QEL_TESTFLD_ROOT");
    const char *freeText = getenv("QEL_TESTFLD_FREE");
    g_inst = new PlugInst{conn, DirFld_new(root ? root : "", freeText ? atoi(freeText) : 0)};
    Stdout_printf("MsPlug_init OK_END\n");
    return 0;
}

int MsPlug_getItf(int type, void **itf) {
    if (!g_inst) return ERR_SYSTEM;
    *itf = nullptr;
    if (type != MSITF_FLD || !g_inst->fld) return ERR_NOTIMPL;
    *itf = DirFld_toMsFld(g_inst->fld);
    return 0;
}

int MsPlug_cleanup(void) {
    Stdout_printf("MsPlug_cleanup BEG...\n");
    if (!g_inst) return Stdout_printf("MsPlug_cleanup ERR_END (already cleanuped)\n");
    DirFld_delete(g_inst->fld);
    delete g_inst;
    g_inst = nullptr;
    return Stdout_printf("MsPlug_cleanup OK_END\n");
}
