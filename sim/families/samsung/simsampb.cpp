// The Samsung E700-family phone store of the simulated handset: +CPBR, +CPBW
// and +CPBF entries with five typed numbers, an e-mail and a note in the memories the profile names. Stands on simpb.
#include "sim/families/samsung/simsampb.h"

#include "sim/simcs.h"
#include "sim/simpb.h"

namespace {

// The phone's limits for the fields the standard layout lacks.
const size_t kMaxEmail = 51;
const size_t kMaxNote = 50;

// The list is wrapped in ';' so only a whole entry matches. For example, pb.samsung = "me;mt"
// becomes ";ME;MT;", which contains ";ME;" but not ";M;". The profile value is upper-cased;
// e.pbMem is compared as it stands.
bool samsungLayout(SimEngine &e) {
    std::string list = ";" + SimProfile_upper(e.profile.get("pb.samsung")) + ";";
    return list.find(";" + e.pbMem + ";") != std::string::npos;
}

bool withNote(const SimEngine &e) { return e.profile.getInt("pb.note", 0) != 0; }

// <i>,"<mobile>",<type>,"<name>", then home, work, fax and other with their
// types, "<e-mail>", a field this simulator keeps 0, and on the SGH-E800 "<note>".
std::string entryLine(SimEngine &e, const char *prefix, int idx, const SimPbEntry &en) {
    // Only the name and the note pass through SimCs_encode in the current charset. Numbers and the
    // e-mail go out as stored.
    const std::string &cs = e.profile.get("charset");
    std::string l = std::string(prefix) + ": " + std::to_string(idx) + ",\"" + en.number + "\"," +
                    std::to_string(en.type) + ",\"" + SimCs_encode(cs, en.name) + "\"";
    for (int i = 0; i < 4; i++) l += ",\"" + en.numbers[i] + "\"," + std::to_string(en.types[i]);
    l += ",\"" + en.email + "\",0";
    if (withNote(e)) l += ",\"" + SimCs_encode(cs, en.note) + "\"";
    return l;
}

SimResult cpbr(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = e.profile.phonebook(e.pbMem);
    // Only the Set form of a Samsung-layout memory is handled here. Test and read forms, and every
    // other memory, go to the standard SimPb_cpbr.
    if (!m || !samsungLayout(e) || c.form != SimForm::Set) return SimPb_cpbr(e, c);
    return SimPb_readRange(e, c, *m, entryLine);
}

// One number and its type: an empty number takes any type (the host sends 255).
SimResult number(const SimPbMemory &m, const std::string &num, bool quoted, const std::string &type,
                 std::string &outNum, int &outType) {
    // An unquoted empty field is allowed, since it is what the padding in cpbw produces. A '+'
    // gets one extra character over numberLen. With no type given, '+' numbers default to 145 and
    // others to 129; a given type must lie in 128-255. An empty number is always stored with type
    // 255.
    if (!quoted && !num.empty()) return SimResult::error();
    if (!SimPb_validNumber(num)) return SimResult::cme(CME_INVALID_DIAL_CHARS);
    if ((int)num.size() > m.numberLen + (num.rfind('+', 0) == 0 ? 1 : 0)) return SimResult::cme(CME_NUMBER_TOO_LONG);
    int t = num.empty() ? 255 : (num.rfind('+', 0) == 0 ? 145 : 129);
    if (!type.empty() && (!SimPb_index(type, t) || t < 128 || t > 255)) return SimResult::error();
    outNum = num;
    outType = num.empty() ? 255 : t;
    return SimResult::ok();
}

SimResult text(SimEngine &e, const std::string &value, bool quoted, size_t maxChars, std::string &out) {
    if (!quoted && !value.empty()) return SimResult::error();
    if (!SimCs_decode(e.profile.get("charset"), value, out)) return SimResult::cme(CME_INVALID_CHARS);
    // The length limit applies to the size of the value SimCs_fromUtf8 returns for the decoded
    // text, not to the raw argument.
    if (SimCs_fromUtf8(out).size() > maxChars) return SimResult::cme(CME_TEXT_TOO_LONG);
    return SimResult::ok();
}

// +CPBW=[<i>],"<mobile>",<type>,"<name>"[,"<home>",<type>,"<work>",<type>,
// "<fax>",<type>,"<other>",<type>,"<e-mail>",<x>[,"<note>",<x>]]; the phone
// answers the index it used with "+CPBW: <i>". The index alone erases.
SimResult cpbw(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = e.profile.phonebook(e.pbMem);
    if (!m || !samsungLayout(e) || c.form != SimForm::Set) return SimPb_cpbw(e, c);
    if (m->readOnly) return SimResult::cme(CME_NOT_ALLOWED);
    if (!SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    // The accepted counts are 1 (erase), 4 (the short form), 14 (full form without a note), or 16
    // when pb.note is set. With pb.note off, a 16-field write is refused.
    size_t full = withNote(e) ? 16 : 14;
    if (a.size() != 1 && a.size() != 4 && a.size() != 14 && a.size() != full) return SimResult::error();
    // An empty index leaves idx at -1, which means the first free index.
    int idx = -1, last = m->first + m->size - 1;
    if (!a[0].empty() && (q[0] || !SimPb_index(a[0], idx))) return SimResult::error();
    if (idx != -1 && (idx < m->first || idx > last)) return SimResult::cme(CME_INVALID_INDEX);
    if (a.size() == 1) {
        if (idx == -1) return SimResult::error();
        // Erasing an index that holds nothing still answers OK.
        m->entries.erase(idx);
        return SimResult::ok();
    }
    // The short form is padded with unquoted empty fields. They pass number() and text() as empty
    // numbers of type 255 and an empty e-mail.
    a.resize(full);
    q.resize(full, false);
    SimPbEntry en;
    SimResult r = number(*m, a[1], q[1], a[2], en.number, en.type);
    if (r.kind == SimResult::Ok) r = text(e, a[3], q[3], (size_t)m->nameLen, en.name);
    for (int i = 0; i < 4 && r.kind == SimResult::Ok; i++)
        r = number(*m, a[4 + 2 * i], q[4 + 2 * i], a[5 + 2 * i], en.numbers[i], en.types[i]);
    // The e-mail must be quoted unless it is empty. Its limit counts bytes as sent, 51 at most.
    if (r.kind == SimResult::Ok && (!q[12] && !a[12].empty())) r = SimResult::error();
    if (r.kind == SimResult::Ok && a[12].size() > kMaxEmail) r = SimResult::cme(CME_TEXT_TOO_LONG);
    if (r.kind == SimResult::Ok && full == 16) r = text(e, a[14], q[14], kMaxNote, en.note);
    if (r.kind != SimResult::Ok) return r;
    en.email = a[12];
    // Every check runs before m->entries is touched, so a refused write changes nothing.
    if (en.number.empty() && en.name.empty()) return SimResult::error();
    if (idx == -1) {
        for (int i = m->first; i <= last && idx == -1; i++)
            if (!m->entries.count(i)) idx = i;
        if (idx == -1) return SimResult::cme(CME_MEMORY_FULL);
    }
    // This overwrites any entry already at a host-chosen index. The "+CPBW" line reports the index
    // even when the host gave it.
    m->entries[idx] = en;
    e.info("+CPBW: " + std::to_string(idx));
    return SimResult::ok();
}

SimResult cpbf(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = e.profile.phonebook(e.pbMem);
    if (!m || !samsungLayout(e) || c.form != SimForm::Set) return SimPb_cpbf(e, c);
    return SimPb_findName(e, c, *m, entryLine);
}

struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
const Row kCommands[] = {{"+CPBR", cpbr}, {"+CPBW", cpbw}, {"+CPBF", cpbf}};

} // namespace

// The three handlers fall back to the SimPb_* ones themselves, so the standard behaviour stays for
// other memories and forms.
void SimSamPb_register(SimEngine &e) {
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
}
