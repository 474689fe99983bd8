// End to end: a generated address book of a few thousand people between the
// simulated Outlook and the IrMC phone's own change log: households sharing
// a line, companies sharing a switchboard, namesakes each with a mobile of
// their own, names the phone keeps cut to its field. The phone holds part of
// the PIM's people as its user typed them (an initial, the whole name in
// one field, a household's line, the name alone) and people of its own.
// After the first run, after edits and deletions on both sides and after a
// run that lost the sync map, every contact of each store is put down to
// the person it holds (read without our client code): no person missing
// from a side (paired with someone else's entry), none lost, and two
// entries of one person on a side only where a rule keeps the two apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/pim/pimrig.h"
#include "e2e/pim/pimside.h"
#include "sync/phoneclient/qelsyncclt.h"

namespace fs = std::filesystem;

namespace {

struct Book {
    const char *name;
    unsigned seed;
    int people;     // the PIM's
    int typedShare; // percent of them the phone's user typed in
    int phoneOwn;   // people only the phone holds
    int edits;      // on both sides together, a fifth of them deletions
};
void PrintTo(const Book &b, std::ostream *os) { *os << b.name; }

// The phone's field rows: a given name of 8 letters.
const char *const kFields = "N[1=20;2=8]: TEL;CELL:=20 TEL;HOME:=20 TEL;WORK:=20 EMAIL;INTERNET:=60";
const size_t kGivenRoom = 8;

// How the phone's user typed a person the PIM holds.
enum Typed {
    NOT_TYPED,
    EXACT_MOBILE,    // the name and the mobile
    INITIAL_MOBILE,  // "Family;G." and the mobile
    CUT_MOBILE,      // the given name cut to the phone's field, and the mobile
    WHOLE_MOBILE,    // ";Given Family" and the mobile
    EXACT_LANDLINE,  // the name and the household's line
    NAME_ONLY,       // the name alone
    INITIAL_LANDLINE // "Family;G." and the household's line: nothing says who, two stay
};

struct Someone {
    std::string family, given, org; // a company's card: org alone
    std::string mobile, home, work, mail;
    bool onPc = false, onPhone = false;
    Typed typed = NOT_TYPED;
    std::string phoneN, phoneMobile, phoneHome; // as the phone holds it when typed there or its own
    bool staysTwo = false;                        // the PIM's and the phone's entry stay apart
    bool deleted = false;
    std::string edited; // a number an edit gave them, which both sides must hold
    std::set<std::string> numbersEver;
    std::vector<std::set<std::string>> names; // each form's words
};

std::set<std::string> wordsOf(const std::string &text) {
    std::set<std::string> w;
    addWords(w, text);
    return w;
}

// Draws the book: every person's forms on each side, and which of them a
// rule keeps two.
struct Generator {
    std::mt19937 rng;
    std::vector<Someone> people;
    long next = 0;
    std::set<std::string> takenNames;
    explicit Generator(unsigned seed) : rng(seed) {}

    std::string number(const char *prefix) { return prefix + std::to_string(100000 + next++); }
    template <class T> const T &pick(const std::vector<T> &v) { return v[rng() % v.size()]; }
    bool chance(int percent) { return (int)(rng() % 100) < percent; }

    std::string freshGiven(const std::string &family, const std::vector<std::string> &givens,
                           std::set<std::string> &cutsInFamily, std::set<char> *initials) {
        for (int tries = 0; tries < 50; ++tries) {
            const std::string g = pick(givens);
            if (takenNames.count(family + ";" + g) || cutsInFamily.count(g.substr(0, kGivenRoom))) continue;
            if (initials && initials->count(g[0])) continue;
            cutsInFamily.insert(g.substr(0, kGivenRoom));
            if (initials) initials->insert(g[0]);
            takenNames.insert(family + ";" + g);
            return g;
        }
        return "";
    }

    void make(const Book &b) {
        const std::vector<std::string> families = {
            "Schmidt", "Mueller", "Novak", "Brown", "Berg", "Weber", "Fischer", "Wagner", "Becker", "Hoffmann",
            "Schulz", "Koch", "Richter", "Klein", "Wolf", "Neumann", "Schwarz", "Zimmermann", "Braun", "Krueger",
            "Hofmann", "Hartmann", "Lange", "Schmitt", "Werner", "Krause", "Meier", "Lehmann", "Schmid", "Schulze",
            "Maier", "Koehler", "Herrmann", "Koenig", "Walter", "Mayer", "Huber", "Kaiser", "Fuchs", "Peters",
            "Lang", "Scholz", "Moeller", "Weiss", "Jung", "Hahn", "Schubert", "Vogel", "Friedrich", "Keller",
            "Guenther", "Frank", "Berger", "Winkler", "Roth", "Beck", "Lorenz", "Baumann", "Franke", "Albrecht",
            "Garcia", "Lopez", "Smith", "Jones", "Taylor", "Wilson", "Davies", "Evans", "Thomas", "Roberts",
            "Kowalski", "Nowak", "Wisniewski", "Dvorak", "Svoboda", "Rossi", "Russo", "Ferrari", "Esposito",
            "Bianchi", "Martin", "Bernard", "Dubois", "Durand", "Lefebvre", "Janssen", "Visser", "Smit", "Bakker",
            "Andersson", "Johansson", "Karlsson", "Nilsson", "Eriksson", "Larsen", "Hansen", "Nielsen", "Olsen",
            "Virtanen", "Korhonen", "Horvath", "Nagy", "Toth", "Popescu", "Ionescu", "Petrov", "Ivanov", "Sokolov"};
        const std::vector<std::string> givens = {
            "Paul", "Paula", "Jan", "Jana", "Chris", "Christine", "Christina", "Alexander", "Alexandra", "Anna",
            "Anne", "Hans", "Hans-Peter", "Eva", "Maria", "Marie", "Thomas", "Tobias", "Michael", "Michaela",
            "Stefan", "Stefanie", "Andreas", "Andrea", "Sabine", "Susanne", "Katharina", "Klaus", "Karl", "Karla",
            "Peter", "Petra", "Martin", "Martina", "Frank", "Franziska", "Juergen", "Julia", "Julian", "Lena",
            "Lukas", "Leon", "Laura", "Lisa", "Felix", "Finn", "Emma", "Emil", "Greta", "Georg", "Heinrich",
            "Helena", "Ingrid", "Ines", "Oliver", "Olivia", "Robert", "Roberta", "Sophie", "Simon", "Valentina",
            "Maximilian", "Friedrich", "Wilhelmine", "Dorothea", "Bernhard", "Gabriele", "Christopher",
            "Johannes", "Magdalena", "Sebastian", "Theresa", "Ulrich", "Walter", "Xaver", "Yvonne", "Zoe"};
        // Households: a line each, a mobile for most.
        while ((int)people.size() < b.people * 45 / 100) {
            const std::string family = pick(families), home = number("+4930");
            std::set<std::string> cuts;
            for (int n = 2 + (int)(rng() % 3); n > 0; --n) {
                Someone p;
                p.family = family;
                p.given = freshGiven(family, givens, cuts, nullptr);
                if (p.given.empty()) break;
                p.home = home;
                if (chance(85)) p.mobile = number("+49170");
                if (chance(20)) p.mail = p.given + "." + std::to_string(next++) + "@home.example";
                p.onPc = true;
                people.push_back(p);
            }
        }
        // Companies: the card with the switchboard, people working there.
        while ((int)people.size() < b.people * 70 / 100) {
            Someone c;
            c.org = "Firm " + std::to_string(next++) + " " + pick(families) + " GmbH";
            c.work = number("+4940");
            c.onPc = true;
            people.push_back(c);
            for (int n = 2 + (int)(rng() % 4); n > 0; --n) {
                Someone p;
                p.family = pick(families);
                std::set<std::string> cuts;
                p.given = freshGiven(p.family, givens, cuts, nullptr);
                if (p.given.empty()) continue;
                p.org = c.org;
                p.work = c.work;
                if (chance(70)) p.mobile = number("+49171");
                p.onPc = true;
                people.push_back(p);
            }
        }
        // Namesakes: the same name twice, a mobile each.
        for (int n = 0; n < b.people / 50; ++n) {
            const std::string family = pick(families);
            std::set<std::string> cuts;
            const std::string given = freshGiven(family, givens, cuts, nullptr);
            if (given.empty()) continue;
            for (int k = 0; k < 2; ++k) {
                Someone p;
                p.family = family;
                p.given = given;
                p.mobile = number("+49172");
                p.onPc = true;
                people.push_back(p);
            }
        }
        // People alone, most with a mobile.
        while ((int)people.size() < b.people) {
            Someone p;
            p.family = pick(families);
            std::set<std::string> cuts;
            p.given = freshGiven(p.family, givens, cuts, nullptr);
            if (p.given.empty()) continue;
            if (chance(90)) p.mobile = number("+49173");
            if (chance(30) || p.mobile.empty()) p.home = number("+4931");
            p.onPc = true;
            people.push_back(p);
        }
        typeIn(b);
        phoneOnly(b, families, givens);
        for (Someone &p : people) formsOf(p);
    }

    // The phone's user types some of the PIM's people in.
    void typeIn(const Book &b) {
        std::map<std::string, std::vector<size_t>> named; // the PIM's people by name
        for (size_t i = 0; i < people.size(); ++i)
            if (!people[i].given.empty()) named[people[i].family + ";" + people[i].given].push_back(i);
        std::set<std::string> initialsTyped; // family + initial + line: one such entry says nothing of which
        for (size_t i = 0; i < people.size(); ++i) {
            Someone &p = people[i];
            if (p.given.empty() || !chance(b.typedShare)) continue;
            const std::vector<size_t> &same = named[p.family + ";" + p.given];
            const bool namesake = same.size() > 1;
            Someone *twin = namesake ? &people[same[0] == i ? same[1] : same[0]] : nullptr;
            const int roll = (int)(rng() % 100);
            Typed t = NOT_TYPED;
            if (namesake)
                // One entry with the name alone beside another: the two
                // namesakes are equally good only while neither has its own.
                t = roll < 50 || twin->typed == NAME_ONLY ? EXACT_MOBILE : NAME_ONLY;
            else if (p.mobile.empty())
                t = roll < 60 && !p.home.empty() ? EXACT_LANDLINE : NAME_ONLY;
            else if (roll < 35)
                t = EXACT_MOBILE;
            else if (roll < 50)
                t = INITIAL_MOBILE;
            else if (roll < 62)
                t = p.given.size() > kGivenRoom ? CUT_MOBILE : EXACT_MOBILE;
            else if (roll < 72)
                t = WHOLE_MOBILE;
            else if (roll < 82 && !p.home.empty())
                t = EXACT_LANDLINE;
            else if (roll < 90)
                t = NAME_ONLY;
            else if (!p.home.empty() && initialsTyped.insert(p.family + p.given[0] + p.home).second)
                t = INITIAL_LANDLINE;
            else
                t = EXACT_MOBILE;
            p.typed = t;
            p.onPhone = true;
            const std::string initial = p.given.substr(0, 1) + ".";
            switch (t) {
            case EXACT_MOBILE: p.phoneN = p.family + ";" + p.given, p.phoneMobile = p.mobile; break;
            case INITIAL_MOBILE: p.phoneN = p.family + ";" + initial, p.phoneMobile = p.mobile; break;
            case CUT_MOBILE: p.phoneN = p.family + ";" + p.given.substr(0, kGivenRoom), p.phoneMobile = p.mobile; break;
            case WHOLE_MOBILE: p.phoneN = ";" + p.given + " " + p.family, p.phoneMobile = p.mobile; break;
            case EXACT_LANDLINE: p.phoneN = p.family + ";" + p.given, p.phoneHome = p.home; break;
            case NAME_ONLY: p.phoneN = p.family + ";" + p.given; break;
            case INITIAL_LANDLINE: p.phoneN = p.family + ";" + initial, p.phoneHome = p.home; break;
            case NOT_TYPED: break;
            }
            // Two stay: an initial with a line a household shares, and a name
            // alone that two namesakes of the PIM fit as well.
            p.staysTwo = t == INITIAL_LANDLINE || (namesake && t == NAME_ONLY && twin->typed == NOT_TYPED);
            if (twin && twin->typed == NAME_ONLY) twin->staysTwo = false;
        }
    }

    // People only the phone holds: new ones, and namesakes of the PIM's
    // people with a mobile of their own.
    void phoneOnly(const Book &b, const std::vector<std::string> &families, const std::vector<std::string> &givens) {
        std::vector<size_t> withMobile;
        std::map<std::string, int> named;
        for (size_t i = 0; i < people.size(); ++i) {
            const Someone &p = people[i];
            if (!p.given.empty()) ++named[p.family + ";" + p.given];
        }
        for (size_t i = 0; i < people.size(); ++i) {
            const Someone &p = people[i];
            if (!p.mobile.empty() && !p.onPhone && named[p.family + ";" + p.given] == 1) withMobile.push_back(i);
        }
        for (int n = 0; n < b.phoneOwn; ++n) {
            Someone p;
            if (n % 5 == 0 && !withMobile.empty()) {
                const Someone &other = people[withMobile[rng() % withMobile.size()]];
                p.family = other.family;
                p.given = other.given;
            } else {
                p.family = pick(families);
                std::set<std::string> cuts;
                p.given = freshGiven(p.family, givens, cuts, nullptr);
                if (p.given.empty()) continue;
            }
            p.mobile = p.phoneMobile = number("+49174");
            p.phoneN = p.family + ";" + p.given;
            p.onPhone = true;
            people.push_back(p);
        }
    }

    // The words each store may show of a person, and every number they hold.
    static void formsOf(Someone &p) {
        for (const std::string *n : {&p.mobile, &p.home, &p.work, &p.phoneMobile, &p.phoneHome})
            if (!n->empty()) p.numbersEver.insert(*n);
        if (p.given.empty() && p.family.empty()) {
            p.names = {wordsOf(p.org), {}};
            return;
        }
        p.names.push_back(wordsOf(p.given + " " + p.family));
        p.names.push_back(wordsOf(p.given.substr(0, kGivenRoom) + " " + p.family));
        if (!p.phoneN.empty()) {
            std::string n = p.phoneN;
            for (char &c : n)
                if (c == ';') c = ' ';
            p.names.push_back(wordsOf(n));
        }
    }
};

std::string cardOf(const std::string &n, const std::string &mobile, const std::string &home) {
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + n + "\r\n";
    if (!mobile.empty()) card += "TEL;CELL:" + mobile + "\r\n";
    if (!home.empty()) card += "TEL;HOME:" + home + "\r\n";
    return card + "END:VCARD\r\n";
}

// What one side holds, put down to people.
struct Census {
    std::vector<int> count;                    // per person
    std::vector<std::set<std::string>> held;   // per person: the numbers their contacts hold
    std::vector<std::string> strangers;        // contacts that are no one's (or two people's)
};

// A contact is a person's when it shows one of their names and holds only
// numbers they hold or held; where that leaves two people (namesakes, a
// household's line), the one whose entry the phone's user typed so.
Census census(const std::vector<Someone> &people, const std::vector<Contact> &contacts) {
    Census c;
    c.count.assign(people.size(), 0);
    c.held.assign(people.size(), {});
    for (const Contact &k : contacts) {
        std::vector<int> who;
        for (size_t i = 0; i < people.size(); ++i) {
            const Someone &p = people[i];
            bool named = false;
            for (const std::set<std::string> &n : p.names) named = named || n == k.words;
            if (!named) continue;
            bool holds = true;
            for (const std::string &num : k.numbers) holds = holds && p.numbersEver.count(num);
            if (holds) who.push_back((int)i);
        }
        if (who.size() > 1) {
            std::vector<int> typed;
            for (int i : who) {
                const Someone &p = people[(size_t)i];
                std::set<std::string> numbers;
                for (const std::string *n : {&p.phoneMobile, &p.phoneHome})
                    if (!n->empty()) numbers.insert(*n);
                if (p.names.back() == k.words && numbers == k.numbers && !p.phoneN.empty()) typed.push_back(i);
            }
            who = typed;
        }
        if (who.size() == 1) {
            ++c.count[(size_t)who[0]];
            c.held[(size_t)who[0]].insert(k.numbers.begin(), k.numbers.end());
            continue;
        }
        const bool found = !who.empty();
        std::ostringstream os;
        os << k << (found ? " (two people's)" : "");
        c.strangers.push_back(os.str());
    }
    return c;
}

class SameBook : public ::testing::TestWithParam<Book>, public PimRig {
public:
    void SetUp() override {
        startRig(OUTLOOK, "symbian", "SymbianPlug");
        if (HasFatalFailure()) return;
        emptyPhone(MSITF_SYNCCLT, RawPhone{sim, "", "", 0});
        control("irmc max pb 20000");
        control("irmc logmax 20000");
        control(std::string("irmc fields ") + kFields);
    }
    void TearDown() override { stopRig(); }
    int sync() { return phoneSession(MSITF_SYNCCLT, ""); }
    OutlookSide &outlook() { return static_cast<OutlookSide &>(*pim); }

    // Merges (a person missing from a side where they belong: paired with
    // another's entry), losses (gone from both), doubles beyond the rules
    // and contacts that are no one's, each store read after a run.
    void judge(const char *when, const std::vector<Someone> &people) {
        const Census pc = census(people, pimContacts()), phone = census(people, phoneCards());
        int merges = 0, losses = 0, doubles = 0, kept = 0;
        std::vector<std::string> faults;
        for (size_t i = 0; i < people.size(); ++i) {
            const Someone &p = people[i];
            const int want = p.deleted ? 0 : p.staysTwo ? 2 : 1;
            const int n[2] = {pc.count[i], phone.count[i]};
            if (p.deleted) {
                if (n[0] || n[1]) faults.push_back("deleted, still there: " + p.family + ";" + p.given);
                continue;
            }
            if (!n[0] && !n[1])
                ++losses;
            else if (!n[0] || !n[1])
                ++merges;
            if (n[0] > 1 || n[1] > 1) (p.staysTwo ? kept : doubles) += 1;
            if (!p.edited.empty() && !(pc.held[i].count(p.edited) && phone.held[i].count(p.edited)))
                faults.push_back("the edit to " + p.edited + " is not on both sides: " + p.family + ";" + p.given);
            if (n[0] != want || n[1] != want) {
                std::ostringstream os;
                os << p.family << ";" << p.given << p.org << " typed " << p.typed << ": " << n[0] << " in the PIM, "
                   << n[1] << " on the phone, " << want << " wanted";
                faults.push_back(os.str());
            }
        }
        EXPECT_EQ(merges, 0) << when;
        EXPECT_EQ(losses, 0) << when;
        EXPECT_EQ(doubles, 0) << when;
        EXPECT_TRUE(pc.strangers.empty()) << when << ": the PIM holds " << pc.strangers.size() << " no one's, first "
                                          << pc.strangers.front();
        EXPECT_TRUE(phone.strangers.empty()) << when << ": the phone holds " << phone.strangers.size()
                                             << " no one's, first " << phone.strangers.front();
        std::string list;
        for (size_t i = 0; i < faults.size() && i < 10; ++i) list += "\n  " + faults[i];
        EXPECT_TRUE(faults.empty()) << when << ": " << faults.size() << " people not as wanted" << list;
        EXPECT_GT(kept, 0) << when << ": no one the rules keep two";
    }
    std::vector<Contact> phoneCards() { return PimRig_cardContacts(irmcCards()); }
};

TEST_P(SameBook, NoMergeNoLossDoublesOnlyWhereARuleKeepsTwo) {
    const Book &b = GetParam();
    Generator g(b.seed);
    g.make(b);
    std::vector<Someone> &people = g.people;
    for (const Someone &p : people) {
        if (!p.onPc) continue;
        std::vector<std::pair<std::string, std::string>> props;
        if (!p.given.empty()) props = {{"FirstName", p.given}, {"LastName", p.family}};
        if (!p.org.empty()) props.push_back({"CompanyName", p.org});
        if (!p.mobile.empty()) props.push_back({"MobileTelephoneNumber", p.mobile});
        if (!p.home.empty()) props.push_back({"HomeTelephoneNumber", p.home});
        if (!p.work.empty()) props.push_back({"BusinessTelephoneNumber", p.work});
        if (!p.mail.empty()) props.push_back({"Email1Address", p.mail});
        outlook().addContact(props);
    }
    std::vector<size_t> phoneOrder;
    for (size_t i = 0; i < people.size(); ++i)
        if (people[i].onPhone) phoneOrder.push_back(i);
    std::shuffle(phoneOrder.begin(), phoneOrder.end(), g.rng);
    for (size_t i : phoneOrder) irmcPut("-", cardOf(people[i].phoneN, people[i].phoneMobile, people[i].phoneHome));

    ASSERT_EQ(sync(), 0) << "first run";
    EXPECT_EQ(mode(), "slow");
    judge("after the first run", people);

    // Edits: a mobile changed on each side, people deleted on each side
    // (namesakes of the other side's among them).
    std::vector<size_t> onBoth, phoneOnly, pcOnly;
    for (size_t i = 0; i < people.size(); ++i) {
        const Someone &p = people[i];
        if (p.mobile.empty()) continue;
        (p.onPc && p.onPhone ? onBoth : p.onPc ? pcOnly : phoneOnly).push_back(i);
    }
    std::shuffle(onBoth.begin(), onBoth.end(), g.rng);
    std::shuffle(pcOnly.begin(), pcOnly.end(), g.rng);
    std::shuffle(phoneOnly.begin(), phoneOnly.end(), g.rng);
    const int each = b.edits / 5; // of deletions and of changes on each side
    for (int k = 0; k < b.edits - 2 * each; ++k) {
        // A change of a mobile the phone's entry holds, or the PIM's.
        const bool onPhone = k % 2 == 0;
        std::vector<size_t> &from = k % 4 < 2 ? onBoth : (onPhone ? phoneOnly : pcOnly);
        for (; !from.empty(); from.pop_back()) {
            Someone &p = people[from.back()];
            if (onPhone && p.phoneMobile.empty()) continue;
            const std::string old = p.mobile, now = g.number("+49179");
            if (onPhone) {
                const std::string luid = irmcLuidOf(old);
                ASSERT_FALSE(luid.empty()) << old;
                irmcPut(luid, cardOf(p.phoneN, now, p.phoneHome));
                p.phoneMobile = now;
            } else {
                outlook().setMobile(outlook().idOf(old), now);
            }
            p.mobile = p.edited = now;
            p.numbersEver.insert(now);
            from.pop_back();
            break;
        }
    }
    for (int k = 0; k < 2 * each; ++k) {
        std::vector<size_t> &from = k % 2 ? phoneOnly : pcOnly;
        if (from.empty()) continue;
        Someone &p = people[from.back()];
        from.pop_back();
        if (p.onPhone) {
            control("irmc delete pb " + irmcLuidOf(p.mobile));
        } else {
            ASSERT_TRUE(outlook().remove(outlook().idOf(p.mobile)));
        }
        p.deleted = true;
    }
    ASSERT_EQ(sync(), 0) << "the run after the edits";
    judge("after the edits", people);

    for (const char *end : {"", "-wal", "-shm", "-steps"})
        fs::remove(home / "Database" / ("sync_map.qdb" + std::string(end)));
    restartEngine();
    ASSERT_EQ(sync(), 0) << "the run after the map was lost";
    judge("after the map was lost", people);
}

const Book kBooks[] = {
    {"TwoThousandPeopleFortyPercentTypedOnThePhoneAndTwoHundredOfItsOwn", 56, 2000, 40, 200, 50},
};

INSTANTIATE_TEST_SUITE_P(Books, SameBook, ::testing::ValuesIn(kBooks),
                         [](const ::testing::TestParamInfo<Book> &i) { return std::string(i.param.name); });

} // namespace
