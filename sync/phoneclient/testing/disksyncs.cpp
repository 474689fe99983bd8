// Counted disk syncs: the C library's two sync calls defined here, each
// counted and passed to the kernel. Stands on the system calls.
#include "sync/phoneclient/testing/disksyncs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<long> gSyncs{0};
} // namespace

extern "C" int fdatasync(int fd) {
    ++gSyncs;
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
    ++gSyncs;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

long DiskSyncs_count() { return gSyncs; }
