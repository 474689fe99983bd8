// The ST55 vCard phonebook against the simulated ST55: storage and character
// set on taking the link, listings by range reads (and one index at a time
// where the phone refuses ranges), entries written back with the phone's own
// fields, and the refusals that must not pass for an empty phonebook.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "handsets/siemens/st55/st55pb.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "handsets/siemens/st55/testing/st55link.h"
#include "sim/handsetsim.h"

namespace {

struct St55PbSim : ::testing::Test, St55Link {
    // The fixture's members are initialised after its St55Link base, so the phonebook is built
    // over the live manager and AT terminal. It is deleted in TearDown, which runs before the base
    // destructor frees that manager and terminal.
    St55Pb *pb = St55Pb_new(nullptr, mng, te);
    MsRecItf *itf = St55Pb_toItf(pb);
    // A second object on the same manager, with no callbacks. ItfMng_exec on this id moves the
    // link away from the phonebook. The tests then expect the phonebook to select storage and
    // character set again on its next call.
    int atId = ItfMng_reg(mng, this, nullptr, nullptr); // an AT object sharing the link
    LogCapture log;

    void SetUp() override { ASSERT_NE(pb, nullptr); }
    void TearDown() override { St55Pb_delete(pb); }
    // Every entry as "index: vCard lines" (the card's BEGIN/END left out).
    std::string listAll(int *rc = nullptr) {
        std::string out;
        int index = -1;
        int r = MsRecItf_listBeg(itf, nullptr, &index, 1);
        // Each entry's card is read out completely by card() before the next listBeg moves on.
        for (; r == 1; r = MsRecItf_listBeg(itf, nullptr, &index, 0)) out += std::to_string(index) + ": " + card() + "\n";
        if (rc) *rc = r;
        return out;
    }
    // card reads in 100-byte pieces until listRead returns 0 or less, then splits the text on
    // CRLF. For example, "BEGIN:VCARD\r\nN:Office\r\nTEL;VOICE:1\r\nEND:VCARD\r\n" becomes
    // "N:Office|TEL;VOICE:1".
    std::string card() {
        std::string data;
        char buf[100];
        for (int n; (n = MsRecItf_listRead(itf, buf, sizeof buf)) > 0;) data.append(buf, n);
        std::string out;
        size_t start = 0;
        while (start < data.size()) {
            size_t end = data.find("\r\n", start);
            // A last line without CRLF runs to the end. start then passes the size and the loop
            // stops.
            if (end == std::string::npos) end = data.size();
            std::string line = data.substr(start, end - start);
            // rfind(prefix, 0) == 0 tests whether the line starts with the prefix. BEGIN, END,
            // VERSION and empty lines are dropped; the rest are joined with "|".
            if (line.rfind("BEGIN:", 0) != 0 && line.rfind("END:", 0) != 0 && line.rfind("VERSION:", 0) != 0 &&
                !line.empty())
                out += (out.empty() ? "" : "|") + line;
            start = end + 2;
        }
        return out;
    }
    int writeCard(int index, const std::string &vcard) {
        int r = MsRecItf_writeBeg(itf, nullptr, index, 0);
        if (r >= 0) r = MsRecItf_write(itf, vcard.data(), (int)vcard.size());
        return r < 0 ? r : MsRecItf_writeEnd(itf, nullptr);
    }
    static int count(const std::string &text, const std::string &what) {
        int n = 0;
        // The search resumes one character past each match, so overlapping matches are counted
        // too.
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
        return n;
    }
};

} // namespace

// Each case gives the simulated phone a character set list, moves the link away, then asks for row
// info. UTF8 (in either spelling the phone offers) is preferred over UCS2, and UCS2 over GSM. With
// only GSM and IRA the choice is GSM.
TEST_F(St55PbSim, TakingTheLinkSelectsThePhoneMemoryAndTheRichestSet) {
    struct Case {
        const char *charsets;
        const char *chosen;
    } cases[] = {{"\"GSM\",\"UCS2\"", "UCS2"},
                 {"\"GSM\",\"UCS2\",\"UTF8\"", "UTF8"},
                 {"\"GSM\",\"UTF-8\",\"UCS2\"", "UTF-8"},
                 {"\"GSM\",\"IRA\"", "GSM"}};
    for (const Case &c : cases) {
        HandsetSim_setValue(sim, "charsets", c.charsets);
        ASSERT_EQ(ItfMng_exec(mng, atId), 0);
        int cap = 0, used = 0, first = 0, last = 0;
        ASSERT_EQ(MsRecItf_getRowInfo(itf, nullptr, &cap, &used, &first, &last), 0) << c.charsets;
        EXPECT_EQ(value("charset"), c.chosen) << c.charsets;
        // The simulated phone starts with three entries in 250 slots numbered 1 to 250.
        EXPECT_EQ(used, 3);
        EXPECT_EQ(cap, 250);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 250);
    }
    EXPECT_NE(received().find("+CPBS=\"ME\""), std::string::npos);
}

// Each case forces one reply to the next command with that prefix. A refused storage selection or
// query must end the listing with ERR_REFUSED, and a malformed "+CPBS?" reply with ERR_PARSE.
// Either way the listing is empty but rc is negative rather than 0.
TEST_F(St55PbSim, AMemoryThePhoneWillNotSelectOrDescribeIsNoEmptyPhonebook) {
    struct Case {
        const char *prefix, *raw;
        int want;
    } cases[] = {
        {"+CPBS=", "\r\n+CME ERROR: 3\r\n", ERR_REFUSED},
        {"+CPBS?", "\r\nERROR\r\n", ERR_REFUSED},
        {"+CPBS?", "\r\n+CPBS: \"ME\",x,250\r\nOK\r\n", ERR_PARSE},
        {"+CPBS?", "\r\n+CPBS: ME\r\nOK\r\n", ERR_PARSE},
    };
    for (const Case &c : cases) {
        // Moving the link away first makes the phonebook select storage again and so meet the
        // forced reply.
        ASSERT_EQ(ItfMng_exec(mng, atId), 0);
        HandsetSim_setReply(sim, c.prefix, c.raw, 1);
        int rc = 1;
        EXPECT_EQ(listAll(&rc), "") << c.raw;
        EXPECT_EQ(rc, c.want) << c.raw;
    }
    // A storage refused leaves the link to the phonebook's next try.
    EXPECT_EQ(listAll().substr(0, 3), "1: ");
}

// The preset entries are 1, 4 and 17, all within the first ST55PB_WINDOW of 25 indexes, so a
// single "+CPBR=1,25" covers them.
TEST_F(St55PbSim, ListingsReadRangesAndFallBackToSingleIndexes) {
    const std::string want =
        "1: N:Office|TEL;VOICE:+4930123456\n"
        "4: N;CHARSET=UTF-8:Jürgen Müller|TEL;VOICE:0301111|TEL;WORK;VOICE:+49302222|TEL;CELL:+491703333|TEL;FAX:0304444|"
        "EMAIL:juergen@example.com\n"
        "17: N:Emergency|TEL;VOICE:112\n";
    // Clears the command log so only the listing's own commands are counted.
    received();
    EXPECT_EQ(listAll(), want);
    std::string cmds = received();
    EXPECT_EQ(count(cmds, "+CPBR="), 1) << cmds; // the three lie in the first window
    EXPECT_EQ(count(cmds, "+CPBR=1,25"), 1) << cmds;

    HandsetSim_setValue(sim, "pb.ranges", "0");
    EXPECT_EQ(listAll(), want);
    cmds = received();
    // With ranges refused, the count is 18: the one refused range read, then indexes 1 to 17.
    // Nothing past 17 is asked, since the third of the three used entries is found there.
    EXPECT_EQ(count(cmds, "+CPBR="), 1 + 17) << cmds; // the refused range, then index by index up to the third entry
}

TEST_F(St55PbSim, AFullBookOf250SlotsIsListedInAtMostTwelveReads) {
    ASSERT_EQ(ItfMng_exec(mng, atId), 0);
    // The test's own commands go past the phonebook, so they select the storage themselves.
    ASSERT_EQ(at("+CPBS=\"ME\""), 0);
    for (int i = 0; i < 25; i++) {
        char cmd[128];
        // Entries land at 10, 19, …, 226 (10 + 24 × 9), spread over nearly all ten windows of 25.
        int index = 10 + i * 9;
        snprintf(cmd, sizeof cmd, "+CPBW=%d,\"0301%03d\",129,\"N%d\",\"\",129,\"\",129,\"\",129,0,\"\",\"\",\"\"", index,
                 i, i);
        ASSERT_EQ(at(cmd), 0) << cmd;
    }
    // A "+CPBW" with only an index clears the preset entries, leaving just the 25 written ones.
    for (int i : {1, 4, 17}) {
        char cmd[32];
        snprintf(cmd, sizeof cmd, "+CPBW=%d", i);
        ASSERT_EQ(at(cmd), 0);
    }
    received();
    int rc = 1;
    std::string all = listAll(&rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(count(all, "\n"), 25);
    EXPECT_NE(all.find("226: N:N24|TEL;VOICE:0301024\n"), std::string::npos);
    // 250 slots in windows of 25 need ten range reads; the limit of 12 leaves room for two more.
    // The phonebook's own commands counter is checked as well as the phone's log.
    EXPECT_LE(count(received(), "+CPBR="), 12);
    EXPECT_LE(pb->commands, 12);
}

// Index 7 is written with phone-own fields 3, "ringA" and "grp2". readBeg then keeps them, and
// every later write of 7 carries them in fields 10 to 12. With only GSM and UCS2 offered, the
// phonebook's set is UCS2, so GSM names need a switch and back.
TEST_F(St55PbSim, WritesCarryThePhonesOwnFieldsAndChooseTheSetPerName) {
    HandsetSim_setValue(sim, "charsets", "\"GSM\",\"UCS2\"");
    ASSERT_EQ(ItfMng_exec(mng, atId), 0);
    ASSERT_EQ(at("+CPBS=\"ME\""), 0);
    ASSERT_EQ(at("+CPBW=7,\"0301\",129,\"Alt\",\"\",129,\"\",129,\"\",129,3,\"ringA\",\"grp2\",\"\""), 0);
    ASSERT_EQ(MsRecItf_readBeg(itf, nullptr, 7), 1);
    received();
    struct Case {
        const char *vcard;
        const char *cmd;     // what the phone is sent
        const char *setUsed; // the set switched to for that command, "" none
    } cases[] = {
        // An ASCII name goes in GSM; a first number left out is a blank.
        {"BEGIN:VCARD\r\nN:Smith;Anna\r\nTEL;WORK:+4930777\r\nEMAIL:anna@example.com\r\nEND:VCARD\r\n",
         "+CPBW=7,\" \",129,\"Anna Smith\",\"+4930777\",145,\"\",129,\"\",129,3,\"ringA\",\"grp2\",\"anna@example.com\"",
         "GSM"},
        // "@" and "_" have other codes in GSM: the name stays in UCS2.
        {"BEGIN:VCARD\r\nN:a@b_c\r\nTEL;CELL:0170\r\nTEL:030\r\nEND:VCARD\r\n",
         "+CPBW=7,\"030\",129,\"006100400062005f0063\",\"\",129,\"0170\",129,\"\",129,3,\"ringA\",\"grp2\",\"\"", ""},
        // The phone's 32 bytes of e-mail end with a whole character.
        {"BEGIN:VCARD\r\nN:Smith;Anna\r\nTEL:030\r\nEMAIL:anna-maria.schmidt-meier@gaststätte.de\r\nEND:VCARD\r\n",
         "+CPBW=7,\"030\",129,\"Anna Smith\",\"\",129,\"\",129,\"\",129,3,\"ringA\",\"grp2\",\"anna-maria.schmidt-meier@gastst\"",
         "GSM"},
        {"BEGIN:VCARD\r\nN:Jürgen\r\nTEL;FAX:0304\r\nEND:VCARD\r\n",
         "+CPBW=7,\" \",129,\"004a00fc007200670065006e\",\"\",129,\"\",129,\"0304\",129,3,\"ringA\",\"grp2\",\"\"", ""},
    };
    for (const Case &c : cases) {
        // Field order seen in the commands: the first number (a blank when none is given), its
        // type, the name with the given name first, the work number (type 145 for "+" numbers),
        // the cell number, the fax number, the kept fields, then the e-mail.
        ASSERT_EQ(writeCard(7, c.vcard), 0) << c.vcard;
        std::string cmds = received();
        // In case three, the e-mail is cut after "gastst", which is 31 bytes. Adding the two-byte
        // UTF-8 "ä" would make 33, more than the phone's 32.
        EXPECT_NE(cmds.find(std::string(c.cmd) + "\n"), std::string::npos) << cmds;
        // A name sent in GSM must come with a switch right before "AT+CPBW" and a switch back to
        // UCS2. A name left in UCS2 must bring no "+CSCS" at all.
        if (c.setUsed[0]) {
            EXPECT_NE(cmds.find(std::string("+CSCS=\"") + c.setUsed + "\"\nAT+CPBW="), std::string::npos) << cmds;
            EXPECT_NE(cmds.find("\nAT+CSCS=\"UCS2\"\n"), std::string::npos) << cmds; // and back
        } else {
            EXPECT_EQ(cmds.find("+CSCS="), std::string::npos) << cmds;
        }
        EXPECT_EQ(value("charset"), "UCS2");
    }
    // Reading back gives the last card written, with the UCS2 name returned as UTF-8.
    ASSERT_EQ(MsRecItf_readBeg(itf, nullptr, 7), 1);
    EXPECT_EQ(card(), "N;CHARSET=UTF-8:Jürgen|TEL;FAX:0304");
}

// A double quote in the name, a number or the e-mail fails with ERR_ARG before anything is sent,
// so no "+CPBW" reaches the phone.
TEST_F(St55PbSim, OutsideTextCannotChangeTheCommand) {
    ASSERT_EQ(ItfMng_exec(mng, atId), 0);
    received();
    const char *cards[] = {
        "BEGIN:VCARD\r\nN:Eve\"\r\nTEL:1\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nN:Eve\r\nTEL:1\";+CPBW=1\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nN:Eve\r\nEMAIL:a\"@b\r\nEND:VCARD\r\n",
    };
    for (const char *c : cards) EXPECT_EQ(writeCard(9, c), ERR_ARG) << c;
    EXPECT_EQ(count(received(), "+CPBW"), 0);
}

TEST_F(St55PbSim, IndexesBeyondTheKeptTableAndShortRepliesAreSafe) {
    ASSERT_EQ(ItfMng_exec(mng, atId), 0);
    // The phone answers any index it is asked for, also one past the table.
    HandsetSim_setReply(sim, "+CPBR=600", "\r\n+CPBR: 600,\"1\",129,\"0058\",\"\",129,\"\",129,\"\",129,9,\"k\",\"k\",\"\"\r\nOK\r\n",
                        1);
    // Index 600 lies past ST55PB_KEPT (512). The read still succeeds, but its fields 9, "k", "k"
    // are not kept.
    EXPECT_EQ(MsRecItf_readBeg(itf, nullptr, 600), 1);
    HandsetSim_setReply(sim, "+CPBW=600", "\r\nOK\r\n", 1);
    received();
    EXPECT_EQ(writeCard(600, "BEGIN:VCARD\r\nN:X\r\nTEL:1\r\nEND:VCARD\r\n"), 0);
    // The write of 600 therefore sends 0 and three empty texts in place of the phone's own fields.
    EXPECT_NE(received().find(",0,\"\",\"\",\"\""), std::string::npos);
    EXPECT_EQ(MsRecItf_del(itf, nullptr, -3), ERR_REFUSED);
    struct Case {
        const char *raw;
        int want;
    } cases[] = {
        {"\r\n+CPBR: 4,\"1\",129,\"X\",\"\",129,\"\",129,\"\",129,9,\"k\",\"k\"\r\nOK\r\n", ERR_CONVERT},
        {"\r\n+CPBX: 4,\"1\",129,\"X\",\"\",129,\"\",129,\"\",129,9,\"k\",\"k\",\"\"\r\nOK\r\n", ERR_PARSE},
        {"\r\n+CME ERROR: 22\r\n", ERR_REFUSED},
    };
    // A reply missing the last field gives ERR_CONVERT, a wrong reply prefix gives ERR_PARSE, and
    // a "+CME ERROR" gives ERR_REFUSED.
    for (const Case &c : cases) {
        HandsetSim_setReply(sim, "+CPBR=4", c.raw, 1);
        EXPECT_EQ(MsRecItf_readBeg(itf, nullptr, 4), c.want) << c.raw;
    }
    int bits = 0;
    EXPECT_EQ(MsRecItf_getOpSupp(itf, &bits), 0);
    EXPECT_EQ(bits, 0x1D);
    // writeBeg with its last argument 1 is refused with ERR_NOTSUPP, while deleting all entries
    // gives ERR_NOTIMPL.
    EXPECT_EQ(MsRecItf_writeBeg(itf, nullptr, 1, 1), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_delAll(itf), ERR_NOTIMPL);
    EXPECT_EQ(MsRecItf_send(itf, 0, nullptr), ERR_NOTSUPP);
    MsExtInfo info;
    ASSERT_EQ(MsRecItf_getExtInfo(itf, &info), 0);
    // Six field rows. The last allows 32, the same 32 bytes the e-mail cut above keeps to.
    ASSERT_EQ(info.fields.count, 6);
    EXPECT_EQ(info.fields.rows[1].params, 0x840);
    EXPECT_EQ(info.fields.rows[5].max[0], 32);
    EXPECT_EQ(MsRecItf_getExtInfo(itf, nullptr), ERR_ARG);
}
