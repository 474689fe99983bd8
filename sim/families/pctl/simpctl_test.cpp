// The %PCTL commands as a host sees them on the wire; the host's side of each
// transfer is lrzsz too (rz for a GET, sz for a PUT), so nothing of our
// client code takes part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

namespace {

std::string tempDir() {
    char tmpl[] = "/tmp/simpctl-test-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// sz or rz of the host, on the host's end of the link; its exit status.
int hostLrzsz(int fd, const std::string &cwd, const char *prog, const char *arg) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        dup2(fd, 0);
        dup2(fd, 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        execlp(prog, prog, "-q", arg, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct PctlHost : SimHostTest {
    std::string dir;
    void SetUp() override {
        start("e365");
        dir = tempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) {
        }
        SimHostTest::TearDown();
    }
    std::string control(const std::string &c) {
        char out[256] = "";
        EXPECT_EQ(HandsetSim_control(sim, c.c_str(), out, sizeof out), 0) << c;
        return out;
    }
    std::string phoneFile(const std::string &path) {
        char buf[8192];
        int n = HandsetSim_fsRead(sim, path.c_str(), buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(buf, (size_t)n);
    }
    // A GET whose bytes host rz takes; the file it stored ("<none>").
    std::string get(const std::string &path, const std::string &name) {
        host.put("AT%PCTL=GET " + path + "\r");
        EXPECT_EQ(hostLrzsz(host.fd, dir, "rz", nullptr), 0);
        std::string got = slurp(dir + "/" + name);
        unlink((dir + "/" + name).c_str());
        return got;
    }
};

TEST_F(PctlHost, DirListsFoldersAndFilesWithTheirSizes) {
    EXPECT_EQ(host.ask("AT%PCTL=DIR /"), "Dcim | D\nMelody | D\nPB | D\nPicture | D\nOK\n");
    EXPECT_EQ(host.ask("AT%PCTL=DIR /PB"),
              "001.vcf | F | 110\n300.vcf | F | 126\n301.vcf | F | 65\nreadme.txt | F | 43\nOK\n");
    EXPECT_EQ(host.ask("AT%PCTL=DIR /Nowhere"), "ERROR\n");
    EXPECT_EQ(host.ask("AT+CPBS=\"AD\""), "OK\n");
    EXPECT_EQ(host.ask("AT+CPBS?"), "+CPBS: \"AD\",1,250\nOK\n");
    EXPECT_EQ(host.ask("AT%PCTL=DEL /PB/301.vcf"), "OK\n");
    EXPECT_EQ(host.ask("AT+CPBS?"), "+CPBS: \"AD\",0,250\nOK\n");
    EXPECT_EQ(host.ask("AT%PCTL=DEL /PB/readme.txt"), "OK\n");
    EXPECT_EQ(host.ask("AT%PCTL=DEL /PB/readme.txt"), "ERROR\n");
    EXPECT_EQ(phoneFile("/PB/readme.txt"), "<none>");
}

TEST_F(PctlHost, GetSendsOkAndTheZmodemStartInOneWriteThenTheFile) {
    host.put("AT%PCTL=GET /Melody/Ring.mid\r");
    ASSERT_NE(host.until("OK\r\n"), "");
    // What came with the OK is the start of sz's session.
    EXPECT_EQ(host.pending.rfind("rz\r", 0), 0u) << host.pending;
    host.pending.clear();
    EXPECT_EQ(hostLrzsz(host.fd, dir, "rz", nullptr), 0);
    EXPECT_EQ(slurp(dir + "/Ring.mid"), hostFile("e365-files/Melody/Ring.mid"));
    // The session's leftovers are swallowed; AT works again.
    EXPECT_EQ(host.ask("AT"), "OK\n");
}

TEST_F(PctlHost, GetFaultsTheHostRepairsOrSeesApart) {
    const std::string photo = hostFile("e365-files/Dcim/Album01/Photo001.jpg");
    control("pctl corrupt 900");
    EXPECT_EQ(get("/Dcim/Album01/Photo001.jpg", "Photo001.jpg"), photo);
    control("pctl cut 1200 100");
    EXPECT_EQ(get("/Dcim/Album01/Photo001.jpg", "Photo001.jpg"), photo);
    control("pctl okapart 1");
    host.put("AT%PCTL=GET /Picture/Logo.gif\r");
    ASSERT_NE(host.until("OK\r\n"), "");
    EXPECT_EQ(host.pending, "") << "OK in a write of its own";
    EXPECT_EQ(hostLrzsz(host.fd, dir, "rz", nullptr), 0);
    EXPECT_EQ(slurp(dir + "/Logo.gif"), hostFile("e365-files/Picture/Logo.gif"));
    EXPECT_EQ(host.ask("AT%PCTL=GET /Picture/None.gif"), "ERROR\n");
}

TEST_F(PctlHost, PutStoresAtThePathOrTellsTheFolderIsMissing) {
    {
        std::ofstream f(dir + "/upload.mid", std::ios::binary);
        f << "MThd-new-tone";
    }
    EXPECT_EQ(host.ask("AT%PCTL=PUT /Melody/New tone.mid"), "OK\n");
    EXPECT_EQ(hostLrzsz(host.fd, dir, "sz", "upload.mid"), 0);
    EXPECT_EQ(host.ask("AT"), "OK\n");
    EXPECT_EQ(phoneFile("/Melody/New tone.mid"), "MThd-new-tone");
    EXPECT_EQ(host.ask("AT%PCTL=PUT /Nowhere/x.mid"), "File does not exist\nOK\n");

    // An existing file refused by the phone's rz stays as it was.
    {
        std::ofstream f(dir + "/Ring.mid", std::ios::binary);
        f << "MThd-other";
    }
    control("pctl refuse 1");
    EXPECT_EQ(host.ask("AT%PCTL=PUT /Melody/Ring.mid"), "OK\n");
    hostLrzsz(host.fd, dir, "sz", "Ring.mid");
    EXPECT_EQ(host.ask("AT"), "OK\n");
    EXPECT_EQ(phoneFile("/Melody/Ring.mid"), hostFile("e365-files/Melody/Ring.mid"));
}

} // namespace
