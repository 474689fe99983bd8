// The six Nokia plug-ins as the host sees them: model tables, version, which
// interface each hands out for every type on which phone, and their life
// over repeated init and cleanup in one process.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "handsets/nokia/testing/nkplugfix.h"
#include "msoth/msitf.h"

namespace {

// Model rows as "model code; model code; ...".
struct Models {
    const char *plug;
    const char *rows;
};
const Models kModels[] = {
    {"Nokia6230", "6230 RH-12"},
    {"Nokia7600", "7600 NMM-3"},
    {"Nokia9110", "9210 RAE-3"},
    {"Nokia7110", "6210 NPE-3; 6250 NHM-3; 7110 NSE-5; 7190 NSB-5"},
    {"Nokia6110", "3210 NSE-8; 3210 NSE-9; 3310 NHM-5; 3330 NHM-6; 3390 NPB-1; 3410 NHM-2; 5110 NSE-1; "
                  "5110i NSE-2; 5130 NSK-1; 5190 NSB-1; 5210 NSM-5; 5510 NPM-5; 6110 NSE-3; 6130 NSK-3; "
                  "6150 NSM-1; 6190 NSB-3; 8210 NSM-3; 8250 NSM-3D; 8290 NSB-7; 8850 NSM-2; 8855 NSM-4; "
                  "8890 NSB-6; 2100 NAM-2; 3610 NAM-1"},
    {"Nokia6510",
     "3510 NHM-8; 3510i RH-9; 3530 RH-9; 5100 NPM-6; 6100 NPL-2; 6310 NPE-4; 6310i NPL-1; 6510 NPM-9; "
     "6610 NHL-4U; 6800 NSB-9; 6800 NHL-6; 7210 NHL-4; 7250 NHL-4J; 8310 NHM-7; 8390 NSB-8; 8910 NHM-4; "
     "1100 RH-18; 1100a RH-38; 1100b RH-36; 3100 RH-19; 3100b RH-50; 3108 RH-6; 3200 RH-30; 3200a RH-31; "
     "3300 NEM-1; 3590 NPM-8; 3595 NPM-10; 6200 NPL-3; 6220 RH-20; 6385 NHP-2AX; 7250i NHL-4JX; "
     "8910i NHM-4; 2280i RH-17R; 6820 NHL-9; 7200 RH-23; 5140 NPL-5; N-Gage QD RH-29; N-Gage QD RH-47; "
     "9500 RA-2; 9500 RA-3; 7700 RAL-2; 7610 RH-51; 7270 RM-8; 7270 RM-9; 7260 RM-17; 6670 RH-67; "
     "6630 RM-1; 6610i RM-37; 6260 RM-25; 6260 RM-29; 6255 RH-61; 6170 RM-47; 6170 RM-48; 3660 NHM-10; "
     "3220 RH-37; 3220b RH-49; 3120 RH-19; 3105 RH-48; 2650 RH-53; 2600 RH-59; 2600 RH-60; 3560 RH-14; "
     "3650 NHL-8; 6225 RH-27; 7650 NHL-2NA; 6600 NHL-10; 6650 NHM-1; 6108 RH-4; 6820A NHL-9"},
};

// Loads each plug-in library by name and checks its category, model rows, row count and version
// against kModels.
TEST(NokiaPlugs, ModelTablesAndVersion) {
    int total = 0;
    for (const Models &m : kModels) {
        SCOPED_TRACE(m.plug);
        NkPlugLib lib(m.plug);
        ASSERT_TRUE(lib.getSupp);
        const char *category = nullptr;
        const MsModelRow *rows = nullptr;
        // getSupp returns the row count and fills the category and row pointers it is given.
        int n = lib.getSupp(&category, &rows);
        EXPECT_STREQ(category, "Nokia");
        std::string got;
        for (int i = 0; i < n; i++) {
            EXPECT_STREQ(rows[i].maker, "Nokia");
            // Rebuilds the "model code; ..." form, so one string comparison checks both order and
            // content.
            got += std::string(i ? "; " : "") + rows[i].model + " " + rows[i].modelId;
        }
        EXPECT_EQ(got, m.rows);
        total += n;
        EXPECT_EQ(lib.getSupp(nullptr, nullptr), n) << "null outputs are skipped";
        int v[3] = {-1, -1, -1};
        EXPECT_EQ(lib.getVer(&v[0], &v[1], &v[2]), 0);
        // Folds major, minor and patch into one number, so version 1.2.0 gives 100 + 20 + 0 = 120.
        EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 120);
        EXPECT_EQ(lib.getVer(nullptr, nullptr, nullptr), 0);
    }
    // 1 + 1 + 1 + 4 + 24 + 69 rows over the six plug-ins.
    EXPECT_EQ(total, 100);
}

// What getItf answers, by type: a record of the block (by its name) or an error.
enum Rec { SMS = 1, PB, CARD, GRP, INFO, LOGO, FLD, MEDIA };
// One connected phone: plug-in, model code, whether the fixture reports no file system, and the
// expected answer for each interface type.
struct ItfCase {
    const char *plug;
    const char *code;
    bool noFileSystem;
    std::map<int, int> answers; // type -> Rec (>0) or error (<0)
    int other;                  // every type 0-60 not listed
};

// As these cases use them, types 11 to 15 are the block's SMS, phonebook, card, group and info
// records; 21 is tones, 22 logos or pictures, and 31 folders.
const ItfCase kItfCases[] = {
    {"Nokia6230", "RH-12", false, {{11, SMS}, {12, PB}, {13, CARD}, {14, GRP}, {15, INFO}}, ERR_NOTSUPP},
    {"Nokia7600", "NMM-3", false, {{11, SMS}, {12, PB}, {13, CARD}, {14, GRP}, {15, INFO}}, ERR_NOTSUPP},
    {"Nokia6510", "NHL-4", true, {{11, SMS}, {12, PB}, {13, CARD}, {14, GRP}, {15, INFO}, {22, LOGO}}, ERR_NOTSUPP},
    {"Nokia6510", "NHM-8", false, {{11, SMS}, {12, PB}, {13, CARD}, {14, GRP}, {15, INFO}, {22, MEDIA}, {31, FLD}},
     ERR_NOTSUPP},
    {"Nokia6510",
     "NHL-4",
     false,
     {{11, SMS}, {12, PB}, {13, CARD}, {14, GRP}, {15, INFO}, {21, MEDIA}, {22, MEDIA}, {31, FLD}},
     ERR_NOTSUPP},
    {"Nokia7110",
     "NSE-5",
     false,
     {{11, SMS}, {12, PB}, {13, CARD}, {14, GRP}, {15, INFO}, {21, ERR_NOTSUPP}, {22, LOGO}},
     ERR_ARG},
    {"Nokia9110",
     "RAE-3",
     false,
     {{11, SMS}, {12, ERR_NOTSUPP}, {13, ERR_NOTSUPP}, {14, ERR_NOTSUPP}, {15, INFO}, {21, ERR_NOTSUPP}, {22, LOGO}},
     ERR_ARG},
    {"Nokia6110", "NSE-3", false, {{11, SMS}, {12, PB}, {14, GRP}, {15, INFO}, {22, LOGO}}, ERR_NOTSUPP},
    {"Nokia6110", "NSE-8", false, {{11, SMS}, {12, PB}, {15, INFO}, {22, LOGO}}, ERR_NOTSUPP},
    {"Nokia6110", "NSE-9", false, {{11, SMS}, {12, PB}, {15, INFO}, {22, LOGO}}, ERR_NOTSUPP},
    {"Nokia6110", "NHM-5", false, {{11, SMS}, {12, PB}, {15, INFO}, {22, LOGO}}, ERR_NOTSUPP},
    {"Nokia6110", "NSE-1", false, {{11, SMS}, {12, PB}, {15, INFO}, {22, LOGO}}, ERR_NOTSUPP},
};

// Maps a Rec to its record in the block. Index 0 and MEDIA map to null, since a media folder lives
// outside the block.
void *recordOf(NkConnBlock *b, int rec) {
    NkItfRec *recs[] = {nullptr, &b->sms, &b->pb, &b->card, &b->grp, &b->info, &b->logo, &b->fld, nullptr};
    return recs[rec];
}

// Sweeps types 0 to 60 on each case, so every type a table leaves out is checked to get the case's
// other answer.
TEST(NokiaPlugs, EveryTypeOnEveryPlugIn) {
    for (const ItfCase &c : kItfCases) {
        SCOPED_TRACE(std::string(c.plug) + " " + c.code);
        // Zero-terminated feature list, passed to the fixture only for the cases that lack a file
        // system.
        const int f29[] = {NK_F_NOFILESYSTEM, 0};
        NkPlugged p(c.plug, "x", c.code, c.noFileSystem ? f29 : nullptr);
        for (int type = 0; type <= 60; type++) {
            auto it = c.answers.find(type);
            int want = it == c.answers.end() ? c.other : it->second;
            // Preset to a non-null value, so a refusal is seen to write null rather than leave the
            // output alone.
            void *itf = &p;
            int r = p.lib.getItf(type, &itf);
            if (want == MEDIA) {
                EXPECT_EQ(r, 0) << type;
                EXPECT_NE(itf, nullptr) << type;
                // Compares byte addresses against the block's extent [p.b, p.b + 1).
                EXPECT_TRUE((uint8_t *)itf < (uint8_t *)p.b || (uint8_t *)itf >= (uint8_t *)(p.b + 1))
                    << "a media folder of its own, not a record of the block";
            } else if (want > 0) {
                EXPECT_EQ(r, 0) << type;
                EXPECT_EQ(itf, recordOf(p.b, want)) << type;
            } else {
                EXPECT_EQ(r, want) << type;
                EXPECT_EQ(itf, nullptr) << type;
            }
        }
        // A null output is refused by every plug-in, never written through.
        EXPECT_EQ(p.lib.getItf(MSITF_SMS, nullptr), ERR_ARG);
    }
}

// Runs each plug-in through a refused call before init, two inits, two cleanups and a fresh init
// on one block.
TEST(NokiaPlugs, InitTwiceCleanupAndInitAgainInOneProcess) {
    for (const Models &m : kModels) {
        SCOPED_TRACE(m.plug);
        // Every plug-in is connected under code RH-12; the checks here need no answer that depends
        // on the model.
        NkConnBlock *b = NkPlugFix_connect("x", "RH-12");
        NkPlugLib lib(m.plug);
        // Points at &b, so the test can see that a call refused before init leaves the output as
        // it was.
        void *itf = &b;
        EXPECT_EQ(lib.getItf(MSITF_INFO, &itf), ERR_SYSTEM) << "before init";
        EXPECT_EQ(itf, &b) << "left untouched before init";
        // A null host manager is rejected.
        EXPECT_EQ(lib.init(nullptr, nullptr, 0), ERR_ARG);
        uint32_t id = 0;
        EXPECT_EQ(lib.init(reinterpret_cast<MsMng *>(b), &id, 0), 0);
        EXPECT_EQ(id, MSPLUG_IDENTITY);
        // The family build writes: "6230" for the 7600 plug-in, else the plug name past its first
        // five characters.
        EXPECT_STREQ(b->family, strcmp(m.plug, "Nokia7600") == 0 ? "6230" : m.plug + 5);
        ASSERT_EQ(lib.getItf(MSITF_INFO, &itf), 0);
        MsInfo *info = static_cast<MsInfo *>(itf);
        // A second init (the host reconnecting in-process) is accepted and changes nothing.
        int notABlock = 0;
        // init returns 0 and the next check finds the same info record, so the instance built on b
        // stays in use.
        EXPECT_EQ(lib.init(reinterpret_cast<MsMng *>(&notABlock), nullptr, 0), 0);
        void *again = nullptr;
        ASSERT_EQ(lib.getItf(MSITF_INFO, &again), 0);
        EXPECT_EQ(again, info);
        EXPECT_EQ(lib.cleanup(), 0);
        // Forgotten at cleanup: nothing points into the old state.
        EXPECT_EQ(lib.getItf(MSITF_INFO, &again), ERR_SYSTEM);
        char buf[32];
        // The record outlives the state: tearDown cleared the block's state link, so its calls
        // answer ERR_NOTOPEN.
        EXPECT_EQ(MsInfo_getMan(info, buf, sizeof buf), ERR_NOTOPEN) << "the old record is dead";
        EXPECT_EQ(lib.cleanup(), 0) << "a second cleanup only logs";
        // Init after cleanup builds again on the same block and hands out the block's own info
        // record.
        EXPECT_EQ(lib.init(reinterpret_cast<MsMng *>(b), nullptr, 0), 0);
        ASSERT_EQ(lib.getItf(MSITF_INFO, &again), 0);
        EXPECT_EQ(again, &b->info);
        // getMan returns the length written: 5, for the five-letter manufacturer name checked
        // below.
        EXPECT_EQ(MsInfo_getMan(static_cast<MsInfo *>(again), buf, sizeof buf), 5);
        EXPECT_STREQ(buf, "Nokia");
        EXPECT_EQ(lib.cleanup(), 0);
        MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    }
}

// Runs cleanup in a fresh temporary directory, once with none of the ten files present and once
// with all of them created, and checks that none remain.
TEST(NokiaPlugs, CleanupRemovesTheTemporaryFilesMadeOrNot) {
    char tmpl[] = "/tmp/nkplugXXXXXX";
    // mkdtemp replaces the X's in tmpl in place and returns it.
    std::string dir = mkdtemp(tmpl);
    char cwd[4096];
    std::string old = getcwd(cwd, sizeof cwd);
    // The plug-in's temporary files use relative names, so chdir makes them land in the test
    // directory.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    const char *names[] = {"rpbtemp.tmp",  "tpbtemp.tmp",  "rcardtemp.tmp", "tcardtemp.tmp", "rgrptemp.tmp",
                           "tgrptemp.tmp", "rlogo.tmp",    "tlogo.tmp",     "rtone.tmp",     "ttone.tmp"};
    for (int made : {0, 1}) {
        NkPlugged p("Nokia6510", "7210", "NHL-4");
        for (const char *n : names)
            if (made) fclose(fopen(n, "w"));
        EXPECT_EQ(p.lib.cleanup(), 0);
        // A nonzero result from access means the file is gone.
        for (const char *n : names) EXPECT_NE(access(n, F_OK), 0) << n;
    }
    ASSERT_EQ(chdir(old.c_str()), 0);
    // rmdir works only on an empty directory, which cleanup has left.
    rmdir(dir.c_str());
}

} // namespace
