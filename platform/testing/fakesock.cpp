// The scripted test link: a queue of recv steps, reply rules fired by sends,
// fault switches and the record of every call. Stands on Sock and the clock.
#include "platform/testing/fakesock.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/qelerr.h"
#include "base/qelvos.h"

namespace {
// Data steps are used up piecemeal by recv; each of the other kinds is removed whole by the one
// recv that meets it.
enum class Step { Data, Timeout, End, Error };
struct RecvStep {
    Step kind;
    std::string data; // Data: bytes still to deliver
    int err = 0;
};
// trigger is searched for in sinceRule; when it is found, reply is queued as one Data chunk.
struct Rule {
    std::string trigger, reply;
};
} // namespace

// sock.impl points back here, so every slot function finds this state through fsOf.
struct FakeSock {
    Sock sock;
    std::deque<RecvStep> script;
    // FAKESOCK_IDLE_TIMEOUT is a marker that makes an empty script wait the receive time-out; any
    // other value is returned as it stands.
    int idle = FAKESOCK_IDLE_TIMEOUT;
    std::deque<Rule> rules;
    std::string sinceRule; // bytes sent since the last rule fired
    FakeSockOnSend onSend = nullptr;
    void *onSendCtx = nullptr;
    // One-shot: the send it fails also clears it; 0 means no fault.
    int failNextSend = 0;
    // 0 means no limit.
    int sendMax = 0;
    // Nonzero makes send and recv return it before touching the script or the record.
    int linkFault = 0;
    int connectResult = 0, disconnectResult = 0;
    std::string sent;
    std::vector<std::string> sends;
    std::vector<FakeSockOpt> optLog;
    std::map<std::pair<int, int>, int32_t> opts;
    std::map<std::pair<int, int>, int> optFaults;
    // Indexed by the FAKESOCK_OPEN..FAKESOCK_RECV enum, six slots.
    int calls[6] = {};
};

namespace {
FakeSock *fsOf(Sock *s) { return static_cast<FakeSock *>(s->impl); }

// Only counts: the FakeSock is not freed, so the test can still inspect a link the code under test
// has deleted.
void sDel(Sock *s) { fsOf(s)->calls[FAKESOCK_DEL]++; }
int sOpen(Sock *s, void *) {
    fsOf(s)->calls[FAKESOCK_OPEN]++;
    return 0;
}
int sConnect(Sock *s, int, int, int) {
    fsOf(s)->calls[FAKESOCK_CONNECT]++;
    return fsOf(s)->connectResult;
}
int sDisconnect(Sock *s) {
    fsOf(s)->calls[FAKESOCK_DISCONNECT]++;
    return fsOf(s)->disconnectResult;
}

// Waits the stored SOCKOPT_RXTIMEOUT, which reads as 0 when never set, and at least 1 ms so the
// clock always moves; with 3000 set, the clock advances 3000 ms before ERR_TIMEOUT is returned.
int timeOut(FakeSock *fs) {
    int32_t ms = 0;
    FakeSock_optValue(fs, SOCKOPT_LEVEL, SOCKOPT_RXTIMEOUT, &ms);
    QelVos_delay(ms > 0 ? ms : 1);
    return ERR_TIMEOUT;
}

int sRecv(Sock *s, void *buf, int size, int) {
    FakeSock *fs = fsOf(s);
    fs->calls[FAKESOCK_RECV]++;
    // A link fault holds back queued data without consuming it, so healing the link delivers it.
    if (fs->linkFault) return fs->linkFault;
    if (fs->script.empty()) return fs->idle == FAKESOCK_IDLE_TIMEOUT ? timeOut(fs) : fs->idle;
    RecvStep &st = fs->script.front();
    switch (st.kind) {
    // These steps are consumed before the size check, so even a recv with a zero size uses them
    // up.
    case Step::Timeout: fs->script.pop_front(); return timeOut(fs);
    case Step::End: fs->script.pop_front(); return 0;
    case Step::Error: {
        int e = st.err;
        fs->script.pop_front();
        return e;
    }
    case Step::Data: break;
    }
    // A bad size is refused before any byte is taken, and the chunk stays at the front.
    if (size <= 0) return ERR_ARG;
    // Only the front chunk is read, so chunks never merge: "OK\r\n" read with size 2 gives "OK",
    // and the next recv gives "\r\n" alone.
    int n = static_cast<int>(st.data.size()) < size ? static_cast<int>(st.data.size()) : size;
    memcpy(buf, st.data.data(), n);
    st.data.erase(0, n);
    if (st.data.empty()) fs->script.pop_front();
    return n;
}

// Only the front rule is tried, so rules fire strictly in order; one send may fire several rules
// when it holds their triggers in turn.
void fireRules(FakeSock *fs) {
    while (!fs->rules.empty()) {
        const Rule &r = fs->rules.front();
        size_t at = fs->sinceRule.find(r.trigger);
        if (at == std::string::npos) return;
        // Everything up to the end of the match is dropped, so a later rule's trigger sent before
        // this match can never fire that rule.
        fs->sinceRule.erase(0, at + r.trigger.size());
        // A rule with an empty reply is still used up.
        if (!r.reply.empty()) FakeSock_feed(fs, r.reply.data(), static_cast<int>(r.reply.size()));
        fs->rules.pop_front();
    }
}

// Order: count, link fault, one-shot failure (nothing recorded), argument check, sendMax cut,
// record, rules, then onSend, so rule replies queue ahead of anything the callback feeds.
int sSend(Sock *s, const void *data, int len, int) {
    FakeSock *fs = fsOf(s);
    fs->calls[FAKESOCK_SEND]++;
    if (fs->linkFault) return fs->linkFault;
    if (fs->failNextSend) {
        int e = fs->failNextSend;
        fs->failNextSend = 0;
        return e;
    }
    // len 0 is accepted and records an empty send.
    if (len < 0 || (len > 0 && !data)) return ERR_ARG;
    // With sendMax 2 and len 4, n is 2 and only the first two bytes are recorded.
    int n = fs->sendMax > 0 && len > fs->sendMax ? fs->sendMax : len;
    std::string bytes(static_cast<const char *>(data), n);
    fs->sent += bytes;
    fs->sends.push_back(bytes);
    fs->sinceRule += bytes;
    fireRules(fs);
    if (fs->onSend) fs->onSend(fs, reinterpret_cast<const uint8_t *>(bytes.data()), n, fs->onSendCtx);
    return n;
}

// A configured fault takes precedence over the argument check; every call is logged, and an option
// never set answers 0.
int sGetOpt(Sock *s, int level, int opt, void *val, int len) {
    FakeSock *fs = fsOf(s);
    FakeSockOpt rec{0, level, opt, 0, 0};
    auto fault = fs->optFaults.find({level, opt});
    if (fault != fs->optFaults.end()) {
        rec.result = fault->second;
    } else if (!val || len < 4) {
        rec.result = ERR_ARG;
    } else {
        FakeSock_optValue(fs, level, opt, &rec.value);
        memcpy(val, &rec.value, 4);
    }
    fs->optLog.push_back(rec);
    return rec.result;
}

int sSetOpt(Sock *s, int level, int opt, const void *val, int len) {
    FakeSock *fs = fsOf(s);
    FakeSockOpt rec{1, level, opt, 0, 0};
    // The attempted value is logged even when a fault refuses it; only a successful set stores it.
    if (val && len >= 4) memcpy(&rec.value, val, 4);
    auto fault = fs->optFaults.find({level, opt});
    if (fault != fs->optFaults.end())
        rec.result = fault->second;
    else if (!val || len < 4)
        rec.result = ERR_ARG;
    else
        fs->opts[{level, opt}] = rec.value;
    fs->optLog.push_back(rec);
    return rec.result;
}
} // namespace

FakeSock *FakeSock_new(void) {
    FakeSock *fs = new FakeSock();
    Sock &s = fs->sock;
    qel_sockTrapReserved(s);
    s.impl = fs;
    s.del = sDel;
    s.open = sOpen;
    s.connect = sConnect;
    s.disconnect = sDisconnect;
    s.send = sSend;
    s.recv = sRecv;
    s.getOpt = sGetOpt;
    s.setOpt = sSetOpt;
    return fs;
}

// Frees the Sock too, so the pointer from FakeSock_sock is dead after this.
void FakeSock_delete(FakeSock *fs) { delete fs; }
Sock *FakeSock_sock(FakeSock *fs) { return &fs->sock; }
FakeSock *FakeSock_fromSock(Sock *s) { return s ? fsOf(s) : nullptr; }

// Nothing is queued for empty input: an empty Data chunk would make recv return 0, which reads as
// end of stream.
void FakeSock_feed(FakeSock *fs, const void *data, int n) {
    if (n <= 0 || !data) return;
    fs->script.push_back({Step::Data, std::string(static_cast<const char *>(data), n)});
}

void FakeSock_feedText(FakeSock *fs, const char *text) {
    if (text) FakeSock_feed(fs, text, static_cast<int>(strlen(text)));
}

// chunk <= 0 queues the text as one chunk; "abcde" with chunk 2 queues "ab", "cd" and "e".
void FakeSock_feedSplit(FakeSock *fs, const char *text, int chunk) {
    if (!text) return;
    int n = static_cast<int>(strlen(text));
    if (chunk <= 0) chunk = n;
    for (int i = 0; i < n; i += chunk) FakeSock_feed(fs, text + i, n - i < chunk ? n - i : chunk);
}

void FakeSock_feedTimeout(FakeSock *fs) { fs->script.push_back({Step::Timeout, {}}); }
void FakeSock_feedEnd(FakeSock *fs) { fs->script.push_back({Step::End, {}}); }
void FakeSock_feedError(FakeSock *fs, int err) { fs->script.push_back({Step::Error, {}, err}); }
// Counts steps, not bytes; a partly read chunk counts as one.
int FakeSock_pending(FakeSock *fs) { return static_cast<int>(fs->script.size()); }
void FakeSock_setIdle(FakeSock *fs, int result) { fs->idle = result; }

// Rules are checked at once against the bytes already sent, so a rule added after its trigger went
// out still fires.
void FakeSock_replyTo(FakeSock *fs, const char *trigger, const char *reply) {
    fs->rules.push_back({trigger ? trigger : "", reply ? reply : ""});
    fireRules(fs);
}

int FakeSock_rulesLeft(FakeSock *fs) { return static_cast<int>(fs->rules.size()); }

void FakeSock_onSend(FakeSock *fs, FakeSockOnSend cb, void *ctx) {
    fs->onSend = cb;
    fs->onSendCtx = ctx;
}

void FakeSock_failSend(FakeSock *fs, int err) { fs->failNextSend = err; }
void FakeSock_setSendMax(FakeSock *fs, int max) { fs->sendMax = max; }
void FakeSock_setLinkFault(FakeSock *fs, int err) { fs->linkFault = err; }
void FakeSock_setConnectResult(FakeSock *fs, int result) { fs->connectResult = result; }
void FakeSock_setDisconnectResult(FakeSock *fs, int result) { fs->disconnectResult = result; }

// The pointer is into the string, which a later send may reallocate.
const uint8_t *FakeSock_sent(FakeSock *fs, int *len) {
    if (len) *len = static_cast<int>(fs->sent.size());
    return reinterpret_cast<const uint8_t *>(fs->sent.c_str());
}

const char *FakeSock_sentText(FakeSock *fs) { return fs->sent.c_str(); }

const uint8_t *FakeSock_sendAt(FakeSock *fs, int i, int *len) {
    if (i < 0 || i >= static_cast<int>(fs->sends.size())) return nullptr;
    if (len) *len = static_cast<int>(fs->sends[i].size());
    return reinterpret_cast<const uint8_t *>(fs->sends[i].c_str());
}

int FakeSock_sendCount(FakeSock *fs) { return static_cast<int>(fs->sends.size()); }

void FakeSock_clearSent(FakeSock *fs) {
    fs->sent.clear();
    fs->sends.clear();
}

int FakeSock_optCount(FakeSock *fs) { return static_cast<int>(fs->optLog.size()); }

const FakeSockOpt *FakeSock_optAt(FakeSock *fs, int i) {
    return i < 0 || i >= static_cast<int>(fs->optLog.size()) ? nullptr : &fs->optLog[i];
}

void FakeSock_clearOpts(FakeSock *fs) { fs->optLog.clear(); }

// Returns 1 for an option set or preset, even one whose value is 0.
int FakeSock_optValue(FakeSock *fs, int level, int opt, int32_t *value) {
    auto it = fs->opts.find({level, opt});
    if (value) *value = it == fs->opts.end() ? 0 : it->second;
    return it == fs->opts.end() ? 0 : 1;
}

void FakeSock_presetOpt(FakeSock *fs, int level, int opt, int32_t value) { fs->opts[{level, opt}] = value; }

void FakeSock_failOpt(FakeSock *fs, int level, int opt, int err) {
    if (err)
        fs->optFaults[{level, opt}] = err;
    else
        fs->optFaults.erase({level, opt});
}

// Out-of-range indices answer 0.
int FakeSock_calls(FakeSock *fs, int which) { return which >= 0 && which < 6 ? fs->calls[which] : 0; }
