// The Samsung E700-family file system of the simulated handset (+FSIF, +FSCD,
// +FSDI, +FSDL, +FSFR, +FSFW, +FSFE) over the sim's file tree. Stands on simengine and simtree.
#include "sim/families/samsung/simsamfs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "sim/simtree.h"

namespace {

bool readOnly(SimEngine &e, SimTree &fs, const std::vector<std::string> &dir) {
    std::string list = e.profile.get("fs.readonly");
    size_t start = 0;
    while (start <= list.size()) {
        size_t semi = list.find(';', start);
        std::string p = list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        start = semi == std::string::npos ? list.size() + 1 : semi + 1;
        std::vector<std::string> comps;
        size_t b = p.find_first_not_of(' '), en = p.find_last_not_of(' ');
        if (b == std::string::npos || !SimTree_resolve(fs, "/" + p.substr(b, en - b + 1), comps)) continue;
        if (SimTree_key(SimTree_pathText(comps)) == SimTree_key(SimTree_pathText(dir))) return true;
    }
    return false;
}

// One quoted path parameter (the exec form means the current folder).
bool pathArg(const SimTree &fs, const SimCmd &c, std::vector<std::string> &out) {
    if (c.form == SimForm::Exec) return out = fs.cwd, true;
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return false;
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    return a.size() == 1 && q[0] && SimTree_resolve(fs, a[0], out);
}

// "<handle>,\"name\"" of +FSFR and +FSFE: the file's path split into its folder and name.
bool fileArg(const SimTree &fs, const SimCmd &c, std::vector<std::string> &dir, std::string &name) {
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return false;
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    if (a.size() != 2 || !q[1] || q[0] || !SimTree_resolve(fs, a[1], dir) || dir.empty()) return false;
    name = dir.back();
    dir.pop_back();
    return true;
}

bool digits(const std::string &s, unsigned long long maxValue, unsigned long long &v) {
    if (s.empty() || s.size() > 10) return false;
    for (char ch : s)
        if (!std::isdigit((unsigned char)ch)) return false;
    v = std::stoull(s);
    return v <= maxValue;
}

SimResult fsif(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Exec && c.form != SimForm::Read) return SimResult::error();
    SimTree &fs = SimTree_of(e);
    size_t cap = SimTree_capacity(e);
    e.info("+FSIF: " + std::to_string(cap) + "," + std::to_string(cap > fs.used ? cap - fs.used : 0));
    return SimResult::ok();
}

SimResult fscd(SimEngine &e, const SimCmd &c) {
    SimTree &fs = SimTree_of(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form == SimForm::Read) {
        e.info("+FSCD: \"" + SimTree_pathText(fs.cwd) + "\"");
        return SimResult::ok();
    }
    std::vector<std::string> p;
    if (c.form != SimForm::Set || !pathArg(fs, c, p)) return SimResult::error();
    SimTreeNode *n = SimTree_find(fs, p);
    if (!n || !n->dir) return SimResult::cme(CME_NOT_FOUND);
    fs.cwd = p;
    return SimResult::ok();
}

// The host answers each piece with "##>"; step sends the next one and says
// false once it has sent the final result. Anything else breaks the exchange
// off: the phone refuses it and the line is a command again.
SimResult onHandshakes(SimEngine &e, std::function<bool(SimEngine &)> step) {
    return e.takeOver([step](SimEngine &en, std::string &in) {
        for (;;) {
            size_t end = in.find_first_of("\r\n");
            if (end == std::string::npos) {
                // Anything but a short handshake line is not waited for.
                if (in.size() <= 16) return true;
                end = in.size();
            }
            std::string line = in.substr(0, end);
            in.erase(0, std::min(end + 1, in.size()));
            if (line.empty()) continue;
            if (line != "##>") {
                en.sendFinal(SimResult::cme(CME_NOT_ALLOWED));
                in.insert(0, line + "\r");
                return false;
            }
            if (!step(en)) return false;
        }
    });
}

// After each entry the phone waits for the host's "##>" before it sends the
// next; after the last one it sends the final result.
SimResult sendWithHandshake(SimEngine &e, std::vector<std::string> lines, SimResult last) {
    if (lines.empty()) return last;
    e.info(lines[0]);
    auto next = std::make_shared<size_t>(1);
    auto all = std::make_shared<std::vector<std::string>>(std::move(lines));
    return onHandshakes(e, [next, all, last](SimEngine &en) {
        if (*next < all->size()) {
            en.sendInfo((*all)[(*next)++]);
            return true;
        }
        en.sendFinal(last);
        return false;
    });
}

// Listing lines: fields the host skips are zero; each entry ends with the
// "#OK#" mark the host answers with "##>".
std::string dirLine(size_t i, const SimTreeNode &n, bool writable) {
    return "+FSDI: " + std::to_string(i) + ",\"" + n.name + "\",0,0,0,0,0,\"" + (writable ? "1;2" : "0") +
           "\",0,0,0,0,0,0,0,0,0,,\"#OK#\"";
}

std::string fileLine(size_t i, const SimTreeNode &n) {
    return "+FSDL: " + std::to_string(i) + ",\"" + n.name + "\",0,0,0,0," + std::to_string(n.data.size()) + ",0,\"" +
           n.date + "\",0,,#OK#";
}

SimResult fslist(SimEngine &e, const SimCmd &c, bool dirs) {
    SimTree &fs = SimTree_of(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    std::vector<std::string> p;
    if (!pathArg(fs, c, p)) return SimResult::error();
    SimTreeNode *n = SimTree_find(fs, p);
    if (!n || !n->dir) return SimResult::cme(CME_NOT_FOUND);
    std::vector<std::string> lines;
    size_t i = 1;
    for (auto &kv : n->kids) {
        if (kv.second->dir != dirs) continue;
        if (dirs) {
            auto sub = p;
            sub.push_back(kv.second->name);
            lines.push_back(dirLine(i++, *kv.second, !readOnly(e, fs, sub)));
        } else {
            lines.push_back(fileLine(i++, *kv.second));
        }
    }
    if (!dirs) {
        // A fault on request: file entries the tree cannot hold (names with
        // control bytes), one byte each, after the folder's own.
        std::string extra = e.profile.get("fs.extra");
        for (size_t at = 0; !extra.empty() && at <= extra.size();) {
            size_t semi = std::min(extra.find(';', at), extra.size());
            SimTreeNode n;
            n.name = extra.substr(at, semi - at);
            n.data = "x";
            n.date = SimTree_clockDate(e);
            lines.push_back(fileLine(i++, n));
            at = semi + 1;
        }
    }
    return sendWithHandshake(e, std::move(lines), SimResult::ok());
}

// A fault on request: the next n downloads announce a wrong CRC.
uint32_t announcedCrc(SimEngine &e, const std::string &key, const std::string &data) {
    uint32_t crc = SimTree_crc32(data);
    int bad = e.profile.getInt(key, 0);
    if (bad > 0) {
        e.profile.values[key] = std::to_string(bad - 1);
        crc ^= 0x5a5a5a5a;
    }
    return crc;
}

SimResult fsfr(SimEngine &e, const SimCmd &c) {
    SimTree &fs = SimTree_of(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    std::vector<std::string> dir;
    std::string name;
    if (!fileArg(fs, c, dir, name)) return SimResult::error();
    dir.push_back(name);
    SimTreeNode *n = SimTree_find(fs, dir);
    if (!n || n->dir) return SimResult::cme(CME_NOT_FOUND);
    // Header: handle, name, size, date and the content's CRC-32 before the "#OK#" mark.
    e.info("+FSFR: -1,\"" + n->name + "\",0,\"\",0," + std::to_string(n->data.size()) + ",\"" + n->date + "\",0,0,0," +
           std::to_string(announcedCrc(e, "fs.badcrc", n->data)) + "#OK#");
    size_t block = (size_t)std::max(1, std::min(e.profile.getInt("fs.block", 512), 4096));
    auto data = std::make_shared<std::string>(n->data);
    auto sent = std::make_shared<size_t>(0);
    auto number = std::make_shared<int>(0);
    // Each block goes out when the host asks with "##>"; one more "##>" after
    // the last block fetches the final result.
    return onHandshakes(e, [data, sent, number, block](SimEngine &en) {
        if (*sent >= data->size()) {
            en.sendFinal(SimResult::ok());
            return false;
        }
        size_t len = std::min(block, data->size() - *sent);
        en.sendRaw("+FSFR: " + std::to_string(len) + "," + std::to_string((*number)++) + "," +
                   data->substr(*sent, len) + "\r\n");
        *sent += len;
        return true;
    });
}

SimResult fsfw(SimEngine &e, const SimCmd &c) {
    SimTree &fs = SimTree_of(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    // -1, "name", 0, "", length, crc
    if (c.form != SimForm::Set || !SimProfile_wellQuoted(c.args)) return SimResult::error();
    std::vector<bool> q;
    auto a = SimProfile_splitArgs(c.args, &q);
    std::vector<std::string> path;
    unsigned long long len = 0, crc = 0;
    if (a.size() != 6 || q[0] || !q[1] || !SimTree_resolve(fs, a[1], path) || path.empty() || !digits(a[4], ~0ULL, len) ||
        !digits(a[5], 0xffffffffULL, crc))
        return SimResult::error();
    if (len > SimTree_maxFile(e)) return SimResult::cme(CME_MEMORY_FULL);
    std::string name = path.back();
    path.pop_back();
    SimTreeNode *dir = SimTree_find(fs, path);
    if (!dir || !dir->dir) return SimResult::cme(CME_NOT_FOUND);
    if (readOnly(e, fs, path)) return SimResult::cme(CME_NOT_ALLOWED);
    auto old = dir->kids.find(SimTree_key(name));
    size_t replaced = 0;
    if (old != dir->kids.end()) {
        if (old->second->dir) return SimResult::cme(CME_NOT_ALLOWED);
        replaced = old->second->data.size();
    }
    if (old == dir->kids.end() && fs.nodes >= SIMTREE_MAX_NODES) return SimResult::cme(CME_MEMORY_FULL);
    if (fs.used - replaced + len > SimTree_capacity(e)) return SimResult::cme(CME_MEMORY_FULL);

    // The phone asks for each block of 512 bytes with a line of its own; the
    // last block is answered by the final result, after the CRC check.
    const size_t block = 512;
    e.info("+FSFW: 0");
    auto got = std::make_shared<std::string>();
    // A fault on request: the next upload stops at the first block end at or
    // past that many bytes, with the phone's memory full; the blocks it took
    // are written (the phone writes each block as it comes), a partial file
    // under the name.
    size_t cut = (size_t)std::max(0, e.profile.getInt("fs.cutwrite", 0));
    if (cut) e.profile.values["fs.cutwrite"] = "0";
    auto keep = [path, name](SimEngine &en, const std::string &data) {
        SimTree &f = SimTree_of(en);
        SimTreeNode *d = SimTree_find(f, path);
        if (!d || !d->dir) return SimResult::cme(CME_NOT_FOUND);
        auto &slot = d->kids[SimTree_key(name)];
        if (slot) {
            f.used -= slot->data.size();
        } else {
            slot = std::make_unique<SimTreeNode>();
            f.nodes++;
        }
        slot->name = name;
        slot->data = data;
        slot->date = SimTree_clockDate(en);
        f.used += data.size();
        return SimResult::ok();
    };
    auto finish = [keep, crc](SimEngine &en, const std::string &data) {
        if (SimTree_crc32(data) != (uint32_t)crc) return SimResult::cme(100);
        return keep(en, data);
    };
    if (len == 0) return finish(e, "");
    return e.takeOver([got, len, finish, keep, cut](SimEngine &en, std::string &in) {
        while (!in.empty()) {
            size_t inBlock = got->size() % block;
            size_t want = std::min<size_t>(block - inBlock, len - got->size());
            size_t take = std::min(want, in.size());
            got->append(in, 0, take);
            in.erase(0, take);
            if (got->size() == len) {
                en.sendFinal(finish(en, *got));
                return false;
            }
            if (got->size() % block != 0) continue;
            if (cut && got->size() >= cut) {
                keep(en, *got);
                en.sendFinal(SimResult::cme(CME_MEMORY_FULL));
                return false;
            }
            en.sendInfo("+FSFW: " + std::to_string(got->size()));
        }
        return true;
    });
}

SimResult fsfe(SimEngine &e, const SimCmd &c) {
    SimTree &fs = SimTree_of(e);
    if (c.form == SimForm::Test) return SimResult::ok();
    std::vector<std::string> dir;
    std::string name;
    if (!fileArg(fs, c, dir, name)) return SimResult::error();
    SimTreeNode *d = SimTree_find(fs, dir);
    if (!d || !d->dir) return SimResult::cme(CME_NOT_FOUND);
    auto it = d->kids.find(SimTree_key(name));
    if (it == d->kids.end()) return SimResult::cme(CME_NOT_FOUND);
    if (it->second->dir || readOnly(e, fs, dir)) return SimResult::cme(CME_NOT_ALLOWED);
    fs.used -= it->second->data.size();
    fs.nodes--;
    d->kids.erase(it);
    return SimResult::ok();
}

struct Row {
    const char *name;
    SimResult (*fn)(SimEngine &, const SimCmd &);
};
const Row kCommands[] = {
    {"+FSIF", fsif},
    {"+FSCD", fscd},
    {"+FSDI", [](SimEngine &e, const SimCmd &c) { return fslist(e, c, true); }},
    {"+FSDL", [](SimEngine &e, const SimCmd &c) { return fslist(e, c, false); }},
    {"+FSFR", fsfr},
    {"+FSFW", fsfw},
    {"+FSFE", fsfe},
};

} // namespace

void SimSamFs_register(SimEngine &e) {
    for (const auto &r : kCommands) e.addCommand(r.name, r.fn);
    SimTree_use(e);
}
