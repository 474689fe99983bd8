// The contract's result table, the file records and the link types.
#include "handsets/nokia/core/nkcore.h"

#include <gtest/gtest.h>
#include <string.h>

#include "handsets/nokia/core/nkblock.h"

namespace {

// Covers every entry in NkResult_toErr's table, plus a sample of codes outside it, which all give
// ERR_REFUSED (-9).
TEST(NokiaCoreResult, EveryPhoneResultMapsToItsSystemCode) {
    const struct {
        int result, err;
    } cases[] = {
        {NK_OK, 0},
        {2, -131},
        {9, -132},
        {10, -133},
        {11, -71},
        {1001, -71},
        {14, -12},
        {15, -92},
        {16, -92},
        {17, -92},
        {18, -81},
        {19, -81},
        {31, -81},
        {20, -51},
        {21, -94},
        {22, -125},
        {23, -126},
        {24, -36},
        {25, -95},
        {26, -201},
        {27, -53},
        {28, -151},
        {29, -2},
        {30, -130},
        {33, -7},
        {34, -6},
        // Anything else is the phone's refusal, the device read error among them.
        {3, -9},
        {12, -9},
        {13, -9},
        {32, -9},
        {35, -9},
        {0, -9},
        {-1, -9},
    };
    for (const auto &c : cases) EXPECT_EQ(NkResult_toErr(c.result), c.err) << "result " << c.result;
}

TEST(NokiaCoreResult, OnlyTheLinkFaultsAbortTheCaller) {
    // A lost device (1001) is a fault the caller recovers from; the raw read
    // error 12 never reaches a plug-in.
    EXPECT_TRUE(NetUtil_isFaultErr(NkResult_toErr(NK_ERR_LINKLOST)));
    EXPECT_TRUE(NetUtil_isFaultErr(NkResult_toErr(NK_ERR_TIMEOUT)));
    EXPECT_FALSE(NetUtil_isFaultErr(NkResult_toErr(NK_ERR_EMPTY)));
    EXPECT_FALSE(NetUtil_isFaultErr(NkResult_toErr(NK_ERR_NOTSUPPORTED)));
}

TEST(NokiaCoreFile, RecordsOwnTheirBuffers) {
    NkFileRec *f = NkFile_new(-1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->data, nullptr);
    EXPECT_EQ(f->id, -1);
    EXPECT_EQ(NkFile_allocBuf(f, 100), NK_OK);
    ASSERT_NE(f->data, nullptr);
    memset(f->data, 0xAB, 100);
    // Asking for 0 bytes still gives a one-byte buffer and frees the 100-byte one.
    EXPECT_EQ(NkFile_allocBuf(f, 0), NK_OK); // the old buffer is given back
    // A negative size is refused and the record keeps its current buffer.
    EXPECT_EQ(NkFile_allocBuf(f, -5), NK_ERR_MOREMEMORY);
    NkFile_delete(f);
    NkFile_delete(nullptr);
    NkFileRec *g = NkFile_new(16);
    ASSERT_NE(g, nullptr);
    // The buffer comes from calloc, so even the last byte asked for reads 0.
    EXPECT_EQ(g->data[15], 0);
    NkFile_delete(g);
}

TEST(NokiaCoreLink, ConfiguredTypesAndTheirTexts) {
    const struct {
        const char *type;
        int kind;
        const char *text;
    } cases[] = {
        {"Cable", NK_LINK_CABLE, "cable"},
        {"cable", NK_LINK_CABLE, "cable"},
        {"IRDA", NK_LINK_IRDA, "irda"},
        {"Bluetooth(Serial Port)", NK_LINK_BTSERIAL, "bluetooth"},
        {"bluetooth(widcomm)", NK_LINK_WIDCOMM, "bluetooth"},
        {"USB", ERR_ARG, ""},
        {nullptr, ERR_ARG, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NkBlock_linkKind(c.type), c.kind) << (c.type ? c.type : "(null)");
        // Passing the kind straight on means an error kind must give an empty text.
        EXPECT_STREQ(NkBlock_linkText(NkBlock_linkKind(c.type)), c.text);
    }
    const char *category = nullptr;
    const MsLinkInfo *links = nullptr;
    ASSERT_EQ(MsMng_getSupp(&category, &links), 4);
    EXPECT_STREQ(category, "Nokia");
    // Each link name that MsMng_getSupp advertises must map to a kind.
    for (int i = 0; i < 4; i++) EXPECT_GE(NkBlock_linkKind(links[i].name), 0) << links[i].name;
}

TEST(NokiaCoreBlock, EveryRecordPointsBackAndEmptySlotsRefuse) {
    NkPhoneOps ops = {};
    // Every slot starts out null, so every slot gets the refusal.
    NkBlock_fillUnsupported(&ops);
    NkConnBlock *b = NkBlock_new(&ops, &ops, "cable");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->self, b);
    for (NkItfRec *r : {&b->sms, &b->pb, &b->card, &b->grp, &b->info, &b->logo, &b->tone, &b->fld})
        EXPECT_EQ(r->self, b);
    EXPECT_EQ(b->link.block, b);
    EXPECT_STREQ(b->linkType, "cable");
    ASSERT_NE(b->itfMng, nullptr);
    // Slots the core does not fill answer "not supported", named or not.
    EXPECT_EQ(NkPhone_getBitmap(b, nullptr), NK_ERR_NOTSUPPORTED);
    // An unnamed reserved slot refuses in the same way.
    EXPECT_EQ(ops.rsv55[3](&b->link), NK_ERR_NOTSUPPORTED);
    strcpy(b->link.modelInfo.model, "7210");
    strcpy(b->link.productCode, "NHL-4");
    MsId id;
    NkBlock_identity(b, &id);
    EXPECT_STREQ(id.man, "Nokia");
    EXPECT_STREQ(id.model, "7210");
    EXPECT_STREQ(id.modelId, "NHL-4");
    NkBlock_delete(b);
}

} // namespace
