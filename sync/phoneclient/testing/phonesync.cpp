// The phone side of the sync tests and benchmarks: the simulated phone, its
// plug-in stack and an in-memory PIM side, and contacts read from vCards.
// Stands on the phone stack, the in-memory client and the vCard reader.
#include "sync/phoneclient/testing/phonesync.h"

#include <algorithm>
#include <sstream>

#include "base/membuf.h"
#include "msoth/vcard.h"

// A contact with words Ann and Lee, numbers +1 and +2 and mail a@b prints as {Ann Lee | +1 +2 |
// a@b}.
std::ostream &operator<<(std::ostream &os, const SyncContact &c) {
    os << "{";
    for (const auto &w : c.words) os << w << " ";
    os << "|";
    for (const auto &n : c.numbers) os << " " << n;
    return os << " | " << c.mail << "}";
}

// The appended space flushes the last word. Splitting on spaces and semicolons drops empty pieces,
// and the set ignores order and repeats, so "Lee;Ann;;" gives Ann and Lee.
void SyncContact_addWords(std::set<std::string> &out, const std::string &name) {
    std::string cur;
    for (char ch : name + " ") {
        if (ch == ' ' || ch == ';') {
            if (!cur.empty()) out.insert(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
}

// Words from every N line merge into one set. Empty TEL and EMAIL values are skipped, and the last
// non-empty EMAIL wins. Reading stops at the end, at an error or at the card's close.
SyncContact SyncContact_fromCard(const std::string &text) {
    SyncContact c;
    AbsFile *af = MemBuf_new(static_cast<int>(text.size()) + 16, 0);
    AbsFile_write(af, text.data(), static_cast<int>(text.size()));
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    Vcard *vc = Vcard_new(af);
    char value[1024];
    for (;;) {
        int type = 0, flags = 0, len = sizeof value;
        if (Vcard_get(vc, &type, &flags, value, &len, nullptr, 0) <= 0 || type == VCARD_CLOSE) break;
        if (type == VCARD_N)
            SyncContact_addWords(c.words, value);
        else if (type == VCARD_TEL && value[0])
            c.numbers.insert(value);
        else if (type == VCARD_EMAIL && value[0])
            c.mail = value;
    }
    Vcard_delete(vc);
    MemBuf_delete(af);
    return c;
}

// extra is inserted raw before END, so it must be whole lines ending in CRLF.
std::string SyncContact_card(const std::string &name, const std::string &tel, const std::string &extra) {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" + name + "\r\nTEL;CELL:" + tel + "\r\n" + extra + "END:VCARD\r\n";
}

bool SyncContact_has(const std::vector<SyncContact> &contacts, const std::string &number) {
    for (const SyncContact &c : contacts)
        if (c.numbers.count(number)) return true;
    return false;
}

// The lists are compared in order, so both must be sorted in the same way, as pimContacts sorts.
// Duplicates are looked for only when the two sides are equal: two identical PIM contacts matching
// two identical phone contacts give "duplicates:".
std::string SyncContact_sameOnce(const std::vector<SyncContact> &phone, const std::vector<SyncContact> &pim) {
    std::ostringstream out;
    if (phone != pim) {
        out << "phone:";
        for (const SyncContact &c : phone) out << " " << c;
        out << "\npim:";
        for (const SyncContact &c : pim) out << " " << c;
    } else if (std::set<SyncContact>(pim.begin(), pim.end()).size() != pim.size()) {
        out << "duplicates:";
        for (const SyncContact &c : pim) out << " " << c;
    }
    return out.str();
}

// Any earlier phone is stopped first, and each start gets a fresh PIM side. The answer is whether
// the plug-in loaded, and the simulator is kept even when it did not.
bool PhoneSyncRig::startPhone(const std::string &profile, const char *plugin) {
    stopPhone();
    sim = HandsetSim_new(profile.c_str());
    if (!sim) return false;
    stack = std::make_unique<PhoneStack>(sim, std::string(QEL_BIN_DIR) + "/MsMngPlugs", plugin);
    pim = std::make_unique<MemClt>("PC-1", "Outlook", "Micro");
    return stack->loaded();
}

// The PIM side and then the stack, whose destructor disconnects over the simulator's link, go
// before the simulator is deleted.
void PhoneSyncRig::stopPhone() {
    pim.reset();
    stack.reset();
    if (sim) HandsetSim_delete(sim);
    sim = nullptr;
}

// A nonzero answer from the simulator gives "?". Otherwise the reply is cut at its first NUL
// within the 1 MiB buffer.
std::string PhoneSyncRig::control(const std::string &cmd) {
    std::string out(1 << 20, '\0');
    if (HandsetSim_control(sim, cmd.c_str(), out.data(), static_cast<int>(out.size())) != 0) return "?";
    return out.c_str();
}

// This counts every write, insert and removal the PIM side received, with reads and listings left
// out.
int PhoneSyncRig::pimTransfers() const {
    return pim->calls(MEMOP_WRITE) + pim->calls(MEMOP_INSERT) + pim->calls(MEMOP_REMOVE);
}

std::vector<SyncContact> PhoneSyncRig::pimContacts() const {
    std::vector<SyncContact> out;
    for (const std::string &t : pim->texts()) out.push_back(SyncContact_fromCard(t));
    std::sort(out.begin(), out.end());
    return out;
}

// The first uid, in the order uids gives them, whose card holds the number is returned, or an
// empty string when none does.
std::string PhoneSyncRig::pimUidOf(const std::string &number) const {
    for (const std::string &uid : pim->uids())
        if (SyncContact_fromCard(pim->text(uid)).numbers.count(number)) return uid;
    return "";
}
