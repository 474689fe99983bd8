// PhoneStack: a host's way to a phone's record stores for tests and
// benchmarks: the simulated handset on a socket pair as the serial cable,
// GsmAtBase's connect, and a handset plug-in loaded by name from the
// plug-in folder and initialised on the connection, or, for a plain GSM
// phone, GsmAtBase's own phonebook and phone-information objects. Stands on
// the connection entry points, the plug-in contract, GsmAtBase's objects and
// the simulated handset.
#pragma once
#include <string>

#include "msoth/msdefs.h"
#include "msoth/msitf.h"
#include "msoth/msplug.h"
#include "sim/handsetsim.h"

struct OthPb;
struct SyncClt;
struct OthInfo;

class PhoneStack {
public:
    // plugin: the library's name ("SamsungE700"), looked up in dir; an empty
    // name serves interfaces 12 and 15 from GsmAtBase's own objects.
    PhoneStack(HandsetSim *sim, const std::string &dir, const std::string &plugin);
    // The same over serial port COMn as the product opens it (the device the
    // working folder's "ini\\set.ini" names in [ports]: a pty that the
    // simulated handset serves from another process): each connect opens it
    // anew.
    PhoneStack(int comPort, const std::string &dir, const std::string &plugin);
    ~PhoneStack();
    PhoneStack(const PhoneStack &) = delete;
    PhoneStack &operator=(const PhoneStack &) = delete;

    bool loaded() const { return lib_ != nullptr || plain_; }
    const std::string &loadError() const { return loadError_; }

    // Plugs the cable in anew, connects, identifies and initialises the
    // plug-in: 0 or the failing step's code.
    int connect();
    // Cleans the plug-in up and disconnects (also after a lost link).
    void disconnect();
    bool connected() const { return mng_ != nullptr; }
    const MsId &id() const { return id_; }

    // A numbered interface of the plug-in, NULL when it has none.
    void *itf(int type);
    MsRecItf *store(int type) { return static_cast<MsRecItf *>(itf(type)); }
    // The phone-side sync client over a store of the connected phone, the
    // phone's identity as its device; each memory (mem) is a data source of
    // its own. NULL when the client could not be made.
    SyncClt *client(MsRecItf *store, const char *mem);

private:
    static Sock *serial(void *ctx, int port, int baud);
    HandsetSim *sim_ = nullptr;
    std::string com_ = "COM1";
    void *lib_ = nullptr;
    std::string loadError_;
    MsPlugInitFn init_ = nullptr;
    MsPlugGetItfFn getItf_ = nullptr;
    MsPlugCleanupFn cleanup_ = nullptr;
    MsMng *mng_ = nullptr;
    bool inited_ = false;
    bool plain_ = false;
    struct OthPb *pb_ = nullptr;
    struct OthInfo *info_ = nullptr;
    MsId id_{};
};
