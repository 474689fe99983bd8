// Test helper of the plug-in tests: what one plug-in shows (its model table and
// the answer to every interface type) as a row, and the walks that check a row
// against the built plug-in. Stands on plugload.h, plugfix.h and GoogleTest.
#pragma once
#include <gtest/gtest.h>

#include <stdint.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "base/itfmng.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msplug.h"

struct PlugModel {
    const char *maker, *model, *modelId;
};

// How a plug-in's entry points behave beyond the rules all share.
enum PlugTrait : unsigned {
    PLUG_QUIET = 1,          // init and cleanup write no log lines
    PLUG_IDENTITY_FIRST = 2, // the identity is written even when a second init is refused
    PLUG_LOGS_IMEI = 4,      // its information object logs "getImei addr2: " once at init
};

// What a plug-in shows, written from its model table and interface map.
// `answers` lists every type in 0..60 that does not answer `other`.
struct PlugRow {
    const char *name;
    std::vector<PlugModel> models;
    const char *model; // the model the connection reports
    std::map<int, int> answers;
    int other;
    unsigned traits = 0;
};

inline size_t PlugRow_count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// The category "Other", the model table and version 1.0.0 of a loaded
// plug-in, and nothing handed out (the output untouched) before init.
inline void PlugRow_checkTable(PlugLib &plug, const std::vector<PlugModel> &rows) {
    const char *category = nullptr;
    const MsModelRow *models = nullptr;
    ASSERT_EQ(plug.getSupp(&category, &models), (int)rows.size());
    EXPECT_STREQ(category, "Other");
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_STREQ(models[i].maker, rows[i].maker);
        EXPECT_STREQ(models[i].model, rows[i].model);
        EXPECT_STREQ(models[i].modelId, rows[i].modelId);
    }
    int major = -1, minor = -1, build = -1;
    EXPECT_EQ(plug.getVer(&major, &minor, &build), 0);
    EXPECT_EQ(std::vector<int>({major, minor, build}), std::vector<int>({1, 0, 0}));
    void *itf = (void *)0x1;
    EXPECT_EQ(plug.getItf(15, &itf), -51);
    EXPECT_EQ(itf, (void *)0x1);
}

// Every type in 0..60 of an initialised plug-in answers as listed, else
// other, with an interface exactly when it answers 0.
inline void PlugRow_checkAnswers(PlugLib &plug, const std::map<int, int> &answers, int other) {
    for (int type = 0; type <= 60; type++) {
        auto it = answers.find(type);
        int want = it == answers.end() ? other : it->second;
        void *itf = (void *)0x1;
        EXPECT_EQ(plug.getItf(type, &itf), want) << "type " << type;
        EXPECT_EQ(itf != nullptr, want == 0) << "type " << type;
    }
}

// The row's plug-in loaded from dir, over a connection that reports maker and
// the row's model: its table, every type's answer after init, a second init
// refused with the first objects kept, cleanup twice, nothing handed out after
// it and nothing left registered.
inline void PlugRow_walk(const PlugFolder &dir, const PlugRow &row, const char *maker) {
    SCOPED_TRACE(row.name);
    PlugLib plug(dir.lib(row.name));
    ASSERT_TRUE(plug.ok()) << QelDl_error();
    PlugRow_checkTable(plug, row.models);
    if (::testing::Test::HasFatalFailure()) return;

    PlugFixConn conn(maker, row.model);
    PlugFixLog log;
    uint32_t identity = 0;
    ASSERT_EQ(plug.init(&conn.mng, &identity, 0), 0);
    EXPECT_EQ(identity, MSPLUG_IDENTITY);
    PlugRow_checkAnswers(plug, row.answers, row.other);
    EXPECT_EQ(PlugRow_count(log.text, "getImei addr2: "), row.traits & PLUG_LOGS_IMEI ? 1u : 0u);

    // A second init keeps the first objects.
    void *sms = nullptr, *again = nullptr;
    plug.getItf(11, &sms);
    identity = 0;
    EXPECT_EQ(plug.init(&conn.mng, &identity, 0), -51);
    EXPECT_EQ(identity, row.traits & PLUG_IDENTITY_FIRST ? MSPLUG_IDENTITY : 0u);
    plug.getItf(11, &again);
    EXPECT_EQ(again, sms);

    EXPECT_EQ(plug.cleanup(), 0);
    EXPECT_EQ(plug.cleanup(), 0);
    if (row.traits & PLUG_QUIET) {
        EXPECT_EQ(log.text, "");
    } else {
        EXPECT_NE(log.text.find("MsPlug_init ERR_END (already inited)\n"), std::string::npos);
        EXPECT_NE(log.text.find("MsPlug_cleanup OK_END\n"), std::string::npos);
        EXPECT_NE(log.text.find("MsPlug_cleanup ERR_END (already cleanuped)\n"), std::string::npos);
    }
    void *itf = nullptr;
    EXPECT_EQ(plug.getItf(11, &itf), -51);
    // Everything the plug-in registered went with it.
    EXPECT_EQ(conn.mng.itfMng->registered, 1);
}

// An object that cannot be made (the interface manager has only freeSlots
// entries left) ends the init with -2 and nothing half-built left registered,
// and a later init works. A plug-in that needs no more entries than are left
// may succeed, unless mustFail.
inline void PlugRow_failedInitUnwinds(const PlugFolder &dir, const PlugRow &row, const char *maker,
                                      std::initializer_list<int> freeSlotCounts, bool mustFail) {
    SCOPED_TRACE(row.name);
    PlugLib plug(dir.lib(row.name));
    ASSERT_TRUE(plug.ok());
    for (int freeSlots : freeSlotCounts) {
        PlugFixConn conn(maker, row.model);
        PlugFixLog log;
        std::vector<int> fill;
        while (conn.mng.itfMng->slots - conn.mng.itfMng->registered > freeSlots)
            fill.push_back(ItfMng_reg(conn.mng.itfMng, &fill, nullptr, nullptr));
        int registered = conn.mng.itfMng->registered;
        int r = plug.init(&conn.mng, nullptr, 0);
        if (r == 0 && !mustFail) {
            EXPECT_EQ(plug.cleanup(), 0);
            continue;
        }
        EXPECT_EQ(r, -2) << freeSlots << " free";
        EXPECT_EQ(conn.mng.itfMng->registered, registered);
        EXPECT_EQ(log.text.find("MsPlug_init ERR_END (-2)\n") != std::string::npos, !(row.traits & PLUG_QUIET));
        void *itf = nullptr;
        EXPECT_EQ(plug.getItf(11, &itf), -51);
        for (int id : fill) ItfMng_unreg(conn.mng.itfMng, id);
        EXPECT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        EXPECT_EQ(plug.cleanup(), 0);
    }
}
