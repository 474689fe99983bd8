// The Nokia plug-ins' tone (21) and picture (22) folders: media folders over
// the OBEX folder terminal (Nokia6230, Nokia7600) or over the phone's own file
// system (Nokia6510, folders found by id per product). Stands on nkutil.h,
// NkFld and the media folders.
#include "handsets/nokia/nkgallery.h"

#include <string.h>

#include <new>

#include "base/qelobj.h"
#include "base/stdout.h"
#include "handsets/nokia/nkfld.h"
#include "msoth/msmedia.h"
#include "msoth/share/fldmedia.h"

// Size of each path buffer, and the size lookUp passes to NkFld_getPathById.
enum { PATH_SIZE = 128 };

// Owned by the plug state through st->gallery; the media folders it makes are freed with it in
// NkGallery_free.
struct NkGalleryState {
    FldMedia *tones = nullptr, *pictures = nullptr;
    MsToneInfo toneInfo;
    MsLogoInfo pictureInfo;
    MsLogoLimit limits[6];
    // The file-system folders: ids from the gallery row, paths once looked up.
    int toneId = 0, pictureA = 0, pictureB = 0;
    // Directory lists handed to the media folders point into these buffers, so they stay valid
    // while this state lives.
    char tonePath[PATH_SIZE], pathA[PATH_SIZE], pathB[PATH_SIZE];
    const char *toneDirs[2];
    const char *pictureDirs[3];
    NkPlugState *st = nullptr;
};

namespace {

// Null-ended folder lists passed as they stand to the OBEX media folders.
const char *const kObexTones[] = {"/Gallery/Tones", nullptr};
const char *const kObexPictures[] = {"/Gallery/Graphics", "/Gallery/Images", nullptr};

// Gallery folders of the file-system phones, by product code: picture A, B, tones.
struct GalleryRow {
    const char *const *codes;
    int a, b, tone;
};
const char *const kG1[] = {"NHL-4JX", nullptr};
const char *const kG2[] = {"NHL-9", "RH-20", "NMM-3", nullptr};
const char *const kG3[] = {"RH-12", nullptr};
const char *const kG4[] = {"NHM-8", "RH-9", nullptr};
const char *const kG5[] = {"NPL-5", nullptr};
const char *const kG6[] = {"RH-23", "RH-27", "NHL-8", "RH-14", "RH-59", "RH-60", "RH-53", "RH-48", "RH-19",
                           "RH-37", "RH-49", "NHM-10", "RM-47", "RM-48", "RH-61", "RM-25", "RM-29", "RM-37",
                           "RM-1",  "RH-67", "RM-17", "RM-8", "RM-9", "RH-51", "RAL-2", "RA-2", "RA-3",
                           "RH-29", "RH-47", "NHL-2NA", "NHL-10", "NHM-1", "RH-4", nullptr};
// The last row, with no codes, is the default for products matching no earlier row; rowFor relies
// on it to stop.
const GalleryRow kGallery[] = {{kG1, 4, 3, 5}, {kG2, 5, 3, 6}, {kG3, 6, 4, 8}, {kG4, 8, 4, 4},
                               {kG5, 5, 3, 7}, {kG6, 5, 3, 8}, {nullptr, 3, 5, 4}};

// Picture sizes of the file-system phones: colour, bits per pixel, width, height.
struct SizeRow {
    const char *const *codes;
    int colour, bpp, width, height;
};
const char *const kS1[] = {"NHM-8", "NPE-4", "NPL-1", "NPM-9", nullptr};
const char *const kS2[] = {"NHM-7", "NHM-4", "NSB-8", nullptr};
const char *const kS3[] = {"RH-9", nullptr};
const char *const kS4[] = {"NHL-8", nullptr};
const char *const kS5[] = {"NMM-3", nullptr};
const SizeRow kSizes[] = {{kS1, 0, 1, 96, 65}, {kS2, 0, 1, 84, 48},   {kS3, 1, 8, 96, 65},
                          {kS4, 1, 16, 320, 240}, {kS5, 1, 16, 128, 160}, {nullptr, 1, 16, 128, 128}};

// Walks rows until one whose code list contains the block's product or the code-less default row;
// the table must end with such a row.
template <class Row> const Row &rowFor(const NkConnBlock *b, const Row *rows) {
    while (rows->codes && !NkUtil_codeIn(b, rows->codes)) rows++;
    return *rows;
}

NkGalleryState *make(NkPlugState *st) {
    // Any gallery already built is freed first, so building twice does not leave the old media
    // folders behind.
    NkGallery_free(st);
    NkGalleryState *g = new (std::nothrow) NkGalleryState();
    if (g) {
        g->st = st;
        st->gallery = g;
    }
    return g;
}

int finish(NkPlugState *st, NkGalleryState *g) {
    // Both media folders or none: a half-built gallery is freed and reported as out of memory.
    if (g->tones && g->pictures) return 0;
    NkGallery_free(st);
    return ERR_NOMEM;
}

// A path by id: a link fault is the callback's answer, anything else leaves
// it empty, and the media folder refuses to work in a folder without a path.
int lookUp(NkGalleryState *g, int id, char *path) {
    int r = NkFld_getPathById(g->st, id, path, PATH_SIZE);
    if (r < 0) {
        path[0] = 0;
        Stdout_printf("NkGallery: no gallery folder %d on this phone (%d)\n", id, r);
    }
    // Only a link fault is passed back; any other failure returns 0 with an empty path.
    return r < 0 && NetUtil_isFaultErr(r) ? r : 0;
}

int toneDirs(void *ctx, MsFld *, const char *const **dirList) {
    NkGalleryState *g = static_cast<NkGalleryState *>(ctx);
    // The path is looked up on each call, so it follows the tree currently loaded.
    if (int r = lookUp(g, g->toneId, g->tonePath); r < 0) return r;
    g->toneDirs[0] = g->tonePath;
    g->toneDirs[1] = nullptr;
    *dirList = g->toneDirs;
    return 0;
}

int pictureDirs(void *ctx, MsFld *, const char *const **dirList) {
    NkGalleryState *g = static_cast<NkGalleryState *>(ctx);
    // A link fault on the first folder returns before the second is looked up.
    if (int r = lookUp(g, g->pictureA, g->pathA); r < 0) return r;
    if (int r = lookUp(g, g->pictureB, g->pathB); r < 0) return r;
    g->pictureDirs[0] = g->pathA;
    g->pictureDirs[1] = g->pathB;
    g->pictureDirs[2] = nullptr;
    *dirList = g->pictureDirs;
    return 0;
}

} // namespace

int NkGallery_buildObex(NkPlugState *st, MsFld *fld, int pictureHeight) {
    NkGalleryState *g = make(st);
    if (!g) return ERR_NOMEM;
    g->toneInfo = MsToneInfo{6, 0};
    static const int kKinds[] = {0x01, 0x02, 0x20, 0x40, 0x10};
    // Five kinds share one limit with a height given by the caller.
    for (int i = 0; i < 5; i++) g->limits[i] = MsLogoLimit{kKinds[i], 0xF00, 1, 16, 128, pictureHeight, 0};
    g->pictureInfo.kinds = 17;
    g->pictureInfo.limits = g->limits;
    g->pictureInfo.limitCount = 5;
    g->pictureInfo.defLimit[0] = 1;
    g->pictureInfo.defLimit[1] = 16;
    g->pictureInfo.defLimit[2] = 128;
    g->pictureInfo.defLimit[3] = pictureHeight;
    g->tones = FldMedia_new(nullptr, nullptr, fld, MSITF_TONE, &g->toneInfo, kObexTones);
    g->pictures = FldMedia_new(nullptr, nullptr, fld, MSITF_LOGO, &g->pictureInfo, kObexPictures);
    return finish(st, g);
}

int NkGallery_buildFs(NkPlugState *st) {
    NkGalleryState *g = make(st);
    if (!g) return ERR_NOMEM;
    // The file-system folder is the block's own file-folder record, the one NkFld fills.
    MsFld *fld = reinterpret_cast<MsFld *>(&st->block->fld);
    const GalleryRow &gal = rowFor(st->block, kGallery);
    g->pictureA = gal.a;
    g->pictureB = gal.b;
    g->toneId = gal.tone;
    const SizeRow &s = rowFor(st->block, kSizes);
    static const int kKinds[] = {0x20, 0x02, 0x01, 0x04, 0x08, 0x10};
    // All six kinds get the same size from the product's row; for example, RH-9 gives colour 1, 8
    // bits per pixel, 96 by 65.
    for (int i = 0; i < 6; i++) g->limits[i] = MsLogoLimit{kKinds[i], 0x700, s.colour, s.bpp, s.width, s.height, 0};
    g->pictureInfo.kinds = 17;
    g->pictureInfo.limits = g->limits;
    g->pictureInfo.limitCount = 6;
    g->pictureInfo.defLimit[0] = s.colour;
    g->pictureInfo.defLimit[1] = s.bpp;
    g->pictureInfo.defLimit[2] = s.width;
    g->pictureInfo.defLimit[3] = s.height;
    g->toneInfo = MsToneInfo{2, 0};
    // No fixed folder list here; the callbacks set below supply paths by id when asked.
    g->tones = FldMedia_new(nullptr, nullptr, fld, MSITF_TONE, &g->toneInfo, nullptr);
    g->pictures = FldMedia_new(nullptr, nullptr, fld, MSITF_LOGO, &g->pictureInfo, nullptr);
    if (g->tones) FldMedia_setDirCallback(g->tones, g, toneDirs);
    if (g->pictures) FldMedia_setDirCallback(g->pictures, g, pictureDirs);
    return finish(st, g);
}

void NkGallery_free(NkPlugState *st) {
    NkGalleryState *g = st->gallery;
    if (!g) return;
    if (g->tones) FldMedia_delete(g->tones);
    if (g->pictures) FldMedia_delete(g->pictures);
    delete g;
    // Cleared so the accessors below and a later make see no gallery.
    st->gallery = nullptr;
}

// Null when there is no state, no gallery, or the tone folder was not made.
MsRecItf *NkGallery_tones(NkPlugState *st) {
    return st && st->gallery && st->gallery->tones ? FldMedia_toItf(st->gallery->tones) : nullptr;
}
MsRecItf *NkGallery_pictures(NkPlugState *st) {
    return st && st->gallery && st->gallery->pictures ? FldMedia_toItf(st->gallery->pictures) : nullptr;
}
