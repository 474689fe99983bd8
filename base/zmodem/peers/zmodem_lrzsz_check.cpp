// Peer check: lrzsz's sz and rz on the slave of a raw pty, our Zm_rx and
// Zm_tx on the master, with a modem's "OK" arriving in the same read as the
// first ZMODEM bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/zmodem/zmodem.h"
#include "platform/qel232.h"

namespace {

std::string makeTempDir() {
    char tmpl[] = "/tmp/zmodem-lrzsz-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

void removeTree(const std::string &dir) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
}

std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string readText(const std::string &path) {
    std::vector<uint8_t> v = readFile(path);
    return std::string(v.begin(), v.end());
}

// A program of lrzsz on the slave of a fresh raw pty, in folder cwd.
struct PtyChild {
    int master = -1;
    pid_t pid = -1;

    bool start(const std::vector<std::string> &argv, const std::string &cwd, const std::string &errLog) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0) return false;
        const char *slaveName = ptsname(master);
        if (!slaveName) return false;
        std::string slave = slaveName;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            setsid();
            int s = open(slave.c_str(), O_RDWR);
            if (s < 0) _exit(120);
            struct termios tio;
            tcgetattr(s, &tio);
            cfmakeraw(&tio);
            tcsetattr(s, TCSANOW, &tio);
            int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(s, 0);
            dup2(s, 1);
            if (err >= 0) dup2(err, 2);
            if (chdir(cwd.c_str()) != 0) _exit(121);
            std::vector<char *> args;
            for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    // The program's exit status (-1 when it did not exit normally).
    int wait() {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    ~PtyChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The master's link with a modem's "OK\r\n" in front of the first bytes the
// peer sends, all in one read.
struct OkFirst {
    Sock sock;
    Sock *inner;
    bool first = true;
    static int recv(Sock *s, void *buf, int size, int flags) {
        auto *self = static_cast<OkFirst *>(s->impl);
        if (!self->first) return self->inner->recv(self->inner, buf, size, flags);
        self->first = false;
        static const char ok[] = "OK\r\n";
        memcpy(buf, ok, 4);
        int r = self->inner->recv(self->inner, static_cast<char *>(buf) + 4, size - 4, flags);
        return r < 0 ? r : r + 4;
    }
    static int send(Sock *s, const void *d, int n, int f) {
        auto *self = static_cast<OkFirst *>(s->impl);
        return self->inner->send(self->inner, d, n, f);
    }
    static int getOpt(Sock *s, int l, int o, void *v, int n) {
        auto *self = static_cast<OkFirst *>(s->impl);
        return self->inner->getOpt(self->inner, l, o, v, n);
    }
    static int setOpt(Sock *s, int l, int o, const void *v, int n) {
        auto *self = static_cast<OkFirst *>(s->impl);
        return self->inner->setOpt(self->inner, l, o, v, n);
    }
    explicit OkFirst(Sock *in) : inner(in) {
        memset(&sock, 0, sizeof sock);
        sock.impl = this;
        sock.recv = recv;
        sock.send = send;
        sock.getOpt = getOpt;
        sock.setOpt = setOpt;
    }
};

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct Case {
    const char *name;
    size_t size;
};
const Case kCases[] = {
    {"empty.bin", 0},
    {"one byte.bin", 1},
    {"Grüße aus Köln 📞.dat", 1 << 20},
};

TEST(ZmodemLrzsz, SzSendsToOurReceiver) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::vector<uint8_t> data = randomBytes(c.size, unsigned(c.size) + 11);
        {
            std::ofstream f(dir + "/" + c.name, std::ios::binary);
            f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
        }
        PtyChild child;
        ASSERT_TRUE(child.start({"sz", "-q", c.name}, dir, dir + "/sz.log"));
        Qel232 *link = Qel232_newFd(child.master, 1);
        OkFirst ok(Qel232_toSock(link));
        AbsFile *sink = MemBuf_new(1024, 0);
        StrBuf *name = StrBuf_new(64);
        EXPECT_EQ(Zm_rx(&ok.sock, name, sink), 0);
        EXPECT_EQ(child.wait(), 0) << readText(dir + "/sz.log");
        EXPECT_STREQ(StrBuf_buf(name), c.name);
        const uint8_t *got = reinterpret_cast<const uint8_t *>(MemBuf_buf(sink));
        EXPECT_TRUE(std::vector<uint8_t>(got, got + MemBuf_len(sink)) == data) << MemBuf_len(sink) << " bytes";
        MemBuf_delete(sink);
        StrBuf_delete(name);
        Qel232_delete(link);
        removeTree(dir);
    }
}

TEST(ZmodemLrzsz, OurSenderReachesRzInAnEmptyFolder) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        std::string inbox = dir + "/in";
        mkdir(inbox.c_str(), 0700);
        std::vector<uint8_t> data = randomBytes(c.size, unsigned(c.size) + 29);
        PtyChild child;
        ASSERT_TRUE(child.start({"rz", "-q"}, inbox, dir + "/rz.log"));
        Qel232 *link = Qel232_newFd(child.master, 1);
        OkFirst ok(Qel232_toSock(link));
        AbsFile *src = MemBuf_new(int(data.size()) + 16, 0);
        if (!data.empty()) AbsFile_write(src, data.data(), int(data.size()));
        AbsFile_seek(src, 0, ABSFILE_SEEK_SET);
        // A folder in front of the name: only the last component goes out.
        std::string path = std::string("phone/dir/") + c.name;
        EXPECT_EQ(Zm_tx(&ok.sock, path.c_str(), src), 0);
        EXPECT_EQ(child.wait(), 0) << readText(dir + "/rz.log");
        EXPECT_TRUE(readFile(inbox + "/" + c.name) == data);
        MemBuf_delete(src);
        Qel232_delete(link);
        removeTree(dir);
    }
}

} // namespace
