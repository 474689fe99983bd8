// Named single-instance locks: an exclusive flock on "<run folder>/<name>.lock".
// The lock goes with the process, so a crashed holder never blocks the next start.
#include "platform/qellock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/qelerr.h"

struct QelLock {
    int fd;
};

int QelLock_runDir(char *out, int size) {
    const char *d = getenv("QEL_RUN_DIR");
    if (!d || !*d) d = getenv("XDG_RUNTIME_DIR");
    if (!d || !*d) d = "/tmp";
    int n = static_cast<int>(strlen(d));
    if (n >= size) return ERR_ARG;
    memcpy(out, d, n + 1);
    return n;
}

QelLock *QelLock_acquire(const char *name) {
    if (!name || !*name) return nullptr;
    char dir[4096];
    if (QelLock_runDir(dir, sizeof dir) < 0) return nullptr;
    // A name is one file: separators in it must not walk to other folders.
    std::string file(name);
    for (char &c : file)
        if (c == '/' || c == '\\') c = '_';
    std::string path = std::string(dir) + "/" + file + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    QelLock *l = new (std::nothrow) QelLock{fd};
    if (!l) close(fd);
    return l;
}

void QelLock_release(QelLock *lock) {
    if (!lock) return;
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    delete lock;
}
