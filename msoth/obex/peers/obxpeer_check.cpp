// Peer checks of the OBEX client: our folder terminal against obexftpd (one
// server per connection) and the inbox client against obex_tcp. Each server is
// started here and killed by its PID as soon as the client is done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "base/obex/mcclt.h"
#include "base/obex/obxfldclt.h"
#include "base/qelerr.h"
#include "msoth/mcinfo.h"
#include "msoth/obex/obxfldte.h"
#include "platform/testing/tcpsock.h"
#include "platform/testing/testbufs.h"

namespace fs = std::filesystem;

namespace {
// Listening, as the kernel's socket tables say: a probe connection would use
// up the one connection these servers take.
bool listening(int port) {
    char want[8];
    snprintf(want, sizeof want, ":%04X", port);
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(table);
        for (std::string line; std::getline(f, line);) {
            std::istringstream in(line);
            std::string slot, local, remote, state;
            in >> slot >> local >> remote >> state;
            if (state == "0A" && local.size() >= 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
        }
    }
    return false;
}

// A peer program run in dir; killed with SIGKILL when it goes out of scope.
struct Peer {
    pid_t pid = -1;
    Peer(const std::string &dir, std::vector<std::string> argv) {
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            std::vector<char *> args;
            for (auto &a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Peer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool waitPort(int port, int tries = 200) {
        for (int i = 0; i < tries; ++i) {
            if (listening(port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
};

std::string readFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The server writes a file after answering the last packet: wait until it holds want.
std::string settled(const fs::path &p, const std::string &want) {
    std::string got;
    for (int i = 0; i < 100 && (got = readFile(p)) != want; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return got;
}

std::string sha256(const std::string &data) {
    fs::path tmp = fs::temp_directory_path() / ("qelsha" + std::to_string(getpid()));
    std::ofstream(tmp, std::ios::binary) << data;
    std::string cmd = "sha256sum " + tmp.string();
    FILE *p = popen(cmd.c_str(), "r");
    char buf[128] = {0};
    if (p) {
        fgets(buf, sizeof buf, p);
        pclose(p);
    }
    fs::remove(tmp);
    return std::string(buf).substr(0, 64);
}

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::string s(n, 0);
    for (char &c : s) c = (char)g();
    return s;
}

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/qelobexpeerXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// One obexftpd serving dir for one connection of our folder terminal.
struct FtpdSession {
    int port = TcpSock_freePort();
    Peer peer;
    Sock *sock;
    ObxFldTe *te;
    MsFld *f;
    explicit FtpdSession(const fs::path &dir)
        : peer(dir.string(), {"obexftpd", "-c", dir.string(), "-n", "127.0.0.1:" + std::to_string(port)}) {
        EXPECT_TRUE(peer.waitPort(port));
        sock = TcpSock_new(("127.0.0.1:" + std::to_string(port)).c_str());
        te = ObxFldTe_new(nullptr, nullptr, sock, 0, 0, 1024, nullptr, 0, 1);
        f = ObxFldTe_toMsFld(te);
    }
    ~FtpdSession() {
        ObxFldTe_delete(te);
        sock->del(sock);
    }
};
} // namespace

TEST(ObexPeer, FolderTerminalAgainstObexftpd) {
    LogCapture log;
    TempDir dir;
    std::string keep = randomBytes(70000, 1);
    std::ofstream(dir.path / "keep.bin", std::ios::binary) << keep;
    std::ofstream(dir.path / "old.txt") << "old";
    {
        FtpdSession s(dir.path);
        MsFldItem it;
        std::string names;
        int r = MsFld_listBeg(s.f, &it, nullptr);
        EXPECT_EQ(r, 1);
        for (; r == 1; r = MsFld_listNext(s.f, &it))
            names += std::string(it.name) + (it.type == MSFLD_DIR ? "/" : "") + ";";
        EXPECT_EQ(r, 0);
        EXPECT_NE(names.find("keep.bin;"), std::string::npos) << names;
        EXPECT_NE(names.find("old.txt;"), std::string::npos) << names;
        // Download: the same bytes.
        int32_t size;
        ASSERT_EQ(MsFld_getFileBeg(s.f, "keep.bin", &size), 0);
        std::string got;
        char buf[1000];
        for (int n; (n = MsFld_read(s.f, buf, sizeof buf)) > 0;) got.append(buf, n);
        EXPECT_EQ(sha256(got), sha256(keep));
        // Upload, replace, delete. This obexftpd keeps the body only of a PUT
        // that travels in one packet without a Length header (obexftp's own
        // uploads are lost too): objects that fit its 1024-byte packets, size
        // left unsaid as FTP clients leave it.
        std::string up = randomBytes(900, 2);
        ASSERT_EQ(MsFld_putFileBeg(s.f, "up.bin", -1), 0);
        for (size_t at = 0; at < up.size(); at += 777)
            ASSERT_GT(MsFld_write(s.f, up.data() + at, (int)std::min<size_t>(777, up.size() - at)), 0);
        ASSERT_EQ(MsFld_putFileEnd(s.f), 0);
        // It will not write over a file: replacing is deleting, then storing.
        EXPECT_EQ(MsFld_del(s.f, "old.txt"), 0);
        ASSERT_EQ(MsFld_putFileBeg(s.f, "old.txt", -1), 0);
        ASSERT_EQ(MsFld_write(s.f, "new", 3), 3);
        ASSERT_EQ(MsFld_putFileEnd(s.f), 0);
        EXPECT_EQ(MsFld_del(s.f, "keep.bin"), 0);
        EXPECT_EQ(sha256(settled(dir.path / "up.bin", up)), sha256(up));
        EXPECT_EQ(settled(dir.path / "old.txt", "new"), "new");
    }
    EXPECT_FALSE(fs::exists(dir.path / "keep.bin"));
}

TEST(ObexPeer, InboxPushLandsInObexTcp) {
    LogCapture log;
    TempDir dir;
    // obex_tcp binds without reuse: while the port lingers from an earlier run
    // it exits at once, so it is started again until it listens.
    std::unique_ptr<Peer> peer;
    for (int i = 0; i < 40 && !peer; ++i) {
        peer = std::make_unique<Peer>(dir.path.string(), std::vector<std::string>{"obex_tcp"});
        if (!peer->waitPort(650, 80)) peer.reset();
    }
    ASSERT_TRUE(peer);
    Sock *sock = TcpSock_new("127.0.0.1:650");
    ObxClt *clt = ObxClt_new(sock, 208, 208);
    struct Free {
        ObxClt *&c;
        Sock *s;
        ~Free() {
            if (c) ObxClt_delete(c), s->del(s);
        }
    } guard{clt, sock};
    ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Test;Inbox\r\nTEL:+4917012345\r\nEND:VCARD\r\n";
    card += randomBytes(3000, 3); // several packets of 208 bytes
    ASSERT_EQ(ObxIbxClt_conn(clt), 0);
    ASSERT_EQ(ObxIbxClt_putBeg(clt, "test.vcf", (int)card.size()), 0);
    ASSERT_EQ(ObxIbxClt_putData(clt, card.data(), (int)card.size()), (int)card.size());
    ASSERT_EQ(ObxIbxClt_putEnd(clt), 0);
    ObxIbxClt_disc(clt);
    ObxClt_delete(clt);
    sock->del(sock);
    clt = nullptr;
    fs::path landed = dir.path / "test.vcf";
    EXPECT_EQ(settled(landed, card), card);
}

// Our IrMC client reads a telecom/ tree that obexftpd serves under the IrMC target.
TEST(ObexPeer, IrmcClientReadsFromObexftpd) {
    LogCapture log;
    TempDir dir;
    fs::create_directories(dir.path / "telecom" / "pb" / "luid");
    std::string a = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Peer;Ann\r\nX-IRMC-LUID:11\r\nEND:VCARD\r\n";
    std::string b = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Peer;Bob\r\nNOTE:" + std::string(900, 'n') +
                    "\r\nX-IRMC-LUID:12\r\nEND:VCARD\r\n";
    std::ofstream(dir.path / "telecom" / "devinfo.txt") << "MANU:PeerMaker\r\nMOD:Peer 1\r\nSN:77\r\n";
    std::ofstream(dir.path / "telecom" / "pb" / "info.log")
        << "Total-Records:2\r\nMaximum-Records:100\r\nIEL:0x08\r\nSAT:CC\r\nX-IRMC-FIELDS:\r\n<BEGIN>\r\nN:=40\r\n<END>\r\n";
    std::ofstream(dir.path / "telecom" / "pb.vcf", std::ios::binary) << a << b;
    std::ofstream(dir.path / "telecom" / "pb" / "luid" / "cc.log") << "12\r\n";
    std::ofstream(dir.path / "telecom" / "pb" / "luid" / "5.log") << "SN:77\r\nDID:1\r\nM:12::12\r\n";
    int port = TcpSock_freePort();
    Peer peer(dir.path.string(), {"obexftpd", "-c", dir.path.string(), "-n", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(peer.waitPort(port));
    Sock *sock = TcpSock_new(("127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_EQ(sock->connect(sock, 0, 0, 0), 0);
    McClt *clt = McClt_new(sock, 0, 0);
    ASSERT_EQ(McClt_conn(clt), 0) << log.all;
    McDevInfo dev;
    ASSERT_EQ(McClt_getDevInfo(clt, &dev), 0);
    EXPECT_STREQ(dev.manufacturer, "PeerMaker");
    EXPECT_STREQ(dev.model, "Peer 1");
    McInfo *info = McInfo_new(4);
    ASSERT_EQ(McClt_getInfo(clt, MCCLT_PB, info), 0);
    EXPECT_EQ(info->used, 2);
    EXPECT_EQ(info->levels, 0x0B);
    EXPECT_EQ(info->fieldCount, 1);
    McInfo_delete(info);
    TextBuf item;
    int idx, r;
    std::vector<std::string> items;
    for (int first = 1; (r = McClt_read2(clt, MCCLT_PB, &idx, item.af, first)) == 1; first = 0) {
        items.push_back(item.text());
        MemBuf_clear(item.af);
    }
    EXPECT_EQ(r, 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], a);
    EXPECT_EQ(items[1], b); // longer than a packet: split over pieces, handed out whole
    TextBuf cc, changes;
    EXPECT_EQ(McClt_getCc(clt, MCCLT_PB, cc.af), 0);
    EXPECT_EQ(cc.text(), "12\r\n");
    EXPECT_EQ(McClt_getChangeLog(clt, MCCLT_PB, "5", changes.af), 0);
    EXPECT_EQ(changes.text(), "SN:77\r\nDID:1\r\nM:12::12\r\n");
    EXPECT_LT(McClt_read4(clt, MCCLT_PB, "404", item.af), 0);
    EXPECT_EQ(McClt_disc(clt), 0);
    McClt_delete(clt);
    sock->del(sock);
}
