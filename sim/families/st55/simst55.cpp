// The Siemens ST55 family of the simulated handset: +QF file commands over the
// shared file tree and the fourteen-field phonebook entries. Stands on
// simengine, simpb, simcs and the Samsung family's file tree.
#include "sim/families/st55/simst55.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "sim/simtree.h"
#include "sim/simcs.h"
#include "sim/simpb.h"

namespace {

// Names travel as the hex digits of their UCS-2 code units, high byte first.
std::string toHexName(const std::string &utf8) {
    std::string bytes;
    for (char32_t c : SimCs_fromUtf8(utf8)) {
        if (c > 0xFFFF) c = '?';
        bytes += (char)(c >> 8);
        bytes += (char)(c & 0xFF);
    }
    return SimProfile_toHex(bytes);
}

bool fromHexName(const std::string &hex, std::string &utf8) {
    std::string bytes;
    if (!SimProfile_fromHex(hex, bytes) || bytes.size() % 2) return false;
    std::u32string text;
    for (size_t i = 0; i < bytes.size(); i += 2)
        text += (char32_t)(((unsigned char)bytes[i] << 8) | (unsigned char)bytes[i + 1]);
    utf8 = SimCs_toUtf8(text);
    for (unsigned char c : utf8)
        if (c < 0x20) return false;
    return true;
}

// "YYYY-MM-DD hh:mm:ss" as the phone lists it: "yy/MM/dd,hh:mm:ss".
std::string listDate(const std::string &d) {
    if (d.size() < 19) return "00/01/01,00:00:00";
    return d.substr(2, 2) + "/" + d.substr(5, 2) + "/" + d.substr(8, 2) + "," + d.substr(11, 8);
}

// The arguments of a +QF command: quoted hex folder, 0, the quoted hex file
// name of the commands that name one, then the rest.
struct QfArgs {
    std::string folder;
    std::string name; // the file, for the commands that name one
    std::vector<std::string> rest;
};

bool qfArgs(const SimCmd &c, bool withName, QfArgs &out) {
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return false;
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    size_t need = withName ? 3 : 2;
    if (a.size() < need || !q[0] || a[1] != "0" || !fromHexName(a[0], out.folder)) return false;
    if (out.folder.empty() || out.folder[0] != '/') return false;
    if (withName) {
        if (!q[2] || !fromHexName(a[2], out.name) || out.name.empty() || out.name.find('/') != std::string::npos)
            return false;
    }
    out.rest.assign(a.begin() + (long)need, a.end());
    return true;
}

std::string join(const std::string &folder, const std::string &name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

SimResult qfsl(SimEngine &e, const SimCmd &c) {
    QfArgs a;
    if (!qfArgs(c, false, a)) return SimResult::error();
    std::vector<SimFsEntry> entries;
    if (!SimTree_list(e, a.folder, entries)) return SimResult::cme(CME_NOT_FOUND);
    for (auto &en : entries)
        e.info("+QFSL: \"" + toHexName(en.name) + "\"," + (en.dir ? "1" : "0") + ",0," + std::to_string(en.size) +
               ",0,\"" + listDate(en.date) + "\",0,0");
    return SimResult::ok();
}

// A file on its way to the host: the phone reads it kBlock bytes at a time
// as the line takes them. Its cable has hardware flow control: the next
// block is read only once the host has all but kWindow bytes of what went
// before, so a host that stops reading holds the phone at once.
const size_t kBlock = 1024;
const long kWindow = 2048;

struct Download {
    std::string data;
    size_t at = 0;
    long blocks = 0;
    bool done = false;
};

// The blocks the line takes now, with the engine's lock held: false once
// the download is over.
bool sendBlocks(SimEngine &e, const std::shared_ptr<Download> &dl) {
    // A line drop (the host reopened the port) ended it.
    if (e.state["st55.download"] != dl || dl->done) return false;
    // On a paced line a block takes its time: one a step, so the phone
    // answers its controls between blocks.
    int steps = e.output().speed(0) > 0 ? 1 : 64;
    while (dl->at < dl->data.size()) {
        if (steps-- == 0 || e.output().unread() > kWindow) return true;
        size_t n = std::min(kBlock, dl->data.size() - dl->at);
        e.sendRaw(dl->data.substr(dl->at, n));
        dl->at += n;
        e.profile.values["qf.blocks"] = std::to_string(++dl->blocks);
    }
    dl->done = true;
    e.state.erase("st55.download");
    e.sendRaw("\r\n");
    e.sendFinal(SimResult::ok());
    return false;
}

// The header line, then exactly the file's bytes, then the final result.
SimResult qfrf(SimEngine &e, const SimCmd &c) {
    QfArgs a;
    if (!qfArgs(c, true, a)) return SimResult::error();
    std::string data;
    if (!SimTree_readFile(e, join(a.folder, a.name), data)) return SimResult::cme(CME_NOT_FOUND);
    std::string head = "+QFRF: \"" + toHexName(a.name) + "\"," + std::to_string(data.size()) + ",0,0";
    e.profile.values["qf.blocks"] = "0";
    auto dl = std::make_shared<Download>();
    dl->data = std::move(data);
    // A phone without a clock of the transport's (none here) sends it at once.
    if (dl->data.empty() || !e.output().every(1, [&e, dl] { return sendBlocks(e, dl); })) {
        e.info(head + "\r\n" + dl->data);
        return SimResult::ok();
    }
    e.state["st55.download"] = dl;
    e.info(head);
    // Whatever the host sends meanwhile waits for the end of the file.
    return e.takeOver([dl](SimEngine &, std::string &) { return !dl->done; });
}

// An upload in parts: "+QFWF=folder,0,name,parts,length,1,part"; each part
// follows the ">" prompt as raw bytes and a CR LF.
struct Upload {
    std::string path;
    long parts = 0;
    long next = 0;
    std::string data;
};

bool number(const std::string &s, long maxValue, long &v) {
    if (s.empty() || s.size() > 9) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    v = std::stol(s);
    return v <= maxValue;
}

SimResult qfwf(SimEngine &e, const SimCmd &c) {
    QfArgs a;
    long parts, len, part;
    if (!qfArgs(c, true, a) || a.rest.size() != 4 || !number(a.rest[0], 100000, parts) || parts < 1 ||
        !number(a.rest[1], 1 << 20, len) || a.rest[2] != "1" || !number(a.rest[3], parts - 1, part))
        return SimResult::error();
    if (len > e.profile.getInt("qf.maxpart", 10240)) return SimResult::cme(CME_TEXT_TOO_LONG);
    std::vector<SimFsEntry> entries;
    if (!SimTree_list(e, a.folder, entries)) return SimResult::cme(CME_NOT_FOUND);
    auto &slot = e.state["st55.upload"];
    if (!slot) slot = std::make_shared<Upload>();
    auto up = std::static_pointer_cast<Upload>(slot);
    std::string path = join(a.folder, a.name);
    if (part == 0) *up = Upload{path, parts, 0, ""};
    else if (up->path != path || up->parts != parts || up->next != part) return SimResult::cme(CME_NOT_ALLOWED);
    // A fault on request: the next upload is refused with the phone's memory
    // full at its Nth part (1 its first), once that part's bytes are in. The
    // phone writes each part as it takes it, the first in place of a file of
    // that name: the parts before are kept as a partial file; refused at the
    // first, the phone holds what it held.
    int cut = e.profile.getInt("qf.cutwrite", 0);
    bool refuse = cut > 0 && part + 1 == cut;
    if (refuse) e.profile.values["qf.cutwrite"] = "0";
    e.info(">");
    auto got = std::make_shared<std::string>();
    return e.takeOver([up, got, len, refuse](SimEngine &en, std::string &in) {
        size_t want = (size_t)len + 2 - got->size();
        size_t take = std::min(want, in.size());
        got->append(in, 0, take);
        in.erase(0, take);
        if (got->size() < (size_t)len + 2) return true;
        if (got->compare((size_t)len, 2, "\r\n") != 0) {
            up->next = -1;
            en.sendFinal(SimResult::error());
            return false;
        }
        if (refuse) {
            if (up->next > 0) SimTree_writeFile(en, up->path, up->data);
            up->next = -1;
            en.sendFinal(SimResult::cme(CME_MEMORY_FULL));
            return false;
        }
        up->data.append(*got, 0, (size_t)len);
        up->next++;
        if (up->next == up->parts && !SimTree_writeFile(en, up->path, up->data)) {
            en.sendFinal(SimResult::cme(CME_NOT_ALLOWED));
            return false;
        }
        en.sendFinal(SimResult::ok());
        return false;
    });
}

SimResult qfdf(SimEngine &e, const SimCmd &c) {
    QfArgs a;
    if (!qfArgs(c, true, a)) return SimResult::error();
    std::string data;
    std::string path = join(a.folder, a.name);
    // Files only: the phone keeps its folders.
    if (!SimTree_readFile(e, path, data)) return SimResult::cme(CME_NOT_FOUND);
    return SimTree_remove(e, path) ? SimResult::ok() : SimResult::cme(CME_NOT_ALLOWED);
}

// Fields 10 to 12 of an entry: the phone's own, handed back unchanged by hosts.
struct Kept {
    std::string f10 = "0", f11, f12;
};
using KeptMap = std::map<std::string, Kept>;

KeptMap &keptOf(SimEngine &e) {
    auto &slot = e.state["st55.kept"];
    if (!slot) slot = std::make_shared<KeptMap>();
    return *std::static_pointer_cast<KeptMap>(slot);
}

std::string keptKey(SimEngine &e, int idx) { return e.pbMem + ":" + std::to_string(idx); }

std::string typeOf(const std::string &number, int type) {
    return std::to_string(number.empty() ? 129 : type == 255 ? 129 : type);
}

std::string entryLine(SimEngine &e, const char *prefix, int idx, const SimPbEntry &en) {
    Kept k;
    auto it = keptOf(e).find(keptKey(e, idx));
    if (it != keptOf(e).end()) k = it->second;
    std::string line = std::string(prefix) + ": " + std::to_string(idx) + ",\"" + en.number + "\"," +
                       typeOf(en.number, en.type) + ",\"" + SimCs_encode(e.profile.get("charset"), en.name) + "\"";
    for (int i = 0; i < 3; i++) line += ",\"" + en.numbers[i] + "\"," + typeOf(en.numbers[i], en.types[i]);
    return line + "," + k.f10 + ",\"" + k.f11 + "\",\"" + k.f12 + "\",\"" + en.email + "\"";
}

SimResult cpbr(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = e.profile.phonebook(e.pbMem);
    if (!m || c.form != SimForm::Set) return SimPb_cpbr(e, c);
    if (SimProfile_splitArgs(c.args).size() > 1 && e.profile.getInt("pb.ranges", 1) == 0) return SimResult::error();
    return SimPb_readRange(e, c, *m, entryLine);
}

// idx,"num",type,"name","num2",type,"num3",type,"num4",type,f10,"f11","f12","email";
// the index alone erases; the four standard fields alone go to the standard command.
SimResult cpbw(SimEngine &e, const SimCmd &c) {
    SimPbMemory *m = e.profile.phonebook(e.pbMem);
    if (!m || c.form != SimForm::Set) return SimPb_cpbw(e, c);
    if (!SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    int idx = -1;
    if (a.size() == 1 && SimPb_index(a[0], idx)) keptOf(e).erase(keptKey(e, idx));
    if (a.size() != 14) return SimPb_cpbw(e, c);
    if (!SimPb_index(a[0], idx)) return SimResult::error();
    if (idx < m->first || idx > m->first + m->size - 1) return SimResult::cme(CME_INVALID_INDEX);
    if (m->readOnly) return SimResult::cme(CME_NOT_ALLOWED);
    SimPbEntry en;
    const size_t numberAt[4] = {1, 4, 6, 8};
    for (int i = 0; i < 4; i++) {
        const std::string &n = a[numberAt[i]];
        int t = 129;
        if (!q[numberAt[i]] || !SimPb_validNumber(n == " " ? "" : n) || !SimPb_index(a[numberAt[i] + 1], t))
            return SimResult::cme(CME_INVALID_DIAL_CHARS);
        if ((int)n.size() > m->numberLen + 1) return SimResult::cme(CME_NUMBER_TOO_LONG);
        std::string num = n == " " ? "" : n;
        if (i == 0) {
            en.number = num;
            en.type = t;
        } else {
            en.numbers[i - 1] = num;
            en.types[i - 1] = num.empty() ? 255 : t;
        }
    }
    if (!q[3] || !SimCs_decode(e.profile.get("charset"), a[3], en.name)) return SimResult::cme(CME_INVALID_CHARS);
    if ((int)SimCs_fromUtf8(en.name).size() > m->nameLen) return SimResult::cme(CME_TEXT_TOO_LONG);
    if (!q[11] || !q[12] || !q[13] || a[13].size() > 64) return SimResult::error();
    en.email = a[13];
    m->entries[idx] = en;
    keptOf(e)[keptKey(e, idx)] = Kept{a[10], a[11], a[12]};
    return SimResult::ok();
}

struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
const Row kCommands[] = {{"+QFSL", qfsl}, {"+QFRF", qfrf}, {"+QFWF", qfwf},
                         {"+QFDF", qfdf}, {"+CPBR", cpbr}, {"+CPBW", cpbw}};

void registerSt55(SimEngine &e) {
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
    SimTree_use(e);
}

// A line dropped and raised again ends a file the phone was sending.
void linkOpened(SimEngine &e) { e.state.erase("st55.download"); }

// The ST55 keeps its files in the shared file tree; tests fill and read it.
const SimFamilyHost kHost = {linkOpened, SimTree_load, SimTree_readFile, SimTree_writeFile, nullptr, nullptr, nullptr};

const SimFamilyKind kKinds[] = {{"st55", {registerSt55}, &kHost}};

} // namespace

const SimFamily SimFamily_st55 = {"st55", kKinds, 1};
