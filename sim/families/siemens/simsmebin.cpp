// The simulated Siemens phone's binary objects, written from the phone's
// side: type lists, objects read in hexadecimal parts, written part by part
// after a "> " prompt, deleted with part number 0. Stands on simengine and simobex.
#include "sim/families/siemens/simsmebin.h"

#include <map>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {
// The key of this module's slot in the engine's shared state map.
const char *const kStateKey = "smebin";
// The largest part in bytes, 352 hex digits. Reads split objects at this size, and a written part
// larger than this is refused.
const size_t kPart = 176;
const int CME_OBJECT_EMPTY = 100;

// The types the phone serves, with their index ranges.
struct SmeType {
    const char *name;
    int first, last;
};
// "vcf" objects are not kept in SmeBinState; they are the card files of the OBEX tree.
const SmeType kTypes[] = {{"bmp", 0, 3}, {"mid", 0, 4}, {"vcs", 0, 499}, {"vcf", 0, 249}};
// What the test commands list: the served types among entries the phone names
// but serves nothing for, "vcf" last, the whole past 128 characters.
const char kTypeList[] = "(\"bmp\",(0-3)),(\"mid\",(0-4)),(\"ringtonepreview\",(0-9)),(\"animationlist\",(0-9)),"
                         "(\"calendarnotification\",(0-9)),(\"voicememolist\",(0-29)),(\"vcs\",(0-499)),"
                         "(\"vcf\",(0-249))";

// pendingType and pendingIndex name the write in progress. An index of -1 matches no valid index,
// so after an end or a failure only a part 1 is accepted.
struct SmeBinState {
    std::map<std::string, std::map<int, std::string>> objects; // every type but vcf
    std::string pendingType;
    int pendingIndex = -1;
    std::string pending; // parts of a write so far
    bool seeded = false;
};

SmeBinState &state(SimEngine &e);

// Objects the phone starts with: profile key sbn.<type>.<index> names a file
// of the phone's tree whose content the object holds.
void seed(SimEngine &e, SmeBinState &st) {
    // Marked before the OBEX check so that seeding runs once. Only indexes below 10 are looked up,
    // and "vcf" is skipped because cards already live in the tree.
    st.seeded = true;
    SimObex *o = SimObex_of(e);
    if (!o) return;
    for (auto &t : kTypes)
        for (int i = t.first; i <= t.last && i < 10; ++i) {
            const std::string &path = e.profile.get(std::string("sbn.") + t.name + "." + std::to_string(i));
            std::string data;
            if (!path.empty() && std::string(t.name) != "vcf" && SimObex_readFile(*o, path, data))
                st.objects[t.name][i] = data;
        }
}

// The state is created on first use. Seeding waits until the engine has an OBEX server, so a later
// call seeds it once the server exists.
SmeBinState &state(SimEngine &e) {
    auto &slot = e.state[kStateKey];
    if (!slot) slot = std::make_shared<SmeBinState>();
    SmeBinState &st = *static_cast<SmeBinState *>(slot.get());
    if (!st.seeded && SimObex_of(e)) seed(e, st);
    return st;
}

const SmeType *findType(const std::string &name) {
    for (auto &t : kTypes)
        if (name == t.name) return &t;
    return nullptr;
}

// Phones without an OBEX phonebook (profile sbn-vcf = 0) neither list nor
// serve the type "vcf".
const SmeType *servedType(SimEngine &e, const std::string &name) {
    if (name == "vcf" && e.profile.get("sbn-vcf") == "0") return nullptr;
    return findType(name);
}

std::string typeList(SimEngine &e) {
    std::string list = kTypeList;
    // Cuts the list at its last ",(\"vcf\"". This works because "vcf" is the final entry of
    // kTypeList.
    if (!servedType(e, "vcf")) list = list.substr(0, list.rfind(",(\"vcf\""));
    return list;
}

std::string cardPath(int index) { return "/telecom/pb/" + std::to_string(index) + ".vcf"; }

// An absent object and an empty one both read as "".
std::string readObject(SimEngine &e, const std::string &type, int index) {
    if (type == "vcf") return SimSmeBin_card(e, index);
    auto &objs = state(e).objects[type];
    auto it = objs.find(index);
    return it == objs.end() ? std::string() : it->second;
}

// The lowest free card index, -1 when the book is full.
int freeCard(SimEngine &e) {
    const SmeType *t = findType("vcf");
    for (int i = t->first; i <= t->last; ++i)
        if (SimSmeBin_card(e, i).empty()) return i;
    return -1;
}

// A card put under the last index is a new entry (false when there is no
// room), unless the phone files cards by index (profile vcf-last = replace):
// then it replaces the last card as any other index does.
bool storeObject(SimEngine &e, const std::string &type, int index, const std::string &data) {
    if (type != "vcf") {
        if (data.empty())
            state(e).objects[type].erase(index);
        else
            state(e).objects[type][index] = data;
        return true;
    }
    if (!data.empty() && index == findType("vcf")->last && e.profile.get("vcf-last") != "replace") {
        index = freeCard(e);
        if (index < 0) return false;
    }
    SimSmeBin_setCard(e, index, data);
    return true;
}

SimResult sbnRead(SimEngine &e, const SimCmd &c, const char *head) {
    if (c.form == SimForm::Test) {
        e.info(std::string(head) + ": " + typeList(e));
        return SimResult::ok();
    }
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> quoted;
    auto a = SimProfile_splitArgs(c.args, &quoted);
    if (a.size() != 2 || !quoted[0]) return SimResult::error();
    const SmeType *t = servedType(e, a[0]);
    if (!t) return SimResult::cme(CME_NOT_SUPPORTED);
    char *end = nullptr;
    // The index must be all digits within the type's range. strtol with the end check rejects "1x"
    // and an empty argument.
    long idx = strtol(a[1].c_str(), &end, 10);
    if (a[1].empty() || *end || idx < t->first || idx > t->last) return SimResult::cme(CME_INVALID_INDEX);
    std::string data = readObject(e, a[0], (int)idx);
    if (data.empty()) return e.profile.get("sbnr-empty") == "cme" ? SimResult::cme(CME_OBJECT_EMPTY) : SimResult::ok();
    // The part count rounds up: 178 bytes give two parts, of 176 and 2 bytes. The index is echoed
    // as the host wrote it.
    size_t count = (data.size() + kPart - 1) / kPart;
    for (size_t p = 0; p < count; ++p) {
        e.info(std::string(head) + ": \"" + a[0] + "\"," + a[1] + "," + std::to_string(p + 1) + "," +
               std::to_string(count));
        e.info(SimProfile_toHex(data.substr(p * kPart, kPart)));
    }
    return SimResult::ok();
}

SimResult sbnWrite(SimEngine &e, const SimCmd &c) {
    // The test form lists the same types under the "^SBNW" head. Other non-set forms end in an
    // error inside sbnRead.
    if (c.form != SimForm::Set) return sbnRead(e, c, "^SBNW");
    std::vector<bool> quoted;
    auto a = SimProfile_splitArgs(c.args, &quoted);
    if (!SimProfile_wellQuoted(c.args) || a.size() < 3 || a.size() > 4) return SimResult::error();
    const SmeType *t = servedType(e, a[0]);
    if (!t) return SimResult::cme(CME_NOT_SUPPORTED);
    int idx = atoi(a[1].c_str()), part = atoi(a[2].c_str());
    if (idx < t->first || idx > t->last) return SimResult::cme(CME_INVALID_INDEX);
    // Three arguments are a deletion, which is allowed only with part 0 and does not require a
    // quoted type.
    if (a.size() == 3) {
        if (part != 0) return SimResult::error();
        storeObject(e, a[0], idx, "");
        return SimResult::ok();
    }
    int count = atoi(a[3].c_str());
    if (part < 1 || count < part || !quoted[0]) return SimResult::error();
    SmeBinState &st = state(e);
    // Part 1 always starts a new write and drops any earlier parts. A later part must continue the
    // same type and index, or it gets CME_NOT_ALLOWED.
    if (part == 1 || st.pendingType != a[0] || st.pendingIndex != idx) {
        if (part != 1) return SimResult::cme(CME_NOT_ALLOWED);
        st.pendingType = a[0];
        st.pendingIndex = idx;
        st.pending.clear();
    }
    std::string type = a[0];
    // The callback gets the text that follows the "> " prompt. It fetches the state again rather
    // than holding a reference, and it captures only values.
    return e.prompt([type, idx, part, count](SimEngine &en, const std::string &hex, bool cancelled) {
        SmeBinState &s = state(en);
        std::string bytes;
        // Bad hex or an oversized part abandons the whole write with an error. A cancelled part
        // abandons it too but answers OK.
        if (cancelled || !SimProfile_fromHex(hex, bytes) || bytes.size() > kPart) {
            s.pendingIndex = -1;
            return cancelled ? SimResult::ok() : SimResult::error();
        }
        s.pending += bytes;
        // Parts before the last only add to pending. The last part stores the object, and that
        // fails only when the phonebook is full.
        if (part < count) return SimResult::ok();
        s.pendingIndex = -1;
        return storeObject(en, type, idx, s.pending) ? SimResult::ok() : SimResult::cme(CME_MEMORY_FULL);
    });
}

// For cards 0 and 2 this gives Total-Records:2, Last-Used-Index:2 and Maximum-Records:250. An
// empty book reports index 0.
std::string infoLog(SimEngine &e) {
    const SmeType *t = findType("vcf");
    int used = 0, lastUsed = -1;
    for (int i = t->first; i <= t->last; ++i)
        if (!SimSmeBin_card(e, i).empty()) ++used, lastUsed = i;
    return "Total-Records:" + std::to_string(used) +
           "\r\nLast-Used-Index:" + std::to_string(lastUsed < 0 ? 0 : lastUsed) +
           "\r\nMaximum-Records:" + std::to_string(t->last - t->first + 1) + "\r\n";
}
} // namespace

std::string SimSmeBin_card(SimEngine &e, int index) {
    SimObex *o = SimObex_of(e);
    std::string data;
    // "" both when there is no OBEX server and when the file is missing.
    if (!o || !SimObex_readFile(*o, cardPath(index), data)) return "";
    return data;
}

void SimSmeBin_setCard(SimEngine &e, int index, const std::string &card) {
    SimObex *o = SimObex_of(e);
    if (!o) return;
    if (!card.empty()) {
        SimObex_writeFile(*o, cardPath(index), card);
        return;
    }
    // A deletion erases the entry from telecom/pb directly. A missing folder means there is
    // nothing to delete.
    auto pb = o->root.kids.find("telecom");
    if (pb == o->root.kids.end()) return;
    auto dir = pb->second->kids.find("pb");
    if (dir != pb->second->kids.end()) dir->second->kids.erase(std::to_string(index) + ".vcf");
}

namespace {
// What the phone keeps of a card: names and numbers cut to its field lengths
// (profile keys vcf-namelen, vcf-numberlen).
std::string keepFields(SimEngine &e, const std::string &card) {
    // A length of 0 means no limit. With both at 0 the card passes through byte for byte;
    // otherwise every line is rewritten ending in CR LF.
    size_t nameLen = (size_t)e.profile.getInt("vcf-namelen", 0), numLen = (size_t)e.profile.getInt("vcf-numberlen", 0);
    if (!nameLen && !numLen) return card;
    std::string out, line;
    std::istringstream in(card);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        std::string key = SimProfile_upper(line.substr(0, colon == std::string::npos ? 0 : colon));
        // Keys are compared in upper case, so "n;charset=…" and "tel;cell" match too.
        if (colon != std::string::npos && nameLen && (key == "N" || key.rfind("N;", 0) == 0)) {
            std::string v = line.substr(colon + 1), family = v.substr(0, v.find(';')), rest;
            size_t semi = v.find(';');
            std::string given = semi == std::string::npos ? "" : v.substr(semi + 1, v.find(';', semi + 1) - semi - 1);
            family = family.substr(0, nameLen);
            // The given name gets what is left of nameLen. With a limit of 8,
            // "N:Schmidt;Johannes;;;" becomes "N:Schmidt;J", and the components after the given
            // name are dropped.
            given = given.substr(0, nameLen - family.size());
            line = line.substr(0, colon + 1) + family + ";" + given;
        } else if (colon != std::string::npos && numLen && key.rfind("TEL", 0) == 0) {
            line = line.substr(0, colon + 1) + line.substr(colon + 1, numLen);
        }
        out += line + "\r\n";
    }
    return out;
}
} // namespace

bool SimSmeBin_phonebookObex(SimObex &o, const SimObexRequest &r, SimObexAnswer &a) {
    // OBEX GET (0x03) of info.log is answered with the generated log.
    if (r.opcode == 0x03 && r.name == "info.log") {
        a = SimObexAnswer();
        a.body = infoLog(o.engine);
        a.hasBody = true;
        return true;
    }
    const SmeType *t = findType("vcf");
    int index = -1;
    // A PUT (0x02) with a body counts only if its name is exactly the index's own text plus
    // ".vcf". "01.vcf", "+1.vcf" and "1.vcf.bak" pass sscanf but fail the comparison and are left
    // to the server.
    if (r.opcode == 0x02 && r.hasBody && sscanf(r.name.c_str(), "%d.vcf", &index) == 1 && index >= t->first &&
        index <= t->last && r.name == std::to_string(index) + ".vcf") {
        a = SimObexAnswer();
        // A full phonebook answers 0xE0 while still claiming the request. The card is first cut to
        // the phone's field lengths.
        if (!storeObject(o.engine, "vcf", index, keepFields(o.engine, r.body))) a.code = 0xE0;
        return true;
    }
    // Any other request goes on to the OBEX server's own handling.
    return false;
}

void SimSmeBin_register(SimEngine &e) {
    // Creating the state here seeds the objects at once when the OBEX server already exists.
    state(e);
    e.addCommand("^SBNR", [](SimEngine &en, const SimCmd &c) { return sbnRead(en, c, "^SBNR"); });
    e.addCommand("^SBNW", sbnWrite);
}
