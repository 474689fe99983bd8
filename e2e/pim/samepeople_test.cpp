// End to end: each person stays one person. Households whose people share a
// family name, a number or an e-mail; fathers and sons; names a phone keeps
// only in part (cut to its field, an initial, '?' for the letters it lacks,
// the whole name in one field, a middle name, title or suffix on one side);
// companies; cards without a name; a name longer than a SIM holds.
// Synchronised between the simulated Outlook and a simulated phone: the IrMC
// phone's own change log (SymbianPlug's interface 51), the Samsung E700's SIM,
// the IrMC phone's SIM (interface 12, through the phone-side client) and a
// plain AT phone's SIM.
// Each row is judged from both stores, read without our client code, after
// the first run, after the user's edit and after a further run that must
// write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "e2e/pim/pimrig.h"
#include "e2e/pim/pimside.h"
#include "pim/common/dbutil.h"
#include "sim/handsetsim.h"
#include "sim/simcs.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/phonesync.h"
#include "sync/phoneclient/testing/rawphone.h"

namespace fs = std::filesystem;

namespace {

enum Phone { IRMC, E700_SIM, IRMC_SIM, AT_SIM };

// The phones by Phone.
const PhoneStore kPhones[] = {
    {"symbian", "SymbianPlug", MSITF_SYNCCLT, "", "", 0},
    {"samsung-e700", "SamsungE700", MSITF_PB, "SM", "UTF-8", 250},
    {"symbian", "SymbianPlug", MSITF_PB, "SM", "IRA", 250},
    {"generic", "", MSITF_PB, "SM", "UCS2", 250},
};

// A person as a store holds them: the N value ("Family;Given" in the PIM and
// on an IrMC phone; on a SIM its one text; none for a company's card), a
// mobile and a home number, an e-mail address, a company and its number, a
// number in Outlook's Other (a SIM keeps the first number only).
struct Person {
    const char *n;
    const char *mobile = "";
    const char *home = "";
    const char *mail = "";
    const char *org = "";
    const char *work = "";
    const char *other = "";
};

// What a user does after the first run: a number changes on the phone (the
// first entry holding it) or in the PIM, the phone-side client's change-log
// database is lost, or the sync map is (its remedy when damaged): the next
// run compares everything again; or a number changes on the phone and then
// the map is lost.
enum EditKind { NO_EDIT, PHONE_NUMBER, PIM_MOBILE, LOGS_LOST, MAP_LOST, PHONE_NUMBER_MAP_LOST };
struct Edit {
    EditKind kind = NO_EDIT;
    const char *from = "", *to = "";
};

struct Row {
    const char *name;
    Phone phone;
    std::vector<Person> pim, phone_; // the phone's in the order it lists them
    Edit edit;
    // Each store after the edit: "the words of the name|the numbers"; the
    // phone's list left empty when it holds what the PIM holds. Before the
    // edit each store holds the same with an edited number as it was.
    std::vector<std::string> pimWants, phoneWants;
    const char *fields = ""; // the IrMC phone's field rows; "": its standard ones
    int policy = SYNC_CONFLICT_SKIP; // the host's answer to a conflict
    const char *open = nullptr;      // a fault not mended yet: the row is skipped, saying which
};

// A row by its name in test output.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

Contact contactOf(const std::string &text) {
    Contact c;
    size_t bar = text.find('|');
    addWords(c.words, text.substr(0, bar));
    std::istringstream numbers(bar == std::string::npos ? "" : text.substr(bar + 1));
    for (std::string n; numbers >> n;) c.numbers.insert(n);
    return c;
}

std::string cardOf(const Person &p) {
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    if (*p.n) card += "N;CHARSET=UTF-8:" + std::string(p.n) + "\r\n";
    if (*p.org) card += "ORG:" + std::string(p.org) + "\r\n";
    if (*p.mobile) card += "TEL;CELL:" + std::string(p.mobile) + "\r\n";
    if (*p.home) card += "TEL;HOME:" + std::string(p.home) + "\r\n";
    if (*p.work) card += "TEL;WORK;VOICE:" + std::string(p.work) + "\r\n";
    if (*p.other) card += "TEL;VOICE:" + std::string(p.other) + "\r\n";
    if (*p.mail) card += "EMAIL;INTERNET:" + std::string(p.mail) + "\r\n";
    return card + "END:VCARD\r\n";
}

// The stores as they were before the edit: an edited number as it was.
std::vector<std::string> beforeEdit(std::vector<std::string> texts, const Edit &e) {
    if (e.kind != PHONE_NUMBER && e.kind != PIM_MOBILE && e.kind != PHONE_NUMBER_MAP_LOST) return texts;
    for (std::string &t : texts)
        for (size_t at; (at = t.find(e.to)) != std::string::npos;) t.replace(at, strlen(e.to), e.from);
    return texts;
}

class SamePeople : public ::testing::TestWithParam<Row>, public StoreRig {
public:
    void SetUp() override { startOn(OUTLOOK, kPhones[row().phone]); }
    void TearDown() override { stopRig(); }
    const Row &row() const { return GetParam(); }

    // The phone's user enters the row's people, in its order.
    void phoneEnters(const std::vector<Person> &people) {
        if (irmc()) {
            if (*row().fields) control(std::string("irmc fields ") + row().fields);
            for (const Person &p : people) irmcPut("-", cardOf(p));
            return;
        }
        std::vector<std::pair<int, std::string>> entries;
        for (const Person &p : people) {
            const char *number = *p.mobile ? p.mobile : *p.home ? p.home : *p.work ? p.work : p.other;
            entries.push_back(
                {(int)entries.size() + 1, RawPhone::entry(number, SimCs_encode(store().cs, *p.n ? p.n : p.org))});
        }
        raw().write(entries);
    }
    void apply(const Edit &e) {
        switch (e.kind) {
        case NO_EDIT: break;
        case PIM_MOBILE: pim->setMobile(pim->idOf(e.from), e.to); break;
        case LOGS_LOST: ASSERT_TRUE(fs::remove(GetPlugDbPath())); break;
        case PHONE_NUMBER_MAP_LOST:
            apply({PHONE_NUMBER, e.from, e.to});
            apply({MAP_LOST});
            break;
        case MAP_LOST:
            for (const char *end : {"", "-wal", "-shm", "-steps"}) fs::remove(home / "Database" / ("sync_map.qdb" + std::string(end)));
            ASSERT_FALSE(fs::exists(home / "Database" / "sync_map.qdb"));
            restartEngine();
            break;
        case PHONE_NUMBER:
            if (irmc()) {
                for (std::string c : irmcCards()) {
                    size_t at = c.find(":" + std::string(e.from) + "\r\n");
                    if (at == std::string::npos) continue;
                    irmcPut(PimRig_luid(c), c.replace(at + 1, strlen(e.from), e.to));
                    return;
                }
                FAIL() << "no card with " << e.from;
            }
            for (const std::string &l : raw().entries()) {
                std::vector<std::string> f = fields(l);
                if (RawPhone_unquote(f.at(1)) != e.from) continue;
                raw().write({{atoi(f.at(0).c_str()), RawPhone::entry(e.to, RawPhone_unquote(f.at(3)))}});
                return;
            }
            FAIL() << "no entry with " << e.from;
        }
    }

    // A SIM's names as its character set has them, read into UTF-8.
    std::vector<Contact> phoneContacts() {
        if (irmc()) return PimRig_cardContacts(irmcCards());
        std::vector<RawPhone::Entry> book = raw().book(false);
        for (RawPhone::Entry &e : book) {
            std::string name;
            EXPECT_TRUE(SimCs_decode(store().cs, e.name, name)) << e.name << " is no name in " << store().cs;
            e.name = name;
        }
        return PimRig_contacts(book);
    }
    static std::vector<Contact> wanted(const std::vector<std::string> &texts) {
        std::vector<Contact> out;
        for (const std::string &t : texts) out.push_back(contactOf(t));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Both stores as the row wants them at this point.
    void judge(const char *when, const std::vector<std::string> &pimWants, const std::vector<std::string> &phoneWants) {
        EXPECT_EQ(pimContacts(), wanted(pimWants)) << "the PIM " << when;
        EXPECT_EQ(phoneContacts(), wanted(phoneWants.empty() ? pimWants : phoneWants)) << "the phone " << when;
    }
};

TEST_P(SamePeople, EachPersonOnceOnEachSide) {
    if (row().open) GTEST_SKIP() << row().open;
    host->policy = row().policy;
    for (const Person &p : row().pim) {
        std::string n = p.n;
        size_t semi = n.find(';');
        std::string id = pim->add(semi == std::string::npos ? "" : n.substr(semi + 1), n.substr(0, semi), p.mobile,
                                  p.home, p.mail);
        if (*p.org || *p.work) pim->setCompany(id, p.org, p.work);
        if (*p.other) static_cast<OutlookSide &>(*pim).set(id, {{"OtherTelephoneNumber", p.other}});
    }
    phoneEnters(row().phone_);
    if (HasFatalFailure()) return;

    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    judge("after the first run", beforeEdit(row().pimWants, row().edit), beforeEdit(row().phoneWants, row().edit));
    if (row().edit.kind != NO_EDIT) {
        apply(row().edit);
        if (HasFatalFailure()) return;
        ASSERT_EQ(sync(), 0) << "the run after the edit";
        if (row().edit.kind == MAP_LOST || row().edit.kind == PHONE_NUMBER_MAP_LOST) {
            EXPECT_NE(mode(), "fast") << "the map was not lost";
        }
        judge("after the edit", row().pimWants, row().phoneWants);
    }

    ASSERT_EQ(sync(), 0) << "a run with nothing to do";
    EXPECT_EQ(pim->writes(), 0) << "the PIM was written to";
    EXPECT_EQ(mask, 0) << "a client was written to";
    if (!irmc()) { EXPECT_EQ(raw().received().find("+CPBW"), std::string::npos); }
    judge("after a run with nothing to do", row().pimWants, row().phoneWants);
}

// The Schmidt household: one home number, a mobile each; Jan and Jana Novak
// share a landline, Chris and Christine Brown a number.
const Person kPaul = {"Schmidt;Paul", "+49170100", "+4930555100"};
const Person kPaula = {"Schmidt;Paula", "+49170200", "+4930555100"};
const Person kJan = {"Novak;Jan", "+49171100", "+4930777"};
const Person kJana = {"Novak;Jana", "+49171200", "+4930777"};
const Person kChris = {"Brown;Chris", "+49172100", "+4940300"};
const Person kChristine = {"Brown;Christine", "+49172200", "+4940300"};
const Person kThomasA = {"Mueller;Thomas", "+49179100"};
const Person kThomasB = {"Mueller;Thomas", "+49179200"};
const Person kThomasC = {"Mueller;Thomas", "+49179300"};
const char *const kThomasAIs = "Thomas Mueller|+49179100";
const char *const kThomasBIs = "Thomas Mueller|+49179200";
const char *const kThomasCIs = "Thomas Mueller|+49179300";
const char *const kPaulIs = "Paul Schmidt|+49170100 +4930555100";
const char *const kPaulaIs = "Paula Schmidt|+49170200 +4930555100";
const char *const kPaulaNow = "Paula Schmidt|+49170209 +4930555100";
const Edit kPaulaMoves = {PHONE_NUMBER, "+49170200", "+49170209"};

const Row kRows[] = {
    // Households: two people, whatever they share.
    {"BothOnBothSidesPhoneListsPaulaFirst", IRMC, {kPaul, kPaula}, {kPaula, kPaul}, kPaulaMoves,
     {kPaulIs, kPaulaNow}},
    {"PaulAndPaulaPhonePaulaThenPaulaEdited", IRMC, {kPaul, kPaula}, {kPaula}, kPaulaMoves, {kPaulIs, kPaulaNow}},
    {"PimPaulPhonePaulaThenHerMobileChanges", IRMC, {kPaul}, {kPaula}, kPaulaMoves, {kPaulIs, kPaulaNow}},
    {"JanAndJanaShareALandline", IRMC, {kJan}, {kJana}, {PHONE_NUMBER, "+49171200", "+49171209"},
     {"Jan Novak|+49171100 +4930777", "Jana Novak|+49171209 +4930777"}},
    {"DanAndDanielaNoNumbersOtherMails", IRMC, {{"Weber;Dan", "", "", "dan@weber.example"}},
     {{"Weber;Daniela", "", "", "daniela@weber.example"}}, {}, {"Dan Weber|", "Daniela Weber|"}},
    {"AnnAndAnnaShareAMail", IRMC, {{"Lee;Ann", "", "", "home@lee.example"}},
     {{"Lee;Anna", "", "", "home@lee.example"}}, {}, {"Ann Lee|", "Anna Lee|"}},
    {"ChrisAndChristinePhoneListsChristineFirstThenChrisEdited", IRMC, {kChris, kChristine}, {kChristine, kChris},
     {PIM_MOBILE, "+49172100", "+49172109"},
     {"Chris Brown|+49172109 +4940300", "Christine Brown|+49172200 +4940300"}},
    {"QuestionMarksAreNoPlainLetters", IRMC, {kPaula}, {{"Schmidt;?????", "+49170300", "+4930555100"}},
     {PHONE_NUMBER, "+49170300", "+49170309"}, {kPaulaIs, "????? Schmidt|+49170309 +4930555100"}},
    {"QuestionMarksStandForLettersThePhoneLacks", IRMC,
     {kPaula, {"Schmidt;\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7", "+49170300", "+4930555100"}},
     {{"Schmidt;?????", "+49170300", "+4930555100"}}, {},
     {kPaulaIs, "\xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7 Schmidt|+49170300 +4930555100"},
     {kPaulaIs, "????? Schmidt|+49170300 +4930555100"}},
    // What a phone keeps of a name still pairs with it.
    {"GivenNameCutToThePhonesField", IRMC, {{"Mueller;Hans-Peter", "+49173100"}}, {{"Mueller;Hans-Pet", "+49173100"}},
     {}, {"Hans-Peter Mueller|+49173100"}, {"Hans-Pet Mueller|+49173100"},
     "N[1=20;2=8]: TEL;CELL:=20 TEL;HOME:=20 EMAIL;INTERNET:=60"},
    {"AnInitial", IRMC, {{"Smith;John", "+49174100"}}, {{"Smith;J.", "+49174100"}}, {}, {"John Smith|+49174100"},
     {"J. Smith|+49174100"}},
    {"ALetterWrittenPlain", IRMC, {{"Nowak;Micha\xc5\x82", "+4822100"}}, {{"Nowak;Michal", "+4822100"}}, {},
     {"Micha\xc5\x82 Nowak|+4822100"}, {"Michal Nowak|+4822100"}},
    {"ALetterStoredAsQuestionMark", IRMC, {{"Nowak;Micha\xc5\x82", "+4822100"}}, {{"Nowak;Micha?", "+4822100"}}, {},
     {"Micha\xc5\x82 Nowak|+4822100"}, {"Micha? Nowak|+4822100"}},
    {"MarksAndCase", IRMC, {{"Bronte;Zo\xc3\xab", "+4930300"}}, {{"BRONTE;ZOE", "+4930300"}}, {},
     {"Zo\xc3\xab Bronte|+4930300"}, {"ZOE BRONTE|+4930300"}},
    {"TheWholeNameInTheGivenNamesField", IRMC, {{"Mueller;Hans", "+49173200"}}, {{";Hans Mueller", "+49173200"}}, {},
     {"Hans Mueller|+49173200"}},
    {"E700SimCutsTheTextThenTheLogsAreLost", E700_SIM, {{"Muellerr;Hans-Peter", "+49173100"}},
     {{"Hans-Peter Mueller", "+49173100"}}, {LOGS_LOST},
     {"Hans-Peter Muellerr|+49173100"}, {"Hans-Peter Mueller|+49173100"}},
    // The E700's text as a write cut it, one letter short of what the phone
    // reports, against the name it was cut from.
    {"E700SimTextCutOneShortThenTheLogsAreLost", E700_SIM, {{"Mueller;Hans-Peter", "+49173100"}},
     {{"Hans-Peter Muelle", "+49173100"}}, {LOGS_LOST}, {"Hans-Peter Mueller|+49173100"},
     {"Hans-Peter Muelle|+49173100"}},
    // A name longer than the SIM holds is cut as the SIM would hold it, the
    // run goes on, and a later comparison pairs the cut entry with it.
    {"ANameLongerThanTheSimHoldsThenTheLogsAreLost", IRMC_SIM,
     {{"Muellerr;Hans-Peter", "+49175100"}, {"Zimmer;Anna", "+49175200"}}, {}, {LOGS_LOST},
     {"Hans-Peter Muellerr|+49175100", "Anna Zimmer|+49175200"},
     {"Muellerr Hans-Pete|+49175100", "Zimmer Anna|+49175200"}},
    // Other people stay two.
    {"EvaIsNotHansMueller", IRMC, {{"Mueller;Eva", "", "+4930100"}}, {{";Hans Mueller", "", "+4930100"}}, {},
     {"Eva Mueller|+4930100", "Hans Mueller|+4930100"}},
    {"RobertIsNotBob", IRMC, {{"Smith;Robert", "", "+4930200"}}, {{"Smith;Bob", "", "+4930200"}}, {},
     {"Robert Smith|+4930200", "Bob Smith|+4930200"}},
    {"JohnIsNotK", IRMC, {{"Smith;John", "+49174100"}}, {{"Smith;K.", "+49174100"}}, {},
     {"John Smith|+49174100", "K. Smith|+49174100"}},
    {"JanIsNotJanaOnTheSim", E700_SIM, {{"Novak;Jan", "", "+4930777"}}, {{"Jana Novak", "+4930777"}}, {},
     {"Jan Novak|+4930777", "Jana Novak|+4930777"}},
    {"JanIsNotJanaOnTheIrmcPhonesSim", IRMC_SIM, {{"Novak;Jan", "", "+4930777"}}, {{"Jana Novak", "+4930777"}},
     {PHONE_NUMBER, "+4930777", "+4930778"}, {"Jan Novak|+4930777", "Jana Novak|+4930778"}},
    // A name that fits more than one person pairs with none; the same name
    // pairs before a name that only may be the same.
    {"AnInitialOfTwoPeoplePairsWithNone", IRMC, {kJan, kJana}, {{"Novak;J.", "", "+4930777"}}, {},
     {"Jan Novak|+49171100 +4930777", "Jana Novak|+49171200 +4930777", "J. Novak|+4930777"}},
    {"TheSameNameBeforeAnInitial", IRMC, {{"Smith;John", "+49174100"}},
     {{"Smith;J.", "+49174100"}, {"Smith;John", "+49174100"}}, {}, {"J. Smith|+49174100", "John Smith|+49174100"}},

    // One person written another way pairs with the person sharing its
    // mobile, also when everything is compared again.
    {"AMiddleNameAgainstTheHyphenedName", IRMC, {{"Mueller;Hans-Peter", "+49173300"}},
     {{"Mueller;Hans;Peter", "+49173300"}}, {MAP_LOST}, {"Hans-Peter Mueller|+49173300"},
     {"Hans Peter Mueller|+49173300"}},
    {"TheE700SimsTextWithABlankForTheHyphen", E700_SIM, {{"Mueller;Hans-Peter", "+49173100"}},
     {{"Hans Peter Mueller", "+49173100"}}, {LOGS_LOST}, {"Hans-Peter Mueller|+49173100"},
     {"Hans Peter Mueller|+49173100"}},
    {"AMiddleNameInTheSimsText", IRMC_SIM, {{"Mueller;Hans", "+49173400"}}, {{"Mueller;Hans;Peter", "+49173400"}},
     {LOGS_LOST}, {"Hans Mueller|+49173400"}, {"Mueller Hans Peter|+49173400"}},
    {"ATitleInTheSimsText", E700_SIM, {{"Lee;Anna", "+49176100"}}, {{"Dr. Anna Lee", "+49176100"}}, {LOGS_LOST},
     {"Anna Lee|+49176100"}, {"Dr. Anna Lee|+49176100"}},
    {"ASuffixInTheSimsText", E700_SIM, {{"Smith;John", "+49174200"}}, {{"John Smith Jr.", "+49174200"}},
     {LOGS_LOST}, {"John Smith|+49174200"}, {"John Smith Jr.|+49174200"}},
    {"ASuffixInNOnOneSide", IRMC, {{"Smith;John", "+49174300"}}, {{"Smith;John;;;Jr.", "+49174300"}}, {MAP_LOST},
     {"John Smith|+49174300"}, {"Smith John Jr.|+49174300"}},
    {"UmlautsAndTheirTwoLetters", IRMC, {{"M\xc3\xbcller;J\xc3\xbcrgen", "+49173500"}},
     {{"Mueller;Juergen", "+49173500"}}, {MAP_LOST}, {"J\xc3\xbcrgen M\xc3\xbcller|+49173500"},
     {"Juergen Mueller|+49173500"}},
    {"ACompoundFamilyName", IRMC, {{"Garcia Lopez;Maria", "+49173600"}}, {{"Garcia;Maria", "+49173600"}},
     {MAP_LOST}, {"Maria Garcia Lopez|+49173600"}, {"Maria Garcia|+49173600"}},
    {"TheFamilyNameFirstOnTheSim", E700_SIM, {{"Mueller;Hans", "+49173700"}}, {{"Mueller Hans", "+49173700"}},
     {PIM_MOBILE, "+49173700", "+49173709"}, {"Hans Mueller|+49173709"}},
    // Two cut copies of one text (Alexander and Alexandra in a given name
    // field of 7 letters), each with its own person's mobile.
    {"TwoCutCopiesEachWithItsOwner", IRMC,
     {{"Berg;Alexander", "+49177100", "+4930300"}, {"Berg;Alexandra", "+49177200", "+4930300"}},
     {{"Berg;Alexand", "+49177200", "+4930300"}, {"Berg;Alexand", "+49177100", "+4930300"}}, {MAP_LOST},
     {"Alexander Berg|+49177100 +4930300", "Alexandra Berg|+49177200 +4930300"},
     {"Alexand Berg|+49177100 +4930300", "Alexand Berg|+49177200 +4930300"},
     "N[1=20;2=7]: TEL;CELL:=20 TEL;HOME:=20 EMAIL;INTERNET:=60"},
    {"EachCutCopyWithTheOneHoldingItsMobileThenOneEdited", IRMC,
     {{"Berg;Christine", "+49171200", "+4930300"}, {"Berg;Christin", "+49171100", "+4930300"}},
     {{"Berg;Christin", "+49171200", "+4930300"}, {"Berg;Christin", "+49171100", "+4930300"}},
     {PHONE_NUMBER, "+49171100", "+49171109"},
     {"Christine Berg|+49171200 +4930300", "Christin Berg|+49171109 +4930300"},
     {"Christin Berg|+49171200 +4930300", "Christin Berg|+49171109 +4930300"},
     "N[1=20;2=8]: TEL;CELL:=20 TEL;HOME:=20 EMAIL;INTERNET:=60"},
    // Cards without a person's name pair with their own copies.
    // Found again after the map is lost, the phone's cards gain the names the PC shows.
    {"CompaniesSharingASwitchboardThenTheMapIsLost", IRMC,
     {{"", "", "", "", "Acme Sales", "+4930999000"}, {"", "", "", "", "Acme Support", "+4930999000"}},
     {{"", "", "", "", "Acme Support", "+4930999000"}, {"", "", "", "", "Acme Sales", "+4930999000"}}, {MAP_LOST},
     {"Acme Sales|+4930999000", "Acme Support|+4930999000"}},
    {"ACompanyOnBothSides", E700_SIM, {{"", "", "", "", "Acme GmbH", "+4930999000"}},
     {{"", "", "", "", "Acme GmbH", "+4930999000"}}, {LOGS_LOST}, {"Acme GmbH|+4930999000"}},
    {"NoNameOnlyAMobileThenTheMapIsLost", IRMC, {{"", "+49178100"}}, {{"", "+49178100"}}, {MAP_LOST},
     {"|+49178100"}},

    // Other people stay two: a relaxed name needs an own number.
    {"FatherAndSonEachWithAMobileThenTheSonsChanges", IRMC, {kPaul}, {{"Schmidt;Paul;;;Jr.", "+49170300", "+4930555100"}},
     {PHONE_NUMBER, "+49170300", "+49170309"}, {kPaulIs, "Paul Schmidt|+49170309 +4930555100"},
     {kPaulIs, "Paul Schmidt Jr.|+49170309 +4930555100"}},
    {"TheSonWithJrInHisFamilyNameThenTheFathersMobileChanges", IRMC,
     {{"Schmidt Jr.;Paul", "+49170300", "+4930555100"}}, {kPaul}, {PHONE_NUMBER, "+49170100", "+49170109"},
     {"Paul Schmidt Jr.|+49170300 +4930555100", "Paul Schmidt|+49170109 +4930555100"}},
    {"ACutNameHoldingAnothersMobileThenItChanges", IRMC, {{"Berg;Christine", "+49171200", "+4930300"}},
     {{"Berg;Christin", "+49171100", "+4930300"}}, {PHONE_NUMBER, "+49171100", "+49171109"},
     {"Christine Berg|+49171200 +4930300", "Christin Berg|+49171109 +4930300"}, {},
     "N[1=20;2=8]: TEL;CELL:=20 TEL;HOME:=20 EMAIL;INTERNET:=60"},
    {"ACompanysCardIsNoPersonThenItsNumberChanges", IRMC, {{"Meyer;Paul", "", "", "", "", "+4930999000"}},
     {{"", "", "", "", "Acme GmbH", "+4930999000"}}, {PHONE_NUMBER, "+4930999000", "+4930999009"},
     {"Paul Meyer|+4930999000", "Acme GmbH|+4930999009"}, {"Paul Meyer|+4930999000", "|+4930999009"}},
    {"FatherAndSonOnTheSimSharingTheHomeLineThenTheFathersMobileChanges", E700_SIM, {kPaul},
     {{"Paul Schmidt Jr.", "", "+4930555100"}}, {PIM_MOBILE, "+49170100", "+49170109"},
     {"Paul Schmidt|+49170109 +4930555100", "Paul Schmidt Jr.|+4930555100"},
     {"Paul Schmidt|+49170109", "Paul Schmidt Jr.|+4930555100"}},

    // Namesakes: the same name, and each holds a mobile of their own the
    // other lacks; equally good candidates for one card: none pairs.
    {"TwoThomasMuellerOnThePcOneOnThePhoneThenThePhonesEdit", IRMC, {kThomasA, kThomasB}, {kThomasC},
     {PHONE_NUMBER, "+49179300", "+49179309"}, {kThomasAIs, kThomasBIs, "Thomas Mueller|+49179309"}},
    {"TwoThomasMuellerOnThePcOneOnThePhoneThenThePcEditsTheFirst", IRMC, {kThomasA, kThomasB}, {kThomasC},
     {PIM_MOBILE, "+49179100", "+49179109"}, {"Thomas Mueller|+49179109", kThomasBIs, kThomasCIs}},
    {"TwoThomasMuellerOnThePcOneWithoutANumberOnThePhone", IRMC, {kThomasA, kThomasB}, {{"Mueller;Thomas"}},
     {MAP_LOST}, {kThomasAIs, kThomasBIs, "Thomas Mueller|"}},
    {"ThomasMuellerWithAnotherMobileOnTheSimThenTheMapIsLost", E700_SIM, {kThomasA}, {{"Thomas Mueller", "+49179300"}},
     {MAP_LOST}, {kThomasAIs, kThomasCIs}},
    {"OneThomasMuellerHoldsThePhonesMobile", IRMC, {kThomasA, kThomasB}, {{"Mueller;Thomas", "+49179200"}},
     {PHONE_NUMBER, "+49179200", "+49179209"}, {kThomasAIs, "Thomas Mueller|+49179209"}},
    // A number in Outlook's Other that the SIM holds without a kind is the
    // person's own, unless another entry of the SIM holds it too.
    {"JFrankWithTheNumberInOtherThenTheMapIsLost", E700_SIM, {{"Frank;Johann", "", "", "", "", "", "+4930123"}},
     {{"J. Frank", "", "", "", "", "", "+4930123"}}, {MAP_LOST}, {"Johann Frank|+4930123"}, {"J. Frank|+4930123"}},
    // Two entries equal byte for byte: another person's name, and the cut
    // copy of a longer name, sharing the household's line (which cannot tell
    // the two apart): each stays one, the cut copy with the longer name.
    {"TwoEqualSimEntriesThenTheMapIsLost", E700_SIM,
     {{"Mueller;Hans-Peter", "", "+4930555300"}, {"Muellerr;Hans-Peter", "", "+4930555300"}}, {}, {MAP_LOST},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Mueller|+4930555300"}},
    {"TheSimsOwnEntryAndTheCutCopyOfALongerNameThenTheMapIsLost", E700_SIM,
     {{"Muellerr;Hans-Peter", "", "+4930555300"}}, {{"Hans-Peter Mueller", "", "+4930555300"}}, {MAP_LOST},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Mueller|+4930555300"}},
    // The E700 client's record of the names it wrote lost with its logs,
    // the entries read as the SIM holds them.
    {"TwoEqualSimEntriesThenThePhonesLogsAreLost", E700_SIM,
     {{"Mueller;Hans-Peter", "", "+4930555300"}, {"Muellerr;Hans-Peter", "", "+4930555300"}}, {}, {LOGS_LOST},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Mueller|+4930555300"}},
    {"TheSimsOwnEntryAndTheCutCopyOfALongerNameThenThePhonesLogsAreLost", E700_SIM,
     {{"Muellerr;Hans-Peter", "", "+4930555300"}}, {{"Hans-Peter Mueller", "", "+4930555300"}}, {LOGS_LOST},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Hans-Peter Mueller|+4930555300", "Hans-Peter Mueller|+4930555300"}},
    {"TwoEqualEntriesOnTheIrmcPhonesSimThenTheMapIsLost", IRMC_SIM,
     {{"Muellerr;Hans-Pete", "", "+4930555300"}, {"Muellerr;Hans-Peter", "", "+4930555300"}}, {}, {MAP_LOST},
     {"Hans-Pete Muellerr|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Muellerr Hans-Pete|+4930555300", "Muellerr Hans-Pete|+4930555300"}},
    {"TwoEqualEntriesOnAnAtSimThenTheMapIsLost", AT_SIM,
     {{"Muellerr;Hans-Pete", "", "+4930555300"}, {"Muellerr;Hans-Peter", "", "+4930555300"}}, {}, {MAP_LOST},
     {"Hans-Pete Muellerr|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Muellerr Hans-Pete|+4930555300", "Muellerr Hans-Pete|+4930555300"}},
    {"TheIrmcPhonesSimsOwnEntryAndTheCutCopyOfALongerNameThenTheMapIsLost", IRMC_SIM,
     {{"Muellerr;Hans-Peter", "", "+4930555300"}}, {{"Muellerr;Hans-Pete", "", "+4930555300"}}, {MAP_LOST},
     {"Hans-Pete Muellerr|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Muellerr Hans-Pete|+4930555300", "Muellerr Hans-Pete|+4930555300"}},
    {"AnAtSimsOwnEntryAndTheCutCopyOfALongerNameThenTheMapIsLost", AT_SIM,
     {{"Muellerr;Hans-Peter", "", "+4930555300"}}, {{"Muellerr;Hans-Pete", "", "+4930555300"}}, {MAP_LOST},
     {"Hans-Pete Muellerr|+4930555300", "Hans-Peter Muellerr|+4930555300"},
     {"Muellerr Hans-Pete|+4930555300", "Muellerr Hans-Pete|+4930555300"}},
    // Found again after the map is lost, one person holds a landline on
    // each side (a landline says nothing of who it is): the run's policy
    // says which stays, asked once; a skipped one stays on each side as it
    // is. (A mobile changed so is a contradiction: two people.)
    {"PaulsHomeNumberChangedOnThePhoneThenTheMapIsLostThePhoneWins", IRMC, {kPaul}, {},
     {PHONE_NUMBER_MAP_LOST, "+4930555100", "+4930555109"}, {"Paul Schmidt|+49170100 +4930555109"}, {}, "",
     SYNC_CONFLICT_REMOTE},
    {"PaulsHomeNumberChangedOnThePhoneThenTheMapIsLostThePcWins", IRMC, {kPaul}, {},
     {PHONE_NUMBER_MAP_LOST, "+4930555100", "+4930555109"}, {kPaulIs}, {}, "", SYNC_CONFLICT_LOCAL},
    {"PaulsHomeNumberChangedOnThePhoneThenTheMapIsLostSkipped", IRMC, {kPaul}, {},
     {PHONE_NUMBER_MAP_LOST, "+4930555100", "+4930555109"}, {kPaulIs}, {"Paul Schmidt|+49170100 +4930555109"}},
    // What only one side holds goes to the other: the phone's e-mail and
    // work number, a home number the PC's user had not typed.
    {"WhatOneSideHoldsAloneGoesOverWhenThePairIsFoundAgain", IRMC,
     {{"Schmidt;Paul", "+49170100", "+4930555100"}}, {{"Schmidt;Paul", "+49170100", "", "paul@schmidt.example", "",
     "+4930999000"}}, {MAP_LOST}, {"Paul Schmidt|+49170100 +4930555100 +4930999000"}},
    {"JFrankWithANumberAnotherSimEntryHolds", E700_SIM, {{"Frank;Johann", "", "", "", "", "", "+4930123"}},
     {{"J. Frank", "", "", "", "", "", "+4930123"}, {"Eva Kern", "", "", "", "", "", "+4930123"}}, {},
     {"Johann Frank|+4930123", "J. Frank|+4930123", "Eva Kern|+4930123"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, SamePeople, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

} // namespace
