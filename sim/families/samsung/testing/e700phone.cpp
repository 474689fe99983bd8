// E700Phone: the simulated E700-family phone behind the fake link, for unit
// tests and benchmarks. Stands on the sim's engine and Samsung modules and FakeSock.
#include "sim/families/samsung/testing/e700phone.h"

#include "sim/simtree.h"
#include "sim/simcs.h"
#include "sim/simfamily.h"

namespace {

// Builds the E700 profile on top of the built-in one: it selects the samsung-b kind, sets
// pb.samsung to ME and turns echo off. It empties every phonebook, so each test starts with no
// entries.
SimProfile e700Profile() {
    SimProfile p = SimProfile_builtin();
    p.values["family"] = "samsung-b";
    p.values["pb.samsung"] = "ME";
    p.values["echo"] = "0";
    // The built-in memories are the E700's: SIM 250 entries, phone 500.
    for (SimPbMemory &m : p.phonebooks) m.entries.clear();
    return p;
}

// The list inside "(...)" of a +CSCS=? answer.
std::string unparen(const std::string &s) {
    // Strips one pair of outer parentheses. For example, "(\"GSM\",\"UCS2\")" becomes
    // "\"GSM\",\"UCS2\"". A string shorter than 2 characters, or one not both opened and closed by
    // a parenthesis, comes back unchanged.
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') return s.substr(1, s.size() - 2);
    return s;
}

} // namespace

// The engine gets this object as its SimOutput, so the engine's answers come back through write.
// The family is registered before the send hook is installed, so no host bytes can reach an engine
// that has no commands yet.
E700Phone::E700Phone(FakeSock *f) : engine(e700Profile(), *this), fs(f) {
    SimFamily_register(engine);
    FakeSock_onSend(fs, &E700Phone::onSend, this);
}

// Removes the send hook so the fake socket no longer calls onSend with a pointer to this destroyed
// object.
E700Phone::~E700Phone() { FakeSock_onSend(fs, nullptr, nullptr); }

void E700Phone::write(const std::string &bytes) { FakeSock_feed(fs, bytes.data(), (int)bytes.size()); }

// Copies the public settings fields into the engine's profile. onSend calls this before every
// input, so a field a test changes between commands takes effect from the next command on.
void E700Phone::settingsIn() {
    SimProfile &p = engine.profile;
    p.values["model"] = model;
    p.values["fs.badcrc"] = badCrc ? "1000000" : "0";
    p.values["charsets"] = unparen(charsets);
    p.values["pb.note"] = withNote ? "1" : "0";
    for (SimPbMemory &m : p.phonebooks) {
        m.nameLen = maxName;
        m.numberLen = maxNum;
    }
}

// Runs on the sender's thread. It refreshes the settings, passes the bytes through the engine,
// reads back the charset the host chose, and then copies only the lines received since the last
// call, from seen onward.
void E700Phone::onSend(FakeSock *, const uint8_t *data, int n, void *ctx) {
    E700Phone *ph = static_cast<E700Phone *>(ctx);
    ph->settingsIn();
    ph->engine.input(reinterpret_cast<const char *>(data), (size_t)n);
    ph->charset = ph->engine.profile.get("charset");
    for (; ph->seen < ph->engine.received.size(); ph->seen++) {
        std::string line = ph->engine.received[ph->seen];
        // Drops a leading "AT" in any letter case, so "atcpbr=1" is recorded as "cpbr=1".
        if (line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't'))
            line = line.substr(2);
        ph->commands.push_back(line);
    }
}

void E700Phone::addDir(const std::string &path) { SimTree_makeDir(engine, path); }

void E700Phone::addFile(const std::string &path, const std::string &content, const std::string &date) {
    SimTree_writeFile(engine, path, content);
    SimTree_setDate(engine, path, date);
}

bool E700Phone::hasFile(const std::string &path) {
    std::string data;
    return SimTree_readFile(engine, path, data);
}

std::string E700Phone::file(const std::string &path) {
    std::string data;
    SimTree_readFile(engine, path, data);
    return data;
}

void E700Phone::clearFiles() { SimTree_clear(engine); }

// An unknown memory gives an empty map. A SIM entry fills only number[4] and type[4]; a phone
// entry puts its main number in slot 0 and numbers[0..3] in slots 1 to 4.
std::map<int, E700Entry> E700Phone::book(const std::string &mem) {
    std::map<int, E700Entry> out;
    SimPbMemory *m = engine.profile.phonebook(mem);
    if (!m) return out;
    std::string cs = engine.profile.get("charset");
    bool sim = mem == "SM";
    for (const auto &kv : m->entries) {
        const SimPbEntry &s = kv.second;
        E700Entry e;
        e.name = SimCs_encode(cs, s.name);
        e.number[sim ? 4 : 0] = s.number;
        e.type[sim ? 4 : 0] = s.type;
        if (!sim)
            for (int i = 0; i < 4; i++) {
                e.number[i + 1] = s.numbers[i];
                e.type[i + 1] = s.types[i];
            }
        e.email = s.email;
        e.note = s.note;
        out[kv.first] = e;
    }
    return out;
}

void E700Phone::setEntry(const std::string &mem, int index, const E700Entry &e) {
    SimPbMemory *m = engine.profile.phonebook(mem);
    if (!m) return;
    bool sim = mem == "SM";
    SimPbEntry s;
    // If the name does not decode in the current charset, it is stored as given.
    if (!SimCs_decode(engine.profile.get("charset"), e.name, s.name)) s.name = e.name;
    s.number = e.number[sim ? 4 : 0];
    s.type = e.type[sim ? 4 : 0];
    if (!sim)
        for (int i = 0; i < 4; i++) {
            s.numbers[i] = e.number[i + 1];
            s.types[i] = e.type[i + 1];
        }
    s.email = e.email;
    s.note = e.note;
    // Replaces any entry that already sits at this index.
    m->entries[index] = s;
}

void E700Phone::clearBooks() {
    for (SimPbMemory &m : engine.profile.phonebooks) m.entries.clear();
}
