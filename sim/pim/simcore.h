// What the simulated PIM servers share: the wall clock as an automation
// date, the call log with its fault injection, and the in-process class
// registrations of live servers. Stands on the automation stand-in and the C
// library's clock.
#pragma once
#include <stdint.h>

#include <vector>

#include "platform/qelauto.h"

// The local date and time as days since 1899-12-30, the time of day as fraction.
double PimSim_localNow();

// One member call as a server saw it.
struct PimSimCall {
    int cls;
    int32_t id;
    int kind;
};

// Every call a server answers, and the faults armed for later calls.
class PimSimCalls {
public:
    // Logs the call; the code of a fault armed for it that is due now, else S_OK.
    QelHr Record(int cls, int32_t id, int kind);
    // The nth call from now (1 = the next) of that member fails with hr.
    void Fail(int cls, int32_t id, int kind, int nth, QelHr hr);
    const std::vector<PimSimCall> &Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    int Count(int cls, int32_t id, int kind) const;

private:
    struct Fault {
        PimSimCall call;
        int countdown;
        QelHr hr;
    };
    std::vector<PimSimCall> calls_;
    std::vector<Fault> faults_;
};

// Registers a live server in-process under progId: the registration holds
// one reference (addRef now, release when replaced or revoked).
void PimSim_registerInProcess(const char *progId, void *server, QelAutoFactory factory, const char *store,
                              void (*addRef)(void *), void (*release)(void *));
void PimSim_revokeInProcess(const char *progId);
