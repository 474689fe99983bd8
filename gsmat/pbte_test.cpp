// Tests of the phonebook terminal against the simulated handset: the choice of
// the names' character set, batched listings, writes in the chosen set,
// erasing, and outside text that must not break a command.
#include "gsmat/pbte.h"

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "gsmat/testing/testsim.h"

namespace {

struct Fx {
    TestSim s;
    PbTe *te;
    explicit Fx(const char *profile = "generic") : s(profile), te(PbTe_new(s.te)) {}
    ~Fx() { PbTe_delete(te); }
    std::map<int, PbEntry> listAll(int *result = nullptr) {
        std::map<int, PbEntry> out;
        int index = 0;
        PbEntry e;
        int r;
        for (r = PbTe_readBeg(te, &index, &e); r == 1; r = PbTe_readNext(te, &index, &e)) out[index] = e;
        if (result) *result = r;
        return out;
    }
};

PbEntry entry(const char *name, const char *number) {
    PbEntry e;
    memset(&e, 0, sizeof e);
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.number, sizeof e.number, "%s", number);
    return e;
}

TEST(PbTe, CharacterSetChoiceReadsEveryNameAsUtf8) {
    struct Case {
        const char *charsets, *forced, *command;
        int cs, utf8Hex;
    } cases[] = {
        {"\"GSM\",\"UCS2\"", "", "AT+CSCS=\"UCS2\"", PBCS_UCS2, 0},
        {"\"GSM\",\"UTF8\"", "", "AT+CSCS=\"UTF8\"", PBCS_UTF8, 1},
        {"\"GSM\",\"UCS2\",\"UTF-8\"", "", "AT+CSCS=\"UTF-8\"", PBCS_UTF8, 0},
        {"\"GSM\",\"UCS2\",\"UTF-8\"", "UCS2", "AT+CSCS=\"UCS2\"", PBCS_UCS2, 0},
    };
    for (const Case &c : cases) {
        Fx f;
        // The offered sets must be in place before PbTe_init, because the choice is made there and
        // not at each write.
        f.s.set("charsets", c.charsets);
        PbTe_setCs(f.te, c.forced);
        ASSERT_EQ(PbTe_init(f.te), 0);
        int hex = -1;
        EXPECT_EQ(PbTe_getCs(f.te, &hex), c.cs) << c.charsets;
        EXPECT_EQ(hex, c.utf8Hex) << c.charsets;
        // received() logs each command the terminal sent, so this checks that the chosen set was
        // really selected on the phone.
        EXPECT_NE(f.s.received().find(c.command), std::string::npos) << f.s.received();
        // Whatever set was chosen, the simulator's same four entries read back as UTF-8, including
        // the letters outside ASCII at indices 5 and 17.
        auto all = f.listAll();
        ASSERT_EQ(all.size(), 4u) << c.charsets;
        EXPECT_STREQ(all[5].name, "Jürgen Müller") << c.charsets;
        EXPECT_STREQ(all[17].name, "Ελένη") << c.charsets;
        EXPECT_STREQ(all[1].number, "+491761234567");
        // Written names come back as they went; a quote can travel in hex only.
        PbEntry e = entry("Zoë \"Z\" Ωmega", "+4930111");
        // UCS-2 and hex UTF-8 carry a quote as a plain code. In plain UTF-8 the quote would close
        // the quoted field, so the first write is refused with ERR_ARG and nothing is stored.
        bool inHex = c.cs == PBCS_UCS2 || c.utf8Hex;
        ASSERT_EQ(PbTe_write(f.te, 40, &e), inHex ? 0 : ERR_ARG) << c.charsets;
        // Only where the first write was refused is the quote dropped. Index 40 is then written
        // again; in the hex cases this is over the entry just stored.
        if (!inHex) snprintf(e.name, sizeof e.name, "Zoë Ωmega");
        ASSERT_EQ(PbTe_write(f.te, 40, &e), 0) << c.charsets;
        PbEntry back;
        ASSERT_EQ(PbTe_readEntry(f.te, 40, &back), 1);
        EXPECT_STREQ(back.name, e.name) << c.charsets;
    }
}

// The simulator answers the set command for UCS2 with ERROR. PbTe_init still returns 0, and names
// stay in the GSM set rather than in a set the phone did not take.
TEST(PbTe, RefusedCharacterSetKeepsTheOldOne) {
    Fx f;
    f.s.set("charsets", "\"GSM\",\"UCS2\"");
    f.s.control("reply +CSCS=\"UCS2\" 1 \\r\\nERROR\\r\\n");
    EXPECT_EQ(PbTe_init(f.te), 0);
    EXPECT_EQ(PbTe_getCs(f.te, nullptr), PBCS_GSM);
}

TEST(PbTe, ListingReadsInBatchesAndStopsAtTheUsedCount) {
    Fx f;
    ASSERT_EQ(PbTe_init(f.te), 0);
    // Clearing the log after init leaves only the listing's commands to count.
    f.s.clear();
    int r = 9;
    auto all = f.listAll(&r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(all.size(), 4u);
    std::string rx = f.s.received();
    // Batches are 10 indexes wide by default. The four used entries lie in the first 20 indexes,
    // and finding the fourth reaches the used count, so no third batch goes out.
    EXPECT_EQ(TestSim::count(rx, "AT+CPBR=1,10\n"), 1u) << rx;
    EXPECT_EQ(TestSim::count(rx, "AT+CPBR=11,20\n"), 1u) << rx;
    EXPECT_EQ(TestSim::count(rx, "AT+CPBR=21,"), 0u) << "the fourth entry ends the listing";
    // A memory with nothing used sends no batch.
    ASSERT_EQ(PbTe_setWorkStor(f.te, MS_STOR_ME), 0);
    // Erasing all of ME leaves nothing used there, so the next listing ends with 0 before any
    // +CPBR range is sent.
    ASSERT_EQ(PbTe_deleteAll(f.te), 0);
    f.s.clear();
    EXPECT_TRUE(f.listAll(&r).empty());
    EXPECT_EQ(r, 0);
    EXPECT_EQ(f.s.received().find("AT+CPBR=1,"), std::string::npos) << f.s.received();
}

// A number starting with '+' is written with type 145, any other with 129, and letters in a number
// are sent in lower case. The simulator refuses letters; that comes back as ERR_REFUSED, though
// the command was still sent.
TEST(PbTe, WritesNumberTypesAndLowerCaseLetters) {
    Fx f;
    ASSERT_EQ(PbTe_init(f.te), 0);
    struct Case {
        const char *number, *command;
        bool stored; // the handset takes no letters in numbers
    } cases[] = {
        {"+4930", "\"+4930\",145,", true}, {"030123", "\"030123\",129,", true}, {"*31#ABC", "\"*31#abc\",129,", false}};
    for (const Case &c : cases) {
        f.s.clear();
        PbEntry e = entry("A", c.number);
        EXPECT_EQ(PbTe_write(f.te, 30, &e), c.stored ? 0 : ERR_REFUSED);
        EXPECT_NE(f.s.received().find(std::string("AT+CPBW=30,") + c.command), std::string::npos) << f.s.received();
    }
    f.s.clear();
    PbEntry e = entry("New", "123");
    // PbTe_append leaves the index field empty so the phone picks the place; in the simulator's
    // phonebook the first free place is 3.
    EXPECT_EQ(PbTe_append(f.te, &e), 0);
    EXPECT_NE(f.s.received().find("AT+CPBW=,\"123\",129,"), std::string::npos);
    PbEntry back;
    EXPECT_EQ(PbTe_readEntry(f.te, 3, &back), 1) << "the first free place";
    EXPECT_STREQ(back.name, "New");
}

// A name longer than the memory's entries (+CPBR=?) would be refused whole:
// it is cut to that length in the phone's characters, never inside one, and
// the phone holds the cut name. The length of one memory is never used for another.
// A letter that lost its last bytes before it came here is no letter: it
// neither goes out nor counts.
TEST(PbTe, ANameLongerThanTheMemoryHoldsIsCutToItsLength) {
    // In the simulator, SM names hold 18 characters, as the cut names show, and ME names hold 30.
    // Example: "Muellerr;Hans-Peter" has 19 characters and keeps the first 18. In the field-escape
    // cases the cut backs off from an escape or a trailing separator, so "Schmidt-Meyer-Kra;Ann"
    // keeps 17.
    struct Case {
        const char *charsets, *mem;
        bool otherMemFirst; // the length read on SM, then the memory changed
        const char *name, *held;
    } cases[] = {
        {"\"GSM\"", "SM", false, "Muellerr;Hans-Peter", "Muellerr;Hans-Pete"},
        {"\"GSM\",\"UCS2\"", "SM", false, "Müllerrr;Hans-Pëter", "Müllerrr;Hans-Pëte"},
        {"\"GSM\",\"UTF-8\"", "SM", false, "Ελένη Παπαδοπούλου-Κ", "Ελένη Παπαδοπούλου"},
        {"\"GSM\",\"UTF8\"", "SM", false, "Jürgen Müller-Lüdenscheid", "Jürgen Müller-Lüde"},
        // UCS-2 stores a letter beyond the basic plane as two units.
        {"\"GSM\",\"UCS2\"", "SM", false, "Anna Schmidt-Maie\U0001F600", "Anna Schmidt-Maie"},
        {"\"GSM\",\"UCS2\"", "SM", false, "Muellerr;Hans-Pete", "Muellerr;Hans-Pete"},
        {"\"GSM\",\"UCS2\"", "ME", false, "Müller-Lüdenscheidt;Hans-Peter-Paul", "Müller-Lüdenscheidt;Hans-Peter"},
        {"\"GSM\",\"UCS2\"", "ME", true, "Müller-Lüdenscheidt;Hans", "Müller-Lüdenscheidt;Hans"},
        {"\"GSM\",\"UCS2\"", "SM", false, "Müllerrr;Hans-Pë\xC3", "Müllerrr;Hans-Pë"},
        {"\"GSM\",\"UTF-8\"", "SM", false, "Ελένη Παπαδοπούλ\xCF", "Ελένη Παπαδοπούλ"},
        {"\"GSM\",\"UTF8\"", "SM", false, "Jürgen Müller-L\xE4\xB8", "Jürgen Müller-L"},
        // Counted whole, the cut letter would make the name exactly as long as the memory holds.
        {"\"GSM\",\"UCS2\"", "SM", false, "Anna Schmidt-Mai\xF0\x9F\x98", "Anna Schmidt-Mai"},
        {"\"GSM\",\"UTF-8\"", "SM", false, "Anna Schmidt-Maie\xF0\x9F", "Anna Schmidt-Maie"},
        // A name written in its fields is cut between escapes, never on a
        // separator: it reads back into the fields it fills.
        {"\"GSM\"", "SM", false, "Schmidt-Meyer;Ann\\;Kathrin", "Schmidt-Meyer;Ann"},
        {"\"GSM\"", "SM", false, "Schmidt-Meyer;An\\\\Kathrin", "Schmidt-Meyer;An\\\\"},
        {"\"GSM\"", "SM", false, "Schmidt-Meyer-Kra;Ann", "Schmidt-Meyer-Kra"},
        {"\"GSM\"", "SM", false, "Schmidt-Meyer-K\\;;Ann", "Schmidt-Meyer-K\\;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.charsets) + " " + c.mem + " " + c.name);
        Fx f;
        f.s.set("charsets", c.charsets);
        ASSERT_EQ(PbTe_init(f.te), 0);
        // Here the length is read while SM is the working memory and the write goes to ME. The
        // 24-character name must pass whole, since no length was read for ME and SM's 18 does not
        // apply to it.
        if (c.otherMemFirst) {
            ASSERT_EQ(PbTe_getInfo(f.te, nullptr, nullptr, nullptr, nullptr), 0);
        }
        ASSERT_EQ(PbTe_setWorkStor(f.te, strcmp(c.mem, "ME") == 0 ? MS_STOR_ME : MS_STOR_SM), 0);
        // In the usual order the length is read for the memory about to be written, which is what
        // makes the cut happen.
        if (!c.otherMemFirst) {
            ASSERT_EQ(PbTe_getInfo(f.te, nullptr, nullptr, nullptr, nullptr), 0);
        }
        PbEntry e = entry(c.name, "+4917012345");
        EXPECT_EQ(PbTe_write(f.te, 40, &e), 0);
        PbEntry back;
        ASSERT_EQ(PbTe_readEntry(f.te, 40, &back), 1);
        EXPECT_STREQ(back.name, c.held);
        EXPECT_STREQ(back.number, "+4917012345");
    }
}

// The generic simulator offers UCS2, so PbTe_init picks it. With the ASCII flag set, an all-ASCII
// name is written after a switch to GSM, and the set is restored right after, in exactly the three
// commands checked.
TEST(PbTe, AsciiNamesGoInTheGsmSetAndTheSetComesBack) {
    Fx f;
    ASSERT_EQ(PbTe_init(f.te), 0);
    ASSERT_EQ(PbTe_getCs(f.te, nullptr), PBCS_UCS2);
    PbTe_ctrlAsciiGsm(f.te, 1);
    f.s.clear();
    PbEntry anna = entry("Anna", "1");
    EXPECT_EQ(PbTe_write(f.te, 31, &anna), 0);
    EXPECT_EQ(f.s.received(), "AT+CSCS=\"GSM\"\nAT+CPBW=31,\"1\",129,\"Anna\"\nAT+CSCS=\"UCS2\"\n");
    EXPECT_EQ(PbTe_getCs(f.te, nullptr), PBCS_UCS2);
    f.s.clear();
    PbEntry jurgen = entry("Jürgen", "2");
    EXPECT_EQ(PbTe_write(f.te, 32, &jurgen), 0);
    // A name with a letter outside ASCII is written in the current UCS2 set, so no +CSCS goes out
    // at all.
    EXPECT_EQ(f.s.received().find("CSCS"), std::string::npos) << f.s.received();
}

// With GSM chosen, names travel as plain quoted text. Each bad entry holds a quote, a line end, a
// command separator or a control character. Each write must be refused with ERR_ARG before any
// byte is sent, leaving the log empty and entry 1 as it was.
TEST(PbTe, OutsideTextNeverEndsOrChainsACommand) {
    Fx f;
    f.s.set("charsets", "\"GSM\"");
    ASSERT_EQ(PbTe_init(f.te), 0);
    ASSERT_EQ(PbTe_getCs(f.te, nullptr), PBCS_GSM);
    f.s.clear();
    PbEntry bad[] = {entry("Eve\",129,\"x", "1"), entry("Eve\r\nAT+CPBW=1", "1"), entry("Eve", "1\";+CPBW=2"),
                     entry("Eve\x1a", "1"),       entry("Eve\x1b", "1"),          entry("Eve", "1\n")};
    for (const PbEntry &e : bad) EXPECT_EQ(PbTe_write(f.te, 33, &e), ERR_ARG) << e.name << e.number;
    EXPECT_EQ(f.s.received(), "");
    PbEntry back;
    EXPECT_EQ(PbTe_readEntry(f.te, 1, &back), 1) << "entry 1 untouched";
    EXPECT_STREQ(back.name, "Anna Schmidt");
}

// Runs for the two sets where a name travels as readable text. A name holding "ERROR:" must be
// stored and read back as a name, not taken for the phone's result.
TEST(PbTe, ResultWordsInsideANameAreText) {
    for (const char *charsets : {"\"GSM\"", "\"GSM\",\"UTF-8\""}) {
        Fx f;
        f.s.set("charsets", charsets);
        ASSERT_EQ(PbTe_init(f.te), 0);
        PbEntry bob = entry("Bob ERROR: x", "222");
        ASSERT_EQ(PbTe_write(f.te, 3, &bob), 0) << charsets;
        int r = 9;
        auto all = f.listAll(&r);
        EXPECT_EQ(r, 0);
        // Index 3 was free, so the listing now holds the simulator's four entries plus this one.
        EXPECT_EQ(all.size(), 5u) << charsets;
        PbEntry back;
        ASSERT_EQ(PbTe_readEntry(f.te, 3, &back), 1) << charsets;
        EXPECT_STREQ(back.name, "Bob ERROR: x");
        f.s.clear();
        EXPECT_EQ(PbTe_deleteEntry(f.te, 3), 0);
        // A used index is erased by +CPBW with the index alone.
        EXPECT_NE(f.s.received().find("AT+CPBW=3\n"), std::string::npos) << f.s.received();
        EXPECT_EQ(PbTe_readEntry(f.te, 3, &back), 0);
        // Reading another index right after checks that the erase's whole reply was consumed and
        // does not answer this read.
        ASSERT_EQ(PbTe_readEntry(f.te, 1, &back), 1) << "no result left over for the next read";
        EXPECT_STREQ(back.name, "Anna Schmidt");
    }
}

// PbTe_deleteEntry reads the index first. At empty index 9 that read is the only command sent and
// the result is still 0, while used index 2 is really erased.
TEST(PbTe, ErasingAnEmptyIndexOnlyReadsIt) {
    Fx f;
    ASSERT_EQ(PbTe_init(f.te), 0);
    f.s.clear();
    EXPECT_EQ(PbTe_deleteEntry(f.te, 9), 0);
    EXPECT_EQ(f.s.received(), "AT+CPBR=9\n");
    EXPECT_EQ(PbTe_deleteEntry(f.te, 2), 0);
    PbEntry back;
    EXPECT_EQ(PbTe_readEntry(f.te, 2, &back), 0);
}

// The simulator refuses the erase of index 5 with a CME error. PbTe_deleteAll still erases the
// others, then returns ERR_REFUSED; the second call succeeds, so the refusal was not repeated.
TEST(PbTe, ClearingTellsARefusedErase) {
    Fx f;
    ASSERT_EQ(PbTe_init(f.te), 0);
    f.s.control("reply +CPBW=5 1 \\r\\n+CME ERROR: 3\\r\\n");
    EXPECT_EQ(PbTe_deleteAll(f.te), ERR_REFUSED);
    auto left = f.listAll();
    ASSERT_EQ(left.size(), 1u) << "the others were still erased";
    EXPECT_STREQ(left[5].name, "Jürgen Müller");
    EXPECT_EQ(PbTe_deleteAll(f.te), 0);
    EXPECT_TRUE(f.listAll().empty());
}

TEST(PbTe, StorageAndFieldLengths) {
    Fx f;
    int stor = 0, used = 0, total = 0;
    // Even before PbTe_init the terminal reports SM as the working memory, with 4 of 250 places
    // used in the simulator.
    EXPECT_EQ(PbTe_getWorkStor(f.te, &stor, &used, &total), 0);
    EXPECT_EQ(stor, MS_STOR_SM);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(total, 250);
    EXPECT_EQ(PbTe_setWorkStor(f.te, 99), ERR_ARG);
    EXPECT_EQ(PbTe_setWorkStor(f.te, MS_STOR_ME), 0);
    int first = 0, last = 0, numberLen = 0, nameLen = 0;
    // On ME the simulator offers indices 1 to 500 and names of 30 characters.
    EXPECT_EQ(PbTe_getInfo(f.te, &last, &first, &numberLen, &nameLen), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 500);
    EXPECT_EQ(nameLen, 30);
    f.s.control("reply +CPBR=? 1 \\r\\n+CPBR: 40,18\\r\\n\\r\\nOK\\r\\n");
    // A +CPBR=? reply that carries no index range makes PbTe_getInfo return -1.
    EXPECT_EQ(PbTe_getInfo(f.te, &last, &first, &numberLen, &nameLen), -1);
    f.s.control("reply +CPBS= 1 \\r\\n+CME ERROR: 3\\r\\n");
    EXPECT_EQ(PbTe_setWorkStor(f.te, MS_STOR_SM), ERR_REFUSED) << "a refusal is no success";
}

} // namespace
