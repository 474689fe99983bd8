// Qel232: the serial phone link (a cable, a Bluetooth serial port, a pty in
// tests) as a Sock over termios, or over any descriptor that is already open. Stands on POSIX and the ini reader.
#include "platform/qel232.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <new>

#include "base/qelerr.h"
#include "platform/fdsend.h"
#include "platform/inifile.h"
#include "base/stdout.h"

struct Qel232 {
    Sock sock; // first: the Sock block's implementer word points back here
    int port;
    int baud;
    int fd;
    int own;       // the link closes fd
    int isTty;     // termios applies
    int rxTimeout; // ms
    int32_t raw, rawAux, flush;
    FdSendLine line; // what the line was last seen doing with our bytes
};

namespace {

struct SpeedRow {
    int baud;
    speed_t code;
};

// From 300 bit/s, the slowest a phone cable's port is set to.
const SpeedRow kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

Qel232 *self(Sock *s) { return static_cast<Qel232 *>(s->impl); }

int applySpeed(Qel232 *l, int baud) {
    if (!l->isTty) return 0;
    for (const SpeedRow &row : kSpeeds) {
        if (row.baud != baud) continue;
        struct termios tio;
        if (tcgetattr(l->fd, &tio) < 0) return ERR_SYSTEM;
        cfsetispeed(&tio, row.code);
        cfsetospeed(&tio, row.code);
        if (tcsetattr(l->fd, TCSANOW, &tio) < 0) return ERR_SYSTEM;
        l->line.baud = baud;
        return 0;
    }
    return ERR_ARG;
}

// The speed a tty already runs at (0 when it is none or the speed is not ours).
int ttySpeed(int fd) {
    struct termios tio;
    if (!isatty(fd) || tcgetattr(fd, &tio) < 0) return 0;
    speed_t code = cfgetospeed(&tio);
    for (const SpeedRow &row : kSpeeds)
        if (row.code == code) return row.baud;
    return 0;
}

int makeRaw(Qel232 *l) {
    struct termios tio;
    if (tcgetattr(l->fd, &tio) < 0) return ERR_SYSTEM;
    cfmakeraw(&tio);
    // HUPCL: closing the port drops DTR, which is how a phone in a data mode
    // (OBEX after a mode switch) learns the host went back to AT commands.
    tio.c_cflag |= CLOCAL | CREAD | HUPCL;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(l->fd, TCSANOW, &tio) < 0 ? ERR_SYSTEM : 0;
}

void closeFd(Qel232 *l) {
    if (l->fd >= 0 && l->own) close(l->fd);
    if (l->own) l->fd = -1;
}

void sockDelete(Sock *s) { Qel232_delete(self(s)); }

int sockOpen(Sock *s, void *arg) { return 0; }

int sockConnect(Sock *s, int a, int b, int c) {
    Qel232 *l = self(s);
    if (l->fd >= 0) return 0;
    char dev[256];
    int r = Qel232_portDevice(l->port, dev, sizeof dev);
    if (r < 0) return r;
    // Without carrier a modem line may block the open until one comes: open
    // without waiting, ignore the modem lines, then read and write blocking.
    int fd = open(dev, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Stdout_printf("Qel232: open %s failed (%s)\n", dev, strerror(errno));
        return errno == ENOENT || errno == ENXIO || errno == ENODEV ? ERR_NOTFOUND : ERR_NOLINK;
    }
    // A COM port is one program's at a time. A second opener must not set
    // the line up, flush it or write a byte: the first one's phone would
    // lose its place in the handshake it is in. (A device that takes no
    // lock at all is used as before.)
    if (flock(fd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
        close(fd);
        Stdout_printf("Qel232: %s is in use by another program\n", dev);
        return ERR_NOLINK;
    }
    l->fd = fd;
    l->own = 1;
    l->isTty = isatty(fd);
    FdSend_initLine(&l->line, fd, 0);
    if (l->isTty) {
        r = makeRaw(l);
        if (r == 0) r = applySpeed(l, l->baud);
        if (r < 0) {
            Stdout_printf("Qel232: %s refuses raw mode at %d bit/s\n", dev, l->baud);
            closeFd(l);
            return r;
        }
        tcflush(fd, TCIOFLUSH);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

int sockDisconnect(Sock *s) {
    closeFd(self(s));
    return 0;
}

int sockSend(Sock *s, const void *data, int len, int flags) {
    Qel232 *l = self(s);
    if (l->fd < 0) return ERR_NOLINK;
    // The link has one time-out: a write that the line takes nothing of for
    // that long ends as a receive would, so the protocol above can give up.
    int stallMs = l->rxTimeout > 0 ? l->rxTimeout : QEL232_RXTIMEOUT_DEFAULT;
    int sent = 0;
    int r = FdSend_line(&l->line, l->fd, data, len, stallMs, &sent);
    if (r == ERR_TIMEOUT)
        Stdout_printf("Qel232: the line took no byte for %d ms, %d of %d sent\n", stallMs, sent, len);
    return r;
}

int sockRecv(Sock *s, void *buf, int size, int flags) {
    Qel232 *l = self(s);
    if (l->fd < 0) return ERR_NOLINK;
    if (size <= 0) return ERR_ARG;
    for (;;) {
        struct pollfd pfd = {l->fd, POLLIN, 0};
        int r = poll(&pfd, 1, l->rxTimeout < 0 ? -1 : l->rxTimeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return ERR_NOLINK;
        if (r == 0) return ERR_TIMEOUT;
        ssize_t n = read(l->fd, buf, size);
        if (n > 0) return (int)n;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A pty whose other side closed answers EIO: the stream ended.
        return 0;
    }
}

int32_t *optSlot(Qel232 *l, int opt) {
    switch (opt) {
    case SOCKOPT_RAW: return &l->raw;
    case SOCKOPT_RAWAUX: return &l->rawAux;
    case SOCKOPT_FLUSH: return &l->flush;
    default: return nullptr;
    }
}

int sockGetOpt(Sock *s, int level, int opt, void *val, int len) {
    Qel232 *l = self(s);
    if (level != SOCKOPT_LEVEL || !val || len < 4) return ERR_ARG;
    int32_t v;
    if (opt == SOCKOPT_RXTIMEOUT)
        v = l->rxTimeout;
    else if (opt == SOCKOPT_BAUD)
        v = l->baud;
    else if (opt == SOCKOPT_TXBUSY)
        v = l->fd >= 0 ? FdSend_busyMs(&l->line, l->fd) : 0;
    else if (int32_t *slot = optSlot(l, opt))
        v = *slot;
    else
        return ERR_NOTSUPP;
    memcpy(val, &v, 4);
    return v;
}

int sockSetOpt(Sock *s, int level, int opt, const void *val, int len) {
    Qel232 *l = self(s);
    if (level != SOCKOPT_LEVEL || !val || len < 4) return ERR_ARG;
    int32_t v;
    memcpy(&v, val, 4);
    if (opt == SOCKOPT_RXTIMEOUT) {
        l->rxTimeout = v;
        return 0;
    }
    if (opt == SOCKOPT_BAUD) {
        int r = l->fd >= 0 ? applySpeed(l, v) : 0;
        if (r == 0) l->baud = v;
        return r;
    }
    if (int32_t *slot = optSlot(l, opt)) {
        *slot = v;
        return 0;
    }
    return ERR_NOTSUPP;
}

Qel232 *make(int port, int baud, int fd, int own) {
    Qel232 *l = new (std::nothrow) Qel232();
    if (!l) return nullptr;
    l->port = port;
    l->baud = baud;
    l->fd = fd;
    l->own = own;
    l->isTty = fd >= 0 && isatty(fd);
    l->rxTimeout = QEL232_RXTIMEOUT_DEFAULT;
    if (fd >= 0 && !baud) l->baud = ttySpeed(fd);
    FdSend_initLine(&l->line, fd, l->isTty ? l->baud : 0);
    Sock &s = l->sock;
    qel_sockTrapReserved(s);
    s.impl = l;
    s.del = sockDelete;
    s.open = sockOpen;
    s.connect = sockConnect;
    s.disconnect = sockDisconnect;
    s.send = sockSend;
    s.recv = sockRecv;
    s.getOpt = sockGetOpt;
    s.setOpt = sockSetOpt;
    return l;
}

} // namespace

QEL_BEGIN_DECLS

Qel232 *Qel232_new(int port, int baud, int rxSize, int txSize) { return make(port, baud, -1, 1); }

Qel232 *Qel232_newFd(int fd, int own) {
    if (fd < 0) return nullptr;
    return make(0, 0, fd, own);
}

void Qel232_delete(Qel232 *link) {
    if (!link) return;
    closeFd(link);
    delete link;
}

Sock *Qel232_toSock(Qel232 *link) { return link ? &link->sock : nullptr; }

int Qel232_portDevice(int port, char *out, int size) {
    if (port < 1 || !out || size <= 0) return ERR_ARG;
    char key[16];
    snprintf(key, sizeof key, "COM%d", port);
    char dev[256] = "";
    IniFile_getString("ports", key, "", dev, sizeof dev, "ini\\set.ini");
    int n = dev[0] ? snprintf(out, size, "%s", dev) : snprintf(out, size, "/dev/ttyS%d", port - 1);
    return n < size ? n : ERR_ARG;
}

QEL_END_DECLS
