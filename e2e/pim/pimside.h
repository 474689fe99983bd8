// What the end-to-end sync tests see of a contact and of a simulated PIM:
// a contact as both sides can show it (the words of its name, its numbers),
// and each simulated PIM read and edited the way its user would, in memory or
// in its store file. Stands on the Outlook and Notes simulators.
#pragma once
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/qelauto.h"
#include "pim/notes/notesids.h"
#include "sim/pim/notessim.h"
#include "sim/pim/outlooksim.h"

// Sets make the comparison blind to order and repeats. "Anna Adams" and "Adams;Anna" give the same
// words, so a PIM and a phone that store name parts in different orders still compare equal.
struct Contact {
    std::set<std::string> words;
    std::set<std::string> numbers;
    // This compares words first, then numbers, lexicographically. It orders the sorted vectors and
    // lets std::set<Contact> find duplicates.
    bool operator<(const Contact &o) const { return std::tie(words, numbers) < std::tie(o.words, o.numbers); }
    bool operator==(const Contact &o) const { return words == o.words && numbers == o.numbers; }
};

// This prints failure messages for gtest. Each word is followed by a space, and each number is
// preceded by one, so {Anna Adams, +4930111} prints as "{Adams Anna | +4930111}" because the set
// orders the words.
inline std::ostream &operator<<(std::ostream &os, const Contact &c) {
    os << "{";
    for (const auto &w : c.words) os << w << " ";
    os << "|";
    for (const auto &n : c.numbers) os << " " << n;
    return os << "}";
}

// Space, ';' and ',' all end a word, and the appended space flushes the last one. Runs of
// separators add no empty word: "Adams;Anna  Lee" gives {Adams, Anna, Lee}, and words already in
// out are kept.
inline void addWords(std::set<std::string> &out, const std::string &text) {
    std::string cur;
    for (char ch : text + " ") {
        if (ch == ' ' || ch == ';' || ch == ',') {
            if (!cur.empty()) out.insert(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
}

// A simulated PIM as the test reads and edits it. Its clock stamps every
// save: the connectors tell changes by it, so each run gets its own minute.
class PimSide {
public:
    virtual ~PimSide() = default;
    // This is the connector's file name, which startRig loads from the binary directory.
    virtual const char *library() const = 0;
    // This is the simulator behind the PIM, which nextRun uses to reset call counts and move the
    // clock.
    virtual PimSim *server() const = 0;
    // A minute passes.
    void nextRun() {
        // Clearing the calls first makes writes() count only what the coming run does.
        server()->ClearCalls();
        server()->AdvanceClock(60);
    }
    // Saves, deletions and creations since the last nextRun.
    virtual int writes() const = 0;
    virtual std::vector<std::string> ids() const = 0;
    virtual std::string name(const std::string &id) const = 0;
    virtual std::string family(const std::string &id) const = 0;
    // There is one entry for each number field in a fixed order, with empty fields included. Tests
    // can compare whole vectors by position, while contacts() drops the empties.
    virtual std::vector<std::string> numbers(const std::string &id) const = 0;
    // A new contact; home and mail may be empty.
    virtual std::string add(const std::string &given, const std::string &family, const std::string &mobile,
                            const std::string &home, const std::string &mail) = 0;
    // Home and mail are passed as empty, so the five-argument add leaves those fields unset.
    std::string add(const std::string &given, const std::string &family, const std::string &mobile) {
        return add(given, family, mobile, "", "");
    }
    virtual void setMobile(const std::string &id, const std::string &number) = 0;
    // Any member of a contact by the PIM's own name for it, as its user sees
    // and edits it; a new contact of such members.
    virtual std::string get(const std::string &id, const std::string &member) const = 0;
    virtual void set(const std::string &id, const std::vector<std::pair<std::string, std::string>> &props) = 0;
    virtual std::string addContact(const std::vector<std::pair<std::string, std::string>> &props) = 0;
    // The contact's company and its number.
    virtual void setCompany(const std::string &id, const std::string &company, const std::string &work) = 0;
    // This returns the simulator's own result for the deletion.
    virtual bool remove(const std::string &id) = 0;
    virtual bool exists(const std::string &id) const = 0;

    // The contacts come in ids() order, unsorted. pimContacts sorts them before comparison. Empty
    // number fields are skipped so they do not appear as numbers.
    std::vector<Contact> contacts() const {
        std::vector<Contact> out;
        for (const std::string &id : ids()) {
            Contact c;
            addWords(c.words, name(id));
            for (const std::string &n : numbers(id))
                if (!n.empty()) c.numbers.insert(n);
            out.push_back(c);
        }
        return out;
    }
    // This returns the first id with a field exactly equal to number, or "" when none has it.
    // Tests check for "" after a contact's number was moved or deleted.
    std::string idOf(const std::string &number) const {
        for (const std::string &id : ids())
            for (const std::string &n : numbers(id))
                if (n == number) return id;
        return "";
    }
};

// Outlook's default contacts folder. An empty path keeps the store in
// memory; inProcess registers the server for a connector of this process.
class OutlookSide : public PimSide {
public:
    // If Open fails, ol_ stays null and ok() reports it, and the destructor skips all cleanup. The
    // server is registered under its name only when inProcess is set, so a connector in this
    // process can find it.
    explicit OutlookSide(const std::string &path = "", bool inProcess = true, double clock = 38113.5)
        : inProcess_(inProcess) {
        ol_ = OlSim::Open(path);
        if (!ol_) return;
        ol_->SetClock(clock);
        if (inProcess_) ol_->RegisterInProcess("Outlook.Application");
        folder_ = ol_->DefaultFolder(10);
    }
    // The name is revoked only if the constructor registered it.
    ~OutlookSide() override {
        if (!ol_) return;
        if (inProcess_) OlSim::RevokeInProcess("Outlook.Application");
        ol_->Release();
    }
    bool ok() const { return ol_ != nullptr; }
    const char *library() const override { return "libOutlookSyncClt.so"; }
    PimSim *server() const override { return ol_; }
    // This is the sum of three call counts on the simulator, each counted since the last
    // ClearCalls.
    int writes() const override {
        return ol_->CountCalls(OLSIM_CONTACT, 0xF048, QELDISP_METHOD) +
               ol_->CountCalls(OLSIM_CONTACT, 0xF04A, QELDISP_METHOD) +
               ol_->CountCalls(OLSIM_APPLICATION, 0x010A, QELDISP_METHOD);
    }
    std::vector<std::string> ids() const override { return ol_->Items(folder_); }
    // This gives "First Last" when either part is set, with FileAs used only when both are empty.
    // One missing part leaves a stray space, which addWords ignores.
    std::string name(const std::string &id) const override {
        std::string first = ol_->Get(id, "FirstName"), last = ol_->Get(id, "LastName");
        return first.empty() && last.empty() ? ol_->Get(id, "FileAs") : first + " " + last;
    }
    std::string family(const std::string &id) const override { return ol_->Get(id, "LastName"); }
    std::vector<std::string> numbers(const std::string &id) const override {
        std::vector<std::string> out;
        // The eight fields always come back in this order, whether set or not.
        for (const char *m :
             {"MobileTelephoneNumber", "BusinessTelephoneNumber", "HomeTelephoneNumber", "OtherTelephoneNumber",
              "BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber", "PagerNumber"})
            out.push_back(ol_->Get(id, m));
        return out;
    }
    // Home and mail are added only when given, so empty ones are not stored at all.
    std::string add(const std::string &given, const std::string &family, const std::string &mobile,
                    const std::string &home, const std::string &mail) override {
        std::vector<std::pair<std::string, std::string>> props = {
            {"FirstName", given}, {"LastName", family}, {"MobileTelephoneNumber", mobile}};
        if (!home.empty()) props.push_back({"HomeTelephoneNumber", home});
        if (!mail.empty()) props.push_back({"Email1Address", mail});
        return ol_->AddItem(folder_, OLSIM_CONTACT, props);
    }
    void setMobile(const std::string &id, const std::string &number) override {
        ol_->SetProps(id, {{"MobileTelephoneNumber", number}});
    }
    std::string get(const std::string &id, const std::string &member) const override { return ol_->Get(id, member); }
    void set(const std::string &id, const std::vector<std::pair<std::string, std::string>> &props) override {
        ol_->SetProps(id, props);
    }
    std::string addContact(const std::vector<std::pair<std::string, std::string>> &props) override {
        return ol_->AddItem(folder_, OLSIM_CONTACT, props);
    }
    void setCompany(const std::string &id, const std::string &company, const std::string &work) override {
        ol_->SetProps(id, {{"CompanyName", company}, {"BusinessTelephoneNumber", work}});
    }
    bool remove(const std::string &id) override { return ol_->DeleteItem(id); }
    // Only an id for which ItemClass returns -1 counts as absent.
    bool exists(const std::string &id) const override { return ol_->ItemClass(id) != -1; }

private:
    OlSim *ol_;
    std::string folder_;
    bool inProcess_;
};

// The Notes mail database's Person documents.
class NotesSide : public PimSide {
public:
    // This works as OutlookSide's constructor does: a null ns_ from a failed Open makes ok() false
    // and the destructor a no-op.
    explicit NotesSide(const std::string &path = "", bool inProcess = true, double clock = 38113.5)
        : inProcess_(inProcess) {
        ns_ = NotesSim::Open(path);
        if (!ns_) return;
        ns_->SetClock(clock);
        if (inProcess_) ns_->RegisterInProcess("Lotus.NotesSession");
    }
    ~NotesSide() override {
        if (!ns_) return;
        if (inProcess_) NotesSim::RevokeInProcess("Lotus.NotesSession");
        ns_->Release();
    }
    bool ok() const { return ns_ != nullptr; }
    const char *library() const override { return "libNotesSyncClt.so"; }
    PimSim *server() const override { return ns_; }
    // This counts document saves, document removals and database document creations since the last
    // ClearCalls.
    int writes() const override {
        return ns_->CountCalls(NSSIM_DOCUMENT, NotesId::Save, QELDISP_METHOD) +
               ns_->CountCalls(NSSIM_DOCUMENT, NotesId::Remove, QELDISP_METHOD) +
               ns_->CountCalls(NSSIM_DATABASE, NotesId::CreateDocument, QELDISP_METHOD);
    }
    std::vector<std::string> ids() const override { return ns_->Documents(0); }
    // Since FirstName holds the family name, this reads family then given, e.g. "Adams Anna". As
    // words it equals the Outlook side's "Anna Adams".
    std::string name(const std::string &id) const override {
        return ns_->Get(id, "FirstName") + " " + ns_->Get(id, "LastName");
    }
    // This reads FirstName because add stores the family name there.
    std::string family(const std::string &id) const override { return ns_->Get(id, "FirstName"); }
    // The seven fields always come back in this order, whether set or not.
    std::vector<std::string> numbers(const std::string &id) const override {
        std::vector<std::string> out;
        for (const char *m : {"PhoneNumber", "OfficePhoneNumber", "CellPhoneNumber", "HomeFAXPhoneNumber",
                              "OfficeFAXPhoneNumber", "PersPager", "PhoneNumber_6"})
            out.push_back(ns_->Get(id, m));
        return out;
    }
    // The Person form keeps the family name in "FirstName".
    std::string add(const std::string &given, const std::string &family, const std::string &mobile,
                    const std::string &home, const std::string &mail) override {
        using V = NotesSim::Value;
        // Form and Type mark the document as a Person. The family name goes into FirstName and the
        // given name into LastName.
        std::vector<std::pair<std::string, V>> items = {{"Form", V::Text("Person")},
                                                        {"Type", V::Text("Person")},
                                                        {"FirstName", V::Text(family)},
                                                        {"LastName", V::Text(given)},
                                                        {"CellPhoneNumber", V::Text(mobile)}};
        if (!home.empty()) items.push_back({"PhoneNumber", V::Text(home)});
        if (!mail.empty()) items.push_back({"MailAddress", V::Text(mail)});
        return ns_->AddDocument(0, items);
    }
    void setMobile(const std::string &id, const std::string &number) override {
        ns_->SetItems(id, {{"CellPhoneNumber", NotesSim::Value::Text(number)}});
    }
    std::string get(const std::string &id, const std::string &member) const override { return ns_->Get(id, member); }
    // Every value is stored as text, whatever the member.
    void set(const std::string &id, const std::vector<std::pair<std::string, std::string>> &props) override {
        std::vector<std::pair<std::string, NotesSim::Value>> items;
        for (const auto &p : props) items.push_back({p.first, NotesSim::Value::Text(p.second)});
        ns_->SetItems(id, items);
    }
    std::string addContact(const std::vector<std::pair<std::string, std::string>> &props) override {
        using V = NotesSim::Value;
        // Form and Type come first, and the caller's members follow in the order given.
        std::vector<std::pair<std::string, V>> items = {{"Form", V::Text("Person")}, {"Type", V::Text("Person")}};
        for (const auto &p : props) items.push_back({p.first, V::Text(p.second)});
        return ns_->AddDocument(0, items);
    }
    void setCompany(const std::string &id, const std::string &company, const std::string &work) override {
        ns_->SetItems(id, {{"CompanyName", NotesSim::Value::Text(company)},
                           {"OfficePhoneNumber", NotesSim::Value::Text(work)}});
    }
    bool remove(const std::string &id) override { return ns_->DeleteDocument(id); }
    // A document counts as existing only when its state is 1.
    bool exists(const std::string &id) const override { return ns_->State(id) == 1; }

private:
    NotesSim *ns_;
    bool inProcess_;
};
