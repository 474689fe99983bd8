// Tests of the phonebook object against the simulated handset: entries as
// vCards both ways, round trips that leave the phone's entries unchanged,
// cards that name nobody, and the store's shape (operations, limits, rows).
#include "gsmat/othpb.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/qelerr.h"
#include "base/vcardname.h"
#include "gsmat/testing/testsim.h"

namespace {

// A simulated handset for the named profile, with a phone-book object on its manager and terminal.
// s is declared first, so its mng and te exist when obj is built.
struct Fx {
    TestSim s;
    OthPb *obj;
    MsRecItf *itf;
    explicit Fx(const char *profile = "generic")
        : s(profile), obj(OthPb_new(nullptr, s.mng, s.te)), itf(obj ? &obj->itf : nullptr) {}
    ~Fx() { OthPb_delete(obj); }
    // Drains the card of the last listBeg or readBeg in 64-byte pieces until listRead returns 0 or
    // an error.
    std::string readCard() {
        std::string card;
        char buf[64];
        int n;
        while ((n = MsRecItf_listRead(itf, buf, sizeof buf)) > 0) card.append(buf, n);
        return card;
    }
    // The three write steps in order. A step's failure is returned as is, and a write that took
    // fewer bytes than the card returns its own result.
    int writeCard(int index, const std::string &card, int *newIndex = nullptr) {
        int r = MsRecItf_writeBeg(itf, nullptr, index, 0);
        if (r < 0) return r;
        r = MsRecItf_write(itf, card.data(), (int)card.size());
        if (r != (int)card.size()) return r;
        int idx = 0;
        r = MsRecItf_writeEnd(itf, &idx);
        // newIndex gets whatever writeEnd left in idx, which is -1 once the write reached the
        // phone.
        if (newIndex) *newIndex = idx;
        return r;
    }
    PbEntry entry(int index) {
        // Reads the phone's entry directly, without vCards. It is zeroed first, so a failed read
        // yields an empty name and number.
        PbEntry e;
        memset(&e, 0, sizeof e);
        PbTe_readEntry(obj->pbTe, index, &e);
        return e;
    }
};

TEST(OthPb, ListedEntriesAreVcardsThatComeBackUnchanged) {
    Fx f;
    int index = 0;
    std::string cards[20];
    // The first call starts the list (first=1) and the rest continue it. The loop stops at the
    // first result other than 1, and each card is filed under the phone's index.
    for (int r = MsRecItf_listBeg(f.itf, nullptr, &index, 1); r == 1; r = MsRecItf_listBeg(f.itf, nullptr, &index, 0)) {
        ASSERT_LT(index, 20);
        cards[index] = f.readCard();
    }
    EXPECT_EQ(cards[1].rfind("BEGIN:VCARD", 0), 0u) << cards[1];
    // A name without ";" is the card's family name, whole.
    EXPECT_NE(cards[1].find("N:Anna Schmidt\r\n"), std::string::npos) << cards[1];
    EXPECT_NE(cards[1].find("TEL:+491761234567\r\n"), std::string::npos) << cards[1];
    EXPECT_NE(cards[5].find("Jürgen Müller"), std::string::npos) << cards[5];
    EXPECT_NE(cards[17].find("Ελένη"), std::string::npos) << cards[17];
    // Writing each card back leaves the phone's entry exactly as it was.
    for (int i : {1, 5, 17}) {
        PbEntry before = f.entry(i);
        // Each card goes back to the index it was listed from.
        ASSERT_EQ(f.writeCard(i, cards[i]), 0) << i;
        PbEntry after = f.entry(i);
        EXPECT_STREQ(after.name, before.name) << i;
        EXPECT_STREQ(after.number, before.number) << i;
    }
}

TEST(OthPb, NamesWithSeparatorsStayOneNameBothWays) {
    Fx f;
    const struct {
        const char *name, *n;
    } cases[] = {{"O'Neil; Pat", "N:O'Neil\\; Pat\r\n"}, {"Doe;Jr;", "N:Doe\\;Jr\\;\r\n"}, {"Plain", "N:Plain\r\n"}};
    // "O'Neil; Pat" has a blank after ";", and "Doe;Jr;" rebuilds as "Doe;Jr" once its empty tail
    // is trimmed. So neither counts as a joined name, and each ";" goes out escaped.
    for (const auto &c : cases) {
        PbEntry e;
        memset(&e, 0, sizeof e);
        snprintf(e.name, sizeof e.name, "%s", c.name);
        snprintf(e.number, sizeof e.number, "123");
        // Written through PbTe, so the name lands on the phone without passing the vCard reader.
        ASSERT_EQ(PbTe_write(f.obj->pbTe, 3, &e), 0) << c.name;
        ASSERT_EQ(MsRecItf_readBeg(f.itf, nullptr, 3), 1);
        std::string card;
        char buf[64];
        for (int n; (n = MsRecItf_read(f.itf, buf, sizeof buf)) > 0;) card.append(buf, n);
        EXPECT_NE(card.find(c.n), std::string::npos) << card;
        // A reader sees one family name and no given name.
        size_t at = card.find("\r\nN:") + 4;
        VcardName n;
        // The N value starts 4 bytes after where "\r\nN:" was found and runs to the next line end.
        VcardName_dec(&n, card.substr(at, card.find("\r\n", at) - at).c_str());
        EXPECT_STREQ(n.family, c.name);
        EXPECT_STREQ(n.given, "");
        // The card goes back at index 4, escapes and all; a family name alone is unescaped into
        // the entry.
        ASSERT_EQ(f.writeCard(4, card), 0);
        EXPECT_STREQ(f.entry(4).name, c.name) << "written back whole";
    }
}

// A name the suite wrote in its fields (VcardName_toStr's text, "\;" inside
// a field) reads back into those fields, and a card read so writes the same
// text again.
TEST(OthPb, NamesTheSuiteWroteInFieldsReadBackIntoThem) {
    // "O'Neil\; Pat;Anna" is joined, because its blank sits inside the family field, not at an
    // edge. "Mueller;;;Dr." fills the prefix field, so it stays joined with an empty given name.
    // "Paul Schmidt" has no ";" and stays one family name.
    Fx f;
    const struct {
        const char *name, *family, *given;
    } cases[] = {{"Novak;Jan", "Novak", "Jan"},
                 {"O'Neil\\; Pat;Anna", "O'Neil; Pat", "Anna"},
                 {"Garcia Lopez;Maria", "Garcia Lopez", "Maria"},
                 {"Mueller;;;Dr.", "Mueller", ""},
                 {"Paul Schmidt", "Paul Schmidt", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PbEntry e;
        memset(&e, 0, sizeof e);
        snprintf(e.name, sizeof e.name, "%s", c.name);
        snprintf(e.number, sizeof e.number, "123");
        ASSERT_EQ(PbTe_write(f.obj->pbTe, 3, &e), 0);
        ASSERT_EQ(MsRecItf_readBeg(f.itf, nullptr, 3), 1);
        std::string card;
        char buf[64];
        for (int n; (n = MsRecItf_read(f.itf, buf, sizeof buf)) > 0;) card.append(buf, n);
        size_t at = card.find("\r\nN:") + 4;
        VcardName n;
        VcardName_dec(&n, card.substr(at, card.find("\r\n", at) - at).c_str());
        EXPECT_STREQ(n.family, c.family) << card;
        EXPECT_STREQ(n.given, c.given) << card;
        // With a field after the family name filled, the card is rebuilt by VcardName_toStr and
        // its empty trailing fields are trimmed, giving the phone's text again.
        ASSERT_EQ(f.writeCard(4, card), 0);
        EXPECT_STREQ(f.entry(4).name, c.name) << "written back whole";
    }
}

// ATZ from anyone on the link takes the phone back to its own character set:
// the phone book sets its own again before the next write.
TEST(OthPb, PhoneResetMakesTheCharacterSetGoOutAgain) {
    Fx f;
    int cap = 0, used = 0, first = 0, last = 0;
    // This first operation takes the link; afterwards the object's character set reads as UCS2.
    ASSERT_EQ(MsRecItf_getRowInfo(f.itf, nullptr, &cap, &used, &first, &last), 0);
    ASSERT_EQ(PbTe_getCs(f.obj->pbTe, nullptr), PBCS_UCS2);
    int errNo = 0;
    // ATZ goes out through the terminal, not through the object. clear() drops what was sent so
    // far, so the searches below see only the write's commands.
    ASSERT_EQ(AtTe_setAny(f.s.te, "Z", "+CME", &errNo), 0);
    f.s.clear();
    ASSERT_EQ(f.writeCard(30, "BEGIN:VCARD\r\nN:Zo\xC3\xAB\r\nTEL:123\r\nEND:VCARD\r\n"), 0);
    std::string rx = f.s.received();
    size_t cs = rx.find("AT+CSCS=\"UCS2\"");
    ASSERT_NE(cs, std::string::npos) << rx;
    EXPECT_LT(cs, rx.find("AT+CPBW=30,")) << rx;
    EXPECT_STREQ(f.entry(30).name, "Zo\xC3\xAB");
    // The memory the host chose is chosen again too.
    ASSERT_EQ(MsRecItf_setWorkStor(f.itf, MS_STOR_ME), 0);
    ASSERT_EQ(AtTe_setAny(f.s.te, "Z", "+CME", &errNo), 0);
    f.s.clear();
    ASSERT_EQ(f.writeCard(31, "BEGIN:VCARD\r\nN:Me\r\nTEL:1\r\nEND:VCARD\r\n"), 0);
    rx = f.s.received();
    size_t stor = rx.find("AT+CPBS=\"ME\"");
    ASSERT_NE(stor, std::string::npos) << rx;
    EXPECT_LT(stor, rx.find("AT+CPBW=31,")) << rx;
}

TEST(OthPb, WrittenCardsBecomeEntries) {
    Fx f;
    // Only the first N and first TEL count, so "TEL;CELL:+4930555" wins over "TEL:999".
    // "Meier;Hans" has a given name and is stored joined. A card with only a name or only a number
    // is still written.
    struct Case {
        const char *card, *name, *number;
        int index;
    } cases[] = {
        {"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Meier;Hans\r\nTEL;CELL:+4930555\r\nTEL:999\r\nEND:VCARD\r\n", "Meier;Hans",
         "+4930555", 40},
        {"BEGIN:VCARD\r\nN:Solo\r\nEND:VCARD\r\n", "Solo", "", 41},
        {"BEGIN:VCARD\r\nTEL:112\r\nEND:VCARD\r\n", "", "112", 42},
    };
    for (const Case &c : cases) {
        // idx starts at 7, so -1 afterwards shows writeEnd set it.
        int idx = 7;
        ASSERT_EQ(f.writeCard(c.index, c.card, &idx), 0) << c.card;
        EXPECT_EQ(idx, -1);
        PbEntry e = f.entry(c.index);
        EXPECT_STREQ(e.name, c.name);
        EXPECT_STREQ(e.number, c.number);
    }
}

// A card that names nobody would become the erase command.
TEST(OthPb, ACardWithoutNameOrNumberErasesNothing) {
    Fx f;
    // None of these gives readCard a name or a number. The loop also checks that no write command
    // reached the handset.
    const char *cards[] = {"BEGIN:VCARD\r\nEMAIL:a@b.example\r\nEND:VCARD\r\n",
                           "BEGIN:VCARD\r\nN:\r\nTEL:\r\nEND:VCARD\r\n", "not a vcard at all"};
    for (const char *card : cards) {
        f.s.clear();
        EXPECT_EQ(f.writeCard(1, card), ERR_CONVERT) << card;
        EXPECT_EQ(f.s.received().find("CPBW"), std::string::npos) << card;
    }
    // Entry 1 keeps its listed name, so nothing was erased.
    EXPECT_STREQ(f.entry(1).name, "Anna Schmidt");
}

// A name longer than the entry's 80 bytes is cut there in whole characters,
// whatever their width and the phone's set: a cut letter would go out as
// "?" (UCS2) or be refused as junk (UTF-8). The memory holds 100 characters,
// so only the entry's bytes cut.
TEST(OthPb, ANameLongerThanAnEntryIsCutInWholeCharacters) {
    // A temporary profile whose SM memory has 50 places and 100-character names; the template's
    // last 4 bytes, ".ini", are kept as the suffix.
    char path[] = "/tmp/othpb_XXXXXX.ini";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    const std::string profile = "[phonebook SM]\nsize = 50\nnamelen = 100\n";
    ASSERT_EQ(write(fd, profile.data(), profile.size()), (ssize_t)profile.size());
    close(fd);
    auto times = [](const char *unit, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += unit;
        return s;
    };
    // One, two, three and four UTF-8 bytes per character.
    const char *const a = "a", *const e = "\xC3\xA9", *const zh = "\xE4\xB8\xAD", *const smile = "\xF0\x9F\x98\x80";
    // The entry keeps 79 bytes of text. 90 a give 79. 39 e (78 bytes) fit and 40 drop to 39. 26 zh
    // (78) fit. 19 smile (76) fit and 20 drop to 19. "a", 20 zh and ";" take 62 bytes, leaving
    // room for 5 more zh (77), since a sixth would need 80.
    const struct {
        std::string n, held;
    } names[] = {
        {times(a, 90), times(a, 79)},
        {times(e, 39), times(e, 39)},
        {times(e, 40), times(e, 39)},
        {times(zh, 26), times(zh, 26)},
        {times(zh, 27), times(zh, 26)},
        {a + times(zh, 20) + ";" + times(zh, 10), a + times(zh, 20) + ";" + times(zh, 5)},
        {times(smile, 19), times(smile, 19)},
        {times(smile, 20), times(smile, 19)},
        {times(a, 2) + times(smile, 20), times(a, 2) + times(smile, 19)},
    };
    // Each list runs on a fresh object over the profile, with the handset offering GSM plus UCS2,
    // or plus UTF-8 in either spelling.
    for (const char *set : {"\"GSM\",\"UCS2\"", "\"GSM\",\"UTF-8\"", "\"GSM\",\"UTF8\""}) {
        Fx f(path);
        f.s.set("charsets", set);
        for (const auto &c : names) {
            SCOPED_TRACE(std::string(set) + " " + c.n);
            ASSERT_EQ(f.writeCard(7, "BEGIN:VCARD\r\nN;CHARSET=UTF-8:" + c.n + "\r\nTEL:123\r\nEND:VCARD\r\n"), 0);
            EXPECT_EQ(f.entry(7).name, c.held);
        }
    }
    // Removes the temporary profile.
    unlink(path);
}

TEST(OthPb, StoreShapeAndRefusals) {
    Fx f;
    int bits = 0;
    MsRecItf_getOpSupp(f.itf, &bits);
    // 0x39 is the combination of the four operations getOpSupp reports: write, list, delete and
    // delete all.
    EXPECT_EQ(bits, 0x39);
    char buf[16];
    EXPECT_EQ(MsRecItf_listRead(f.itf, buf, sizeof buf), ERR_NOTOPEN);
    EXPECT_EQ(MsRecItf_write(f.itf, "x", 1), ERR_NOTOPEN);
    EXPECT_EQ(MsRecItf_writeBeg(f.itf, nullptr, 1, 1), ERR_NOTSUPP);
    int index = 0;
    // writeEnd takes the link first, then finds no card begun.
    EXPECT_EQ(MsRecItf_writeEnd(f.itf, &index), ERR_NOTOPEN);
    EXPECT_EQ(MsRecItf_readBeg(f.itf, nullptr, 2), 1);
    EXPECT_NE(f.readCard().find("N:Bob"), std::string::npos);
    // Index 3 is empty on this handset, which gives 0, not an error.
    EXPECT_EQ(MsRecItf_readBeg(f.itf, nullptr, 3), 0);
    // Neither send nor control 201 is served by this store.
    EXPECT_EQ(MsRecItf_send(f.itf, 0, nullptr), ERR_NOTSUPP);
    EXPECT_EQ(MsRecItf_getCtrl(f.itf, 201, buf, sizeof buf), ERR_NOTSUPP);

    MsExtInfo ext;
    EXPECT_EQ(MsRecItf_getExtInfo(f.itf, nullptr), ERR_ARG);
    ASSERT_EQ(MsRecItf_getExtInfo(f.itf, &ext), 0);
    ASSERT_EQ(ext.fields.count, 2);
    // The rows follow getExtInfo: N (3) with the phone's name length 18, and TEL (5) with its
    // number length 40.
    EXPECT_EQ(ext.fields.rows[0].type, 3);
    EXPECT_EQ(ext.fields.rows[0].max[0], 18);
    EXPECT_EQ(ext.fields.rows[1].type, 5);
    EXPECT_EQ(ext.fields.rows[1].max[0], 40);

    int capacity = 0, used = 0, first = 0, last = 0;
    EXPECT_EQ(MsRecItf_getRowInfo(f.itf, nullptr, &capacity, &used, &first, &last), 0);
    // The generic handset reports 250 places, numbered 1 to 250, with 4 used.
    EXPECT_EQ(capacity, 250);
    EXPECT_EQ(used, 4);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 250);

    // Set by hand, the phone memory is refused before any storage command, while the SIM can still
    // be chosen.
    f.obj->noPhoneStore = 1;
    f.s.clear();
    EXPECT_EQ(MsRecItf_setWorkStor(f.itf, MS_STOR_ME), ERR_NOTSUPP);
    EXPECT_EQ(f.s.received().find("CPBS"), std::string::npos);
    EXPECT_EQ(MsRecItf_setWorkStor(f.itf, MS_STOR_SM), 0);
    EXPECT_EQ(MsRecItf_del(f.itf, nullptr, 2), 0);
    // After del the place reads as empty (0); after delAll the list has no first entry.
    EXPECT_EQ(MsRecItf_readBeg(f.itf, nullptr, 2), 0);
    EXPECT_EQ(MsRecItf_delAll(f.itf), 0);
    EXPECT_EQ(MsRecItf_listBeg(f.itf, nullptr, &index, 1), 0);
}

} // namespace
