// Tests of the store kit's pieces: the object header's life, the registration
// that refuses a full manager, the shared refusal and the row-info outputs.
#include "msoth/kit/storekit.h"

#include <gtest/gtest.h>

#include "msoth/msitf.h"

namespace {

// The kind tag these tests give StoreKit_born; TEST_MAGIC + 1 stands for an object of another
// kind.
enum { TEST_MAGIC = 0x54535431 };

// The smallest object the kit's templates accept: they reach magic and own by name, bindRec fills
// itf, and getOpSupp reads itfId back.
struct TestStore {
    uint32_t magic;
    uint16_t own;
    MsRecItf itf;
    int32_t itfId;
};

// Reports the object's itfId, so a result of 7 shows that bindRec pointed the block at this object
// and StoreKit_self found it.
int getOpSupp(MsRecItf *itf, int *bits) {
    *bits = StoreKit_self<TestStore>(itf)->itfId;
    return 0;
}

// Fills only the getOpSupp slot; the slots before it are empty and the later ones are left out, so
// bindRec must give all of them the shared refusal.
const MsRecItf kItf = {nullptr, nullptr, nullptr, getOpSupp};

TEST(StoreKit, ObjectLifeInCallerMemoryAndAllocated) {
    TestStore mem;
    // The 0xAB fill makes any field StoreKit_born failed to zero visible, such as itfId below.
    memset(&mem, 0xAB, sizeof mem);
    // One pass over caller memory (own 0) and one over allocated memory (own 1).
    for (void *where : {(void *)&mem, (void *)nullptr}) {
        TestStore *s = StoreKit_born<TestStore>(where, TEST_MAGIC);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->own, where ? 0 : 1);
        EXPECT_EQ(s->itfId, 0); // zeroed, caller memory too
        EXPECT_TRUE(StoreKit_live(s, TEST_MAGIC));
        EXPECT_FALSE(StoreKit_live(s, TEST_MAGIC + 1)); // another kind
        StoreKit_bindRec(&s->itf, kItf, s);
        s->itfId = 7;
        int bits = 0;
        EXPECT_EQ(MsRecItf_getOpSupp(&s->itf, &bits), 0);
        EXPECT_EQ(bits, 7);
        EXPECT_EQ(StoreKit_self<TestStore>((MsRecItf *)nullptr), nullptr);
        EXPECT_EQ(StoreKit_die(s), nullptr);
        if (where) {
            // Only caller memory can be checked after StoreKit_die, because the allocated object
            // has been freed.
            EXPECT_FALSE(StoreKit_live(&mem, TEST_MAGIC)); // a second delete finds it dead
        }
    }
    EXPECT_FALSE(StoreKit_live((TestStore *)nullptr, TEST_MAGIC));
}

TEST(StoreKit, EverySlotItDoesNotOfferRefuses) {
    TestStore s = {};
    StoreKit_bindRec(&s.itf, kItf, &s);
    char buf[4];
    int n = 0;
    EXPECT_EQ(MsRecItf_getWorkStor(&s.itf, &n), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getExtInfo(&s.itf, buf), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getRowInfo(&s.itf, nullptr, &n, &n, &n, &n), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_write(&s.itf, buf, 1), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_delAll(&s.itf), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_send(&s.itf, 0, nullptr), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getCtrl(&s.itf, 1, buf, sizeof buf), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_setCtrl(&s.itf, 1, buf), ERR_NOTSUPP);
}

TEST(StoreKit, RegistrationRefusesAFullManager) {
    // A manager with one slot, so the second registration finds it full.
    ItfMng *mng = ItfMng_new(1);
    int a = 0, b = 0;
    int32_t idA = -5, idB = -5, idNone = -5;
    // With no manager, registration succeeds but gives id -1.
    EXPECT_EQ(StoreKit_register(nullptr, &a, nullptr, nullptr, &idNone), 0);
    EXPECT_EQ(idNone, -1);
    EXPECT_EQ(StoreKit_register(mng, &a, nullptr, nullptr, &idA), 0);
    EXPECT_GE(idA, 0);
    EXPECT_LT(StoreKit_register(mng, &b, nullptr, nullptr, &idB), 0);
    EXPECT_EQ(idB, -1);
    StoreKit_unregister(mng, &idA);
    EXPECT_EQ(idA, -1);
    StoreKit_unregister(mng, &idA); // twice: nothing
    // The slot that unregister gave back now takes b.
    EXPECT_EQ(StoreKit_register(mng, &b, nullptr, nullptr, &idB), 0);
    StoreKit_unregister(mng, &idB);
    ItfMng_delete(mng);
}

TEST(StoreKit, RowInfoWritesOnlyTheOutputsGiven) {
    int out[4];
    int *all[4] = {&out[0], &out[1], &out[2], &out[3]};
    // A missing value of -1 gives all four outputs; 0 to 3 each leave one NULL, whose -99 must
    // survive.
    for (int missing = -1; missing < 4; missing++) {
        for (int &o : out) o = -99;
        int *p[4];
        for (int i = 0; i < 4; i++) p[i] = i == missing ? nullptr : all[i];
        EXPECT_EQ(StoreKit_rowInfo(p[0], p[1], p[2], p[3], 10, 3, 1, 10), 0);
        const int want[4] = {10, 3, 1, 10};
        for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], i == missing ? -99 : want[i]) << missing << " " << i;
    }
}

} // namespace
