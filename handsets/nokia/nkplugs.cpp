// The six Nokia plug-ins as plug-in kit descriptions: model tables, which of
// the block's interface records each fills and hands out, and their life on
// NokiaCore's connection block. Stands on the plug-in kit and the Nokia interfaces.
#include "handsets/nokia/nkplugs.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

#include "base/stdout.h"
#include "handsets/nokia/nkfld.h"
#include "handsets/nokia/nkgallery.h"
#include "handsets/nokia/nkinfo.h"
#include "handsets/nokia/nklogo.h"
#include "handsets/nokia/nkobex.h"
#include "handsets/nokia/nkpb.h"
#include "handsets/nokia/nkring.h"
#include "handsets/nokia/nksms.h"
#include "msoth/kit/storekit.h"

namespace {

// The block's records a plug-in fills.
enum {
    // Each bit stands for one of the eight NkItfRec records in the connection block. build
    // attaches a record only when its bit is set in the brand's records mask, and every other
    // record keeps the refuse-all binding.
    REC_SMS = 0x01,
    REC_PB = 0x02,
    REC_CARD = 0x04,
    REC_GRP = 0x08,
    REC_INFO = 0x10,
    REC_LOGO = 0x20,
    REC_TONE = 0x40,
    REC_FLD = 0x80,
    // REC_ALL sets all eight bits, so REC_ALL & ~REC_FLD leaves seven records and REC_ALL &
    // ~(REC_CARD | REC_FLD) leaves six.
    REC_ALL = 0xFF
};

// Per-plug-in settings that build reads through PlugKit_brand. kBrands rows that give only the
// variant and records leave obexPictureHeight at 0 and fsGallery false, so those plug-ins build
// neither gallery.
struct Brand {
    NkVariant variant;
    // Mask of REC_* bits naming the records build attaches.
    unsigned records;
    int obexPictureHeight; // the OBEX link's pictures; 0: no OBEX link
    bool fsGallery;        // tone and picture folders over the phone's own file system
};

// Model tables handed to the host through the description; ModelTablesAndVersion expects exactly
// these rows in this order, 100 rows over the six tables.
const MsModelRow k6230Rows[] = {{"Nokia", "6230", "RH-12"}};
const MsModelRow k7600Rows[] = {{"Nokia", "7600", "NMM-3"}};
const MsModelRow k9110Rows[] = {{"Nokia", "9210", "RAE-3"}};
const MsModelRow k7110Rows[] = {
    {"Nokia", "6210", "NPE-3"}, {"Nokia", "6250", "NHM-3"}, {"Nokia", "7110", "NSE-5"}, {"Nokia", "7190", "NSB-5"}};
const MsModelRow k6110Rows[] = {
    {"Nokia", "3210", "NSE-8"},  {"Nokia", "3210", "NSE-9"},  {"Nokia", "3310", "NHM-5"},  {"Nokia", "3330", "NHM-6"},
    {"Nokia", "3390", "NPB-1"},  {"Nokia", "3410", "NHM-2"},  {"Nokia", "5110", "NSE-1"},  {"Nokia", "5110i", "NSE-2"},
    {"Nokia", "5130", "NSK-1"},  {"Nokia", "5190", "NSB-1"},  {"Nokia", "5210", "NSM-5"},  {"Nokia", "5510", "NPM-5"},
    {"Nokia", "6110", "NSE-3"},  {"Nokia", "6130", "NSK-3"},  {"Nokia", "6150", "NSM-1"},  {"Nokia", "6190", "NSB-3"},
    {"Nokia", "8210", "NSM-3"},  {"Nokia", "8250", "NSM-3D"}, {"Nokia", "8290", "NSB-7"},  {"Nokia", "8850", "NSM-2"},
    {"Nokia", "8855", "NSM-4"},  {"Nokia", "8890", "NSB-6"},  {"Nokia", "2100", "NAM-2"},  {"Nokia", "3610", "NAM-1"}};
const MsModelRow k6510Rows[] = {
    {"Nokia", "3510", "NHM-8"},      {"Nokia", "3510i", "RH-9"},      {"Nokia", "3530", "RH-9"},
    {"Nokia", "5100", "NPM-6"},      {"Nokia", "6100", "NPL-2"},      {"Nokia", "6310", "NPE-4"},
    {"Nokia", "6310i", "NPL-1"},     {"Nokia", "6510", "NPM-9"},      {"Nokia", "6610", "NHL-4U"},
    {"Nokia", "6800", "NSB-9"},      {"Nokia", "6800", "NHL-6"},      {"Nokia", "7210", "NHL-4"},
    {"Nokia", "7250", "NHL-4J"},     {"Nokia", "8310", "NHM-7"},      {"Nokia", "8390", "NSB-8"},
    {"Nokia", "8910", "NHM-4"},      {"Nokia", "1100", "RH-18"},      {"Nokia", "1100a", "RH-38"},
    {"Nokia", "1100b", "RH-36"},     {"Nokia", "3100", "RH-19"},      {"Nokia", "3100b", "RH-50"},
    {"Nokia", "3108", "RH-6"},       {"Nokia", "3200", "RH-30"},      {"Nokia", "3200a", "RH-31"},
    {"Nokia", "3300", "NEM-1"},      {"Nokia", "3590", "NPM-8"},      {"Nokia", "3595", "NPM-10"},
    {"Nokia", "6200", "NPL-3"},      {"Nokia", "6220", "RH-20"},      {"Nokia", "6385", "NHP-2AX"},
    {"Nokia", "7250i", "NHL-4JX"},   {"Nokia", "8910i", "NHM-4"},     {"Nokia", "2280i", "RH-17R"},
    {"Nokia", "6820", "NHL-9"},      {"Nokia", "7200", "RH-23"},      {"Nokia", "5140", "NPL-5"},
    {"Nokia", "N-Gage QD", "RH-29"}, {"Nokia", "N-Gage QD", "RH-47"}, {"Nokia", "9500", "RA-2"},
    {"Nokia", "9500", "RA-3"},       {"Nokia", "7700", "RAL-2"},      {"Nokia", "7610", "RH-51"},
    {"Nokia", "7270", "RM-8"},       {"Nokia", "7270", "RM-9"},       {"Nokia", "7260", "RM-17"},
    {"Nokia", "6670", "RH-67"},      {"Nokia", "6630", "RM-1"},       {"Nokia", "6610i", "RM-37"},
    {"Nokia", "6260", "RM-25"},      {"Nokia", "6260", "RM-29"},      {"Nokia", "6255", "RH-61"},
    {"Nokia", "6170", "RM-47"},      {"Nokia", "6170", "RM-48"},      {"Nokia", "3660", "NHM-10"},
    {"Nokia", "3220", "RH-37"},      {"Nokia", "3220b", "RH-49"},     {"Nokia", "3120", "RH-19"},
    {"Nokia", "3105", "RH-48"},      {"Nokia", "2650", "RH-53"},      {"Nokia", "2600", "RH-59"},
    {"Nokia", "2600", "RH-60"},      {"Nokia", "3560", "RH-14"},      {"Nokia", "3650", "NHL-8"},
    {"Nokia", "6225", "RH-27"},      {"Nokia", "7650", "NHL-2NA"},    {"Nokia", "6600", "NHL-10"},
    {"Nokia", "6650", "NHM-1"},      {"Nokia", "6108", "RH-4"},       {"Nokia", "6820A", "NHL-9"}};

// Expands to the array and its element count, e.g. ROWS(k7110Rows) gives k7110Rows, 4; the sizeof
// division only counts true arrays, not pointers.
#define ROWS(t) t, (int)(sizeof t / sizeof t[0])

// Indexed by NkPlugVariant.
const Brand kBrands[NKPLUG_COUNT] = {
    {{"6230", 0, ROWS(k6230Rows)}, REC_ALL, 128, false},
    {{"6230", 0, ROWS(k7600Rows)}, REC_INFO | REC_SMS | REC_PB | REC_CARD | REC_GRP, 160, false},
    {{"6510", 1, ROWS(k6510Rows)}, REC_ALL, 0, true},
    {{"7110", 1, ROWS(k7110Rows)}, REC_ALL & ~REC_FLD},
    {{"9110", 1, ROWS(k9110Rows)}, REC_ALL & ~REC_FLD},
    {{"6110", 1, ROWS(k6110Rows)}, REC_ALL & ~(REC_CARD | REC_FLD)},
};

// The same value goes into all six descriptions through makeDesc.
enum { PLUGINST_MAGIC = 0x4E6B506C }; // "NkPl"

// The kit allocates sizeof(PlugInst) per instance (see makeDesc), and inst() casts the kit's
// instance pointer straight to PlugInst, which holds only because kit is the first member.
struct PlugInst {
    PlugKitInst kit;
    // Plug-in state whose address build stores in the block with NkUtil_setState, so record
    // functions reached through the block can find it; tearDown clears that link.
    NkPlugState st;
};

PlugInst *inst(PlugKitInst *k) { return reinterpret_cast<PlugInst *>(k); }
// Reads back the &kBrands[v] pointer that makeDesc stores as the description's last field.
const Brand &brandOf(PlugKitInst *k) { return *static_cast<const Brand *>(PlugKit_brand(k)); }
NkConnBlock *blockOf(PlugKitInst *k) { return inst(k)->st.block; }

// A record nothing fills refuses every operation rather than jumping through a null slot.
void refuseAll(NkItfRec *rec) {
    // Static, so the same all-zero table is bound to every record refuseAll is given.
    static const MsRecItf kNone = {};
    StoreKit_bindRec(reinterpret_cast<MsRecItf *>(rec), kNone, rec->self);
}

// Undoes build: frees the galleries and OBEX link, detaches the records, unlinks the block from
// this state and deletes every temporary file named in kNkTmpNames.
void tearDown(PlugKitInst *k) {
    NkPlugState *st = &inst(k)->st;
    // A null block means build never stored one, so there is nothing to free.
    if (!st->block) return;
    NkGallery_free(st);
    NkObex_free(st);
    NkFld_detach(st);
    NkLogo_detach(st);
    NkRing_detach(st);
    NkPb_detach(st);
    NkSms_detach(st);
    // After this, record calls that look the state up through the block find none and answer
    // ERR_NOTOPEN, as nkring's toneOf shows and the init test checks for the info record.
    NkUtil_setState(st->block, nullptr);
    // Unlinked whether or not they exist, with failures ignored; the cleanup test checks both the
    // made and the not-made case.
    for (const char *name : kNkTmpNames) unlink(name);
}

// Builds the instance on the block the host passed in k->conn: stores the state in the block,
// makes all eight records refuse, then attaches what the brand asks for. Any attach failure is
// returned at once.
int build(PlugKitInst *k) {
    NkConnBlock *b = reinterpret_cast<NkConnBlock *>(k->conn);
    // A real block points to itself through self; anything else passed as the connection is
    // rejected with ERR_ARG before anything is written.
    if (b->self != b) return ERR_ARG;
    const Brand &brand = brandOf(k);
    NkPlugState *st = &inst(k)->st;
    st->block = b;
    st->variant = &brand.variant;
    st->pbPermission = brand.variant.pbPermission;
    // Group locations start as 1 to 5 for every brand.
    st->grpFirst = 1;
    st->grpLast = 5;
    st->grpAvailable = 1;
    // Done before any record is attached, so the attached records' calls can find this state
    // through the block.
    NkUtil_setState(b, st);
    // All eight records refuse first, so a record whose bit is clear, or one not reached after an
    // early error return, never calls through a null slot.
    for (NkItfRec *r : {&b->sms, &b->pb, &b->card, &b->grp, &b->info, &b->logo, &b->tone, &b->fld}) refuseAll(r);
    // NkInfo_attach gives no result to check.
    if (brand.records & REC_INFO) NkInfo_attach(st);
    if (brand.records & REC_SMS)
        if (int r = NkSms_attach(st); r < 0) return r;
    // The phonebook code is attached for every brand; its flags pick which of the three records it
    // fills, e.g. NKPLUG_6110's mask gives NKPB_PB | NKPB_GRP and no card record.
    if (int r = NkPb_attach(st, (brand.records & REC_PB ? NKPB_PB : 0) | (brand.records & REC_CARD ? NKPB_CARD : 0) |
                                    (brand.records & REC_GRP ? NKPB_GRP : 0));
        r < 0)
        return r;
    if (brand.records & REC_FLD)
        if (int r = NkFld_attach(st); r < 0) return r;
    if (brand.records & REC_LOGO)
        if (int r = NkLogo_attach(st); r < 0) return r;
    if (brand.records & REC_TONE)
        if (int r = NkRing_attach(st); r < 0) return r;
    // Copied with truncation to the block's buffer. NKPLUG_7600's variant also carries the "6230"
    // family, as the init test expects.
    snprintf(b->family, sizeof b->family, "%s", brand.variant.family);
    // Only NKPLUG_6230 (128) and NKPLUG_7600 (160) have a nonzero picture height, so only they
    // build the OBEX link.
    if (brand.obexPictureHeight) {
        if (int r = NkObex_build(st); r < 0) return r;
        // The OBEX gallery is built only when the link exposes a folder; a null folder is not an
        // error.
        if (MsFld *fld = NkObex_fld(st))
            if (int r = NkGallery_buildObex(st, fld, brand.obexPictureHeight); r < 0) return r;
    }
    // Only NKPLUG_6510 sets fsGallery.
    if (brand.fsGallery)
        if (int r = NkGallery_buildFs(st); r < 0) return r;
    return 0;
}

// True when the block reports NK_F_NOFILESYSTEM; the test's fixture sets that feature for one of
// its NHL-4 cases.
bool noFileSystem(PlugKitInst *k) { return NkUtil_hasFeature(blockOf(k), NK_F_NOFILESYSTEM); }

// Null-terminated code list for NkUtil_codeIn; groupsUnlessOld hands out no group record for these
// codes.
const char *const kNoGroups[] = {"NSE-8", "NSE-9", "NHM-5", "NSE-1", nullptr};

// Getters named in the interface tables. Each returns a record inside the block, a gallery or OBEX
// object, or null when the connected phone lacks it.
void *smsItf(PlugKitInst *k) { return &blockOf(k)->sms; }
void *pbItf(PlugKitInst *k) { return &blockOf(k)->pb; }
void *cardItf(PlugKitInst *k) { return &blockOf(k)->card; }
void *grpItf(PlugKitInst *k) { return &blockOf(k)->grp; }
void *infoItf(PlugKitInst *k) { return &blockOf(k)->info; }
void *logoItf(PlugKitInst *k) { return &blockOf(k)->logo; }
// Paired with ERR_NOTSUPP in the tables, so the type is listed but always refused.
void *none(PlugKitInst *) { return nullptr; }
// Withholds the folder record when the phone has no file system; the test then expects ERR_NOTSUPP
// for the folder type.
void *fldWithFs(PlugKitInst *k) { return noFileSystem(k) ? nullptr : &blockOf(k)->fld; }
NkPlugState *stateOf(PlugKitInst *k) { return &inst(k)->st; }
void *obexFld(PlugKitInst *k) { return NkObex_fld(stateOf(k)); }
void *tones(PlugKitInst *k) { return NkGallery_tones(stateOf(k)); }
void *pictures(PlugKitInst *k) { return NkGallery_pictures(stateOf(k)); }
const char *const kNoFsTones[] = {"NHM-8", "RH-9", nullptr};
void *fsTones(PlugKitInst *k) {
    // Tones need a file system and a code outside kNoFsTones, e.g. code NHM-8 gets no tone
    // interface even with a file system.
    return noFileSystem(k) || NkUtil_codeIn(blockOf(k), kNoFsTones) ? nullptr : tones(k);
}
// With no file system the logo type falls back to the block's logo record. Otherwise it gets the
// gallery's picture folder, which the test checks lies outside the block.
void *fsPicturesOrLogo(PlugKitInst *k) { return noFileSystem(k) ? logoItf(k) : pictures(k); }
// Prints the interface and output pointer it is given; only the logo entry of k6510Itfs carries
// it.
void logItf(void *itf, void **out) { Stdout_printf("Itf: %p, %p\n", itf, (void *)out); }
// For codes in kNoGroups the group record is withheld, and the test expects ERR_NOTSUPP for the
// group type on those phones.
void *groupsUnlessOld(PlugKitInst *k) { return NkUtil_codeIn(blockOf(k), kNoGroups) ? nullptr : grpItf(k); }

// The OBEX link's folders exist on infrared links only.
const PlugKitItf k6230Itfs[] = {
    {MSITF_SMS, smsItf}, {MSITF_PB, pbItf},   {MSITF_CARD, cardItf}, {MSITF_GRP, grpItf},
    {MSITF_INFO, infoItf}, {MSITF_TONE, tones}, {MSITF_LOGO, pictures}, {MSITF_FLD, obexFld},
};
// The answers for the tone, logo and folder types depend on the connected phone: its
// NK_F_NOFILESYSTEM feature and its model code.
const PlugKitItf k6510Itfs[] = {
    {MSITF_SMS, smsItf},   {MSITF_PB, pbItf},   {MSITF_CARD, cardItf},     {MSITF_GRP, grpItf},
    {MSITF_INFO, infoItf}, {MSITF_TONE, fsTones}, {MSITF_LOGO, fsPicturesOrLogo, 0, logItf}, {MSITF_FLD, fldWithFs},
};
// No folder entry, so that type gets the description's notOffered code, ERR_ARG here. build
// attaches the tone record, but no entry hands it out.
const PlugKitItf k7110Itfs[] = {
    {MSITF_SMS, smsItf},   {MSITF_PB, pbItf},   {MSITF_CARD, cardItf},  {MSITF_GRP, grpItf},
    {MSITF_INFO, infoItf}, {MSITF_TONE, none, ERR_NOTSUPP}, {MSITF_LOGO, logoItf},
};
// build attaches the phonebook, card and group records, but this table refuses them with
// ERR_NOTSUPP.
const PlugKitItf k9110Itfs[] = {
    {MSITF_SMS, smsItf},  {MSITF_PB, none, ERR_NOTSUPP},   {MSITF_CARD, none, ERR_NOTSUPP},
    {MSITF_GRP, none, ERR_NOTSUPP}, {MSITF_INFO, infoItf}, {MSITF_TONE, none, ERR_NOTSUPP},
    {MSITF_LOGO, logoItf},
};
// No card, tone or folder entries, so those types, like every other unlisted one, get ERR_NOTSUPP.
const PlugKitItf k6110Itfs[] = {
    {MSITF_SMS, smsItf},   {MSITF_PB, pbItf},     {MSITF_GRP, groupsUnlessOld},
    {MSITF_INFO, infoItf}, {MSITF_LOGO, logoItf},
};

// Same expansion as ROWS, giving the table and its entry count.
#define ITFS(t) t, (int)(sizeof t / sizeof t[0])

// Assembles one kit description from the variant's model rows and the given interface table.
// notOffered is the error for types the table does not list, as the test's other answers show.
PlugKitDesc makeDesc(int v, const PlugKitItf *itfs, int itfCount, int notOffered) {
    // Version 1.2.0 (the test folds it to 120), the init log line, magic, instance size,
    // PLUGKIT_AGAIN_ACCEPT for a repeated init, build and tearDown as the life hooks, then the
    // brand pointer that brandOf reads back.
    return PlugKitDesc{"Nokia",
                       kBrands[v].variant.rows,
                       kBrands[v].variant.rowCount,
                       nullptr,
                       {1, 2, 0},
                       "MsPlug_init BEG...\n",
                       PLUGINST_MAGIC,
                       sizeof(PlugInst),
                       0,
                       PLUGKIT_AGAIN_ACCEPT,
                       build,
                       tearDown,
                       nullptr,
                       itfs,
                       itfCount,
                       notOffered,
                       &kBrands[v]};
}

// NKPLUG_7600 shares k6230Itfs. NKPLUG_7110 and NKPLUG_9110 answer ERR_ARG for unlisted types; the
// others answer ERR_NOTSUPP.
const PlugKitDesc kDescs[NKPLUG_COUNT] = {
    makeDesc(NKPLUG_6230, ITFS(k6230Itfs), ERR_NOTSUPP), makeDesc(NKPLUG_7600, ITFS(k6230Itfs), ERR_NOTSUPP),
    makeDesc(NKPLUG_6510, ITFS(k6510Itfs), ERR_NOTSUPP), makeDesc(NKPLUG_7110, ITFS(k7110Itfs), ERR_ARG),
    makeDesc(NKPLUG_9110, ITFS(k9110Itfs), ERR_ARG),     makeDesc(NKPLUG_6110, ITFS(k6110Itfs), ERR_NOTSUPP),
};

} // namespace

// Returns null for any variant outside 0 to NKPLUG_COUNT - 1, e.g. -1 or 6.
const PlugKitDesc *NkPlugs_desc(int variant) {
    return variant >= 0 && variant < NKPLUG_COUNT ? &kDescs[variant] : nullptr;
}
