// PhoneStack: the simulated handset reached the way a host reaches a phone.
// Stands on the connection entry points, the plug-in contract and the simulated handset.
#include "sync/phoneclient/testing/phonestack.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "base/qelerr.h"
#include "gsmat/msmng.h"
#include "gsmat/othinfo.h"
#include "gsmat/othpb.h"
#include "platform/qel232.h"
#include "sync/phoneclient/qelsyncclt.h"

// An empty plugin name selects plain mode with no library loaded. RTLD_NOW makes unresolved
// symbols fail at load rather than at first use. All three entry points are required, and
// otherwise the library is closed again so that loaded() is false and loadError says why.
PhoneStack::PhoneStack(HandsetSim *sim, const std::string &dir, const std::string &plugin) : sim_(sim) {
    if (plugin.empty()) {
        plain_ = true;
        return;
    }
    const std::string path = dir + "/lib" + plugin + ".so";
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib_) {
        const char *e = dlerror();
        loadError_ = e ? e : path;
        return;
    }
    init_ = reinterpret_cast<MsPlugInitFn>(dlsym(lib_, "MsPlug_init"));
    getItf_ = reinterpret_cast<MsPlugGetItfFn>(dlsym(lib_, "MsPlug_getItf"));
    cleanup_ = reinterpret_cast<MsPlugCleanupFn>(dlsym(lib_, "MsPlug_cleanup"));
    if (!init_ || !getItf_ || !cleanup_) {
        loadError_ = "missing entry points in " + path;
        dlclose(lib_);
        lib_ = nullptr;
    }
}

// disconnect runs first because it may call the plug-in's cleanup, which must happen before the
// library is closed. The link factory is cleared because it carries this object as its context.
PhoneStack::~PhoneStack() {
    disconnect();
    MsMng_setLinkFactory(nullptr);
    if (lib_) dlclose(lib_);
}

// A null simulator makes serial open the real port each time the link factory asks for one.
PhoneStack::PhoneStack(int comPort, const std::string &dir, const std::string &plugin)
    : PhoneStack(static_cast<HandsetSim *>(nullptr), dir, plugin) {
    com_ = "COM" + std::to_string(comPort);
}

// The manager calls this with the context this stack registered. Any running simulator link is
// stopped before a new socket pair is made, so each connect gets a fresh cable. If the socket pair
// cannot be made, the answer is null and the connect fails.
Sock *PhoneStack::serial(void *ctx, int port, int baud) {
    PhoneStack *self = static_cast<PhoneStack *>(ctx);
    if (!self->sim_) return Qel232_toSock(Qel232_new(port, baud, 2048, 2048));
    HandsetSim_stop(self->sim_); // one cable at a time
    int fd = HandsetSim_startSocketPair(self->sim_);
    return fd < 0 ? nullptr : Qel232_toSock(Qel232_newFd(fd, 1));
}

// id_ is zeroed so a failed identification leaves no stale identity, and the factory is set before
// connecting so that the manager's link comes from serial.
int PhoneStack::connect() {
    disconnect();
    if (!loaded()) return ERR_NOTFOUND;
    MsMngLinkFactory f = {serial, nullptr, nullptr, nullptr, this};
    MsMng_setLinkFactory(&f);
    MsLinkCfg cfg = {"cable", com_.c_str(), "115200"};
    memset(&id_, 0, sizeof id_);
    int r = MsMng_connect(&mng_, &cfg, &id_);
    if (r < 0) {
        mng_ = nullptr;
        return r;
    }
    // Plain mode builds the phonebook and information objects on the manager's interface manager
    // and AT channel. Both are needed, and otherwise the connection is dropped and ERR_NOMEM
    // returned.
    if (plain_) {
        pb_ = OthPb_new(nullptr, mng_->itfMng, mng_->atTe);
        info_ = OthInfo_new(nullptr, mng_->itfMng, mng_->atTe);
        inited_ = pb_ && info_;
        if (!inited_) disconnect();
        return inited_ ? 0 : ERR_NOMEM;
    }
    // inited_ is set only after init succeeds, so disconnect calls the plug-in's cleanup only for
    // a plug-in that was initialised.
    r = init_(mng_, nullptr, 0);
    if (r < 0) {
        disconnect();
        return r;
    }
    inited_ = true;
    return 0;
}

// Each step checks its own state and clears it, so calling this twice, or before any connect, does
// nothing more.
void PhoneStack::disconnect() {
    if (inited_ && !plain_) cleanup_();
    if (pb_) OthPb_delete(pb_);
    if (info_) OthInfo_delete(info_);
    pb_ = nullptr;
    info_ = nullptr;
    inited_ = false;
    if (mng_) MsMng_disconnect(mng_);
    mng_ = nullptr;
}

// Plain mode serves only the phonebook and information interfaces, plug-in mode asks the plug-in,
// and both answer null until connect succeeds.
void *PhoneStack::itf(int type) {
    void *out = nullptr;
    if (inited_ && plain_)
        return type == MSITF_PB     ? static_cast<void *>(&pb_->itf)
               : type == MSITF_INFO ? static_cast<void *>(&info_->info)
                                    : nullptr;
    if (!inited_ || getItf_(type, &out) < 0) return nullptr;
    return out;
}

// The device serial is the IMEI and the memory name joined by a space, so each memory of one phone
// is a separate data source. dev is zeroed and each strncpy stops one byte short, so the names
// stay terminated.
SyncClt *PhoneStack::client(MsRecItf *store, const char *mem) {
    MsInfo *info = static_cast<MsInfo *>(itf(MSITF_INFO));
    if (!store || !info) return nullptr;
    SyncDevInfo dev{};
    strncpy(dev.manufacture, id_.man, sizeof dev.manufacture - 1);
    strncpy(dev.model, id_.model, sizeof dev.model - 1);
    char imei[64] = "";
    MsInfo_getImei(info, imei, sizeof imei);
    snprintf(dev.sn, sizeof dev.sn, "%s %s", imei, mem);
    return QelSyncClt_new(store, &dev);
}
