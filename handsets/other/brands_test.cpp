// The plug-ins of the other brands loaded from a folder of their own: model
// tables, versions, the answer to every interface type, the one-instance
// rules and the exports, one row a plug-in.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "base/itfmng.h"
#include "frontkit/plugmng.h"
#include "msoth/kit/testing/plugfix.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/kit/testing/plugrow.h"
#include "msoth/msitf.h"
#include "msoth/msmedia.h"
#include "msoth/msplug.h"
#include "platform/testing/fakesock.h"

namespace {

// Expected getItf results by interface type, as the tests below use them: 12 the phonebook, 13 the
// card store, 21 the tones, 22 the pictures; kEriAt keeps 11, 12 and 15 at 0 and gives -95 for 13,
// 14, 21 and 22, and several Ericsson rows share each map.
const std::map<int, int> kEriFull = {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}, {31, 0}, {51, 0}};
const std::map<int, int> kEriAt = {{11, 0}, {12, 0}, {13, -95}, {14, -95}, {15, 0}, {21, -95}, {22, -95}};

// One row a plug-in; the name also selects the built library through PlugLoad_built and
// folder().lib, so a row's name must match a library that the build produces.
const PlugRow kPlugs[] = {
    {"EricssonZ600",
     {{"Ericsson", "Z600", ""}, {"Ericsson", "Z608", ""}, {"Ericsson", "Z200", ""}, {"Ericsson", "Z208", ""}},
     "Z600",
     kEriFull,
     -94},
    {"EricssonR320R380",
     {{"Ericsson", "R320sc", ""}, {"Ericsson", "R320", ""}, {"Ericsson", "R380sc", ""}, {"Ericsson", "R380", ""}},
     "R320",
     kEriAt,
     -81},
    {"EricssonT39T65",
     {{"Ericsson", "T39", ""},
      {"Ericsson", "T65", ""},
      {"Ericsson", "T200", ""},
      {"Ericsson", "T202", ""},
      {"Ericsson", "T66", ""},
      {"Ericsson", "R520", ""}},
     "T39",
     {{11, 0}, {12, 0}, {13, 0}, {14, -94}, {15, 0}, {21, -94}, {22, 0}, {51, 0}},
     -81},
    {"EricssonT10T20",
     {{"Ericsson", "T10sc", ""},
      {"Ericsson", "T10", ""},
      {"Ericsson", "T18sc", ""},
      {"Ericsson", "T18", ""},
      {"Ericsson", "T20sc", ""},
      {"Ericsson", "T20", ""},
      {"Ericsson", "T28sc", ""},
      {"Ericsson", "T28", ""},
      {"Ericsson", "T29sc", ""},
      {"Ericsson", "T29", ""}},
     "T28",
     kEriAt,
     -81},
    {"EricssonK700", {{"Ericsson", "K700", ""}, {"Ericsson", "K708", ""}}, "K700", kEriFull, -94},
    {"EricssonA2600",
     {{"Ericsson", "A2618sc", ""},
      {"Ericsson", "A2618s", ""},
      {"Ericsson", "A2618", ""},
      {"Ericsson", "A2638sc", ""},
      {"Ericsson", "A2638s", ""},
      {"Ericsson", "A2638", ""},
      {"Ericsson", "R300", ""}},
     "A2618",
     kEriAt,
     -81},
    {"EricssonT68",
     {{"Ericsson", "T68ie", ""},
      {"Ericsson", "T68i", ""},
      {"Ericsson", "T68", ""},
      {"Ericsson", "T310", ""},
      {"Ericsson", "T312", ""},
      {"Ericsson", "T316", ""},
      {"Ericsson", "T300", ""}},
     "T68i",
     {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}, {51, 0}},
     -94},
    {"EricssonT610",
     {{"Ericsson", "T610", ""},
      {"Ericsson", "T618", ""},
      {"Ericsson", "T612", ""},
      {"Ericsson", "T615", ""},
      {"Ericsson", "T238", ""},
      {"Ericsson", "T230", ""},
      {"Ericsson", "T620", ""},
      {"Ericsson", "T628", ""},
      {"Ericsson", "T622", ""},
      {"Ericsson", "T625", ""},
      {"Ericsson", "T630", ""}},
     "T610",
     kEriFull,
     -94},
    // The phone here answers "*EOBEX=?" with OK: it has the vCard store.
    {"EricssonOther",
     {{"Sony Ericsson", "Misc", "Misc"}, {"SonyEricsson", "Misc", "Misc"}, {"Ericsson", "Misc", "Misc"}},
     "K750i",
     {{11, 0}, {12, 0}, {13, 0}, {14, -95}, {15, 0}, {21, -95}, {22, -94}},
     -81},
    {"Philips855",
     {{"Philips", "855", "855"}, {"Philips", "820", "820"}},
     "855",
     {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}},
     -94,
     PLUG_IDENTITY_FIRST},
    {"Philips535", {{"Philips", "535", "535"}}, "535", {{11, 0}, {12, 0}, {13, 0}, {15, 0}, {21, 0}, {22, 0}}, -94,
     PLUG_IDENTITY_FIRST},
    {"Philips530",
     {{"Philips", "530", "530"}, {"Philips", "SYSOL2", "SYSOL2"}},
     "530",
     {{11, 0}, {12, 0}, {15, 0}, {21, 0}, {22, 0}},
     -94,
     PLUG_IDENTITY_FIRST},
    // On a cable: no infrared uploads.
    {"MitsubishiOther", {{"Mitsubishi", "misc", "misc"}}, "misc", {{11, 0}, {12, 0}, {15, 0}}, -94, PLUG_IDENTITY_FIRST},
    {"SharpOther", {{"Sharp", "misc", "misc"}}, "misc", {{11, 0}, {12, 0}, {15, 0}}, -94, PLUG_IDENTITY_FIRST},
    // Not in IrMC mode: the AT objects.
    {"OtherBrands",
     {{"Other", "Misc", "Misc"}},
     "Misc",
     {{11, 0}, {12, 0}, {13, -94}, {14, -95}, {15, 0}, {21, -95}, {22, -95}},
     -81,
     PLUG_QUIET | PLUG_IDENTITY_FIRST},
};

// "AT*EOBEX=?" gets the answer in ctx, every other command OK.
void answerProbe(FakeSock *fs, const uint8_t *data, int n, void *ctx) {
    // Only a send ending in a carriage return is answered, and the probe is looked for in that
    // send alone, so a command split over several sends is matched only on its last piece.
    if (n <= 0 || data[n - 1] != '\r') return;
    std::string cmd(reinterpret_cast<const char *>(data), (size_t)n);
    // ctx must be a terminated text; it is fed back as the phone's reply.
    FakeSock_feedText(fs, cmd.find("*EOBEX=?") != std::string::npos ? static_cast<const char *>(ctx) : "\r\nOK\r\n");
}

PlugFolder &folder() {
    // Built once on first use and shared by every test in this file.
    static PlugFolder dir{"libEricsson", "libPhilips", "libMitsubishi", "libSharp", "libOtherBrands",
                          "libGsmAtBase.so"};
    return dir;
}

TEST(OtherBrandsPlugins, ExportExactlyTheFiveEntryPoints) {
    // Streaming the row name labels which library failed.
    for (const PlugRow &row : kPlugs)
        EXPECT_EQ(PlugLoad_exports(PlugLoad_built(row.name)), PlugLoad_fiveEntryPoints()) << row.name;
}

TEST(OtherBrandsPlugins, ModelsVersionsInterfacesAndLifecycle) {
    for (const PlugRow &row : kPlugs) PlugRow_walk(folder(), row, "");
}

// An object that cannot be made (the interface manager is full) ends the init
// with nothing half-built left registered, and a later init works.
TEST(OtherBrandsPlugins, FailedInitUnwindsEverythingItBuilt) {
    for (const PlugRow &row : kPlugs) PlugRow_failedInitUnwinds(folder(), row, "", {0, 2, 4}, false);
}

// Ericsson's picture limits follow the phone's model (the T39 family also its
// model identifier); the kinds are one row each.
TEST(OtherBrandsPlugins, EricssonPictureLimitsByModel) {
    // kinds is the expected limitCount; formats, flag, bits, width and height must hold for every
    // limit; an empty modelId leaves only the model to decide.
    struct Row {
        const char *plug, *model, *modelId;
        int kinds, formats, flag, bits, width, height;
    } rows[] = {
        {"EricssonZ600", "Z208", "", 5, 0x2600, 1, 12, 128, 128},
        {"EricssonZ600", "Z200", "", 5, 0x2600, 1, 12, 128, 128},
        {"EricssonZ600", "Z600", "", 5, 0x2600, 1, 16, 128, 160},
        {"EricssonT39T65", "T65", "T39", 3, 0x200, 0, 2, 73, 26},
        {"EricssonT39T65", "T39m", "", 3, 0x200, 0, 2, 73, 26},
        {"EricssonT39T65", "T65", "T65", 3, 0x200, 0, 2, 73, 39},
        {"EricssonK700", "K700", "", 5, 0x2600, 1, 16, 128, 160},
        {"EricssonT68", "T68i", "", 5, 0x2600, 1, 8, 101, 80},
        {"EricssonT610", "T230", "", 5, 0x2600, 1, 12, 101, 80},
        {"EricssonT610", "T238", "", 5, 0x2600, 1, 12, 101, 80},
        {"EricssonT610", "T610", "", 5, 0x2600, 1, 16, 128, 160},
    };
    // Five limits must follow the colour order and three the mono order, index for index, so the
    // plug-in's order of limits is part of what is checked.
    const int colourKinds[] = {1, 8, 2, 32, 64}, monoKinds[] = {1, 32, 64};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.plug) + " " + row.model + "/" + row.modelId);
        PlugLib plug(folder().lib(row.plug));
        ASSERT_TRUE(plug.ok());
        PlugFixConn conn("", row.model);
        // Set before init, so the identifier is already in the connection when the plug-in starts.
        MsId_setField(conn.mng.msId.modelId, row.modelId);
        PlugFixLog log;
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), 0);
        MsRecItf *pics = nullptr;
        ASSERT_EQ(plug.getItf(22, (void **)&pics), 0);
        MsLogoInfo li{};
        ASSERT_EQ(pics->getExtInfo(pics, &li), 0);
        EXPECT_EQ(li.kinds, 1);
        ASSERT_EQ(li.limitCount, row.kinds);
        for (int i = 0; i < li.limitCount; i++) {
            const MsLogoLimit &l = li.limits[i];
            EXPECT_EQ(l.kind, row.kinds == 5 ? colourKinds[i] : monoKinds[i]);
            // All six fields are compared as one vector so a failure shows them together; reserved
            // must be 0.
            EXPECT_EQ(std::vector<int>({l.format, l.flag, l.bitsPerPixel, l.width, l.height, l.reserved}),
                      std::vector<int>({row.formats, row.flag, row.bits, row.width, row.height, 0}));
        }
        MsRecItf *tones = nullptr;
        // The tone check runs only where type 21 is offered; EricssonT39T65's row expects -94
        // there. K700 must give 30, T68 18 and the others 22.
        if (plug.getItf(21, (void **)&tones) == 0) {
            MsToneInfo ti{};
            ASSERT_EQ(tones->getExtInfo(tones, &ti), 0);
            EXPECT_EQ(ti.formats, strcmp(row.plug, "EricssonK700") == 0 ? 30 : strcmp(row.plug, "EricssonT68") == 0 ? 18 : 22);
        }
        // Each row cleans up so the next row's init starts on a fresh instance.
        EXPECT_EQ(plug.cleanup(), 0);
    }
}

// EricssonOther asks the phone whether it has OBEX mode: with it, the vCard
// store serves the phone memory; without it, the AT phonebook does; a link
// fault fails the init and leaves nothing behind.
TEST(OtherBrandsPlugins, EricssonOtherAsksThePhoneForItsObexMode) {
    // init is the expected init result; card is getItf(13)'s; phoneMemory is getItf(12)'s failure,
    // or else setWorkStor(2)'s result.
    struct Row {
        const char *name;
        const char *answer; // to "AT*EOBEX=?"; NULL: the link is gone
        int init, card, phoneMemory;
    } rows[] = {
        {"OBEX mode", "\r\nOK\r\n", 0, 0, -94},
        {"no OBEX mode", "\r\nERROR\r\n", 0, -94, 0},
        {"+CME error", "\r\n+CME ERROR: 4\r\n", 0, -94, 0},
        {"link lost", nullptr, -92, -51, -51},
    };
    // One library serves all rows through repeated init and cleanup; the failing row is last, and
    // its init is never followed by a cleanup.
    PlugLib plug(folder().lib("EricssonOther"));
    ASSERT_TRUE(plug.ok());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PlugFixConn conn("", "Misc");
        if (row.answer)
            FakeSock_onSend(conn.fs, answerProbe, (void *)row.answer);
        else
            FakeSock_setLinkFault(conn.fs, -92);
        PlugFixLog log;
        ASSERT_EQ(plug.init(&conn.mng, nullptr, 0), row.init);
        void *card = nullptr;
        EXPECT_EQ(plug.getItf(13, &card), row.card);
        // A pointer must come back exactly when getItf succeeds.
        EXPECT_EQ(card != nullptr, row.card == 0);
        MsRecItf *pb = nullptr;
        int r = plug.getItf(12, (void **)&pb);
        if (r == 0) r = pb->setWorkStor(pb, 2);
        EXPECT_EQ(r, row.phoneMemory);
        if (row.init == 0) {
            EXPECT_EQ(plug.cleanup(), 0);
        } else {
            EXPECT_NE(log.text.find("MsPlug_init ERR_END (-92)\n"), std::string::npos);
            // After the failed init exactly one registration remains in the interface manager.
            EXPECT_EQ(conn.mng.itfMng->registered, 1);
        }
    }
}

// Phones name their maker "Ericsson", "Sony Ericsson" or "SonyEricsson";
// the registry hands each the plug-in whose rows fit, else the maker's
// "Misc" row.
TEST(OtherBrandsPlugins, EricssonPhonesReachTheirPlugins) {
    // "ERICSSON" must reach EricssonT68, so maker matching ignores case; K700i, absent from K700's
    // rows, and "Sony Ericsson" T610, though T610 has a row under "Ericsson", both fall to
    // EricssonOther.
    struct Row {
        const char *maker, *model, *plug;
    } rows[] = {
        {"Ericsson", "T610", "libEricssonT610.so"},
        {"ERICSSON", "T68i", "libEricssonT68.so"},
        {"Ericsson", "Z208", "libEricssonZ600.so"},
        {"Ericsson", "K700", "libEricssonK700.so"},
        {"Ericsson", "T28sc", "libEricssonT10T20.so"},
        {"Ericsson", "K700i", "libEricssonOther.so"},
        {"Sony Ericsson", "T610", "libEricssonOther.so"},
        {"SonyEricsson", "K750i", "libEricssonOther.so"},
    };
    // The registry reads the folder's MsMngPlugs; refresh must find at least one plug-in before
    // queries, and PlugMng_exit at the end releases it.
    ASSERT_EQ(PlugMng_init(nullptr, (folder().root / "MsMngPlugs").c_str(), nullptr), 0);
    ASSERT_GT(PlugMng_refresh(), 0);
    for (const Row &row : rows) {
        MsId id{};
        MsId_setField(id.man, row.maker);
        MsId_setField(id.model, row.model);
        char cls[256] = {}, plug[256] = {};
        // The MsId goes in as raw bytes; every phone must also get libGsmAtBase.so as its class
        // library.
        EXPECT_EQ(PlugMng_queryPlug(reinterpret_cast<const char *>(&id), cls, sizeof cls, plug, sizeof plug), 0)
            << row.maker << " " << row.model;
        EXPECT_STREQ(plug, row.plug) << row.maker << " " << row.model;
        EXPECT_STREQ(cls, "libGsmAtBase.so");
    }
    PlugMng_exit();
}

} // namespace
