// Notes documents to and from vCard 2.1 ("Person") and vCalendar 1.0
// ("Appointment" VEVENT, "Task" VTODO) in UTF-8, item by item, with the
// contact field list both Notes connectors report and the kind of an item.
// Stands on the Notes connection's document calls, the vCard and vCalendar
// readers and writers and the PIM date and text helpers.
#include "pim/notes/notesconv.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>
#include <vector>

#include "base/absfile.h"
#include "base/iso8601date.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/vpi.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
#include "pim/common/pimtext.h"
#include "pim/common/telpair.h"

const VcfFieldInfo NotesContactFields[NOTES_CONTACT_FIELDS] = {
    {VCARD_N, 0, {256, 128, 128}},
    {VCARD_EMAIL, 0x40, {256}},
    {VCARD_TEL, 0x140, {64}},
    {VCARD_TEL, 0x802, {64}},
    {VCARD_TEL, 0x801, {64}},
    {VCARD_TEL, 0x402, {64}},
    {VCARD_TEL, 0x401, {64}},
    {VCARD_TEL, 0x240, {64}},
    {VCARD_TEL, 0x201, {64}},
    {VCARD_BDAY, 0, {64}},
    {VCARD_ORG, 0, {256}},
    {VCARD_TITLE, 0, {256}},
    {VCARD_ADR, 0x2, {320, 0, 0, 80, 80, 80, 20, 60}},
    {VCARD_ADR, 0x1, {320, 0, 0, 80, 80, 80, 20, 60}},
};

// The order a vCard's numbers fill the Person's telephone items.
const NotesSlot NotesTelSlots[7] = {
    {0x801, "PhoneNumber"},        {0x802, "OfficePhoneNumber"},    {0x140, "CellPhoneNumber"},
    {0x401, "HomeFAXPhoneNumber"}, {0x402, "OfficeFAXPhoneNumber"}, {0x201, "PersPager"},
    {0x240, "PhoneNumber_6"},
};

const NotesAdrSlot NotesAdrSlots[2] = {
    {0x1, "country", "State", "City", "ZIP", "StreetAddress"},
    {0x2, "OfficeCountry", "OfficeState", "OfficeCity", "OfficeZIP", "OfficeStreetAddress"},
};

namespace {

// The order a Person's numbers are written into a vCard: cell, office,
// phone, office fax, home fax, "PhoneNumber_6", pager.
const int kTelOut[7] = {2, 1, 0, 4, 3, 6, 5};

const PimTelSlots &telSlots() {
    static const PimTelSlots slots = PimTel_slotsOf(NotesTelSlots, &NotesSlot::bits, kTelOut);
    return slots;
}

const size_t kContactRoom = 512; // contact values in the local code page
const size_t kCalRoom = 1024;    // calendar texts
const int kReadRoom = 1024;      // values as the readers hand them

struct VcardDel {
    void operator()(Vcard *v) const { Vcard_delete(v); }
};

void put(const QelDispRef &doc, const char *name, const std::string &local) {
    doc.call(NotesId::ReplaceItemValue, {QelArg::text(name), QelArg::text(local)});
}
void putDate(const QelDispRef &doc, const char *name, double date) {
    doc.call(NotesId::ReplaceItemValue, {QelArg::text(name), QelArg::date(date)});
}
// An item's first value as a date; false when it holds no date.
bool dateOf(const QelDispRef &doc, const char *name, double *date) {
    QelVariant v = NotesFirstValue(doc, name);
    bool ok = v.vt == QELVT_DATE;
    if (ok) *date = v.date;
    QelVariant_clear(&v);
    return ok;
}
std::string utf8Of(const QelDispRef &doc, const char *name, size_t max) {
    return PimText_toUtf8(NotesItemText(doc, name), max);
}
void copyTo(char *field, size_t width, const std::string &s) {
    std::string c = CutUtf8(s, width - 1);
    memcpy(field, c.c_str(), c.size() + 1);
}

bool fits(int slotBits, int propBits) { return (slotBits & propBits) == slotBits; }

std::string trimmed(const char *v) {
    std::string s(v);
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// ---- contacts ----

// The name a Person without a person's name goes out with: its company, as
// a family name holds it (UTF-8, cut on a character).
std::string companyAsName(const QelDispRef &doc) { return CutUtf8(utf8Of(doc, "CompanyName", kContactRoom - 1), 79); }

void putAddress(const QelDispRef &doc, const NotesAdrSlot &slot, const std::string &local) {
    VcardAddr a;
    VcardAddr_clear(&a);
    VcardAddr_dec(&a, local.c_str());
    put(doc, slot.country, a.country);
    put(doc, slot.region, a.region);
    put(doc, slot.locality, a.locality);
    put(doc, slot.postalCode, a.postalCode);
    put(doc, slot.street, StreetLines(a.pobox, a.extended, a.street));
}

// One vCard's properties into the Person's items (no Save); throws QelAutoError.
// False when the card does not end: a cut card is refused, not half taken.
// The peer's untyped numbers go back into the items they are paired with.
// company: a Person without a person's name goes out with its company as N
// (personToVcard): that N coming back is no person's name, and the Person
// stays a company's.
bool applyVcard(const QelDispRef &doc, AbsFile *src, const PimTelPairing &pairing, const std::string &company) {
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    std::unique_ptr<Vcard, VcardDel> vc(Vcard_new(src));
    if (!vc) throw QelAutoError{QEL_E_OUTOFMEMORY};
    bool adr[2] = {};
    std::vector<std::string> aside; // addresses that found no slot of their kind
    std::vector<PimTel> tels;
    std::vector<char> value((size_t)kReadRoom);
    bool ended = false;
    for (;;) {
        int type = 0, flags = 0, len = kReadRoom;
        value[0] = 0;
        if (Vcard_get(vc.get(), &type, &flags, value.data(), &len, nullptr, 0) != 1) break;
        if (type == VCARD_CLOSE) {
            ended = true;
            break;
        }
        std::string utf8(value.data());
        std::string v = PimText_toLocal(utf8, kContactRoom);
        bool placed = false;
        switch (type) {
        case VCARD_N: {
            VcardName n;
            VcardName_dec(&n, v.c_str());
            if (!company.empty() && company == n.family && !n.given[0] && !n.additional[0] && !n.prefix[0] &&
                !n.suffix[0])
                break;
            // "FirstName" holds the family name, as the Person forms always had it.
            put(doc, "FirstName", n.family);
            put(doc, "LastName", n.given);
            break;
        }
        case VCARD_BDAY: {
            OleDate d;
            if (ParseVcardDate(utf8.c_str(), &d) == 0)
                putDate(doc, "Birthday", d.date);
            else
                put(doc, "Birthday", "");
            break;
        }
        case VCARD_TEL: tels.push_back({flags, v}); break;
        case VCARD_EMAIL:
            if (!v.empty()) put(doc, "MailAddress", v);
            break;
        case VCARD_ADR:
            for (int i = 0; i < 2 && !placed; ++i)
                if (!adr[i] && fits(NotesAdrSlots[i].bits, flags)) {
                    putAddress(doc, NotesAdrSlots[i], v);
                    adr[i] = placed = true;
                }
            if (!placed) aside.push_back(v);
            break;
        case VCARD_ORG: put(doc, "CompanyName", PimText_toLocal(PimText_orgFromVcard(utf8), kContactRoom)); break;
        case VCARD_TITLE: put(doc, "JobTitle", v); break;
        default: break;
        }
    }
    if (!ended) return false;
    std::vector<int> at = PimTel_place(tels, telSlots(), pairing);
    for (size_t e = 0; e < tels.size(); ++e)
        if (at[e] >= 0) put(doc, NotesTelSlots[at[e]].item, tels[e].value);
    // An address that found no slot of its kind takes the first free one, or is dropped.
    for (const std::string &a : aside)
        for (int i = 0; i < 2; ++i)
            if (!adr[i]) {
                putAddress(doc, NotesAdrSlots[i], a);
                adr[i] = true;
                break;
            }
    return true;
}

// Which of the Person's numbers a peer's untyped fields hold, from the null
// item of the peer's fields: read before anything is written.
PimTelPairing pairUntyped(const QelDispRef &doc, AbsFile *blank) {
    std::vector<std::string> current;
    for (const NotesSlot &t : NotesTelSlots) current.push_back(NotesItemText(doc, t.item));
    return PimTel_pair(blank, telSlots(), current);
}

int vcardToPerson(const QelDispRef &doc, AbsFile *item, AbsFile *clearFirst) {
    try {
        PimTelPairing pairing = clearFirst ? pairUntyped(doc, clearFirst) : PimTelPairing();
        // As personToVcard sends it: the company in the local code page, cut alike.
        std::string company;
        if (NotesItemText(doc, "FirstName").empty() && NotesItemText(doc, "LastName").empty())
            company = PimText_toLocal(companyAsName(doc), kContactRoom);
        if ((clearFirst && !applyVcard(doc, clearFirst, pairing, company)) || !applyVcard(doc, item, pairing, company)) {
            Stdout_printf("Notes: a vCard without its end refused\n");
            return ERR_PARSE;
        }
        NotesSave(doc);
        return 0;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

int personToVcard(const QelDispRef &doc, AbsFile *item) {
    std::unique_ptr<Vcard, VcardDel> vc(Vcard_new(item));
    if (!vc) return ERR_SYSTEM;
    try {
        Vcard_addBeg(vc.get());
        VcardName n;
        memset(&n, 0, sizeof n);
        copyTo(n.family, 80, utf8Of(doc, "FirstName", kContactRoom - 1));
        copyTo(n.given, 80, utf8Of(doc, "LastName", kContactRoom - 1));
        // A company's Person has no person's name: a phone shows its company.
        if (!n.family[0] && !n.given[0]) copyTo(n.family, 80, companyAsName(doc));
        Vcard_addNameExt(vc.get(), &n);
        double bday;
        if (dateOf(doc, "BirthDay", &bday)) {
            OleDate o;
            o.date = bday;
            o.status = OLEDATE_VALID;
            DbTime t = OleDate_toTime(o);
            char b[32];
            snprintf(b, sizeof b, "%04d%02d%02d", t.year, t.month, t.day);
            if (t.valid) Vcard_addBirthday(vc.get(), b);
        }
        std::string s;
        if (!(s = utf8Of(doc, "CompanyName", kContactRoom - 1)).empty())
            Vcard_addOrganize(vc.get(), PimText_orgToVcard(s).c_str());
        if (!(s = utf8Of(doc, "JobTitle", kContactRoom - 1)).empty()) Vcard_addTitle(vc.get(), s.c_str());
        // Numbers and the address are text like any other: UTF-8 in the item.
        for (int i : kTelOut)
            if (!(s = utf8Of(doc, NotesTelSlots[i].item, kContactRoom - 1)).empty())
                Vcard_addTel(vc.get(), NotesTelSlots[i].bits, s.c_str());
        if (!(s = utf8Of(doc, "MailAddress", kContactRoom - 1)).empty()) Vcard_addMail(vc.get(), 0x40, s.c_str());
        for (const NotesAdrSlot &a : NotesAdrSlots) {
            VcardAddr r;
            VcardAddr_clear(&r);
            copyTo(r.country, 32, utf8Of(doc, a.country, kContactRoom - 1));
            copyTo(r.region, 64, utf8Of(doc, a.region, kContactRoom - 1));
            copyTo(r.locality, 64, utf8Of(doc, a.locality, kContactRoom - 1));
            copyTo(r.street, 128, utf8Of(doc, a.street, kContactRoom - 1));
            copyTo(r.postalCode, 16, utf8Of(doc, a.postalCode, kContactRoom - 1));
            Vcard_addAddr(vc.get(), a.bits, &r);
        }
        Vcard_addEnd(vc.get());
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    return 0;
}

// ---- appointments and tasks ----

struct CalItems {
    bool task;
    const char *kind;
} const kAppointment = {false, "VEVENT"}, kTask = {true, "VTODO"};

// A vCalendar date as Notes keeps it: a day at its midnight, a time as it
// stands ("Z" ignored); the no-date value for anything else.
OleDate notesDate(const char *text) {
    OleDate d;
    if (PimDateForm_of(text) != PIMDATE_DAY) {
        ParseIsoDate(text, &d);
        return d;
    }
    Iso8601Date r;
    Iso8601Date_dec(&r, text);
    DbTime t;
    t.year = r.year, t.month = r.month, t.day = r.day, t.valid = true;
    d = OleDate_fromTime(t);
    return d.status == OLEDATE_VALID ? d : OleDate_none();
}

int calendarToNotes(const QelDispRef &doc, AbsFile *item, const CalItems &c, int *form) {
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    try {
        if (!c.task) put(doc, "AppointmentType", "4");
        std::vector<char> value((size_t)kReadRoom);
        int result = 0;
        for (;;) {
            VpiProp prop;
            VpiParams params;
            value[0] = 0;
            int r = Vpi_get(item, &prop, &params, value.data(), kReadRoom, nullptr, VPI_MODE_RAW);
            if (r == ERR_CONVERT) continue; // a malformed line is passed over, as the vCard reader does
            if (r <= 0) {
                result = r == ERR_EOF ? 0 : r;
                break;
            }
            std::string local = PimText_toLocal(value.data(), kCalRoom);
            if (prop.id == VPI_END && !strcasecmp(trimmed(value.data()).c_str(), "VCALENDAR")) break;
            switch (prop.id) {
            case VPI_DESCRIPTION:
                if (!c.task) {
                    QelVariant has = doc.invoke(NotesId::HasItem, QELDISP_METHOD, {QelArg::text("Body")});
                    bool there = has.vt == QELVT_BOOL ? has.boolVal != 0 : has.vt == QELVT_I4 && has.i4 != 0;
                    QelVariant_clear(&has);
                    if (!there) doc.call(NotesId::CreateRichTextItem, {QelArg::text("Body")});
                }
                put(doc, "Body", local);
                break;
            case VPI_SUMMARY: put(doc, "Subject", local); break;
            case VPI_DTSTART:
            case VPI_DTEND:
            case VPI_DUE: {
                if (c.task != (prop.id == VPI_DUE)) break;
                OleDate d = notesDate(value.data());
                if (prop.id != VPI_DTEND && *form == PIMDATE_NONE) *form = PimDateForm_of(value.data());
                if (prop.id == VPI_DUE) {
                    putDate(doc, "DueDate", d.date);
                } else if (prop.id == VPI_DTEND) {
                    putDate(doc, "EndDateTime", d.date);
                } else {
                    putDate(doc, "STARTDATETIME", d.date);
                    putDate(doc, "CalendarDateTime", d.date);
                }
                break;
            }
            default: break;
            }
        }
        // A text the reader could not finish is not saved half-read.
        if (result < 0) return result;
        NotesSave(doc);
        return 0;
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
}

void putProp(AbsFile *af, int id, const std::string &value) { Vpi_put(af, id, nullptr, value.c_str(), 0); }

std::string isoOf(double date, int form) {
    OleDate o;
    o.date = date;
    o.status = OLEDATE_VALID;
    return PimDateForm_text(OleDate_toTime(o), form, true);
}

int calendarFromNotes(const QelDispRef &doc, AbsFile *item, const CalItems &c, int form) {
    try {
        std::string subject = utf8Of(doc, "Subject", kCalRoom - 1), body = utf8Of(doc, "Body", kCalRoom - 1);
        struct DateItem {
            int prop;
            const char *item;
        };
        std::vector<std::pair<int, std::string>> dates;
        const DateItem eventDates[] = {{VPI_DTSTART, "STARTDATETIME"}, {VPI_DTEND, "EndDateTime"}};
        const DateItem taskDates[] = {{VPI_DUE, "DueDate"}};
        for (const DateItem &d : c.task ? std::vector<DateItem>(taskDates, taskDates + 1)
                                        : std::vector<DateItem>(eventDates, eventDates + 2)) {
            double v;
            if (dateOf(doc, d.item, &v)) dates.emplace_back(d.prop, isoOf(v, form));
        }
        putProp(item, VPI_BEGIN, "VCALENDAR");
        putProp(item, VPI_VERSION, "1.0");
        putProp(item, VPI_BEGIN, c.kind);
        putProp(item, VPI_SUMMARY, subject);
        putProp(item, VPI_DESCRIPTION, body);
        for (const auto &d : dates) putProp(item, d.first, d.second);
        putProp(item, VPI_END, c.kind);
        putProp(item, VPI_END, "VCALENDAR");
    } catch (const QelAutoError &) { return ERR_SYSTEM; }
    return 0;
}

} // namespace

int ConvertToNotes(const QelDispRef &doc, AbsFile *item, int docKind, AbsFile *clearFirst, int *dateForm) {
    int form = PIMDATE_NONE;
    if (dateForm) *dateForm = PIMDATE_NONE;
    if (!item) return ERR_ARG;
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    int r;
    switch (docKind) {
    case NOTES_DOC_PERSON: return vcardToPerson(doc, item, clearFirst);
    case NOTES_DOC_APPOINTMENT:
    case NOTES_DOC_TASK:
        r = calendarToNotes(doc, item, docKind == NOTES_DOC_TASK ? kTask : kAppointment, &form);
        if (dateForm) *dateForm = form;
        return r;
    }
    return ERR_NOTIMPL;
}

int ConvertFromNotes(const QelDispRef &doc, AbsFile *item, int docKind, int dateForm) {
    if (!item) return ERR_ARG;
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    switch (docKind) {
    case NOTES_DOC_PERSON: return personToVcard(doc, item);
    case NOTES_DOC_APPOINTMENT: return calendarFromNotes(doc, item, kAppointment, dateForm);
    case NOTES_DOC_TASK: return calendarFromNotes(doc, item, kTask, dateForm);
    }
    return ERR_NOTIMPL;
}

int DetectItemKind(AbsFile *item) {
    if (!item) return -1;
    int pos = AbsFile_tell(item);
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    struct Kind {
        const char *name;
        int kind;
    } const kinds[] = {{"VCARD", NOTES_DOC_PERSON}, {"VTODO", NOTES_DOC_TASK}, {"VEVENT", NOTES_DOC_APPOINTMENT}};
    int kind = -1;
    while (kind == -1) {
        VpiProp prop;
        VpiParams params;
        char value[128];
        int r = Vpi_get(item, &prop, &params, value, sizeof value, nullptr, VPI_MODE_RAW);
        if (r == ERR_CONVERT) continue;
        if (r <= 0) break;
        if (prop.id != VPI_BEGIN) continue;
        for (const Kind &k : kinds)
            if (!strcasecmp(trimmed(value).c_str(), k.name)) kind = k.kind;
    }
    AbsFile_seek(item, pos, ABSFILE_SEEK_SET);
    return kind;
}

int ParseIsoDate(const char *text, OleDate *out) {
    if (!out) return ERR_BADTAG;
    int y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1, utc = 0;
    *out = OleDate_none();
    if (!text || Iso8601Date_decf(&y, &mo, &d, &h, &mi, &s, &utc, text) != 0) return 0;
    if (h < 0 || mi < 0 || s < 0) return 0; // a date without a time is no date here
    DbTime t;
    t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s; // "Z" ignored: local time
    t.valid = true;
    OleDate o = OleDate_fromTime(t);
    if (o.status == OLEDATE_VALID) *out = o;
    return 0;
}
