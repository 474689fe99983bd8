// The simulated phone's IrMC service, written from the phone's side: object
// names under telecom/, LUIDs and change counters kept per store, the change
// log cut to a bounded length. Stands on the OBEX server and the C++ library.
#include "sim/families/irmc/simirmc.h"

#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {
// Key of the engine state entry that holds the SimIrmc; SimIrmc_of looks it up under the same key.
const char *const kStateKey = "irmc";
const char kTarget[] = "IRMC-SYNC";
// A put body longer than 256 KiB is answered with BADREQ, both by index and by LUID.
const size_t kMaxItem = 256u << 10;

enum { OK = 0xA0, BADREQ = 0xC0, NOTFOUND = 0xC4, CONFLICT = 0xC9, DBFULL = 0xE0, NOTIMPL = 0xD1 };
enum { AP = 0x4C };

struct StoreRow {
    const char *name, *ext, *begin;
};
// name keys the store in m.stores and ext is the extension in its object names: "pb" is served as
// telecom/pb.vcf, telecom/pb/3.vcf and telecom/pb/luid/1A.vcf.
const StoreRow kStores[] = {
    {"pb", "vcf", "VCARD"}, {"cal", "vcs", "VCALENDAR"}, {"msg", "vmg", "VMSG"}, {"nt", "vnt", "VNOTE"}};

SimObexAnswer code(int c) {
    SimObexAnswer a;
    a.code = c;
    return a;
}
SimObexAnswer body(const std::string &b) {
    SimObexAnswer a;
    a.hasBody = true;
    a.body = b;
    return a;
}

// UTC time as yyyymmddThhmmssZ, 16 characters and a NUL, which fit in buf.
std::string stamp() {
    time_t t = time(nullptr);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[20];
    strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// Lines of a text, whatever their ends.
std::vector<std::string> lines(const std::string &t) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// An item's text without its X-IRMC-LUID line; the LUID it carried in luid.
std::string stripLuid(const std::string &item, std::string *luid) {
    std::string out;
    for (const std::string &l : lines(item)) {
        // The first 12 characters are compared without regard to case. Every LUID line is dropped,
        // and the last one fills *luid. The result always uses CRLF line ends.
        if (upper(l.substr(0, 12)) == "X-IRMC-LUID:") {
            if (luid) *luid = l.substr(12);
            continue;
        }
        out += l + "\r\n";
    }
    return out;
}

// The item with its LUID where phones write it: inside the item itself,
// which in a vCalendar is the event or to-do, not the calendar around it.
std::string withLuid(const std::string &item, const std::string &luid) {
    std::string out;
    std::vector<std::string> ls = lines(item);
    // The LUID goes before the first END at the item's depth. For a vCard, END:VCARD closes depth
    // 1. For BEGIN:VCALENDAR, BEGIN:VEVENT, ..., END:VEVENT, the END:VEVENT line is reached at
    // depth 2, so the line lands inside the event. If no such END is found, no LUID is written.
    const int itemDepth = !ls.empty() && upper(ls[0]).rfind("BEGIN:VCALENDAR", 0) == 0 ? 2 : 1;
    int depth = 0;
    bool placed = false;
    for (const std::string &l : ls) {
        std::string u = upper(l);
        if (u.rfind("BEGIN:", 0) == 0) {
            ++depth;
        } else if (u.rfind("END:", 0) == 0) {
            if (!placed && depth == itemDepth) {
                out += "X-IRMC-LUID:" + luid + "\r\n";
                placed = true;
            }
            --depth;
        }
        out += l + "\r\n";
    }
    return out;
}

// Uppercase hex without leading zeros: 26 gives "1A".
std::string hexLuid(int n) {
    char b[16];
    snprintf(b, sizeof b, "%X", n);
    return b;
}

// A linear search over the store; *index gets the item's key in s.items.
SimIrmcItem *byLuid(SimIrmcStore &s, const std::string &luid, int *index = nullptr) {
    for (auto &kv : s.items)
        if (kv.second.luid == luid) {
            if (index) *index = kv.first;
            return &kv.second;
        }
    return nullptr;
}

void logChange(SimIrmc &m, SimIrmcStore &s, char action, const SimIrmcItem &it) {
    // One line per item: its latest change.
    s.log.erase(std::remove_if(s.log.begin(), s.log.end(), [&](const SimIrmcChange &c) { return c.luid == it.luid; }),
                s.log.end());
    s.log.push_back({action, it.cc, it.ts, it.luid});
    // Each dropped entry raises logFloor to its cc. Example: logMax 2 with entries at cc 5, 6, 7
    // drops cc 5, so the floor becomes 5. An anchor of 4 then gets "*" because change 5 is lost.
    // An anchor of 5 gets 6 and 7, which is complete.
    while (s.log.size() > m.logMax) {
        s.logFloor = s.log.front().cc;
        s.log.erase(s.log.begin());
    }
}

// A new item at the lowest free index; false when the store is full.
SimIrmcItem *addItem(SimIrmc &m, SimIrmcStore &s, const std::string &data, const std::string &luid, bool log) {
    // Uses the lowest free key, so keys {0,1,3} give 2. An empty luid takes the next hex LUID from
    // nextLuid. Every new item raises the store's counter. Seeding passes log false, so nothing is
    // logged. faults.addLines picks 'A' over 'M'.
    if ((int)s.items.size() >= s.maxRecords) return nullptr;
    int idx = 0;
    while (s.items.count(idx)) ++idx;
    SimIrmcItem &it = s.items[idx];
    it.luid = luid.empty() ? hexLuid(s.nextLuid++) : luid;
    it.data = data;
    it.cc = ++s.cc;
    it.ts = stamp();
    if (log) logChange(m, s, m.faults.addLines ? 'A' : 'M', it);
    return &it;
}

void removeItem(SimIrmc &m, SimIrmcStore &s, int idx, bool hard) {
    // Copied before the erase because the log entry still needs the LUID. Callers pass a key that
    // exists. hard logs 'H', otherwise 'D'.
    SimIrmcItem it = s.items[idx];
    s.items.erase(idx);
    it.cc = ++s.cc;
    it.ts = stamp();
    logChange(m, s, hard ? 'H' : 'D', it);
}

// Values come from the profile; an empty imei shows as "*" and an empty revision as "1.0".
std::string devInfo(SimIrmc &m) {
    const SimProfile &p = m.engine.profile;
    std::string serial = p.get("imei");
    return "MANU:" + p.get("manufacturer") + "\r\nMOD:" + p.get("model") + "\r\nSN:" + (serial.empty() ? "*" : serial) +
           "\r\nIRMC-VERSION:1.1\r\nHW-VERSION:1.0\r\nSW-VERSION:" + (p.get("revision").empty() ? "1.0" : p.get("revision")) +
           "\r\nPB-TYPE-TX:VCARD2.1\r\nPB-TYPE-RX:VCARD2.1\r\nCAL-TYPE-TX:VCAL1.0\r\nCAL-TYPE-RX:VCAL1.0\r\n"
           "MSG-TYPE-TX:VMSG1.1\r\nMSG-TYPE-RX:VMSG1.1\r\nNOTE-TYPE-TX:VNOTE1.1\r\nNOTE-TYPE-RX:VNOTE1.1\r\n"
           "INBOX:MULTIPLE\r\nMSG-SENT-BOX:YES\r\n";
}

std::string infoLog(const SimIrmc &m, const SimIrmcStore &s) {
    // Free-Records is the maximum less the items held. Only the phonebook gets an X-IRMC-FIELDS
    // block: m.fields when set, otherwise the built-in rows.
    std::string t = "Total-Records:" + std::to_string(s.items.size()) + "\r\nMaximum-Records:" +
                    std::to_string(s.maxRecords) + "\r\nFree-Records:" +
                    std::to_string(s.maxRecords - (int)s.items.size()) + "\r\nIEL:" + m.iel + "\r\nHD:YES\r\nSAT:CT\r\n";
    if (s.name == "pb" && !m.fields.empty())
        t += "X-IRMC-FIELDS:\r\n<BEGIN>\r\n" + m.fields + "<END>\r\n";
    else if (s.name == "pb")
        t += "X-IRMC-FIELDS:\r\n<BEGIN>\r\nN[1=20;2=20]:\r\nTEL;CELL:=20\r\nTEL;HOME:=20\r\nTEL;WORK:=20\r\n"
             "EMAIL;INTERNET:=60\r\nNOTE:=100\r\n<END>\r\n";
    return t;
}

// What is left of an item whose object ends inside it: the text before its
// first END line (a vCalendar's event loses its END:VEVENT and the rest).
std::string cutBeforeEnd(const std::string &item) {
    std::string out;
    for (const std::string &l : lines(item)) {
        if (upper(l).rfind("END:", 0) == 0) break;
        out += l + "\r\n";
    }
    return out;
}

// n counts items from 1 in the map's order. noLuids leaves every LUID out, and noLuidItem leaves
// out only the nth. cutInItem ends the whole object inside the nth item: with 2, item 1 goes
// whole, item 2 goes up to its first END line, and nothing follows.
std::string wholeStore(SimIrmc &m, const SimIrmcStore &s) {
    std::string out;
    int n = 0;
    for (auto &kv : s.items) {
        ++n;
        bool bare = m.faults.noLuids || n == m.faults.noLuidItem;
        std::string item = bare ? kv.second.data : withLuid(kv.second.data, kv.second.luid);
        if (n == m.faults.cutInItem) return out + cutBeforeEnd(item);
        out += item;
    }
    return out;
}

// The header holds SN (an empty imei shows as "0"), DID and the record counts. "*" marks an anchor
// below logFloor, so some changes since it are no longer in the log. Then one line per entry newer
// than the anchor, as action:cc:ts:luid; noCcInLog leaves the cc field empty. Example: anchor 6
// with entries at cc 5, 6, 7 lists only the entry at 7.
std::string changeLog(SimIrmc &m, const SimIrmcStore &s, long anchor) {
    std::string serial = m.engine.profile.get("imei");
    std::string t = "SN:" + (serial.empty() ? std::string("0") : serial) + "\r\nDID:" + m.did +
                    "\r\nTotal-Records:" + std::to_string(s.items.size()) + "\r\nMaximum-Records:" +
                    std::to_string(s.maxRecords) + "\r\n";
    if (anchor < s.logFloor) t += "*\r\n";
    for (const SimIrmcChange &c : s.log) {
        if (c.cc <= anchor) continue;
        std::string cc = m.faults.noCcInLog ? "" : std::to_string(c.cc);
        t += std::string(1, c.action) + ":" + cc + ":" + c.ts + ":" + c.luid + "\r\n";
    }
    return t;
}

// The triplets of every Application Parameters header of a request.
std::map<int, std::string> appParams(const SimObexRequest &r) {
    std::map<int, std::string> out;
    for (auto &h : r.headers) {
        if (h.first != AP) continue;
        const std::string &v = h.second;
        // Each triplet is a tag byte, a length byte and that many bytes. A triplet cut short ends
        // parsing of that header, and a repeated tag keeps its last value.
        for (size_t i = 0; i + 2 <= v.size();) {
            size_t n = (uint8_t)v[i + 1];
            if (i + 2 + n > v.size()) break;
            out[(uint8_t)v[i]] = v.substr(i + 2, n);
            i += 2 + n;
        }
    }
    return out;
}

// The length is written as a single byte.
std::string triplet(int tag, const std::string &v) { return std::string{(char)tag, (char)v.size()} + v; }

SimObexAnswer putAnswer(SimIrmc &m, const SimIrmcStore &s, const SimIrmcItem &it) {
    SimObexAnswer a = code(OK);
    std::string ap;
    // Tag 0x01 carries the item's LUID, 0x02 the store's counter and 0x03 the item's time stamp.
    // noAnswerIds drops the first two and keeps the stamp.
    if (!m.faults.noAnswerIds) ap += triplet(0x01, it.luid) + triplet(0x02, std::to_string(s.cc));
    ap += triplet(0x03, it.ts);
    a.headers.push_back({AP, ap});
    return a;
}

// telecom/pb/luid/X.vcf and its friends.
SimObexAnswer level4(SimIrmc &m, SimIrmcStore &s, const SimObexRequest &r, const std::string &file) {
    size_t dot = file.rfind('.');
    if (dot == std::string::npos) return code(NOTFOUND);
    std::string stem = file.substr(0, dot), ext = file.substr(dot + 1);
    // cc.log answers the store's counter. N.log answers the change log since anchor N; the stem
    // must be all decimal, so "12.log" gives anchor 12 and "x.log" gives NOTFOUND.
    if (r.opcode == 0x03 && file == "cc.log") return body(std::to_string(s.cc) + "\r\n");
    if (r.opcode == 0x03 && ext == "log") {
        char *end;
        long anchor = strtol(stem.c_str(), &end, 10);
        if (stem.empty() || *end) return code(NOTFOUND);
        return body(changeLog(m, s, anchor));
    }
    // Every other name needs the store's extension. An empty stem such as ".vcf" means an insert,
    // so it is not looked up.
    if (ext != s.ext) return code(NOTFOUND);
    int idx = 0;
    SimIrmcItem *it = stem.empty() ? nullptr : byLuid(s, stem, &idx);
    if (r.opcode == 0x03) {
        if (!it) return code(NOTFOUND);
        return body(withLuid(it->data, it->luid));
    }
    if (r.opcode != 0x02) return code(NOTIMPL);
    std::map<int, std::string> ap = appParams(r);
    if (stem.empty()) { // an insert
        // An insert needs a body no larger than kMaxItem. Any LUID line in the body is dropped,
        // the store assigns a new LUID, and the change is logged.
        if (!r.hasBody || r.body.size() > kMaxItem) return code(BADREQ);
        SimIrmcItem *n = addItem(m, s, stripLuid(r.body, nullptr), "", true);
        if (!n) return code(DBFULL);
        return putAnswer(m, s, *n);
    }
    if (!it) return code(NOTFOUND);
    // The host's counter says which state of the item it last saw.
    if (ap.count(0x11) && it->cc > atoi(ap[0x11].c_str())) return code(CONFLICT);
    if (!r.hasBody) {
        // Without a body the put deletes. Tag 0x12 being present makes it a hard delete. The copy
        // is taken first because it points into the map. The answer carries the counter and log
        // time stamp of the deletion.
        SimIrmcItem gone = *it;
        removeItem(m, s, idx, ap.count(0x12) > 0);
        gone.cc = s.cc;
        gone.ts = s.log.back().ts;
        return putAnswer(m, s, gone);
    }
    if (r.body.size() > kMaxItem) return code(BADREQ);
    // A modify replaces the text without any LUID line, raises the counter and logs 'M'.
    it->data = stripLuid(r.body, nullptr);
    it->cc = ++s.cc;
    it->ts = stamp();
    logChange(m, s, 'M', *it);
    return putAnswer(m, s, *it);
}

SimObexAnswer handle(SimIrmc &m, const SimObexRequest &r) {
    if (r.opcode != 0x02 && r.opcode != 0x03) return code(NOTIMPL);
    std::vector<std::string> parts;
    std::stringstream ss(r.name);
    // Example names: "telecom/devinfo.txt", "telecom/pb.vcf" (the whole store),
    // "telecom/pb/info.log", "telecom/pb/3.vcf" (by index) and "telecom/pb/luid/1A.vcf".
    for (std::string p; std::getline(ss, p, '/');) parts.push_back(p);
    if (parts.size() < 2 || parts[0] != "telecom") return code(NOTFOUND);
    if (parts.size() == 2 && parts[1] == "devinfo.txt") return r.opcode == 0x03 ? body(devInfo(m)) : code(BADREQ);
    if (parts.size() == 2) { // the whole store
        for (auto &kv : m.stores) {
            SimIrmcStore &s = kv.second;
            if (parts[1] != s.name + "." + s.ext) continue;
            if (r.opcode == 0x03) return body(wholeStore(m, s));
            // A put with a body to the whole store answers NOTIMPL. A put without one empties the
            // store and its log. The floor is set to the new counter, so any earlier anchor gets
            // "*". The DID goes up by one; a DID that is not numeric reads as 0 and becomes "1".
            if (r.hasBody) return code(NOTIMPL);
            s.items.clear();
            s.log.clear();
            s.logFloor = ++s.cc;
            m.did = std::to_string(atoi(m.did.c_str()) + 1);
            return code(OK);
        }
        return code(NOTFOUND);
    }
    auto sit = m.stores.find(parts[1]);
    if (sit == m.stores.end()) return code(NOTFOUND);
    SimIrmcStore &s = sit->second;
    if (parts.size() == 3 && parts[2] == "info.log") return r.opcode == 0x03 ? body(infoLog(m, s)) : code(BADREQ);
    if (parts.size() == 4 && parts[2] == "luid") return level4(m, s, r, parts[3]);
    if (parts.size() != 3) return code(NOTFOUND);
    // Level 3: telecom/pb/12.vcf
    std::string f = parts[2];
    size_t dot = f.rfind('.');
    if (dot == std::string::npos || dot == 0 || f.substr(dot + 1) != s.ext) return code(NOTFOUND);
    std::string stem = f.substr(0, dot);
    char *end;
    long idx = strtol(stem.c_str(), &end, 10);
    // base-10 key: a negative number or trailing text is refused; an empty stem was already
    // refused by dot == 0.
    if (idx < 0 || *end) return code(NOTFOUND);
    auto it = s.items.find((int)idx);
    if (r.opcode == 0x03) return it == s.items.end() ? code(NOTFOUND) : body(withLuid(it->second.data, it->second.luid));
    // A put without a body deletes by index, always as a soft 'D'.
    if (!r.hasBody) {
        if (it == s.items.end()) return code(NOTFOUND);
        removeItem(m, s, (int)idx, false);
        return code(OK);
    }
    if (r.body.size() > kMaxItem) return code(BADREQ);
    // A put to a free key creates the item there with a new LUID, unless the store is full; it
    // then goes through the same modify path and is logged as 'M'.
    if (it == s.items.end()) {
        if ((int)s.items.size() >= s.maxRecords) return code(DBFULL);
        SimIrmcItem &n = s.items[(int)idx];
        n.luid = hexLuid(s.nextLuid++);
        it = s.items.find((int)idx);
    }
    it->second.data = stripLuid(r.body, nullptr);
    it->second.cc = ++s.cc;
    it->second.ts = stamp();
    logChange(m, s, 'M', it->second);
    return code(OK);
}
} // namespace

// One empty store per kStores row, keyed by its name.
SimIrmc::SimIrmc(SimEngine &e) : engine(e) {
    for (const StoreRow &r : kStores) {
        SimIrmcStore &s = stores[r.name];
        s.name = r.name;
        s.ext = r.ext;
    }
}

// Splits the text into top-level objects by BEGIN/END depth, so a vCalendar with nested events
// stays one item, and lines outside any object are dropped. A LUID line becomes the item's LUID;
// without one a new LUID is assigned. Seeding is not logged. An unknown store is ignored, and
// objects past a full store are dropped.
void SimIrmc_seed(SimIrmc &m, const std::string &store, const std::string &text) {
    auto sit = m.stores.find(store);
    if (sit == m.stores.end()) return;
    SimIrmcStore &s = sit->second;
    std::string cur;
    int depth = 0;
    for (const std::string &l : lines(text)) {
        std::string u = upper(l);
        if (u.rfind("BEGIN:", 0) == 0) ++depth;
        if (depth > 0) cur += l + "\r\n";
        if (u.rfind("END:", 0) == 0 && depth > 0 && --depth == 0) {
            std::string luid;
            std::string data = stripLuid(cur, &luid);
            addItem(m, s, data, luid, false);
            cur.clear();
        }
    }
    // A fresh phone's log starts after what it was seeded with.
    s.logFloor = s.cc;
    // nextLuid is raised past the largest hex LUID held, so new LUIDs do not reuse seeded ones.
    // Example: "1F" parses as 31, so nextLuid becomes 32 and the next LUID is "20".
    for (auto &kv : s.items) {
        int n = (int)strtol(kv.second.luid.c_str(), nullptr, 16);
        if (n >= s.nextLuid) s.nextLuid = n + 1;
    }
}

// irmc-max sets every store's maximum (at least 1). irmc-iel and irmc-log-max (at least 1) are
// read next. The irmc-fields file supplies field rows with line ends trimmed and blank and '#'
// lines skipped. The irmc-pb file seeds the phonebook.
void SimIrmc_register(SimEngine &e) {
    SimObex *o = SimObex_of(e);
    if (!o) return; // IrMC lives on the OBEX server: the profile names "obex" first
    auto m = std::make_shared<SimIrmc>(e);
    const std::string &max = e.profile.get("irmc-max");
    if (!max.empty())
        for (auto &kv : m->stores) kv.second.maxRecords = std::max(1, atoi(max.c_str()));
    if (!e.profile.get("irmc-iel").empty()) m->iel = e.profile.get("irmc-iel");
    const std::string &logMax = e.profile.get("irmc-log-max");
    if (!logMax.empty()) m->logMax = (size_t)std::max(1, atoi(logMax.c_str()));
    std::string fields = SimEngine_profilePath(e, "irmc-fields");
    if (!fields.empty()) {
        std::ifstream f(fields, std::ios::binary);
        for (std::string l; std::getline(f, l);) {
            while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
            if (!l.empty() && l[0] != '#') m->fields += l + "\r\n";
        }
    }
    std::string seed = SimEngine_profilePath(e, "irmc-pb");
    if (!seed.empty()) {
        std::ifstream f(seed, std::ios::binary);
        std::ostringstream text;
        text << f.rdbuf();
        SimIrmc_seed(*m, "pb", text.str());
    }
    // The engine state keeps the shared pointer, which keeps alive the object behind the raw
    // pointer captured by the service.
    e.state[kStateKey] = m;
    SimIrmc *raw = m.get();
    o->services.push_back({"irmc", kTarget, true, true, [raw](SimObex &, const SimObexRequest &r) {
                               return handle(*raw, r);
                           }});
}

// Null when the engine has no IrMC state, that is when SimIrmc_register returned early or was
// never run.
SimIrmc *SimIrmc_of(SimEngine &e) {
    auto it = e.state.find(kStateKey);
    return it == e.state.end() ? nullptr : static_cast<SimIrmc *>(it->second.get());
}

namespace {
struct IrmcControlRow {
    const char *verb;
    int (*fn)(SimIrmc &m, std::istringstream &args, std::string &out);
};
// The next integer argument; 0 when it is missing or does not parse.
int flag(std::istringstream &a) {
    int v = 0;
    a >> v;
    return v;
}
SimIrmcStore *storeArg(SimIrmc &m, std::istringstream &a) {
    std::string s;
    a >> s;
    auto it = m.stores.find(s);
    return it == m.stores.end() ? nullptr : &it->second;
}
// Each row answers 0 or -1. "change" re-saves an item with its text unchanged, so it looks
// modified. "delete" is soft. "object" runs a read through handle and answers the body as
// lowercase hex, or -1 when the answer has no body.
const IrmcControlRow kControls[] = {
    {"noluid", [](SimIrmc &m, std::istringstream &a, std::string &) { return m.faults.noLuidItem = flag(a), 0; }},
    {"noluids", [](SimIrmc &m, std::istringstream &a, std::string &) { return m.faults.noLuids = flag(a), 0; }},
    {"cutin", [](SimIrmc &m, std::istringstream &a, std::string &) { return m.faults.cutInItem = flag(a), 0; }},
    {"noids", [](SimIrmc &m, std::istringstream &a, std::string &) { return m.faults.noAnswerIds = flag(a), 0; }},
    {"alines", [](SimIrmc &m, std::istringstream &a, std::string &) { return m.faults.addLines = flag(a), 0; }},
    {"nocc", [](SimIrmc &m, std::istringstream &a, std::string &) { return m.faults.noCcInLog = flag(a), 0; }},
    {"logmax",
     [](SimIrmc &m, std::istringstream &a, std::string &) { return m.logMax = (size_t)std::max(1, flag(a)), 0; }},
    // The records a store holds at most: "max STORE N".
    {"max",
     [](SimIrmc &m, std::istringstream &a, std::string &) {
         SimIrmcStore *s = storeArg(m, a);
         if (!s) return -1;
         s->maxRecords = std::max(1, flag(a));
         return 0;
     }},
    {"change",
     [](SimIrmc &m, std::istringstream &a, std::string &) {
         SimIrmcStore *s = storeArg(m, a);
         std::string luid;
         a >> luid;
         SimIrmcItem *it = s ? byLuid(*s, luid) : nullptr;
         if (!it) return -1;
         it->data = stripLuid(it->data, nullptr);
         it->cc = ++s->cc;
         it->ts = stamp();
         logChange(m, *s, 'M', *it);
         return 0;
     }},
    {"delete",
     [](SimIrmc &m, std::istringstream &a, std::string &) {
         SimIrmcStore *s = storeArg(m, a);
         std::string luid;
         a >> luid;
         int idx = 0;
         if (!s || !byLuid(*s, luid, &idx)) return -1;
         removeItem(m, *s, idx, false);
         return 0;
     }},
    // The user edits an item on the phone: "put STORE LUID HEX", the item's
    // text in hexadecimal; LUID "-" adds a new item. Answers the item's LUID.
    {"put",
     [](SimIrmc &m, std::istringstream &a, std::string &out) {
         SimIrmcStore *s = storeArg(m, a);
         std::string luid, hex, text;
         a >> luid >> hex;
         if (!s || hex.size() % 2) return -1;
         // Each pair of hex digits is one byte: "4142" gives "AB". An odd number of digits was
         // refused above.
         for (size_t i = 0; i < hex.size(); i += 2) text += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
         if (luid == "-") {
             SimIrmcItem *n = addItem(m, *s, stripLuid(text, nullptr), "", true);
             if (!n) return -1;
             out = n->luid;
             return 0;
         }
         SimIrmcItem *it = byLuid(*s, luid);
         if (!it) return -1;
         it->data = stripLuid(text, nullptr);
         it->cc = ++s->cc;
         it->ts = stamp();
         logChange(m, *s, 'M', *it);
         out = it->luid;
         return 0;
     }},
    // The phonebook's field rows its info.log names, blank-separated
    // ("fields N: TEL: EMAIL:"); none: the standard rows.
    {"fields",
     [](SimIrmc &m, std::istringstream &a, std::string &) {
         m.fields.clear();
         // Rows are split at blanks, so a row cannot contain one. With no rows m.fields stays
         // empty, and info.log goes back to the built-in rows.
         for (std::string row; a >> row;) m.fields += row + "\r\n";
         return 0;
     }},
    {"iel",
     [](SimIrmc &m, std::istringstream &a, std::string &) {
         a >> m.iel;
         return m.iel.empty() ? -1 : 0;
     }},
    {"object",
     [](SimIrmc &m, std::istringstream &a, std::string &out) {
         SimObexRequest r;
         r.opcode = 0x03;
         r.hasName = true;
         a >> r.name;
         SimObexAnswer ans = handle(m, r);
         if (!ans.hasBody) return -1;
         static const char hex[] = "0123456789abcdef";
         out.clear();
         for (unsigned char c : ans.body) out += std::string{hex[c >> 4], hex[c & 15]};
         return 0;
     }},
    {"count",
     [](SimIrmc &m, std::istringstream &a, std::string &out) {
         SimIrmcStore *s = storeArg(m, a);
         if (!s) return -1;
         out = std::to_string(s->items.size());
         return 0;
     }},
};
} // namespace

// The first word picks the row; an unknown verb answers -1.
int SimIrmc_control(SimIrmc &m, const std::string &args, std::string &out) {
    std::istringstream a(args);
    std::string verb;
    a >> verb;
    for (auto &row : kControls)
        if (verb == row.verb) return row.fn(m, a, out);
    return -1;
}

namespace {
// Only the name and the control hook are set. Control finds the engine's SimIrmc and answers -1
// when there is none.
const SimFamilyHost kHost = {nullptr, nullptr, nullptr, nullptr, nullptr, "irmc",
                             [](SimEngine &e, const std::string &args, std::string &out) {
                                 SimIrmc *m = SimIrmc_of(e);
                                 return m ? SimIrmc_control(*m, args, out) : -1;
                             }};

// A single kind, "irmc", registered by SimIrmc_register.
const SimFamilyKind kKinds[] = {{"irmc", {SimIrmc_register}, &kHost}};
} // namespace

const SimFamily SimFamily_irmc = {"irmc", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};
