// End to end: an edit carries what was edited. A contact synchronised
// between the simulated Outlook (or Notes) and a phone's store, then edited
// on one side or on both: the other side takes what changed since the two
// last agreed, field by field, and keeps what the edited store cannot hold
// (a SIM's one name text and one number, no e-mail or address) or holds in
// its own form (a name as one text, family name first, cut, upper case, '?'
// for letters its set lacks); only a field both sides changed is the
// conflict policy's. The stores: the Samsung
// E700's SIM and phone memory, the IrMC phone's own change log (SymbianPlug's
// interface 51) and its SIM, and a plain AT phone's SIM (GsmAtBase's own
// store). Each row is judged from both stores, read without our client
// code, after the run that carries the edit and again after a run that must
// write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/syncclt.h"
#include "e2e/pim/pimrig.h"
#include "e2e/pim/pimside.h"
#include "pim/common/dbutil.h"
#include "platform/db/qeldb.h"
#include "sim/handsetsim.h"
#include "sim/simcs.h"
#include "sim/testrawhost.h"
#include "sync/phoneclient/qelsyncclt.h"
#include "sync/phoneclient/testing/rawphone.h"

namespace fs = std::filesystem;

namespace {

enum Store { E700_SIM, E700_PHONE, IRMC, IRMC_SIM, AT_SIM };

// The stores by Store.
const PhoneStore kStores[] = {
    {"samsung-e700", "SamsungE700", MSITF_PB, "SM", "UTF-8", 250},
    {"samsung-e700", "SamsungE700", MSITF_CARD, "ME", "UTF-8", 500},
    {"symbian", "SymbianPlug", MSITF_SYNCCLT, "", "", 0},
    {"symbian", "SymbianPlug", MSITF_PB, "SM", "UCS2", 250},
    {"generic", "", MSITF_PB, "SM", "UCS2", 250},
};

// A contact or a phone's entry as "Key=value" items joined by '|': the
// Outlook members by short names; a SIM entry's Name and Tel; the E700
// phone memory's Name, Mobile, Home, Work, Fax, Other and Mail; an IrMC
// card's properties with their parameters (TEL;CELL=...). Items of one
// text are compared as a set; a member not named is empty. A phone's card
// keeps its lines in their order when the phone's user edits one (a TEL
// that names no kind is filed by where it stands among the others).
using Items = std::vector<std::string>;

Items itemsOf(const std::string &text, bool inOrder = false) {
    Items out;
    std::string cur;
    for (char c : text + "|") {
        if (c != '|') {
            cur += c;
        } else if (!cur.empty()) {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!inOrder) std::sort(out.begin(), out.end());
    return out;
}

std::string keyOf(const std::string &item) { return item.substr(0, item.find('=')); }
std::string valueOf(const std::string &item) {
    size_t eq = item.find('=');
    return eq == std::string::npos ? "" : item.substr(eq + 1);
}

std::string joined(const Items &items) {
    std::string out;
    for (const std::string &i : items) out += (out.empty() ? "" : "|") + i;
    return out;
}

// Sorted entries, each its items in order.
std::vector<std::string> canonical(const std::vector<std::string> &texts) {
    std::vector<std::string> out;
    for (const std::string &t : texts) out.push_back(joined(itemsOf(t)));
    std::sort(out.begin(), out.end());
    return out;
}

// A contact's members by short names, as Outlook and Notes name them (""
// where the PIM has none; the Person form keeps the family name in
// "FirstName").
struct Member {
    const char *key, *outlook, *notes;
};
const Member kMembers[] = {
    {"First", "FirstName", "LastName"},
    {"Last", "LastName", "FirstName"},
    {"Company", "CompanyName", "CompanyName"},
    {"Mobile", "MobileTelephoneNumber", "CellPhoneNumber"},
    {"Home", "HomeTelephoneNumber", "PhoneNumber"},
    {"Business", "BusinessTelephoneNumber", "OfficePhoneNumber"},
    {"Other", "OtherTelephoneNumber", ""},
    {"Mail", "Email1Address", "MailAddress"},
    {"Street", "HomeAddressStreet", "StreetAddress"},
    {"City", "HomeAddressCity", "City"},
};

// The E700 phone memory's fields after the index, as +CPBR answers them.
const std::pair<const char *, int> kE700Fields[] = {{"Mobile", 1}, {"Name", 3},  {"Home", 4}, {"Work", 6},
                                                    {"Fax", 8},    {"Other", 10}, {"Mail", 12}};

// What a user does between runs: edits a value on the phone (an IrMC card's
// whole line when from is "KEY=value"; to "" removes that line) or in Outlook
// (the member holding from gets to), deletes the phone's entry that holds
// from and enters to (an entry's items), which the phone gives the place
// just emptied, deletes the PIM's contact that holds from, or a new PC
// syncs with the phone: an empty Outlook, no map and no logs; or a PIM the
// suite never saw syncs with it on this PC: no map, and of the logs only
// the phone-side client's.
enum Act { PHONE_EDIT, PC_EDIT, PHONE_REPLACE, PC_DELETE, NEW_PC, NEW_PIM };
struct Edit {
    Act act;
    const char *from = "", *to = "";
    double after = 60; // seconds the PIM's clock has gone on since the run before
};

struct Row {
    const char *name;
    Store store;
    std::vector<const char *> pc, phone; // what each side holds before the first run
    std::vector<Edit> edits;
    // Each store after the edit's run; the phone's entries as its store's
    // items.
    std::vector<const char *> pcWants, phoneWants;
    int policy = SYNC_CONFLICT_SKIP; // the host's answer to a conflict
    bool notesToo = false;           // the row runs with Notes as well
    // Edits after the quiet run, and each store after the run that follows.
    std::vector<Edit> later = {};
    std::vector<const char *> pcLater = {}, phoneLater = {};
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

using Param = std::tuple<Row, Pim>;

class EditCarry : public ::testing::TestWithParam<Param>, public StoreRig {
public:
    void SetUp() override {
        for (const Member &m : kMembers)
            if (!*member(m) && (uses(row().pc, m.key) || uses(row().pcWants, m.key)))
                GTEST_SKIP() << "the PIM has no member " << m.key;
        startOn(std::get<1>(GetParam()), kStores[row().store]);
    }
    void TearDown() override {
        if (pim) stopRig(); // a row the PIM cannot hold never started
    }
    const Row &row() const { return std::get<0>(GetParam()); }
    const char *member(const Member &m) const { return std::get<1>(GetParam()) == OUTLOOK ? m.outlook : m.notes; }
    static bool uses(const std::vector<const char *> &texts, const char *key) {
        for (const char *t : texts)
            for (const std::string &i : itemsOf(t))
                if (keyOf(i) == key) return true;
        return false;
    }
    std::string memberOf(const std::string &key) const {
        for (const Member &m : kMembers)
            if (key == m.key) return member(m);
        ADD_FAILURE() << "no member " << key;
        return key;
    }

    // ---- the PC ----

    void pcAdds(const std::string &text) {
        std::vector<std::pair<std::string, std::string>> props;
        for (const std::string &i : itemsOf(text)) props.push_back({memberOf(keyOf(i)), valueOf(i)});
        pim->addContact(props);
    }
    std::vector<std::string> pcHolds() {
        std::vector<std::string> out;
        for (const std::string &id : pim->ids()) {
            std::string t;
            for (const Member &m : kMembers) {
                std::string v = *member(m) ? pim->get(id, member(m)) : "";
                if (!v.empty()) t += std::string(t.empty() ? "" : "|") + m.key + "=" + v;
            }
            out.push_back(t);
        }
        return canonical(out);
    }
    void pcEdits(const Edit &e) {
        for (const std::string &id : pim->ids())
            for (const Member &m : kMembers)
                if (*member(m) && pim->get(id, member(m)) == e.from) return pim->set(id, {{member(m), e.to}});
        FAIL() << "no contact holds " << e.from;
    }

    // ---- the phone ----

    // An entry's AT body after its index.
    std::string body(const std::string &text) {
        std::map<std::string, std::string> f;
        for (const std::string &i : itemsOf(text)) f[keyOf(i)] = valueOf(i);
        f["Name"] = SimCs_encode(store().cs, f["Name"]);
        if (row().store != E700_PHONE) return RawPhone::entry(f["Tel"], f["Name"]);
        auto num = [&](const char *k) {
            const std::string &n = f[k];
            return "\"" + n + "\"," + (n.empty() ? "255" : n[0] == '+' ? "145" : "129");
        };
        return num("Mobile") + ",\"" + f["Name"] + "\"," + num("Home") + "," + num("Work") + "," + num("Fax") +
               "," + num("Other") + ",\"" + f["Mail"] + "\",\"\"";
    }
    std::string cardOf(const std::string &text) {
        std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
        for (const std::string &i : itemsOf(text, true)) {
            std::string v = valueOf(i);
            bool ascii = std::all_of(v.begin(), v.end(), [](char c) { return (unsigned char)c < 0x80; });
            card += keyOf(i) + (ascii ? "" : ";CHARSET=UTF-8") + ":" + v + "\r\n";
        }
        return card + "END:VCARD\r\n";
    }
    void phoneEnters(const std::vector<const char *> &texts) {
        if (irmc()) {
            for (const char *t : texts) irmcPut("-", cardOf(t));
            return;
        }
        std::vector<std::pair<int, std::string>> entries;
        for (const char *t : texts) entries.push_back({(int)entries.size() + 1, body(t)});
        raw().write(entries);
    }
    // An IrMC card's items: its properties but the card's frame and identity,
    // without the character set the phone was given them in.
    static std::string cardItems(const std::string &card) {
        std::string t;
        std::istringstream lines(card);
        for (std::string l; std::getline(lines, l);) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            size_t colon = l.find(':');
            if (colon == std::string::npos) continue;
            std::string key = l.substr(0, colon), value = l.substr(colon + 1);
            for (const char *cs : {";CHARSET=UTF-8", ";UTF-8"})
                for (size_t at; (at = key.find(cs)) != std::string::npos;) key.erase(at, strlen(cs));
            if (key == "BEGIN" || key == "END" || key == "VERSION" || key == "X-IRMC-LUID" || key == "X_IRMC_LUID" ||
                key == "LUID")
                continue;
            t += (t.empty() ? "" : "|") + key + "=" + value;
        }
        return t;
    }
    // Each entry's items and where it lies (an IrMC card's LUID, an AT slot).
    std::vector<std::pair<std::string, std::string>> phoneEntries() {
        std::vector<std::pair<std::string, std::string>> out;
        if (irmc()) {
            for (const std::string &c : irmcCards()) out.push_back({cardItems(c), PimRig_luid(c)});
            return out;
        }
        for (const std::string &l : raw().entries()) {
            std::vector<std::string> f = fields(l);
            std::string t;
            auto add = [&](const char *key, size_t at) {
                std::string v = at < f.size() ? RawPhone_unquote(f[at]) : "";
                std::string name;
                if (std::string(key) == "Name") {
                    EXPECT_TRUE(SimCs_decode(store().cs, v, name)) << v << " is no name in " << store().cs;
                    v = name;
                }
                if (!v.empty()) t += std::string(t.empty() ? "" : "|") + key + "=" + v;
            };
            if (row().store == E700_PHONE) {
                for (const auto &k : kE700Fields) add(k.first, (size_t)k.second);
            } else {
                add("Name", 3);
                add("Tel", 1);
            }
            out.push_back({t, f.at(0)});
        }
        return out;
    }
    std::vector<std::string> phoneHolds() {
        std::vector<std::string> out;
        for (const auto &e : phoneEntries()) out.push_back(e.first);
        return canonical(out);
    }
    void phoneEdits(const Edit &e) {
        const std::string from = e.from, to = e.to;
        const bool line = from.find('=') != std::string::npos;
        for (const auto &[text, at] : phoneEntries()) {
            Items items = itemsOf(text, true);
            bool hit = false;
            Items now;
            for (const std::string &i : items) {
                if (line ? i == from : valueOf(i) == from) {
                    hit = true;
                    if (line && !to.empty()) now.push_back(to);
                    if (!line) now.push_back(keyOf(i) + "=" + to);
                    continue;
                }
                now.push_back(i);
            }
            if (!hit) continue;
            if (irmc())
                irmcPut(at, cardOf(joined(now)));
            else
                raw().write({{atoi(at.c_str()), body(joined(now))}});
            return;
        }
        FAIL() << "no entry holds " << from;
    }

    void phoneReplaces(const Edit &e) {
        for (const auto &[text, at] : phoneEntries()) {
            for (const std::string &i : itemsOf(text))
                if (valueOf(i) == e.from) {
                    raw().write({{atoi(at.c_str()), ""}});
                    raw().write({{atoi(at.c_str()), body(e.to)}});
                    return;
                }
        }
        FAIL() << "no entry holds " << e.from;
    }

    void apply(const Edit &e) {
        pim->server()->AdvanceClock(e.after);
        switch (e.act) {
        case PHONE_EDIT: phoneEdits(e); break;
        case PHONE_REPLACE: phoneReplaces(e); break;
        case PC_EDIT: pcEdits(e); break;
        case PC_DELETE: ASSERT_TRUE(pim->remove(pim->idOf(e.from))) << e.from; break;
        case NEW_PC:
        case NEW_PIM:
            pim.reset();
            if (std::get<1>(GetParam()) == OUTLOOK)
                pim = std::make_unique<OutlookSide>();
            else
                pim = std::make_unique<NotesSide>();
            if (e.act == NEW_PC) {
                fs::remove_all(home / "Database");
                restartEngine();
                break;
            }
            for (const char *end : {"", "-wal", "-shm", "-steps"})
                fs::remove(home / "Database" / ("sync_map.qdb" + std::string(end)));
            restartEngine();
            forgetThePimsLog();
            break;
        }
    }

    // Drops every table of the logs' database but the phone-side client's
    // (named after its data type) and the identities.
    void forgetThePimsLog() {
        QelDb db;
        ASSERT_EQ(db.open(GetPlugDbPath()), 0);
        std::vector<std::string> drop;
        {
            QelDbStmt st(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
            while (st.step() == 1) {
                const std::string t = st.colText(0);
                if (t.rfind("vCard", 0) != 0 && t != "DIDDB" && t.rfind("sqlite_", 0) != 0) drop.push_back(t);
            }
        }
        ASSERT_FALSE(drop.empty());
        for (const std::string &t : drop) ASSERT_EQ(db.exec("DROP TABLE " + QelDb_quoteIdent(t)), 0) << t;
    }

    void judge(const char *when, const std::vector<const char *> &pcWants,
               const std::vector<const char *> &phoneWants) {
        EXPECT_EQ(pcHolds(), canonical({pcWants.begin(), pcWants.end()})) << "the PIM, " << when;
        EXPECT_EQ(phoneHolds(), canonical({phoneWants.begin(), phoneWants.end()})) << "the phone, " << when;
    }
    // The edits, their run, then a run that must write nothing.
    void editAndRun(const std::vector<Edit> &edits, const std::vector<const char *> &pcWants,
                    const std::vector<const char *> &phoneWants) {
        for (const Edit &e : edits) {
            apply(e);
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(sync(), 0) << "the run after the edit";
        judge("after the edit", pcWants, phoneWants);

        ASSERT_EQ(sync(), 0) << "a run with nothing to do";
        EXPECT_EQ(pim->writes(), 0) << "the PIM was written to";
        EXPECT_EQ(mask, 0) << "a client was written to";
        if (!irmc()) {
            EXPECT_EQ(raw().received().find("+CPBW"), std::string::npos) << "the phone was written to";
        }
        judge("after a quiet run", pcWants, phoneWants);
    }
};

TEST_P(EditCarry, TheEditArrivesAndWhatTheOtherSideHoldsStays) {
    host->policy = row().policy;
    for (const char *c : row().pc) pcAdds(c);
    phoneEnters(row().phone);
    if (HasFatalFailure()) return;
    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    editAndRun(row().edits, row().pcWants, row().phoneWants);
    if (HasFatalFailure() || row().later.empty()) return;
    editAndRun(row().later, row().pcLater, row().phoneLater);
}

// Paul Schmidt as Outlook holds him: three numbers, an e-mail and a home
// address; and what each store holds of him after the first run.
#define PAUL_REST "Mail=paul@schmidt.example|Street=Lindenweg 5|City=Berlin"
const char *const kPaul = "First=Paul|Last=Schmidt|Mobile=+49170100|Home=+4930555100|Business=+4930999000|" PAUL_REST;
const char *const kPaulMoved = "First=Paul|Last=Schmidt|Mobile=+49170111|Home=+4930555100|Business=+4930999000|" PAUL_REST;
#define PAUL_CARD_REST "EMAIL=paul@schmidt.example|ADR;HOME=;;Lindenweg 5;Berlin;;;"
const char *const kPaulOnTheIrmcPhone =
    "N=Schmidt;Paul;;;|TEL;CELL=+49170100|TEL;WORK;VOICE=+4930999000|TEL;HOME;VOICE=+4930555100|" PAUL_CARD_REST;
const Edit kPaulMoves = {PHONE_EDIT, "+49170100", "+49170111"};
const char *const kPaulMovedToHamburg =
    "First=Paul|Last=Schmidt|Mobile=+49170111|Home=+4930555100|Business=+4930999000|"
    "Mail=paul@schmidt.example|Street=Lindenweg 5|City=Hamburg";
const std::vector<Edit> kTwoEdits = {kPaulMoves, {PC_EDIT, "Berlin", "Hamburg"}};
const char *const kHans = "First=Hans|Last=Mueller|Mobile=+49173300";
const char *const kJurgen = "First=Jurgen|Last=Muller|Mobile=+49173400";
const char *const kJurgenAccented = "First=J\xc3\xbcrgen|Last=M\xc3\xbcller|Mobile=+49173400";
const std::vector<Edit> kJurgenGetsAccents = {{PC_EDIT, "Jurgen", "J\xc3\xbcrgen"}, {PC_EDIT, "Muller", "M\xc3\xbcller"}};

const Row kRows[] = {
    // A SIM holds one name text and one number: its edit of the number
    // replaces the number it was given, in that number's slot; the name's
    // fields, the other numbers, the e-mail and the address stay.
    {"TheE700SimsNumberEditReplacesTheMobileOnly", E700_SIM, {kPaul}, {}, {kPaulMoves}, {kPaulMoved},
     {"Name=Paul Schmidt|Tel=+49170111"}},
    {"TheIrmcSimsNumberEditKeepsTheNameItsSuiteWrote", IRMC_SIM, {kPaul}, {}, {kPaulMoves}, {kPaulMoved},
     {"Name=Schmidt;Paul|Tel=+49170111"}},
    {"ASemicolonInAFamilyNameReadsBackIntoItsField", AT_SIM, {"First=Anna|Last=O'Neil; Pat|Mobile=+49171300"}, {},
     {{PHONE_EDIT, "+49171300", "+49171311"}}, {"First=Anna|Last=O'Neil; Pat|Mobile=+49171311"},
     {"Name=O'Neil\\; Pat;Anna|Tel=+49171311"}},
    {"TheE700PhoneMemorysMobileEditKeepsTheNameFields", E700_PHONE, {kPaul}, {}, {kPaulMoves}, {kPaulMoved},
     {"Name=Paul Schmidt|Mobile=+49170111|Home=+4930555100|Work=+4930999000|Mail=paul@schmidt.example"}},
    // A company's contact has no person's name: the phone shows its FileAs.
    {"ACompanyStaysACompanyOnTheE700Sim", E700_SIM,
     {"Company=Acme GmbH|Business=+4930999000|Mail=info@acme.example"}, {},
     {{PHONE_EDIT, "+4930999000", "+4930999111"}}, {"Company=Acme GmbH|Business=+4930999111|Mail=info@acme.example"},
     {"Name=Acme GmbH|Tel=+4930999111"}},
    // A contact naming no person beside Paul: the E700's phone memory gets
    // it named by its company, and Paul after it, in one run.
    {"ACompanyBesidePaulReachesTheE700PhoneMemoryNamedByItsCompany", E700_PHONE,
     {"Company=Acme GmbH|Business=+4930999000", "First=Paul|Last=Schmidt|Mobile=+49170100"}, {}, {},
     {"Company=Acme GmbH|Business=+4930999000", "First=Paul|Last=Schmidt|Mobile=+49170100"},
     {"Name=Acme GmbH|Work=+4930999000", "Name=Paul Schmidt|Mobile=+49170100"}, SYNC_CONFLICT_SKIP, true},
    {"ACompanyStaysACompanyOnTheIrmcPhone", IRMC, {"Company=Acme GmbH|Business=+4930999000|Mobile=+49172000"}, {},
     {{PHONE_EDIT, "+49172000", "+49172011"}}, {"Company=Acme GmbH|Business=+4930999000|Mobile=+49172011"},
     {"N=Acme GmbH|ORG=Acme GmbH|TEL;CELL=+49172011|TEL;WORK;VOICE=+4930999000"}},
    // An IrMC phone's card paired by a name in its own form: the phone's
    // number edit leaves the PC's spelling.
    {"AFamilyNameThePhoneKeepsInPart", IRMC, {"First=Maria|Last=Garcia Lopez|Mobile=+34600100"},
     {"N=Garcia;Maria|TEL;CELL=+34600100"}, {{PHONE_EDIT, "+34600100", "+34600111"}},
     {"First=Maria|Last=Garcia Lopez|Mobile=+34600111"}, {"N=Garcia;Maria|TEL;CELL=+34600111"}},
    {"CapitalsWithoutMarksOnThePhone", IRMC, {"First=Zo\xc3\xab|Last=Bront\xc3\xab|Mobile=+4930300"},
     {"N=BRONTE;ZO\xc3\x8b|TEL;CELL=+4930300"}, {{PHONE_EDIT, "+4930300", "+4930311"}},
     {"First=Zo\xc3\xab|Last=Bront\xc3\xab|Mobile=+4930311"}, {"N=BRONTE;ZO\xc3\x8b|TEL;CELL=+4930311"}},
    {"QuestionMarksForTheLettersThePhoneLacks", IRMC, {"First=Ren\xc3\xa9|Last=C\xc3\xb4t\xc3\xa9|Mobile=+33600100"},
     {"N=C?t?;Ren?|TEL;CELL=+33600100"}, {{PHONE_EDIT, "+33600100", "+33600111"}},
     {"First=Ren\xc3\xa9|Last=C\xc3\xb4t\xc3\xa9|Mobile=+33600111"}, {"N=C?t?;Ren?|TEL;CELL=+33600111"}},
    // A TEL that names its place but no kind is a voice number there: the
    // phone's card, saved by its user without VOICE, its work number first.
    {"NumbersWithoutVoiceEditedOnTheIrmcPhoneKeepTheirSlots", IRMC, {kPaul}, {},
     {{PHONE_EDIT, "TEL;WORK;VOICE=+4930999000", "TEL;WORK=+4930999111"},
      {PHONE_EDIT, "TEL;HOME;VOICE=+4930555100", "TEL;HOME=+4930555100"}},
     {"First=Paul|Last=Schmidt|Mobile=+49170100|Home=+4930555100|Business=+4930999111|" PAUL_REST},
     {"N=Schmidt;Paul;;;|TEL;CELL=+49170100|TEL;WORK=+4930999111|TEL;HOME=+4930555100|" PAUL_CARD_REST}},
    {"AWorkNumberWithoutVoiceOnANewCardIsTheBusinessNumber", IRMC, {}, {"N=Weber;Dan|TEL;WORK=+4940100"}, {},
     {"First=Dan|Last=Weber|Business=+4940100"}, {"N=Weber;Dan|TEL;WORK=+4940100"}},
    // The other way: the phone's own name text stays when Outlook's edit is
    // of a number.
    {"TheSimsFamilyFirstTextStays", E700_SIM, {"First=Hans|Last=Mueller|Mobile=+49173200"},
     {"Name=Mueller Hans|Tel=+49173200"}, {{PC_EDIT, "+49173200", "+49173255"}},
     {"First=Hans|Last=Mueller|Mobile=+49173255"}, {"Name=Mueller Hans|Tel=+49173255"}},
    {"ATextAsLongAsTheSimHoldsStaysWhole", E700_SIM, {"First=Maria|Last=Garcia Lopez|Mobile=+34600200"},
     {"Name=Maria Garcia Lopez|Tel=+34600200"}, {{PC_EDIT, "+34600200", "+34600255"}},
     {"First=Maria|Last=Garcia Lopez|Mobile=+34600255"}, {"Name=Maria Garcia Lopez|Tel=+34600255"}},
    {"CapitalsAndMarksTypedOnTheSimStay", E700_SIM, {"First=Zoe|Last=Bronte|Mobile=+4930301"},
     {"Name=ZO\xc3\x8b BRONT\xc3\x8b|Tel=+4930301"}, {{PC_EDIT, "+4930301", "+4930355"}},
     {"First=Zoe|Last=Bronte|Mobile=+4930355"}, {"Name=ZO\xc3\x8b BRONT\xc3\x8b|Tel=+4930355"}},
    // What the suite wrote reads back as written: a new PC gets the names'
    // fields (a SIM's number, of no kind, takes the first free slot).
    {"ANewPcGetsTheNameFieldsTheSuiteWroteToTheSim", IRMC_SIM,
     {"First=Jan|Last=Novak|Mobile=+49171100|Home=+4930777", kPaul}, {}, {{NEW_PC}},
     {"First=Jan|Last=Novak|Home=+49171100", "First=Paul|Last=Schmidt|Home=+49170100"},
     {"Name=Novak;Jan|Tel=+49171100", "Name=Schmidt;Paul|Tel=+49170100"}},
    // A store that keeps a name as one text, given name first: the texts
    // the suite wrote read back into the fields they were written from
    // while the phone holds them (for an empty PIM beside the phone-side
    // client's logs, for a contact the PC deleted that the phone edited); a
    // text typed on the phone reads as the phone keeps it.
    {"AnEmptyPimGetsTheNameFieldsTheSuiteWroteToTheE700Sim", E700_SIM, {kPaul, "First=Jan|Last=Novak|Mobile=+49171100"},
     {"Name=Mueller Hans|Tel=+49173200"}, {{NEW_PIM}},
     {"First=Paul|Last=Schmidt|Home=+49170100", "First=Jan|Last=Novak|Home=+49171100", "Last=Mueller Hans|Home=+49173200"},
     {"Name=Paul Schmidt|Tel=+49170100", "Name=Jan Novak|Tel=+49171100", "Name=Mueller Hans|Tel=+49173200"},
     SYNC_CONFLICT_SKIP, true},
    {"AnEmptyPimGetsTheNameFieldsTheSuiteWroteToTheE700PhoneMemory", E700_PHONE, {kPaul},
     {"Name=Mueller Hans|Mobile=+49173200"}, {{NEW_PIM}},
     {"First=Paul|Last=Schmidt|Mobile=+49170100|Home=+4930555100|Business=+4930999000|Mail=paul@schmidt.example",
      "Last=Mueller Hans|Mobile=+49173200"},
     {"Name=Paul Schmidt|Mobile=+49170100|Home=+4930555100|Work=+4930999000|Mail=paul@schmidt.example",
      "Name=Mueller Hans|Mobile=+49173200"},
     SYNC_CONFLICT_SKIP, true},
    {"PaulDeletedOnThePcComesBackFromTheE700SimInHisNameFields", E700_SIM, {kPaul}, {},
     {{PC_DELETE, "+49170100"}, kPaulMoves}, {"First=Paul|Last=Schmidt|Home=+49170111"},
     {"Name=Paul Schmidt|Tel=+49170111"}, SYNC_CONFLICT_REMOTE, true},
    {"PaulDeletedOnThePcComesBackFromTheE700PhoneMemoryInHisNameFields", E700_PHONE, {kPaul}, {},
     {{PC_DELETE, "+49170100"}, kPaulMoves},
     {"First=Paul|Last=Schmidt|Mobile=+49170111|Home=+4930555100|Business=+4930999000|Mail=paul@schmidt.example"},
     {"Name=Paul Schmidt|Mobile=+49170111|Home=+4930555100|Work=+4930999000|Mail=paul@schmidt.example"},
     SYNC_CONFLICT_REMOTE, true},
    // What still changes: a name that is another person's, and any field a
    // full card holds.
    {"AGivenNameChangedOnTheSimReplacesTheGivenName", E700_SIM, {kPaul}, {},
     {{PHONE_EDIT, "Paul Schmidt", "Paula Schmidt"}},
     {"First=Paula|Last=Schmidt|Mobile=+49170100|Home=+4930555100|Business=+4930999000|" PAUL_REST},
     {"Name=Paula Schmidt|Tel=+49170100"}},
    {"AFamilyNameChangedOnTheIrmcPhoneArrives", IRMC, {kPaul}, {}, {{PHONE_EDIT, "Schmidt;Paul;;;", "Meyer;Paul"}},
     {"First=Paul|Last=Meyer|Mobile=+49170100|Home=+4930555100|Business=+4930999000|" PAUL_REST},
     {"N=Meyer;Paul|TEL;CELL=+49170100|TEL;WORK;VOICE=+4930999000|TEL;HOME;VOICE=+4930555100|" PAUL_CARD_REST}},
    {"ANumberEditedInOutlookReachesTheIrmcPhone", IRMC, {kPaul}, {}, {{PC_EDIT, "+49170100", "+49170155"}},
     {"First=Paul|Last=Schmidt|Mobile=+49170155|Home=+4930555100|Business=+4930999000|" PAUL_REST},
     {"N=Schmidt;Paul;;;|TEL;CELL=+49170155|TEL;WORK;VOICE=+4930999000|TEL;HOME;VOICE=+4930555100|" PAUL_CARD_REST}},
    {"AnEmailEditedOnTheIrmcPhoneReachesOutlook", IRMC, {kPaul}, {},
     {{PHONE_EDIT, "paul@schmidt.example", "paul@example.org"}},
     {"First=Paul|Last=Schmidt|Mobile=+49170100|Home=+4930555100|Business=+4930999000|"
      "Mail=paul@example.org|Street=Lindenweg 5|City=Berlin"},
     {"N=Schmidt;Paul;;;|TEL;CELL=+49170100|TEL;WORK;VOICE=+4930999000|TEL;HOME;VOICE=+4930555100|"
      "EMAIL=paul@example.org|ADR;HOME=;;Lindenweg 5;Berlin;;;"}},
    // Another person in the place the phone's user emptied (none of the
    // numbers, not the same name): Paul's deletion and a new contact, never
    // Paul rewritten; one who keeps the name or a number is an edit.
    {"AnotherPersonWhereTheE700SimsUserDeletedPaul", E700_SIM, {kPaul}, {},
     {{PHONE_REPLACE, "+49170100", "Name=Eva Braun|Tel=+49171777"}}, {"Last=Eva Braun|Home=+49171777"},
     {"Name=Eva Braun|Tel=+49171777"}},
    {"AnotherPersonWhereTheE700PhoneMemorysUserDeletedPaul", E700_PHONE, {kPaul}, {},
     {{PHONE_REPLACE, "+49170100", "Name=Eva Braun|Mobile=+49171777"}}, {"Last=Eva Braun|Mobile=+49171777"},
     {"Name=Eva Braun|Mobile=+49171777"}},
    {"AnotherPersonWhereTheAtSimsUserDeletedPaul", AT_SIM, {kPaul}, {},
     {{PHONE_REPLACE, "+49170100", "Name=Eva Braun|Tel=+49171777"}}, {"Last=Eva Braun|Home=+49171777"},
     {"Name=Eva Braun|Tel=+49171777"}},
    {"PaulReenteredWithANewNumberWhereTheE700SimsUserDeletedHim", E700_SIM, {kPaul}, {},
     {{PHONE_REPLACE, "+49170100", "Name=Paul Schmidt|Tel=+49170111"}}, {kPaulMoved},
     {"Name=Paul Schmidt|Tel=+49170111"}},
    {"ANewNameForPaulsNumberWhereTheE700PhoneMemorysUserDeletedHim", E700_PHONE, {kPaul}, {},
     {{PHONE_REPLACE, "+49170100", "Name=Paula Meyer|Mobile=+49170100"}},
     {"First=Paula|Last=Meyer|Mobile=+49170100|Street=Lindenweg 5|City=Berlin"},
     {"Name=Paula Meyer|Mobile=+49170100"}},
    // An Outlook edit a moment after the run wrote the contact there.
    {"AnOutlookEditUnderASecondAfterTheRunWroteTheContactReachesTheIrmcPhone", IRMC, {},
     {"N=Weber;Dan|TEL;CELL=+4940100"}, {{PC_EDIT, "+4940100", "+4940155", 0.7}},
     {"First=Dan|Last=Weber|Mobile=+4940155"}, {"N=Weber;Dan|TEL;CELL=+4940155"}},
    {"AnOutlookEditAFractionOfASecondAfterTheRunWroteTheContactReachesTheSim", E700_SIM, {},
     {"Name=Hans Mueller|Tel=+49173200"}, {{PC_EDIT, "+49173200", "+49173255", 0.3}},
     {"Last=Hans Mueller|Home=+49173255"}, {"Name=Hans Mueller|Tel=+49173255"}},
    // A PIM whose times tell only whole seconds (its clock, here, standing
    // still): an edit within the second the run wrote the contact.
    {"APcEditWithinTheSecondTheRunWroteTheContactReachesTheSim", E700_SIM, {}, {"Name=Hans Mueller|Tel=+49173200"},
     {{PC_EDIT, "+49173200", "+49173266", 0}}, {"Last=Hans Mueller|Home=+49173266"},
     {"Name=Hans Mueller|Tel=+49173266"}, SYNC_CONFLICT_SKIP, true},
    {"ANumberTheIrmcPhoneDropsGoesFromOutlook", IRMC, {kPaul}, {},
     {{PHONE_EDIT, "TEL;HOME;VOICE=+4930555100", ""}},
     {"First=Paul|Last=Schmidt|Mobile=+49170100|Business=+4930999000|" PAUL_REST},
     {"N=Schmidt;Paul;;;|TEL;CELL=+49170100|TEL;WORK;VOICE=+4930999000|" PAUL_CARD_REST}},

    // A name retyped in a store's one text goes into the PC's name fields
    // word by word: the words kept keep their fields, a suffix joins the
    // family name (the PIM has no field of its own for it), a changed word
    // replaces the word it replaced.
    {"ASuffixTypedOnTheE700SimJoinsTheFamilyName", E700_SIM, {kHans}, {},
     {{PHONE_EDIT, "Hans Mueller", "Hans Mueller Jr"}}, {"First=Hans|Last=Mueller Jr|Mobile=+49173300"},
     {"Name=Hans Mueller Jr|Tel=+49173300"}, SYNC_CONFLICT_SKIP, true},
    {"ASuffixTypedOnTheE700PhoneMemoryJoinsTheFamilyName", E700_PHONE, {kHans}, {},
     {{PHONE_EDIT, "Hans Mueller", "Hans Mueller Jr"}}, {"First=Hans|Last=Mueller Jr|Mobile=+49173300"},
     {"Name=Hans Mueller Jr|Mobile=+49173300"}, SYNC_CONFLICT_SKIP, true},
    {"ANameRetypedGivenNameFirstOnTheIrmcSim", IRMC_SIM, {kHans}, {},
     {{PHONE_EDIT, "Mueller;Hans", "Hans Mueller Jr"}}, {"First=Hans|Last=Mueller Jr|Mobile=+49173300"},
     {"Name=Hans Mueller Jr|Tel=+49173300"}, SYNC_CONFLICT_SKIP, true},
    {"ANameRetypedGivenNameFirstOnAnAtSim", AT_SIM, {kHans}, {}, {{PHONE_EDIT, "Mueller;Hans", "Hans Mueller Jr"}},
     {"First=Hans|Last=Mueller Jr|Mobile=+49173300"}, {"Name=Hans Mueller Jr|Tel=+49173300"}, SYNC_CONFLICT_SKIP,
     true},
    {"ATypoFixedInTheFamilyNameOnTheE700Sim", E700_SIM, {"First=Hans Peter|Last=Mueller|Mobile=+49173300"}, {},
     {{PHONE_EDIT, "Hans Peter Mueller", "Hans Peter Muller"}}, {"First=Hans Peter|Last=Muller|Mobile=+49173300"},
     {"Name=Hans Peter Muller|Tel=+49173300"}, SYNC_CONFLICT_SKIP, true},
    {"AFamilyNameChangedOnTheE700Sim", E700_SIM, {kPaul}, {}, {{PHONE_EDIT, "Paul Schmidt", "Paul Schmitt"}},
     {"First=Paul|Last=Schmitt|Mobile=+49170100|Home=+4930555100|Business=+4930999000|" PAUL_REST},
     {"Name=Paul Schmitt|Tel=+49170100"}, SYNC_CONFLICT_SKIP, true},
    // Accents and case corrected on one side reach every store that can
    // hold the letters.
    {"AccentsAddedOnThePcReachTheE700Sim", E700_SIM, {kJurgen}, {}, kJurgenGetsAccents, {kJurgenAccented},
     {"Name=J\xc3\xbcrgen M\xc3\xbcller|Tel=+49173400"}, SYNC_CONFLICT_SKIP, true},
    {"AccentsAddedOnThePcReachTheE700PhoneMemory", E700_PHONE, {kJurgen}, {}, kJurgenGetsAccents, {kJurgenAccented},
     {"Name=J\xc3\xbcrgen M\xc3\xbcller|Mobile=+49173400"}},
    {"AccentsAddedOnThePcReachTheIrmcPhone", IRMC, {kJurgen}, {}, kJurgenGetsAccents, {kJurgenAccented},
     {"N=M\xc3\xbcller;J\xc3\xbcrgen;;;|TEL;CELL=+49173400"}},
    {"CaseCorrectedOnThePcReachesTheE700Sim", E700_SIM, {"First=Hans|Last=MULLER|Mobile=+49173500"}, {},
     {{PC_EDIT, "MULLER", "Muller"}}, {"First=Hans|Last=Muller|Mobile=+49173500"}, {"Name=Hans Muller|Tel=+49173500"},
     SYNC_CONFLICT_SKIP, true},
    {"AccentsAddedOnTheE700SimReachThePc", E700_SIM, {kJurgen}, {},
     {{PHONE_EDIT, "Jurgen Muller", "J\xc3\xbcrgen M\xc3\xbcller"}}, {kJurgenAccented},
     {"Name=J\xc3\xbcrgen M\xc3\xbcller|Tel=+49173400"}, SYNC_CONFLICT_SKIP, true},
    {"AccentsAddedOnThePcReachTheIrmcSim", IRMC_SIM, {kJurgen}, {}, kJurgenGetsAccents, {kJurgenAccented},
     {"Name=M\xc3\xbcller;J\xc3\xbcrgen|Tel=+49173400"}, SYNC_CONFLICT_SKIP, true},
    {"AccentsAddedOnThePcReachAnAtSim", AT_SIM, {kJurgen}, {}, kJurgenGetsAccents, {kJurgenAccented},
     {"Name=M\xc3\xbcller;J\xc3\xbcrgen|Tel=+49173400"}, SYNC_CONFLICT_SKIP, true},
    {"AccentsTypedOnAnAtSimReachThePc", AT_SIM, {kJurgen}, {},
     {{PHONE_EDIT, "Muller;Jurgen", "J\xc3\xbcrgen M\xc3\xbcller"}}, {kJurgenAccented},
     {"Name=J\xc3\xbcrgen M\xc3\xbcller|Tel=+49173400"}, SYNC_CONFLICT_SKIP, true},
    // The PC changes what it holds of a name; the phone keeps the rest.
    {"AFamilyNameEditedOnThePcKeepsThePhonesMiddleNameAndTitle", IRMC, {"First=Hans|Last=Mueller|Mobile=+49174400"},
     {"N=Mueller;Hans;Peter;Dr.|TEL;CELL=+49174400"}, {{PC_EDIT, "Mueller", "Mueller-Lang"}},
     {"First=Hans|Last=Mueller-Lang|Mobile=+49174400"}, {"N=Mueller-Lang;Hans;Peter;Dr.|TEL;CELL=+49174400"},
     SYNC_CONFLICT_SKIP, true},
    // An edit on each side, of different fields: both carry, whatever the
    // policy.
    {"TheSimsMobileAndThePcsCityUnderSkip", E700_SIM, {kPaul}, {}, kTwoEdits, {kPaulMovedToHamburg},
     {"Name=Paul Schmidt|Tel=+49170111"}, SYNC_CONFLICT_SKIP, true},
    {"TheSimsMobileAndThePcsCityUnderLocal", E700_SIM, {kPaul}, {}, kTwoEdits, {kPaulMovedToHamburg},
     {"Name=Paul Schmidt|Tel=+49170111"}, SYNC_CONFLICT_LOCAL},
    {"TheSimsMobileAndThePcsCityUnderRemote", E700_SIM, {kPaul}, {}, kTwoEdits, {kPaulMovedToHamburg},
     {"Name=Paul Schmidt|Tel=+49170111"}, SYNC_CONFLICT_REMOTE},
    {"ThePhonesEmailAndThePcsBusinessNumber", IRMC, {kPaul}, {},
     {{PHONE_EDIT, "paul@schmidt.example", "paul@example.org"}, {PC_EDIT, "+4930999000", "+4930999111"}},
     {"First=Paul|Last=Schmidt|Mobile=+49170100|Home=+4930555100|Business=+4930999111|"
      "Mail=paul@example.org|Street=Lindenweg 5|City=Berlin"},
     {"N=Schmidt;Paul;;;|TEL;CELL=+49170100|TEL;WORK;VOICE=+4930999111|TEL;HOME;VOICE=+4930555100|"
      "EMAIL=paul@example.org|ADR;HOME=;;Lindenweg 5;Berlin;;;"},
     SYNC_CONFLICT_REMOTE},
    // The same number edited on both sides, skipped: each keeps its own,
    // and a later edit of the PC's e-mail carries without writing the PC's
    // number over the SIM's.
    {"AConflictSkippedStaysAConflictAfterALaterEdit", E700_SIM, {kPaul}, {},
     {kPaulMoves, {PC_EDIT, "+49170100", "+49170122"}},
     {"First=Paul|Last=Schmidt|Mobile=+49170122|Home=+4930555100|Business=+4930999000|" PAUL_REST},
     {"Name=Paul Schmidt|Tel=+49170111"}, SYNC_CONFLICT_SKIP, true, {{PC_EDIT, "paul@schmidt.example", "paul@example.org"}},
     {"First=Paul|Last=Schmidt|Mobile=+49170122|Home=+4930555100|Business=+4930999000|"
      "Mail=paul@example.org|Street=Lindenweg 5|City=Berlin"},
     {"Name=Paul Schmidt|Tel=+49170111"}},
    // Numbers go by value: the phone's edit of a number replaces that
    // number where the PC holds it, and the PC's edit returns no stale one.
    {"TwoOfThreeCellNumbersEditedOnTheIrmcPhone", IRMC, {}, {"N=Roe;Rick|TEL;CELL=+491|TEL;CELL=+492|TEL;CELL=+493"},
     {{PHONE_EDIT, "TEL;CELL=+492", "TEL;CELL=+4922"}, {PHONE_EDIT, "TEL;CELL=+493", "TEL;CELL=+4933"}},
     {"First=Rick|Last=Roe|Mobile=+491|Home=+4922|Business=+4933"},
     {"N=Roe;Rick|TEL;CELL=+491|TEL;CELL=+4922|TEL;CELL=+4933"}, SYNC_CONFLICT_SKIP, false,
     {{PC_EDIT, "+4922", "+4929"}}, {"First=Rick|Last=Roe|Mobile=+491|Home=+4929|Business=+4933"},
     {"N=Roe;Rick|TEL;CELL=+491|TEL;CELL=+4929|TEL;CELL=+4933"}},
    // (The first run, pairing the two, gave the phone the PC's mobile.)
    {"TheNumberThePhonesCardHoldsIsTheOneItsEditReplaces", IRMC, {"First=Jim|Last=Frank|Mobile=+491|Other=+492"},
     {"N=Frank;J.|TEL;CELL=+492"}, {{PHONE_EDIT, "TEL;CELL=+492", "TEL;CELL=+4922"}},
     {"First=Jim|Last=Frank|Mobile=+491|Other=+4922"}, {"N=Frank;J.|TEL;CELL=+491|TEL;CELL=+4922"}},
};

// Every row with Outlook, the rows that say so with Notes too.
std::vector<Param> params() {
    std::vector<Param> out;
    for (const Row &r : kRows) out.push_back({r, OUTLOOK});
    for (const Row &r : kRows)
        if (r.notesToo) out.push_back({r, NOTES});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, EditCarry, ::testing::ValuesIn(params()), [](const ::testing::TestParamInfo<Param> &i) {
    return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) == NOTES ? "_Notes" : "");
});

} // namespace
