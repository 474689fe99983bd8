// FdSend: every byte of a buffer into a descriptor (a serial port, a pty, a
// socket) without waiting for good on a far end that stopped taking bytes. Stands on POSIX.
#include "platform/fdsend.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/qelerr.h"

namespace {

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A blocking write on a tty or pipe waits in the kernel until every byte is
// taken, where no bound of ours can reach it.
void makeNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && !(fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

} // namespace

int FdSend_all(int fd, const void *data, int len, int stallMs, int *sent) {
    const char *p = static_cast<const char *>(data);
    int done = 0;
    bool isSocket = true;
    int64_t progress = nowMs();
    int r = len;
    while (done < len) {
        ssize_t n = isSocket ? ::send(fd, p + done, size_t(len - done), MSG_NOSIGNAL | MSG_DONTWAIT)
                             : ::write(fd, p + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            progress = nowMs();
            continue;
        }
        if (n < 0 && errno == ENOTSOCK && isSocket) {
            isSocket = false;
            makeNonBlocking(fd);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int64_t left = stallMs - (nowMs() - progress);
            if (left <= 0) {
                r = ERR_TIMEOUT;
                break;
            }
            pollfd pfd = {fd, POLLOUT, 0};
            poll(&pfd, 1, int(left));
            continue;
        }
        r = n < 0 && (errno == EPIPE || errno == EIO || errno == ECONNRESET) ? ERR_CLOSED : ERR_NOLINK;
        break;
    }
    if (sent) *sent = done;
    return r;
}
