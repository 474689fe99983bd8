// Media file names: picture extensions and format codes, the folder of a
// picture kind, picture limit tables and vCard file names. Stands on StrUtil.
#include "msoth/mediafile.h"

#include "base/strutil.h"

namespace {

struct PicExt {
    const char *ext;
    int format;
    const char *name;
};

// ".wbmp" before ".bmp": the longer one ends in the shorter.
const PicExt kPicExts[] = {
    {".wbmp", MSLOGO_FMT_WBMP, "wbmp"}, {".bmp", MSLOGO_FMT_BMP, "bmp"}, {".jpg", MSLOGO_FMT_JPG, "jpg"},
    {".jpeg", MSLOGO_FMT_JPG, nullptr}, {".gif", MSLOGO_FMT_GIF, "gif"}, {".png", MSLOGO_FMT_PNG, "png"},
};

// StrUtil_striend answers like a comparison: 0 when the suffix matches.
bool endsNoCase(const char *name, const char *ext) { return StrUtil_striend(name, ext) == 0; }

} // namespace

QEL_BEGIN_DECLS

int MsLogo_isLogoFile(const char *name, int *format) {
    if (!name) return 0;
    for (const PicExt &e : kPicExts)
        if (endsNoCase(name, e.ext)) {
            if (format) *format = e.format;
            return 1;
        }
    return 0;
}

const char *MsLogo_formatToName(int format) {
    for (const PicExt &e : kPicExts)
        if (e.format == format && e.name) return e.name;
    return "unknown";
}

const char *MsLogo_typeToDir(const char *const *dirs, int kind) {
    if (!dirs || !dirs[0]) return nullptr;
    if (kind == MSLOGO_KIND_PHOTO && dirs[1]) return dirs[1];
    return dirs[0];
}

int MsLogo_copyLimitTab(MsLogoLimit *dst, int max, const MsLogoLimit *src, int count, int kinds) {
    int n = 0;
    for (int i = 0; src && dst && i < count && n < max; i++)
        if (src[i].kind & kinds) dst[n++] = src[i];
    return n;
}

int MsCard_isVcfFile(const char *name) { return name && endsNoCase(name, ".vcf") ? 1 : 0; }

QEL_END_DECLS

MsMediaSel MsMedia_sel(void *sel, int isLogo) {
    MsMediaSel s = {nullptr, nullptr, nullptr, 0, MSLOGO_KIND_PICTURE};
    if (!sel) return s;
    if (isLogo) {
        MsLogoItem *it = static_cast<MsLogoItem *>(sel);
        s = {it->name, &it->format, &it->size, it->listInfoOnly, it->kind};
    } else {
        MsToneItem *it = static_cast<MsToneItem *>(sel);
        s = {it->name, &it->format, &it->size, it->listInfoOnly, MSLOGO_KIND_PICTURE};
    }
    return s;
}

int MsMedia_isFile(const char *name, int isLogo, int *format) {
    return isLogo ? MsLogo_isLogoFile(name, format) : MsTone_isToneFile(name, format);
}
