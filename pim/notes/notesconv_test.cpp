/*
 * Tests for the Notes conversions, run against a simulated Notes host. Fixed tables and the
 * file-only helpers, item-kind detection and ISO date parsing, are checked on plain buffers. The
 * Conv fixture converts a vCard into a new Person and reads back the named items, or converts a
 * stored document out into a buffer. Every failure case advances the simulator's clock first, so
 * an unchanged LastModified shows that no Save happened. Calendar documents live in the MAIL
 * database, so both calls must name that database.
 */
#include "pim/notes/notesconv.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <map>

#include "base/csutil.h"
#include "base/qelerr.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "pim/notes/testing/notesfixture.h"

namespace {

using namespace notestest;
using V = NotesSim::Value;
using ItemMap = std::map<std::string, std::string>;

// The value the tests expect ParseIsoDate to leave when the text holds no whole date and time;
// comparing against it means "no date".
const double kNoDate = 949998.0; // 4501-01-01 00:00:00

// Checks only the byte structure of UTF-8: each lead byte's high bits give a length of 1 to 4, and
// every following byte must match 10xxxxxx. For example, "\xc3\xa9" has 0xC3 >> 5 == 6, so n is 2,
// and 0xA9 & 0xC0 is 0x80.
bool validUtf8(const std::string &s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // n is 0 for a stray continuation byte or a byte from 0xF8 up; a sequence running past the
        // end also fails.
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Each row must match NotesContactFields in order, since the null item and the connectors' field
// lists follow that order.
TEST(NotesContactFields, RowsSlotsAndLengths) {
    struct Row {
        int type, params, max0, max1, max2;
    } const want[NOTES_CONTACT_FIELDS] = {
        {VCARD_N, 0, 256, 128, 128},  {VCARD_EMAIL, 0x40, 256, 0, 0}, {VCARD_TEL, 0x140, 64, 0, 0},
        {VCARD_TEL, 0x802, 64, 0, 0}, {VCARD_TEL, 0x801, 64, 0, 0},   {VCARD_TEL, 0x402, 64, 0, 0},
        {VCARD_TEL, 0x401, 64, 0, 0}, {VCARD_TEL, 0x240, 64, 0, 0},   {VCARD_TEL, 0x201, 64, 0, 0},
        {VCARD_BDAY, 0, 64, 0, 0},    {VCARD_ORG, 0, 256, 0, 0},      {VCARD_TITLE, 0, 256, 0, 0},
        {VCARD_ADR, 0x2, 320, 0, 0},  {VCARD_ADR, 0x1, 320, 0, 0},
    };
    for (int i = 0; i < NOTES_CONTACT_FIELDS; ++i) {
        const VcfFieldInfo &f = NotesContactFields[i];
        EXPECT_EQ(f.type, want[i].type) << i;
        EXPECT_EQ(f.params, want[i].params) << i;
        EXPECT_EQ(f.max[0], want[i].max0) << i;
        EXPECT_EQ(f.max[1], want[i].max1) << i;
        EXPECT_EQ(f.max[2], want[i].max2) << i;
    }
    // Rows 12 and 13 are the two ADR rows; all eight of their maxima are checked, while the loop
    // above checks only the first three.
    for (int i : {12, 13}) {
        const int adr[8] = {320, 0, 0, 80, 80, 80, 20, 60};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(NotesContactFields[i].max[k], adr[k]) << i << "," << k;
    }
    // The slot order decides which item a vCard's numbers fill first, so it is pinned here.
    const int telBits[7] = {0x801, 0x802, 0x140, 0x401, 0x402, 0x201, 0x240};
    const char *telItems[7] = {"PhoneNumber",          "OfficePhoneNumber", "CellPhoneNumber", "HomeFAXPhoneNumber",
                               "OfficeFAXPhoneNumber", "PersPager",         "PhoneNumber_6"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(NotesTelSlots[i].bits, telBits[i]);
        EXPECT_STREQ(NotesTelSlots[i].item, telItems[i]);
    }
    EXPECT_STREQ(NotesAdrSlots[0].street, "StreetAddress");
    EXPECT_STREQ(NotesAdrSlots[1].locality, "OfficeCity");
}

// Upper- and lower-case BEGIN values both match because the comparison ignores case; a calendar
// holding only VCALENDAR has no kind.
TEST(NotesItems, DetectItemKindAndParseIsoDate) {
    struct KindCase {
        const char *text;
        int kind;
    } kinds[] = {
        {"BEGIN:VCARD\r\nN:a\r\nEND:VCARD\r\n", 1},
        {"BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", 4},
        {"BEGIN:vcalendar\r\nBEGIN:vevent\r\nEND:vevent\r\nEND:vcalendar\r\n", 3},
        {"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", -1},
        {"", -1},
        {"SUMMARY:x\r\n", -1},
    };
    for (const KindCase &k : kinds) {
        Buf b(k.text);
        // The test starts at position 3 so that a restored position shows. The empty buffer is
        // expected back at 0.
        AbsFile_seek(b.af, 3, ABSFILE_SEEK_SET);
        EXPECT_EQ(DetectItemKind(b.af), k.kind) << k.text;
        EXPECT_EQ(AbsFile_tell(b.af), k.text[0] ? 3 : 0) << "the position is kept";
    }
    struct DateCase {
        const char *text;
        double date;
    } dates[] = {
        {"20040506T120000", 38113.5},     {"20040506T120000Z", 38113.5}, // "Z" ignored: the same local time
        {"2004-05-06T12:00:00", 38113.5}, {"20040506", kNoDate},         // no time: no date here
        {"20041306T120000", kNoDate},     {"garbage", kNoDate},          {"", kNoDate},
    };
    for (const DateCase &d : dates) {
        OleDate o;
        EXPECT_EQ(ParseIsoDate(d.text, &o), 0) << d.text;
        EXPECT_DOUBLE_EQ(o.date, d.date) << d.text;
    }
    // Only a null out gives an error code; bad text still returns 0.
    EXPECT_EQ(ParseIsoDate("20040506T120000", nullptr), ERR_BADTAG);
}

struct Conv : NotesHost {
    // The items of a new Person after converting the vCard body into it.
    ItemMap intoPerson(const std::string &body, std::string *unid = nullptr) {
        // An empty id gives a new Person; its UniversalID is read after the conversion to look the
        // items up.
        QelDispRef doc = document("");
        Buf item(vcard(body));
        EXPECT_EQ(ConvertToNotes(doc, item.af, NOTES_DOC_PERSON), 0);
        std::string id = doc.text(NotesId::UniversalID);
        if (unid) *unid = id;
        ItemMap out;
        // An item goes into the map only if the simulator holds it, so the expectations tell an
        // item written empty from an item never written.
        for (const char *name : {"FirstName",
                                 "LastName",
                                 "Birthday",
                                 "PhoneNumber",
                                 "OfficePhoneNumber",
                                 "CellPhoneNumber",
                                 "HomeFAXPhoneNumber",
                                 "OfficeFAXPhoneNumber",
                                 "PersPager",
                                 "PhoneNumber_6",
                                 "MailAddress",
                                 "CompanyName",
                                 "JobTitle",
                                 "StreetAddress",
                                 "City",
                                 "State",
                                 "ZIP",
                                 "country",
                                 "OfficeStreetAddress",
                                 "OfficeCity"})
            if (sim->HasItem(id, name)) out[name] = sim->Get(id, name);
        return out;
    }
    // db picks the simulated database; calendar documents are read from NotesSim::MAIL.
    std::string fromNotes(const std::string &unid, int kind, int db = 0) {
        Buf out;
        EXPECT_EQ(ConvertFromNotes(document(unid, db), out.af, kind), 0);
        return out.s();
    }
};

TEST_F(Conv, VcardIntoPersonTable) {
    struct Case {
        const char *what;
        std::string body;
        ItemMap want;
    } cases[] = {
        {"three home voice numbers fill the home, office and cell items",
         "TEL;HOME;VOICE:1\r\nTEL;HOME;VOICE:2\r\nTEL;HOME;VOICE:3\r\n",
         {{"PhoneNumber", "1"}, {"OfficePhoneNumber", "2"}, {"CellPhoneNumber", "3"}}},
        {"a cell number, then cell pager: the free pager slot",
         "TEL;CELL:10\r\nTEL;CELL;PAGER:20\r\n",
         {{"CellPhoneNumber", "10"}, {"PhoneNumber_6", "20"}}},
        {"eight numbers: the eighth is dropped",
         "TEL:1\r\nTEL:2\r\nTEL:3\r\nTEL:4\r\nTEL:5\r\nTEL:6\r\nTEL:7\r\nTEL:8\r\n",
         {{"PhoneNumber", "1"},
          {"OfficePhoneNumber", "2"},
          {"CellPhoneNumber", "3"},
          {"HomeFAXPhoneNumber", "4"},
          {"OfficeFAXPhoneNumber", "5"},
          {"PersPager", "6"},
          {"PhoneNumber_6", "7"}}},
        {"the family name goes to FirstName", "N:Smith;John\r\n", {{"FirstName", "Smith"}, {"LastName", "John"}}},
        {"a birthday as eight digits",
         "N:A\r\nBDAY:19700101\r\n",
         {{"FirstName", "A"}, {"LastName", ""}, {"Birthday", "25569.0000000000"}}},
        {"a birthday that is no date clears it", "BDAY:soon\r\n", {{"Birthday", ""}}},
        {"an empty e-mail writes nothing", "EMAIL:\r\nEMAIL;INTERNET:a@x.org\r\n", {{"MailAddress", "a@x.org"}}},
        {"company and title", "ORG:Acme\r\nTITLE:Boss\r\n", {{"CompanyName", "Acme"}, {"JobTitle", "Boss"}}},
        {"a company name with an escaped semicolon", "ORG:Org\\; Unit\r\n", {{"CompanyName", "Org; Unit"}}},
        {"a home address and one without location: the free work slot",
         "ADR;HOME:;;Main St 1;Town;;12345;DE\r\nADR:Box 7;;Side St;Ville;;;\r\n",
         {{"StreetAddress", "Main St 1"},
          {"City", "Town"},
          {"State", ""},
          {"ZIP", "12345"},
          {"country", "DE"},
          {"OfficeStreetAddress", "Box 7\r\nSide St"},
          {"OfficeCity", "Ville"}}},
    };
    for (const Case &c : cases) EXPECT_EQ(intoPerson(c.body), c.want) << c.what;
}

TEST_F(Conv, PersonBackToVcardKeepsNameBirthdayAndAddresses) {
    std::string id;
    // The Person is filled from a vCard so that the output can be compared with what went in.
    intoPerson("N:Smith;John\r\nBDAY:19700101\r\nTEL;CELL:+4930111\r\nADR;WORK:;;Main St;Town;;;\r\n", &id);
    std::string v = fromNotes(id, NOTES_DOC_PERSON);
    EXPECT_NE(v.find("N:Smith;John"), std::string::npos) << v;
    EXPECT_NE(v.find("BDAY:19700101"), std::string::npos) << v;
    EXPECT_NE(v.find("+4930111"), std::string::npos) << v;
    EXPECT_NE(v.find("Main St;Town"), std::string::npos) << v;
    // No home address: an empty one is handed to the writer all the same.
    std::string bare;
    intoPerson("N:Bare\r\n", &bare);
    // The expected text comes from the real writer, with an empty home and an empty work address.
    // personToVcard writes both ADR slots even when the Person has no address.
    Buf expected;
    {
        Vcard *vc = Vcard_new(expected.af);
        VcardAddr empty;
        VcardAddr_clear(&empty);
        Vcard_addAddr(vc, 0x1, &empty);
        Vcard_addAddr(vc, 0x2, &empty);
        Vcard_delete(vc);
    }
    EXPECT_NE(fromNotes(bare, NOTES_DOC_PERSON).find(expected.s()), std::string::npos) << expected.s();
    // A second round changes nothing.
    QelDispRef doc = document(id);
    Buf again(v);
    ASSERT_EQ(ConvertToNotes(doc, again.af, NOTES_DOC_PERSON), 0);
    EXPECT_EQ(fromNotes(id, NOTES_DOC_PERSON), v);
}

// ORG's components are escaped like N's on the way out.
TEST_F(Conv, CompanyNamesGoOutEscaped) {
    std::string id = person({{"FirstName", V::Text("Lee")}, {"CompanyName", V::Text("Acme; Soehne")}});
    std::string text = fromNotes(id, NOTES_DOC_PERSON);
    // PimText_orgToVcard escapes the semicolon inside the company name.
    EXPECT_NE(text.find("\r\nORG:Acme\\; Soehne\r\n"), std::string::npos) << text;
}

// A Person with a company and no person's name goes out named by its
// company (a phone shows that name); the name coming back is no person's
// name, while a person's name written on the phone is one.
TEST_F(Conv, ACompanyOnlyPersonIsNamedByItsCompanyAndGainsNoName) {
    std::string id = person({{"CompanyName", V::Text("Acme; Soehne")}, {"OfficePhoneNumber", V::Text("+4930999")}});
    std::string text = fromNotes(id, NOTES_DOC_PERSON);
    // Both name items are empty, so the company becomes the family name and the four other
    // components are empty.
    EXPECT_NE(text.find("\r\nN:Acme\\; Soehne;;;;\r\n"), std::string::npos) << text;
    const struct {
        const char *what, *name, *family, *given;
    } cases[] = {
        {"its own name back", "N:Acme\\; Soehne\r\n", "", ""},
        {"as a SIM's one text", "N:Acme\\; Soehne;;;;\r\n", "", ""},
        {"a person's name typed on the phone", "N:Meyer;Jo\r\n", "Meyer", "Jo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses a fresh Person with no name, because vcardToPerson only looks for the
        // company's N when both name items are empty.
        std::string again = person({{"CompanyName", V::Text("Acme; Soehne")}});
        Buf card(vcard(std::string(c.name) + "TEL;WORK;VOICE:+4930111\r\n"));
        ASSERT_EQ(ConvertToNotes(document(again), card.af, NOTES_DOC_PERSON), 0);
        // For the first two cases the N matches the company with no other component, so applyVcard
        // skips it and both names stay empty. "Meyer;Jo" differs, so it is written.
        EXPECT_EQ(sim->Get(again, "FirstName"), c.family);
        EXPECT_EQ(sim->Get(again, "LastName"), c.given);
        EXPECT_EQ(sim->Get(again, "OfficePhoneNumber"), "+4930111");
        EXPECT_EQ(sim->Get(again, "CompanyName"), "Acme; Soehne");
    }
}

// A card cut off on its way (no END) is refused whole: nothing saved.
TEST_F(Conv, ACardThatDoesNotEndIsRefused) {
    std::string id = person({{"FirstName", V::Text("Keep")}, {"CellPhoneNumber", V::Text("111")}});
    double before = sim->LastModified(id);
    // Moving the clock makes any Save show up as a changed LastModified.
    sim->AdvanceClock(60);
    Buf blank;
    Vcard_genNullItem(blank.af, NotesContactFields, NOTES_CONTACT_FIELDS);
    for (const char *cut :
         {"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cut;Card\r\nTEL;CELL:12", "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Cut;Card\r\n"}) {
        // The case runs both without and with the null item, since each applyVcard pass can refuse
        // the card.
        for (AbsFile *clear : {(AbsFile *)nullptr, blank.af}) {
            SCOPED_TRACE(cut);
            Buf item(cut);
            // ERR_PARSE is returned before NotesSave, so the stored items and modification time
            // stay as they were.
            EXPECT_EQ(ConvertToNotes(document(id), item.af, NOTES_DOC_PERSON, clear), ERR_PARSE);
            EXPECT_EQ(sim->Get(id, "FirstName"), "Keep");
            EXPECT_EQ(sim->Get(id, "CellPhoneNumber"), "111");
            EXPECT_EQ(sim->LastModified(id), before);
        }
    }
}

TEST_F(Conv, TextsReachTheItemAsUtf8CutOnCharacters) {
    std::string e = "\xc3\xa9"; // é
    std::string longName;
    // 100 copies of a two-byte character make 200 bytes, more than any N component holds.
    for (int i = 0; i < 100; ++i) longName += e;
    std::string id = person({{"FirstName", V::Text(longName)},
                             {"MailAddress", V::Text("j" + e + "r@x.fr")},
                             {"CellPhoneNumber", V::Text("+49 30 1" + e)},
                             {"City", V::Text(longName)}});
    // The output must be the same UTF-8 whatever the local code page is.
    for (const char *page : {"UTF-8", "CP1252"}) {
        SCOPED_TRACE(page);
        ASSERT_EQ(CsUtil_setLocalCharset(page), 0);
        std::string v = fromNotes(id, NOTES_DOC_PERSON);
        CsUtil_setLocalCharset(nullptr);
        EXPECT_TRUE(validUtf8(v)) << v;
        EXPECT_NE(v.find("j" + e + "r@x.fr"), std::string::npos) << v;
        EXPECT_NE(v.find("+49 30 1" + e), std::string::npos) << v;
        // The N line carries a charset parameter, so its value starts after the first ':'
        // following "\r\nN".
        size_t n = v.find(':', v.find("\r\nN")) + 1; // non-ASCII: the N line carries its charset
        // copyTo cuts the family name to 79 bytes, which would end inside the 40th two-byte
        // character. CutUtf8 drops that character, leaving 78 bytes, 39 characters.
        EXPECT_EQ(v.substr(n, v.find(';', n) - n), longName.substr(0, 78)) << "79 bytes end inside a character";
    }
    // Into the document under CP1252: the UTF-8 text arrives unchanged.
    ASSERT_EQ(CsUtil_setLocalCharset("CP1252"), 0);
    // Under CP1252 the UTF-8 card still reaches the items unchanged.
    ItemMap m = intoPerson("N;CHARSET=UTF-8:J" + e + "r" + e + "me;Ann\r\nTEL;CELL:+33 " + e + "\r\n");
    CsUtil_setLocalCharset(nullptr);
    EXPECT_EQ(m["FirstName"], "J" + e + "r" + e + "me");
    EXPECT_EQ(m["CellPhoneNumber"], "+33 " + e);
}

TEST_F(Conv, CalendarItemsBothWays) {
    // Appointment: "Z" ignored, both start items, the end, no Body without a description.
    QelDispRef appt = document("", NotesSim::MAIL);
    // The Form item is set by hand here; the conversion itself only writes AppointmentType and the
    // vCalendar fields.
    appt.call(NotesId::ReplaceItemValue, {QelArg::text("Form"), QelArg::text("Appointment")});
    Buf ev(vcal("BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nDTSTART:20040506T120000Z\r\nDTEND:20040506T130000\r\n"
                "END:VEVENT\r\n"));
    ASSERT_EQ(ConvertToNotes(appt, ev.af, NOTES_DOC_APPOINTMENT), 0);
    std::string aid = appt.text(NotesId::UniversalID);
    // "120000Z" is read as the same local time as "120000", and DTSTART fills both start items.
    EXPECT_EQ(sim->Get(aid, "STARTDATETIME"), "38113.5000000000");
    EXPECT_EQ(sim->Get(aid, "CalendarDateTime"), "38113.5000000000");
    EXPECT_EQ(sim->Get(aid, "AppointmentType"), "4");
    EXPECT_EQ(sim->Get(aid, "Subject"), "Lunch");
    // Without a DESCRIPTION no rich text Body item is created.
    EXPECT_FALSE(sim->HasItem(aid, "Body"));
    // fromNotes passes no date form, so the default local form applies and the dates go out
    // without "Z". DESCRIPTION is written even when the body is empty.
    std::string text = fromNotes(aid, NOTES_DOC_APPOINTMENT, NotesSim::MAIL);
    EXPECT_EQ(text, "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Lunch\r\nDESCRIPTION:\r\n"
                    "DTSTART:20040506T120000\r\nDTEND:20040506T130000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    Buf desc(vcal("BEGIN:VEVENT\r\nDESCRIPTION:Room 4\r\nEND:VEVENT\r\n"));
    // Only a DESCRIPTION comes in: Body is created as rich text, and Subject, which the text
    // leaves out, keeps its value.
    ASSERT_EQ(ConvertToNotes(document(aid, NotesSim::MAIL), desc.af, NOTES_DOC_APPOINTMENT), 0);
    EXPECT_EQ(sim->Get(aid, "Body"), "Room 4");
    EXPECT_EQ(sim->Get(aid, "Subject"), "Lunch") << "what the text leaves out stays";

    // Task: a due date without a time is that day.
    QelDispRef task = document("", NotesSim::MAIL);
    task.call(NotesId::ReplaceItemValue, {QelArg::text("Form"), QelArg::text("Task")});
    Buf todo(vcal("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDESCRIPTION:forms\r\nDUE:20040531\r\nEND:VTODO\r\n"));
    ASSERT_EQ(ConvertToNotes(task, todo.af, NOTES_DOC_TASK), 0);
    std::string tid = task.text(NotesId::UniversalID);
    // A date-only DUE becomes midnight of that day through notesDate.
    EXPECT_DOUBLE_EQ(atof(sim->Get(tid, "DueDate").c_str()), 38138.0); // 2004-05-31 00:00
    EXPECT_EQ(sim->Get(tid, "Body"), "forms");
    EXPECT_NE(
        fromNotes(tid, NOTES_DOC_TASK, NotesSim::MAIL).find("BEGIN:VTODO\r\nSUMMARY:Taxes\r\nDESCRIPTION:forms\r\n"),
        std::string::npos);
    Buf out;
    // Kinds 2 and 5 match no case in either switch.
    EXPECT_EQ(ConvertFromNotes(task, out.af, 2), ERR_NOTIMPL);
    EXPECT_EQ(ConvertToNotes(task, todo.af, 5), ERR_NOTIMPL);
}

// Each case makes the simulator fail the nth ReplaceItemValue, which makes the conversion return
// ERR_SYSTEM before NotesSave.
TEST_F(Conv, AFailedConversionSavesNothing) {
    std::string id = person({{"FirstName", V::Text("Keep")}, {"CellPhoneNumber", V::Text("111")}});
    double before = sim->LastModified(id);
    sim->AdvanceClock(60);
    struct Case {
        const char *what;
        int nth; // the ReplaceItemValue that fails
        bool withBlank;
    } cases[] = {{"in the values", 2, false}, {"in the null item", 1, true}, {"after the null item", 16, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QelDispRef doc = document(id);
        sim->FailCall(NSSIM_DOCUMENT, NotesId::ReplaceItemValue, QELDISP_METHOD, c.nth, QEL_E_FAIL);
        Buf item(vcard("N:New;Name\r\nTEL;CELL:222\r\n"));
        Buf blank;
        Vcard_genNullItem(blank.af, NotesContactFields, NOTES_CONTACT_FIELDS);
        EXPECT_EQ(ConvertToNotes(doc, item.af, NOTES_DOC_PERSON, c.withBlank ? blank.af : nullptr), ERR_SYSTEM);
        EXPECT_EQ(sim->Get(id, "FirstName"), "Keep");
        EXPECT_EQ(sim->Get(id, "CellPhoneNumber"), "111");
        EXPECT_EQ(sim->LastModified(id), before);
    }
    // With the null item first, fields the text leaves out end up empty in one Save.
    sim->ClearCalls();
    Buf item(vcard("N:New;Name\r\n"));
    Buf blank;
    Vcard_genNullItem(blank.af, NotesContactFields, NOTES_CONTACT_FIELDS);
    EXPECT_EQ(ConvertToNotes(document(id), item.af, NOTES_DOC_PERSON, blank.af), 0);
    EXPECT_EQ(sim->Get(id, "FirstName"), "New");
    // The null item emptied CellPhoneNumber, and the text named no number to refill it.
    EXPECT_EQ(sim->Get(id, "CellPhoneNumber"), "");
    EXPECT_EQ(sim->CountCalls(NSSIM_DOCUMENT, NotesId::Save, QELDISP_METHOD), 1);
}

} // namespace
