// Outlook items to and from vCard 2.1 (contacts) and vCalendar 1.0 (VEVENT
// appointments, VTODO tasks) in UTF-8, field by field, with the contact field
// list both Outlook connectors report. Stands on the Outlook object wrappers,
// the vCard and vCalendar readers and writers and the PIM date helpers.
#include "pim/outlook/olconv.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <vector>

#include "base/iso8601date.h"
#include "base/qelerr.h"
#include "base/vcalalarm.h"
#include "base/vpi.h"
#include "msoth/msitf.h"
#include "pim/common/dateform.h"
#include "pim/common/pimdate.h"
#include "pim/common/telpair.h"
#include "base/csutil.h"
#include "base/stdout.h"
#include "msoth/vcard.h"

// The contact fields both Outlook connectors report, one row for each vCard property and flag
// combination. The TEL, EMAIL and ADR rows use the same flag combinations as kTelSlots, kMailSlots
// and kAdrSlots: eight numbers, three mail addresses and three postal addresses.
const VcfFieldInfo OutlookContactFields[19] = {
    {VCARD_N, 0, {256, 128, 128}},
    {VCARD_EMAIL, 0x40, {256}},
    {VCARD_TEL, 0x140, {64}},
    {VCARD_TEL, 0x840, {64}},
    {VCARD_TEL, 0x440, {64}},
    {VCARD_TEL, 0x802, {64}},
    {VCARD_TEL, 0x801, {64}},
    {VCARD_TEL, 0x402, {64}},
    {VCARD_TEL, 0x401, {64}},
    {VCARD_TEL, 0x280, {64}},
    {VCARD_EMAIL, 0x2, {256}},
    {VCARD_EMAIL, 0x1, {256}},
    {VCARD_URL, 0x40, {256}},
    {VCARD_BDAY, 0, {64}},
    {VCARD_ORG, 0, {256}},
    {VCARD_TITLE, 0, {256}},
    {VCARD_ADR, 0x40, {320, 0, 0, 80, 80, 80, 20, 60}},
    {VCARD_ADR, 0x2, {320, 0, 0, 80, 80, 80, 20, 60}},
    {VCARD_ADR, 0x1, {320, 0, 0, 80, 80, 80, 20, 60}},
};

namespace {

// Slots of a contact in the order a vCard fills them.
struct Slot {
    int flags;
    int32_t id;
};
// The eight telephone slots, each a vCard flag combination and the Outlook property it fills. Slot
// indices from PimTel_place, and the entries of kTelOut, point into this array.
const Slot kTelSlots[8] = {
    {0x801, OlId::HomeTelephoneNumber},   {0x802, OlId::BusinessTelephoneNumber},
    {0x140, OlId::MobileTelephoneNumber}, {0x840, OlId::OtherTelephoneNumber},
    {0x402, OlId::BusinessFaxNumber},     {0x401, OlId::HomeFaxNumber},
    {0x440, OlId::OtherFaxNumber},        {0x280, OlId::PagerNumber},
};
// Mail slots, taken in this order by applyVcard and written in this order by contactToVcard.
const Slot kMailSlots[3] = {{0x40, OlId::Email1Address}, {0x2, OlId::Email2Address}, {0x1, OlId::Email3Address}};
// The order telephone numbers are written in: mobile, business, home, then
// the rest in slot order.
const int kTelOut[8] = {2, 1, 0, 3, 4, 5, 6, 7};

// Built once, on first use, from the slot flags and the output order; reading, pairing and placing
// all share it.
const PimTelSlots &telSlots() {
    static const PimTelSlots slots = PimTel_slotsOf(kTelSlots, &Slot::flags, kTelOut);
    return slots;
}

// combined is only tested for emptiness when writing; the five parts are read and written one by
// one.
struct AdrSlot {
    int flags;
    int32_t combined, street, city, state, postal, country;
};
// Home, business, other: applyVcard tries them in this order, and a typed ADR fits a slot only
// when it carries all of that slot's flags.
const AdrSlot kAdrSlots[3] = {
    {0x1, OlId::HomeAddress, OlId::HomeAddressStreet, OlId::HomeAddressCity, OlId::HomeAddressState,
     OlId::HomeAddressPostalCode, OlId::HomeAddressCountry},
    {0x2, OlId::BusinessAddress, OlId::BusinessAddressStreet, OlId::BusinessAddressCity, OlId::BusinessAddressState,
     OlId::BusinessAddressPostalCode, OlId::BusinessAddressCountry},
    {0x40, OlId::OtherAddress, OlId::OtherAddressStreet, OlId::OtherAddressCity, OlId::OtherAddressState,
     OlId::OtherAddressPostalCode, OlId::OtherAddressCountry},
};
const int kAdrOut[3] = {1, 0, 2}; // WORK, HOME, then no location

const int kValueRoom = 512; // contact values and every text written: 511 bytes
const int kCalRoom = 1024;  // vCalendar values read: 1023 bytes

// Converts into a buffer of room bytes. A failed conversion, reported as a negative length, gives
// an empty string and no partial text.
std::string toLocal(const char *utf8, int room) {
    std::vector<char> buf((size_t)room);
    int n = CsUtil_utf8ToLocal(utf8, buf.data(), room);
    return n < 0 ? std::string() : std::string(buf.data(), (size_t)n);
}

// Caps UTF-8 output at 511 bytes unless a smaller cap is given, as it is for name parts and
// address fields.
std::string toUtf8(const std::string &local, size_t max = kValueRoom - 1) { return PimText_toUtf8(local, max); }

// True when the property carries every bit of the slot: slot 0x801 fits flags 0x801 or 0x803, but
// not 0x800.
bool fits(int slotFlags, int propFlags) { return (slotFlags & propFlags) == slotFlags; }

struct VcardDel {
    void operator()(Vcard *v) const { Vcard_delete(v); }
};

// Missing time fields are negative in Iso8601Date and become zero, so a date-only value means
// midnight local time. A date that OleDate cannot represent gives OL_NO_DATE.
double isoToOle(const Iso8601Date &d) {
    DbTime t;
    t.year = d.year, t.month = d.month, t.day = d.day;
    t.hour = d.hour < 0 ? 0 : d.hour, t.minute = d.minute < 0 ? 0 : d.minute, t.second = d.second < 0 ? 0 : d.second;
    t.valid = true;
    OleDate o = OleDate_fromTime(t);
    return o.status == OLEDATE_VALID ? o.date : OL_NO_DATE;
}

// A date as vCalendar writes it: the local fields in the form the item came
// in (readers here ignore a "Z"; items made in Outlook go out with one, as the
// phones always got them), all zero when not valid. Alarms and completion
// times stay times in a day item.
std::string oleToIso(double date, int form, bool asDay = true) {
    OleDate o;
    o.date = date;
    o.status = OLEDATE_VALID;
    return PimDateForm_text(OleDate_toTime(o), form, asDay);
}

// Outlook's no-date value and zero (within 0.00001 of a day) both count as unset.
bool usableDate(double d) { return d < OL_NO_DATE && fabs(d) > 0.00001; }

// Priority 1 gives importance 2, priority 2 gives 1, and 3 or more give 0. A priority of 0, or
// text that atoi reads as 0, keeps the current importance.
int priorityToImportance(int p, int current) {
    if (p <= 0) return current;
    return p == 1 ? 2 : p == 2 ? 1 : 0;
}
// The inverse for the three importances, so importance 2 goes out as 1 and comes back as 2. Any
// other importance is written as 0, which reading treats as no change.
int importanceToPriority(int imp) { return imp == 0 ? 3 : imp == 1 ? 2 : imp == 2 ? 1 : 0; }

// ---- contacts ----

struct Aside {
    // An EMAIL or ADR value that found no free slot its flags fit. It is placed after every typed
    // value, in whatever slot is still free.
    int type, flags;
    std::string value;
};

// Splits an encoded ADR value into its parts; post office box, extended address and street go
// together into the street property.
void putAddr(const OlItem &item, const AdrSlot &s, const std::string &local) {
    VcardAddr a;
    VcardAddr_dec(&a, local.c_str());
    item.PutText(s.street, StreetLines(a.pobox, a.extended, a.street));
    item.PutText(s.city, a.locality);
    item.PutText(s.state, a.region);
    item.PutText(s.postal, a.postalCode);
    item.PutText(s.country, a.country);
}

// Numbers into the eight slots, untyped ones back where the peer got them from.
void putTels(const OlItem &item, const std::vector<PimTel> &tels, const PimTelPairing &pairing) {
    // PimTel_place gives each number a slot index, or a negative one when it gets no slot; those
    // numbers are dropped.
    std::vector<int> at = PimTel_place(tels, telSlots(), pairing);
    for (size_t e = 0; e < tels.size(); ++e)
        if (at[e] >= 0) item.PutText(kTelSlots[at[e]].id, tels[e].value);
}

// Puts one vCard's fields into the item (no Save); throws QelAutoError.
// False when the card does not end: a cut card is refused, not half taken.
// company: a contact without a person's name goes out with its FileAs as N
// (contactToVcard): that N coming back is no person's name, and the contact
// stays a company's.
bool applyVcard(const OlItem &item, AbsFile *src, const PimTelPairing &pairing, const std::string &company) {
    // Rewinds first, because the same source may already have been read, as the blank card is read
    // by pairUntyped.
    AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
    std::unique_ptr<Vcard, VcardDel> vc(Vcard_new(src));
    if (!vc) throw QelAutoError{QEL_E_OUTOFMEMORY};
    bool mail[3] = {}, adr[3] = {};
    std::vector<Aside> aside;
    std::vector<PimTel> tels;
    bool ended = false;
    for (;;) {
        int type = 0, flags = 0;
        // Each value arrives in UTF-8 in a 512-byte buffer and is converted to local text before
        // use.
        char value[kValueRoom];
        int len = sizeof value;
        int r = Vcard_get(vc.get(), &type, &flags, value, &len, nullptr, 0);
        // Any result other than 1 stops reading before the card's end is seen, and the check after
        // the loop refuses such a card.
        if (r != 1) break;
        if (type == VCARD_CLOSE) {
            ended = true;
            break;
        }
        std::string v = toLocal(value, kValueRoom);
        bool placed = false;
        switch (type) {
        case VCARD_N: {
            // An N equal to the company's FileAs is the name contactToVcard made up, so the
            // person's name fields are left as they are.
            if (!company.empty() && v == company) break;
            VcardName n;
            VcardName_dec(&n, v.c_str());
            item.PutText(OlId::FirstName, n.given);
            item.PutText(OlId::LastName, n.family);
            break;
        }
        case VCARD_BDAY: {
            OleDate d;
            ParseVcardDate(v.c_str(), &d);
            item.PutDate(OlId::Birthday, d.date);
            break;
        }
        // Only gathered here, so that PimTel_place sees every number and the pairing at once.
        case VCARD_TEL: tels.push_back({flags, v}); break;
        case VCARD_EMAIL:
            // Typed mail goes into free slots whose flags it carries; with none free, it waits
            // aside.
            for (int i = 0; i < 3; ++i)
                if (!mail[i] && fits(kMailSlots[i].flags, flags)) {
                    item.PutText(kMailSlots[i].id, v);
                    mail[i] = placed = true;
                }
            if (!placed) aside.push_back({type, flags, v});
            break;
        case VCARD_ADR:
            for (int i = 0; i < 3; ++i)
                if (!adr[i] && fits(kAdrSlots[i].flags, flags)) {
                    putAddr(item, kAdrSlots[i], v);
                    adr[i] = placed = true;
                }
            if (!placed) aside.push_back({type, flags, v});
            break;
        case VCARD_URL: item.PutText(OlId::WebPage, v); break;
        case VCARD_ORG:
            // ORG is decoded from the raw UTF-8 value and only then converted to local text.
            item.PutText(OlId::CompanyName, toLocal(PimText_orgFromVcard(value).c_str(), kValueRoom));
            break;
        case VCARD_TITLE: item.PutText(OlId::JobTitle, v); break;
        default: break;
        }
    }
    // A cut card returns before numbers and aside values are placed. Values already put stay in
    // the item unsaved, because contactFromVcard then returns without Save.
    if (!ended) return false;
    putTels(item, tels, pairing);
    // Leftovers take the first free slot each, only after every typed value has had its choice:
    // with Email1 taken by a typed mail, an aside mail goes to Email2.
    for (const Aside &a : aside) {
        if (a.type == VCARD_EMAIL) {
            for (int i = 0; i < 3; ++i)
                if (!mail[i]) {
                    item.PutText(kMailSlots[i].id, a.value);
                    mail[i] = true;
                    break;
                }
        } else {
            for (int i = 0; i < 3; ++i)
                if (!adr[i]) {
                    putAddr(item, kAdrSlots[i], a.value);
                    adr[i] = true;
                    break;
                }
        }
    }
    return true;
}

// Which of the contact's numbers a peer's untyped fields hold, from the null
// item of the peer's fields: read before anything is written.
PimTelPairing pairUntyped(const OlItem &item, AbsFile *blank) {
    std::vector<std::string> current;
    // Numbers are filtered as contactToVcard writes them, so they compare equal to what the peer
    // was sent.
    for (const Slot &t : kTelSlots) current.push_back(FilterPhoneNumber(item.Text(t.id))); // as contactToVcard sends it
    return PimTel_pair(blank, telSlots(), current);
}

// clearFirst, when given, is the blank card of the peer's fields and is applied before the real
// card, so fields the peer holds are written from it first. The item is saved only once both cards
// parse. Returns 0, ERR_PARSE for a cut card, or -53 when Outlook fails.
int contactFromVcard(const OlItem &item, AbsFile *text, AbsFile *clearFirst) {
    try {
        PimTelPairing pairing = clearFirst ? pairUntyped(item, clearFirst) : PimTelPairing();
        // As contactToVcard sends it: FileAs whole, in UTF-8 and back.
        std::string company;
        // Converted the same way contactToVcard writes FileAs as N, capped at 511 UTF-8 bytes, so
        // the comparison in applyVcard meets exactly that text.
        if (item.Text(OlId::FullName).empty())
            company = toLocal(toUtf8(item.Text(OlId::FileAs)).c_str(), kValueRoom);
        if (clearFirst && !applyVcard(item, clearFirst, pairing, company)) return ERR_PARSE;
        if (!applyVcard(item, text, pairing, company)) {
            Stdout_printf("Outlook: a vCard without its end refused\n");
            return ERR_PARSE;
        }
        item.Save();
        return 0;
    } catch (const QelAutoError &) { return -53; }
}

// Writes the item's card into text and rewinds it. Returns 1 on success, ERR_EMPTY for a contact
// with no name and no number, and -51 when the writer cannot be made or Outlook fails.
int contactToVcard(const OlItem &item, AbsFile *text) {
    std::unique_ptr<Vcard, VcardDel> vc(Vcard_new(text));
    if (!vc) return -51;
    try {
        Vcard_addBeg(vc.get());
        std::string id = item.GetEntryID();
        // The EntryID goes out under both LUID names.
        AbsFile_printf(text, "X_IRMC_LUID:%s\r\n", id.c_str());
        AbsFile_printf(text, "LUID:%s\r\n", id.c_str());
        if (!item.Text(OlId::FullName).empty()) {
            VcardName n;
            VcardName_clear(&n);
            // Each name part is capped at 79 UTF-8 bytes and copied with its terminator into the
            // name fields.
            std::string given = toUtf8(item.Text(OlId::FirstName), 79);
            std::string family = toUtf8(item.Text(OlId::LastName), 79);
            memcpy(n.given, given.c_str(), given.size() + 1);
            memcpy(n.family, family.c_str(), family.size() + 1);
            Vcard_addNameExt(vc.get(), &n);
        } else {
            std::string fileAs = toUtf8(item.Text(OlId::FileAs));
            Vcard_addName(vc.get(), fileAs.c_str());
            // A contact with no name but a number (a phone's entry without
            // one, copied here) goes out nameless: left unlisted, it would
            // be copied here again by every full comparison.
            bool holds = false;
            for (const Slot &t : kTelSlots) holds = holds || !FilterPhoneNumber(item.Text(t.id)).empty();
            if (fileAs.empty() && !holds) {
                Vcard_addEnd(vc.get());
                return ERR_EMPTY;
            }
        }
        // Written as eight digits (year, month, day), and only when the birthday is set.
        double bday = item.Date(OlId::Birthday);
        if (usableDate(bday)) {
            OleDate o;
            o.date = bday;
            o.status = OLEDATE_VALID;
            DbTime t = OleDate_toTime(o);
            char b[32];
            snprintf(b, sizeof b, "%4d%02d%02d", t.year, t.month, t.day);
            Vcard_addBirthday(vc.get(), b);
        }
        std::string s;
        if (!(s = toUtf8(item.Text(OlId::CompanyName))).empty())
            Vcard_addOrganize(vc.get(), PimText_orgToVcard(s).c_str());
        if (!(s = toUtf8(item.Text(OlId::JobTitle))).empty()) Vcard_addTitle(vc.get(), s.c_str());
        // Numbers are filtered rather than converted to UTF-8, and a number that filters to
        // nothing is left out.
        for (int i : kTelOut)
            if (!(s = FilterPhoneNumber(item.Text(kTelSlots[i].id))).empty())
                Vcard_addTel(vc.get(), kTelSlots[i].flags, s.c_str());
        for (const Slot &m : kMailSlots)
            if (!(s = toUtf8(item.Text(m.id))).empty()) Vcard_addMail(vc.get(), m.flags, s.c_str());
        if (!(s = toUtf8(item.Text(OlId::WebPage))).empty()) Vcard_addWeb(vc.get(), 0x1, s.c_str());
        for (int i : kAdrOut) {
            const AdrSlot &a = kAdrSlots[i];
            // An address is written only when Outlook's combined address text is non-empty. Its
            // parts are then capped at 31, 63, 63, 15 and 127 bytes.
            if (item.Text(a.combined).empty()) continue;
            VcardAddr r;
            VcardAddr_clear(&r);
            struct Part {
                char *field;
                size_t max;
                int32_t id;
            } parts[] = {{r.country, 31, a.country},
                         {r.region, 63, a.state},
                         {r.locality, 63, a.city},
                         {r.postalCode, 15, a.postal},
                         {r.street, 127, a.street}};
            for (const Part &p : parts) {
                std::string v = toUtf8(item.Text(p.id), p.max);
                memcpy(p.field, v.c_str(), v.size() + 1);
            }
            Vcard_addAddr(vc.get(), a.flags, &r);
        }
        Vcard_addEnd(vc.get());
    } catch (const QelAutoError &) { return -51; }
    vc.reset();
    AbsFile_seek(text, 0, ABSFILE_SEEK_SET);
    return 1;
}

// ---- appointments and tasks ----

void put(AbsFile *af, int id, const std::string &value) { Vpi_put(af, id, nullptr, value.c_str(), 0); }

// Reads a vCalendar item into the item's members (one Save at the end);
// *form gets the form of its first start (events) or due date (tasks).
int calendarFromText(const OlItem &item, AbsFile *text, bool task, int *form) {
    // Reads property by property until END:VCALENDAR; an END:VEVENT or END:VTODO does not stop it.
    AbsFile_seek(text, 0, ABSFILE_SEEK_SET);
    try {
        double alarm = 0;
        bool haveAlarm = false;
        int r;
        int result = 0;
        std::vector<char> value(kCalRoom);
        bool ended = false;
        while (!ended) {
            VpiProp prop;
            VpiParams params;
            r = Vpi_get(text, &prop, &params, value.data(), kCalRoom, nullptr, VPI_MODE_RAW);
            if (r == ERR_CONVERT) continue; // a malformed line is skipped
            if (r <= 0) {
                // End of file counts as success. Any other reader error stops the loop, but what
                // was read is still saved and the error is returned.
                result = r == ERR_EOF ? 0 : r;
                break;
            }
            std::string v(value.data());
            switch (prop.id) {
            case VPI_END: {
                // The END value is trimmed of spaces and tabs and compared without regard to case.
                size_t b = v.find_first_not_of(" \t"), e = v.find_last_not_of(" \t");
                std::string t = b == std::string::npos ? "" : v.substr(b, e - b + 1);
                ended = strcasecmp(t.c_str(), "VCALENDAR") == 0;
                break;
            }
            case VPI_SUMMARY: item.PutText(OlId::Subject, toLocal(v.c_str(), kCalRoom)); break;
            case VPI_DESCRIPTION: item.PutText(OlId::Body, toLocal(v.c_str(), kCalRoom)); break;
            case VPI_LOCATION:
                if (!task) item.PutText(OlId::Location, toLocal(v.c_str(), kCalRoom));
                break;
            case VPI_DTSTART:
            case VPI_DTEND:
            case VPI_DUE: {
                // Events take DTSTART and DTEND, tasks only DUE; an undecodable date is skipped.
                if (task != (prop.id == VPI_DUE)) break;
                Iso8601Date d;
                if (Iso8601Date_dec(&d, v.c_str()) != 0) break;
                if (prop.id != VPI_DTEND && *form == PIMDATE_NONE) *form = PimDateForm_of(v.c_str());
                item.PutDate(prop.id == VPI_DTSTART ? OlId::Start
                             : prop.id == VPI_DTEND ? OlId::End
                                                    : OlId::DueDate,
                             isoToOle(d));
                break;
            }
            case VPI_AALARM: {
                Iso8601Date d;
                // An alarm that does not decode or has no year is ignored; among valid AALARM
                // lines, the last one wins.
                if (VcalAlarm_dec(&d, nullptr, nullptr, nullptr, 0, nullptr, 0, v.c_str()) != 0 || d.year <= 0) break;
                alarm = isoToOle(d);
                haveAlarm = true;
                break;
            }
            case VPI_PRIORITY:
                item.PutLong(OlId::Importance, priorityToImportance(atoi(v.c_str()), item.Long(OlId::Importance)));
                break;
            default: break;
            }
        }
        // Applied after the loop, so an event's reminder is measured from its final Start,
        // whatever order DTSTART and AALARM came in.
        if (haveAlarm && fabs(alarm) > 0.00001) {
            if (task) {
                item.PutDate(OlId::ReminderTime, alarm);
                item.PutBool(OlId::ReminderSet, true);
            } else {
                // Start is read back from the item: the DTSTART of this text if it had one,
                // otherwise the item's earlier start. Only an alarm before it sets a reminder.
                double start = item.Date(OlId::Start);
                if (start > alarm) {
                    item.PutBool(OlId::ReminderSet, true);
                    // Rounded: a 15-minute reminder is 14.99999... minutes in day fractions.
                    item.PutLong(OlId::ReminderMinutesBeforeStart, (int32_t)lround((start - alarm) * 1440.0));
                }
            }
        }
        item.Save();
        return result;
    } catch (const QelAutoError &) { return -51; }
}

int calendarToText(const OlItem &item, AbsFile *text, bool task, int form) {
    // An event rewinds the file before writing; a task is written from the current position.
    if (!task) AbsFile_seek(text, 0, ABSFILE_SEEK_SET);
    const char *kind = task ? "VTODO" : "VEVENT";
    put(text, VPI_BEGIN, "VCALENDAR");
    put(text, VPI_VERSION, "1.0");
    put(text, VPI_BEGIN, kind);
    int rc = 0;
    try {
        if (!task) {
            double start = item.Date(OlId::Start);
            put(text, VPI_DTSTART, oleToIso(start, form));
            // The alarm goes out as start minus the reminder minutes, for example start less
            // 15/1440 of a day for 15 minutes.
            if (item.Bool(OlId::ReminderSet))
                put(text, VPI_AALARM,
                    oleToIso(start - item.Long(OlId::ReminderMinutesBeforeStart) / 1440.0, form, false));
            put(text, VPI_DTEND, oleToIso(item.Date(OlId::End), form));
            put(text, VPI_SUMMARY, toUtf8(item.Text(OlId::Subject)));
            std::string s;
            // An event leaves out an empty body or location, while a task always writes its
            // description.
            if (!(s = toUtf8(item.Text(OlId::Body))).empty()) put(text, VPI_DESCRIPTION, s);
            if (!(s = toUtf8(item.Text(OlId::Location))).empty()) put(text, VPI_LOCATION, s);
        } else {
            put(text, VPI_SUMMARY, toUtf8(item.Text(OlId::Subject)));
            put(text, VPI_DESCRIPTION, toUtf8(item.Text(OlId::Body)));
            put(text, VPI_DUE, oleToIso(item.Date(OlId::DueDate), form));
            double done = item.Date(OlId::DateCompleted);
            if (usableDate(done)) put(text, VPI_COMPLETED, oleToIso(done, form, false));
            if (item.Bool(OlId::ReminderSet))
                put(text, VPI_AALARM, oleToIso(item.Date(OlId::ReminderTime), form, false));
        }
        // Priority is always written, and an importance with no mapping gives 0.
        put(text, VPI_PRIORITY, std::to_string(importanceToPriority(item.Long(OlId::Importance))));
    } catch (const QelAutoError &) { rc = -51; }
    // After an Outlook failure the END lines are still written, so the text stays balanced, and
    // -51 is returned.
    put(text, VPI_END, kind);
    put(text, VPI_END, "VCALENDAR");
    return rc;
}

} // namespace

std::string FilterPhoneNumber(const std::string &text) { return PimTel_filter(text); }

// dateForm is set to PIMDATE_NONE before anything else, so it reads NONE after every early return
// and for contacts. clearFirst is used only for contacts.
int TextToItem(const OlItem *item, AbsFile *text, int type, AbsFile *clearFirst, int *dateForm) {
    int form = PIMDATE_NONE;
    if (dateForm) *dateForm = PIMDATE_NONE;
    if (!item) return ERR_ARG;
    int r;
    switch (type) {
    case OL_TYPE_APPOINTMENT:
    case OL_TYPE_TASK:
        r = calendarFromText(*item, text, type == OL_TYPE_TASK, &form);
        if (dateForm) *dateForm = form;
        return r;
    case OL_TYPE_CONTACT: return contactFromVcard(*item, text, clearFirst);
    }
    return ERR_NOTSUPP;
}

// A null item gives ERR_REFUSED here, where TextToItem gives ERR_ARG.
int ItemToText(const OlItem *item, AbsFile *text, int type, int dateForm) {
    if (!item) return ERR_REFUSED;
    switch (type) {
    case OL_TYPE_APPOINTMENT: return calendarToText(*item, text, false, dateForm);
    case OL_TYPE_CONTACT: return contactToVcard(*item, text);
    case OL_TYPE_TASK: return calendarToText(*item, text, true, dateForm);
    }
    return ERR_NOTSUPP;
}

// Scans BEGIN lines from the start until one names VCARD, VTODO or VEVENT, so a leading
// BEGIN:VCALENDAR is passed over. The read position is restored afterwards, and -1 means no known
// kind was found.
int SniffItemKind(AbsFile *text) {
    int pos = AbsFile_tell(text);
    AbsFile_seek(text, 0, ABSFILE_SEEK_SET);
    int kind = -1;
    for (;;) {
        VpiProp prop;
        VpiParams params;
        char value[128];
        int r = Vpi_get(text, &prop, &params, value, sizeof value, nullptr, VPI_MODE_RAW);
        if (r == ERR_CONVERT) continue;
        if (r <= 0) break;
        if (prop.id != VPI_BEGIN) continue;
        if (!strcasecmp(value, "VCARD")) kind = OL_TYPE_CONTACT;
        if (!strcasecmp(value, "VTODO")) kind = OL_TYPE_TASK;
        if (!strcasecmp(value, "VEVENT")) kind = OL_TYPE_APPOINTMENT;
        if (kind != -1) break;
    }
    AbsFile_seek(text, pos, ABSFILE_SEEK_SET);
    return kind;
}
