// The simulated handset's standard commands: V.250 basics, identity, character
// set, battery, signal, clock, own number, network and indication settings. Stands on simengine.
#include "sim/simcommands.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace {

// Identity queries answer one profile value; "+C..." forms are TS 27.007, the
// others V.250. Phones differ in whether they repeat the command as a prefix,
// and some answer "+CGMM" with a model id of their own (model-id), others
// with the model.
struct IdentityRow {
    const char *name;
    const char *key;
    const char *fallback; // the key answered when key is not in the profile
};
// Only +CGMM has a fallback key.
const IdentityRow kIdentity[] = {
    {"+CGMI", "manufacturer"}, {"+GMI", "manufacturer"}, {"+CGMM", "model-id", "model"},
    {"+GMM", "model"},         {"+CGMR", "revision"},    {"+GMR", "revision"},
    {"+CGSN", "imei"},         {"+GSN", "imei"},         {"+CIMI", "imsi"},
};

// Queries whose read (or execute) form answers "<name>: <profile value>" and
// whose test form answers another profile value; set forms store the value.
struct ValueRow {
    const char *name;
    const char *key;
    SimForm queryForm;
    const char *testKey; // nullptr: the test form answers a plain OK
    // When false, a set form is still answered OK but changes nothing.
    bool settable;
};
// AT+CSQ, an execute form, answers "+CSQ: " and the signal value, AT+CSQ=? the signal.range value;
// +COPS and the later rows answer their read form instead.
const ValueRow kValues[] = {
    {"+CBC", "battery", SimForm::Exec, "battery.range", false},
    {"+CSQ", "signal", SimForm::Exec, "signal.range", false},
    {"+CPAS", "activity", SimForm::Exec, "activity.range", false},
    {"+COPS", "operator", SimForm::Read, "operators", false},
    {"+CPIN", "pin", SimForm::Read, nullptr, false},
    {"+CFUN", "functionality", SimForm::Read, "functionality.range", true},
    {"+CRC", "crc", SimForm::Read, "crc.range", true},
    {"+CGATT", "gprs.attached", SimForm::Read, "gprs.attached.range", true},
};

// An empty string is not digits, so an empty register or field fails the callers' checks.
bool isDigits(const std::string &s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    return true;
}

// Strips one pair of quotes, only when the string both starts and ends with one.
std::string unquote(const std::string &s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Only the test form (OK, no text) and the execute form are accepted; read and set forms are
// ERROR. A missing profile value answers CME not supported, and a non-zero identity.prefix puts
// the command name before the value, e.g. "+CGSN: " and the imei.
SimResult identity(SimEngine &e, const SimCmd &c, const char *key) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Exec) return SimResult::error();
    const std::string &v = e.profile.get(key);
    if (v.empty()) return SimResult::cme(CME_NOT_SUPPORTED);
    e.info(e.profile.getInt("identity.prefix", 0) ? c.name + ": " + v : v);
    return SimResult::ok();
}

// The test form answers OK even without a test key or value. Set forms are accepted for every row
// but stored, verbatim, only for settable ones. Other forms must equal the row's query form:
// AT+COPS? answers, AT+COPS is ERROR.
SimResult value(SimEngine &e, const SimCmd &c, const ValueRow &row) {
    if (c.form == SimForm::Test) {
        if (row.testKey && !e.profile.get(row.testKey).empty()) e.info(c.name + ": " + e.profile.get(row.testKey));
        return SimResult::ok();
    }
    if (c.form == SimForm::Set) {
        if (row.settable) e.profile.values[row.key] = c.args;
        return SimResult::ok();
    }
    if (c.form != row.queryForm) return SimResult::error();
    const std::string &v = e.profile.get(row.key);
    if (v.empty()) return SimResult::cme(CME_NOT_SUPPORTED);
    e.info(c.name + ": " + v);
    return SimResult::ok();
}

// Basic commands (V.250). Settings the simulator has no use for are accepted.
SimResult basicFlag(SimEngine &e, const SimCmd &c) {
    // Only no argument, 0 or 1 are accepted; no argument turns the flag off, since it does not
    // equal "1".
    if (c.form == SimForm::Read) return SimResult::error();
    if (!c.args.empty() && c.args != "0" && c.args != "1") return SimResult::error();
    bool on = c.args == "1";
    if (c.name == "E") e.echo = on;
    if (c.name == "V") e.verbose = c.args.empty() ? false : on;
    if (c.name == "Q") e.quiet = on;
    return SimResult::ok();
}

// ATZ and AT&F reset the engine the same way, whatever their arguments.
SimResult basicReset(SimEngine &e, const SimCmd &c) {
    e.reset();
    return SimResult::ok();
}

SimResult basicAccept(SimEngine &, const SimCmd &) { return SimResult::ok(); }

SimResult basicInfo(SimEngine &e, const SimCmd &c) {
    // Without a reply of its own in the profile, every ATIn answers the model.
    e.info(e.profile.get("model"));
    return SimResult::ok();
}

// Arguments carry register and value, "3=13" to set or "3" to read; the key drops leading zeros,
// so S03 and S3 share "s3". A set without '=' stores "0". A read with no profile value takes the
// default table, else "0", and prints three digits: 13 prints "013".
SimResult sreg(SimEngine &e, const SimCmd &c) {
    static const std::map<std::string, std::string> defaults = {{"0", "0"}, {"3", "13"}, {"4", "10"}, {"5", "8"}};
    size_t eq = c.args.find('=');
    std::string reg = c.args.substr(0, eq);
    if (!isDigits(reg)) return SimResult::error();
    std::string key = "s" + std::to_string(std::atoi(reg.c_str()));
    if (c.form == SimForm::Set) {
        e.profile.values[key] = eq == std::string::npos ? "0" : c.args.substr(eq + 1);
        return SimResult::ok();
    }
    std::string v = e.profile.get(key);
    if (v.empty()) {
        auto it = defaults.find(reg);
        v = it == defaults.end() ? "0" : it->second;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", std::atoi(v.c_str()));
    e.info(buf);
    return SimResult::ok();
}

// An empty set resets the mode to 0; anything but one digit from 0 to 2 answers CME not supported.
SimResult cmee(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: e.info("+CMEE: (0-2)"); return SimResult::ok();
    case SimForm::Read: e.info("+CMEE: " + std::to_string(e.cmee)); return SimResult::ok();
    case SimForm::Set:
        if (c.args.empty()) {
            e.cmee = 0;
            return SimResult::ok();
        }
        if (c.args.size() != 1 || c.args[0] < '0' || c.args[0] > '2') return SimResult::cme(CME_NOT_SUPPORTED);
        e.cmee = c.args[0] - '0';
        return SimResult::ok();
    default: return SimResult::error();
    }
}

SimResult cscs(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: e.info("+CSCS: (" + e.profile.get("charsets") + ")"); return SimResult::ok();
    case SimForm::Read: e.info("+CSCS: \"" + e.profile.get("charset") + "\""); return SimResult::ok();
    case SimForm::Set: {
        // The wanted name is unquoted and uppercased and must match a listed charset, also
        // uppercased, so AT+CSCS="ucs2" selects UCS2 when the list holds it; the list's uppercased
        // spelling is stored.
        std::string want = SimProfile_upper(unquote(c.args));
        for (auto &n : SimCommands_names(e.profile.get("charsets")))
            if (n == want) {
                e.profile.values["charset"] = n;
                return SimResult::ok();
            }
        return SimResult::cme(CME_NOT_SUPPORTED);
    }
    default: return SimResult::error();
    }
}

// Returns the two-digit number starting at at, or -1 when the text is too short or either
// character is not a digit.
int two(const std::string &s, size_t at) {
    if (at + 2 > s.size() || !std::isdigit((unsigned char)s[at]) || !std::isdigit((unsigned char)s[at + 1])) return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// "yy/MM/dd,hh:mm:ss" with an optional signed quarter-hour zone (TS 27.007).
bool validClock(const std::string &t) {
    // 17 characters without zone, 20 with one; separators sit at 2, 5, 8, 11 and 14 and the six
    // fields at 0, 3, ..., 15. Months run 1-12, days 1-31 for every month, hours 0-23, and the
    // zone is a sign at 17 and two digits up to 96.
    if (t.size() != 17 && t.size() != 20) return false;
    static const char seps[] = "//,::";
    for (int i = 0; i < 5; i++)
        if (t[2 + i * 3] != seps[i]) return false;
    int v[6];
    for (int i = 0; i < 6; i++)
        if ((v[i] = two(t, i * 3)) < 0) return false;
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 59) return false;
    if (t.size() == 20) {
        if (t[17] != '+' && t[17] != '-') return false;
        int z = two(t, 18);
        if (z < 0 || z > 96) return false;
    }
    return true;
}

SimResult cclk(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: return SimResult::ok();
    case SimForm::Read: e.info("+CCLK: \"" + e.profile.get("clock") + "\""); return SimResult::ok();
    case SimForm::Set: {
        std::string t = unquote(c.args);
        // The argument must itself start with a quote; unquote strips both quotes, so a string
        // without its closing quote keeps the opening one and fails the length check.
        if (t.size() < 2 || c.args.front() != '"' || !validClock(t)) return SimResult::cme(CME_NOT_SUPPORTED);
        e.profile.values["clock"] = t;
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

SimResult cnum(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Exec) return SimResult::error();
    // Several own numbers are separated by '|' in the profile.
    std::string all = e.profile.get("ownnumber");
    size_t start = 0;
    // Each '|'-separated number becomes its own +CNUM line, so "a|b" gives two lines; an empty
    // profile value gives only OK.
    while (!all.empty()) {
        size_t bar = all.find('|', start);
        e.info("+CNUM: " + all.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return SimResult::ok();
}

// Settings that read back as "<mode>,<status>": the set form changes the mode only.
struct ModeRow {
    const char *name;
    const char *key;
    // The highest mode digit the set form accepts.
    int maxMode;
};
const ModeRow kModes[] = {
    {"+CREG", "registration", 2},
    {"+CGREG", "gprs.registration", 2},
    {"+CLIP", "clip", 1},
};

SimResult modeSetting(SimEngine &e, const SimCmd &c, const ModeRow &row) {
    switch (c.form) {
    case SimForm::Test: e.info(c.name + ": (0-" + std::to_string(row.maxMode) + ")"); return SimResult::ok();
    case SimForm::Read: e.info(c.name + ": " + e.profile.get(row.key)); return SimResult::ok();
    case SimForm::Set: {
        std::string cur = e.profile.get(row.key);
        size_t comma = cur.find(',');
        // The set form takes one digit from 0 to maxMode and keeps the status from the first comma
        // on: "0,1" with AT+CREG=2 becomes "2,1", and a value without a comma gets status 1.
        if (c.args.size() != 1 || c.args[0] < '0' || c.args[0] > '0' + row.maxMode)
            return SimResult::cme(CME_NOT_SUPPORTED);
        e.profile.values[row.key] = c.args + (comma == std::string::npos ? ",1" : cur.substr(comma));
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

// +CNMI (TS 27.005): a setting must lie within what the test form lists.
SimResult cnmi(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: e.info("+CNMI: " + e.profile.get("cnmi.supported")); return SimResult::ok();
    case SimForm::Read: e.info("+CNMI: " + e.profile.get("cnmi")); return SimResult::ok();
    case SimForm::Set: {
        // One set per comma-separated field of the test text; a test text that does not parse
        // refuses every set.
        std::vector<std::set<int>> sup;
        if (!SimCommands_parseRanges(e.profile.get("cnmi.supported"), sup)) return SimResult::cms(CMS_OP_NOT_SUPPORTED);
        auto cur = SimProfile_splitArgs(e.profile.get("cnmi"));
        auto want = SimProfile_splitArgs(c.args);
        if (want.size() > sup.size()) return SimResult::cms(CMS_OP_NOT_SUPPORTED);
        // Fields the current setting lacks start as 0; empty request fields keep the current
        // value, so AT+CNMI=,1 changes only the second field. Numbers are stored normalized, "01"
        // as "1", and every refusal here is a CMS error.
        cur.resize(sup.size(), "0");
        for (size_t i = 0; i < want.size(); i++) {
            if (want[i].empty()) continue;
            if (!isDigits(want[i]) || !sup[i].count(std::atoi(want[i].c_str())))
                return SimResult::cms(CMS_OP_NOT_SUPPORTED);
            cur[i] = std::to_string(std::atoi(want[i].c_str()));
        }
        std::string v;
        for (size_t i = 0; i < cur.size(); i++) v += (i ? "," : "") + cur[i];
        e.profile.values["cnmi"] = v;
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
// Commands with handlers of their own; identity, mode and value rows are added separately by
// SimCommands_register.
const Row kCommands[] = {
    {"E", basicFlag},    {"V", basicFlag},   {"Q", basicFlag},    {"Z", basicReset},   {"&F", basicReset},
    {"I", basicInfo},    {"S", sreg},        {"&C", basicAccept}, {"&D", basicAccept}, {"&K", basicAccept},
    {"&W", basicAccept}, {"X", basicAccept}, {"L", basicAccept},  {"M", basicAccept},  {"H", basicAccept},
    {"+CMEE", cmee},     {"+CSCS", cscs},    {"+CCLK", cclk},     {"+CNUM", cnum},     {"+CNMI", cnmi},
};

} // namespace

// Parses test-form text like "(0-2),(0,1),3" into one set per top-level field: {0,1,2}, {0,1},
// {3}. Spaces are skipped; nested or unclosed parentheses, non-digits, and ranges that run
// backwards or span over 1000 fail. An empty text gives one empty set.
bool SimCommands_parseRanges(const std::string &text, std::vector<std::set<int>> &out) {
    out.clear();
    std::set<int> cur;
    bool inParen = false;
    std::string item;
    auto flushItem = [&]() {
        // An empty item, as in "()" or two commas in a row, adds nothing.
        if (item.empty()) return true;
        size_t dash = item.find('-');
        std::string a = item.substr(0, dash), b = dash == std::string::npos ? a : item.substr(dash + 1);
        if (!isDigits(a) || !isDigits(b)) return false;
        int lo = std::atoi(a.c_str()), hi = std::atoi(b.c_str());
        if (hi < lo || hi - lo > 1000) return false;
        for (int v = lo; v <= hi; v++) cur.insert(v);
        item.clear();
        return true;
    };
    for (char ch : text) {
        if (ch == ' ') continue;
        if (ch == '(') {
            if (inParen) return false;
            inParen = true;
        } else if (ch == ')') {
            if (!inParen || !flushItem()) return false;
            inParen = false;
        } else if (ch == ',') {
            if (inParen) {
                if (!flushItem()) return false;
            } else {
                if (!flushItem()) return false;
                out.push_back(cur);
                cur.clear();
            }
        } else {
            item += ch;
        }
    }
    if (inParen || !flushItem()) return false;
    out.push_back(cur);
    return true;
}

// Splits with SimProfile_splitArgs, drops empty names and uppercases the rest for comparison.
std::vector<std::string> SimCommands_names(const std::string &list) {
    std::vector<std::string> out;
    for (auto &n : SimProfile_splitArgs(list))
        if (!n.empty()) out.push_back(SimProfile_upper(n));
    return out;
}

// The identity, mode and value handlers capture a pointer into their static table, which lives as
// long as the program.
void SimCommands_register(SimEngine &e) {
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
    for (const auto &r : kIdentity) {
        const IdentityRow *row = &r;
        e.addCommand(r.name, [row](SimEngine &en, const SimCmd &c) {
            // With a fallback, the row's own key is used only while the profile holds a value for
            // it: +CGMM answers model-id when set, else model.
            bool own = !row->fallback || !en.profile.get(row->key).empty();
            return identity(en, c, own ? row->key : row->fallback);
        });
    }
    for (const auto &r : kModes) {
        const ModeRow *row = &r;
        e.addCommand(r.name, [row](SimEngine &en, const SimCmd &c) { return modeSetting(en, c, *row); });
    }
    for (const auto &r : kValues) {
        const ValueRow *row = &r;
        e.addCommand(r.name, [row](SimEngine &en, const SimCmd &c) { return value(en, c, *row); });
    }
}
