// The Nokia phone information on the scripted core: identity texts, the
// model name from the plug-in's table, clock both ways and the argument checks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"

namespace {

// The expected model comes from each plug-in's own table. Nokia6230 has no row for NHL-4, so the
// caller's "keep" stays.
TEST(NokiaInfo, TextsAndModelFromThePlugInsTable) {
    struct Case {
        const char *plug, *code;
        const char *model; // "" leaves the caller's text
    } cases[] = {{"Nokia6510", "NHL-4", "7210"}, {"Nokia6110", "NSM-5", "5210"}, {"Nokia6230", "NHL-4", "keep"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.code);
        NkPlugged p(k.plug, "x", k.code);
        MsInfo *info = p.itf<MsInfo>(MSITF_INFO);
        char model[16] = "keep", id[16] = "";
        EXPECT_GE(MsInfo_getModel(info, model, sizeof model, id, sizeof id), 0);
        EXPECT_STREQ(id, k.code);
        EXPECT_STREQ(model, k.model);
        // A null modelId is refused even when the model buffer is fine.
        EXPECT_EQ(MsInfo_getModel(info, model, sizeof model, nullptr, 16), ERR_ARG);
    }
    NkPlugged p("Nokia6510", "7210", "NHL-4");
    MsInfo *info = p.itf<MsInfo>(MSITF_INFO);
    char buf[64];
    // Text reads return the length copied: 5 for "Nokia", 3 for "GSM".
    EXPECT_EQ(MsInfo_getMan(info, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Nokia");
    EXPECT_EQ(MsInfo_getNetType(info, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "GSM");
    EXPECT_GT(MsInfo_getImei(info, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "350000000000017");
    EXPECT_GT(MsInfo_getSwVer(info, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "V 5.22");
    char hw[32] = "0601";
    // Record 13 answers the hardware read, and getVer returns 4, the length of "0601".
    NkScript_pushRecord(13, hw);
    EXPECT_EQ(MsInfo_getVer(info, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "0601");
    for (auto *f : {info->getImsi, info->getOwnNo, info->getNetCode}) EXPECT_EQ(f(info, buf, sizeof buf), ERR_NOTSUPP);
    // Argument checks before any phone call.
    EXPECT_EQ(MsInfo_getMan(info, buf, 0), ERR_ARG);
    EXPECT_EQ(MsInfo_getMan(info, nullptr, 8), ERR_NOTOPEN);
    EXPECT_EQ(MsInfo_getImei(info, buf, -1), ERR_ARG);
    EXPECT_EQ(MsInfo_getBattery(info, nullptr), ERR_NOTOPEN);
    // Figures and faults.
    NkBatteryCharge bat = {71, 1};
    NkScript_pushRecord(29, &bat);
    NkSignalQuality sig = {-70, 55, 0};
    NkScript_pushRecord(30, &sig);
    int v = 0;
    EXPECT_EQ(MsInfo_getBattery(info, &v), 0);
    EXPECT_EQ(v, 71);
    EXPECT_EQ(MsInfo_getSignal(info, &v), 0);
    EXPECT_EQ(v, 55);
    // Record 30 is made to fail once with a timeout. The result is mapped to ERR_TIMEOUT, and the
    // raw code stays in the block's lastResult.
    NkScript_setResult(30, NK_ERR_TIMEOUT, 1);
    EXPECT_EQ(MsInfo_getSignal(info, &v), ERR_TIMEOUT);
    EXPECT_EQ(p.b->lastResult, NK_ERR_TIMEOUT) << "the raw result is kept in the block";
}

TEST(NokiaInfo, ClockBothWays) {
    NkPlugged p("Nokia6510", "7210", "NHL-4");
    MsInfo *info = p.itf<MsInfo>(MSITF_INFO);
    // The fields are given in NkDateTime order: zone 4, second 59, minute 58, hour 23, day 31,
    // month 12, year 2026.
    NkDateTime t = {4, 59, 58, 23, 31, 12, 2026};
    NkScript_pushRecord(16, &t);
    MsClock c;
    ASSERT_EQ(MsInfo_getClock(info, &c), 0);
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 58);
    EXPECT_EQ(c.second, 59);
    EXPECT_EQ(c.zone, 4);
    c.year = 2027;
    c.zone = -8;
    ASSERT_EQ(MsInfo_setClock(info, &c), 0);
    NkDateTime w = {};
    // This reads the record setClock sent. Fields that were not changed, such as month and second,
    // carry over from the read.
    NkScript_lastRecord(17, &w, sizeof w);
    EXPECT_EQ(w.year, 2027);
    EXPECT_EQ(w.month, 12);
    EXPECT_EQ(w.second, 59);
    EXPECT_EQ(w.zone, -8);
    // A raw result of 1001 on record 17 is expected to come back as ERR_CLOSED.
    NkScript_setResult(17, 1001, 1);
    EXPECT_EQ(MsInfo_setClock(info, &c), ERR_CLOSED);
}

} // namespace
