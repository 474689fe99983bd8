// What the simulated PIM servers share: the wall clock as an automation
// date, the call log with its fault injection, and the in-process class
// registrations of live servers. Stands on the automation stand-in and the C
// library's clock.
#include "sim/pim/simcore.h"

#include <time.h>

#include <map>
#include <mutex>
#include <string>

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

QelHr PimSimCalls::Record(int cls, int32_t id, int kind) {
    calls_.push_back(PimSimCall{cls, id, kind});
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
    faults_.push_back(Fault{PimSimCall{cls, id, kind}, nth < 1 ? 1 : nth, hr});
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
        if (it == g_inProcess.end()) return;
        old = it->second;
        g_inProcess.erase(it);
    }
    old.release(old.server);
}
