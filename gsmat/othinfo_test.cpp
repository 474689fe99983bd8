// Tests of the phone-information object over the scripted link: taking the
// link first, the model pair, the network code and the object's lifecycle.
#include "gsmat/othinfo.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakeatte.h"

namespace {

// A second owner registered on the same manager, so the object has someone to take the link from;
// it counts the leaves it is asked for.
struct Other {
    int leaves = 0;
    int leaveResult = 0;
};

// Installed as other's leave callback: it counts the call and returns leaveResult, which starts at
// 0.
int otherLeave(void *owner) {
    Other *o = static_cast<Other *>(owner);
    o->leaves++;
    return o->leaveResult;
}

class OthInfoTest : public FakeAtTeTest {
protected:
    ItfMng *mng = nullptr;
    OthInfo *obj = nullptr;
    MsInfo *info = nullptr;
    Other other;
    int otherId = -1;

    void SetUp() override {
        FakeAtTeTest::SetUp();
        // Room for 12 registrations; OthInfoLife shows that with room for 1, a second registration
        // fails.
        mng = ItfMng_new(12);
        otherId = ItfMng_reg(mng, &other, nullptr, otherLeave);
        // Allocated (no caller memory), so OthInfo_delete in TearDown frees it; it registers on
        // mng after other.
        obj = OthInfo_new(nullptr, mng, te);
        ASSERT_NE(obj, nullptr);
        info = &obj->info;
    }
    void TearDown() override {
        // The object goes before the manager, because its delete unregisters it there.
        OthInfo_delete(obj);
        ItfMng_delete(mng);
        FakeAtTeTest::TearDown();
    }
    // Makes other the active owner, so the object's next operation must first ask it to leave.
    void giveLinkToOther() { ASSERT_EQ(ItfMng_exec(mng, otherId), 0); }
};

TEST_F(OthInfoTest, EveryOperationTakesTheLinkFirst) {
    giveLinkToOther();
    answer("+CGMI", "+CGMI: ACME");
    char buf[32];
    // 4 matches the length of "ACME", the answer's text after its prefix.
    EXPECT_EQ(MsInfo_getMan(info, buf, sizeof buf), 4);
    EXPECT_EQ(other.leaves, 1);
    // After the take, the manager records the object as its active owner.
    EXPECT_EQ(mng->active, obj->itfId);

    giveLinkToOther();
    EXPECT_EQ(MsInfo_getSwVer(info, buf, sizeof buf), ERR_NOTIMPL);
    EXPECT_EQ(other.leaves, 2) << "even the operation without a command takes the link";

    // A failing leave is the operation's result, and nothing is asked.
    giveLinkToOther();
    other.leaveResult = ERR_TIMEOUT;
    // The log of sent commands is emptied, so the count below covers only the battery query.
    FakeSock_clearSent(fs);
    int level = 0;
    EXPECT_EQ(MsInfo_getBattery(info, &level), ERR_TIMEOUT);
    EXPECT_EQ(FakeSock_sendCount(fs), 0);
}

TEST_F(OthInfoTest, NetworkCodeAndType) {
    answer("+CIMI", "262011234567890");
    char buf[32];
    // The network code is the first five digits of the +CIMI answer: "26201" from
    // "262011234567890". Four digits ("2620") are too few and give ERR_PARSE; a refused command
    // gives ERR_REFUSED.
    EXPECT_EQ(MsInfo_getNetCode(info, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "26201");
    answer("+CIMI", "2620");
    EXPECT_EQ(MsInfo_getNetCode(info, buf, sizeof buf), ERR_PARSE);
    fail("+CIMI");
    EXPECT_EQ(MsInfo_getNetCode(info, buf, sizeof buf), ERR_REFUSED);

    EXPECT_EQ(MsInfo_getNetType(info, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "GSM");
    char two[3];
    // The type is cut to fit the buffer: three bytes hold "GS" and its terminator, so 2 comes
    // back. A NULL buffer of size 0 gives 0.
    EXPECT_EQ(MsInfo_getNetType(info, two, sizeof two), 2);
    EXPECT_STREQ(two, "GS");
    EXPECT_EQ(MsInfo_getNetType(info, nullptr, 0), 0);
}

TEST_F(OthInfoTest, ModelPairComesFromBothQueriesUncut) {
    // With both buffers asked and +GMM answering, model gets +GMM's text and second gets +CGMM's;
    // with +GMM failing, model gets +CGMM's and second stays empty; a single buffer gets +GMM's
    // text if it answers, else +CGMM's. The results are those lengths: 12 for MODEL="E700", 8 for
    // SGH-E700.
    struct Case {
        bool gmmAnswers;
        bool model, second;
        int result;
        const char *wantModel, *wantSecond;
    } cases[] = {
        {true, true, true, 8, "MODEL=\"E700\"", "SGH-E700"},
        {false, true, true, 8, "SGH-E700", ""},
        {true, true, false, 12, "MODEL=\"E700\"", ""},
        {true, false, true, 12, "", "MODEL=\"E700\""},
        {false, false, true, 8, "", "SGH-E700"},
    };
    for (const Case &c : cases) {
        if (c.gmmAnswers)
            answer("+GMM", "MODEL=\"E700\"");
        else
            fail("+GMM");
        // +CGMM is scripted only where the case needs it; rulesLeft 0 below shows each scripted
        // answer was used, so the object did not skip +CGMM there.
        if (!(c.gmmAnswers && !(c.model && c.second))) answer("+CGMM", "SGH-E700");
        // Both buffers start as "old", so an expected "" shows the object cleared a buffer it
        // found no text for.
        char model[32] = "old", second[32] = "old";
        EXPECT_EQ(
            MsInfo_getModel(info, c.model ? model : nullptr, sizeof model, c.second ? second : nullptr, sizeof second),
            c.result);
        EXPECT_STREQ(c.model ? model : "", c.wantModel);
        EXPECT_STREQ(c.second ? second : "", c.wantSecond);
        EXPECT_EQ(FakeSock_rulesLeft(fs), 0);
    }
    // A broken link comes back as its own error.
    FakeSock_setLinkFault(fs, ERR_CLOSED);
    char model[32];
    EXPECT_EQ(MsInfo_getModel(info, model, sizeof model, nullptr, 0), ERR_CLOSED);
}

TEST_F(OthInfoTest, ClockRoundTrip) {
    // Year 5 and zone 4 come from "05" and "+04"; setClock then writes the same value back with
    // AT+CCLK=.
    answer("+CCLK?", "+CCLK: \"05/01/15,10:20:30+04\"");
    MsClock c;
    EXPECT_EQ(MsInfo_getClock(info, &c), 0);
    EXPECT_EQ(c.year, 5);
    EXPECT_EQ(c.zone, 4);
    FakeSock_replyTo(fs, "AT+CCLK=", "\r\nOK\r\n");
    EXPECT_EQ(MsInfo_setClock(info, &c), 0);
}

TEST(OthInfoLife, WithoutManagerAndOverCallerMemory) {
    // The 0x5A fill shows the object clears caller memory itself. own 0 and itfId -1 mark memory
    // it did not allocate and the absence of a manager. Deleting over caller memory clears magic
    // while the memory stays readable.
    OthInfo mem;
    memset(&mem, 0x5A, sizeof mem);
    OthInfo *o = OthInfo_new(&mem, nullptr, nullptr);
    ASSERT_EQ(o, &mem);
    EXPECT_EQ(o->own, 0);
    EXPECT_EQ(o->itfId, -1);
    EXPECT_EQ(o->info.impl, o);
    OthInfo_delete(o);
    EXPECT_EQ(mem.magic, 0u);

    ItfMng *mng = ItfMng_new(1);
    // On a one-slot manager the first object gets id 0 and a second finds no slot. Deleting the
    // first leaves no registration behind.
    OthInfo *a = OthInfo_new(nullptr, mng, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->own, 1);
    EXPECT_EQ(a->itfId, 0);
    EXPECT_EQ(OthInfo_new(nullptr, mng, nullptr), nullptr) << "no slot left in the manager";
    OthInfo_delete(a);
    EXPECT_EQ(mng->registered, 0);
    ItfMng_delete(mng);
}

} // namespace
