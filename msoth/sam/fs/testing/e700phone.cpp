// E700Phone: a scripted E700-family phone behind the fake link for tests and
// benchmarks. Stands on FakeSock and CRC-32.
#include "msoth/sam/fs/testing/e700phone.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/crc32.h"

namespace {

// Case-insensitive prefix test.
bool startsI(const std::string &s, const char *prefix) { return strncasecmp(s.c_str(), prefix, strlen(prefix)) == 0; }

// The quoted arguments of a command line, in order.
std::vector<std::string> quoted(const std::string &s) {
    std::vector<std::string> out;
    size_t i = 0;
    while ((i = s.find('"', i)) != std::string::npos) {
        size_t j = s.find('"', i + 1);
        if (j == std::string::npos) break;
        out.push_back(s.substr(i + 1, j - i - 1));
        i = j + 1;
    }
    return out;
}

// Joining onto the root adds no second slash.
std::string join(const std::string &dir, const std::string &name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// "/a" gives "/" and "/a/b" gives "/a".
std::string parentOf(const std::string &path) {
    size_t s = path.rfind('/');
    return s == 0 ? "/" : path.substr(0, s);
}

// Comma-separated fields, quotes kept out.
std::vector<std::string> fields(const std::string &s) {
    std::vector<std::string> out;
    std::string cur;
    bool q = false;
    for (char c : s) {
        if (c == '"') {
            q = !q;
        } else if (c == ',' && !q) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

} // namespace

E700Phone::E700Phone(FakeSock *f) : fs(f) {
    // The root always exists, and every byte the client sends arrives through onSend and take.
    dirs.insert("/");
    FakeSock_onSend(fs, &E700Phone::onSend, this);
}

// Unhooked so the fake link never calls a destroyed phone.
E700Phone::~E700Phone() { FakeSock_onSend(fs, nullptr, nullptr); }

void E700Phone::addDir(const std::string &path) {
    // Each ancestor below the root is added; the root is there from the constructor.
    for (std::string p = path; p != "/"; p = parentOf(p)) dirs.insert(p);
}

void E700Phone::addFile(const std::string &path, const std::string &content, const std::string &date) {
    addDir(parentOf(path));
    files[path] = content;
    dates[path] = date;
}

std::string E700Phone::file(const std::string &path) const {
    auto it = files.find(path);
    return it == files.end() ? std::string() : it->second;
}

void E700Phone::onSend(FakeSock *, const uint8_t *data, int n, void *ctx) {
    static_cast<E700Phone *>(ctx)->take(data, n);
}

void E700Phone::send(const std::string &text) { FakeSock_feed(fs, text.data(), (int)text.size()); }

// Bytes wait in in until a whole unit can be handled. In upload mode exactly the announced length
// is taken raw; otherwise a "##>" prompt or one CR-ended command line is handled.
void E700Phone::take(const uint8_t *data, int n) {
    if (n > 0) in.append(reinterpret_cast<const char *>(data), n);
    for (;;) {
        if (mode == UP) {
            size_t want = upLen - upData.size();
            size_t n = in.size() < want ? in.size() : want;
            upData += in.substr(0, n);
            in.erase(0, n);
            // upSinceReply counts bytes since the last answer, so every 512 bytes get a +FSFW: 1
            // acknowledgement.
            upSinceReply += n;
            if (upData.size() == upLen) {
                mode = CMD;
                // The finished upload is stored only if its CRC-32 matches the one announced;
                // either way the phone returns to command mode.
                if (Crc32_calc(0, upData.data(), upData.size()) != upCrc) {
                    send("\r\nERROR\r\n");
                } else {
                    files[join(cwd, upName)] = upData;
                    dates[join(cwd, upName)] = "2005-01-01 00:30:00";
                    send("\r\nOK\r\n");
                }
                upSinceReply = 0;
            } else if (upSinceReply >= 512) {
                upSinceReply = 0;
                send("\r\n+FSFW: 1\r\n");
            }
            // With the upload incomplete or no bytes left there is nothing more to do; bytes after
            // a finished upload go on as commands.
            if (in.empty() || mode == UP) return;
            continue;
        }
        // The prompt asks for the next listing entry or download block; in command mode it is just
        // consumed.
        if (in.compare(0, 5, "##>\r\n") == 0) {
            in.erase(0, 5);
            if (mode == LIST)
                nextEntry();
            else if (mode == DOWN)
                nextBlock();
            continue;
        }
        // A command is handled only once its CR has arrived.
        size_t cr = in.find('\r');
        if (cr == std::string::npos) return;
        std::string line = in.substr(0, cr);
        in.erase(0, cr + 1);
        // Answered without the AT being stripped.
        if (line == "AATZ") {
            commands.push_back(line);
            send("\r\nOK\r\n");
            continue;
        }
        // The AT prefix is cut off, so recorded commands start with the command itself, as the
        // tests' prefixes expect.
        if (startsI(line, "AT")) line = line.substr(2);
        commands.push_back(line);
        command(line);
    }
}

// One entry per prompt, then OK; after a directory listing the phone stays in listing mode, and
// after a file listing it returns to commands.
void E700Phone::nextEntry() {
    if (entryAt < entries.size()) {
        send(entries[entryAt++]);
        return;
    }
    send("\r\nOK\r\n");
    if (!dirPhase) mode = CMD;
}

void E700Phone::nextBlock() {
    if (downAt >= down.size()) {
        mode = CMD;
        send("\r\nOK\r\n");
        return;
    }
    // Blocks are at most blockSize bytes and numbered from 0; e.g. 1000 bytes in blocks of 400 go
    // as 400, 400 and 200, then OK on the next prompt.
    size_t n = down.size() - downAt < (size_t)blockSize ? down.size() - downAt : blockSize;
    send("\r\n+FSFR: " + std::to_string(n) + "," + std::to_string(downBlock++) + "," + down.substr(downAt, n) + "\r\n");
    downAt += n;
}

void E700Phone::command(const std::string &line) {
    // A scripted reply for the exact line, with AT removed, wins over all built-in behaviour.
    auto fixed = replies.find(line);
    if (fixed != replies.end()) {
        send(fixed->second + "\r\nOK\r\n");
        return;
    }
    std::vector<std::string> q = quoted(line);
    if (line == "Z" || line.empty() || line == "+FSIF") {
        send("\r\nOK\r\n");
    } else if (line == "+CGMM") {
        send("\r\n" + model + "\r\n\r\nOK\r\n");
    } else if (startsI(line, "+FSCD=") && q.size() == 1) {
        if (dirs.count(q[0])) {
            cwd = q[0];
            send("\r\nOK\r\n");
        } else {
            send("\r\nERROR\r\n");
        }
    } else if ((startsI(line, "+FSDI=") || startsI(line, "+FSDL=")) && q.size() == 1) {
        dirPhase = startsI(line, "+FSDI=");
        listPath = q[0];
        entries.clear();
        entryAt = 0;
        // The listing is built before the directory is checked; an unknown directory answers ERROR
        // and nothing else is sent.
        if (dirPhase) {
            for (const std::string &d : dirs)
                if (d != "/" && parentOf(d) == listPath) {
                    std::string name = d.substr(d.rfind('/') + 1);
                    // Index, name, five fields, attributes, twenty more fields, the mark.
                    entries.push_back("\r\n+FSDI: 0,\"" + name +
                                      "\",0,0,0,0,0,\"1;2\",,0,0,0,0,0,0,0,0,0,\"#OK#\"\r\n");
                }
        } else {
            for (const auto &f : files)
                if (parentOf(f.first) == listPath) {
                    std::string name = f.first.substr(f.first.rfind('/') + 1);
                    entries.push_back("\r\n+FSDL: 0,\"" + name + "\",0,0,0,0," + std::to_string(f.second.size()) +
                                      ",0,\"" + dates[f.first] + "\",0,,#OK#\r\n");
                }
        }
        if (!dirs.count(listPath)) {
            send("\r\nERROR\r\n");
            return;
        }
        mode = LIST;
        nextEntry();
    } else if (startsI(line, "+FSFR=") && q.size() == 1) {
        auto it = files.find(join(cwd, q[0]));
        if (it == files.end()) {
            send("\r\n+CME ERROR: 4\r\n");
            return;
        }
        down = it->second;
        downAt = 0;
        downBlock = 0;
        // badCrc flips the lowest bit, so the client sees a CRC that does not match the data.
        uint32_t crc = Crc32_calc(0, down.data(), down.size()) ^ (badCrc ? 1u : 0u);
        send("\r\n+FSFR: -1,\"" + q[0] + "\",0,0,0," + std::to_string(down.size()) + ",0,0,0,0," + std::to_string(crc) +
             "#OK#\r\n");
        mode = DOWN;
    } else if (startsI(line, "+FSFW=") && q.size() == 2) {
        // After the prefix come the name first, the length at position 4 and the CRC at 5; fewer
        // than six fields mean an empty upload.
        std::vector<std::string> f = fields(line.substr(6));
        upName = q[0];
        upLen = f.size() >= 6 ? strtoul(f[4].c_str(), nullptr, 10) : 0;
        upCrc = f.size() >= 6 ? (uint32_t)strtoul(f[5].c_str(), nullptr, 10) : 0;
        upData.clear();
        upSinceReply = 0;
        send("\r\n+FSFW: 0\r\n");
        mode = UP;
        // An empty upload has nothing to wait for, so it is completed at once with no new bytes.
        if (upLen == 0) take(nullptr, 0);
    } else if (startsI(line, "+FSFE=") && q.size() == 1) {
        // erase returns how many paths were removed, so a missing file answers ERROR.
        send(files.erase(join(cwd, q[0])) ? "\r\nOK\r\n" : "\r\nERROR\r\n");
    } else if (startsI(line, "+CPB") || startsI(line, "+CSCS")) {
        pbCommand(line);
    } else {
        send("\r\nERROR\r\n");
    }
}

// Builds the line in the field order the terminal's parser expects. SIM lines carry slot 4 and the
// name; phone lines carry slot 0, the name, slots 1 to 4, the e-mail, a 0 and, with withNote, the
// note.
std::string E700Phone::entryLine(int index, const E700Entry &e) const {
    auto num = [&](int i) { return "\"" + e.number[i] + "\"," + std::to_string(e.type[i]); };
    std::string s = "+CPBR: " + std::to_string(index) + ",";
    if (store == "SM") return s + num(4) + ",\"" + e.name + "\"";
    s += num(0) + ",\"" + e.name + "\"";
    for (int i = 1; i < 5; i++) s += "," + num(i);
    s += ",\"" + e.email + "\",0";
    if (withNote) s += ",\"" + e.note + "\"";
    return s;
}

void E700Phone::pbCommand(const std::string &line) {
    std::vector<std::string> q = quoted(line);
    // The book belongs to the memory last chosen with +CPBS=, and is created empty on first use.
    std::map<int, E700Entry> &book = books[store];
    // The query forms are tested before their set forms, since "+CSCS=" and "+CPBR=" are prefixes
    // of them.
    if (startsI(line, "+CSCS=?")) {
        send("\r\n+CSCS: " + charsets + "\r\n\r\nOK\r\n");
    } else if (startsI(line, "+CSCS=") && q.size() == 1) {
        charset = q[0];
        send("\r\nOK\r\n");
    } else if (startsI(line, "+CPBS?")) {
        send("\r\n+CPBS: \"" + store + "\"," + std::to_string(book.size()) + "," + std::to_string(bookSize[store]) +
             "\r\n\r\nOK\r\n");
    } else if (startsI(line, "+CPBS=") && q.size() == 1) {
        // An unknown memory is refused with +CME ERROR: 3 and the current one kept.
        if (!bookSize.count(q[0])) {
            send("\r\n+CME ERROR: 3\r\n");
            return;
        }
        store = q[0];
        send("\r\nOK\r\n");
    } else if (startsI(line, "+CPBR=?")) {
        send("\r\n+CPBR: (1-" + std::to_string(bookSize[store]) + ")," + std::to_string(maxNum) + "," +
             std::to_string(maxName) + "\r\n\r\nOK\r\n");
    } else if (startsI(line, "+CPBR=")) {
        int index = atoi(line.c_str() + 6);
        auto it = book.find(index);
        // Indexes outside 1 to size get +CME ERROR: 21; an empty index gets a bare OK, which the
        // terminal reads as no entry.
        if (index < 1 || index > bookSize[store]) {
            send("\r\n+CME ERROR: 21\r\n");
        } else if (it == book.end()) {
            send("\r\nOK\r\n");
        } else {
            send("\r\n" + entryLine(index, it->second) + "\r\n\r\nOK\r\n");
        }
    } else if (startsI(line, "+CPBW=")) {
        std::vector<std::string> f = fields(line.substr(6));
        // An empty index field becomes 0, meaning the first free index; a line with only the index
        // field erases that entry.
        int index = f[0].empty() ? 0 : atoi(f[0].c_str());
        if (f.size() == 1) {
            book.erase(index);
            send("\r\nOK\r\n");
            return;
        }
        if (index == 0) {
            for (index = 1; book.count(index); index++) {}
        }
        // A full book, or an index past its size, gets +CME ERROR: 20.
        if (index > bookSize[store]) {
            send("\r\n+CME ERROR: 20\r\n");
            return;
        }
        E700Entry e;
        if (store == "SM" && f.size() >= 4) {
            e.number[4] = f[1];
            e.type[4] = atoi(f[2].c_str());
            e.name = f[3];
        } else if (f.size() >= 13) {
            e.number[0] = f[1];
            e.type[0] = atoi(f[2].c_str());
            e.name = f[3];
            for (int i = 1; i < 5; i++) {
                e.number[i] = f[2 + 2 * i];
                e.type[i] = atoi(f[3 + 2 * i].c_str());
            }
            e.email = f[12];
            if (withNote && f.size() >= 15) e.note = f[14];
        } else {
            send("\r\nERROR\r\n");
            return;
        }
        book[index] = e;
        // Only the phone memory reports the index used, matching the terminal, which reads an
        // index back only for phone entries.
        send(store == "SM" ? std::string("\r\nOK\r\n") : "\r\n+CPBW: " + std::to_string(index) + "\r\n\r\nOK\r\n");
    } else {
        send("\r\nERROR\r\n");
    }
}
