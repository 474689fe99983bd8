// What a simulated handset is: its identity, state, phonebook memories and
// message stores, read from a small ini-like data file. Standard library only.
#include "sim/simprofile.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The generic phone: answers every standard query with plausible values.
const char *const kBuiltin[][2] = {
    {"manufacturer", "GENERIC"},
    {"model", "GSM-100"},
    {"revision", "V1.00"},
    {"imei", "351234567890125"},
    {"imsi", "262011234567890"},
    {"battery", "0,80"},
    {"battery.range", "(0-3),(0-100)"},
    {"signal", "22,99"},
    {"signal.range", "(0-31,99),(0-7,99)"},
    {"activity", "0"},
    {"activity.range", "(0-5)"},
    {"functionality", "1"},
    {"functionality.range", "(0,1),(0,1)"},
    {"clock", "05/01/15,10:20:30+04"},
    {"ownnumber", "\"Own\",\"+491701234567\",145"},
    {"operator", "0,0,\"SIM NET\""},
    {"operators", "(2,\"SIM NET\",\"SIMNET\",\"26201\"),,(0-4),(0-2)"},
    {"registration", "0,1"},
    {"gprs.registration", "0,1"},
    {"clip", "0,1"},
    {"crc", "0"},
    {"crc.range", "(0,1)"},
    {"gprs.attached", "1"},
    {"gprs.attached.range", "(0,1)"},
    {"pin", "READY"},
    {"charsets", "\"GSM\",\"IRA\",\"UCS2\",\"8859-1\""},
    {"charset", "GSM"},
    {"cmee", "0"},
    {"echo", "1"},
    {"cnmi.supported", "(0-2),(0-3),(0,2),(0-2),(0,1)"},
    {"cnmi", "0,0,0,0,0"},
    {"smsc", "\"+491710760000\",145"},
    {"cmgf.supported", "0,1"},
    {"cmgf", "0"},
    {"csms", "0,1,1,1"},
    {"csdh", "0"},
    {"csmp", "17,167,0,0"},
    {"mr", "0"},
    {"identity.prefix", "0"},
};

// Casts to unsigned char because passing a negative char to isspace is undefined; all-blank input
// gives an empty string.
std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b])) b++;
    while (e > b && std::isspace((unsigned char)s[e - 1])) e--;
    return s.substr(b, e - b);
}

// In the default C locale only A–Z change, so UTF-8 bytes in keys pass through untouched.
std::string lower(std::string s) {
    for (auto &c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

} // namespace

// A backslash as the very last character is kept as is. Example: "a\x41b" gives "aAb", "\xZ1"
// stays "\xZ1", and "\\" gives one backslash.
std::string SimProfile_unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x':
            // The bound check makes sure both hex digits exist before they are read.
            if (i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) && std::isxdigit((unsigned char)s[i + 2])) {
                // A value above 7F becomes that raw byte in the char.
                out += (char)std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        default: out += c; break;
        }
    }
    return out;
}

namespace {

// The whole trimmed text must be a number: "12x" and "" fail, while a leading '+' or '-' is
// accepted by strtol.
bool toInt(const std::string &s, int &v) {
    std::string t = trim(s);
    if (t.empty()) return false;
    char *end = nullptr;
    long n = std::strtol(t.c_str(), &end, 10);
    if (*end) return false;
    v = (int)n;
    return true;
}

} // namespace

std::string SimProfile_upper(std::string s) {
    for (auto &c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Quotes toggle an in-quotes state and are dropped, so commas inside them do not split. Unquoted
// items are trimmed; a quoted item is not, so blanks after its closing quote stay: ` 1, "a b" ,x`
// gives "1", "a b ", "x". There is always at least one item: "" gives {""}, and "a,,b" gives "a",
// "", "b".
std::vector<std::string> SimProfile_splitArgs(const std::string &text, std::vector<bool> *quoted) {
    std::vector<std::string> out;
    if (quoted) quoted->clear();
    std::string cur;
    bool inQ = false, wasQ = false;
    for (char c : text) {
        if (c == '"') {
            inQ = !inQ;
            wasQ = true;
        } else if (c == ',' && !inQ) {
            out.push_back(wasQ ? cur : trim(cur));
            if (quoted) quoted->push_back(wasQ);
            cur.clear();
            wasQ = false;
        } else if (inQ || !std::isspace((unsigned char)c) || !cur.empty()) {
            cur += c;
        }
    }
    out.push_back(wasQ ? cur : trim(cur));
    if (quoted) quoted->push_back(wasQ);
    return out;
}

bool SimProfile_wellQuoted(const std::string &text) {
    // Walk the items: an opening quote must be the item's first non-blank
    // character and its closing quote must be followed by a comma or the end.
    size_t i = 0, n = text.size();
    // Runs to i == n so that an empty item after a trailing comma is also visited; the i++ at the
    // end of each item steps over its comma. Only spaces count as blanks, not tabs.
    while (i <= n) {
        while (i < n && text[i] == ' ') i++;
        if (i < n && text[i] == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos) return false;
            i = close + 1;
            while (i < n && text[i] == ' ') i++;
            // `"a",1` passes, `"a"b` and `a"b"` fail, and an unclosed `"a` fails above.
            if (i < n && text[i] != ',') return false;
        } else {
            while (i < n && text[i] != ',') {
                if (text[i] == '"') return false;
                i++;
            }
        }
        i++;
    }
    return true;
}

// Two upper-case digits per byte, high nibble first: the byte 4A gives "4A". Iterating as unsigned
// char keeps bytes of 80 and above from sign-extending.
std::string SimProfile_toHex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Upper- and lower-case digits are both accepted. Because bytes is cleared first, an odd length
// leaves it empty, and a bad digit leaves the bytes read before it.
bool SimProfile_fromHex(const std::string &hex, std::string &bytes) {
    bytes.clear();
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit((unsigned char)hex[i]) || !std::isxdigit((unsigned char)hex[i + 1])) return false;
        bytes += (char)std::strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    }
    return true;
}

// A missing key yields a reference to a function-local static empty string, which stays valid
// after return, so callers cannot tell a missing key from one set to empty.
const std::string &SimProfile::get(const std::string &key) const {
    static const std::string empty;
    auto it = values.find(key);
    return it == values.end() ? empty : it->second;
}

int SimProfile::getInt(const std::string &key, int dflt) const {
    int v;
    // dflt is returned when the key is missing, empty or not wholly a number.
    return toInt(get(key), v) ? v : dflt;
}

// Names are matched in upper case, as parse and the built-in profile store them. The returned
// pointer points into the vector and is invalidated when a memory is appended.
SimPbMemory *SimProfile::phonebook(const std::string &name) {
    std::string n = SimProfile_upper(name);
    for (auto &m : phonebooks)
        if (m.name == n) return &m;
    return nullptr;
}

SimSmsStore *SimProfile::smsStore(const std::string &name) {
    std::string n = SimProfile_upper(name);
    for (auto &s : smsStores)
        if (s.name == n) return &s;
    return nullptr;
}

// SM holds 250 entries and ME holds 500 with names of up to 30. Every other field keeps the struct
// defaults, such as first 1, numberLen 40 and nameLen 18 for SM.
SimProfile SimProfile_builtin() {
    SimProfile p;
    for (auto &kv : kBuiltin) p.values[kv[0]] = kv[1];
    SimPbMemory sm;
    sm.name = "SM";
    sm.size = 250;
    SimPbMemory me;
    me.name = "ME";
    me.size = 500;
    me.nameLen = 30;
    p.phonebooks = {sm, me};
    SimSmsStore ssm;
    ssm.name = "SM";
    ssm.size = 30;
    SimSmsStore sme;
    sme.name = "ME";
    sme.size = 100;
    p.smsStores = {ssm, sme};
    return p;
}

// Applies lines onto p as it stands, so a file layers over the built-in profile. Section state
// carries from line to line, and on failure p keeps the changes made by earlier lines.
bool SimProfile_parse(const std::string &text, SimProfile &p, std::string &err) {
    std::istringstream in(text);
    std::string raw, section, sectionArg;
    int lineNo = 0;
    auto fail = [&](const std::string &why) {
        err = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        lineNo++;
        // Trim also strips the CR that getline leaves on CRLF lines; # and ; start a comment only
        // as a line's first non-blank character.
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return fail("section without ]");
            std::string head = trim(line.substr(1, line.size() - 2));
            // The section name runs to the first blank or tab and is lower-cased, while the rest
            // is the memory name, upper-cased, so "[Phonebook sm]" and "[phonebook SM]" open the
            // same memory.
            size_t sp = head.find_first_of(" \t");
            section = lower(sp == std::string::npos ? head : head.substr(0, sp));
            sectionArg = sp == std::string::npos ? "" : SimProfile_upper(trim(head.substr(sp)));
            if ((section == "phonebook" || section == "messages") && sectionArg.empty())
                return fail("section needs a memory name");
            // A repeated section reopens the existing memory, so entries accumulate rather than
            // replace it.
            if (section == "phonebook" && !p.phonebook(sectionArg)) {
                SimPbMemory m;
                m.name = sectionArg;
                p.phonebooks.push_back(m);
            }
            if (section == "messages" && !p.smsStore(sectionArg)) {
                SimSmsStore s;
                s.name = sectionArg;
                p.smsStores.push_back(s);
            }
            if (section != "phone" && section != "replies" && section != "phonebook" && section != "messages")
                return fail("unknown section " + section);
            continue;
        }
        size_t eq = line.find('=');
        // Reply keys are commands such as "+CSCS=?" that hold '=' themselves:
        // the separator is the first '=' that has a blank before it.
        if (section == "replies") {
            // Example: `+CSCS=? = ("GSM")` gives the key "+CSCS=?"; without " = ", `I=Model`
            // splits at its first '=' into the key "I".
            size_t sep = line.find(" = ");
            eq = sep == std::string::npos ? line.find('=') : sep + 1;
        }
        if (eq == std::string::npos) return fail("no '='");
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (section == "phone") {
            // Phone keys overwrite built-in values; the value keeps its quotes, since it is stored
            // unsplit.
            p.values[lower(key)] = value;
        } else if (section == "replies") {
            std::vector<std::string> lines;
            // After unescaping, the value splits at each \n into answer lines: "A\nB" gives
            // {"A","B"}, a trailing \n adds an empty last line, and a repeated key replaces the
            // earlier lines.
            std::string v = SimProfile_unescape(value);
            size_t start = 0;
            for (;;) {
                size_t nl = v.find('\n', start);
                lines.push_back(v.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            p.replies[SimProfile_upper(key)] = lines;
        } else if (section == "phonebook") {
            // The header of this section created the memory if it was absent, so the lookup cannot
            // return null here.
            SimPbMemory &m = *p.phonebook(sectionArg);
            std::string k = lower(key);
            int v = 0;
            if (k == "entry") {
                std::vector<bool> q;
                auto f = SimProfile_splitArgs(value, &q);
                int idx, type;
                // Samsung phone stores add four numbers with types, an e-mail and a note.
                if ((f.size() != 4 && f.size() != 13 && f.size() != 14) || !toInt(f[0], idx) || !toInt(f[2], type))
                    return fail("entry is index,\"number\",type,\"name\"");
                SimPbEntry en;
                en.number = f[1];
                en.type = type;
                en.name = f[3];
                // With 13 or 14 fields, fields 4 to 11 alternate number and type: i = 3 reads
                // f[10] and f[11]. A non-numeric type refuses the whole line.
                for (size_t i = 0; i < 4 && f.size() > 4; i++)
                    if (!toInt(f[5 + 2 * i], en.types[i]))
                        return fail("number type expected");
                    else
                        en.numbers[i] = f[4 + 2 * i];
                if (f.size() > 12) en.email = f[12];
                if (f.size() > 13) en.note = f[13];
                // A repeated index replaces the earlier entry.
                m.entries[idx] = en;
            } else if (!toInt(value, v)) {
                return fail("number expected");
            } else if (k == "size") {
                m.size = v;
            } else if (k == "first") {
                m.first = v;
            } else if (k == "numberlen") {
                m.numberLen = v;
            } else if (k == "namelen") {
                m.nameLen = v;
            } else if (k == "readonly") {
                m.readOnly = v != 0;
            } else {
                return fail("unknown phonebook key " + key);
            }
        } else if (section == "messages") {
            SimSmsStore &s = *p.smsStore(sectionArg);
            std::string k = lower(key);
            int v = 0;
            if (k == "message") {
                auto f = SimProfile_splitArgs(value);
                int idx, stat;
                std::string pdu;
                // The status must lie in 0–3, as SimSms defines it. The PDU is stored as octets
                // and is not decoded here.
                if (f.size() != 3 || !toInt(f[0], idx) || !toInt(f[1], stat) || stat < 0 || stat > 3 ||
                    !SimProfile_fromHex(f[2], pdu) || pdu.empty())
                    return fail("message is index,status,pdu-hex");
                s.msgs[idx] = SimSms{stat, pdu};
            } else if (!toInt(value, v)) {
                return fail("number expected");
            } else if (k == "size") {
                s.size = v;
            } else if (k == "first") {
                s.first = v;
            } else {
                return fail("unknown messages key " + key);
            }
        } else {
            // A key line that comes before any section header.
            return fail("key outside a section");
        }
    }
    return true;
}

bool SimProfile_load(const std::string &path, SimProfile &out, std::string &err) {
    // The file is read whole in binary mode, so no newline conversion happens before parsing.
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        err = "cannot open " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    if (!SimProfile_parse(ss.str(), out, err)) return false;
    // Folders a profile names are relative to the profile file.
    size_t slash = path.rfind('/');
    out.values["profile.dir"] = slash == std::string::npos ? "." : path.substr(0, slash);
    return true;
}
