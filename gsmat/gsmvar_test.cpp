// Tests of the build variants: a plug-in chooses a family by name and the
// shared terminals behave the family's way against the simulated handset.
#include "gsmat/gsmvar.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "gsmat/pbte.h"
#include "gsmat/smspdu.h"
#include "gsmat/smste.h"
#include "gsmat/testing/testsim.h"

namespace {

// Builds a SUBMIT TPDU into buf from a zeroed record and returns what SmsPdu_encSubmit returns,
// which the tests use as the length. snprintf cuts number and text to the record's sizes.
int submit(const char *number, const char *text, uint8_t *buf) {
    SmsPduRec rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.number, sizeof rec.number, "%s", number);
    snprintf(rec.text, sizeof rec.text, "%s", text);
    rec.textLen = (int)strlen(text);
    return SmsPdu_encSubmit(&rec, buf, SMSPDU_TPDU_MAX);
}

// A profile file of the given text (removed at the end of the scope).
struct Profile {
    // Holds the mkstemps template, then the name of the file created.
    char path[64];
    explicit Profile(const char *text) {
        snprintf(path, sizeof path, "/tmp/gsmvar_XXXXXX.ini");
        // The suffix length 4 keeps ".ini" at the end while the six X characters before it are
        // replaced.
        int fd = mkstemps(path, 4);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
        close(fd);
    }
    ~Profile() { unlink(path); }
};

// Lookup is case-insensitive, and NULL, "" and "Standard" all give the same pointer.
TEST(GsmVar, FamiliesAreChosenByBuildName) {
    EXPECT_EQ(GsmVar_get(nullptr), GsmVar_std());
    EXPECT_EQ(GsmVar_get(""), GsmVar_std());
    EXPECT_EQ(GsmVar_get("Standard"), GsmVar_std());
    EXPECT_EQ(GsmVar_get("NoSuchPhone"), nullptr);
    ASSERT_NE(GsmVar_get("samsunge600"), nullptr);
    EXPECT_TRUE(GsmVar_get("SamsungE600")->echoTolerant);
    EXPECT_TRUE(GsmVar_get("SamsungP408")->pdu322);
    EXPECT_FALSE(GsmVar_get("SamsungC100")->echoTolerant) << "shares the phonebook part only";
    EXPECT_TRUE(GsmVar_get("SamsungC100")->fieldTypes);
    EXPECT_EQ(GsmVar_get("SamsungOther")->indexWait, 300);
    EXPECT_STREQ(GsmVar_get("Philips530")->stor[0], "SM");
    EXPECT_EQ(GsmVar_get("MotorolaV600")->storKind, GSMVAR_STOR_BOXES);
    // PDU models match as parts of the model name in any case, so "SGH-x450" matches and
    // "SGH-V200" does not.
    EXPECT_TRUE(GsmVar_modelIn(GsmVar_get("SamsungV200")->pduModels, "SGH-x450"));
    EXPECT_FALSE(GsmVar_modelIn(GsmVar_get("SamsungV200")->pduModels, "SGH-V200"));
}

// Each family's set-up, as the phone sees it.
TEST(GsmVar, SmsSetUpPerFamily) {
    // expect is every command the simulator received, in order, one per line. The two SamsungV200
    // rows differ only by model: the X450 model gets +CMGF=0 and stays in PDU mode, yet still
    // sends +CSDH=1 and chooses UCS2.
    struct Case {
        const char *family, *model, *expect;
        int textMode;
    } cases[] = {
        {"Standard", "", "AT+CSMS=0\nAT+CMGF=0\nAT+CSCS=\"GSM\"\n", 0},
        {"SamsungE600", "", "AT+CSMS=0\nAT+CMGF=1\nAT+CSDH=1\nAT+CSCS=?\nAT+CSCS=\"UCS2\"\n", 1},
        {"SamsungV200", "SGH-V200", "AT+CSMS=0\nAT+CMGF=1\nAT+CSDH=1\nAT+CSCS=?\nAT+CSCS=\"UCS2\"\n", 1},
        {"SamsungV200", "SGH-X450", "AT+CSMS=0\nAT+CMGF=0\nAT+CSDH=1\nAT+CSCS=?\nAT+CSCS=\"UCS2\"\n", 0},
        {"SamsungE700", "", "AT+CSMS=0\nAT+CMGF=1\nAT+CSCS=?\nAT+CSCS=\"UCS2\"\n", 1},
        {"SamsungC100", "", "AT+CSMS=0\nAT+CMGF=0\nAT+CSCS=\"GSM\"\n", 0},
        {"Philips855", "", "AT+CSMS=0\nAT+CMGF=0\nAT+CSCS=\"GSM\"\n", 0},
    };
    for (const Case &c : cases) {
        TestSim s;
        SmsTe *te = SmsTe_new(s.te);
        SmsTe_setVariant(te, GsmVar_get(c.family));
        SmsTe_setModel(te, c.model);
        // Virtual time is compared so the waits are checked without real delay; the SamsungC100
        // set-up has two 100 ms pauses, 200 in all.
        uint64_t before = QelVos_virtualElapsed();
        EXPECT_EQ(SmsTe_init(te), 0) << c.family;
        EXPECT_EQ(s.received(), c.expect) << c.family << " " << c.model;
        EXPECT_EQ(SmsTe_isTextMode(te, nullptr), c.textMode) << c.family;
        if (strcmp(c.family, "SamsungC100") == 0) {
            EXPECT_EQ(QelVos_virtualElapsed() - before, 200u) << "settling pauses";
        }
        SmsTe_destroy(te);
    }
}

// "+CMS ERROR: 322" (memory full) is a failure, except on the builds whose
// phones answer it for messages they took.
TEST(GsmVar, MemoryFullCountsAsStoredOnlyWhereTheFamilyAsksForIt) {
    // A storage of size 1 that already holds one message, so the write below meets a full storage.
    Profile p("[messages SM]\nsize = 1\n"
              "message = "
              "1,1,0791947101670000000C9194711632547600005010419003000018C8329BFD0699E5EF36888E2E83E6E9769D1DA6BFE5\n");
    struct Case {
        const char *family, *model;
        int result;
    } cases[] = {{"Standard", "", ERR_REFUSED}, {"SamsungV200", "SGH-X450", 0}};
    for (const Case &c : cases) {
        TestSim s(p.path);
        SmsTe *te = SmsTe_new(s.te);
        SmsTe_setVariant(te, GsmVar_get(c.family));
        SmsTe_setModel(te, c.model);
        ASSERT_EQ(SmsTe_init(te), 0);
        ASSERT_EQ(SmsTe_isTextMode(te, nullptr), 0);
        uint8_t tpdu[SMSPDU_TPDU_MAX];
        int len = submit("+4917012345", "full", tpdu);
        // Preset to 5; both cases must leave -1, so even a write counted as stored gives no index.
        int index = 5;
        EXPECT_EQ(SmsTe_write(te, tpdu, len, nullptr, SMSSTAT_STO_UNSENT, &index), c.result) << c.family;
        EXPECT_EQ(index, -1) << c.family;
        SmsTe_destroy(te);
    }
}

TEST(GsmVar, FixedStorageAndLengthOnlyStore) {
    TestSim s;
    SmsTe *te = SmsTe_new(s.te);
    SmsTe_setVariant(te, GsmVar_get("Philips855"));
    ASSERT_EQ(SmsTe_init(te), 0);
    int stor = 0, used = 0, total = 0;
    // With GSMVAR_STOR_ONE the work storage is SM; 6 and 30 are the counts the simulator's default
    // storage reports.
    EXPECT_EQ(SmsTe_getWorkStor(te, &stor, &used, &total), 0);
    EXPECT_EQ(stor, MS_STOR_SM);
    EXPECT_EQ(used, 6);
    EXPECT_EQ(total, 30);
    s.clear();
    uint8_t buf[SMSPDU_TPDU_MAX];
    int len = 0, index = 0, stat = 0;
    EXPECT_EQ(SmsTe_listBeg(te, buf, sizeof buf, &len, &index, &stat, SMSSTAT_ALL), 1);
    // The fixed storage is selected before the listing, and SMSSTAT_ALL goes out as +CMGL=4.
    EXPECT_EQ(s.received().rfind("AT+CPMS=\"SM\"\nAT+CMGL=4\n", 0), 0u) << s.received();
    // Drains the listing so its remaining commands stay out of the received text checked next.
    while (SmsTe_listNext(te, buf, sizeof buf, &len, &index, &stat) == 1) {}
    s.clear();
    len = submit("+4917012345", "stored", buf);
    EXPECT_EQ(SmsTe_write(te, buf, len, nullptr, SMSSTAT_STO_UNSENT, &index), 0);
    // With storeLenOnly the store command carries only the TPDU length and no status.
    EXPECT_NE(s.received().find("AT+CMGW=" + std::to_string(len) + "\n"), std::string::npos) << s.received();
    SmsTe_destroy(te);
}

// Samsung C100: PDU mode, but listings go index by index and sends go in
// text mode when the phone allows it.
TEST(GsmVar, IndexWiseListingAndTextModeSend) {
    TestSim s;
    SmsTe *te = SmsTe_new(s.te);
    SmsTe_setVariant(te, GsmVar_get("SamsungC100"));
    ASSERT_EQ(SmsTe_init(te), 0);
    s.clear();
    uint8_t buf[SMSPDU_TPDU_MAX];
    int len = 0, index = 0, stat = 0, n = 0;
    // Counts the messages the listing yields: all six come index by index and no +CMGL is sent,
    // since byIndexOnly is set.
    for (int r = SmsTe_listBeg(te, buf, sizeof buf, &len, &index, &stat, SMSSTAT_ALL); r == 1;
         r = SmsTe_listNext(te, buf, sizeof buf, &len, &index, &stat))
        n++;
    EXPECT_EQ(n, 6);
    EXPECT_EQ(s.received().find("CMGL"), std::string::npos);
    s.clear();
    len = submit("+4917012345", "by text", buf);
    EXPECT_GT(SmsTe_send(te, buf, len, nullptr), 0);
    std::string rx = s.received();
    // The switch to text mode comes first and the number goes quoted in +CMGS. PDU mode is set
    // back afterwards, so the terminal still reports PDU mode.
    EXPECT_EQ(rx.rfind("AT+CMGF=1\nAT+CMGS=\"+4917012345\"\n", 0), 0u) << rx;
    EXPECT_NE(rx.find("AT+CMGF=0\n"), std::string::npos) << rx;
    EXPECT_EQ(SmsTe_isTextMode(te, nullptr), 0);
    SmsTe_destroy(te);
}

TEST(GsmVar, RefusedStorageQueryReadsAsTheSim) {
    TestSim s;
    SmsTe *te = SmsTe_new(s.te);
    SmsTe_setVariant(te, GsmVar_get("SiemensC62"));
    // Makes the simulator answer +CPMS? with ERROR.
    s.control("reply +CPMS? 1 \\r\\nERROR\\r\\n");
    // total is preset to 5 to show it is overwritten with 0, while used becomes -1.
    int stor = 0, used = 0, total = 5;
    EXPECT_EQ(SmsTe_getWorkStor(te, &stor, &used, &total), 0);
    EXPECT_EQ(stor, MS_STOR_SM);
    EXPECT_EQ(used, -1);
    EXPECT_EQ(total, 0);
    SmsTe_destroy(te);
}

// Samsung phonebooks carry a field type per entry; the index it is kept for
// comes from the phone and must fit the table.
TEST(GsmVar, FieldTypesAreKeptWithinTheTableAndWrittenBack) {
    TestSim s;
    PbTe *te = PbTe_new(s.te);
    PbTe_setVariant(te, GsmVar_get("SamsungE600"));
    // Three entries: index 3 with field type 4, and indexes 5000 and -2, which lie outside the
    // type table.
    s.control("reply +CPBR=1,10 1 \\r\\n+CPBR: 3,\"123\",129,\"Ann\",4\\r\\n"
              "+CPBR: 5000,\"9\",129,\"Far\",7\\r\\n+CPBR: -2,\"9\",129,\"Neg\",7\\r\\nOK\\r\\n");
    int index = 0, n = 0;
    PbEntry e;
    for (int r = PbTe_readBeg(te, &index, &e); r == 1; r = PbTe_readNext(te, &index, &e)) n++;
    // At least three, so the entries outside the table are still listed.
    EXPECT_GE(n, 3);
    EXPECT_EQ(PbTe_getFieldType(te, 3), 4);
    // The out-of-range index keeps no type and reads back 0.
    EXPECT_EQ(PbTe_getFieldType(te, 5000), 0);
    EXPECT_NE(s.log.find("Field Type: 4"), std::string::npos);
    s.clear();
    uint64_t before = QelVos_virtualElapsed();
    PbEntry ann;
    memset(&ann, 0, sizeof ann);
    strcpy(ann.name, "Ann");
    strcpy(ann.number, "123");
    // ann carries no field type; the write adds the 4 kept for index 3.
    PbTe_write(te, 3, &ann);
    EXPECT_NE(s.received().find("AT+CPBW=3,\"123\",129,\"Ann\",4\n"), std::string::npos) << s.received();
    // The virtual time covers exactly the 300 ms pbWriteWait.
    EXPECT_EQ(QelVos_virtualElapsed() - before, 300u) << "every write is followed by its pause";
    PbTe_delete(te);
}

// Samsung E700 phones need a reset and a pause after a text-mode send.
TEST(GsmVar, TextSendResetsThePhoneAfterwards) {
    TestSim s;
    SmsTe *te = SmsTe_new(s.te);
    SmsTe_setVariant(te, GsmVar_get("SamsungE700"));
    ASSERT_EQ(SmsTe_init(te), 0);
    uint8_t buf[SMSPDU_TPDU_MAX];
    int len = submit("+4917012345", "hi", buf);
    s.clear();
    uint64_t before = QelVos_virtualElapsed();
    EXPECT_GT(SmsTe_send(te, buf, len, nullptr), 0);
    // ATZ goes out as a command of its own after the send.
    EXPECT_NE(s.received().find("\nATZ\n"), std::string::npos) << s.received();
    // The exact total pins every pause of a text send with its reset, so any change to those waits
    // breaks this check.
    EXPECT_EQ(QelVos_virtualElapsed() - before, 1500u);
    SmsTe_destroy(te);
}

} // namespace
