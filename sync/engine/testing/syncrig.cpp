// The surroundings of an engine under test: folder, log, engine and host.
// Stands on the engine interface, the database folder helper and the log.
#include "sync/engine/testing/syncrig.h"

#include <cstdlib>

#include "pim/common/dbutil.h"
#include "base/stdout.h"

bool SyncRig::startRig(const char *prefix, bool engine) {
    // A second start first drops the previous engine, host and folder.
    stopRig();
    std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
    // mkdtemp fills in the six X's in place; on failure no folder, host or engine is made.
    if (!mkdtemp(tmpl.data())) return false;
    dir_ = tmpl;
    // The database folder helper is pointed at the new folder, so the map and change-log databases
    // land there.
    SetExeDirOverride(dir_);
    log_.clear();
    // Printed lines are collected in log_ through hook while ordinary output is disabled.
    Stdout_setHook(&SyncRig::hook, this);
    Stdout_enable(0);
    host = std::make_unique<RecHost>();
    return !engine || newEngine();
}

void SyncRig::stopRig() {
    if (eng) SyncEngItf_delete(eng);
    eng = nullptr;
    host.reset();
    // Without a folder startRig never got far enough to set the hook, so nothing more is undone.
    if (dir_.empty()) return;
    SetExeDirOverride("");
    std::string cmd = "rm -rf '" + dir_ + "'";
    // The result is ignored.
    if (system(cmd.c_str()) != 0) {
        // a folder left behind in /tmp harms no later test
    }
    dir_.clear();
    Stdout_setHook(nullptr, nullptr);
    Stdout_enable(1);
}

bool SyncRig::newEngine() {
    if (eng) SyncEngItf_delete(eng);
    eng = SyncEngItf_new();
    return eng != nullptr;
}

int SyncRig::session(SyncClt *local, SyncClt *remote, bool disconnect) {
    log_.clear();
    host->clear();
    int rc = host->init(eng, local, remote);
    // Runs only when init answered zero or more; otherwise init's code is returned, and disconnect
    // still happens when asked.
    if (rc >= 0) rc = SyncEngItf_run(eng);
    if (disconnect) SyncEngItf_disconnect(eng);
    return rc;
}

void SyncRig::hook(const char *text, void *self) { static_cast<SyncRig *>(self)->log_.push_back(text); }

bool SyncLog_has(const std::vector<std::string> &log, const std::string &part) {
    for (const std::string &l : log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::string SyncLog_mode(const std::vector<std::string> &log) {
    if (SyncLog_has(log, "Slow-Sync will be executed")) return "slow";
    // Checked in this order, so a log holding lines of several runs reports slow before fast
    // before full.
    if (SyncLog_has(log, "Fast-Sync will be excuted")) return "fast";
    if (SyncLog_has(log, "SemiSlowSync")) return "full";
    return "none";
}
