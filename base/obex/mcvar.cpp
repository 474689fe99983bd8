// IrMC client builds as rows: the standard one first, then the handset
// families' own. Stands on the string helpers.
#include "base/obex/mcvar.h"

#include "base/strutil.h"

namespace {
const McVar kVariants[] = {
    {"standard", 0x1, 1},
    // The X65 phones list their single e-mail field as EMAIL;HOME; the IrMC
    // store here has no change log, so the level-4 names were never logged.
    {"SiemensX65", 0x40, 0},
};
} // namespace

const McVar *McVar_std(void) { return &kVariants[0]; }

const McVar *McVar_get(const char *name) {
    if (!name || !name[0]) return McVar_std();
    for (const McVar &v : kVariants)
        if (StrUtil_stricmp(v.name, name) == 0) return &v;
    return nullptr;
}
