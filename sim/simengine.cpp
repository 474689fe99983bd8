// The simulated handset's AT line engine: reads command lines, echoes them,
// runs them through a command table and frames answers as phones do. Standard library only.
#include "sim/simengine.h"

#include <cctype>
#include <cstring>

namespace {

// Texts for +CMEE=2, keyed by the code as a string because frameFinal compares against
// std::to_string(r.code); a code missing here prints "unknown".
const char *const kCmeTexts[][2] = {
    {"3", "operation not allowed"}, {"4", "operation not supported"},
    {"10", "SIM not inserted"},     {"20", "memory full"},
    {"21", "invalid index"},        {"22", "not found"},
    {"24", "text string too long"}, {"25", "invalid characters in text string"},
    {"26", "dial string too long"}, {"100", "unknown"},
};

// Reads a canned reply's last line as a final result, ignoring case; the number after "+CME
// ERROR:" or "+CMS ERROR:" comes from atoi, so a non-numeric tail gives code 0.
bool isFinalText(const std::string &l, SimResult &r) {
    std::string u = SimProfile_upper(l);
    if (u == "OK") return r = SimResult::ok(), true;
    if (u == "ERROR") return r = SimResult::error(), true;
    if (u.rfind("+CME ERROR:", 0) == 0) return r = SimResult::cme(std::atoi(u.c_str() + 11)), true;
    if (u.rfind("+CMS ERROR:", 0) == 0) return r = SimResult::cms(std::atoi(u.c_str() + 11)), true;
    return false;
}

// The longest key of the map that begins text; end() when none does.
template <class M> typename M::iterator longestPrefix(M &m, const std::string &text) {
    // A linear scan that keeps the longest match: with keys "+C" and "+CGMI", the text "+CGMI?"
    // picks "+CGMI".
    auto best = m.end();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (text.compare(0, it->first.size(), it->first) == 0 &&
            (best == m.end() || it->first.size() > best->first.size()))
            best = it;
    return best;
}

} // namespace

// A leading CR LF, then CR LF after every '\n'-separated piece: "+X: 1\n+X: 2" becomes "\r\n+X:
// 1\r\n+X: 2\r\n".
std::string SimEngine_frameUnsolicited(const std::string &lines) {
    std::string out = "\r\n";
    size_t start = 0;
    for (;;) {
        size_t nl = lines.find('\n', start);
        out += lines.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        out += "\r\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// profile is declared before initial_, so initial_ copies the moved-in profile and keeps the
// starting values that reset() restores.
SimEngine::SimEngine(SimProfile p, SimOutput &out) : profile(std::move(p)), out_(out), initial_(profile) { reset(); }

void SimEngine::reset() {
    // Only these three keys are restored; other profile values, the memories and module state keep
    // whatever commands set.
    for (const char *k : {"charset", "cnmi", "cmgf"}) profile.values[k] = initial_.get(k);
    echo = initial_.getInt("echo", 1) != 0;
    cmee = initial_.getInt("cmee", 0);
    verbose = true;
    quiet = false;
}

// Only what belongs to the dropped connection is cleared; echo and other settings, queued
// unsolicited results and fault counters stay.
void SimEngine::lineDropped() {
    takeOver_ = nullptr;
    takeBuf_.clear();
    line_.clear();
    overflow_ = false;
    inPrompt_ = false;
    promptDone_ = nullptr;
    promptData_.clear();
}

void SimEngine::addCommand(const std::string &name, SimHandler fn) { table_[SimProfile_upper(name)] = std::move(fn); }

void SimEngine::info(const std::string &line) { infos_.push_back(line); }

SimResult SimEngine::takeOver(SimTakeOver fn) {
    // Taken outside an answer (a link that speaks another protocol from its
    // first byte): nothing of an earlier link may reach the new owner.
    if (!answering_) takeBuf_.clear();
    takeOver_ = std::move(fn);
    return {SimResult::TakeOver, 0};
}

void SimEngine::sendRaw(const std::string &bytes) { out_.write(bytes); }

// Verbose mode puts CR LF before each line; numeric mode sends only the line and its trailing CR
// LF.
void SimEngine::sendInfo(const std::string &line) { out_.write((verbose ? "\r\n" : "") + frameInfo(line)); }

// Results queued for slots 1 and 2 go out just before the final result; finishAnswer then sends
// slot 3 and counts toward closeAfter.
void SimEngine::sendFinal(const SimResult &r) {
    out_.write(takeUnsolicited(1) + takeUnsolicited(2) + frameFinal(r));
    finishAnswer();
}

SimResult SimEngine::prompt(SimPromptDone done) {
    promptDone_ = std::move(done);
    return {SimResult::Prompt, 0};
}

// Slot 0, and slot 3 while no answer is being built, go out at once unless a "> " prompt is open.
// Otherwise they are queued, with slot 0 stored as 2 so it lands before the next final result.
void SimEngine::unsolicited(const std::string &lines, int when) {
    if ((when == 0 || (when == 3 && !answering_)) && !inPrompt_)
        out_.write(SimEngine_frameUnsolicited(lines));
    else
        pendingUnsol_.push_back({when == 0 ? 2 : when, lines});
}

// Removes and frames every queued result for one slot, in queue order.
std::string SimEngine::takeUnsolicited(int when) {
    std::string out;
    for (auto it = pendingUnsol_.begin(); it != pendingUnsol_.end();) {
        if (it->first == when) {
            out += SimEngine_frameUnsolicited(it->second);
            it = pendingUnsol_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

std::string SimEngine::frameInfo(const std::string &line) const { return line + "\r\n"; }

// +CME results follow cmee: 0 gives plain ERROR, 1 the number, 2 the text from kCmeTexts. With
// verbose off, OK becomes "0\r" and ERROR "4\r", while +CME and +CMS texts keep their words and
// end in CR LF.
std::string SimEngine::frameFinal(const SimResult &r) const {
    if (quiet || r.kind == SimResult::NoAnswer) return "";
    std::string text;
    int numeric = 0;
    switch (r.kind) {
    case SimResult::Ok: text = "OK"; break;
    case SimResult::Cme:
        if (cmee == 1) {
            text = "+CME ERROR: " + std::to_string(r.code);
        } else if (cmee == 2) {
            text = "+CME ERROR: unknown";
            for (auto &t : kCmeTexts)
                if (std::to_string(r.code) == t[0]) text = std::string("+CME ERROR: ") + t[1];
        } else {
            text = "ERROR";
        }
        break;
    // Message commands report their own errors whatever +CMEE says (TS 27.005).
    case SimResult::Cms: text = "+CMS ERROR: " + std::to_string(r.code); break;
    default: text = "ERROR"; break;
    }
    if (text == "ERROR") numeric = 4;
    if (verbose) return "\r\n" + text + "\r\n";
    if (text == "OK" || text == "ERROR") return std::to_string(numeric) + "\r";
    return text + "\r\n";
}

// Bytes go through three states: an active take-over gets all remaining bytes at once, an open
// prompt gathers text until Ctrl-Z or ESC, and otherwise bytes build a command line that CR ends.
void SimEngine::input(const char *data, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (takeOver_) {
            takeBuf_.append(data + i, n - i);
            SimTakeOver fn = takeOver_;
            answering_ = true;
            // The handler runs through a copy, so it stays alive even if the handler replaces
            // takeOver_.
            bool more = fn(*this, takeBuf_);
            answering_ = false;
            // When the handler finishes, the bytes it left are fed back into input as command
            // lines, and they may start a new take-over.
            if (more) return;
            takeOver_ = nullptr;
            std::string rest;
            rest.swap(takeBuf_);
            input(rest.data(), rest.size());
            return;
        }
        char c = data[i];
        if (inPrompt_) {
            // Ctrl-Z (0x1A) submits and ESC cancels, and the handler runs in both cases. The typed
            // text is echoed only here, in one piece, and the answer is framed like a command's.
            if (c == 0x1A || c == 0x1B) {
                inPrompt_ = false;
                if (echo) out_.write(promptData_);
                infos_.clear();
                SimPromptDone done = std::move(promptDone_);
                promptDone_ = nullptr;
                // The typed text is logged even when ESC cancelled it.
                received.push_back(promptData_);
                answering_ = true;
                SimResult r = done(*this, promptData_, c == 0x1B);
                answering_ = false;
                promptData_.clear();
                std::string resp;
                for (auto &l : infos_) resp += frameInfo(l);
                if (!infos_.empty() && verbose) resp = "\r\n" + resp;
                resp += takeUnsolicited(1) + takeUnsolicited(2) + frameFinal(r);
                out_.write(resp);
                finishAnswer();
            } else if (c == 0x08) {
                if (!promptData_.empty()) promptData_.pop_back();
            } else if (promptData_.size() < kMaxLine) {
                promptData_ += c;
            }
            continue;
        }
        if (c == '\r') {
            std::string raw = line_;
            bool over = overflow_;
            line_.clear();
            overflow_ = false;
            if (over) {
                // A line longer than the phone's buffer is refused as a whole.
                received.push_back(raw.substr(0, 64) + "...");
                // Only the first 64 bytes are logged, and the line is not echoed. A silent fault
                // suppresses the ERROR here without using up its count.
                if (faults.silent == 0) out_.write(frameFinal(SimResult::error()));
                continue;
            }
            runLine(raw);
            // A host that ends the command with CR LF: the LF is not the
            // first byte of a transfer that the command started.
            if (takeOver_ && i + 1 < n && data[i + 1] == '\n') i++;
        } else if (c == '\n') {
            // Hosts that end commands with CR LF: the LF is not part of the next line.
        } else if (c == 0x08) {
            if (!line_.empty()) line_.pop_back();
        } else if (line_.size() < kMaxLine) {
            line_ += c;
        } else {
            overflow_ = true;
        }
    }
}

// Called after each complete answer: sends slot-3 results, then counts closeAfter down, so with
// closeAfter 2 the second answer ends with a hang-up and the value becomes -1.
void SimEngine::finishAnswer() {
    std::string after = takeUnsolicited(3);
    if (!after.empty()) out_.write(after);
    if (faults.closeAfter > 0 && --faults.closeAfter == 0) {
        faults.closeAfter = -1;
        out_.hangup();
    }
}

void SimEngine::runLine(const std::string &raw) {
    // A phone takes a command line from "AT" on; bytes before it are noise.
    size_t at = std::string::npos;
    for (size_t i = 0; i + 1 < raw.size(); i++)
        if (std::toupper((unsigned char)raw[i]) == 'A' && std::toupper((unsigned char)raw[i + 1]) == 'T') {
            at = i;
            break;
        }
    if (raw.empty()) return;
    received.push_back(raw);
    // The order of these checks matters: a silent fault swallows the line before any echo, a
    // closeAfter of 0 hangs up instead of answering, and a line without "AT" is echoed but gets no
    // answer.
    if (faults.silent != 0) {
        if (faults.silent > 0) faults.silent--;
        return;
    }
    if (faults.closeAfter == 0) {
        faults.closeAfter = -1;
        out_.hangup();
        return;
    }
    if (echo) out_.write(raw + "\r");
    if (at == std::string::npos) return;
    std::string cmds = raw.substr(at + 2);
    std::string key = SimProfile_upper(cmds);

    // Per-command latency adds to the global latency through the longest prefix of the upper-cased
    // text after "AT", so a "+CGMI" key delays both AT+CGMI and AT+CGMI?.
    int wait = faults.latencyMs;
    auto lat = longestPrefix(faults.cmdLatencyMs, key);
    if (lat != faults.cmdLatencyMs.end()) wait += lat->second;
    if (wait > 0) out_.pause(wait);

    // An override replaces the answer to the whole line. A positive times counts down and removes
    // the entry when it reaches zero; a negative one never runs out.
    auto ov = longestPrefix(faults.overrides, key);
    if (ov != faults.overrides.end()) {
        std::string bytes = ov->second.raw;
        if (ov->second.times > 0 && --ov->second.times == 0) faults.overrides.erase(ov);
        out_.write(bytes);
        finishAnswer();
        return;
    }

    std::string pre;
    // These faults apply only to answers built by execute, one unit per answer.
    if (faults.loneCr > 0) {
        faults.loneCr--;
        pre += "\r";
    }
    if (faults.garbage > 0) {
        faults.garbage--;
        pre += std::string("\x01\x7f~#\xfe\x02", 6);
    }
    bool prompting = false;
    answering_ = true;
    std::string body = execute(cmds, prompting);
    answering_ = false;
    out_.write(pre + body);
    // A prompt or take-over keeps the answer open; finishAnswer runs when that ends instead.
    if (!prompting && !takeOver_) finishAnswer();
}

// Splits the text after "AT" into commands and runs them in order, stopping at the first result
// that is not OK, so in "+CMEE=1;+BAD;E0" the E0 never runs. A prompt or take-over returns early
// with the lines gathered so far.
std::string SimEngine::execute(const std::string &s, bool &prompting) {
    infos_.clear();
    SimResult r = SimResult::ok();
    size_t i = 0, n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == ';') {
            i++;
            continue;
        }
        SimCmd cmd;
        size_t start = i;
        // Extended names run over letters, digits and '_'. Set arguments run to the first ';'
        // outside double quotes, so "+CPBW=1,\"a;b\"" keeps the quoted semicolon.
        if (std::strchr("+*^$%#", c)) {
            size_t j = i + 1;
            while (j < n && (std::isalnum((unsigned char)s[j]) || s[j] == '_')) j++;
            cmd.name = SimProfile_upper(s.substr(i, j - i));
            i = j;
            // Spaces around '=' are ignored, as V.250 allows.
            size_t k = i;
            while (k < n && s[k] == ' ') k++;
            if (k < n && s[k] == '=') i = k;
            if (i < n && s[i] == '=') {
                if (i + 1 < n && s[i + 1] == '?') {
                    cmd.form = SimForm::Test;
                    i += 2;
                } else {
                    cmd.form = SimForm::Set;
                    ++i;
                    while (i < n && s[i] == ' ') i++;
                    size_t a = i;
                    bool q = false;
                    while (i < n && (q || s[i] != ';')) {
                        if (s[i] == '"') q = !q;
                        i++;
                    }
                    cmd.args = s.substr(a, i - a);
                }
            } else if (i < n && s[i] == '?') {
                cmd.form = SimForm::Read;
                i++;
            }
        } else if (std::isalpha((unsigned char)c) || c == '&') {
            if (c == '&') {
                // A '&' at the end of the line makes the whole line answer ERROR; otherwise the
                // next letter forms names such as "&F".
                if (++i >= n) return frameFinal(SimResult::error());
            }
            cmd.name = (c == '&' ? "&" : "") + std::string(1, (char)std::toupper((unsigned char)s[i]));
            i++;
            // D takes the rest of the line as its dial string, so nothing after it on the line
            // runs.
            if (cmd.name == "D") {
                cmd.args = s.substr(i);
                cmd.form = SimForm::Set;
                i = n;
            } else if (cmd.name == "S") {
                // S-registers: Sn?, Sn=v.
                size_t a = i;
                while (i < n && std::isdigit((unsigned char)s[i])) i++;
                cmd.args = s.substr(a, i - a);
                if (i < n && s[i] == '?') {
                    cmd.form = SimForm::Read;
                    i++;
                } else if (i < n && s[i] == '=') {
                    cmd.form = SimForm::Set;
                    a = ++i;
                    while (i < n && std::isdigit((unsigned char)s[i])) i++;
                    cmd.args += "=" + s.substr(a, i - a);
                }
            } else {
                // Basic commands take optional digits: "E0" is Set with args "0", "E" is Exec, and
                // "E?" is Read only when no digits came first.
                size_t a = i;
                while (i < n && std::isdigit((unsigned char)s[i])) i++;
                cmd.args = s.substr(a, i - a);
                cmd.form = cmd.args.empty() ? SimForm::Exec : SimForm::Set;
                if (i < n && s[i] == '?' && cmd.args.empty()) {
                    cmd.form = SimForm::Read;
                    i++;
                }
            }
        } else {
            // Any other character stops parsing: commands already run keep their effects, but the
            // line answers ERROR.
            r = SimResult::error();
            break;
        }
        // The command text as typed, with its prefix and arguments; runOne matches it against the
        // profile's canned replies.
        cmd.text = s.substr(start, i - start);
        r = runOne(cmd);
        if (r.kind == SimResult::Prompt) {
            prompting = true;
            inPrompt_ = true;
            std::string out = takeUnsolicited(1);
            if (!infos_.empty()) {
                out += verbose ? "\r\n" : "";
                for (auto &l : infos_) out += frameInfo(l);
            }
            // The prompt is CR LF "> " with no line end; slot-2 results stay queued until the
            // answer that follows the typed text.
            return out + "\r\n> ";
        }
        if (r.kind == SimResult::TakeOver) {
            // The handler's own lines follow as the host answers; commands
            // after it on the same line are not run.
            std::string out = takeUnsolicited(1);
            if (!infos_.empty()) {
                out += verbose ? "\r\n" : "";
                for (auto &l : infos_) out += frameInfo(l);
            }
            return out;
        }
        if (r.kind != SimResult::Ok) break;
    }
    std::string out = takeUnsolicited(1);
    if (!infos_.empty()) {
        out += verbose ? "\r\n" : "";
        for (auto &l : infos_) out += frameInfo(l);
    }
    return out + takeUnsolicited(2) + frameFinal(r);
}

SimResult SimEngine::runOne(const SimCmd &c) {
    // A canned reply for the exact upper-cased text wins over the command table. Its lines become
    // information lines, and a last line that reads as a final result sets the result, which is
    // otherwise OK.
    auto rep = profile.replies.find(SimProfile_upper(c.text));
    if (rep != profile.replies.end()) {
        SimResult r = SimResult::ok();
        const auto &lines = rep->second;
        size_t count = lines.size();
        if (count && isFinalText(lines.back(), r)) count--;
        for (size_t i = 0; i < count; i++) info(lines[i]);
        return r;
    }
    auto it = table_.find(c.name);
    // A name missing from the table answers a plain ERROR.
    if (it == table_.end()) return SimResult::error();
    return it->second(*this, c);
}

std::string SimEngine_profilePath(const SimEngine &e, const std::string &key) {
    std::string p = e.profile.get(key);
    // Empty values and absolute paths come back as they are; others are joined to "profile.dir"
    // when that is set.
    if (p.empty() || p[0] == '/') return p;
    const std::string &base = e.profile.get("profile.dir");
    return base.empty() ? p : base + "/" + p;
}
