/*
 * Tests the exported vCard and vCalendar comparer and the parse-once SyncItem layer against tables
 * of item pairs. Each table case runs both ways round: the text comparer and SyncItem_compare must
 * agree on same or different, while SyncItem_match must give the graded answer. A store's field
 * list is given to one side when a case names one. Further tests cover name matching, shared
 * numbers, weighing against numbers a side holds elsewhere, calendar reading, the comparer lookup,
 * bad arguments, and a sweep showing that any two contacts called the same share a key. The Quiet
 * fixture collects console output in log for every test.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "sync/matcher/syncdata.h"
#include "sync/matcher/syncitem.h"

namespace {

// One item text in a MemBuf, read from the start.
struct Item {
    // Owned by the item and deleted in its destructor, so an Item must not outlive the parsed
    // items or compares that use af.
    AbsFile *af;
    // The text is written and the buffer rewound, so a reader starts at its first byte.
    explicit Item(const std::string &text) : af(MemBuf_new(1024, 0)) {
        AbsFile_write(af, text.data(), (int)text.size());
        AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    }
    ~Item() { MemBuf_delete(af); }
};

// Only the envelope and version lines are added; every body line must bring its own CRLF, and an
// empty body gives a card with no properties.
std::string vcard(const std::string &body) { return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + body + "END:VCARD\r\n"; }
// Same wrapping for a calendar; event and to-do objects go inside the body with their own BEGIN
// and END lines.
std::string vcal(const std::string &body) { return "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n" + body + "END:VCALENDAR\r\n"; }

struct Quiet : ::testing::Test {
    std::string log;
    void SetUp() override {
        // The lambda has no captures, so it converts to the plain hook function; every printed
        // text is appended to this test's log, which later checks compare exactly.
        Stdout_setHook([](const char *t, void *c) { *static_cast<std::string *>(c) += t; }, &log);
        Stdout_enable(0);
    }
    void TearDown() override {
        Stdout_setHook(nullptr, nullptr);
        // Hook removed and output enabled again, so one test's capture never leaks into the next.
        Stdout_enable(1);
    }
};

SyncDataItf *comparer(const char *type) {
    SyncDataItf *itf = nullptr;
    // A failed lookup is reported but returns the null pointer; runTable asserts on it, and the
    // other tests rely on the check made here.
    EXPECT_EQ(SyncDataUtil_getItf(type, &itf), ERR_OK);
    return itf;
}

// Both items are parsed without a store's field list; the first item's keys go in a set and any
// key of the second found there counts.
bool shareKey(const std::string &type, const std::string &a, const std::string &b) {
    Item x(a), y(b);
    SyncItem *p = SyncItem_new(type.c_str(), x.af), *q = SyncItem_new(type.c_str(), y.af);
    std::set<std::string> keys;
    for (int i = 0; i < SyncItem_keyCount(p); ++i) keys.insert(SyncItem_key(p, i));
    bool shared = false;
    for (int i = 0; i < SyncItem_keyCount(q); ++i) shared |= keys.count(SyncItem_key(q, i)) > 0;
    SyncItem_delete(p);
    SyncItem_delete(q);
    return shared;
}

// What a store's field list says: the N row's whole name length (a SIM's
// one text) or its given name's, and whether its items hold one number
// without a kind and no e-mail, as a SIM's do.
struct NameRow {
    // In parsed, text becomes the first length of the N row and given its third length; zero for
    // either means no such limit is given.
    int text = 0, given = 0;
    bool sim = false;
    // With none of the three set, parsed passes no list, the same as an item read without any
    // store.
    bool any() const { return text || given || sim; }
};

// 0 the same, 1 different, 2 the same by a rule that allows for what a
// store keeps of a name (SYNCITEM_RELAXED).
struct Case {
    const char *what;
    std::string a, b;
    // An index into want in runTable: 0 gives SYNCITEM_EXACT, 1 SYNCITEM_DIFFERENT, 2
    // SYNCITEM_RELAXED; it is also the 0 or 1 both comparers must return, with 2 counting as the
    // same.
    int same;
    // Always applied to b's item, never to a's; runTable moves it along when it swaps the two.
    NameRow bStore = {}; // b's store
};

SyncItem *parsed(const std::string &type, AbsFile *af, NameRow row) {
    // The TEL row, with its length of 20 and the NOLOC and VOICE bits, is counted only when sim is
    // set, by the list length of 2 instead of 1.
    VcfFieldInfo rows[2] = {{VCARD_N, 0, {row.text, 0, row.given}}, {VCARD_TEL, VCARD_NOLOC | VCARD_VOICE, {20}}};
    VcfFieldList list = {rows, row.sim ? 2 : 1};
    return SyncItem_newIn(type.c_str(), af, row.any() ? &list : nullptr);
}

// Every case both ways round, through the exported comparer and through the
// parse-once items, which must agree; equal items must share a key. The
// exported comparer knows no store: cases with field lengths are for the
// parse-once items alone.
void runTable(const char *type, const std::vector<Case> &cases) {
    SyncDataItf *itf = comparer(type);
    ASSERT_NE(itf, nullptr);
    // Ordered to match Case::same, so want[1] is the different answer and the other two are the
    // two kinds of same.
    const int want[] = {SYNCITEM_EXACT, SYNCITEM_DIFFERENT, SYNCITEM_RELAXED};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int swap = 0; swap < 2; ++swap) {
            // On the swapped pass x holds b's text, which is why b's store goes to p on that pass
            // and to q on the other.
            Item x(swap ? c.b : c.a), y(swap ? c.a : c.b);
            if (!c.bStore.any()) {
                // Skipped for cases with a store, since the exported comparer takes no field list;
                // it answers 1 for different, so the expected value is whether same is 1.
                EXPECT_EQ(SyncDataItf_compare(itf, x.af, y.af), c.same == 1) << (swap ? "swapped" : "");
            }
            SyncItem *p = parsed(type, x.af, swap ? c.bStore : NameRow{});
            SyncItem *q = parsed(type, y.af, swap ? NameRow{} : c.bStore);
            // The parse-once compare must give the same 0 or 1 as the exported one, so a relaxed
            // case (same 2) must still answer 0 here.
            EXPECT_EQ(SyncItem_compare(p, q), c.same == 1);
            // The graded answer distinguishes exact from relaxed, which both 0/1 comparers fold
            // together.
            EXPECT_EQ(SyncItem_match(p, q), want[c.same]) << (swap ? "swapped" : "");
            SyncItem_delete(p);
            SyncItem_delete(q);
        }
        // Keys are checked once per case, not per pass, and without any store, for every case
        // judged the same.
        if (c.same != 1) { EXPECT_TRUE(shareKey(type, c.a, c.b)); }
    }
}

} // namespace

TEST_F(Quiet, ContactEqualityTable) {
    std::string twenty;
    // Builds twenty mobiles from +49301001 to +49301020; the pair below with +49301017 is
    // different because only the first sixteen are kept, while +49301016 is the sixteenth and
    // makes the pair relaxed together with the initial-style given name.
    for (int i = 1; i <= 20; ++i) twenty += "TEL;CELL:+4930" + std::to_string(1000 + i) + "\r\n";
    // The first case writes the same name in different encodings and parameter spellings and puts
    // the fields in another order; both sides must read to the same name for an exact answer. The
    // last two check that text which is no vCard, and two empty texts, come out different rather
    // than failing.
    std::vector<Case> cases = {
        {"same contact, fields in another order, other case, other encodings",
         vcard("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=B6rg;;Dr.;\r\n"
               "TEL;TYPE=CELL:+491701234567\r\nEMAIL;INTERNET:jm@example.org\r\nTEL;HOME:+49301234\r\n"),
         vcard("EMAIL:JM@Example.ORG\r\nTEL;HOME;VOICE:+49301234\r\n"
               "N;CHARSET=UTF-8;ENCODING=BASE64:TcO8bGxlcjtKw7ZyZzs7RFIuOw==\r\nTEL;CELL:+491701234567\r\n"),
         0},
        // Namesakes: each holds an own number or e-mail the other lacks.
        {"the same name, no phones, each with an e-mail of their own", vcard("N:Smith;John\r\nEMAIL:a@x.org\r\n"),
         vcard("N:SMITH;JOHN\r\nEMAIL:b@y.org\r\n"), 1},
        {"the same name, each with a mobile of their own", vcard("N:Smith;John\r\nTEL;CELL:111\r\n"),
         vcard("N:Smith;John\r\nTEL;CELL:222\r\n"), 1},
        {"the same name, an e-mail against none", vcard("N:Smith;John\r\nEMAIL:j@a.example\r\n"),
         vcard("N:Smith;John\r\nTEL;HOME:222\r\n"), 0},
        {"the same name, each with an untyped number of their own", vcard("N:Smith;John\r\nTEL:111\r\n"),
         vcard("N:Smith;John\r\nTEL;VOICE:222\r\n"), 1},
        {"the same name, a mobile on one side only", vcard("N:Smith;John\r\nTEL;CELL:111\r\n"),
         vcard("N:Smith;John\r\n"), 0},
        {"the same name, own numbers that differ, one shared", vcard("N:Smith;John\r\nTEL;CELL:111\r\nTEL;CELL:333\r\n"),
         vcard("N:Smith;John\r\nTEL;CELL:222\r\nTEL:333\r\n"), 0},
        {"the same name, other landlines", vcard("N:Smith;John\r\nTEL;HOME:111\r\n"),
         vcard("N:Smith;John\r\nTEL;WORK:222\r\n"), 0},
        {"same family name, other phones, one e-mail in common",
         vcard("N:Smith;John\r\nTEL:111\r\nEMAIL:John@Smith.example\r\n"),
         vcard("N:Smith;John\r\nTEL:222\r\nEMAIL:other@x.org\r\nEMAIL:john@smith.EXAMPLE\r\n"), 0},
        {"given name only, found in a fuller name, one e-mail", vcard("N:;Grace\r\nEMAIL:g@navy.example\r\n"),
         vcard("N:Hopper;Grace\r\nEMAIL:g@navy.example\r\n"), 2},
        {"given name only, found in a fuller name, nothing own in common", vcard("N:;Grace\r\n"),
         vcard("N:Hopper;Grace\r\n"), 1},
        // A name is never found inside another word, whatever they share.
        {"a name inside a given name, one number", vcard("N:Jo\r\nTEL:555\r\n"),
         vcard("N:Doe;John\r\nTEL:555\r\n"), 1},
        {"a part inside a given name only, nothing in common", vcard("N:Jo\r\nTEL:555\r\n"),
         vcard("N:Doe;John\r\nTEL:556\r\n"), 1},
        {"loose names, no phones at all", vcard("N:;Jo\r\n"), vcard("N:Doe;John\r\n"), 1},
        {"other family names", vcard("N:Smith;John\r\n"), vcard("N:Jones;John\r\nTEL:1\r\n"), 1},
        {"only the first sixteen phones count", vcard("N:Lee;Ann\r\n" + twenty),
         vcard("N:Lee;A.\r\nTEL;CELL:+49301017\r\n"), 1},
        {"the sixteenth phone counts", vcard("N:Lee;Ann\r\n" + twenty), vcard("N:Lee;A.\r\nTEL;CELL:+49301016\r\n"),
         2},
        {"only the first N counts", vcard("N:Kim;Lu\r\nN:Park;Mo\r\n"), vcard("N:Kim;Lu\r\n"), 0},
        // Two contacts without a family name are not the same on that ground.
        {"no family names, other given names, no phones", vcard("N:;John\r\n"), vcard("N:;Mary\r\n"), 1},
        {"no family names, other given names, one phone", vcard("N:;John\r\nTEL:+4930777\r\n"),
         vcard("N:;Mary\r\nTEL:+4930777\r\n"), 1},
        {"no family names, same given name", vcard("N:;Mary\r\n"), vcard("N:;MARY\r\nEMAIL:m@x.org\r\n"), 0},
        {"no names at all, no phones", vcard("EMAIL:a@x.org\r\n"), vcard("EMAIL:b@x.org\r\n"), 1},
        {"no names at all, one e-mail", vcard("EMAIL:a@x.org\r\n"), vcard("EMAIL:A@X.org\r\n"), 0},
        {"no name, the same mobile as a named contact", vcard("TEL;CELL:+4930999\r\n"),
         vcard("N:Roe;Rick\r\nTEL:+4930999\r\n"), 2},
        {"no name, the same landline as a named contact", vcard("TEL;HOME:+4930999\r\n"),
         vcard("N:Roe;Rick\r\nTEL:+4930999\r\n"), 1},
        {"no name, the same untyped number as a named contact", vcard("TEL;VOICE:+4930999\r\n"),
         vcard("N:Roe;Rick\r\nTEL:+4930999\r\n"), 2},
        {"not a vCard", "hello, this is no item\r\n", vcard("N:Smith;John\r\n"), 1},
        {"two empty texts", "", "", 1},
    };
    // Every contact case also goes through shareKey when judged the same.
    runTable("vCard", cases);
}

// People of one household: one family name, often one number or e-mail,
// but two given names. Whatever else they share, they are two contacts.
// Given names are one person's only when, case and marks folded, they are
// equal letter for letter ('?' standing only for a letter the phone's set
// lacks), one is the other's initial, or the shorter begins the longer and
// is exactly as long as its store's field for it. A whole name in one field
// (a SIM's text, a phone's given name field) is compared word by word. A
// name a store may have kept so of another needs an own number (a mobile)
// or e-mail in common.
TEST_F(Quiet, DifferentGivenNamesAreDifferentPeople) {
    // schmidt is a household's landline shared by the Schmidt cases; mobile is an own number that
    // lets a relaxed name count.
    const std::string schmidt = "TEL;HOME:+4930555100\r\n", mobile = "TEL;CELL:+4930100\r\n";
    // given8 limits the given name to 8, so "Hans-Pet" (8 letters) reads as a cut "Hans-Peter"
    // while a limit of 9 does not; sim17 and sim18 are whole-name text lengths: "Hans-Peter
    // Muelle" has 17 characters, which is cut under sim17 and still under sim18 (one short), while
    // the 16 of "Hans-Peter Muell" under sim18 is two short and not cut.
    const NameRow given8 = {0, 8}, sim17 = {17, 0}, sim18 = {18, 0};
    // Most cases expect 1 even with a number or e-mail in common: a second given name alone keeps
    // two contacts apart. Those expecting 2 pair a cut, initial or missing name part with an own
    // mobile or e-mail, as in "Alexand" (7 letters under a limit of 7) with the same mobile; the
    // same cut with another's mobile is different. Cases with {18, 0, true} give b a SIM-like
    // store with one number of no kind.
    std::vector<Case> cases = {
        {"one family, one number", vcard("N:Mueller;Hans\r\nTEL;WORK;VOICE:+4930100\r\n"),
         vcard("N:Mueller;Eva\r\nTEL;WORK:+4930100\r\n"), 1},
        {"one family, no numbers", vcard("N:Schmidt;Karl\r\n"), vcard("N:Schmidt;Greta\r\n"), 1},
        {"one family, one e-mail", vcard("N:Lee;Ann\r\nEMAIL:home@lee.org\r\n"),
         vcard("N:Lee;Bo\r\nEMAIL:HOME@lee.org\r\n"), 1},
        {"Paul and Paula, one home number", vcard("N:Schmidt;Paul\r\n" + schmidt + "TEL;CELL:+49170100\r\n"),
         vcard("N:Schmidt;Paula\r\nTEL;CELL:+49170200\r\n" + schmidt), 1},
        {"Jan and Jana, one landline", vcard("N:Novak;Jan\r\nTEL;HOME:+4930777\r\nTEL;CELL:+49171\r\n"),
         vcard("N:Novak;Jana\r\nTEL;HOME:+4930777\r\nTEL;CELL:+49172\r\n"), 1},
        {"Dan and Daniela, no numbers, other e-mails", vcard("N:Weber;Dan\r\nEMAIL:dan@weber.example\r\n"),
         vcard("N:Weber;Daniela\r\nEMAIL:daniela@weber.example\r\n"), 1},
        {"Ann and Anna, one e-mail", vcard("N:Lee;Ann\r\nEMAIL:home@lee.example\r\n"),
         vcard("N:Lee;Anna\r\nEMAIL:home@lee.example\r\n"), 1},
        {"Chris and Christine, one number", vcard("N:Brown;Chris\r\nTEL:+4940300\r\n"),
         vcard("N:Brown;Christine\r\nTEL:+4940300\r\n"), 1},
        {"a given name that only begins the other, no field length", vcard("N:;Jo\r\nTEL:555\r\n"),
         vcard("N:Doe;John\r\nTEL:555\r\n"), 1},
        {"a given name inside the other, not at its start", vcard("N:Doe;Ann\r\nTEL:555\r\n"),
         vcard("N:Doe;Joanne\r\nTEL:555\r\n"), 1},
        {"another name, one number", vcard("N:Smith;Robert\r\nTEL:+4930200\r\n"),
         vcard("N:Smith;Bob\r\nTEL:+4930200\r\n"), 1},
        {"cut by the phone's field length", vcard("N:Mueller;Hans-Peter\r\n" + mobile),
         vcard("N:Mueller;Hans-Pet\r\n" + mobile), 2, given8},
        {"as long as a longer field holds: not cut", vcard("N:Mueller;Hans-Peter\r\n" + mobile),
         vcard("N:Mueller;Hans-Pet\r\n" + mobile), 1, {0, 9}},
        {"no field length: not cut", vcard("N:Mueller;Hans-Peter\r\n" + mobile),
         vcard("N:Mueller;Hans-Pet\r\n" + mobile), 1},
        {"a cut name is no other name's beginning", vcard("N:Mueller;Hannes\r\n" + mobile),
         vcard("N:Mueller;Hans-Pet\r\n" + mobile), 1, given8},
        {"Paul as long as the phone's field, one home number: a landline is no own number",
         vcard("N:Schmidt;Paula\r\n" + schmidt), vcard("N:Schmidt;Paul\r\n" + schmidt), 1, {0, 4}},
        {"an initial with a dot", vcard("N:Smith;John\r\nTEL;CELL:+4930200\r\n"),
         vcard("N:Smith;J.\r\nTEL:+4930200\r\n"), 2},
        {"an initial without one", vcard("N:Smith;John\r\nTEL:+4930200\r\n"),
         vcard("N:Smith;j\r\nTEL;CELL:+4930200\r\n"), 2},
        // Outlook's Other is no landline, nor is a SIM's number of no kind.
        {"an initial, the number in Other against a SIM's", vcard("N:Frank;Johann\r\nTEL;VOICE:+4930123\r\n"),
         vcard("N:J. Frank\r\nTEL:+4930123\r\n"), 2, {18, 0, true}},
        {"an initial, a home number against a SIM's", vcard("N:Frank;Johann\r\nTEL;HOME;VOICE:+4930123\r\n"),
         vcard("N:J. Frank\r\nTEL:+4930123\r\n"), 1, {18, 0, true}},
        {"an initial, a business number against a SIM's", vcard("N:Frank;Johann\r\nTEL;WORK:+4930123\r\n"),
         vcard("N:J. Frank\r\nTEL:+4930123\r\n"), 1, {18, 0, true}},
        {"the initial of another name", vcard("N:Smith;John\r\nTEL;CELL:+4930200\r\n"),
         vcard("N:Smith;K.\r\nTEL;CELL:+4930200\r\n"), 1},
        {"a letter outside the phone's set, written plain",
         vcard("N;CHARSET=UTF-8:Nowak;Micha\xc5\x82\r\nTEL:+4822100\r\n"), vcard("N:Nowak;Michal\r\nTEL:+4822100\r\n"),
         0},
        {"a letter outside the phone's set, stored as '?'",
         vcard("N;CHARSET=UTF-8:Nowak;Micha\xc5\x82\r\nTEL;CELL:+4822100\r\n"),
         vcard("N:Nowak;Micha?\r\nTEL;CELL:+4822100\r\n"), 2},
        {"'?' never stands for a plain letter", vcard("N:Schmidt;Paula\r\n" + schmidt + "TEL;CELL:+49170300\r\n"),
         vcard("N:Schmidt;?????\r\n" + schmidt + "TEL;CELL:+49170300\r\n"), 1},
        {"'?' for each letter the phone lacks",
         vcard("N;CHARSET=UTF-8:Schmidt;\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7\r\n" + schmidt +
               "TEL;CELL:+49170300\r\n"),
         vcard("N:Schmidt;?????\r\n" + schmidt + "TEL;CELL:+49170300\r\n"), 2},
        {"marks and case", vcard("N;CHARSET=UTF-8:Bronte;Zo\xc3\xab\r\nTEL:+4930300\r\n"),
         vcard("N:BRONTE;ZOE\r\nTEL:+4930300\r\n"), 0},
        {"umlauts and their two letters", vcard("N;CHARSET=UTF-8:M\xc3\xbcller;J\xc3\xbcrgen\r\n"),
         vcard("N:Mueller;Juergen\r\n"), 0},
        {"an umlaut before an e and its two letters", vcard("N;CHARSET=UTF-8:R\xc3\xbc" "egg;Anna\r\n"),
         vcard("N:Rueegg;Anna\r\n"), 0},
        {"umlauts written plain", vcard("N;CHARSET=UTF-8:M\xc3\xbcller;J\xc3\xbcrgen\r\n"), vcard("N:Muller;Jurgen\r\n"),
         0},
        {"the sharp s and its two letters", vcard("N;CHARSET=UTF-8:Stra\xc3\x9f" "e;Eva\r\n"),
         vcard("N:Strasse;Eva\r\n"), 0},
        {"a hyphen is a blank", vcard("N;CHARSET=UTF-8:M\xc3\xbcller-L\xc3\xbc" "denscheidt;Hans-Peter\r\n"),
         vcard("N:Mueller Luedenscheidt;Hans Peter\r\n"), 0},
        {"given and middle names are one run", vcard("N:Mueller;Hans-Peter\r\n"), vcard("N:Mueller;Hans;Peter\r\n"), 0},
        {"a middle name on one side", vcard("N:Mueller;Hans;Peter\r\n" + mobile), vcard("N:Mueller;Hans\r\n" + mobile),
         2},
        {"a middle name on one side, nothing own in common", vcard("N:Mueller;Hans;Peter\r\n"),
         vcard("N:Mueller;Hans\r\n"), 1},
        {"a middle name is not the first", vcard("N:Mueller;Peter\r\n" + mobile),
         vcard("N:Mueller;Hans;Peter\r\n" + mobile), 1},
        {"the whole name in the given name's field", vcard("N:Mueller;Hans\r\nTEL:+4930100\r\n"),
         vcard("N:;Hans Mueller\r\nTEL:+4930100\r\n"), 0},
        {"the whole name of another in the given name's field", vcard("N:Mueller;Eva\r\nTEL:+4930100\r\n"),
         vcard("N:;Hans Mueller\r\nTEL:+4930100\r\n"), 1},
        {"given names differing in case only", vcard("N:Mueller;hans\r\nTEL:+4930100\r\n"),
         vcard("N:MUELLER;Hans\r\nTEL:+4930100\r\n"), 0},
        {"a given name on one side only", vcard("N:Mueller;Hans\r\n" + mobile), vcard("N:Mueller\r\nTEL:+4930100\r\n"),
         2},
        {"one side without a given name, nothing own in common", vcard("N:Schmidt;Karl\r\n"),
         vcard("N:Schmidt;\r\n"), 1},
        // Father and son: a suffix on one side only may be the same person,
        // which an own number must show; two suffixes that differ never are.
        {"a suffix on one side, each with a mobile of their own",
         vcard("N:Schmidt;Paul\r\n" + schmidt + "TEL;CELL:+49170100\r\n"),
         vcard("N:Schmidt;Paul;;;Jr.\r\n" + schmidt + "TEL;CELL:+49170200\r\n"), 1},
        {"a suffix in the family name, each with a mobile of their own",
         vcard("N:Schmidt Jr.;Paul\r\n" + schmidt + "TEL;CELL:+49170200\r\n"),
         vcard("N:Schmidt;Paul\r\n" + schmidt + "TEL;CELL:+49170100\r\n"), 1},
        {"two generations, one e-mail", vcard("N:Schmidt;Paul;;;Sr.\r\nEMAIL:home@schmidt.example\r\n"),
         vcard("N:Schmidt;Paul;;;Jr.\r\nEMAIL:home@schmidt.example\r\n"), 1},
        {"a suffix on one side, one mobile", vcard("N:Smith;John\r\nTEL;CELL:+49174100\r\n"),
         vcard("N:Smith;John;;;Jr.\r\nTEL;CELL:+49174100\r\n"), 2},
        // An own number agrees, but each holds another of its own.
        {"an initial with one e-mail, each with a mobile of their own",
         vcard("N:Lee;Anna\r\nEMAIL:home@lee.example\r\nTEL;CELL:+49176100\r\n"),
         vcard("N:Lee;A.\r\nEMAIL:home@lee.example\r\nTEL;CELL:+49176200\r\n"), 1},
        {"an initial with one e-mail, a mobile on one side",
         vcard("N:Lee;Anna\r\nEMAIL:home@lee.example\r\nTEL;CELL:+49176100\r\n"),
         vcard("N:Lee;A.\r\nEMAIL:home@lee.example\r\n"), 2},
        {"a cut given name, another's mobile, one landline",
         vcard("N:Berg;Christine\r\nTEL;CELL:+49171200\r\nTEL;HOME:+4930300\r\n"),
         vcard("N:Berg;Christin\r\nTEL;CELL:+49171100\r\nTEL;HOME:+4930300\r\n"), 1, given8},
        // "Alexand": Alexander's and Alexandra's given names cut to 7 letters.
        {"a cut given name with his mobile", vcard("N:Berg;Alexander\r\nTEL;CELL:+49177100\r\n"),
         vcard("N:Berg;Alexand\r\nTEL;CELL:+49177100\r\n"), 2, {0, 7}},
        {"a cut given name with another's mobile", vcard("N:Berg;Alexandra\r\nTEL;CELL:+49177200\r\n"),
         vcard("N:Berg;Alexand\r\nTEL;CELL:+49177100\r\n"), 1, {0, 7}},
        // A SIM keeps the whole name as one text in the family field, and
        // one number of no kind: a mobile when the other side holds it so.
        {"a SIM's text, given name first", vcard("N:Novak;Jan\r\nTEL;HOME:+4930777\r\n"),
         vcard("N:Jan Novak\r\nTEL:+4930777\r\n"), 0},
        {"a SIM's text, the fields as they stand", vcard("N:Novak;Jan\r\nTEL;HOME:+4930777\r\n"),
         vcard("N:Novak\\;Jan\r\nTEL:+4930777\r\n"), 0},
        {"a SIM's text of another given name", vcard("N:Novak;Jan\r\nTEL;HOME:+4930777\r\n"),
         vcard("N:Jana Novak\r\nTEL:+4930777\r\n"), 1, sim17},
        {"a SIM's text without a given name", vcard("N:Novak;Jan\r\nTEL;CELL:+4930777\r\n"),
         vcard("N:Novak\r\nTEL:+4930777\r\n"), 2},
        {"a family name alone beside a SIM's text", vcard("N:Novak\r\nTEL;CELL:+4930777\r\n"),
         vcard("N:Jana Novak\r\nTEL:+4930777\r\n"), 2},
        {"a SIM's text with an initial", vcard("N:Novak;Jan\r\nTEL;CELL:+4930777\r\n"),
         vcard("N:J. Novak\r\nTEL:+4930777\r\n"), 2},
        {"a SIM's text cut at its length", vcard("N:Mueller;Hans-Peter\r\n" + mobile),
         vcard("N:Hans-Peter Muelle\r\nTEL:+4930100\r\n"), 2, sim17},
        // A writer cuts a SIM's text one letter short of what the phone reports.
        {"a SIM's text one letter shorter than its length", vcard("N:Mueller;Hans-Peter\r\n" + mobile),
         vcard("N:Hans-Peter Muelle\r\nTEL:+4930100\r\n"), 2, sim18},
        {"a SIM's text two letters shorter than its length: not cut", vcard("N:Mueller;Hans-Peter\r\n" + mobile),
         vcard("N:Hans-Peter Muell\r\nTEL:+4930100\r\n"), 1, sim18},
        {"a SIM's text cut inside the given name", vcard("N:Schmidt;Maximilian-Alexander\r\n" + mobile),
         vcard("N:Maximilian-Alexand\r\nTEL:+4930100\r\n"), 2, sim18},
        {"a SIM's text cut in the fields' order", vcard("N:Muellerr;Hans-Peter\r\n" + mobile),
         vcard("N:Muellerr\\;Hans-Pete\r\nTEL:+4930100\r\n"), 2, sim18},
        {"a SIM's text with a further given name left out", vcard("N:Schmidt;Paul;Maria\r\n" + mobile),
         vcard("N:Paul Schmidt\r\nTEL:+4930100\r\n"), 2},
        {"a SIM's text with a word the other lacks", vcard("N:Schmidt;Paul\r\n" + mobile),
         vcard("N:Paula Paul Schmidt\r\nTEL:+4930100\r\n"), 1},
        {"a SIM's text with a hyphen's blank", vcard("N:Mueller;Hans-Peter\r\nTEL;CELL:+49173100\r\n"),
         vcard("N:Hans Peter Mueller\r\nTEL;CELL:+49173100\r\n"), 0, {18, 0, true}},
        {"a SIM's text with a middle name", vcard("N:Mueller;Hans\r\nTEL;CELL:+49173100\r\n"),
         vcard("N:Mueller\\;Hans\\;Peter\r\nTEL;CELL:+49173100\r\n"), 2, {18, 0, true}},
        {"a SIM's text with a title", vcard("N:Lee;Anna\r\nTEL;CELL:+49176100\r\n"),
         vcard("N:Dr. Anna Lee\r\nTEL;CELL:+49176100\r\n"), 2, {18, 0, true}},
        {"a SIM's text with a suffix", vcard("N:Smith;John\r\nTEL;CELL:+49174100\r\n"),
         vcard("N:John Smith Jr.\r\nTEL;CELL:+49174100\r\n"), 2, {18, 0, true}},
        {"a SIM's text with the same title", vcard("N:Lee;Anna;;Dr.\r\nTEL;CELL:+49176100\r\n"),
         vcard("N:Dr. Anna Lee\r\nTEL;CELL:+49176100\r\n"), 0, {18, 0, true}},
        {"a SIM's text with a word before the name that is no title", vcard("N:Lee;Anna\r\nTEL;CELL:+49176100\r\n"),
         vcard("N:Kim Anna Lee\r\nTEL;CELL:+49176100\r\n"), 1, {18, 0, true}},
        {"father and son on a SIM, one home number",
         vcard("N:Schmidt;Paul\r\nTEL;HOME:+4930555100\r\nTEL;CELL:+49170100\r\n"),
         vcard("N:Paul Schmidt Jr.\r\nTEL;CELL:+4930555100\r\n"), 1, {18, 0, true}},
        // Cards without a person's name: a company's is named by its company;
        // cards without any name are alike by all they hold.
        {"a company's card as filed and as a phone keeps it",
         vcard("N:Acme GmbH\r\nORG:Acme GmbH\r\nTEL;WORK:+4930999000\r\n"),
         vcard("ORG:Acme GmbH\r\nTEL;WORK;VOICE:+4930999000\r\n"), 0},
        {"a company's card and its SIM entry", vcard("N:Acme GmbH\r\nORG:Acme GmbH\r\nTEL;WORK:+4930999000\r\n"),
         vcard("N:Acme GmbH\r\nTEL:+4930999000\r\n"), 0, {18, 0, true}},
        {"two companies, one switchboard", vcard("N:Acme Sales\r\nORG:Acme Sales\r\nTEL;WORK:+4930999000\r\n"),
         vcard("N:Acme Support\r\nORG:Acme Support\r\nTEL;WORK:+4930999000\r\n"), 1},
        {"a company is no person", vcard("N:Meyer;Paul\r\nTEL;WORK:+4930999000\r\n"),
         vcard("ORG:Acme GmbH\r\nTEL;WORK:+4930999000\r\n"), 1},
        {"no name, the same mobile", vcard("TEL;CELL:+49178100\r\n"), vcard("TEL;CELL:+49178100\r\n"), 0},
        {"no name, one of two numbers", vcard("TEL;CELL:+49178100\r\nTEL;HOME:+4930400\r\n"),
         vcard("TEL;CELL:+49178100\r\n"), 1},
        {"no name, the one number a SIM holds", vcard("TEL;CELL:+49178100\r\nTEL;HOME:+4930400\r\n"),
         vcard("TEL:+49178100\r\n"), 0, {18, 0, true}},
    };
    // Every case judged the same must also share a key.
    runTable("vCard", cases);
}

// The names alone, and the numbers and addresses alone, either way round:
// what tells a contact edited in its place from another one put there. And
// what the numbers add to the names: the mark of an own number or e-mail in
// common (weigh), and whether two paired contacts still agree in what they
// hold: an exact name is one person whatever the numbers, yet a number
// edited on one side is a change.
TEST_F(Quiet, NamesAloneAndWhatTwoContactsShare) {
    // names is the expected SyncItem_nameMatch, shared the expected SyncItem_shared, weigh the
    // expected SyncItem_weigh and agree the expected SyncItem_agree for the pair.
    struct Row {
        const char *what, *a, *b;
        int names, shared, weigh, agree;
    };
    // OWN is a bit added to a grade; weigh may carry it, match never does.
    const int EXACT = SYNCITEM_EXACT, RELAXED = SYNCITEM_RELAXED, DIFFERENT = SYNCITEM_DIFFERENT,
              OWN = SYNCITEM_OWN;
    // The names column ignores numbers entirely: "the same name, another mobile" is exact by name,
    // shares no number and weighs different, while "an initial and one e-mail" is relaxed by name,
    // shares all and weighs relaxed with OWN. A landline in common, as in "an initial and a
    // landline", adds no OWN and leaves a relaxed name different. Cards without names compare
    // exact by name yet weigh different when they hold different numbers.
    const Row rows[] = {
        {"the same name, another mobile", "N:Schmidt;Paul\r\nTEL;CELL:+49170100\r\n",
         "N:Schmidt;Paul\r\nTEL;CELL:+49170111\r\n", EXACT, SYNCITEM_SHARE_NONE, DIFFERENT, 0},
        {"the same name, a mobile against none", "N:Schmidt;Paul\r\nTEL;CELL:+49170100\r\n",
         "N:Schmidt;Paul\r\nTEL;HOME:+4930555\r\n", EXACT, SYNCITEM_SHARE_NONE, EXACT, 0},
        {"another given name, the same number", "N:Schmidt;Paul\r\nTEL;CELL:+49170100\r\n",
         "N:Schmidt;Paula\r\nTEL:+49170100\r\n", DIFFERENT, SYNCITEM_SHARE_ALL, DIFFERENT, 0},
        {"one text in capitals", "N:Paul Schmidt\r\nTEL:+49170100\r\n", "N:PAUL SCHMIDT\r\nTEL:+49170100\r\n",
         EXACT, SYNCITEM_SHARE_ALL, EXACT | OWN, 1},
        {"one text family name first", "N:Paul Schmidt\r\n", "N:Schmidt Paul\r\n", RELAXED,
         SYNCITEM_SHARE_ALL, DIFFERENT, 1},
        {"a number and an address more", "N:Schmidt;Paul\r\nTEL:+49170100\r\n",
         "N:Schmidt;Paul\r\nTEL:+49170100\r\nTEL;HOME:+4930555\r\nEMAIL:p@s.example\r\n", EXACT,
         SYNCITEM_SHARE_SOME, EXACT | OWN, 1},
        {"the same address only", "N:Lee;Ann\r\nEMAIL:home@lee.example\r\n",
         "N:Lee;Anna\r\nTEL:+4940\r\nEMAIL:HOME@lee.example\r\n", DIFFERENT, SYNCITEM_SHARE_SOME, DIFFERENT, 0},
        {"another person", "N:Schmidt;Paul\r\nTEL:+49170100\r\n", "N:Braun;Eva\r\nTEL:+49171777\r\n",
         DIFFERENT, SYNCITEM_SHARE_NONE, DIFFERENT, 0},
        {"the same name, no numbers", "N:Smith;John\r\n", "N:Smith;John\r\nEMAIL:j@s.example\r\n", EXACT,
         SYNCITEM_SHARE_NONE, EXACT, 1},
        {"the same name and mobile", "N:Smith;John\r\nTEL;CELL:111\r\n", "N:Smith;John\r\nTEL:111\r\n", EXACT,
         SYNCITEM_SHARE_ALL, EXACT | OWN, 1},
        {"the same name and a landline", "N:Smith;John\r\nTEL;HOME:111\r\n", "N:Smith;John\r\nTEL:111\r\n", EXACT,
         SYNCITEM_SHARE_ALL, EXACT, 1},
        {"an initial and one e-mail", "N:Smith;John\r\nEMAIL:j@s.example\r\n", "N:Smith;J.\r\nEMAIL:J@S.example\r\n",
         RELAXED, SYNCITEM_SHARE_ALL, RELAXED | OWN, 1},
        {"an initial and a landline", "N:Smith;John\r\nTEL;HOME:111\r\n", "N:Smith;J.\r\nTEL;HOME:111\r\n",
         RELAXED, SYNCITEM_SHARE_ALL, DIFFERENT, 1},
        {"no names at all", "TEL:1\r\n", "TEL:2\r\n", EXACT, SYNCITEM_SHARE_NONE, DIFFERENT, 0},
    };
    for (const Row &r : rows) {
        for (int swap = 0; swap < 2; ++swap) {
            // Here the bodies are wrapped on the spot, and each pass parses both cards anew with
            // no store.
            Item x(vcard(swap ? r.b : r.a)), y(vcard(swap ? r.a : r.b));
            SyncItem *p = SyncItem_new("vCard", x.af), *q = SyncItem_new("vCard", y.af);
            // Cleared so the next check shows that nameMatch, shared and agree print nothing;
            // weigh and match are called only after that check and may print.
            log.clear();
            EXPECT_EQ(SyncItem_nameMatch(p, q), r.names) << r.what << (swap ? ", swapped" : "");
            EXPECT_EQ(SyncItem_shared(p, q), r.shared) << r.what << (swap ? ", swapped" : "");
            EXPECT_EQ(SyncItem_agree(p, q), r.agree) << r.what << (swap ? ", swapped" : "");
            EXPECT_EQ(log, "") << r.what;
            EXPECT_EQ(SyncItem_weigh(p, q), r.weigh) << r.what << (swap ? ", swapped" : "");
            // Worked from the rows: RELAXED|OWN weighs to a RELAXED match, EXACT|OWN to EXACT, and
            // DIFFERENT stays DIFFERENT.
            EXPECT_EQ(SyncItem_match(p, q), r.weigh & ~OWN) << r.what << (swap ? ", swapped" : "");
            SyncItem_delete(p);
            SyncItem_delete(q);
        }
    }
    Item e(vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nDTSTART:20240102T120000\r\nEND:VEVENT\r\n"));
    SyncItem *ev = SyncItem_new("vCalendar", e.af);
    // A calendar entry has no name to match, even against itself.
    EXPECT_EQ(SyncItem_nameMatch(ev, ev), SYNCITEM_DIFFERENT) << "an entry has no name";
    // A null item matches no name and shares nothing.
    EXPECT_EQ(SyncItem_nameMatch(nullptr, ev), SYNCITEM_DIFFERENT);
    EXPECT_EQ(SyncItem_shared(nullptr, ev), SYNCITEM_SHARE_NONE);
    // agree answers 1 for an entry compared with itself even though its name match is different.
    EXPECT_EQ(SyncItem_agree(ev, ev), 1) << "the same entry";
    SyncItem_delete(ev);
}

// A number another contact of its own side holds too tells no one's own
// (a household's line a SIM holds untyped), marked so once the side is
// counted; and two cards that share nothing are never the same, whatever
// room their stores have.
TEST_F(Quiet, WhatANumberSaysDependsOnWhoElseHoldsIt) {
    // simRows describes a store with one name text of 18 and one number of the NOLOC and VOICE
    // kind; mailRows one with given and middle lengths of 20 and an e-mail of 60, with no row for
    // numbers.
    VcfFieldInfo simRows[2] = {{VCARD_N, 0, {18}}, {VCARD_TEL, VCARD_NOLOC | VCARD_VOICE, {20}}};
    VcfFieldInfo mailRows[2] = {{VCARD_N, 0, {0, 20, 20}}, {VCARD_EMAIL, VCARD_INTERNET, {60}}};
    const VcfFieldList sim = {simRows, 2}, mailOnly = {mailRows, 2};
    struct Row {
        const char *what, *a, *b;
        const VcfFieldList *aStore, *bStore;
        // The number each item's own side is told it holds elsewhere, set on that item before
        // weighing.
        const char *sharedOnA, *sharedOnB; // a number the item's side holds elsewhere too
        int weigh;
    };
    const int RELAXED = SYNCITEM_RELAXED, EXACT = SYNCITEM_EXACT, OWN = SYNCITEM_OWN;
    // The first row weighs relaxed with OWN because the number is taken as the contact's own;
    // marking +4930123 on either side, as the next two rows do, turns the same pair different. A
    // marked number between the same names stays exact, and a marked number the cards do not hold
    // changes nothing.
    const Row rows[] = {
        {"Other against the SIM's number", "N:Frank;Johann\r\nTEL;VOICE:+4930123\r\n", "N:J. Frank\r\nTEL:+4930123\r\n",
         nullptr, &sim, "", "", RELAXED | OWN},
        {"... which another SIM entry holds too", "N:Frank;Johann\r\nTEL;VOICE:+4930123\r\n",
         "N:J. Frank\r\nTEL:+4930123\r\n", nullptr, &sim, "", "+4930123", SYNCITEM_DIFFERENT},
        {"... or another PIM contact", "N:Frank;Johann\r\nTEL;VOICE:+4930123\r\n", "N:J. Frank\r\nTEL:+4930123\r\n",
         nullptr, &sim, "+4930123", "", SYNCITEM_DIFFERENT},
        {"a mobile two contacts of one side hold", "N:Frank;Johann\r\nTEL;CELL:+49170123\r\n",
         "N:Frank;J.\r\nTEL;CELL:+49170123\r\n", nullptr, nullptr, "+49170123", "", SYNCITEM_DIFFERENT},
        {"the same name sharing it: no own, no contradiction", "N:Frank;Johann\r\nTEL;CELL:+49170123\r\n",
         "N:Frank;Johann\r\nTEL;CELL:+49170123\r\n", nullptr, nullptr, "+49170123", "", EXACT},
        {"namesakes whose own mobiles a side shares: no contradiction",
         "N:Frank;Johann\r\nTEL;CELL:+49170123\r\n", "N:Frank;Johann\r\nTEL;CELL:+49170999\r\n", nullptr, nullptr,
         "+49170123", "", EXACT},
        {"a number not held changes nothing", "N:Frank;Johann\r\nTEL;CELL:+49170123\r\n",
         "N:Frank;J.\r\nTEL;CELL:+49170123\r\n", nullptr, nullptr, "+49170999", "", RELAXED | OWN},
        {"no names, nothing in common, stores without room for a kind", "EMAIL:a@x.example\r\n",
         "TEL:+4930999\r\n", &mailOnly, &sim, "", "", SYNCITEM_DIFFERENT},
        {"no names, the one address a store holds", "EMAIL:a@x.example\r\nTEL;CELL:+49170123\r\n",
         "EMAIL:a@x.example\r\n", nullptr, &mailOnly, "", "", EXACT | OWN},
    };
    for (const Row &r : rows)
        for (int swap = 0; swap < 2; ++swap) {
            // The inputs are not swapped: each row is parsed anew per pass and only weigh's
            // argument order changes, so weigh must give the same answer in both orders.
            Item x(vcard(r.a)), y(vcard(r.b));
            SyncItem *p = SyncItem_newIn("vCard", x.af, r.aStore), *q = SyncItem_newIn("vCard", y.af, r.bStore);
            // Told before weighing, since the mark changes what weigh makes of a number both items
            // hold.
            SyncItem_shareNumber(p, r.sharedOnA);
            SyncItem_shareNumber(q, r.sharedOnB);
            EXPECT_EQ(swap ? SyncItem_weigh(q, p) : SyncItem_weigh(p, q), r.weigh) << r.what << (swap ? ", swapped" : "");
            SyncItem_delete(p);
            SyncItem_delete(q);
        }
    // Numbers are listed in the card's order and kept as written, with the blank in "+49 170".
    Item x(vcard("N:Frank;Johann\r\nTEL;CELL:+49 170\r\nTEL:123\r\n"));
    SyncItem *p = SyncItem_new("vCard", x.af);
    ASSERT_EQ(SyncItem_numberCount(p), 2);
    EXPECT_STREQ(SyncItem_number(p, 0), "+49 170");
    EXPECT_STREQ(SyncItem_number(p, 1), "123");
    // An index past the last number answers null.
    EXPECT_EQ(SyncItem_number(p, 2), nullptr);
    // A null item and a null number are both passed; the test requires only that these calls
    // return.
    SyncItem_shareNumber(nullptr, "123");
    SyncItem_shareNumber(p, nullptr);
    SyncItem_delete(p);
}

// Names nothing tells apart: alike by a relaxed rule, sharing a number that
// is no one's own (a household's line), not contradicted by an own number
// each holds. What the pairing may still go by for a copy left over; where
// weigh says alike, the same answer.
TEST_F(Quiet, NamesNothingTellsApartAreLooselyAlike) {
    // The same SIM-like store as in the previous test, given here only to b's item.
    VcfFieldInfo simRows[2] = {{VCARD_N, 0, {18}}, {VCARD_TEL, VCARD_NOLOC | VCARD_VOICE, {20}}};
    const VcfFieldList sim = {simRows, 2};
    struct Row {
        const char *what, *a, *b;
        const VcfFieldList *bStore;
        const char *shared; // a number each side holds elsewhere too
        int loose;
    };
    const int RELAXED = SYNCITEM_RELAXED, EXACT = SYNCITEM_EXACT, OWN = SYNCITEM_OWN;
    // weighLoose may call a pair relaxed where weigh says different: the SIM's cut copy sharing a
    // marked household line is loosely alike, but the same copy with another number is different.
    // Own mobiles that differ, another given name, or no name at all keep a pair different even
    // with the line shared; where weigh already finds the pair alike, weighLoose gives the same
    // answer.
    const Row rows[] = {
        {"the SIM's cut copy sharing the household's line", "N:Muellerr;Hans-Peter\r\nTEL;HOME:+4930555300\r\n",
         "N:Hans-Peter Mueller\r\nTEL:+4930555300\r\n", &sim, "+4930555300", RELAXED},
        {"... sharing no number", "N:Muellerr;Hans-Peter\r\nTEL;HOME:+4930555300\r\n",
         "N:Hans-Peter Mueller\r\nTEL:+4930555399\r\n", &sim, "", SYNCITEM_DIFFERENT},
        {"an initial sharing a line, each with an own mobile",
         "N:Novak;Jan\r\nTEL;CELL:+49171100\r\nTEL;HOME:+4930777\r\n",
         "N:Novak;J.\r\nTEL;CELL:+49171200\r\nTEL;HOME:+4930777\r\n", nullptr, "+4930777", SYNCITEM_DIFFERENT},
        {"... one of them with an own mobile", "N:Novak;Jan\r\nTEL;CELL:+49171100\r\nTEL;HOME:+4930777\r\n",
         "N:Novak;J.\r\nTEL;HOME:+4930777\r\n", nullptr, "+4930777", RELAXED},
        {"another given name sharing the line", "N:Novak;Jan\r\nTEL;HOME:+4930777\r\n",
         "N:Novak;Jana\r\nTEL;HOME:+4930777\r\n", nullptr, "+4930777", SYNCITEM_DIFFERENT},
        {"no name sharing the line", "N:Novak;Jan\r\nTEL;HOME:+4930777\r\n", "TEL;HOME:+4930777\r\n", nullptr,
         "+4930777", SYNCITEM_DIFFERENT},
        {"the same name: as weigh", "N:Novak;Jan\r\nTEL;HOME:+4930777\r\n", "N:Novak;Jan\r\nTEL:+4930777\r\n",
         nullptr, "+4930777", EXACT},
        {"an initial and its own mobile: as weigh", "N:Novak;Jan\r\nTEL;CELL:+49171100\r\n",
         "N:Novak;J.\r\nTEL;CELL:+49171100\r\n", nullptr, "", RELAXED | OWN},
    };
    for (const Row &r : rows)
        for (int swap = 0; swap < 2; ++swap) {
            Item x(vcard(r.a)), y(vcard(r.b));
            // p is read without a store, q with the row's store, and both sides are told the same
            // number.
            SyncItem *p = SyncItem_newIn("vCard", x.af, nullptr), *q = SyncItem_newIn("vCard", y.af, r.bStore);
            SyncItem_shareNumber(p, r.shared);
            SyncItem_shareNumber(q, r.shared);
            // As in the previous test, the pass only reverses the argument order of weighLoose.
            EXPECT_EQ(swap ? SyncItem_weighLoose(q, p) : SyncItem_weighLoose(p, q), r.loose)
                << r.what << (swap ? ", swapped" : "");
            const int weigh = SyncItem_weigh(p, q);
            // Worked from the rows: the cut copy sharing the line is loosely RELAXED but weighs
            // DIFFERENT; for every other row weigh equals the loose answer.
            EXPECT_EQ(weigh, r.loose == RELAXED ? SYNCITEM_DIFFERENT : r.loose) << r.what;
            SyncItem_delete(p);
            SyncItem_delete(q);
        }
}

TEST_F(Quiet, CalendarEqualityTable) {
    // The reference event; each case changes one thing against it, such as the start day or the
    // room.
    std::string ev = "BEGIN:VEVENT\r\nSUMMARY:Team meeting\r\nDESCRIPTION:Room 4\r\n"
                     "DTSTART:20040506T100000Z\r\nDTEND:20040506T110000Z\r\nEND:VEVENT\r\n";
    // The first case's second side has blanks around DTSTART, lower-case letters in DTEND, and a
    // quoted-printable summary, and must still be the same event. A single trailing Z on a date is
    // ignored, on events and on a to-do's due date, but a double Z is not. The last three are
    // nesting errors of the kind ItemRead_calendar rejects: "an event outside a calendar" is
    // different even from an identical text.
    std::vector<Case> cases = {
        {"same event, other order and case", vcal(ev),
         vcal("BEGIN:VEVENT\r\nDTEND:20040506t110000z\r\nDTSTART: 20040506T100000Z \r\n"
              "DESCRIPTION:ROOM 4\r\nSUMMARY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:team =4Deeting\r\nEND:VEVENT\r\n"),
         0},
        {"other start", vcal(ev),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Team meeting\r\nDESCRIPTION:Room 4\r\nDTSTART:20040507T100000Z\r\n"
              "DTEND:20040506T110000Z\r\nEND:VEVENT\r\n"),
         1},
        {"other description", vcal(ev),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Team meeting\r\nDESCRIPTION:Room 5\r\nDTSTART:20040506T100000Z\r\n"
              "DTEND:20040506T110000Z\r\nEND:VEVENT\r\n"),
         1},
        {"no end and an empty end", vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nDTSTART:20040506T120000\r\nEND:VEVENT\r\n"),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nDTSTART:20040506T120000\r\nDTEND:\r\nEND:VEVENT\r\n"), 0},
        // One PIM writes its local times with a "Z", the other without.
        {"one trailing Z on either date", vcal(ev),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Team meeting\r\nDESCRIPTION:Room 4\r\n"
              "DTSTART:20040506T100000\r\nDTEND:20040506T110000\r\nEND:VEVENT\r\n"),
         0},
        {"a to-do's due date with and without Z",
         vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDUE:20040531T090000Z\r\nEND:VTODO\r\n"),
         vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDUE:20040531T090000\r\nEND:VTODO\r\n"), 0},
        {"only one Z is ignored", vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDUE:20040531T090000ZZ\r\nEND:VTODO\r\n"),
         vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDUE:20040531T090000\r\nEND:VTODO\r\n"), 1},
        {"to-dos compare their due dates", vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDUE:20040531\r\nEND:VTODO\r\n"),
         vcal("BEGIN:VTODO\r\nDUE:20040531\r\nSUMMARY:TAXES\r\nEND:VTODO\r\n"), 0},
        {"a to-do is no event", vcal("BEGIN:VTODO\r\nSUMMARY:Lunch\r\nEND:VTODO\r\n"),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"), 1},
        {"neither event nor to-do", vcal("SUMMARY:Lunch\r\n"), vcal("SUMMARY:Lunch\r\n"), 1},
        {"an event outside a calendar", "BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n", 1},
        {"an event inside an event",
         vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VEVENT\r\n"),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"), 1},
        {"an end that closes the wrong entry", vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VTODO\r\n"),
         vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"), 1},
    };
    // Calendar cases judged the same must share a key too.
    runTable("vCalendar", cases);
}

// An empty value does not end the reading: entries that differ only after
// it stay different.
TEST_F(Quiet, CalendarReadsPastAnEmptyValue) {
    SyncDataItf *itf = comparer("vCalendar");
    Item a(vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nLOCATION:\r\nDTSTART:20040506\r\nEND:VEVENT\r\n"));
    Item b(vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nLOCATION:\r\nDTSTART:20040507\r\nEND:VEVENT\r\n"));
    // c holds a's properties with LOCATION and SUMMARY swapped, so it differs from a only in
    // order.
    Item c(vcal("BEGIN:VEVENT\r\nLOCATION:\r\nSUMMARY:Lunch\r\nDTSTART:20040506\r\nEND:VEVENT\r\n"));
    // The two items differ only in the start date, which comes after the empty LOCATION value; an
    // answer of 1 shows the reading went on past it.
    EXPECT_EQ(SyncDataItf_compare(itf, a.af, b.af), 1);
    EXPECT_EQ(SyncDataItf_compare(itf, a.af, c.af), 0);
    // The comparer prints while it works; an equal vCalendar comparison leaves this line in the
    // captured log.
    EXPECT_NE(log.find("Compare OK, Equal\n"), std::string::npos);
}

TEST_F(Quiet, ComparerTableAndBadArguments) {
    SyncDataItf *card = comparer("vCard"), *cal = comparer("vCalendar");
    // Lookup ignores case, so each name in capitals gives back the very same table pointer.
    EXPECT_EQ(comparer("VCARD"), card);
    EXPECT_EQ(comparer("VCALENDAR"), cal);
    EXPECT_NE(card, cal);
    SyncDataItf *itf = nullptr;
    // A trailing blank, an empty name and type names outside the table all answer ERR_NOTSUPP.
    for (const char *bad : {"vTodo", "vEvent", "", "vCard ", "Unknown"})
        EXPECT_EQ(SyncDataUtil_getItf(bad, &itf), ERR_NOTSUPP) << bad;
    // SyncDataUtil_getItf checks itf before the name, so a null itf gives ERR_ARG whatever the
    // name, while a null name with a valid itf gives ERR_NOTSUPP.
    EXPECT_EQ(SyncDataUtil_getItf(nullptr, &itf), ERR_NOTSUPP);
    EXPECT_EQ(SyncDataUtil_getItf("vCard", nullptr), ERR_ARG);

    Item a(vcard("N:Smith;John\r\n"));
    // A null file on either side of the contact comparer answers 1, and it prints nothing.
    EXPECT_EQ(SyncDataItf_compare(card, a.af, nullptr), 1);
    EXPECT_EQ(SyncDataItf_compare(card, nullptr, a.af), 1);
    log.clear();
    // Log cleared so the next check sees only the calendar comparer's two lines for its null
    // argument.
    EXPECT_EQ(SyncDataItf_compare(cal, nullptr, a.af), 1);
    EXPECT_EQ(log, "VCalSyncData Compare :\nBad Parameter: Not Equal\n");
    // An unknown type name or a null file yields no parsed item.
    EXPECT_EQ(SyncItem_new("vTodo", a.af), nullptr);
    EXPECT_EQ(SyncItem_new("vCard", nullptr), nullptr);
    // Two null items compare as different, not as equal.
    EXPECT_EQ(SyncItem_compare(nullptr, nullptr), 1);

    // A contact of one type never equals an entry of the other.
    Item e(vcal("BEGIN:VEVENT\r\nSUMMARY:Smith\r\nEND:VEVENT\r\n"));
    SyncItem *p = SyncItem_new("vCard", a.af), *q = SyncItem_new("vCalendar", e.af);
    EXPECT_EQ(SyncItem_compare(p, q), 1);
    SyncItem_delete(p);
    SyncItem_delete(q);
}

TEST_F(Quiet, ContactComparerLogsAndKeepsPositions) {
    SyncDataItf *card = comparer("vCard");
    Item a(vcard("N:Smith;John\r\n")), b(vcard("N:smith;JOHN\r\n"));
    // Both read positions are set away from the start before comparing, to show the comparer puts
    // them back.
    AbsFile_seek(a.af, 7, ABSFILE_SEEK_SET);
    AbsFile_seek(b.af, 3, ABSFILE_SEEK_SET);
    log.clear();
    EXPECT_EQ(SyncDataItf_compare(card, a.af, b.af), 0);
    EXPECT_EQ(AbsFile_tell(a.af), 7);
    EXPECT_EQ(AbsFile_tell(b.af), 3);
    // The exact lines the contact comparer prints for this pair, compared in full.
    EXPECT_EQ(log, "VcfCmp: Smith,John; smith,JOHN\ncompare no count: 0, 0\nVcardCmp: TRUE\n");
}

// The pairing narrows candidates by key: that is only sound when every two
// contacts the comparer calls the same share a key. Contacts drawn from small
// pools of names, phones and e-mails meet every path of the comparison.
TEST_F(Quiet, EqualContactsAlwaysShareAKey) {
    // Eleven families, seven given names, four trailing parts, five phones and three e-mails,
    // matching the moduli used below; the pools hold case, umlaut and hyphen variants so the
    // comparison's name rules get exercised.
    const char *families[] = {"",        "Smith",       "SMITH",  "Smithson",          "M\xc3\xbcller", "Mueller",
                              "Muller-Lee", "R\xc3\xbc" "egg", "Rueegg", "Ruegg", "Fr\xc3\xb6" "e"};
    const char *givens[] = {"", "John", "Jo", "john", "J.", "Hans-Peter", "Hans Peter"};
    const char *others[] = {"", ";Peter", ";;;Jr.", ";;Dr."};
    const char *phones[] = {"TEL;CELL:111", "TEL;HOME:111", "TEL:222", "TEL:+49 30", "TEL;VOICE:222"};
    const char *mails[] = {"a@x.org", "A@X.ORG", "b@y.org"};
    // A fixed seed gives the same 200 contacts on every run, so any failure reproduces.
    std::mt19937 rng(7);
    std::vector<std::string> items;
    for (int i = 0; i < 200; ++i) {
        std::string body;
        const char *f = families[rng() % 11], *g = givens[rng() % 7];
        // N is written when family or given name is set, and on half the other draws an empty N,
        // so some cards have no N at all.
        if (*f || *g || rng() % 2) body += std::string("N;CHARSET=UTF-8:") + f + ";" + g + others[rng() % 4] + "\r\n";
        // About one card in five gets an ORG: its family name, or "Acme" when that is empty.
        if (rng() % 5 == 0) body += std::string("ORG:") + (*f ? f : "Acme") + "\r\n";
        // Zero to two phones and zero or one e-mail per card, drawn with repeats allowed.
        for (int n = rng() % 3; n > 0; --n) body += std::string(phones[rng() % 5]) + "\r\n";
        for (int n = rng() % 2; n > 0; --n) body += std::string("EMAIL:") + mails[rng() % 3] + "\r\n";
        items.push_back(vcard(body));
    }
    std::vector<SyncItem *> parsed;
    std::vector<std::set<std::string>> keys;
    for (const std::string &text : items) {
        Item it(text);
        parsed.push_back(SyncItem_new("vCard", it.af));
        keys.emplace_back();
        // Keys are gathered right after parsing each card and kept alongside its parsed item.
        for (int k = 0; k < SyncItem_keyCount(parsed.back()); ++k) keys.back().insert(SyncItem_key(parsed.back(), k));
    }
    int same = 0;
    // Every ordered pair is checked, the diagonal included: 200 by 200 makes 40000 compares.
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = 0; j < items.size(); ++j) {
            // Only pairs called the same (0) are checked for a shared key; different pairs may
            // share keys freely.
            if (SyncItem_compare(parsed[i], parsed[j]) != 0) continue;
            ++same;
            bool shared = false;
            for (const std::string &k : keys[j]) shared |= keys[i].count(k) > 0;
            EXPECT_TRUE(shared) << items[i] << "\n" << items[j];
        }
    // The count includes each pair both ways and each card with itself, so passing shows that at
    // least one pair of distinct cards was found the same and its keys checked.
    EXPECT_GT(same, (int)items.size()); // more than each item with itself
    // Parsed items are freed only after all pairs have been compared.
    for (SyncItem *p : parsed) SyncItem_delete(p);
}
