// The simulated handset's message commands (3GPP TS 27.005: +CSMS, +CMGF,
// +CPMS, +CSCA, +CSDH, +CSMP, +CMGL, +CMGR, +CMGW, +CMGS, +CMSS, +CMGD) in PDU and text mode, and messages arriving from the network. Stands on simengine, simpdu and simcs.
#include "sim/simsms.h"

#include <cctype>
#include <cstdlib>

#include "sim/simcommands.h"
#include "sim/simcs.h"
#include "sim/simpdu.h"

namespace {

// Answers the message commands of a simulated phone and takes in messages from the network.
// SimSms_register hands each handler in kCommands to the engine. Handlers keep settings as strings
// in e.profile.values and messages in the stores that e.smsMem names: slot 0 for listing, reading
// and deleting, slot 1 for writing and sending from storage, and slot 2 for receiving. +CMGW and
// +CMGS answer with a prompt and finish in a callback once the PDU or text is typed. Status
// reports for sent messages, and network arrivals, both go through SimSms_deliver, which stores or
// pushes them as +CNMI says.
const char *const kStat[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};

// Accepts only one to six plain digits, so signs, spaces and empty fields fail and atoi stays well
// inside int range: "164" gives 164, while "-1" and "1a" give false.
bool toNum(const std::string &s, int &v) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    v = std::atoi(s.c_str());
    return true;
}

// Both compare the setting to "1" exactly, so an unset or other value means PDU mode and short
// headers.
bool textMode(SimEngine &e) { return e.profile.get("cmgf") == "1"; }
bool detailed(SimEngine &e) { return e.profile.get("csdh") == "1"; }
std::string q(const std::string &s) { return "\"" + s + "\""; }

// Matches in any letter case, and a keyword's position in kStat is its status number: "rec read"
// gives 1, "ALL" gives 4, anything else -1.
int statOf(const std::string &name) {
    std::string u = SimProfile_upper(name);
    for (int i = 0; i < 5; i++)
        if (u == kStat[i]) return i;
    return -1;
}

// Used and total slots as +CPMS prints them: 6 messages in a 30-slot store give "6,30".
std::string counts(const SimSmsStore *s) { return std::to_string(s->msgs.size()) + "," + std::to_string(s->size); }

int lastIndex(const SimSmsStore &s) { return s.first + s.size - 1; }

// The place a new message takes, or -1 when the storage is full.
int freeIndex(const SimSmsStore &s) {
    // Slots run from first to first+size-1 and the lowest unused one wins: with first 1 and
    // messages at 1 and 3, a new message goes to 2.
    for (int i = s.first; i <= lastIndex(s); i++)
        if (!s.msgs.count(i)) return i;
    return -1;
}

// 145 when the number starts with '+', 129 otherwise; rfind at position 0 tests only the first
// character.
int typeOf(const std::string &number) { return number.rfind('+', 0) == 0 ? 145 : 129; }

std::string smscAddress(SimEngine &e) {
    // The stored +CSCA value is the quoted number followed by its type; only the number is
    // returned, empty when no centre is set.
    auto a = SimProfile_splitArgs(e.profile.get("smsc"));
    return a.empty() ? "" : a[0];
}

std::string pduLine(const SimSms &m) { return SimProfile_toHex(m.pdu); }

int tpduLen(const SimSms &m) {
    int sl = SimPdu_smscLen(m.pdu);
    // PDU-mode headers count only the TPDU, so the service-centre field is taken off; an
    // unreadable field length gives 0.
    return sl < 0 ? 0 : (int)m.pdu.size() - sl;
}

std::string bodyText(SimEngine &e, const SimPdu &p) {
    // 8-bit bodies are shown as stored, and other text is converted into the +CSCS character set.
    return p.eightBit ? p.text : SimCs_encode(e.profile.get("charset"), p.text);
}

// Text-mode header of a listed (+CMGL) or read (+CMGR) message.
std::string textHeader(SimEngine &e, const char *prefix, int idx, const SimSms &m, const SimPdu &p) {
    std::string h = std::string(prefix) + ": ";
    // A negative index marks a read, which has no <index> field.
    if (idx >= 0) h += std::to_string(idx) + ",";
    h += q(kStat[m.stat]) + ",";
    // Status reports have a fixed layout of their own and no body.
    if (p.kind == 2) {
        return h + std::to_string(p.firstOctet) + "," + std::to_string(p.mr) + "," + q(p.number) + "," +
               std::to_string(p.numberType) + "," + q(p.scts) + "," + q(p.dt) + "," + std::to_string(p.st);
    }
    // TS 27.005: listings carry <scts> for both kinds (empty for SUBMIT);
    // a read SUBMIT has no <scts> field at all.
    h += q(p.number) + ",";
    // The comma after the number closes the empty <alpha> field; this one opens <scts>. A listed
    // SUBMIT therefore ends "number",, a read SUBMIT ends "number", and a read DELIVER gives
    // "number",,"scts".
    if (idx >= 0 || p.kind == 0) h += ",";
    if (p.kind == 0) h += q(p.scts);
    if (detailed(e)) {
        // For 8-bit bodies <length> is half the number of text characters, so 18 hex digits give
        // 9; otherwise it is the size of SimCs_fromUtf8's result.
        int len = p.eightBit ? (int)p.text.size() / 2 : (int)SimCs_fromUtf8(p.text).size();
        h += "," + std::to_string(p.numberType);
        // Only a read adds first octet, PID, DCS, the validity period of a SUBMIT (empty when vp
        // is negative) and the centre with its type, as in the test's
        // ,145,17,0,0,0,"+491710760000",145,9.
        if (idx < 0) {
            h += "," + std::to_string(p.firstOctet) + "," + std::to_string(p.pid) + "," + std::to_string(p.dcs) + ",";
            if (p.kind == 1) h += (p.vp >= 0 ? std::to_string(p.vp) : "") + ",";
            h += q(p.smsc) + "," + std::to_string(typeOf(p.smsc));
        }
        h += "," + std::to_string(len);
    }
    return h;
}

// One message into the information lines of a listing or a read.
void show(SimEngine &e, const char *prefix, int idx, const SimSms &m) {
    if (!textMode(e)) {
        // PDU mode prints the index (listings only), the numeric status, an empty <alpha> and the
        // TPDU length, then the stored octets in hex on the next line.
        std::string h = std::string(prefix) + ": " + (idx >= 0 ? std::to_string(idx) + "," : "") +
                        std::to_string(m.stat) + ",," + std::to_string(tpduLen(m));
        e.info(h);
        // Some phones part the header from its PDU with an empty line.
        if (e.profile.getInt("sms.pduBlankLine", 0)) e.info("");
        e.info(pduLine(m));
        return;
    }
    SimPdu p;
    std::string err;
    if (!SimPdu_decode(m.pdu, p, err)) {
        // A stored PDU the phone cannot show in text mode is skipped, as phones do.
        return;
    }
    e.info(textHeader(e, prefix, idx, m, p));
    // Status reports have no body line.
    if (p.kind != 2) e.info(bodyText(e, p));
}

// Index 0, 1 or 2 picks the storage +CPMS set for reading, writing or receiving; the result is
// null when no store of the profile has that name.
SimSmsStore *mem(SimEngine &e, int which) { return e.profile.smsStore(e.smsMem[which]); }

SimResult csms(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: e.info("+CSMS: (0,1)"); return SimResult::ok();
    case SimForm::Read: e.info("+CSMS: " + e.profile.get("csms")); return SimResult::ok();
    case SimForm::Set: {
        if (c.args != "0" && c.args != "1") return SimResult::cms(CMS_OP_NOT_SUPPORTED);
        std::string cur = e.profile.get("csms");
        size_t comma = cur.find(',');
        // Only the service number changes, and the flags after the first comma are kept and
        // echoed. With "0,1,1,1" stored, AT+CSMS=1 stores "1,1,1,1" and answers +CSMS: 1,1,1; a
        // value without a comma falls back to 1,1,1.
        std::string rest = comma == std::string::npos ? "1,1,1" : cur.substr(comma + 1);
        e.profile.values["csms"] = c.args + "," + rest;
        e.info("+CSMS: " + rest);
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

SimResult cmgf(SimEngine &e, const SimCmd &c) {
    std::string sup = e.profile.get("cmgf.supported");
    switch (c.form) {
    case SimForm::Test: e.info("+CMGF: (" + sup + ")"); return SimResult::ok();
    case SimForm::Read: e.info("+CMGF: " + e.profile.get("cmgf")); return SimResult::ok();
    case SimForm::Set: {
        // An empty parameter means PDU mode, and a mode is taken only when it appears in
        // cmgf.supported, so a text-only phone answers AT+CMGF=0 with error 303.
        std::string want = c.args.empty() ? "0" : c.args;
        for (auto &m : SimProfile_splitArgs(sup))
            if (m == want) {
                e.profile.values["cmgf"] = want;
                return SimResult::ok();
            }
        return SimResult::cms(CMS_OP_NOT_SUPPORTED);
    }
    default: return SimResult::error();
    }
}

SimResult csdh(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: e.info("+CSDH: (0,1)"); return SimResult::ok();
    case SimForm::Read:
        // An unset value reads as 0.
        e.info("+CSDH: " + (e.profile.get("csdh").empty() ? "0" : e.profile.get("csdh")));
        return SimResult::ok();
    case SimForm::Set:
        if (c.args != "0" && c.args != "1" && !c.args.empty()) return SimResult::error();
        // An empty parameter resets to 0.
        e.profile.values["csdh"] = c.args.empty() ? "0" : c.args;
        return SimResult::ok();
    default: return SimResult::error();
    }
}

SimResult csmp(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: return SimResult::ok();
    case SimForm::Read: e.info("+CSMP: " + e.profile.get("csmp")); return SimResult::ok();
    case SimForm::Set: {
        auto cur = SimProfile_splitArgs(e.profile.get("csmp"));
        auto want = SimProfile_splitArgs(c.args);
        if (want.size() > 4) return SimResult::error();
        // The stored value is padded with "0" to four fields, and empty command fields keep the
        // stored ones. With "17,167,0,0" stored, AT+CSMP=49,,0 stores "49,167,0,0". A field above
        // 255 or not plain digits rejects the command before anything is stored.
        cur.resize(4, "0");
        for (size_t i = 0; i < want.size(); i++) {
            int v;
            if (want[i].empty()) continue;
            if (!toNum(want[i], v) || v > 255) return SimResult::error();
            cur[i] = want[i];
        }
        e.profile.values["csmp"] = cur[0] + "," + cur[1] + "," + cur[2] + "," + cur[3];
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

SimResult cpms(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: {
        std::string list;
        // Each of the three storage lists offers every store in the profile.
        for (auto &s : e.profile.smsStores) list += (list.empty() ? "" : ",") + q(s.name);
        e.info("+CPMS: (" + list + "),(" + list + "),(" + list + ")");
        return SimResult::ok();
    }
    case SimForm::Read: {
        std::string l = "+CPMS: ";
        for (int i = 0; i < 3; i++) {
            SimSmsStore *s = mem(e, i);
            if (!s) return SimResult::cms(CMS_MEMORY_FAILURE);
            l += (i ? "," : "") + q(s->name) + "," + counts(s);
        }
        e.info(l);
        return SimResult::ok();
    }
    case SimForm::Set: {
        std::vector<bool> quoted;
        auto a = SimProfile_splitArgs(c.args, &quoted);
        if (a.size() > 3 || !SimProfile_wellQuoted(c.args)) return SimResult::error();
        // Every name is checked before any is set, so AT+CPMS="SM","XX" changes nothing; an empty
        // field keeps its storage.
        for (size_t i = 0; i < a.size(); i++)
            if (!a[i].empty() && !e.profile.smsStore(a[i])) return SimResult::cms(CMS_OP_NOT_ALLOWED);
        for (size_t i = 0; i < a.size(); i++)
            if (!a[i].empty()) e.smsMem[i] = SimProfile_upper(a[i]);
        std::string l = "+CPMS: ";
        // The answer gives used and total for all three storages, changed or not, as in the test's
        // "0,100,0,100,6,30".
        for (int i = 0; i < 3; i++) l += (i ? "," : "") + counts(mem(e, i));
        e.info(l);
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

bool validNumber(const std::string &n) {
    // Up to 21 characters of digits, '*' and '#', with '+' allowed only first; an empty number
    // fails.
    if (n.empty() || n.size() > 21) return false;
    for (size_t i = 0; i < n.size(); i++)
        if (!std::isdigit((unsigned char)n[i]) && !(i == 0 && n[i] == '+') && n[i] != '*' && n[i] != '#') return false;
    return true;
}

SimResult csca(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: return SimResult::ok();
    case SimForm::Read: e.info("+CSCA: " + e.profile.get("smsc")); return SimResult::ok();
    case SimForm::Set: {
        std::vector<bool> quoted;
        auto a = SimProfile_splitArgs(c.args, &quoted);
        if (a.size() > 2 || !quoted[0] || !SimProfile_wellQuoted(c.args)) return SimResult::error();
        if (!validNumber(a[0])) return SimResult::cms(CMS_OP_NOT_ALLOWED);
        // Without an explicit type, the type follows the leading '+'; an explicit type must be 128
        // to 255. The value is stored as "number",type, the form +CSCA? prints back.
        int type = typeOf(a[0]);
        if (a.size() == 2 && (!toNum(a[1], type) || type < 128 || type > 255)) return SimResult::error();
        e.profile.values["smsc"] = q(a[0]) + "," + std::to_string(type);
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

// The status filter of +CMGL: a number in PDU mode, a keyword in text mode.
bool listFilter(SimEngine &e, const SimCmd &c, int &stat, SimResult &bad) {
    if (textMode(e)) {
        std::vector<bool> quoted;
        auto a = SimProfile_splitArgs(c.args, &quoted);
        // An empty filter lists unread messages (0); otherwise exactly one quoted keyword is
        // required, so AT+CMGL=4 in text mode fails.
        stat = c.args.empty() ? 0 : statOf(a[0]);
        if (stat < 0 || (!c.args.empty() && (a.size() != 1 || !quoted[0])))
            return bad = SimResult::cms(CMS_INVALID_TEXT_MODE), false;
        return true;
    }
    if (c.args.empty()) return stat = 0, true;
    // PDU mode takes a bare number 0 to 4, so a quoted keyword fails toNum and gives 304.
    if (!toNum(c.args, stat) || stat > 4) return bad = SimResult::cms(CMS_INVALID_PDU_MODE), false;
    return true;
}

SimResult cmgl(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) {
        e.info(textMode(e) ? "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")"
                           : "+CMGL: (0-4)");
        return SimResult::ok();
    }
    if (c.form != SimForm::Set && c.form != SimForm::Exec) return SimResult::error();
    int stat;
    SimResult bad;
    if (!listFilter(e, c, stat, bad)) return bad;
    SimSmsStore *s = mem(e, 0);
    if (!s) return SimResult::cms(CMS_MEMORY_FAILURE);
    for (auto &kv : s->msgs) {
        // Filter 4 shows every message; the others must match the stored status exactly.
        if (stat != 4 && kv.second.stat != stat) continue;
        show(e, "+CMGL", kv.first, kv.second);
        // Listing a new message marks it read (TS 27.005).
        if (kv.second.stat == 0) kv.second.stat = 1;
    }
    return SimResult::ok();
}

SimResult cmgr(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Set) return SimResult::error();
    int idx;
    // The index must be plain digits; a free or out-of-range index gives the invalid-index error,
    // 321 in the tests.
    if (!toNum(c.args, idx)) return SimResult::error();
    SimSmsStore *s = mem(e, 0);
    if (!s) return SimResult::cms(CMS_MEMORY_FAILURE);
    auto it = s->msgs.find(idx);
    if (it == s->msgs.end()) return SimResult::cms(CMS_INVALID_INDEX);
    show(e, "+CMGR", -1, it->second);
    // The message is shown with its old status first, then REC UNREAD becomes REC READ.
    if (it->second.stat == 0) it->second.stat = 1;
    return SimResult::ok();
}

// A PDU typed after the prompt: hex, service-centre address first, and a TPDU
// of the length the command announced.
bool readPromptPdu(const std::string &data, int len, SimPdu &p, std::string &octets) {
    std::string hex;
    // Whitespace, such as line breaks typed inside the PDU, is dropped before hex decoding.
    for (char ch : data)
        if (!std::isspace((unsigned char)ch)) hex += ch;
    std::string err;
    if (!SimProfile_fromHex(hex, octets)) return false;
    int sl = SimPdu_smscLen(octets);
    // The announced length leaves out the centre field. The test's 32 hex digits make 16 octets,
    // and with a one-octet empty centre field the TPDU is 15, so AT+CMGW=15 fits and 14 fails.
    if (sl < 0 || (int)octets.size() - sl != len) return false;
    return SimPdu_decode(octets, p, err);
}

// The status report the network returns for a message sent with TP-SRR.
void reportLater(SimEngine &e, int mr, const std::string &ra) {
    std::string clock = e.profile.get("clock");
    // The phone's clock serves as both timestamps, with status 0. The report goes through
    // SimSms_deliver, so +CNMI decides whether it is pushed, stored or dropped.
    SimSms_deliver(e, SimPdu_statusReport(smscAddress(e), mr, ra, clock, clock, 0));
}

int nextMr(SimEngine &e) {
    // Starts from 0 when unset, so the first send answers 1, and wraps from 255 to 0. +CMGS and
    // +CMSS share this counter in the profile.
    int mr = (e.profile.getInt("mr", 0) + 1) % 256;
    e.profile.values["mr"] = std::to_string(mr);
    return mr;
}

SimResult cmgw(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Set && c.form != SimForm::Exec) return SimResult::error();
    SimSmsStore *s = mem(e, 1);
    if (!s) return SimResult::cms(CMS_MEMORY_FAILURE);
    // The storage is kept by name and looked up again in the callback, so the message lands where
    // +CPMS pointed when the command was given.
    std::string storeName = s->name;
    if (!textMode(e)) {
        auto a = SimProfile_splitArgs(c.args);
        int len, stat = 2;
        // Length must be 1 to 164, and status 0 to 3 with 2 (STO UNSENT) as the default.
        if (a.size() > 2 || !toNum(a[0], len) || len < 1 || len > 164) return SimResult::cms(CMS_INVALID_PDU_MODE);
        if (a.size() == 2 && (!toNum(a[1], stat) || stat > 3)) return SimResult::cms(CMS_INVALID_PDU_MODE);
        return e.prompt([len, stat, storeName](SimEngine &en, const std::string &data, bool cancelled) {
            // A cancelled prompt ends with OK and stores nothing.
            if (cancelled) return SimResult::ok();
            SimPdu p;
            std::string octets;
            // Anything except a status report may be stored, and the octets are kept as typed,
            // centre field included.
            if (!readPromptPdu(data, len, p, octets) || p.kind == 2) return SimResult::cms(CMS_INVALID_PDU_MODE);
            SimSmsStore *st = en.profile.smsStore(storeName);
            int idx = freeIndex(*st);
            if (idx < 0) return SimResult::cms(CMS_MEMORY_FULL);
            st->msgs[idx] = SimSms{stat, octets};
            en.info("+CMGW: " + std::to_string(idx));
            return SimResult::ok();
        });
    }
    std::vector<bool> quoted;
    auto a = SimProfile_splitArgs(c.args, &quoted);
    // In text mode the address may be left out, but when it is given it must be quoted; the
    // optional third field is a status keyword.
    if (!SimProfile_wellQuoted(c.args) || a.size() > 3 || (!a[0].empty() && !quoted[0]))
        return SimResult::cms(CMS_INVALID_TEXT_MODE);
    std::string da = a[0];
    int stat = 2;
    if (a.size() == 3 && (stat = statOf(a[2])) < 0) return SimResult::cms(CMS_INVALID_TEXT_MODE);
    return e.prompt([da, stat, storeName](SimEngine &en, const std::string &data, bool cancelled) {
        if (cancelled) return SimResult::ok();
        std::string text;
        // Text is read in the +CSCS character set and is refused when it cannot be decoded.
        if (!SimCs_decode(en.profile.get("charset"), data, text)) return SimResult::cms(CMS_INVALID_TEXT_MODE);
        SimSmsStore *st = en.profile.smsStore(storeName);
        int idx = freeIndex(*st);
        if (idx < 0) return SimResult::cms(CMS_MEMORY_FULL);
        // Text-mode writes are stored as SUBMIT PDUs built with the centre set at writing time, so
        // they read back like PDU-mode ones.
        st->msgs[idx] = SimSms{stat, SimPdu_submit(smscAddress(en), da, text, 0, false)};
        en.info("+CMGW: " + std::to_string(idx));
        return SimResult::ok();
    });
}

SimResult cmgs(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Set) return SimResult::error();
    if (!textMode(e)) {
        int len;
        if (!toNum(c.args, len) || len < 1 || len > 164) return SimResult::cms(CMS_INVALID_PDU_MODE);
        return e.prompt([len](SimEngine &en, const std::string &data, bool cancelled) {
            if (cancelled) return SimResult::ok();
            SimPdu p;
            std::string octets;
            // Sending stores nothing, and only a SUBMIT whose TPDU has the announced length is
            // accepted.
            if (!readPromptPdu(data, len, p, octets) || p.kind != 1) return SimResult::cms(CMS_INVALID_PDU_MODE);
            // A centre address inside the PDU is enough; without one, +CSCA must be set.
            if (p.smsc.empty() && smscAddress(en).empty()) return SimResult::cms(CMS_SMSC_UNKNOWN);
            int mr = nextMr(en);
            en.info("+CMGS: " + std::to_string(mr));
            // Bit 0x20 of the first octet is TP-SRR, and the report is produced right after the
            // +CMGS line.
            if (p.firstOctet & 0x20) reportLater(en, mr, p.number);
            return SimResult::ok();
        });
    }
    std::vector<bool> quoted;
    auto a = SimProfile_splitArgs(c.args, &quoted);
    // The destination must be one quoted valid number; wellQuoted refuses a stray quote inside it,
    // such as "+49"30".
    if (!SimProfile_wellQuoted(c.args) || a.size() > 2 || !quoted[0] || !validNumber(a[0]))
        return SimResult::cms(CMS_INVALID_TEXT_MODE);
    std::string da = a[0];
    return e.prompt([da](SimEngine &en, const std::string &data, bool cancelled) {
        if (cancelled) return SimResult::ok();
        std::string text;
        if (!SimCs_decode(en.profile.get("charset"), data, text)) return SimResult::cms(CMS_INVALID_TEXT_MODE);
        if (smscAddress(en).empty()) return SimResult::cms(CMS_SMSC_UNKNOWN);
        int mr = nextMr(en);
        en.info("+CMGS: " + std::to_string(mr));
        // +CSMP's first octet carries TP-SRR for text-mode sends.
        if (std::atoi(en.profile.get("csmp").c_str()) & 0x20) reportLater(en, mr, da);
        return SimResult::ok();
    });
}

SimResult cmss(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Set) return SimResult::error();
    auto a = SimProfile_splitArgs(c.args);
    int idx;
    if (!toNum(a[0], idx)) return SimResult::error();
    SimSmsStore *s = mem(e, 1);
    if (!s) return SimResult::cms(CMS_MEMORY_FAILURE);
    auto it = s->msgs.find(idx);
    if (it == s->msgs.end()) return SimResult::cms(CMS_INVALID_INDEX);
    SimPdu p;
    std::string err;
    // Only a SUBMIT can be sent from storage.
    if (!SimPdu_decode(it->second.pdu, p, err) || p.kind != 1) return SimResult::cms(CMS_OP_NOT_ALLOWED);
    int mr = nextMr(e);
    // Sending marks the slot STO SENT, whatever its status was.
    it->second.stat = 3;
    e.info("+CMSS: " + std::to_string(mr));
    // A second argument changes only the recipient named in the status report; the stored PDU
    // keeps its own number.
    if (p.firstOctet & 0x20) reportLater(e, mr, a.size() > 1 && !a[1].empty() ? a[1] : p.number);
    return SimResult::ok();
}

SimResult cmgd(SimEngine &e, const SimCmd &c) {
    SimSmsStore *s = mem(e, 0);
    if (!s) return SimResult::cms(CMS_MEMORY_FAILURE);
    if (c.form == SimForm::Test) {
        std::string list;
        // The Test answer lists the indices in use in the read storage.
        for (auto &kv : s->msgs) list += (list.empty() ? "" : ",") + std::to_string(kv.first);
        e.info("+CMGD: (" + list + "),(0-4)");
        return SimResult::ok();
    }
    if (c.form != SimForm::Set) return SimResult::error();
    auto a = SimProfile_splitArgs(c.args);
    int idx = 0, flag = 0;
    // With a nonzero flag the index may be empty, as in AT+CMGD=,4; flag 0 needs an index.
    if (a.size() > 2 || (!a[0].empty() && !toNum(a[0], idx))) return SimResult::error();
    if (a.size() == 2 && (!toNum(a[1], flag) || flag > 4)) return SimResult::error();
    if (flag == 0) {
        if (a[0].empty()) return SimResult::error();
        // erase returns how many entries went, so a free index gives the invalid-index error.
        if (!s->msgs.erase(idx)) return SimResult::cms(CMS_INVALID_INDEX);
        return SimResult::ok();
    }
    // Bulk flags: 1 read, 2 read and sent, 3 read, sent and unsent, 4 all.
    for (auto it = s->msgs.begin(); it != s->msgs.end();) {
        int st = it->second.stat;
        // Read messages (1) go under any flag from 1. Under flag 2 a STO SENT message (3) goes and
        // a STO UNSENT one (2) stays; under flag 3 both go.
        bool del = flag == 4 || st == 1 || (flag >= 2 && st == 3) || (flag >= 3 && st == 2);
        // Moving on with the iterator that erase returns keeps the loop valid while entries are
        // removed.
        it = del ? s->msgs.erase(it) : std::next(it);
    }
    return SimResult::ok();
}

// Pairs a command name with its handler for registration.
struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
const Row kCommands[] = {
    {"+CSMS", csms}, {"+CMGF", cmgf}, {"+CSDH", csdh}, {"+CSMP", csmp}, {"+CPMS", cpms}, {"+CSCA", csca},
    {"+CMGL", cmgl}, {"+CMGR", cmgr}, {"+CMGW", cmgw}, {"+CMGS", cmgs}, {"+CMSS", cmss}, {"+CMGD", cmgd},
};

} // namespace

void SimSms_register(SimEngine &e) {
    // Every command in the table is added under its name.
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
}

int SimSms_deliver(SimEngine &e, const std::string &pdu) {
    SimPdu p;
    std::string err;
    // SUBMITs (kind 1) and PDUs that fail to decode are refused with -2.
    if (!SimPdu_decode(pdu, p, err) || p.kind == 1) return -2;
    auto cnmi = SimProfile_splitArgs(e.profile.get("cnmi"));
    // The fields are mode, message routing, broadcast, report routing and buffering; missing
    // fields count as 0.
    cnmi.resize(5, "0");
    int mode = std::atoi(cnmi[0].c_str()), mt = std::atoi(cnmi[1].c_str()), ds = std::atoi(cnmi[3].c_str());
    bool tell = mode != 0; // mode 0 keeps indications in the phone
    bool report = p.kind == 2;
    // Route 2 pushes the whole message, 1 stores it and announces the index, 0 stores it silently,
    // and -1 drops it. A report is pushed for ds 1, stored for ds 2 and dropped otherwise. A
    // message is pushed for mt 2, stored silently for mt 0, and stored with notice for any other
    // mt.
    int route = report ? (ds == 1 ? 2 : ds == 2 ? 1 : -1) : (mt == 2 ? 2 : mt == 0 ? 0 : 1);
    if (report && route < 0) return 0; // the host asked for no reports
    // With mode 0 nothing is pushed: under AT+CNMI=0,2, route 2 falls through to storage, and the
    // notice below also needs tell.
    if (route == 2 && tell) {
        std::string head;
        if (!textMode(e)) {
            // PDU mode pushes the TPDU length, then the full octets in hex, centre field included,
            // on the next line; text mode pushes decoded fields.
            head = (report ? "+CDS: " : "+CMT: ,") + std::to_string(p.tpduLen) + "\n" + SimProfile_toHex(pdu);
        } else if (report) {
            head = "+CDS: " + std::to_string(p.firstOctet) + "," + std::to_string(p.mr) + "," + q(p.number) + "," +
                   std::to_string(p.numberType) + "," + q(p.scts) + "," + q(p.dt) + "," + std::to_string(p.st);
        } else {
            head = "+CMT: " + q(p.number) + ",," + q(p.scts) + "\n" + bodyText(e, p);
        }
        e.unsolicited(head, 3);
        return 0;
    }
    // Stored: reports in "SR" when the phone has it, messages in the receive storage.
    SimSmsStore *s = report && e.profile.smsStore("SR") ? e.profile.smsStore("SR") : mem(e, 2);
    if (!s) return -1;
    int idx = freeIndex(*s);
    // A full store returns -1 and the message is not kept.
    if (idx < 0) return -1;
    // Arrivals are stored as REC UNREAD (0).
    s->msgs[idx] = SimSms{0, pdu};
    if (tell && route == 1)
        e.unsolicited(std::string(report ? "+CDSI: " : "+CMTI: ") + q(s->name) + "," + std::to_string(idx), 3);
    return idx;
}
