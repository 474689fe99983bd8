// The Nokia plug-ins' logos and pictures (interface 22) in the block's logo
// record: startup and operator logos and numbered pictures as picture files
// through NokiaCore's bitmap operations. Stands on nkutil.h and the picture records.
#include "handsets/nokia/nklogo.h"

#include <string.h>
#include <sys/stat.h>

#include <initializer_list>
#include <new>

#include "base/stdout.h"
#include "msoth/kit/storekit.h"
#include "msoth/msmedia.h"

// Each kind has its own bit, and kindOf keeps only the low byte of an item's kind.
enum { LOGO_PICTURE = 0x01, LOGO_SCREENSAVER = 0x02, LOGO_OPERATOR = 0x04, LOGO_STARTUP = 0x08, LOGO_LIMITS = 0x20 };

// One per plug-in, made by NkLogo_attach. rd holds the last picture read and wr the picture being
// written. cursor is the listing's last slot. limits backs the rows that getExtInfo hands out.
struct NkLogoState {
    NkTmp rd{"rlogo.tmp", nullptr}, wr{"tlogo.tmp", nullptr};
    int cursor = 0;
    NkMultiBitmap bmp; // the one being written
    char name[257] = "";
    MsLogoLimit limits[5];
};

namespace {

// codes is a null-ended list of product codes that share one size.
struct Size {
    const char *const *codes;
    int colour, bpp, width, height;
};
const char *const kSmall[] = {"NSE-8", "NSE-9", "NHM-5", "NHM-6", "NPB-1", "NHM-2", "NSE-1",
                              "NSE-2", "NSK-1", "NSB-1", "NSM-5", "NPM-5", "NSM-3", "NSM-3D",
                              "NSB-7", "NSM-2", "NSM-4", "NSB-6", "NHM-7", "NHM-4", "NSB-8", nullptr};
const char *const kMid[] = {"NSE-3", "NSK-3", "NSM-1", "NSB-3", "NHM-8", "NPE-4",
                            "NPL-1", "NPM-9", "NPM-6", "NSE-5", "NSB-5", nullptr};
const char *const kWide[] = {"NPE-3", "NHM-3", nullptr};
const char *const kColour[] = {"NHL-4J", "NPL-2", "NHL-4", nullptr};
const char *const kRh9[] = {"RH-9", nullptr};
const char *const kNhl8[] = {"NHL-8", nullptr};
const char *const kRae3[] = {"RAE-3", nullptr};
// Rows are tried in order, and the first row whose list holds the product code wins. The last row
// has no list and serves as the default: an unknown code gets mono, 1 bpp, 96 by 65, while NHL-4
// finds kColour and gets colour, 12 bpp, 128 by 128.
const Size kSizes[] = {
    {kSmall, 0, 1, 84, 48},    {kMid, 0, 1, 96, 65},  {kWide, 0, 1, 96, 60},   {kColour, 1, 12, 128, 128},
    {kRh9, 1, 8, 96, 65},      {kNhl8, 1, 12, 320, 240}, {kRae3, 0, 1, 640, 220}, {nullptr, 0, 1, 96, 65},
};

const Size &sizeOf(const NkConnBlock *b) {
    const Size *s = kSizes;
    while (s->codes && !NkUtil_codeIn(b, s->codes)) s++;
    return *s;
}

const char *const kNsm5[] = {"NSM-5", nullptr};
const char *const kNse1[] = {"NSE-1", nullptr};
const char *const kNse5[] = {"NSE-5", nullptr};
// Operator logos for these codes are 21 high; all others are 14.
const char *const kTallOperator[] = {"NSE-5", "NPM-9", nullptr};

NkLogoState *logoOf(MsRecItf *itf, NkPlugState **st) {
    *st = NkUtil_stateOf(itf);
    return *st ? (*st)->logo : nullptr;
}

// A null selector gives 0, which matches no kind.
int kindOf(const void *sel) { return sel ? static_cast<const MsLogoItem *>(sel)->kind & 0xFF : 0; }

// NSM-5 has 17 picture slots; every other code has 11.
int pictures(const NkConnBlock *b) { return NkUtil_codeIn(b, kNsm5) ? 17 : 11; }

// Bitmap type and location of a kind: 0, -94 for screen savers, -81 for anything else.
int bitmapOf(int kind, int index, int *type, int *location) {
    static const struct {
        int kind, type;
        bool indexed;
    } kMap[] = {{LOGO_STARTUP, NK_BMP_STARTUP, false},
                {LOGO_PICTURE, NK_BMP_PICTURE, true},
                {LOGO_OPERATOR, NK_BMP_OPERATOR, false}};
    // Screen savers are refused before the table is searched, and any kind missing from the table
    // gives ERR_ARG. Startup and operator logos always use location 1, while pictures use the
    // caller's index.
    if (kind == LOGO_SCREENSAVER) return ERR_NOTSUPP;
    for (const auto &m : kMap)
        if (m.kind == kind) {
            *type = m.type;
            *location = m.indexed ? index : 1;
            return 0;
        }
    return ERR_ARG;
}

int getWorkStor(MsRecItf *itf, int *stor) {
    NkPlugState *st;
    if (!logoOf(itf, &st)) return ERR_NOTOPEN;
    // The store is always reported as 2, and setWorkStor accepts any value without keeping it.
    if (stor) *stor = 2;
    return 0;
}

int setWorkStor(MsRecItf *itf, int) {
    NkPlugState *st;
    return logoOf(itf, &st) ? 0 : ERR_NOTOPEN;
}

int getOpSupp(MsRecItf *itf, int *bits) {
    NkPlugState *st;
    if (!logoOf(itf, &st)) return ERR_NOTOPEN;
    int b = MSOP_WRITE | MSOP_READ | MSOP_LIST;
    Stdout_printf("%%logo op supp: %04x\n", b);
    if (bits) *bits = b;
    return 0;
}

int getExtInfo(MsRecItf *itf, void *out) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    if (!out) return ERR_NOTSUPP;
    NkConnBlock *b = st->block;
    const Size &s = sizeOf(b);
    // NSE-1 gets only operator logos. Pictures are added unless the product has NK_F_NOPICTURE or
    // is NSE-5.
    int kinds = NkUtil_codeIn(b, kNse1) ? LOGO_OPERATOR : LOGO_OPERATOR | LOGO_STARTUP;
    if (!NkUtil_hasFeature(b, NK_F_NOPICTURE) && !NkUtil_codeIn(b, kNse5)) kinds |= LOGO_PICTURE;
    int n = 0;
    // Rows are written in this order, one for each set bit. Only the picture, startup and operator
    // bits can be set above, so at most three rows are filled: a default code gets three, while
    // NSE-1 gets one operator row of 72 by 14.
    for (int kind : {LOGO_PICTURE, LOGO_STARTUP, LOGO_OPERATOR, LOGO_LIMITS, LOGO_SCREENSAVER}) {
        if (!(kinds & kind)) continue;
        MsLogoLimit &row = l->limits[n++];
        // Each row starts with the product's size, and the operator row then takes 72 wide with
        // its own height.
        row = MsLogoLimit{kind, MSLOGO_FMT_WBMP, s.colour, s.bpp, s.width, s.height, 1};
        if (kind == LOGO_OPERATOR) {
            row.width = 72;
            row.height = NkUtil_codeIn(b, kTallOperator) ? 21 : 14;
        }
    }
    MsLogoInfo *info = static_cast<MsLogoInfo *>(out);
    // limits points into the plug-in's state. It stays readable until detach and is rewritten by
    // the next call.
    memset(info, 0, sizeof *info);
    info->kinds = kinds;
    info->limits = l->limits;
    info->limitCount = n;
    info->defLimit[0] = s.colour;
    info->defLimit[1] = s.bpp;
    info->defLimit[2] = s.width;
    info->defLimit[3] = s.height;
    return 0;
}

int getRowInfo(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last) {
    NkPlugState *st;
    if (!logoOf(itf, &st)) return ERR_NOTOPEN;
    int kind = kindOf(sel);
    if (kind == LOGO_PICTURE) {
        int n = pictures(st->block);
        // For pictures, every slot counts as used: capacity and used are both n, covering slots 1
        // to n. Other known kinds report one slot, and an unknown kind returns 0 with the outputs
        // untouched.
        return StoreKit_rowInfo(capacity, used, first, last, n, n, 1, n);
    }
    if (kind == LOGO_SCREENSAVER || kind == LOGO_OPERATOR || kind == LOGO_STARTUP || kind == LOGO_LIMITS)
        return StoreKit_rowInfo(capacity, used, first, last, 1, 1, 1, 1);
    return 0;
}

// 1 and the picture in "rlogo.tmp" open for reading; 0 for no item.
int readAt(NkPlugState *st, NkLogoState *l, MsLogoItem *sel, int index) {
    // The previous read's file is dropped first, so a read that finds nothing leaves no stale
    // picture behind.
    NkTmp_remove(&l->rd);
    int kind = kindOf(sel);
    if (kind == LOGO_PICTURE) {
        // An index past the last slot is not an error: it returns 0 for no item, which ends
        // listBeg's scan.
        if (index < 1) return ERR_RANGE;
        if (index > pictures(st->block)) {
            Stdout_printf("MsLogo_readBeg() out of range.\n");
            return 0;
        }
    }
    static const char *const kLog[] = {nullptr, nullptr, "screen saver", nullptr, "operatoer", nullptr, nullptr,
                                       nullptr, "startup"};
    // kind < 9 keeps the lookup inside the table.
    if (kind < 9 && kLog[kind]) Stdout_printf("Logo_read: type=%s logo\n", kLog[kind]);
    int type = 0, location = 0;
    if (int r = bitmapOf(kind, index, &type, &location); r < 0) return r;
    NkMultiBitmap *m = new (std::nothrow) NkMultiBitmap();
    if (!m) return ERR_NOMEM;
    m->bitmap[0].type = type;
    m->bitmap[0].location = location;
    int r = NkPhone_getBitmap(st->block, &m->bitmap[0]);
    int result = 0;
    if (r != NK_OK) {
        int e = NkUtil_map(st->block, r);
        // An empty or out-of-range slot on the phone counts as no item and gives 0, so listBeg
        // moves on to the next slot. Any other failure is passed back.
        result = e == ERR_EMPTY || e == ERR_RANGE ? 0 : e;
    } else if (m->bitmap[0].width > 0 && m->bitmap[0].height > 0) {
        m->count = 1;
        NkUtil_toUtf8(m->bitmap[0].text, l->name, sizeof l->name);
        // The file is ours before the core writes into it: 0600, no link followed.
        result = NkTmp_openWrite(&l->rd);
        // The file is closed right away so that NkPic_save can write it by name. It is then
        // reopened for reading, so readFile serves the saved picture.
        NkTmp_close(&l->rd);
        if (result == 0) {
            int s = NkPic_save(l->rd.name, m);
            result = s == NK_OK ? NkTmp_openRead(&l->rd) : NkUtil_map(st->block, s);
        }
        if (result == 0) {
            struct stat sb;
            if (sel) {
                // The format is the kind plus 256, so an operator logo (4) gives 260. The size
                // comes from stat, or 0 if stat fails.
                sel->format = kind + 256;
                sel->size = stat(l->rd.name, &sb) == 0 ? (int32_t)sb.st_size : 0;
                NkUtil_toUtf8(m->bitmap[0].text, sel->name, sizeof sel->name);
            }
            result = 1;
        }
    }
    // The bitmap buffer is freed on every path after it is allocated.
    delete m;
    return result;
}

int readBeg(MsRecItf *itf, void *sel, int index) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    Stdout_printf("Logo_read, id = %d\n", index);
    return readAt(st, l, static_cast<MsLogoItem *>(sel), index);
}

int listBeg(MsRecItf *itf, void *sel, int *index, int first) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    if (!sel) return ERR_ARG;
    if (!(kindOf(sel) & LOGO_PICTURE)) return ERR_NOTSUPP;
    // The cursor is advanced before each read, so resetting it to 0 makes the scan start at slot
    // 1. Later calls go on from the last slot found.
    if (first) l->cursor = 0;
    // Empty slots are passed over: pictures may sit anywhere up to the last.
    while (++l->cursor <= pictures(st->block)) {
        int r = readAt(st, l, static_cast<MsLogoItem *>(sel), l->cursor);
        if (r == 1) {
            if (index) *index = l->cursor;
            return 1;
        }
        // An error ends the listing, and index is set to -1.
        if (r < 0) {
            if (index) *index = -1;
            return r;
        }
    }
    return 0;
}

int readFile(MsRecItf *itf, void *buf, int len) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    return NkTmp_read(&l->rd, buf, len);
}

int writeBeg(MsRecItf *itf, void *sel, int index, int insert) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    Stdout_printf("Logo_writeBeg: id=%d, insert=%d\n", index, insert);
    // Insertion is refused; a write replaces what is at the slot.
    if (insert) return ERR_NOTSUPP;
    NkTmp_remove(&l->wr);
    // The bitmap is cleared so that no field from an earlier write carries over.
    memset(&l->bmp, 0, sizeof l->bmp);
    int kind = kindOf(sel), type = 0, location = 0;
    if (int r = bitmapOf(kind, index, &type, &location); r < 0) return r;
    if (kind == LOGO_PICTURE && index < 1) return ERR_RANGE;
    NkBitmap &b = l->bmp.bitmap[0];
    b.type = type;
    b.location = location;
    if (kind == LOGO_OPERATOR) {
        // A placeholder code is set first and then replaced by the phone's current network code.
        // If that network read fails, writeBeg fails before the temp file is opened.
        snprintf(b.netCode, sizeof b.netCode, "000 00");
        NkNetworkInfo net = {};
        int r = NkPhone_getNetworkInfo(st->block, &net);
        if (r != NK_OK) return NkUtil_map(st->block, r);
        // Seven bytes are copied and byte 7 is set to 0, so the code always ends within netCode's
        // first eight bytes.
        memcpy(b.netCode, net.netCode, 7);
        b.netCode[7] = 0;
    }
    return NkTmp_openWrite(&l->wr);
}

int writeFile(MsRecItf *itf, const void *buf, int len) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    return NkTmp_write(&l->wr, buf, len);
}

int writeEnd(MsRecItf *itf, int *index) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    // writeEnd needs the file that writeBeg opened; without it, writeEnd returns ERR_NOTOPEN.
    if (!l->wr.f) return ERR_NOTOPEN;
    NkTmp_close(&l->wr);
    int r = NkPic_load(l->wr.name, &l->bmp);
    if (r == NK_OK) r = NkPhone_setBitmap(st->block, &l->bmp.bitmap[0]);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    // The index returned is the location set in writeBeg: 1 for startup and operator logos, the
    // slot for pictures.
    if (index) *index = l->bmp.bitmap[0].location;
    Stdout_printf("Logo_writeEnd, id = %d\n", l->bmp.bitmap[0].location);
    return 0;
}

// Deleting writes a default bitmap at the slot, flagged by defaultBitmap, using the same type and
// location rules as a write.
int del(MsRecItf *itf, void *sel, int index) {
    NkPlugState *st;
    NkLogoState *l = logoOf(itf, &st);
    if (!l) return ERR_NOTOPEN;
    Stdout_printf("clear Index:%d\n", index);
    int kind = kindOf(sel), type = 0, location = 0;
    if (int r = bitmapOf(kind, index, &type, &location); r < 0) return r;
    if (kind == LOGO_PICTURE && index < 1) return ERR_RANGE;
    NkBitmap &b = l->bmp.bitmap[0];
    memset(&b, 0, sizeof b);
    b.type = type;
    b.location = location;
    b.defaultBitmap = 1;
    int r = NkPhone_setBitmap(st->block, &b);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

// The entries follow MsRecItf's slot order. impl starts null and is bound to the block by
// StoreKit_bindRec.
const MsRecItf kLogo = {nullptr,  getWorkStor, setWorkStor, getOpSupp, getExtInfo, getRowInfo,
                        listBeg,  readFile,    readBeg,     readFile,  writeBeg,   writeFile,
                        writeEnd, del,         nullptr,     nullptr,   nullptr,    nullptr};

} // namespace

int NkLogo_attach(NkPlugState *st) {
    NkLogoState *l = new (std::nothrow) NkLogoState();
    if (!l) return ERR_NOMEM;
    // The state is kept in the plug-in so that logoOf can find it from the interface, and it is
    // freed only by NkLogo_detach.
    st->logo = l;
    StoreKit_bindRec(reinterpret_cast<MsRecItf *>(&st->block->logo), kLogo, st->block);
    return 0;
}

void NkLogo_detach(NkPlugState *st) {
    if (!st->logo) return;
    // Both temp files are closed before the state is freed. Setting the pointer to null makes a
    // second detach return at once.
    NkTmp_close(&st->logo->rd);
    NkTmp_close(&st->logo->wr);
    delete st->logo;
    st->logo = nullptr;
}
