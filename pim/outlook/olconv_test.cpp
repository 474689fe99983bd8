/*
 * Tests the Outlook conversions against the simulated Outlook. Each case adds an item to one of
 * the simulator's default folders and converts it through one memory stream with ItemToText or
 * TextToItem. It then checks either the text, reparsed by the vCard reader, or the simulated
 * item's properties. The fixture starts automation, opens the simulator, and fetches every item
 * afresh through the MAPI namespace's GetItemFromID, so each conversion gets a new wrapper.
 */
#include "pim/outlook/olconv.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "msoth/vcard.h"
#include "sim/pim/outlooksim.h"

namespace {

// 2004-05-06 12:00 as an OLE date.
constexpr double kNoon = 38113.5;

// One parsed vCard property: its type, its parameter flags as the reader reports them, and its
// value. Equality compares all three so whole expected lists can be checked entry by entry.
struct Prop {
    int type, flags;
    std::string value;
    bool operator==(const Prop &o) const { return type == o.type && flags == o.flags && value == o.value; }
};
// Prints flags in hex to match the 0x literals in the expectations, then switches the stream back
// to decimal for whatever follows.
std::ostream &operator<<(std::ostream &os, const Prop &p) {
    return os << "{" << p.type << ", 0x" << std::hex << p.flags << std::dec << ", " << p.value << "}";
}

// Parses text with the vCard reader and returns its fields in order, leaving out the BEGIN, END
// and unrecognised lines. Reading stops at the first result other than 1.
std::vector<Prop> readCard(const std::string &text) {
    AbsFile *af = MemBuf_new(1024, 256);
    AbsFile_write(af, text.data(), (int)text.size());
    // The reader starts where the stream stands, so the stream is rewound to BEGIN after writing.
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(af);
    std::vector<Prop> out;
    for (;;) {
        int type = 0, flags = 0;
        char v[1024];
        // Reset before each property because the length is passed by pointer; the value buffer
        // holds 1024 bytes.
        int len = sizeof v;
        if (Vcard_get(vc, &type, &flags, v, &len, nullptr, 0) != 1) break;
        if (type != VCARD_OPEN && type != VCARD_CLOSE && type != VCARD_OTHER) out.push_back({type, flags, v});
    }
    // The reader is deleted before the stream it reads from.
    Vcard_delete(vc);
    MemBuf_delete(af);
    return out;
}

struct ConvFixture : ::testing::Test {
    OlSim *sim = nullptr;
    QelDispRef app, ns;
    AbsFile *buf = nullptr;
    void SetUp() override {
        QelAuto_init();
        // An ASSERT failing in SetUp ends the test before its body runs.
        sim = OlSim::Open("");
        QelDisp *d = nullptr;
        ASSERT_EQ(sim->CreateApplication(&d), QEL_S_OK);
        app = QelDispRef::attach(d);
        ns = app.object(OlId::GetNamespace, QELDISP_METHOD, {QelArg::text("MAPI")});
        buf = MemBuf_new(1024, 256);
        sim->SetClock(kNoon);
    }
    // Releases in the reverse order of SetUp: both dispatch references go before the simulator is
    // released and automation is shut down.
    void TearDown() override {
        MemBuf_delete(buf);
        ns.reset();
        app.reset();
        sim->Release();
        QelAuto_uninit();
    }
    // Looks the item up by entry id with an empty second argument. WrapItem yields null for an
    // item it cannot classify, and the conversions map that to their no-item codes.
    std::unique_ptr<OlItem> item(const std::string &id) {
        return WrapItem(ns.object(OlId::GetItemFromID, QELDISP_METHOD, {QelArg::text(id), QelArg()}));
    }
    // Adds a contact to the simulator's default folder 10 and returns the entry id that item()
    // looks up.
    std::string contact(const OlSim::Props &p) { return sim->AddItem(sim->DefaultFolder(10), OLSIM_CONTACT, p); }
    // Takes exactly MemBuf_len bytes, since the buffer carries no terminator.
    std::string text() const { return std::string(MemBuf_buf(buf), (size_t)MemBuf_len(buf)); }
    void setText(const std::string &s) {
        MemBuf_clear(buf);
        AbsFile_write(buf, s.data(), (int)s.size());
        AbsFile_seek(buf, 0, ABSFILE_SEEK_SET);
    }
    // Clears first so text() holds only this item's output; dates go out in the default UTC form.
    int out(const std::string &id, int type) {
        MemBuf_clear(buf);
        return ItemToText(item(id).get(), buf, type);
    }
    int in(const std::string &id, const std::string &t, int type) {
        setText(t);
        return TextToItem(item(id).get(), buf, type);
    }
};

// Output order is N, BDAY, ORG, TITLE, then the phones, mails, URL and addresses. Birthday
// 28000.75 is 1976-08-28 18:00, and only its date, 19760828, is written. The pager "(no digits)"
// filters to nothing and yields no TEL line at all.
TEST_F(ConvFixture, ContactToVcardWritesEveryFieldWithItsFlags) {
    std::string id = contact({{"FirstName", "Ann"},
                              {"LastName", "Lee"},
                              {"CompanyName", "Acme"},
                              {"JobTitle", "Boss"},
                              {"Birthday", "28000.75"},
                              {"MobileTelephoneNumber", "+1 (2) 3,4"},
                              {"HomeTelephoneNumber", "555-1"},
                              {"BusinessTelephoneNumber", "555-2"},
                              {"OtherTelephoneNumber", "555-3"},
                              {"BusinessFaxNumber", "555-4"},
                              {"HomeFaxNumber", "555-5"},
                              {"OtherFaxNumber", "555-6"},
                              {"PagerNumber", "(no digits)"},
                              {"Email1Address", "a@x"},
                              {"Email2Address", "b@x"},
                              {"Email3Address", "c@x"},
                              {"WebPage", "http://x"},
                              {"HomeAddressStreet", "1 Home St"},
                              {"HomeAddressCity", "Town"},
                              {"BusinessAddressCountry", "UK"},
                              {"OtherAddressPostalCode", "12345"}});
    // 1 is the contact success code, not 0.
    ASSERT_EQ(out(id, OL_TYPE_CONTACT), 1);
    // The entry id goes out twice, as X_IRMC_LUID and LUID on adjacent lines.
    EXPECT_NE(text().find("X_IRMC_LUID:" + id + "\r\nLUID:" + id + "\r\n"), std::string::npos) << text();
    std::vector<Prop> want = {
        {VCARD_N, 0, "Lee;Ann;;;"},       {VCARD_BDAY, 0, "19760828"},  {VCARD_ORG, 0, "Acme"},
        {VCARD_TITLE, 0, "Boss"},         {VCARD_TEL, 0x140, "+123,4"}, // blanks and brackets dropped
        {VCARD_TEL, 0x802, "5552"},       {VCARD_TEL, 0x801, "5551"},   {VCARD_TEL, 0x840, "5553"},
        {VCARD_TEL, 0x402, "5554"},       {VCARD_TEL, 0x401, "5555"},   {VCARD_TEL, 0x440, "5556"},
        {VCARD_EMAIL, 0x40, "a@x"},       {VCARD_EMAIL, 0x2, "b@x"},    {VCARD_EMAIL, 0x1, "c@x"},
        {VCARD_URL, 0x1, "http://x"},     {VCARD_ADR, 0x2, ";;;;;;UK"}, {VCARD_ADR, 0x1, ";;1 Home St;Town;;;"},
        {VCARD_ADR, 0x40, ";;;;;12345;"},
    };
    std::vector<Prop> got = readCard(text());
    // Checked before indexing so a short list fails cleanly instead of reading past its end.
    ASSERT_EQ(got.size(), want.size()) << text();
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// N falls back to FileAs, then to CompanyName. With neither, the card still gets an empty N and
// its END but reports ERR_EMPTY, unless a phone number is present, in which case it reports 1.
TEST_F(ConvFixture, ContactNamesAndTheirAbsence) {
    struct Case {
        OlSim::Props props;
        int rc;
        const char *n;
    } cases[] = {
        {{{"FileAs", "Only Filed"}}, 1, "Only Filed"},
        {{{"CompanyName", "Acme"}}, 1, "Acme"},
        {{{"JobTitle", "nameless"}}, ERR_EMPTY, ""},
        {{{"JobTitle", "nameless"}, {"MobileTelephoneNumber", "+49178100"}}, 1, ""},
    };
    for (const Case &c : cases) {
        std::string id = contact(c.props);
        EXPECT_EQ(out(id, OL_TYPE_CONTACT), c.rc);
        std::vector<Prop> got = readCard(text());
        ASSERT_FALSE(got.empty()) << text();
        EXPECT_EQ(got[0].type, VCARD_N);
        EXPECT_EQ(got[0].value, c.n);
        EXPECT_NE(text().find("END:VCARD"), std::string::npos); // the partial card is finished
    }
    // 4501-01-01 is no birthday.
    std::string id = contact({{"LastName", "X"}, {"Birthday", "949998.0"}});
    out(id, OL_TYPE_CONTACT);
    EXPECT_EQ(text().find("BDAY"), std::string::npos);
}

TEST_F(ConvFixture, CutsEndOnACharacterBoundary) {
    // 78 a's plus the two-byte é make 80 bytes. Cutting at 79 would split the é, so the cut falls
    // back to 78 and the trailing "b" is lost too.
    std::string given = std::string(78, 'a') + "\xc3\xa9" + "b"; // the 79-byte cut falls inside the é
    std::string street = std::string(126, 's') + "\xe2\x82\xac"; // 127 falls inside the €
    std::string id = contact({{"FirstName", given}, {"LastName", "L"}, {"HomeAddressStreet", street}});
    ASSERT_EQ(out(id, OL_TYPE_CONTACT), 1);
    std::vector<Prop> got = readCard(text());
    // With no other fields set, got[0] is N and got[1] is the home ADR.
    EXPECT_EQ(got[0].value, "L;" + std::string(78, 'a') + ";;;");
    EXPECT_EQ(got[1].value, ";;" + std::string(126, 's') + ";;;;");
    struct Case {
        std::string in;
        size_t max;
        std::string want;
    } cases[] = {{"abc", 5, "abc"},
                 {"ab\xc3\xa9", 3, "ab"},
                 {"ab\xc3\xa9", 4, "ab\xc3\xa9"},
                 {"\xf0\x9f\x98\x80x", 3, ""},
                 {"\xf0\x9f\x98\x80x", 4, "\xf0\x9f\x98\x80"}};
    for (const Case &c : cases) EXPECT_EQ(CutUtf8(c.in, c.max), c.want) << c.in << " " << c.max;
}

TEST_F(ConvFixture, VcardFillsSlotsThenPutsTheRestInFreeOnes) {
    std::string id = contact({{"LastName", "Old"}, {"JobTitle", "kept"}});
    // Fields absent from the card, like JobTitle, stay as they were because no null item is
    // written first. An unplaceable BDAY leaves Birthday at the empty date.
    ASSERT_EQ(in(id,
                 "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Lee;Ann\r\nTEL;HOME;VOICE:1\r\nTEL;WORK;VOICE:2\r\nTEL;CELL:3\r\n"
                 "TEL;HOME;VOICE:4\r\nEMAIL;INTERNET:e1\r\nEMAIL;HOME;WORK:e23\r\nBDAY:20040230\r\n"
                 "ADR;WORK:;;Main 1;City;;9;UK\r\nADR;HOME;WORK:;;x;;;;\r\nADR:PO 7;Flat 2;Side "
                 "St;;;;\r\nURL:http://w\r\nORG:Org\r\nEND:VCARD\r\n",
                 OL_TYPE_CONTACT),
              0);
    // The second TEL;HOME;VOICE finds Home taken and lands in Other. An untyped ADR goes to Other,
    // with its post box, extended and street parts joined by CRLF.
    struct Case {
        const char *member, *want;
    } cases[] = {
        {"FirstName", "Ann"},
        {"LastName", "Lee"},
        {"HomeTelephoneNumber", "1"},
        {"BusinessTelephoneNumber", "2"},
        {"MobileTelephoneNumber", "3"},
        {"OtherTelephoneNumber", "4"}, // the second HOME VOICE goes to the first free slot
        {"Email1Address", "e1"},
        {"Email2Address", "e23"}, // HOME and WORK: both slots
        {"Email3Address", "e23"},
        {"BusinessAddressStreet", "Main 1"},
        {"BusinessAddressCity", "City"},
        {"BusinessAddressPostalCode", "9"},
        {"HomeAddressStreet", "x"}, // WORK was taken, HOME was free
        {"OtherAddressStreet", "PO 7\r\nFlat 2\r\nSide St"},
        {"WebPage", "http://w"},
        {"CompanyName", "Org"},
        {"JobTitle", "kept"},
    };
    for (const Case &c : cases) EXPECT_EQ(sim->Get(id, c.member), c.want) << c.member;
    EXPECT_DOUBLE_EQ(atof(sim->Get(id, "Birthday").c_str()), 949998.0); // February 30th is no date
}

// A contact without a person's name goes out with its FileAs as N: that N
// coming back leaves it a company's (with or without a null item first); a
// name that is not its FileAs is a name.
TEST_F(ConvFixture, ACompanysFileAsComingBackAsNIsNoPersonsName) {
    // A null item covering only the first two contact fields, written before each card.
    AbsFile *blank = MemBuf_new(1024, 256);
    Vcard_genNullItem(blank, OutlookContactFields, 2);
    struct Case {
        OlSim::Props props;
        const char *n;
        bool blankFirst;
        const char *first, *last;
    } cases[] = {
        {{{"CompanyName", "Acme GmbH"}}, "Acme GmbH", true, "", ""},
        {{{"CompanyName", "Acme GmbH"}}, "Acme GmbH", false, "", ""},
        {{{"FileAs", "Only; Filed"}}, "Only; Filed", true, "", ""},
        {{{"CompanyName", "Acme GmbH"}}, "Acme;Hans", true, "Hans", "Acme"},
        {{{"LastName", "Acme GmbH"}}, "Acme GmbH", true, "", "Acme GmbH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        std::string id = contact(c.props);
        setText(std::string("BEGIN:VCARD\r\nN:") + c.n + "\r\nTEL;WORK;VOICE:9\r\nEND:VCARD\r\n");
        ASSERT_EQ(TextToItem(item(id).get(), buf, OL_TYPE_CONTACT, c.blankFirst ? blank : nullptr), 0);
        EXPECT_EQ(sim->Get(id, "FirstName"), c.first);
        EXPECT_EQ(sim->Get(id, "LastName"), c.last);
        // The business number arrives in every case, whatever happens to the names.
        EXPECT_EQ(sim->Get(id, "BusinessTelephoneNumber"), "9");
    }
    MemBuf_delete(blank);
}

// A number that names its place but no kind is a voice number there; one
// that names neither takes the first free slot.
TEST_F(ConvFixture, ANumberWithAPlaceButNoKindIsAVoiceNumberThere) {
    // WORK alone means business voice, and WORK;FAX means the business fax. A bare TEL takes Home,
    // the first free slot. In case three, Business keeps "2" because it is taken before the bare
    // TEL is placed.
    struct Case {
        const char *tels, *member;
    } cases[] = {
        {"TEL;WORK:2\r\n", "BusinessTelephoneNumber"},
        {"TEL;HOME:2\r\n", "HomeTelephoneNumber"},
        {"TEL;WORK:2\r\nTEL:3\r\n", "BusinessTelephoneNumber"},
        {"TEL;WORK;FAX:2\r\n", "BusinessFaxNumber"},
        {"TEL:2\r\n", "HomeTelephoneNumber"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tels);
        std::string id = contact({{"LastName", "Lee"}});
        ASSERT_EQ(in(id, std::string("BEGIN:VCARD\r\nN:Lee;Ann\r\n") + c.tels + "END:VCARD\r\n", OL_TYPE_CONTACT),
                  0);
        EXPECT_EQ(sim->Get(id, c.member), "2");
    }
}

// ORG's components are escaped like N's: a ";" inside the company name is
// no separator on the way out and no backslash in Outlook on the way in.
TEST_F(ConvFixture, CompanyNamesKeepTheirSemicolons) {
    // Each ORG value is read into CompanyName and must come back out byte for byte: "\;" becomes
    // "; " in Outlook and "\\" becomes a single backslash.
    struct Case {
        const char *org, *company;
    } cases[] = {
        {"Org\\; Unit", "Org; Unit"}, {"Acme\\; Soehne", "Acme; Soehne"}, {"A\\\\B", "A\\B"}, {"Plain", "Plain"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.org);
        std::string id = contact({{"LastName", "X"}});
        ASSERT_EQ(in(id, std::string("BEGIN:VCARD\r\nN:X\r\nORG:") + c.org + "\r\nEND:VCARD\r\n", OL_TYPE_CONTACT), 0);
        EXPECT_EQ(sim->Get(id, "CompanyName"), c.company);
        ASSERT_EQ(out(id, OL_TYPE_CONTACT), 1);
        EXPECT_NE(text().find(std::string("\r\nORG:") + c.org + "\r\n"), std::string::npos) << text();
    }
}

// A card cut off on its way (no END) is refused whole: the contact keeps what
// it had, with or without the null item before it.
TEST_F(ConvFixture, ACardThatDoesNotEndIsRefused) {
    std::string id = contact({{"FirstName", "Ann"}, {"LastName", "Lee"}, {"HomeTelephoneNumber", "1"}});
    AbsFile *blank = MemBuf_new(1024, 256);
    Vcard_genNullItem(blank, OutlookContactFields, OUTLOOK_CONTACT_FIELDS);
    // Cut mid-value, cut after N with no END, and empty text: each is tried with and without the
    // null item.
    for (const char *cut : {"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cut;Card\r\nTEL;CELL:12",
                            "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cut;Card\r\n", ""}) {
        for (AbsFile *clear : {(AbsFile *)nullptr, blank}) {
            SCOPED_TRACE(cut);
            sim->ClearCalls();
            setText(cut);
            // The refusal comes before any Save, so the null item's empty fields never reach the
            // contact either.
            EXPECT_EQ(TextToItem(item(id).get(), buf, OL_TYPE_CONTACT, clear), ERR_PARSE);
            EXPECT_EQ(sim->CountCalls(OLSIM_CONTACT, OlId::Save, QELDISP_METHOD), 0);
            EXPECT_EQ(sim->Get(id, "LastName"), "Lee");
            EXPECT_EQ(sim->Get(id, "HomeTelephoneNumber"), "1");
        }
    }
    MemBuf_delete(blank);
}

TEST_F(ConvFixture, AFailedContactWriteSavesNothing) {
    std::string id = contact({{"FirstName", "Ann"}, {"LastName", "Lee"}, {"HomeTelephoneNumber", "1"}});
    AbsFile *blank = MemBuf_new(1024, 256);
    Vcard_genNullItem(blank, OutlookContactFields, OUTLOOK_CONTACT_FIELDS);
    setText("BEGIN:VCARD\r\nN:New;Name\r\nEND:VCARD\r\n");
    // Only the first Save fails; the retry below goes through.
    sim->FailCall(OLSIM_CONTACT, OlId::Save, QELDISP_METHOD, 1, QEL_E_FAIL);
    // The failure code also leaves the phone that the null item would have emptied.
    EXPECT_EQ(TextToItem(item(id).get(), buf, OL_TYPE_CONTACT, blank), -53);
    EXPECT_EQ(sim->Get(id, "HomeTelephoneNumber"), "1"); // not emptied by the blank
    EXPECT_EQ(sim->Get(id, "LastName"), "Lee");
    sim->ClearCalls();
    // With the same text and null item, the retry saves once. The null item empties
    // HomeTelephoneNumber, and the card sets LastName.
    EXPECT_EQ(TextToItem(item(id).get(), buf, OL_TYPE_CONTACT, blank), 0);
    EXPECT_EQ(sim->CountCalls(OLSIM_CONTACT, OlId::Save, QELDISP_METHOD), 1);
    EXPECT_EQ(sim->Get(id, "HomeTelephoneNumber"), "");
    EXPECT_EQ(sim->Get(id, "LastName"), "New");
    MemBuf_delete(blank);
}

// Start 38113.5 is 12:00 and End is one hour later. A 15-minute reminder goes out as AALARM 11:45,
// and Importance 2 goes out as PRIORITY:1. The empty location is not written.
TEST_F(ConvFixture, AppointmentReminderRoundTripsWholeMinutes) {
    std::string id = sim->AddItem(sim->DefaultFolder(9), OLSIM_APPOINTMENT,
                                  {{"Subject", "Meet"},
                                   {"Start", "38113.5"},
                                   {"End", "38113.541666666664"},
                                   {"ReminderSet", "1"},
                                   {"ReminderMinutesBeforeStart", "15"},
                                   {"Importance", "2"}});
    ASSERT_EQ(out(id, OL_TYPE_APPOINTMENT), 0);
    std::string t = text();
    for (const char *line : {"DTSTART:20040506T120000Z\r\n", "AALARM:20040506T114500Z\r\n",
                             "DTEND:20040506T130000Z\r\n", "SUMMARY:Meet\r\n", "PRIORITY:1\r\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line << t;
    EXPECT_EQ(t.find("LOCATION"), std::string::npos);
    // A fresh item shows that the reminder, start and end come from the text alone.
    std::string fresh = sim->AddItem(sim->DefaultFolder(9), OLSIM_APPOINTMENT, {});
    ASSERT_EQ(in(fresh, t, OL_TYPE_APPOINTMENT), 0);
    EXPECT_EQ(sim->Get(fresh, "ReminderMinutesBeforeStart"), "15"); // (Start - alarm) x 1440 is 14.99999...
    EXPECT_EQ(sim->Get(fresh, "ReminderSet"), "1");
    EXPECT_DOUBLE_EQ(atof(sim->Get(fresh, "Start").c_str()), 38113.5); // "Z" is read as local time
    struct Case {
        const char *priority, *before, *after;
    } cases[] = {{"1", "0", "2"}, {"2", "0", "1"}, {"5", "2", "0"}, {"0", "2", "2"}};
    for (const Case &c : cases) {
        sim->SetProps(fresh, {{"Importance", c.before}});
        in(fresh, std::string("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nPRIORITY:") + c.priority + "\r\nEND:VEVENT\r\n",
           OL_TYPE_APPOINTMENT);
        EXPECT_EQ(sim->Get(fresh, "Importance"), c.after) << c.priority;
    }
}

// A task with no due date still gets DUE, written as 4501-01-01. COMPLETED and AALARM appear only
// when a completion date or reminder is set.
TEST_F(ConvFixture, TaskAlwaysWritesDueAndCompletedOnlyWhenSet) {
    std::string open = sim->AddItem(sim->DefaultFolder(13), OLSIM_TASK, {{"Subject", ""}});
    ASSERT_EQ(out(open, OL_TYPE_TASK), 0);
    std::string t = text();
    EXPECT_NE(t.find("BEGIN:VTODO\r\n"), std::string::npos);
    EXPECT_NE(t.find("DUE:45010101T000000Z\r\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("COMPLETED"), std::string::npos);
    EXPECT_EQ(t.find("AALARM"), std::string::npos);
    // DateCompleted 38114.25 is 2004-05-07 06:00; ReminderTime 38113.75 is 2004-05-06 18:00.
    std::string done = sim->AddItem(
        sim->DefaultFolder(13), OLSIM_TASK,
        {{"Subject", "Do"}, {"DateCompleted", "38114.25"}, {"ReminderSet", "1"}, {"ReminderTime", "38113.75"}});
    ASSERT_EQ(out(done, OL_TYPE_TASK), 0);
    t = text();
    EXPECT_NE(t.find("COMPLETED:20040507T060000Z\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("AALARM:20040506T180000Z\r\n"), std::string::npos) << t;
    // Reading the text back restores the subject, the reminder time and its flag on an empty task.
    std::string back = sim->AddItem(sim->DefaultFolder(13), OLSIM_TASK, {});
    ASSERT_EQ(in(back, t, OL_TYPE_TASK), 0);
    EXPECT_EQ(sim->Get(back, "Subject"), "Do");
    EXPECT_DOUBLE_EQ(atof(sim->Get(back, "ReminderTime").c_str()), 38113.75);
    EXPECT_EQ(sim->Get(back, "ReminderSet"), "1");
}

// The kind match ignores case ("vtodo"). A calendar with no VEVENT or VTODO, blank lines and empty
// text all give -1.
TEST_F(ConvFixture, KindSniffingAndPhoneFilter) {
    struct Case {
        const char *text;
        int kind;
    } cases[] = {{"BEGIN:VCARD\r\nEND:VCARD\r\n", OL_TYPE_CONTACT},
                 {"BEGIN:VCALENDAR\r\nBEGIN:vtodo\r\n", OL_TYPE_TASK},
                 {"BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n", OL_TYPE_APPOINTMENT},
                 {"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", -1},
                 {"\r\n\r\n\r\n", -1},
                 {"", -1}};
    for (const Case &c : cases) {
        setText(c.text);
        // Starting at 3 rather than 0 shows the position is restored, not merely rewound.
        AbsFile_seek(buf, 3, ABSFILE_SEEK_SET);
        int at = AbsFile_tell(buf); // 3, or 0 where the text is shorter
        EXPECT_EQ(SniffItemKind(buf), c.kind) << c.text;
        EXPECT_EQ(AbsFile_tell(buf), at) << c.text;
    }
    EXPECT_EQ(FilterPhoneNumber("+1 (2) 3,4"), "+123,4");
    // 200 digits are cut to 127.
    EXPECT_EQ(FilterPhoneNumber(std::string(200, '7')).size(), 127u);
    // A null item is refused with different codes going in and going out; a folder type outside 1
    // to 3 gives ERR_NOTSUPP.
    EXPECT_EQ(TextToItem(nullptr, buf, OL_TYPE_CONTACT), ERR_ARG);
    EXPECT_EQ(ItemToText(nullptr, buf, OL_TYPE_CONTACT), ERR_REFUSED);
    std::string id = contact({{"LastName", "X"}});
    EXPECT_EQ(out(id, 7), ERR_NOTSUPP);
}

} // namespace
