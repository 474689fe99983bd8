// The simulated handset's phonebook commands (3GPP TS 27.007 +CPBS, +CPBR,
// +CPBW, +CPBF) over the profile's memories, names in the host's character set. Stands on simengine and simcs.
#include "sim/simpb.h"

#include <cctype>
#include <cstdlib>

#include "sim/simcs.h"

namespace {

// Indices run from first to first+size-1; for example, first 1 and size 250 give "(1-250)".
std::string range(const SimPbMemory &m) {
    return "(" + std::to_string(m.first) + "-" + std::to_string(m.first + m.size - 1) + ")";
}

// The number and type go out as stored, but the name is stored as UTF-8 and encoded into the
// current charset, so under UCS2 it comes out as hex.
std::string entryLine(SimEngine &e, const char *prefix, int idx, const SimPbEntry &en) {
    return std::string(prefix) + ": " + std::to_string(idx) + ",\"" + en.number + "\"," + std::to_string(en.type) +
           ",\"" + SimCs_encode(e.profile.get("charset"), en.name) + "\"";
}

// Null when pbMem names no memory of the profile; every command below checks for that before use.
SimPbMemory *current(SimEngine &e) { return e.profile.phonebook(e.pbMem); }

// The test form lists the memory names in profile order; the read form gives the name, the count
// of used places and the capacity.
SimResult cpbs(SimEngine &e, const SimCmd &c) {
    switch (c.form) {
    case SimForm::Test: {
        std::string list;
        for (auto &m : e.profile.phonebooks) list += (list.empty() ? "\"" : ",\"") + m.name + "\"";
        e.info("+CPBS: (" + list + ")");
        return SimResult::ok();
    }
    case SimForm::Read: {
        SimPbMemory *m = current(e);
        if (!m) return SimResult::cme(CME_NOT_ALLOWED);
        e.info("+CPBS: \"" + m->name + "\"," + std::to_string(m->entries.size()) + "," + std::to_string(m->size));
        return SimResult::ok();
    }
    case SimForm::Set: {
        std::vector<bool> q;
        auto a = SimProfile_splitArgs(c.args, &q);
        // The memory name must be quoted; an unknown memory is reported as not supported, and the
        // name is stored in upper case.
        if (a.empty() || !q[0]) return SimResult::error();
        if (!e.profile.phonebook(a[0])) return SimResult::cme(CME_NOT_SUPPORTED);
        e.pbMem = SimProfile_upper(a[0]);
        return SimResult::ok();
    }
    default: return SimResult::error();
    }
}

// The test form answers the index range, then the longest number and the longest name.
SimResult cpbr(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = current(e);
    if (!m) return SimResult::cme(CME_NOT_ALLOWED);
    if (c.form == SimForm::Test) {
        e.info("+CPBR: " + range(*m) + "," + std::to_string(m->numberLen) + "," + std::to_string(m->nameLen));
        return SimResult::ok();
    }
    if (c.form != SimForm::Set) return SimResult::error();
    return SimPb_readRange(e, c, *m, entryLine);
}

// An empty string passes, so an empty number is allowed; '+' is only valid as the first character.
bool validNumber(const std::string &n) {
    for (size_t i = 0; i < n.size(); i++) {
        char ch = n[i];
        if (std::isdigit((unsigned char)ch) || ch == '*' || ch == '#' || ch == 'p' || ch == 'P' || ch == 'w' ||
            ch == 'W')
            continue;
        if (ch == '+' && i == 0) continue;
        return false;
    }
    return true;
}

// Checks run in a fixed order, each with its own error code: read-only memory, quoting, index
// range, number characters, number length, type, then name characters and length; a write with no
// index takes the first free place.
SimResult cpbw(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = current(e);
    if (!m) return SimResult::cme(CME_NOT_ALLOWED);
    if (c.form == SimForm::Test) {
        e.info("+CPBW: " + range(*m) + "," + std::to_string(m->numberLen) + ",(129,145)," + std::to_string(m->nameLen));
        return SimResult::ok();
    }
    if (c.form != SimForm::Set) return SimResult::error();
    if (m->readOnly) return SimResult::cme(CME_NOT_ALLOWED);
    // A stray quote inside a field, as in "A"B", refuses the whole line before it is split.
    if (!SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    if (a.size() > 4 && a.size() != 5) return SimResult::error();
    int idx = -1;
    // An empty index leaves idx at -1, meaning the first free place.
    if (!a[0].empty() && !SimPb_index(a[0], idx)) return SimResult::error();
    int last = m->first + m->size - 1;
    if (idx != -1 && (idx < m->first || idx > last)) return SimResult::cme(CME_INVALID_INDEX);
    // An index with no other field erases that place, whether it is used or not.
    if (a.size() == 1) {
        // Index alone: erase (an empty place is erased as well).
        if (idx == -1) return SimResult::error();
        m->entries.erase(idx);
        return SimResult::ok();
    }
    SimPbEntry en;
    en.number = a[1];
    if (a.size() > 1 && !a[1].empty() && !q[1]) return SimResult::error();
    if (!validNumber(en.number)) return SimResult::cme(CME_INVALID_DIAL_CHARS);
    // A leading '+' does not count against numberLen: with a limit of 8, "+12345678" fits but
    // "123456789" is too long.
    if ((int)en.number.size() > m->numberLen + (en.number.rfind('+', 0) == 0 ? 1 : 0))
        return SimResult::cme(CME_NUMBER_TOO_LONG);
    // The default type follows the '+': 145 with it, 129 without; an explicit type from 128 to 255
    // replaces it.
    en.type = en.number.rfind('+', 0) == 0 ? 145 : 129;
    if (a.size() > 2 && !a[2].empty()) {
        int t;
        if (!SimPb_index(a[2], t) || t < 128 || t > 255) return SimResult::error();
        en.type = t;
    }
    // Type 145 without '+' gets one added, so "4930" is stored as "+4930"; the length check above
    // has already run.
    if (en.type == 145 && !en.number.empty() && en.number[0] != '+') en.number = "+" + en.number;
    if (a.size() > 3) {
        if (!a[3].empty() && !q[3]) return SimResult::error();
        // The name is decoded from the current charset into UTF-8, and its length is counted in
        // code points, so "Ä" counts as 1.
        if (!SimCs_decode(e.profile.get("charset"), a[3], en.name)) return SimResult::cme(CME_INVALID_CHARS);
        if ((int)SimCs_fromUtf8(en.name).size() > m->nameLen) return SimResult::cme(CME_TEXT_TOO_LONG);
    }
    // Scans from first upward; when no place is free, the answer is memory full.
    if (idx == -1) {
        for (int i = m->first; i <= last && idx == -1; i++)
            if (!m->entries.count(i)) idx = i;
        if (idx == -1) return SimResult::cme(CME_MEMORY_FULL);
    }
    // Overwrites whatever the place held.
    m->entries[idx] = en;
    return SimResult::ok();
}

SimResult cpbf(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = current(e);
    if (!m) return SimResult::cme(CME_NOT_ALLOWED);
    if (c.form == SimForm::Test) {
        e.info("+CPBF: " + std::to_string(m->numberLen) + "," + std::to_string(m->nameLen));
        return SimResult::ok();
    }
    if (c.form != SimForm::Set) return SimResult::error();
    return SimPb_findName(e, c, *m, entryLine);
}

struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
const Row kCommands[] = {{"+CPBS", cpbs}, {"+CPBR", cpbr}, {"+CPBW", cpbw}, {"+CPBF", cpbf}};

} // namespace

SimResult SimPb_cpbr(SimEngine &e, const SimCmd &c) { return cpbr(e, c); }
SimResult SimPb_cpbw(SimEngine &e, const SimCmd &c) { return cpbw(e, c); }
SimResult SimPb_cpbf(SimEngine &e, const SimCmd &c) { return cpbf(e, c); }
bool SimPb_validNumber(const std::string &n) { return validNumber(n); }

// At most 6 digits, so atoi cannot overflow; a sign or an empty string is refused.
bool SimPb_index(const std::string &s, int &v) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit((unsigned char)c)) return false;
    v = std::atoi(s.c_str());
    return true;
}

// One index reads one place, and two read an inclusive range; both ends must lie inside the
// memory. Only stored entries are walked, so a range of empty places still answers OK with no
// lines.
SimResult SimPb_readRange(SimEngine &e, const SimCmd &c, SimPbMemory &m, SimPbLine line) {
    auto a = SimProfile_splitArgs(c.args);
    int lo, hi;
    if (a.size() > 2 || !SimPb_index(a[0], lo)) return SimResult::error();
    hi = lo;
    if (a.size() == 2 && !SimPb_index(a[1], hi)) return SimResult::error();
    if (lo < m.first || hi > m.first + m.size - 1 || hi < lo) return SimResult::cme(CME_INVALID_INDEX);
    for (auto it = m.entries.lower_bound(lo); it != m.entries.end() && it->first <= hi; ++it)
        e.info(line(e, "+CPBR", it->first, it->second));
    return SimResult::ok();
}

// Takes exactly one quoted argument, decoded from the current charset, and lists every entry whose
// upper-cased name starts with it, in index order; an empty prefix matches all, and no match gives
// not found.
SimResult SimPb_findName(SimEngine &e, const SimCmd &c, SimPbMemory &m, SimPbLine line) {
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    std::string want;
    if (a.size() != 1 || !q[0] || !SimCs_decode(e.profile.get("charset"), a[0], want)) return SimResult::error();
    std::string w = SimProfile_upper(want);
    int found = 0;
    for (auto &kv : m.entries)
        if (SimProfile_upper(kv.second.name).compare(0, w.size(), w) == 0) {
            e.info(line(e, "+CPBF", kv.first, kv.second));
            found++;
        }
    return found ? SimResult::ok() : SimResult::cme(CME_NOT_FOUND);
}

void SimPb_register(SimEngine &e) {
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
}
