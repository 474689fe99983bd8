// Tests of the E700-family phonebook stores against the scripted phone: SIM and
// phone entries as vCards, the slot rules for numbers, character sets, the
// listing walk and names that must not break a command.
#include "msoth/sam/fs/sampb.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/membuf.h"
#include "base/vpi.h"
#include "base/qelerr.h"
#include "gsmat/othpb.h"
#include "gsmat/othsms.h"
#include "msoth/sam/fs/fsmedia.h"
#include "msoth/sam/fs/testing/e700test.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "platform/testing/fakesock.h"

namespace {

// Fixture with one SIM store and one phone store sharing an interface manager on the scripted
// phone. SetUp makes only the manager, so each test calls make before touching sim or me, and
// TearDown deletes both stores whether or not make ran.
class SamPbTest : public E700PhoneTest {
protected:
    ItfMng *mng = nullptr;
    SamPb *simObj = nullptr, *meObj = nullptr;
    MsRecItf *sim = nullptr, *me = nullptr;

    void SetUp() override {
        E700PhoneTest::SetUp();
        mng = ItfMng_new(12);
    }
    // The scripted phone's withNote is set before the stores are built, so its +CPBR lines carry a
    // note exactly when the stores parse one. A phone entry line without the expected note fails
    // to parse and reads as an empty index.
    void make(int withNote = 0) {
        phone->withNote = withNote;
        simObj = SamPb_new(nullptr, mng, te, 1, withNote);
        meObj = SamPb_new(nullptr, mng, te, 0, withNote);
        sim = SamPb_toItf(simObj);
        me = SamPb_toItf(meObj);
    }
    void TearDown() override {
        SamPb_delete(simObj);
        SamPb_delete(meObj);
        ItfMng_delete(mng);
        E700PhoneTest::TearDown();
    }
    // Reads in 50-byte pieces until a read gives 0 or less, so a card longer than the buffer comes
    // out whole; an error just ends the string early.
    std::string drain(MsRecItf *itf, bool listing) {
        std::string out;
        char buf[50];
        int n;
        while ((n = listing ? MsRecItf_listRead(itf, buf, sizeof buf) : MsRecItf_read(itf, buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }
    // A negative index asks for a new entry. The result is the index the store reports from
    // writeEnd, or the error from writeBeg or writeEnd. used starts at -5 so that a writeEnd which
    // leaves it unset shows up as -5 and not as a plausible index.
    int write(MsRecItf *itf, const std::string &vcard, int index = -1) {
        int r = MsRecItf_writeBeg(itf, nullptr, index, index < 0);
        if (r < 0) return r;
        MsRecItf_write(itf, vcard.data(), (int)vcard.size());
        int used = -5;
        r = MsRecItf_writeEnd(itf, &used);
        return r < 0 ? r : used;
    }
    // Searches from the newest command back and compares only the start. An empty string means no
    // command with the prefix was sent, which several tests use to show that nothing reached the
    // phone.
    std::string lastCommand(const char *prefix) {
        for (auto it = phone->commands.rbegin(); it != phone->commands.rend(); ++it)
            if (it->rfind(prefix, 0) == 0) return *it;
        return "";
    }
};

TEST_F(SamPbTest, SimEntryReadsAsNameAndOneNumberByListingAndByIndex) {
    make();
    E700Entry e;
    e.name = "Anna";
    // Slot 4 is the one slot the scripted phone sends for a SIM entry; 145 is the type the
    // terminal gives a number starting with '+'.
    e.number[4] = "+4912345";
    e.type[4] = 145;
    phone->setEntry("SM", 3, e);
    int index = 0;
    // A last argument of 1 starts the walk and 0 continues it; the first used index found, 3,
    // comes back through index.
    ASSERT_EQ(MsRecItf_listBeg(sim, nullptr, &index, 1), 1);
    EXPECT_EQ(index, 3);
    std::string listed = drain(sim, true);
    EXPECT_EQ(listed, "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Anna\r\nTEL:+4912345\r\nEND:VCARD\r\n");
    // Usage says one entry is used and one has been listed, so the walk stops without reading any
    // further index.
    EXPECT_EQ(MsRecItf_listBeg(sim, nullptr, &index, 0), 0) << "all used entries met";
    ASSERT_EQ(MsRecItf_readBeg(sim, nullptr, 3), 1);
    EXPECT_EQ(drain(sim, false), listed);
    // Index 4 answers with a bare OK, which the terminal reads as an empty index.
    EXPECT_EQ(MsRecItf_readBeg(sim, nullptr, 4), ERR_NOITEM);
    EXPECT_EQ(lastCommand("+CPBS="), "+CPBS=\"SM\"");
}

// Each case gives the numbers of a card and the +CPBW body they must produce. Slots go in the
// order mobile, home, work, fax, other, each with its type: 145 for a leading '+', 129 otherwise,
// 255 for an empty slot. Untyped numbers spread as the third case shows: the first goes to the
// other slot, the second to mobile and the third to home.
TEST_F(SamPbTest, PhoneNumbersGoToTheirSlots) {
    make();
    struct {
        const char *tels;
        const char *body; // what follows "+CPBW=," up to the e-mail
    } cases[] = {
        {"TEL;PAGER:555\r\n", "\"555\",129,\"Bo\",\"\",255,\"\",255,\"\",255,\"\",255"},
        {"TEL;CELL:+49170\r\nTEL;HOME;VOICE:11\r\nTEL;WORK:22\r\nTEL;FAX:33\r\nTEL:44\r\n",
         "\"+49170\",145,\"Bo\",\"11\",129,\"22\",129,\"33\",129,\"44\",129"},
        {"TEL:1\r\nTEL:2\r\nTEL:3\r\n", "\"2\",129,\"Bo\",\"3\",129,\"\",255,\"\",255,\"1\",129"},
    };
    for (auto &c : cases) {
        std::string vcard =
            std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Bo\r\n") + c.tels + "EMAIL:bo@example.org\r\nEND:VCARD\r\n";
        // No index is given, so the phone picks the first free one and the phone store returns it
        // from the +CPBW: reply.
        int used = write(me, vcard);
        EXPECT_GE(used, 1) << c.tels;
        // The e-mail is followed by an empty quoted field, and there is no note field since make
        // ran without the note.
        EXPECT_EQ(lastCommand("+CPBW="), std::string("+CPBW=,") + c.body + ",\"bo@example.org\",\"\"") << c.tels;
    }
}

TEST_F(SamPbTest, PhoneEntryRoundTripsThroughTheStore) {
    // make(1), so both the scripted phone and the store carry a note after the e-mail.
    make(1);
    std::string vcard = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Chen;Li\r\nTEL;CELL:+86139\r\nTEL;WORK;VOICE:010\r\n"
                        "EMAIL:li@example.cn\r\nNOTE:met in Shanghai\r\nEND:VCARD\r\n";
    int used = write(me, vcard);
    ASSERT_EQ(used, 1);
    ASSERT_EQ(MsRecItf_readBeg(me, nullptr, used), 1);
    std::string got = drain(me, false);
    // The name's family;given parts come back as given name, then family name.
    EXPECT_NE(got.find("N:Li Chen\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("TEL;CELL:+86139\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("TEL;WORK;VOICE:010\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("EMAIL:li@example.cn\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("NOTE:met in Shanghai\r\n"), std::string::npos) << got;
    MsExtInfo info;
    ASSERT_EQ(MsRecItf_getExtInfo(me, &info), 0);
    // The eighth field row exists only for stores built with the note.
    EXPECT_EQ(info.fields.count, 8);
    EXPECT_EQ(info.fields.rows[7].type, 12);
}

// The SIM keeps one number: the one the person is reached on.
TEST_F(SamPbTest, SimKeepsTheMobileElseAVoiceNumberElseAnyOther) {
    // Traced from the cases: a CELL number wins over all others, then a WORK;VOICE one, then
    // HOME;VOICE over plain VOICE. With no voice number a PAGER beats a FAX, and a lone FAX number
    // is still kept.
    make();
    const struct {
        const char *tels, *kept;
    } cases[] = {
        {"TEL;CELL:0170\r\n", "0170"},
        {"TEL;VOICE:0303\r\nTEL;HOME;VOICE:0301\r\nTEL;CELL:0170\r\nTEL;PAGER:0999\r\n", "0170"},
        {"TEL;FAX:0300\r\nTEL;VOICE:0303\r\nTEL;HOME;VOICE:0301\r\nTEL;WORK;VOICE:0302\r\n", "0302"},
        {"TEL;VOICE:0303\r\nTEL;HOME;VOICE:0301\r\n", "0301"},
        {"TEL;FAX:0300\r\nTEL;PAGER:0999\r\n", "0999"},
        {"TEL;FAX:0300\r\n", "0300"},
    };
    for (const auto &c : cases) {
        std::string card = std::string("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Mo\r\n") + c.tels + "END:VCARD\r\n";
        // A SIM write returns the index it was given, so the store is written at 5 explicitly; no
        // kept number starts with '+', so each goes out with type 129.
        EXPECT_EQ(write(sim, card, 5), 5) << c.tels;
        EXPECT_EQ(lastCommand("+CPBW="), std::string("+CPBW=5,\"") + c.kept + "\",129,\"Mo\"") << c.tels;
        // The scripted phone files a SIM number in slot 4.
        EXPECT_EQ(phone->book("SM")[5].number[4], c.kept) << c.tels;
    }
}

// The terminal picks the first of UTF-8, UTF8, UCS2 and GSM that the phone offers. With UTF-8 the
// name goes out as its own bytes, with UTF8 as upper-case hex text of those bytes, and with UCS2
// as upper-case hex of its 16-bit units.
TEST_F(SamPbTest, CharacterSetsAndNames) {
    struct {
        const char *sets;
        const char *chosen;
        const char *nameOnPhone;
    } cases[] = {
        {"(\"GSM\",\"UCS2\",\"UTF-8\")", "UTF-8", "Jos\xc3\xa9"},
        {"(\"GSM\",\"UTF8\")", "UTF8", "4A6F73C3A9"},
        {"(\"GSM\",\"UCS2\")", "UCS2", "004A006F007300E9"},
    };
    for (auto &c : cases) {
        phone->charsets = c.sets;
        // The character set is chosen when a store is set up, so each case clears the books and
        // builds new stores against the new offer.
        phone->clearBooks();
        make();
        ASSERT_EQ(write(me, "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8:Jos\xc3\xa9\r\nTEL;CELL:1\r\nEND:VCARD\r\n"),
                  1)
            << c.chosen;
        // The +CSCS= command the phone last received names the chosen set.
        EXPECT_EQ(phone->charset, c.chosen);
        EXPECT_EQ(phone->book("ME")[1].name, c.nameOnPhone);
        ASSERT_EQ(MsRecItf_readBeg(me, nullptr, 1), 1);
        // Reading back converts the phone's form to UTF-8 again.
        EXPECT_NE(drain(me, false).find("Jos\xc3\xa9"), std::string::npos) << c.chosen;
        // Deleted and nulled here so the next make starts fresh and TearDown does not delete these
        // stores a second time.
        SamPb_delete(simObj);
        SamPb_delete(meObj);
        simObj = meObj = nullptr;
    }
}

TEST_F(SamPbTest, NamesAndNumbersCannotEndTheCommand) {
    make();
    // A double quote in a name, a number or an e-mail would close a quoted field of +CPBW early;
    // each such card must be refused with ERR_ARG.
    const char *bad[] = {"N:A\"B\r\nTEL:1\r\n", "N:A\r\nTEL:1\"\r\n", "N:A\r\nEMAIL:x\";+CPBW=1\r\nTEL:1\r\n"};
    for (const char *b : bad) {
        // Cleared so that lastCommand sees only what this write sent.
        phone->commands.clear();
        EXPECT_EQ(write(me, std::string("BEGIN:VCARD\r\nVERSION:2.1\r\n") + b + "END:VCARD\r\n"), ERR_ARG) << b;
        // Not even a partial +CPBW may reach the phone.
        EXPECT_EQ(lastCommand("+CPBW"), "") << b;
    }
}

TEST_F(SamPbTest, ListingWalksUntilEveryUsedEntryIsMet) {
    make();
    // Three entries at 2, 7 and 9 leave gaps the walk has to skip.
    for (int i : {2, 7, 9}) {
        E700Entry e;
        e.name = "N" + std::to_string(i);
        e.number[0] = std::to_string(i);
        phone->setEntry("ME", i, e);
    }
    std::vector<int> indexes;
    int index = 0;
    // listBeg with 1 begins, then 0 continues until it stops returning 1.
    for (int r = MsRecItf_listBeg(me, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(me, nullptr, &index, 0))
        indexes.push_back(index);
    EXPECT_EQ(indexes, (std::vector<int>{2, 7, 9}));
    int highest = 0;
    // Every +CPBR=n read is collected, skipping the range query; with three used entries the walk
    // stops after reading 9 and never asks for 10 to 500.
    for (const std::string &c : phone->commands)
        if (c.rfind("+CPBR=", 0) == 0 && c != "+CPBR=?") highest = std::max(highest, atoi(c.c_str() + 6));
    EXPECT_EQ(highest, 9) << "the walk ends at the last used entry";

    int cap = 0, used = 0, first = 0, last = 0;
    ASSERT_EQ(MsRecItf_getRowInfo(me, nullptr, &cap, &used, &first, &last), 0);
    // The test expects the scripted phone's ME size of 500 as the capacity and the end of the
    // range, and the three entries as used.
    EXPECT_EQ(cap, 500);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 500);

    // The delete reaches the phone as +CPBW=7 with no fields, which erases that index.
    EXPECT_EQ(MsRecItf_del(me, nullptr, 7), 0);
    EXPECT_EQ(phone->book("ME").count(7), 0u);
    EXPECT_EQ(MsRecItf_delAll(me), 0);
    EXPECT_TRUE(phone->book("ME").empty());
    // With nothing used, listBeg reports the end at once.
    EXPECT_EQ(MsRecItf_listBeg(me, nullptr, &index, 1), 0);
}

TEST_F(SamPbTest, StoresAnswerForTheirOwnStorageOnly) {
    make();
    int v = 0;
    EXPECT_EQ(MsRecItf_getOpSupp(sim, &v), 0);
    EXPECT_EQ(v, 29);
    EXPECT_EQ(MsRecItf_getOpSupp(me, &v), 0);
    EXPECT_EQ(v, 30);
    // Work storage 1 is the SIM memory and 2 the phone memory, the same values the terminal maps
    // to its +CPBS= names.
    EXPECT_EQ(MsRecItf_getWorkStor(sim, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(MsRecItf_getWorkStor(me, &v), 0);
    EXPECT_EQ(v, 2);
    // The SIM store cannot switch to the phone memory; the phone store accepts its own.
    EXPECT_EQ(MsRecItf_setWorkStor(sim, 2), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_setWorkStor(me, 2), 0);
    MsExtInfo info;
    ASSERT_EQ(MsRecItf_getExtInfo(sim, &info), 0);
    ASSERT_EQ(info.fields.count, 2);
    EXPECT_EQ(info.fields.rows[0].max[0], phone->maxName); // the name an entry holds
    EXPECT_EQ(info.fields.rows[1].params, 0x840);
    EXPECT_EQ(info.fields.rows[1].max[0], phone->maxNum);
    EXPECT_EQ(MsRecItf_send(me, 0, nullptr), ERR_NOTSUPP);
}

// Each store's field list names the length of name an entry holds: a longer
// name comes back cut to exactly that many characters, so a reader can tell
// a cut name from a short one.
TEST_F(SamPbTest, TheFieldListNamesTheNameLengthAnEntryHolds) {
    make();
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lindenberger;Hans-Peter\r\nTEL:0301\r\nEND:VCARD\r\n";
    for (MsRecItf *store : {sim, me}) {
        SCOPED_TRACE(store == sim ? "SIM store" : "phone store");
        MsExtInfo info;
        ASSERT_EQ(MsRecItf_getExtInfo(store, &info), 0);
        ASSERT_GT(info.fields.count, 0);
        ASSERT_EQ(info.fields.rows[0].type, 3);
        const int held = info.fields.rows[0].max[0];
        EXPECT_EQ(held, phone->maxName);
        // A new SIM entry would come back as -1, so the SIM store gets index 5; the phone store
        // lets the phone choose and reports its pick.
        int used = write(store, card, store == sim ? 5 : -1);
        ASSERT_GE(used, 1);
        ASSERT_EQ(MsRecItf_readBeg(store, nullptr, used), 1);
        const std::string got = drain(store, false);
        // The card's family;given name reads back given name first, so the expected text is that
        // order cut to the advertised length.
        EXPECT_NE(got.find("N:" + std::string("Hans-Peter Lindenberger").substr(0, held) + "\r\n"), std::string::npos)
            << got;
    }
}

// The phone holds names of up to 80 letters, which may take more bytes than a
// vCard name field: an entry reads whole into its card, and the card written
// back leaves the entry as it was, whatever the letters' width.
TEST_F(SamPbTest, ALongNameReadsWholeAndIsWrittenBackWhole) {
    // Only GSM and UTF-8 are offered, so names travel as raw UTF-8 bytes, and the range reply
    // advertises a name length of 81.
    phone->charsets = "(\"GSM\",\"UTF-8\")";
    phone->maxName = 81;
    make();
    auto times = [](const char *unit, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += unit;
        return s;
    };
    // Parses the card with the vCard reader and keeps the last N value; "(no N)" marks a card
    // without one.
    auto nameOf = [](const std::string &card) {
        AbsFile *af = MemBuf_new((int)card.size() + 1, 0);
        AbsFile_write(af, card.data(), (int)card.size());
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
        std::string name = "(no N)";
        VpiProp prop;
        VpiParams params;
        std::vector<char> value(1024);
        while (Vpi_get(af, &prop, &params, value.data(), (int)value.size(), nullptr, 0) >= 0)
            if (prop.id == VPI_N) name = value.data();
        MemBuf_delete(af);
        return name;
    };
    // Byte lengths are 80, 80, 90 and 100 for one-, two-, three- and four-byte letters, plus a
    // name with a ';' in it.
    const std::string names[] = {times("a", 80), times("\xC3\xA9", 40), times("\xE4\xB8\xAD", 30),
                                 times("\xF0\x9F\x98\x80", 25), "Lee;" + times("\xE4\xB8\xAD", 30)};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        E700Entry e;
        e.name = name;
        e.number[0] = "+8613900";
        e.type[0] = 145;
        phone->setEntry("ME", 2, e);
        ASSERT_EQ(MsRecItf_readBeg(me, nullptr, 2), 1);
        const std::string card = drain(me, false);
        std::string escaped = name;
        // A ';' in the phone's name reads back escaped with a backslash, since ';' separates the N
        // parts; the test expects exactly one backslash, inserted before the first ';'.
        if (size_t at = escaped.find(';'); at != std::string::npos) escaped.insert(at, "\\");
        EXPECT_EQ(nameOf(card), escaped) << card;
        // The card read back is written over the same index, and the phone must then hold the
        // unescaped name again.
        ASSERT_EQ(write(me, card, 2), 2);
        EXPECT_EQ(phone->book("ME")[2].name, name);
    }
}

// Every store of the family and the GSM objects it builds on: a store that
// cannot register with the interface manager is not made (it would answer
// every operation with -81), and a second delete of a store in caller memory
// touches nothing (ASan sees the double free it used to be).
using StoreAny = void *;
// One row per store type: its size for a build in caller memory, and functions to make and delete
// it, so one test walks them all.
struct StoreRow {
    const char *name;
    size_t size;
    // mem is either null or a block of size bytes the store is built in.
    StoreAny (*make)(void *mem, ItfMng *mng, AtTe *te);
    void (*drop)(StoreAny s);
};
const StoreRow kStores[] = {
    {"SamPb", sizeof(SamPb), [](void *m, ItfMng *g, AtTe *t) -> StoreAny { return SamPb_new(m, g, t, 0, 0); },
     [](StoreAny s) { SamPb_delete((SamPb *)s); }},
    {"FsTone", sizeof(FsTone),
     [](void *m, ItfMng *g, AtTe *) -> StoreAny { return FsTone_new(m, g, nullptr, nullptr, nullptr); },
     [](StoreAny s) { FsTone_delete((FsTone *)s); }},
    {"FsLogo", sizeof(FsLogo),
     [](void *m, ItfMng *g, AtTe *) -> StoreAny { return FsLogo_new(m, g, nullptr, nullptr, 0, nullptr); },
     [](StoreAny s) { FsLogo_delete((FsLogo *)s); }},
    {"OthPb", sizeof(OthPb), [](void *m, ItfMng *g, AtTe *t) -> StoreAny { return OthPb_new(m, g, t); },
     [](StoreAny s) { OthPb_delete((OthPb *)s); }},
    {"OthSms", sizeof(OthSms), [](void *m, ItfMng *g, AtTe *t) -> StoreAny { return OthSms_new(m, g, t); },
     [](StoreAny s) { OthSms_delete((OthSms *)s); }},
};

TEST_F(E700PhoneTest, StoresNeedARegistrationAndDieOnce) {
    for (const StoreRow &row : kStores) {
        SCOPED_TRACE(row.name);
        // A manager with one slot; registering another interface fills it before any store is
        // made.
        ItfMng *mng = ItfMng_new(1);
        int other = 0;
        ASSERT_GE(ItfMng_reg(mng, &other, nullptr, nullptr), 0);
        EXPECT_EQ(row.make(nullptr, mng, te), nullptr); // full: refused, nothing leaks
        // Freeing the slot lets the next make register.
        ItfMng_unreg(mng, 0);

        // The store is built in this block, and make must return the block's address.
        std::vector<char> mem(row.size);
        StoreAny s = row.make(mem.data(), mng, te);
        ASSERT_EQ(s, (void *)mem.data());
        EXPECT_EQ(mng->registered, 1);
        row.drop(s);
        EXPECT_EQ(mng->registered, 0);
        row.drop(s); // dead: left alone
        // Deleting null must be tolerated as well.
        row.drop(nullptr);
        ItfMng_delete(mng);
    }
}

// A phone that refuses the memory must not leave the store working on another one.
TEST_F(SamPbTest, RefusedMemoryIsAnError) {
    make();
    // The scripted phone's fault engine answers the phone-memory selection with +CME ERROR: 3.
    phone->engine.faults.overrides["+CPBS=\"ME\""] = {"\r\n+CME ERROR: 3\r\n", -1};
    EXPECT_EQ(MsRecItf_setWorkStor(me, 2), ERR_REFUSED);
    int index = 0;
    // The listing must fail too, before any +CPBR is sent.
    EXPECT_EQ(MsRecItf_listBeg(me, nullptr, &index, 1), ERR_REFUSED);
    EXPECT_EQ(lastCommand("+CPBR"), "") << "nothing read from the wrong memory";
}

} // namespace
