// The server in-process over the test plug-in: the idle disconnect, the
// failed logins' waits (per connection and per address), the login and idle
// time-outs on the virtual clock, the capped SOPT SLEEP, a data connection
// that never opens, and commands answered while another one has the phone.
#include "ftpd/ftpsrv.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "linkkeeper/linkcore.h"
#include "linkkeeper/testing/workdir.h"
#include "platform/qeldl.h"
#include "base/qelvos.h"

namespace {

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

int dial(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// A socket listening on a loopback port of its own (*sa its address) and
// the PORT command that names it.
int listenLoopback(int backlog, sockaddr_in *sa, std::string *portCmd) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    *sa = {};
    sa->sin_family = AF_INET;
    sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof *sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(sa), len) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(sa), &len) != 0) {
        close(fd);
        return -1;
    }
    int port = ntohs(sa->sin_port);
    *portCmd = "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
    return fd;
}

// A bare control connection: one command, one reply line.
struct Control {
    int fd;
    explicit Control(int port) : fd(dial(port)) {}
    ~Control() { close(fd); }
    std::string reply() {
        std::string line;
        char ch;
        while (recv(fd, &ch, 1, 0) == 1) {
            line += ch;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
                // Skip intermediate 1xx lines the caller did not ask about.
                if (line[0] == '1') {
                    line.clear();
                    continue;
                }
                return line.substr(0, line.size() - 2);
            }
        }
        return line;
    }
    void say(const std::string &c) {
        std::string out = c + "\r\n";
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    std::string cmd(const std::string &c) {
        say(c);
        return reply();
    }
};

typedef void (*StatsFn)(int *, int *, int *);

struct Server : ::testing::Test {
    TestWorkDir dir{{"libTestLink.so", "libTestPlug.so"}};
    FtpSettings settings;
    std::thread thread;
    int exitCode = -100;
    QelDl *link = nullptr;

    void start() {
        settings.user = "u";
        settings.password = "p";
        settings.ftpPort = freePort();
        settings.tunnelPort = freePort();
        dir.writeIni("[comset]\nSelectPhone=TestLink\nComType=Test\n");
        std::filesystem::create_directories(dir.file("sub"));
        std::ofstream(dir.file("sub/in-sub.txt")) << "x";
        link = QelDl_open(dir.plug("libTestLink.so").c_str());
        thread = std::thread([this] { exitCode = FtpSrv_run(settings); });
        for (int i = 0; i < 200; i++) {
            int fd = dial(settings.tunnelPort);
            if (fd >= 0) {
                close(fd);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void TearDown() override {
        if (thread.joinable()) {
            Control(settings.tunnelPort).cmd("SOPT EXIT");
            thread.join();
            EXPECT_EQ(exitCode, 0);
        }
        LinkCore_exit();
        QelDl_close(link);
        QelVos_setClock(nullptr);
    }
    int phonesOpen() {
        int c, d, o;
        reinterpret_cast<StatsFn>(QelDl_sym(link, "TestLink_stats"))(&c, &d, &o);
        return o;
    }
    // Polls a condition the server's one-second idle step brings about.
    bool within(int ms, const std::function<bool()> &cond) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return cond();
    }
    std::unique_ptr<Control> login() {
        auto c = std::make_unique<Control>(settings.ftpPort);
        EXPECT_EQ(c->reply(), "220 QelFTPD 2.6 ready.");
        EXPECT_EQ(c->cmd("USER u").substr(0, 3), "331");
        EXPECT_EQ(c->cmd("PASS p").substr(0, 3), "230");
        return c;
    }
};

TEST_F(Server, IdlePhoneIsDroppedAndTheNextCommandReconnectsInTheSessionsFolder) {
    QelVos_useVirtualClock(1000000);
    start();
    auto c = login();
    EXPECT_EQ(c->cmd("CWD sub"), "250 Directory changed to /sub");
    EXPECT_EQ(phonesOpen(), 1);
    QelVos_delay(29000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(phonesOpen(), 1);
    QelVos_delay(2000);
    EXPECT_TRUE(within(3000, [&] { return phonesOpen() == 0; }));
    EXPECT_EQ(c->cmd("PWD"), "257 \"/sub\" is current working directory.");
    // The reconnected phone starts at its root; the session's DELE still
    // acts in /sub.
    EXPECT_EQ(c->cmd("DELE in-sub.txt"), "250 File 'in-sub.txt' deleted okay.");
    EXPECT_EQ(phonesOpen(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("sub/in-sub.txt")));
    EXPECT_EQ(c->cmd("QUIT"), "221 Have a nice day!");
    EXPECT_TRUE(within(3000, [&] { return phonesOpen() == 0; }));
}

TEST_F(Server, FailedLoginsWaitLongerEachTimeAndTheLastAllowedEndsTheConnection) {
    QelVos_useVirtualClock(0);
    start();
    struct Step {
        const char *password, *reply;
        uint64_t waitMs;
    };
    const std::vector<std::vector<Step>> cases = {
        {{"x", "530 Login incorrect.", 1000}, {"p", "230 User logged in, proceed.", 0}},
        {{"x", "530 Login incorrect.", 1000}, {"y", "530 Login incorrect.", 2000}, {"z", "530 Login incorrect.", 4000}},
    };
    for (const auto &steps : cases) {
        Control c(settings.ftpPort);
        EXPECT_EQ(c.reply(), "220 QelFTPD 2.6 ready.");
        EXPECT_EQ(c.cmd("USER u").substr(0, 3), "331");
        for (const Step &step : steps) {
            uint64_t before = QelVos_virtualElapsed();
            EXPECT_EQ(c.cmd(std::string("PASS ") + step.password), step.reply);
            EXPECT_EQ(QelVos_virtualElapsed() - before, step.waitMs) << step.password;
        }
        // Logged in, it goes on; after the last miss allowed it is closed.
        bool in = steps.back().reply[0] == '2';
        EXPECT_EQ(c.cmd("NOOP"), in ? "200 NOOP command successful." : "");
    }
}

TEST_F(Server, FailedLoginsFromOneAddressAddUpAcrossItsConnectionsUntilItIsBlocked) {
    QelVos_useVirtualClock(0);
    settings.maxLoginFailuresPerAddr = 5;
    settings.loginBlockMs = 60000;
    // The test's clients are on loopback, which is blocked only when set so.
    settings.loginBlockLoopback = true;
    // The early connection below waits through everyone's waits.
    settings.loginTimeoutMs = 120000;
    start();
    const char kBlocked[] = "421 Too many failed logins from your address; try again later.";
    struct Step {
        const char *password, *reply;
        uint64_t waitMs;
    };
    // Opened before the address is blocked, it guesses no further after.
    Control early(settings.ftpPort);
    EXPECT_EQ(early.reply(), "220 QelFTPD 2.6 ready.");
    const std::vector<std::pair<const char *, std::vector<Step>>> connections = {
        {"220 QelFTPD 2.6 ready.",
         {{"x", "530 Login incorrect.", 1000},
          {"y", "530 Login incorrect.", 2000},
          {"z", "530 Login incorrect.", 4000}}},
        // Reconnected, the waits go on growing; the fifth miss blocks.
        {"220 QelFTPD 2.6 ready.", {{"x", "530 Login incorrect.", 8000}, {"y", "530 Login incorrect.", 16000}}},
        {kBlocked, {}},
    };
    for (const auto &[greeting, steps] : connections) {
        Control c(settings.ftpPort);
        EXPECT_EQ(c.reply(), greeting);
        if (steps.empty()) continue;
        EXPECT_EQ(c.cmd("USER u").substr(0, 3), "331");
        for (const Step &step : steps) {
            uint64_t before = QelVos_virtualElapsed();
            EXPECT_EQ(c.cmd(std::string("PASS ") + step.password), step.reply);
            EXPECT_EQ(QelVos_virtualElapsed() - before, step.waitMs) << step.password;
        }
        EXPECT_EQ(c.cmd("NOOP"), "") << "closed after the last miss allowed";
    }
    EXPECT_EQ(early.cmd("USER u").substr(0, 3), "331");
    EXPECT_EQ(early.cmd("PASS p"), kBlocked);
    // Once the block is over the address starts again.
    QelVos_delay(60000);
    auto c = login();
    EXPECT_EQ(c->cmd("NOOP"), "200 NOOP command successful.");
}

TEST_F(Server, TheLoginTimeOutCountsOnlyWhileTheServerWaitsForTheClient) {
    QelVos_useVirtualClock(0);
    settings.loginTimeoutMs = 2500;
    start();
    // Three seconds go by in the server's own waits before its 530s: the
    // client was not waited for then, and still logs in.
    Control c(settings.ftpPort);
    EXPECT_EQ(c.reply(), "220 QelFTPD 2.6 ready.");
    EXPECT_EQ(c.cmd("USER u").substr(0, 3), "331");
    EXPECT_EQ(c.cmd("PASS x"), "530 Login incorrect.");
    EXPECT_EQ(c.cmd("PASS y"), "530 Login incorrect.");
    EXPECT_EQ(c.cmd("PASS p"), "230 User logged in, proceed.");
    // A client that is waited for that long is closed.
    Control d(settings.ftpPort);
    EXPECT_EQ(d.reply(), "220 QelFTPD 2.6 ready.");
    QelVos_delay(2500);
    EXPECT_EQ(d.reply(), "421 Login time-out, closing control connection.");
}

TEST_F(Server, ThePhoneIsReachedByTheFirstCommandThatNeedsIt) {
    start();
    auto c = login();
    for (const char *cmd : {"NOOP", "PWD", "SYST", "TYPE I", "PORT 127,0,0,1,200,10"}) {
        EXPECT_EQ(c->cmd(cmd)[0], '2') << cmd;
        EXPECT_EQ(phonesOpen(), 0) << cmd;
    }
    EXPECT_EQ(c->cmd("CWD sub"), "250 Directory changed to /sub");
    EXPECT_EQ(phonesOpen(), 1);
}

TEST_F(Server, WhileOneCommandHasThePhoneTheOthersAreAnsweredAndAPhoneCommandGets450) {
    settings.phoneWaitMs = 300;
    start();
    auto a = login();
    a->say("RETR hold");
    ASSERT_TRUE(within(20000, [&] { return std::filesystem::exists(dir.file("hold.taken")); }));
    Control b(settings.ftpPort), t(settings.tunnelPort);
    const char kBusy[] = "450 Phone busy with another transfer; try again later.";
    struct Exchange {
        Control *on;
        const char *cmd, *reply;
    };
    const Exchange exchanges[] = {
        {&b, nullptr, "220 QelFTPD 2.6 ready."},
        {&b, "USER u", "331 Password required for u."},
        {&b, "PASS p", "230 User logged in, proceed."},
        {&b, "NOOP", "200 NOOP command successful."},
        {&b, "PWD", "257 \"/\" is current working directory."},
        {&b, "SYST", "215 Unix"},
        {&b, "CWD sub", kBusy},
        {&b, "NLST", kBusy},
        {&t, "GOPT SESS_COUNT", "200 2"},
        {&t, "GOPT FLD_INFO", kBusy},
        {&b, "NOOP", "200 NOOP command successful."},
    };
    for (const Exchange &e : exchanges)
        EXPECT_EQ(e.cmd ? e.on->cmd(e.cmd) : e.on->reply(), e.reply) << (e.cmd ? e.cmd : "greeting");
    std::ofstream(dir.file("hold.go")) << "";
    // The held command ends as it would have (there is no file "hold").
    EXPECT_EQ(a->reply(), "550 Requested action not taken.");
    EXPECT_EQ(b.cmd("CWD sub"), "250 Directory changed to /sub");
}

TEST_F(Server, APhoneCommandWaitsWhileTheCommandThatHasThePhoneMovesBytes) {
    settings.phoneWaitMs = 300;
    start();
    // Sixty pieces 20 ms apart: the phone is held four times the wait, never
    // that long without moving.
    std::ofstream(dir.file("paced.bin")) << std::string(460 * 60, 'x');
    auto a = login(), b = login();
    sockaddr_in sa;
    std::string portCmd;
    int lst = listenLoopback(1, &sa, &portCmd);
    ASSERT_GE(lst, 0);
    EXPECT_EQ(a->cmd(portCmd), "200 PORT command OK.");
    a->say("RETR paced.bin");
    // The server opens the data connection once the phone has the file.
    int data = accept(lst, nullptr, nullptr);
    ASSERT_GE(data, 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(b->cmd("CWD sub"), "250 Directory changed to /sub");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(a->reply(), "226 Transfer complete.");
    close(data);
    close(lst);
}

TEST_F(Server, LoggedInConnectionIdleForTheIdleTimeOutIsClosedWith421) {
    QelVos_useVirtualClock(1000000);
    start();
    Control tunnel(settings.tunnelPort);
    auto c = login();
    QelVos_delay(299000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(c->cmd("NOOP"), "200 NOOP command successful.");
    QelVos_delay(301000);
    EXPECT_EQ(c->reply(), "421 Idle time-out, closing control connection.");
    EXPECT_EQ(c->reply(), "");
    // The host program's tunnel has no idle time-out.
    EXPECT_EQ(tunnel.cmd("GOPT SESS_COUNT"), "200 0");
}

TEST_F(Server, ServesConnectionsWhoseDescriptorsLieBeyondAnFdSet) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    rlimit saved = lim;
    if (lim.rlim_cur < 2048) {
        lim.rlim_cur = std::min<rlim_t>(2048, lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 2048) GTEST_SKIP() << "descriptor limit too low";
    // Descriptors up to past 1024 are taken, so the server's sockets (and
    // the clients') are numbered beyond what an fd_set can hold.
    std::vector<int> held;
    while (held.empty() || held.back() < 1100) held.push_back(dup(0));
    start();
    {
        auto c = login();
        EXPECT_GT(c->fd, 1024);
        EXPECT_EQ(c->cmd("CWD sub"), "250 Directory changed to /sub");
        EXPECT_EQ(c->cmd("NOOP"), "200 NOOP command successful.");
        Control t(settings.tunnelPort);
        EXPECT_EQ(t.cmd("GOPT SESS_COUNT"), "200 1");
    }
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(Server, AListingLongerThanTheFolderReadsIsNoLackOfRoom) {
    start();
    auto c = login();
    EXPECT_EQ(c->cmd("LIST toolong"), "451 Requested action aborted: folder listing too large.");
    EXPECT_EQ(c->cmd("NLST -F toolong"), "451 Requested action aborted: folder listing too large.");
    EXPECT_EQ(c->cmd("NOOP"), "200 NOOP command successful.");
}

TEST_F(Server, SleepIsCapped) {
    QelVos_useVirtualClock(0);
    start();
    Control t(settings.tunnelPort);
    EXPECT_EQ(t.cmd("SOPT SLEEP 3600000"), "200 Command okay.");
    EXPECT_EQ(t.cmd("NOOP"), "200 NOOP command successful.");
    EXPECT_EQ(QelVos_virtualElapsed(), 10000u);
}

TEST_F(Server, DataConnectionThatNeverOpensTimesOutAndFreesTheLock) {
    settings.dataTimeoutMs = 300;
    // A listener whose queue is full drops new connection attempts: they
    // neither open nor fail.
    sockaddr_in sa;
    std::string portCmd;
    int full = listenLoopback(0, &sa, &portCmd);
    ASSERT_GE(full, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; i++) {
        int f = socket(AF_INET, SOCK_STREAM, 0);
        fcntl(f, F_SETFL, O_NONBLOCK);
        connect(f, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        fillers.push_back(f);
    }
    start();
    auto c = login();
    EXPECT_EQ(c->cmd(portCmd), "200 PORT command OK.");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c->cmd("NLST"), "425 Cannot open data connection.");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(Control(settings.tunnelPort).cmd("GOPT SESS_COUNT"), "200 1");
    for (int f : fillers) close(f);
    close(full);
}

} // namespace
