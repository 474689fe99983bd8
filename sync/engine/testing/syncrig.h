// SyncRig: what every engine test stands in: a folder of its own for the map
// and change-log databases, the log captured, one engine and a recording
// host; and which mode a run chose, read from the log. Stands on the engine
// interface, the database folder helper, the log and the recording host.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sync/engine/syncengitf.h"
#include "sync/engine/testing/rechost.h"

// Whether a line of the log holds part; which mode the runs of the log chose:
// "slow", "fast", "full" or "none". Every rig that captures a log reads it so.
bool SyncLog_has(const std::vector<std::string> &log, const std::string &part);
std::string SyncLog_mode(const std::vector<std::string> &log);

class SyncRig {
public:
    SyncRig() = default;
    ~SyncRig() { stopRig(); }
    SyncRig(const SyncRig &) = delete;
    SyncRig &operator=(const SyncRig &) = delete;

    // A new folder under /tmp named after prefix, the log captured, a host
    // and, when asked, an engine; false when the engine could not be made.
    bool startRig(const char *prefix, bool engine = true);
    // Drops everything startRig made, the folder too.
    void stopRig();
    // Drops the engine and makes it anew over the same folder.
    bool newEngine();

    // A host's session: init (which opens the clients), run; disconnect after
    // when asked. The log and the host's records start empty.
    int session(SyncClt *local, SyncClt *remote, bool disconnect);

    void clearLog() { log_.clear(); }
    const std::vector<std::string> &log() const { return log_; }
    bool logged(const std::string &part) const { return SyncLog_has(log_, part); }
    // What the runs since clearLog chose.
    std::string mode() const { return SyncLog_mode(log_); }

    std::string dir_;
    std::unique_ptr<RecHost> host;
    SyncEngItf *eng = nullptr;

private:
    static void hook(const char *text, void *self);
    std::vector<std::string> log_;
};
