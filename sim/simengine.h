// The simulated handset's AT line engine: reads command lines, echoes them,
// runs them through a command table and frames answers as phones do. Standard library only.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/simprofile.h"

// Where the engine's bytes go; the transport paces them and may hang up.
class SimOutput {
public:
    virtual ~SimOutput() = default;
    virtual void write(const std::string &bytes) = 0;
    virtual void pause(int ms) = 0;
    virtual void hangup() = 0;
    // The line speed changes (a phone switching to a binary mode): a paced
    // transport paces at the new speed. The previous speed (0: not paced).
    virtual int speed(int) { return 0; }
    // Everything a helper process writes to fd goes to the host as it comes
    // (paced as the transport's own bytes), each chunk through filter first
    // (it may change or drop bytes); once fd ends it is closed and ended() is
    // called. Runs with the engine's lock held, like the engine's own output.
    // A relay still running is ended first (its ended() called). false when
    // the transport cannot watch a descriptor.
    using Filter = std::function<void(std::string &chunk)>;
    virtual bool relay(int fd, Filter filter, std::function<void()> ended) { return false; }
    // A phone that sends on its own, host or not (stray bytes on an idle
    // line): tick runs every ms milliseconds, with the engine's lock held like
    // its own output, until it returns false, another call replaces it (ms 0:
    // none) or the link closes. false when the transport keeps no time.
    virtual bool every(int ms, std::function<bool()> tick) { return false; }
    // Bytes sent that the host has not read yet (a phone on a cable with
    // hardware flow control holds back while they pile up); -1: not known.
    virtual long unread() { return -1; }
};

// The four shapes of an AT command: "+X", "+X?", "+X=?", "+X=args".
enum class SimForm { Exec, Read, Test, Set };

struct SimCmd {
    std::string name; // upper case, e.g. "+CGMI", "E", "&F"
    SimForm form = SimForm::Exec;
    std::string args; // text after '=' (basic commands: the digits)
    std::string text; // the whole command as sent, without "AT"
};

struct SimResult {
    enum Kind { Ok, Error, Cme, Cms, Prompt, NoAnswer, TakeOver } kind = Ok;
    int code = 0;
    static SimResult ok() { return {Ok, 0}; }
    static SimResult error() { return {Error, 0}; }
    static SimResult cme(int n) { return {Cme, n}; }
    static SimResult cms(int n) { return {Cms, n}; }
};

// Standard error numbers of 3GPP TS 27.007 (+CME) and 27.005 (+CMS).
enum {
    CME_NOT_ALLOWED = 3,
    CME_NOT_SUPPORTED = 4,
    CME_MEMORY_FULL = 20,
    CME_INVALID_INDEX = 21,
    CME_NOT_FOUND = 22,
    CME_TEXT_TOO_LONG = 24,
    CME_INVALID_CHARS = 25,
    CME_NUMBER_TOO_LONG = 26,
    CME_INVALID_DIAL_CHARS = 27,
    CMS_OP_NOT_ALLOWED = 302,
    CMS_OP_NOT_SUPPORTED = 303,
    CMS_INVALID_PDU_MODE = 304,
    CMS_INVALID_TEXT_MODE = 305,
    CMS_MEMORY_FAILURE = 320,
    CMS_INVALID_INDEX = 321,
    CMS_MEMORY_FULL = 322,
    CMS_SMSC_UNKNOWN = 330,
};

// Faults the engine plays on request.
struct SimFaults {
    int silent = 0;      // > 0: the next n command lines get neither echo nor answer; < 0: all
    int closeAfter = -1; // >= 0: hang up after answering that many more command lines (0: at the next)
    int loneCr = 0;      // a lone CR before each of the next n answers
    int garbage = 0;     // a junk line (control bytes, no line end) before each of the next n answers
    int latencyMs = 0;   // before every answer
    std::map<std::string, int> cmdLatencyMs; // command prefix (upper case, no "AT") -> extra ms
    struct Override {
        std::string raw; // sent as it stands instead of the answer (no framing added)
        int times;       // < 0: for ever
    };
    std::map<std::string, Override> overrides; // command prefix -> answer
};

class SimEngine;
using SimHandler = std::function<SimResult(SimEngine &, const SimCmd &)>;
// Called with the text typed after a "> " prompt; cancelled when ESC ended it.
using SimPromptDone = std::function<SimResult(SimEngine &, const std::string &data, bool cancelled)>;
// A command that goes on after its first lines (file transfers, listings that
// wait for the host's handshake): it gets every byte from the host, takes what
// it uses off the front of `in`, and returns false once it has sent its final
// result; bytes it left are then read as command lines again.
using SimTakeOver = std::function<bool(SimEngine &, std::string &in)>;

class SimEngine {
public:
    SimEngine(SimProfile profile, SimOutput &out);

    // Bytes from the host.
    void input(const char *data, size_t n);
    // An unsolicited result (lines separated by '\n'): when 0 at once, 1 inside the
    // next answer before its information lines, 2 inside it just before its final
    // result, 3 right after the answer being built (at once when none is).
    void unsolicited(const std::string &lines, int when);

    void addCommand(const std::string &name, SimHandler fn);
    // For handlers: one information line of the answer being built.
    void info(const std::string &line);
    // For handlers: the answer continues after a "> " prompt; return SimResult::Prompt.
    SimResult prompt(SimPromptDone done);
    // For handlers: the link belongs to fn from now on (the information lines
    // given so far go out first, without a final result); return SimResult::TakeOver.
    SimResult takeOver(SimTakeOver fn);
    // For take-over handlers: raw bytes, an information line framed as the
    // answer's lines are, and the final result that ends the answer.
    void sendRaw(const std::string &bytes);
    void sendInfo(const std::string &line);
    void sendFinal(const SimResult &r);
    // ATZ / AT&F: echo, verbose, error mode and settings back to the profile's.
    void reset();
    // The line dropped (the host closed and reopened the port): a half-typed
    // command, a prompt or a transfer that had taken the link are gone.
    void lineDropped();
    // The transport, for modules that pace, pause or hang up themselves.
    SimOutput &output() { return out_; }
    // A command's transfer has the link: bytes from the host are its data, not command lines.
    bool takenOver() const { return (bool)takeOver_; }

    SimProfile profile;
    SimFaults faults;
    // Every command line as received, and the text typed after each "> " prompt.
    std::vector<std::string> received;
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    int cmee = 0;
    // Current memories: phonebook, and message storages for reading, writing, receiving.
    std::string pbMem = "SM";
    std::string smsMem[3] = {"SM", "SM", "SM"};

    // What the command modules keep between commands (file trees, media
    // slots), by module name; it outlives ATZ.
    std::map<std::string, std::shared_ptr<void>> state;

    static const size_t kMaxLine = 4096;

private:
    void runLine(const std::string &raw);
    std::string execute(const std::string &cmds, bool &prompting);
    SimResult runOne(const SimCmd &c);
    std::string frameInfo(const std::string &line) const;
    std::string frameFinal(const SimResult &r) const;
    std::string takeUnsolicited(int when);
    void finishAnswer();

    SimOutput &out_;
    SimProfile initial_;
    std::map<std::string, SimHandler> table_;
    std::vector<std::string> infos_;
    std::vector<std::pair<int, std::string>> pendingUnsol_;
    std::string line_;
    bool overflow_ = false;
    SimPromptDone promptDone_;
    SimTakeOver takeOver_;
    std::string takeBuf_;
    bool inPrompt_ = false;
    bool answering_ = false;
    std::string promptData_;
};

// Frames one unsolicited result (lines separated by '\n') as a phone sends it.
std::string SimEngine_frameUnsolicited(const std::string &lines);

// A folder named in the profile: absolute, or relative to the profile file.
std::string SimEngine_profilePath(const SimEngine &e, const std::string &key);
