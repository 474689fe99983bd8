// What the simulated PIM servers share: the wall clock as an automation
// date, the call log with its fault injection, the in-process class
// registrations of live servers and a server's life. Stands on the
// automation stand-in, the database layer and the C library's clock.
#include "sim/pim/simcore.h"

#include <signal.h>
#include <time.h>

#include <map>
#include <mutex>
#include <string>

#include "base/qelerr.h"

// Converts local calendar fields with the shifted-year civil-date method: January and February
// count as months 10 and 11 of the previous year, so a leap day ends the shifted year; m=1 gives
// doy=(153*10+2)/5=306 plus the day. Subtracting 399 floors era for negative years, and the time
// of day is added as a fraction, so 12:00:00 adds 0.5.
double PimSim_localNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t t = ts.tv_sec;
    struct tm lt;
    localtime_r(&t, &lt);
    // Local calendar fields as days since 1899-12-30.
    int y = lt.tm_year + 1900, m = lt.tm_mon + 1, d = lt.tm_mday;
    y -= m <= 2;
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    double days = era * 146097.0 + doe - 719468 + 25569;
    return days + (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec + ts.tv_nsec / 1e9) / 86400.0;
}

// killNext_ is checked before logging, so the call that raises SIGKILL is never recorded. With
// KillAfter(c, id, k, 2), two matching calls count down to 0 and set killNext_, and the next call
// of any member kills the process.
QelHr PimSimCalls::Record(int cls, int32_t id, int kind) {
    if (killNext_) raise(SIGKILL);
    calls_.push_back(PimSimCall{cls, id, kind});
    if (killCountdown_ > 0 && killCall_.cls == cls && killCall_.id == id && killCall_.kind == kind &&
        --killCountdown_ == 0)
        killNext_ = true;
    // Each matching fault is counted down; the first to reach 0 is removed and its code returned,
    // and the scan stops there, so faults later in the list for that member are not counted on
    // this call. Fail(..., 3, hr) lets two calls through and fails the third.
    for (size_t i = 0; i < faults_.size(); ++i) {
        Fault &f = faults_[i];
        if (f.call.cls != cls || f.call.id != id || f.call.kind != kind) continue;
        if (--f.countdown == 0) {
            QelHr hr = f.hr;
            faults_.erase(faults_.begin() + (long)i);
            return hr;
        }
    }
    return QEL_S_OK;
}

void PimSimCalls::Fail(int cls, int32_t id, int kind, int nth, QelHr hr) {
    // nth below 1 is raised to 1, meaning the next call.
    faults_.push_back(Fault{PimSimCall{cls, id, kind}, nth < 1 ? 1 : nth, hr});
}

void PimSimCalls::KillAfter(int cls, int32_t id, int kind, int nth) {
    killCall_ = PimSimCall{cls, id, kind};
    killCountdown_ = nth < 1 ? 1 : nth;
    // A new kill replaces any armed one and clears a pending one.
    killNext_ = false;
}

int PimSimCalls::Count(int cls, int32_t id, int kind) const {
    int n = 0;
    for (const PimSimCall &c : calls_) n += c.cls == cls && c.id == id && c.kind == kind;
    return n;
}

namespace {

struct Registered {
    void *server;
    void (*release)(void *);
};
std::mutex g_lock;
std::map<std::string, Registered> g_inProcess;

} // namespace

void PimSim_registerInProcess(const char *progId, void *server, QelAutoFactory factory, const char *store,
                              void (*addRef)(void *), void (*release)(void *)) {
    // The new reference is taken before the old one is dropped, so registering the same server
    // again never lets its count reach zero; the old one is released outside the lock, as release
    // can end a server.
    addRef(server);
    Registered old{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> g(g_lock);
        Registered &slot = g_inProcess[progId];
        old = slot;
        slot = Registered{server, release};
    }
    QelAuto_registerClass(progId, factory, server, store);
    if (old.server) old.release(old.server);
}

void PimSim_revokeInProcess(const char *progId) {
    QelAuto_revokeClass(progId);
    Registered old{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_inProcess.find(progId);
        // Revoking a progId not held here returns without releasing anything.
        if (it == g_inProcess.end()) return;
        old = it->second;
        g_inProcess.erase(it);
    }
    old.release(old.server);
}

namespace {

std::mutex g_liveLock;
std::map<std::string, PimSimCore *> g_live; // file-backed servers by kind and path

QelHr inProcessFactory(void *user, const char *, const char *, QelDisp **out) {
    // user is the PimSim that RegisterInProcess passed as server.
    return static_cast<PimSim *>(user)->Create(out);
}

} // namespace

void PimSim_release(PimSimCore *core) {
    std::unique_lock<std::mutex> g(g_liveLock);
    // The core leaves g_live while the lock is held, so a concurrent Open of the same path cannot
    // hand out a core about to be deleted; facade and core are deleted after unlocking.
    if (--core->refs > 0) return;
    if (!core->liveKey.empty()) g_live.erase(core->liveKey);
    g.unlock();
    delete core->facade;
    delete core;
}

PimSim *PimSim::Open(const char *kind, const std::string &path, PimSim *(*make)()) {
    std::unique_lock<std::mutex> g(g_liveLock);
    // Only file-backed servers get a "kind:path" key; every Open with an empty path makes a fresh
    // in-memory server.
    std::string key = path.empty() ? "" : std::string(kind) + ":" + path;
    if (!key.empty()) {
        auto it = g_live.find(key);
        if (it != g_live.end()) {
            ++it->second->refs;
            return it->second->facade;
        }
    }
    // The lock is held across make and load, so two Opens of one path load the file once; on
    // failure facade and core are both deleted, as nothing else references them yet.
    PimSim *sim = make();
    PimSimCore *core = sim->core_;
    core->path = path;
    if (path.empty()) {
        core->defaults();
    } else if (core->db.open(path, QELDB_CREATE) != ERR_OK || !core->load()) {
        delete sim;
        delete core;
        return nullptr;
    }
    core->facade = sim;
    core->liveKey = key;
    if (!key.empty()) g_live[key] = core;
    return sim;
}

void PimSim::AddRef() {
    std::lock_guard<std::mutex> g(g_liveLock);
    ++core_->refs;
}

void PimSim::Release() { PimSim_release(core_); }

QelHr PimSim::Create(QelDisp **out) {
    if (!out) return QEL_E_POINTER;
    *out = nullptr;
    // An armed creation fault is one-shot: it is cleared as it is returned.
    if (core_->createFault != QEL_S_OK) {
        QelHr hr = core_->createFault;
        core_->createFault = QEL_S_OK;
        return hr;
    }
    *out = NewTop();
    return QEL_S_OK;
}

void PimSim::RegisterInProcess(const char *progId) {
    PimSim_registerInProcess(
        progId, this, inProcessFactory, core_->path.c_str(), [](void *p) { static_cast<PimSim *>(p)->AddRef(); },
        [](void *p) { static_cast<PimSim *>(p)->Release(); });
}

void PimSim::RevokeInProcess(const char *progId) { PimSim_revokeInProcess(progId); }

void PimSim::SetClock(double oleDate) {
    core_->wallClock = false;
    core_->clock = oleDate;
}
// Seconds become days, so 3600 adds 1/24; the test clock changes even under the wall clock, where
// Now ignores it.
void PimSim::AdvanceClock(double seconds) { core_->clock += seconds / 86400.0; }
void PimSim::UseWallClock() { core_->wallClock = true; }
double PimSim::Now() const { return core_->now(); }

void PimSim::FailCall(int cls, int32_t id, int kind, int nth, QelHr hr) { core_->calls.Fail(cls, id, kind, nth, hr); }

void PimSim::KillAfterCall(int cls, int32_t id, int kind, int nth) { core_->calls.KillAfter(cls, id, kind, nth); }
void PimSim::FailCreate(QelHr hr) { core_->createFault = hr; }

void PimSim::AnswerCount(int nth, int32_t n) {
    core_->countDue = nth;
    core_->countAnswer = n;
}
const std::vector<PimSimCall> &PimSim::Calls() const { return core_->calls.Calls(); }
void PimSim::ClearCalls() { core_->calls.Clear(); }
int PimSim::CountCalls(int cls, int32_t id, int kind) const { return core_->calls.Count(cls, id, kind); }

QelHr PimSim_serve(PimSim *(*open)(const std::string &store), const char *store, QelDisp **out) {
    if (!out) return QEL_E_POINTER;
    *out = nullptr;
    // open hands back the server with one reference, dropped after Create; the top object holds
    // its own reference of the server, keeping it alive while that object lives.
    PimSim *sim = open(store ? store : "");
    if (!sim) return QEL_E_FAIL;
    QelHr hr = sim->Create(out);
    sim->Release();
    return hr;
}
