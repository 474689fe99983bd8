// The Motorola "%PCTL" file commands of the simulated handset (DIR, GET, PUT,
// DEL) over the phone's file tree, each transfer run by lrzsz's sz or rz as a
// child process fed by the link. Stands on simengine and the OBEX family's file tree.
#include "sim/families/pctl/simpctl.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "sim/families/obex/simobex.h"

namespace {

const char *const kStateKey = "pctl";
// The ZFIN header in hex, as sz and rz send it.
const std::string kZfin("**\x18" "B08", 6);

// One transfer: the child, its scratch folder and how far its session got.
struct Transfer {
    SimPctlFaults faults;
    pid_t child = -1;
    int toChild = -1;
    bool put = false;
    std::string putPath, scratch;
    long relayed = 0;
    bool okSent = false;
    std::string tail;    // the last bytes the child sent, for headers across chunks
    bool sawFin = false; // the child sent ZFIN
    bool over = false;   // the session is over for the phone: what follows is AT again
    bool stored = false;

    ~Transfer() {
        finishChild();
        dropScratch();
    }
    // The child's exit status (-1 when it was killed or could not be told).
    int finishChild() {
        int status = -1;
        if (toChild >= 0) ::close(toChild);
        toChild = -1;
        if (child > 0) {
            // A child that has closed its output is about to exit; one that
            // hangs is not waited for long.
            int st = 0;
            for (int i = 0; i < 200; i++) {
                if (waitpid(child, &st, WNOHANG) == child) {
                    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                    child = -1;
                    break;
                }
                usleep(10000);
            }
            if (child > 0) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                child = -1;
            }
        }
        return status;
    }
    void dropScratch() {
        if (scratch.empty()) return;
        if (DIR *d = opendir(scratch.c_str())) {
            while (dirent *ent = readdir(d))
                if (strcmp(ent->d_name, ".") && strcmp(ent->d_name, ".."))
                    unlink((scratch + "/" + ent->d_name).c_str());
            closedir(d);
        }
        rmdir(scratch.c_str());
        scratch.clear();
    }
};

struct Pctl {
    enum Phase { Idle, WaitRz, Running, Draining } phase = Idle;
    SimPctlFaults faults; // as set; the one-shot ones go with the next transfer
    std::shared_ptr<Transfer> cur;

    // The faults for a transfer starting now; the one-shot ones are used up.
    SimPctlFaults take() {
        SimPctlFaults now = faults;
        faults = SimPctlFaults{};
        faults.okApart = now.okApart;
        faults.refuseOverwrite = now.refuseOverwrite;
        faults.echoAfterCut = now.echoAfterCut;
        return now;
    }
};

Pctl &pctlOf(SimEngine &e) {
    auto &slot = e.state[kStateKey];
    if (!slot) slot = std::make_shared<Pctl>();
    return *static_cast<Pctl *>(slot.get());
}

std::string lastComponent(const std::string &path) {
    size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string parentOf(const std::string &path) {
    size_t at = path.find_last_of('/');
    return at == std::string::npos || at == 0 ? "/" : path.substr(0, at);
}

std::shared_ptr<Transfer> newTransfer() {
    auto t = std::make_shared<Transfer>();
    char tmpl[] = "/tmp/handset-sim-pctl-XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) return nullptr;
    t->scratch = d;
    return t;
}

bool writeHostFile(const std::string &path, const std::string &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
    return (bool)f;
}

// The program runs in the scratch folder with one end of a socket pair as its
// standard input and output (a socket, so a child that died never raises
// SIGPIPE in the phone). The phone keeps the other end: returned, or -1.
int spawn(Transfer &t, const std::vector<std::string> &argv) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return -1;
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return -1;
    }
    if (pid == 0) {
        if (chdir(t.scratch.c_str()) != 0) _exit(126);
        dup2(sv[1], 0);
        dup2(sv[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        closefrom(3);
        execvp(args[0], args.data());
        _exit(127);
    }
    ::close(sv[1]);
    t.child = pid;
    t.toChild = dup(sv[0]);
    return sv[0];
}

// Host bytes for the child, whose socket the relay made non-blocking.
void feed(Transfer &t, const std::string &bytes) {
    size_t done = 0;
    while (t.toChild >= 0 && done < bytes.size()) {
        ssize_t n = send(t.toChild, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += (size_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd w = {t.toChild, POLLOUT, 0};
            if (poll(&w, 1, 2000) <= 0) return;
        } else {
            return; // the child is gone: what the host still sends is a leftover
        }
    }
}

std::string okText(SimEngine &e) { return e.verbose ? "\r\nOK\r\n" : "0\r"; }

// The phone mirrors its SIM entries as the files of "/PB" above 300, so the
// "AD" memory counts those files.
void syncSimMirror(SimEngine &e) {
    SimPbMemory *ad = e.profile.phonebook("AD");
    SimObex *o = SimObex_of(e);
    if (!ad || !o) return;
    ad->entries.clear();
    SimObexNode *pb = SimObex_find(*o, "/PB");
    if (!pb || !pb->dir) return;
    for (auto &k : pb->kids) {
        int n = atoi(k.first.c_str());
        if (k.second->dir || n <= 300 || !std::isdigit((unsigned char)k.first[0])) continue;
        SimPbEntry entry;
        entry.name = k.first;
        ad->entries[n - 300] = entry;
    }
}

// A received file goes into the tree once rz has it whole (it answers the
// sender's ZFIN only after closing it).
void store(SimEngine &e, Transfer &t) {
    SimObex *o = SimObex_of(e);
    if (t.stored || !o || t.faults.refuseOverwrite) return;
    t.stored = true;
    DIR *d = opendir(t.scratch.c_str());
    if (!d) return;
    while (dirent *ent = readdir(d)) {
        std::string path = t.scratch + "/" + ent->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::ifstream f(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        SimObex_writeFile(*o, t.putPath, data);
        break;
    }
    closedir(d);
    syncSimMirror(e);
}

// What the child sends passes here: the phone's "OK" in front of its first
// bytes, the faults of this transfer, and the watch for the session's end.
void filter(SimEngine &e, Transfer &t, std::string &chunk) {
    long start = t.relayed;
    t.relayed += (long)chunk.size();
    SimPctlFaults &f = t.faults;
    if (f.corruptAt >= start && f.corruptAt < t.relayed) chunk[(size_t)(f.corruptAt - start)] ^= 0x01;
    if (f.cutAt >= 0 && f.cutLen > 0) {
        long from = std::max(f.cutAt, start), to = std::min(f.cutAt + f.cutLen, t.relayed);
        if (from < to) chunk.erase((size_t)(from - start), (size_t)(to - from));
    }
    if (f.killAt >= start && f.killAt < t.relayed && t.child > 0) {
        chunk.resize((size_t)(f.killAt - start));
        kill(t.child, SIGKILL);
        f.killAt = -1;
    }
    std::string seen = t.tail + chunk;
    size_t fin = seen.find(kZfin);
    if (fin != std::string::npos) t.sawFin = true;
    if (t.sawFin && t.put) {
        store(e, t);
        t.over = true;
    }
    if (t.sawFin && !t.put && seen.find("OO", fin == std::string::npos ? 0 : fin) != std::string::npos) t.over = true;
    t.tail = seen.substr(seen.size() > 16 ? seen.size() - 16 : 0);
    if (!t.okSent) {
        t.okSent = true;
        chunk.insert(0, okText(e));
    }
}

// The child ended: the rest of its session is swallowed until the host
// speaks AT again (unless the phone already went back to AT).
void ended(SimEngine &e, const std::shared_ptr<Transfer> &t) {
    int status = t->finishChild();
    if (t->put && status == 0) store(e, *t);
    t->dropScratch();
    Pctl &p = pctlOf(e);
    if (p.cur == t) {
        if (p.phase == Pctl::Running) p.phase = Pctl::Draining;
        // Some phones drop back to command mode at once, echo on, and answer
        // (echo) whatever the host still sends.
        if (p.phase == Pctl::Draining && t->faults.echoAfterCut && !t->over) {
            p.phase = Pctl::Idle;
            e.echo = true;
        }
        p.cur.reset();
    }
}

bool startChild(SimEngine &e, Pctl &p, const std::vector<std::string> &argv) {
    std::shared_ptr<Transfer> t = p.cur;
    int fd = spawn(*t, argv);
    if (fd < 0) return false;
    p.phase = Pctl::Running;
    Transfer *raw = t.get();
    bool ok = e.output().relay(
        fd, [&e, raw](std::string &chunk) { filter(e, *raw, chunk); }, [&e, t] { ended(e, t); });
    if (!ok) {
        ::close(fd);
        ended(e, t);
    }
    return ok;
}

// 1 + the offset of the first "AT" (any case) in text, or 0.
size_t findAt(const std::string &text) {
    for (size_t i = 0; i + 1 < text.size(); i++)
        if (std::toupper((unsigned char)text[i]) == 'A' && std::toupper((unsigned char)text[i + 1]) == 'T')
            return i + 1;
    return 0;
}

// The link while a transfer owns it.
bool takeOver(SimEngine &e, std::string &in) {
    Pctl &p = pctlOf(e);
    switch (p.phase) {
    case Pctl::WaitRz: {
        size_t at = in.find("rz\r");
        if (at == std::string::npos) {
            // A host that gives up sends AT again.
            size_t cmd = findAt(in);
            if (!cmd) return true;
            in.erase(0, cmd - 1);
            p.phase = Pctl::Idle;
            p.cur.reset();
            return false;
        }
        in.erase(0, at + 3);
        Transfer &t = *p.cur;
        if (t.faults.refuseOverwrite) writeHostFile(t.scratch + "/" + lastComponent(t.putPath), "");
        t.okSent = true; // the OK went out with the PUT's answer
        if (!startChild(e, p, {"rz", "-q"})) {
            p.phase = Pctl::Idle;
            return false;
        }
        [[fallthrough]];
    }
    case Pctl::Running: {
        Transfer *t = p.cur.get();
        if (t && t->over) {
            // The session is over for the phone: its last bytes ("OO") are
            // the child's, a command ends the transfer.
            size_t cmd = findAt(in);
            feed(*t, in.substr(0, cmd ? cmd - 1 : in.size()));
            if (!cmd) {
                in.clear();
                return true;
            }
            in.erase(0, cmd - 1);
            p.phase = Pctl::Idle;
            return false;
        }
        if (t) feed(*t, in);
        in.clear();
        return true;
    }
    case Pctl::Idle:
        // Back in command mode: the line engine reads (and echoes) the rest.
        return false;
    default: {
        // Leftovers of the session (a cancel, a receiver's last headers) are no commands.
        size_t cmd = findAt(in);
        if (cmd) {
            in.erase(0, cmd - 1);
            p.phase = Pctl::Idle;
            return false;
        }
        // Keep a last "A" that may begin the next command.
        bool keepA = !in.empty() && std::toupper((unsigned char)in.back()) == 'A';
        in = keepA ? std::string(1, in.back()) : std::string();
        return true;
    }
    }
}

SimResult dir(SimEngine &e, SimObex &o, const std::string &path) {
    SimObexNode *n = SimObex_find(o, path);
    if (!n || !n->dir) return SimResult::error();
    for (auto &k : n->kids)
        e.info(k.first + (k.second->dir ? " | D" : " | F | " + std::to_string(k.second->data.size())));
    return SimResult::ok();
}

SimResult get(SimEngine &e, SimObex &o, Pctl &p, const std::string &path) {
    std::string data;
    if (!SimObex_readFile(o, path, data)) return SimResult::error();
    std::shared_ptr<Transfer> t = newTransfer();
    std::string name = lastComponent(path);
    if (!t || !writeHostFile(t->scratch + "/" + name, data)) return SimResult::error();
    t->faults = p.take();
    if (t->faults.okApart) {
        e.sendRaw(okText(e));
        t->okSent = true;
    }
    p.cur = t;
    if (!startChild(e, p, {"sz", "-q", name})) return SimResult::error();
    return e.takeOver(takeOver);
}

SimResult put(SimEngine &e, SimObex &o, Pctl &p, const std::string &path) {
    SimObexNode *d = SimObex_find(o, parentOf(path));
    std::string name = lastComponent(path);
    if (!d || !d->dir || name.empty()) {
        e.info("File does not exist");
        return SimResult::ok();
    }
    if (SimObexNode *n = SimObex_find(o, path); n && n->dir) return SimResult::error();
    std::shared_ptr<Transfer> t = newTransfer();
    if (!t) return SimResult::error();
    t->put = true;
    t->putPath = path;
    t->faults = p.take();
    // rz refuses to overwrite a file only when there is one to overwrite.
    t->faults.refuseOverwrite = t->faults.refuseOverwrite && SimObex_find(o, path);
    p.cur = t;
    p.phase = Pctl::WaitRz;
    e.sendRaw(okText(e));
    return e.takeOver(takeOver);
}

SimResult pctl(SimEngine &e, const SimCmd &c) {
    if (c.form == SimForm::Test) return SimResult::ok();
    if (c.form != SimForm::Set) return SimResult::error();
    SimObex *o = SimObex_of(e);
    if (!o) return SimResult::error();
    Pctl &p = pctlOf(e);
    std::string args = c.args;
    size_t sp = args.find(' ');
    std::string verb = args.substr(0, sp);
    for (char &ch : verb) ch = (char)std::toupper((unsigned char)ch);
    std::string path = sp == std::string::npos ? "" : args.substr(sp + 1);
    size_t b = path.find_first_not_of(' ');
    path = b == std::string::npos ? "" : path.substr(b);
    if (path.empty()) return SimResult::error();
    if (verb == "DIR") return dir(e, *o, path);
    if (verb == "GET") return get(e, *o, p, path);
    if (verb == "PUT") return put(e, *o, p, path);
    if (verb == "DEL") {
        if (!SimObex_removeFile(*o, path)) return SimResult::error();
        syncSimMirror(e);
        return SimResult::ok();
    }
    return SimResult::error();
}

const SimFamilyHost kHost = {nullptr, nullptr, nullptr, nullptr, nullptr, "pctl", SimPctl_control};

const SimFamilyKind kKinds[] = {{"pctl", {SimPctl_register}, &kHost}};

} // namespace

void SimPctl_register(SimEngine &e) {
    pctlOf(e);
    e.addCommand("%PCTL", pctl);
    syncSimMirror(e);
}

int SimPctl_control(SimEngine &e, const std::string &args, std::string &out) {
    Pctl &p = pctlOf(e);
    std::istringstream in(args);
    std::string verb;
    in >> verb;
    long a = 0, b = 0;
    if (verb == "okapart" && in >> a) return p.faults.okApart = a != 0, 0;
    if (verb == "corrupt" && in >> a) return p.faults.corruptAt = a, 0;
    if (verb == "cut" && in >> a >> b) return p.faults.cutAt = a, p.faults.cutLen = b, 0;
    if (verb == "kill" && in >> a) return p.faults.killAt = a, 0;
    if (verb == "refuse" && in >> a) return p.faults.refuseOverwrite = a != 0, 0;
    if (verb == "echo" && in >> a) return p.faults.echoAfterCut = a != 0, 0;
    if (verb == "state") {
        out = p.phase == Pctl::Idle && !p.cur ? "idle" : "busy";
        return 0;
    }
    return -1;
}

const SimFamily SimFamily_pctl = {"pctl", kKinds, (int)(sizeof kKinds / sizeof kKinds[0])};
