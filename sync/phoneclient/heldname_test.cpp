/*
 * Tests HeldName_wrote against a table of sent and held N values, each wrapped in a small 2.1
 * card, then tests HeldName_of and HeldName_show on one held card. The table pairs texts that are
 * the sent fields joined given name first, whole or cut, with texts where the store's own reading
 * stands and the answer is "".
 */
#include "sync/phoneclient/heldname.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps an N value in a 2.1 card with one fixed TEL;CELL line, which lets HeldName_show's result
// be checked for keeping the rest; charset, when given, is a parameter text such as
// ";CHARSET=UTF-8" put before the colon.
std::string card(const std::string &n, const std::string &charset = "") {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN" + charset + ":" + n + "\r\nTEL;CELL:+49170100\r\nEND:VCARD\r\n";
}

// What the client sent, what the store gave back, and the fields to
// remember for that text ("": the store's own reading stands).
struct Case {
    // wrote is the expected answer; "" means the store's own reading stands.
    const char *what, *sent, *held, *wrote;
};
const Case kCases[] = {
    {"given name first", "Schmidt;Paul", "Paul Schmidt", "Schmidt;Paul"},
    {"empty fields at the end", "Schmidt;Paul;;;", "Paul Schmidt", "Schmidt;Paul;;;"},
    {"every part, as a name is shown", "Schmidt;Paul;Johann;Dr.;Jr.", "Dr. Paul Johann Schmidt Jr.",
     "Schmidt;Paul;Johann;Dr.;Jr."},
    {"a given name alone", ";Paul", "Paul", ";Paul"},
    {"cut to the store's length", "Schmidt-Meyer;Annabelle", "Annabelle Schmidt-", "Schmidt-Meyer;Annabelle"},
    {"cut where a blank stood", "Schmidt-Meyer;Annabelle", "Annabelle", "Schmidt-Meyer;Annabelle"},
    {"a ';' inside the family name", "O'Neil\\; Pat;Anna", "Anna O'Neil\\; Pat", "O'Neil\\; Pat;Anna"},
    {"letters beyond ASCII", "M\xc3\xbcller;J\xc3\xbcrgen", "J\xc3\xbcrgen M\xc3\xbcller",
     "M\xc3\xbcller;J\xc3\xbcrgen"},
    {"the fields kept", "Schmidt;Paul", "Schmidt;Paul", ""},
    {"the fields kept, cut", "Schmidt-Meyer;Annabelle", "Schmidt-Meyer;Ann", ""},
    {"a family name alone", "Schmidt", "Schmidt", ""},
    {"a family name alone, empty fields sent", "Schmidt;;;;", "Schmidt", ""},
    {"letters the store's set lacks", "M\xc3\xbcller;J\xc3\xbcrgen", "J?rgen M?ller", ""},
    {"family name first", "Schmidt;Paul", "Schmidt Paul", ""},
    {"another text", "Schmidt;Paul", "Mueller Hans", ""},
    {"a name sent, none held", "Schmidt;Paul", "", ""},
    {"none sent", "", "Paul", ""},
};

TEST(HeldName, TheFieldsSentAreRememberedOnlyForTheirOneTextGivenNameFirst) {
    for (const Case &c : kCases) {
        // An empty sent value gives a card with no N line at all, so HeldName_of yields "" and the
        // answer must be "".
        const std::string sent = *c.sent ? card(c.sent) : "BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n";
        // Only held cards carry the UTF-8 charset parameter; an empty held value likewise gives a
        // card without N.
        const std::string held = *c.held ? card(c.held, ";CHARSET=UTF-8") : "BEGIN:VCARD\r\nEND:VCARD\r\n";
        EXPECT_EQ(HeldName_wrote(sent, held), c.wrote) << c.what;
    }
}

TEST(HeldName, TheCardShownHasTheFieldsAndKeepsTheRest) {
    const std::string held = card("Paul Schmidt");
    EXPECT_EQ(HeldName_of(held), "Paul Schmidt");
    const std::string shown = HeldName_show(held, "Schmidt;Paul;;;");
    EXPECT_EQ(HeldName_of(shown), "Schmidt;Paul;;;");
    EXPECT_NE(shown.find("TEL;CELL:+49170100"), std::string::npos) << shown;
    EXPECT_EQ(HeldName_of(HeldName_show(held, "M\xc3\xbcller;J\xc3\xbcrgen")), "M\xc3\xbcller;J\xc3\xbcrgen");
    // A card without a name has none to show.
    const std::string nameless = "BEGIN:VCARD\r\nVERSION:2.1\r\nTEL:+49170100\r\nEND:VCARD\r\n";
    // A card without an N item comes back from HeldName_show byte for byte unchanged.
    EXPECT_EQ(HeldName_show(nameless, "Schmidt;Paul"), nameless);
}

} // namespace
