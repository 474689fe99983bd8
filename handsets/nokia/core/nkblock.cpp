// What both builds of NokiaCore share (the real one over libgammu and the
// scripted one for tests): the connection block's life, the link table, file
// records and the refusing operation slots. Stands on nkcore.h and ItfMng.
#include "handsets/nokia/core/nkblock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/strutil.h"
#include "base/stdout.h"

namespace {

// The links MsMng_getSupp hands out, in this order. Each name must also be a type that kKinds
// knows.
const MsLinkInfo kLinks[] = {
    {"Cable", "any", ""},
    {"Bluetooth(Serial Port)", "any", ""},
    {"IrDA", "", ""},
    {"Bluetooth(WIDCOMM)", "", ""},
};

struct KindRow {
    const char *type;
    NkLinkKind kind;
    const char *text;
};

// Both Bluetooth rows share the link text "bluetooth".
const KindRow kKinds[] = {
    {"Cable", NK_LINK_CABLE, "cable"},
    {"Bluetooth(Serial Port)", NK_LINK_BTSERIAL, "bluetooth"},
    {"IrDA", NK_LINK_IRDA, "irda"},
    {"Bluetooth(WIDCOMM)", NK_LINK_WIDCOMM, "bluetooth"},
};

// Written into every empty slot of an operation table by NkBlock_fillUnsupported.
int unsupported(NkLink *) { return NK_ERR_NOTSUPPORTED; }

// Makes the WIDCOMM notice show only once per process, while the log line comes every time.
bool gWidcommNoticeShown = false;

} // namespace

int NkBlock_linkKind(const char *type) {
    for (const KindRow &row : kKinds)
        if (type && StrUtil_stricmp(type, row.type) == 0) return row.kind;
    return ERR_ARG;
}

const char *NkBlock_linkText(int kind) {
    for (const KindRow &row : kKinds)
        if (row.kind == kind) return row.text;
    // Any kind outside the table, negative error codes included, gives an empty text.
    return "";
}

NkConnBlock *NkBlock_new(const NkPhoneOps *ops, const NkPhoneOps *ops2, const char *linkText) {
    // calloc leaves every field that is not set below zeroed.
    NkConnBlock *b = static_cast<NkConnBlock *>(calloc(1, sizeof(NkConnBlock)));
    if (!b) return nullptr;
    b->itfMng = ItfMng_new(NKBLOCK_ITFMNG_SLOTS);
    if (!b->itfMng) {
        free(b);
        return nullptr;
    }
    // The self words let coreOf and the interface records recognise a live block.
    b->self = b;
    for (NkItfRec *r : {&b->sms, &b->pb, &b->card, &b->grp, &b->info, &b->logo, &b->tone, &b->fld}) r->self = b;
    b->link.block = b;
    b->ops = ops;
    b->ops2 = ops2;
    // snprintf cuts a link text longer than linkType and always ends it with a terminator.
    snprintf(b->linkType, sizeof b->linkType, "%s", linkText ? linkText : "");
    return b;
}

void NkBlock_delete(NkConnBlock *block) {
    if (!block) return;
    ItfMng_delete(block->itfMng);
    // Cleared so that coreOf stops accepting the block.
    block->self = nullptr;
    free(block);
}

void NkBlock_fillUnsupported(NkPhoneOps *ops) {
    // The table is a row of pointer-sized slots; an empty one gets the refusal.
    void **slot = reinterpret_cast<void **>(ops);
    // Walks sizeof(NkPhoneOps)/sizeof(void *) pointer-sized slots and fills only the ones that are
    // null.
    for (size_t i = 0; i < sizeof *ops / sizeof(void *); i++)
        if (!slot[i]) slot[i] = reinterpret_cast<void *>(&unsupported);
}

void NkBlock_identity(const NkConnBlock *block, MsId *id) {
    // Zeroed first so that any field not set below reads empty.
    memset(id, 0, sizeof *id);
    MsId_setField(id->man, "Nokia");
    MsId_setField(id->model, block->link.modelInfo.model);
    MsId_setField(id->modelId, block->link.productCode);
}

int NkBlock_widcommMissing(void) {
    Stdout_printf("WidBtDll(%d): detected WIDCOMM not installed\n", 53);
    if (!gWidcommNoticeShown) {
        gWidcommNoticeShown = true;
        Stdout_printf("Bluetooth: %s\n", "Please install Bluetooth dongle driver first!  ");
    }
    return ERR_REFUSED;
}

QEL_BEGIN_DECLS

int MsMng_getSupp(const char **category, const MsLinkInfo **links) {
    if (category) *category = "Nokia";
    if (links) *links = kLinks;
    // The count of kLinks, which is 4.
    return (int)(sizeof kLinks / sizeof kLinks[0]);
}

int MsMng_getVer(int *major, int *minor, int *build) {
    if (major) *major = 1;
    if (minor) *minor = 2;
    if (build) *build = 0;
    return 0;
}

NkFileRec *NkFile_new(int size) {
    NkFileRec *f = static_cast<NkFileRec *>(calloc(1, sizeof(NkFileRec)));
    if (!f) return nullptr;
    // id and parentId stay -1 until the tree gives the record a place.
    f->id = f->parentId = -1;
    // A negative size gives a record with no buffer; if the allocation fails, the record itself is
    // freed as well.
    if (size >= 0 && NkFile_allocBuf(f, size) != NK_OK) {
        free(f);
        return nullptr;
    }
    return f;
}

int NkFile_allocBuf(NkFileRec *file, int size) {
    if (!file || size < 0) return NK_ERR_MOREMEMORY;
    // One byte more than asked, so a buffer of size 0 is still a buffer.
    uint8_t *data = static_cast<uint8_t *>(calloc(1, (size_t)size + 1));
    if (!data) return NK_ERR_MOREMEMORY;
    // The old buffer is freed only once the new one exists, so a failed call leaves the record's
    // old data in place.
    free(file->data);
    file->data = data;
    return NK_OK;
}

void NkFile_delete(NkFileRec *file) {
    if (!file) return;
    free(file->data);
    free(file);
}

QEL_END_DECLS
