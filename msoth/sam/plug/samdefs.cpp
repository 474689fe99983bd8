// The Samsung AT-command plug-ins as data. Stands on the plug-in and media records.
#include "msoth/sam/plug/samdefs.h"

#include "base/strutil.h"
#include "msoth/sam/media/picfld.h"

namespace {

// ROW builds a model row whose maker is always "SamSung" and whose model and model id are the same
// text; the test checks both fields against one list entry.
#define ROW(m)                                                                                                         \
    { "SamSung", m, m }

// The row order here is the order getSupp hands out, and the test compares it index by index.
const MsModelRow kP408[] = {ROW("P408Plus"), ROW("P400Plus"), ROW("P400")};
const MsModelRow kV200[] = {ROW("V200"), ROW("V208"), ROW("X450"),        ROW("X458"),
                            ROW("D410"), ROW("D418"), ROW("52DREAMSP18"), ROW("52DREAMSP10")};
const MsModelRow kE600[] = {ROW("E600"), ROW("E608")};
const MsModelRow kS300[] = {ROW("S300"), ROW("S308"), ROW("D108"), ROW("D100"), ROW("S200"), ROW("S208")};
const MsModelRow kC100[] = {ROW("C100"), ROW("K358")};
const MsModelRow kOther[] = {ROW("Misc")};

#undef ROW

// {kind, formats, flag, bits per pixel, width, height, 0}
const MsLogoLimit kLimitP408[] = {{1, 512, 1, 16, 128, 127, 0}};
// Two limit rows, so the E600 picture store reports a limit count of 2, where builds using
// kLimitP408 or kLimitS300 report 1.
const MsLogoLimit kLimitE600[] = {{1, 512, 1, 16, 128, 128, 0}, {16, 1024, 1, 16, 160, 120, 0}};
const MsLogoLimit kLimitS300[] = {{1, 512, 1, 16, 128, 128, 0}};

// N gives the element count of an array whose size is known here, so each row's count always
// follows its table.
#define N(a) (int32_t)(sizeof a / sizeof a[0])

// Each build has one entry, and SamPlugDef_get finds it by name. V200 shares P408's limit table.
// C100 has no picture store and no limits. SamsungOther builds only the base objects, without the
// raw or CRC flag.
const SamPlugDef kDefs[] = {
    // build, init log, rows, crc+raw, cmgl, cmgl model, own pb,
    // folder, date order, no-folder model, folder first, melody, picture, limits
    {"SamsungP408", "MsPlug_init BEG V200...\n", kP408, N(kP408), 1, SAMDEF_CMGL_ON, nullptr, 1, 1, PICFLD_DATE_DMY,
     "x450", 0, 1, 1, kLimitP408, N(kLimitP408)},
    {"SamsungV200", "MsPlug_init BEG V200...\n", kV200, N(kV200), 1, SAMDEF_CMGL_BY_MODEL, "52DREAMSP18", 1, 1,
     PICFLD_DATE_DMY, "x450", 0, 1, 1, kLimitP408, N(kLimitP408)},
    {"SamsungE600", "MsPlug_init BEG V200...\n", kE600, N(kE600), 1, SAMDEF_CMGL_OFF, nullptr, 1, 1, PICFLD_DATE_YMD,
     nullptr, 1, 1, 1, kLimitE600, N(kLimitE600)},
    {"SamsungS300", "MsPlug_init BEG V200...\n", kS300, N(kS300), 1, SAMDEF_CMGL_OFF, nullptr, 1, 0, 0, nullptr, 0, 1,
     1, kLimitS300, N(kLimitS300)},
    {"SamsungC100", "MsPlug_init BEG V200...\n", kC100, N(kC100), 1, SAMDEF_CMGL_OFF, nullptr, 1, 0, 0, nullptr, 0, 1,
     0, nullptr, 0},
    {"SamsungOther", "MsPlug_init BEG...\n", kOther, N(kOther), 0, SAMDEF_CMGL_OFF, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
     nullptr, 0},
};

#undef N

} // namespace

QEL_BEGIN_DECLS

const SamPlugDef *SamPlugDef_get(const char *build) {
    // The search is linear and ignores case, so "samsungp408" finds the first entry. A null build
    // skips every comparison and gives nullptr.
    for (const SamPlugDef &d : kDefs)
        if (build && StrUtil_stricmp(build, d.build) == 0) return &d;
    return nullptr;
}

QEL_END_DECLS
