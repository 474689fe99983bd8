// The step journal's file calls wrapped for tests: each passes through to the
// system, counted, and fails or calls back when a test asked for it. Stands
// on the linker's --wrap and /proc/self/fd.
#include "sync/engine/testing/journalio.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

extern "C" {
ssize_t __real_pread(int fd, void *buf, size_t n, off_t at);
ssize_t __real_pwrite(int fd, const void *buf, size_t n, off_t at);
ssize_t __wrap_pread(int fd, void *buf, size_t n, off_t at);
ssize_t __wrap_pwrite(int fd, const void *buf, size_t n, off_t at);
}

namespace {

std::atomic<long> gReads{0}, gWrites{0};
std::atomic<long> gFailRead{-1}; // reads left before the one to fail; 0 every one
void (*gAfter)() = nullptr;
std::atomic<long> gAfterWrite{-1};

// The journal is the file beside the map whose name ends in "-steps".
bool isJournal(int fd) {
    char link[64], name[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, name, sizeof name - 1);
    if (n < 6) return false;
    name[n] = '\0';
    return strcmp(name + n - 6, "-steps") == 0;
}

} // namespace

void JournalIo_failRead(long nth) { gFailRead = nth; }

void JournalIo_afterWrite(long nth, void (*fn)()) {
    gAfter = fn;
    gAfterWrite = fn ? nth : -1;
}

long JournalIo_reads() { return gReads; }
long JournalIo_writes() { return gWrites; }

ssize_t __wrap_pread(int fd, void *buf, size_t n, off_t at) {
    if (isJournal(fd)) {
        ++gReads;
        const long f = gFailRead;
        if (f == 0 || (f > 0 && --gFailRead == 0)) {
            if (f > 0) gFailRead = -1;
            errno = EIO;
            return -1;
        }
    }
    return __real_pread(fd, buf, n, at);
}

ssize_t __wrap_pwrite(int fd, const void *buf, size_t n, off_t at) {
    const bool journal = isJournal(fd);
    ssize_t w = __real_pwrite(fd, buf, n, at);
    if (journal) {
        ++gWrites;
        if (gAfterWrite > 0 && --gAfterWrite == 0 && gAfter) gAfter();
    }
    return w;
}
