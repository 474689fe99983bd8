// Tests of the serial link and the infrared stand-ins: port names, a pty as
// the cable, receive time-outs, a peer that hangs up, and the options.
#include "platform/qel232.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/at/atte.h"
#include "base/membuf.h"
#include "base/obex/obxclt.h"
#include "base/qelerr.h"
#include "base/stdout.h"
#include "base/zmodem/zmodem.h"
#include "platform/fdsend.h"
#include "platform/qelirda.h"
#include "platform/testing/stuckline.h"

namespace {

// Runs a test in a folder of its own, where "ini\\set.ini" can be written.
class InFolder {
public:
    InFolder() {
        char tmpl[] = "/tmp/qel232XXXXXX";
        dir_ = mkdtemp(tmpl);
        char cwd[4096];
        old_ = getcwd(cwd, sizeof cwd);
        EXPECT_EQ(chdir(dir_.c_str()), 0);
    }
    ~InFolder() {
        EXPECT_EQ(chdir(old_.c_str()), 0);
        std::string cmd = "rm -rf " + dir_;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    void writeIni(const std::string &text) {
        mkdir("ini", 0700);
        FILE *f = fopen("ini/set.ini", "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }
    // A new pty as port COMn: the master (the phone's end), or -1.
    int ptyAsPort(int n) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
        writeIni("[ports]\nCOM" + std::to_string(n) + "=" + ptsname(master) + "\n");
        return master;
    }

private:
    std::string dir_, old_;
};

TEST(Qel232, PortNamesMapThroughTheIniElseToTtyS) {
    InFolder folder;
    char dev[64];
    EXPECT_EQ(Qel232_portDevice(1, dev, sizeof dev), 10);
    EXPECT_STREQ(dev, "/dev/ttyS0");
    folder.writeIni("[comset]\r\nComPort=COM7\r\n[Ports]\r\ncom7 = /dev/rfcomm0\r\n");
    EXPECT_EQ(Qel232_portDevice(7, dev, sizeof dev), 12);
    EXPECT_STREQ(dev, "/dev/rfcomm0");
    EXPECT_EQ(Qel232_portDevice(8, dev, sizeof dev), 10);
    EXPECT_STREQ(dev, "/dev/ttyS7");
    EXPECT_EQ(Qel232_portDevice(0, dev, sizeof dev), ERR_ARG);
    EXPECT_EQ(Qel232_portDevice(12, dev, 5), ERR_ARG);
}

TEST(Qel232, PtyIsACableInRawModeAtTheGivenSpeed) {
    InFolder folder;
    int master = folder.ptyAsPort(3);
    ASSERT_GE(master, 0);
    // A port left without hang-up on close by an earlier user.
    termios tio;
    int other = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    tcgetattr(other, &tio);
    tio.c_cflag &= ~HUPCL;
    tcsetattr(other, TCSANOW, &tio);

    Qel232 *link = Qel232_new(3, 57600, 2048, 2048);
    Sock *s = Qel232_toSock(link);
    ASSERT_EQ(s->connect(s, 0, 0, 0), 0);
    // Closing drops the line again, so a phone in a data mode sees the host leave.
    tcgetattr(other, &tio);
    EXPECT_TRUE(tio.c_cflag & HUPCL);
    close(other);
    int32_t baud = 0;
    EXPECT_EQ(Sock_getOptInt(s, SOCKOPT_BAUD, &baud), 57600);

    // Raw mode: CR and LF pass unchanged in both directions, nothing is echoed.
    EXPECT_EQ(Sock_send(s, "AT\r", 3), 3);
    char buf[16] = {};
    ASSERT_EQ(read(master, buf, sizeof buf), 3);
    EXPECT_EQ(memcmp(buf, "AT\r", 3), 0);
    ASSERT_EQ(write(master, "\r\nOK\r\n", 6), 6);
    Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 2000);
    int got = 0;
    while (got < 6) {
        int n = Sock_recv(s, buf + got, (int)sizeof buf - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(memcmp(buf, "\r\nOK\r\n", 6), 0);

    EXPECT_EQ(Sock_setOptInt(s, SOCKOPT_BAUD, 9600), 0);
    EXPECT_EQ(Sock_setOptInt(s, SOCKOPT_BAUD, 12345), ERR_ARG);
    EXPECT_EQ(Sock_getOptInt(s, SOCKOPT_BAUD, &baud), 9600);
    // The slowest phone cables run at 300 bit/s, where what was just sent
    // still needs its byte time (30 bytes: a second).
    EXPECT_EQ(Sock_setOptInt(s, SOCKOPT_BAUD, 300), 0);
    ASSERT_EQ(Sock_send(s, std::string(30, 'x').data(), 30), 30);
    int32_t busy = 0;
    EXPECT_GE(Sock_getOptInt(s, SOCKOPT_TXBUSY, &busy), 0);
    EXPECT_GT(busy, 0);

    // The peer hangs up: the stream ends.
    close(master);
    EXPECT_EQ(Sock_recv(s, buf, sizeof buf), 0);
    EXPECT_EQ(s->disconnect(s), 0);
    EXPECT_EQ(Sock_send(s, "AT\r", 3), ERR_NOLINK);
    s->del(s);
}

TEST(Qel232, MissingDeviceFailsToConnect) {
    InFolder folder;
    folder.writeIni("[ports]\nCOM2=/dev/does-not-exist-here\n");
    Qel232 *link = Qel232_new(2, 115200, 2048, 2048);
    Sock *s = Qel232_toSock(link);
    EXPECT_EQ(s->connect(s, 0, 0, 0), ERR_NOTFOUND);
    EXPECT_EQ(Sock_recv(s, nullptr, 0), ERR_NOLINK);
    Qel232_delete(link);
}

// A port another program has open is refused before the line is set up,
// flushed or written to: the holder's phone never notices the second opener.
TEST(Qel232, APortInUseIsRefusedUntouched) {
    InFolder folder;
    int master = folder.ptyAsPort(4);
    ASSERT_GE(master, 0);
    Qel232 *first = Qel232_new(4, 57600, 2048, 2048), *second = Qel232_new(4, 9600, 2048, 2048);
    Sock *a = Qel232_toSock(first), *b = Qel232_toSock(second);
    ASSERT_EQ(a->connect(a, 0, 0, 0), 0);
    ASSERT_EQ(write(master, "\r\nOK\r\n", 6), 6); // the phone's answer, not read yet

    std::string log;
    Stdout_setHook([](const char *t, void *ctx) { *static_cast<std::string *>(ctx) += t; }, &log);
    EXPECT_EQ(b->connect(b, 0, 0, 0), ERR_NOLINK);
    Stdout_setHook(nullptr, nullptr);
    EXPECT_NE(log.find(std::string(ptsname(master)) + " is in use by another program"), std::string::npos) << log;
    EXPECT_EQ(Sock_send(b, "AT\r", 3), ERR_NOLINK);

    int32_t baud = 0;
    EXPECT_EQ(Sock_getOptInt(a, SOCKOPT_BAUD, &baud), 57600);
    termios tio;
    ASSERT_EQ(tcgetattr(master, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), B57600) << "the line keeps the holder's speed";
    pollfd pfd = {master, POLLIN, 0};
    EXPECT_EQ(poll(&pfd, 1, 0), 0) << "the second opener wrote to the phone";
    Sock_setOptInt(a, SOCKOPT_RXTIMEOUT, 2000);
    char buf[16] = {};
    int got = 0;
    while (got < 6) {
        int n = Sock_recv(a, buf + got, (int)sizeof buf - got);
        ASSERT_GT(n, 0) << "the phone's answer was flushed away";
        got += n;
    }
    EXPECT_EQ(memcmp(buf, "\r\nOK\r\n", 6), 0);

    // Once the holder lets go, the port is the next program's.
    EXPECT_EQ(a->disconnect(a), 0);
    EXPECT_EQ(b->connect(b, 0, 0, 0), 0);
    a->del(a);
    b->del(b);
    close(master);
}

TEST(Qel232, DescriptorLinkTimesOutAndSeesTheEnd) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Qel232 *link = Qel232_newFd(sv[0], 1);
    Sock *s = Qel232_toSock(link);
    EXPECT_EQ(s->connect(s, 0, 0, 0), 0) << "already open";
    int32_t ms = 0;
    EXPECT_EQ(Sock_getOptInt(s, SOCKOPT_RXTIMEOUT, &ms), QEL232_RXTIMEOUT_DEFAULT);
    Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 20);
    char buf[8];
    EXPECT_EQ(Sock_recv(s, buf, sizeof buf), ERR_TIMEOUT);
    // Options the base library sets around binary transfers are kept.
    EXPECT_EQ(Sock_setOptInt(s, SOCKOPT_RAW, 1), 0);
    int32_t raw = 0;
    EXPECT_EQ(Sock_getOptInt(s, SOCKOPT_RAW, &raw), 1);
    EXPECT_EQ(Sock_setOptInt(s, 0x7777, 1), ERR_NOTSUPP);
    ASSERT_EQ(write(sv[1], "xy", 2), 2);
    EXPECT_EQ(Sock_recv(s, buf, sizeof buf), 2);
    close(sv[1]);
    EXPECT_EQ(Sock_recv(s, buf, sizeof buf), 0);
    EXPECT_EQ(Sock_send(s, "z", 1), ERR_CLOSED);
    s->del(s);
}

// A line that takes none of our bytes (a phone holding CTS low, or no longer
// reading while we write more than the line holds): whichever protocol
// writes, the write ends with a link fault once the line's time-out has
// passed without a byte taken, never sooner, and the protocol gives up with
// it; the bytes a pty took could still be crossing at the port's speed until
// then. A line that takes bytes slowly is no such line, however long the
// whole write takes and however seldom the pty gives room back.
TEST(Qel232, AWriteTheLineTakesNothingOfEndsWithALinkFaultAfterTheTimeOut) {
    const std::string big(150 * 1024, 'x');
    enum Far { Holds, NeverReads, ReadsSlowly, ReadsThenStops };
    struct Case {
        const char *what;
        Far far;
        int timeoutMs;
        int readEveryMs; // ReadsSlowly: a KiB read at a time, this often; ReadsThenStops: 64 bytes
        int baud;        // the port's speed, when not the line's own
        std::function<int(Sock *)> op;
        int want;
    } cases[] = {
        {"bytes on a held line", Holds, 300, 0, 0, [](Sock *s) { return Sock_send(s, "AT\r", 3); }, ERR_TIMEOUT},
        {"an AT command on a held line", Holds, 300, 0, 0,
         [](Sock *s) {
             AtTe *te = AtTe_new(s);
             int errNo = 0;
             int r = AtTe_setAny(te, "+CGMI", nullptr, &errNo);
             AtTe_delete(te);
             return r;
         },
         ERR_TIMEOUT},
        {"an OBEX request on a held line", Holds, 300, 0, 0,
         [](Sock *s) {
             ObxClt *c = ObxClt_new(s, 0, 0);
             int r = ObxClt_conn(c, 0, nullptr);
             ObxClt_delete(c);
             return r;
         },
         ERR_TIMEOUT},
        {"a ZMODEM send on a held line (the session sets the link's time-out to its own)", Holds, 300, 0, 0,
         [&](Sock *s) {
             int old = Zm_setRxTimeout(300);
             AbsFile *src = MemBuf_new(int(big.size()), 0);
             AbsFile_write(src, big.data(), int(big.size()));
             AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
             int r = Zm_tx(s, "big.bin", src);
             MemBuf_delete(src);
             Zm_setRxTimeout(old);
             return r;
         },
         ERR_TIMEOUT},
        {"more bytes than the line holds, never read", NeverReads, 300, 0, 0,
         [&](Sock *s) { return Sock_send(s, big.data(), int(big.size())); }, ERR_TIMEOUT},
        // At 9600 bit/s what the pty holds needs seconds: a reader the machine
        // does not run for a while is no line that stopped.
        {"more bytes than the line holds, read slowly, longer than the time-out in all", ReadsSlowly, 1000, 10, 9600,
         [&](Sock *s) { return Sock_send(s, big.data(), int(big.size())); }, int(big.size())},
        // The pty gives room back some KiB at a time, less often than the
        // time-out; what it holds needs far longer than that at 9600 bit/s.
        {"a port set to 9600 bit/s whose far end reads a KiB every 250 ms", ReadsSlowly, 300, 250, 9600,
         [&](Sock *s) { return Sock_send(s, big.data(), 24 * 1024); }, 24 * 1024},
        // The pty holds some 20 KiB, 21 s at 9600 bit/s; its far end read
        // until now, and would have read its next room's worth (512 bytes)
        // within 0.6 s.
        {"a far end that reads at 9600 bit/s and stops for good after 8 KiB", ReadsThenStops, 1000, 67, 9600,
         [&](Sock *s) { return Sock_send(s, big.data(), int(big.size())); }, ERR_TIMEOUT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StuckLine line;
        ASSERT_TRUE(line.ok());
        Sock_setOptInt(line.sock(), SOCKOPT_RXTIMEOUT, c.timeoutMs);
        if (c.baud) {
            ASSERT_EQ(Sock_setOptInt(line.sock(), SOCKOPT_BAUD, c.baud), 0);
        }
        if (c.far == Holds) line.hold();
        if (c.far == ReadsSlowly) line.readSlowly(1024, c.readEveryMs);
        if (c.far == ReadsThenStops) line.readSlowly(64, c.readEveryMs, 8 * 1024);
        // A line that took bytes before it stopped could still be sending them.
        const int boundMs = c.timeoutMs + (c.far == NeverReads ? StuckLine::kHoldsMs : 0) + 3000;
        StuckLine::Outcome o = line.run([&] { return c.op(line.sock()); }, boundMs + 10000);
        EXPECT_TRUE(o.ended) << "still writing after " << o.ms << " ms";
        EXPECT_EQ(o.result, c.want);
        EXPECT_GE(o.ms, c.timeoutMs - 1) << "(the link's clock counts whole ms)";
        // A time-out, not a few of them: some slack for a loaded machine.
        if (c.want == ERR_TIMEOUT && c.far != ReadsThenStops) {
            EXPECT_LT(o.ms, boundMs);
        }
        // Cut once its next room is late by the time-out (1.6 s), with room for a loaded machine.
        if (c.far == ReadsThenStops) {
            long sinceStop = line.msSinceStopped(o.end);
            EXPECT_GE(sinceStop, c.timeoutMs - 1);
            EXPECT_LT(sinceStop, 3 * (c.timeoutMs + 600));
        }
    }
}

TEST(QelIrda, LinuxFindsNoInfraredDevice) {
    QelIrda *irda = QelIrda_new(9600, 2048, 2048);
    Sock *s = QelIrda_toSock(irda);
    EXPECT_EQ(s->connect(s, 0, 0, 0), ERR_NOTFOUND);
    char buf[4];
    EXPECT_EQ(Sock_recv(s, buf, sizeof buf), ERR_NOLINK);
    EXPECT_EQ(Sock_send(s, "AT\r", 3), ERR_NOLINK);
    int32_t baud = 0;
    EXPECT_EQ(Sock_getOptInt(s, SOCKOPT_BAUD, &baud), 9600);
    QelIrda_delete(irda);
    QelTtp *ttp = QelTtp_new(19200, 2048, 2048);
    s = QelTtp_toSock(ttp);
    EXPECT_EQ(s->connect(s, 0, 0, 0), ERR_NOTFOUND);
    s->del(s);
}

} // namespace
