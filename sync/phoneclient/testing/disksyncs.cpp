// Counted disk syncs: the C library's two sync calls defined here, each
// counted and passed to the kernel. Stands on the system calls.
#include "sync/phoneclient/testing/disksyncs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {
std::atomic<long> gSyncs{0};
std::atomic<void (*)(int)> gAfter{nullptr};

int synced(int fd, int rc) {
    ++gSyncs;
    if (void (*fn)(int) = gAfter.load(); fn && rc == 0) fn(fd);
    return rc;
}
} // namespace

extern "C" int fdatasync(int fd) { return synced(fd, static_cast<int>(syscall(SYS_fdatasync, fd))); }

extern "C" int fsync(int fd) { return synced(fd, static_cast<int>(syscall(SYS_fsync, fd))); }

long DiskSyncs_count() { return gSyncs; }

void DiskSyncs_afterSync(void (*fn)(int fd)) { gAfter = fn; }
