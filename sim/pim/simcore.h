// What the simulated PIM servers share: the wall clock as an automation
// date, the call log with its fault injection, the in-process class
// registrations of live servers, and a server's life (references, one live
// server per file, the top object's creation, the test clock). Stands on the
// automation stand-in, the database layer and the C library's clock.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/db/qeldb.h"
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
    // Once the nth call from now of that member has been answered, the next
    // call of any member ends the process with SIGKILL: a host killed right
    // after the server wrote what that member wrote (the server runs inside
    // the host, its file keeps what was saved).
    void KillAfter(int cls, int32_t id, int kind, int nth);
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
    PimSimCall killCall_{};
    int killCountdown_ = 0; // 0: no kill armed
    bool killNext_ = false;
};

// Registers a live server in-process under progId: the registration holds
// one reference (addRef now, release when replaced or revoked).
void PimSim_registerInProcess(const char *progId, void *server, QelAutoFactory factory, const char *store,
                              void (*addRef)(void *), void (*release)(void *));
void PimSim_revokeInProcess(const char *progId);

class PimSim;

// What every simulated server's state holds besides its own data.
struct PimSimCore {
    int refs = 1;        // the server's own and its live objects'
    std::string path;    // its file, "" in memory
    std::string liveKey; // where the live servers keep it, "" for none
    QelDb db;
    bool wallClock = true;
    double clock = 0; // the test clock while wallClock is false
    PimSimCalls calls;
    QelHr createFault = QEL_S_OK;
    int countDue = 0; // the countDue-th collection Count from now answers countAnswer
    int32_t countAnswer = 0;
    PimSim *facade = nullptr;
    virtual ~PimSimCore() = default;
    // The server's data read from its open file: false when the file holds no store.
    virtual bool load() = 0;
    // The data of a new server in memory.
    virtual void defaults() = 0;
    double now() const { return wallClock ? PimSim_localNow() : clock; }
    // A collection's Count: the armed answer when it is due, else the true number.
    int32_t count(size_t real) {
        if (countDue <= 0 || --countDue > 0) return (int32_t)real;
        return countAnswer;
    }
};

// One reference of a server dropped; the last one ends it (and its facade).
void PimSim_release(PimSimCore *core);

// What a test holds of a simulated server: references, the top object,
// in-process registration, the clock and the call log.
class PimSim {
public:
    using Call = PimSimCall;

    void AddRef();
    void Release();

    // The server's top object (a session, an application) with one reference
    // for the caller, unless FailCreate armed a fault for it.
    QelHr Create(QelDisp **out);
    // Registers this server in-process under progId (a reference is held
    // until RevokeInProcess).
    void RegisterInProcess(const char *progId);
    static void RevokeInProcess(const char *progId);

    // ---- clock: the modification time of every save ----
    void SetClock(double oleDate); // a test clock with fractions of a second
    void AdvanceClock(double seconds);
    void UseWallClock();
    double Now() const;

    // ---- faults and calls ----
    // The nth call from now (1 = the next) of that member fails with hr.
    void FailCall(int cls, int32_t id, int kind, int nth, QelHr hr);
    // The process is killed at the first call after the nth call from now of that member.
    void KillAfterCall(int cls, int32_t id, int kind, int nth);
    // The next creation of the top object fails with hr.
    void FailCreate(QelHr hr);
    // The nth Count of an item collection from now (1 = the next) answers n,
    // however many items it holds.
    void AnswerCount(int nth, int32_t n);
    const std::vector<Call> &Calls() const;
    void ClearCalls();
    int CountCalls(int cls, int32_t id, int kind) const;

protected:
    explicit PimSim(PimSimCore *core) : core_(core) {}
    virtual ~PimSim() = default;
    // A new top object with one reference.
    virtual QelDisp *NewTop() = 0;
    // The live server of this kind for path with one more reference, or a
    // new one from make (a facade over an empty core) loaded from the file,
    // kept live, or filled with the defaults in memory for an empty path.
    // NULL when the file cannot be opened or read.
    static PimSim *Open(const char *kind, const std::string &path, PimSim *(*make)());

private:
    friend void PimSim_release(PimSimCore *core);
    PimSimCore *core_;
};

// A server library's entry point: the server of the store file (memory when
// none) hands out its top object.
QelHr PimSim_serve(PimSim *(*open)(const std::string &store), const char *store, QelDisp **out);

// A dispatch object of a simulated server: its block, its references and its
// class; while it lives it holds one reference of its server (Core). O
// derives from it and adds its own state; invoke answers its members.
template <class O, class Core> struct PimSimObj {
    using Invoke = QelHr (*)(QelDisp *d, int32_t id, int kind, const QelVariant *args, int argc, QelVariant *res);
    QelDisp disp;
    int refs = 1;
    int cls = 0;
    Core *sim = nullptr;

    // A new object of class cls with one reference for the caller.
    static O *make(Core *core, int cls, Invoke invoke) {
        O *o = new O;
        o->cls = cls;
        o->sim = core;
        ++core->refs;
        QelDisp_init(&o->disp, o, addRef, release, invoke);
        return o;
    }
    // The object as a call's result, which takes over the caller's reference.
    static QelHr give(QelVariant *res, O *o) {
        QelVariant_setDisp(res, &o->disp);
        o->disp.release(&o->disp);
        return QEL_S_OK;
    }

private:
    static uint32_t addRef(QelDisp *d) { return (uint32_t)++ static_cast<O *>(d->impl)->refs; }
    static uint32_t release(QelDisp *d) {
        O *o = static_cast<O *>(d->impl);
        int n = --o->refs;
        if (n == 0) {
            Core *core = o->sim;
            delete o;
            PimSim_release(core);
        }
        return (uint32_t)n;
    }
};
