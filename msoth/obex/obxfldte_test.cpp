#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/obex/scriptpeer.h"
#include "base/qelerr.h"
#include "msoth/obex/obxfldte.h"
#include "platform/qel232.h"
#include "base/qelvos.h"
#include "platform/testing/simlink.h"
#include "platform/testing/tcpsock.h"
#include "platform/testing/testbufs.h"
#include "sim/handsetsim.h"

using namespace obxtest;

namespace {
// The whole listing of the current folder (or of dir) as "D name" / "F name size" lines.
std::string listing(MsFld *f, const char *dir = nullptr, int *rc = nullptr) {
    MsFldItem it;
    std::string out;
    int r = MsFld_listBeg(f, &it, dir);
    for (; r == 1; r = MsFld_listNext(f, &it)) {
        out += std::string(1, (char)it.type) + " " + it.name;
        if (it.type == MSFLD_FILE) out += " " + std::to_string(it.size);
        out += "\n";
    }
    if (rc) *rc = r;
    return out;
}

std::string fetch(MsFld *f, const char *name, int *rc = nullptr) {
    int32_t size = 0;
    int r = MsFld_getFileBeg(f, name, &size);
    std::string data;
    char buf[700];
    while (r >= 0 && (r = MsFld_read(f, buf, sizeof buf)) > 0) data.append(buf, r);
    if (rc) *rc = r;
    return data;
}

int store(MsFld *f, const char *name, const std::string &data, int piece = 500) {
    int r = MsFld_putFileBeg(f, name, (int32_t)data.size());
    for (size_t at = 0; r >= 0 && at < data.size(); at += piece)
        r = MsFld_write(f, data.data() + at, (int)std::min<size_t>(piece, data.size() - at));
    return r < 0 ? r : MsFld_putFileEnd(f);
}

// The terminal on the simulated OBEX phone over a socket pair (the link stays open).
struct FldOnSim : ::testing::Test {
    SimLink phone{"obex-phone"};
    HandsetSim *sim = phone.sim;
    ItfMng *mng = ItfMng_new(4);
    ObxFldTe *te = nullptr;
    MsFld *f = nullptr;
    LogCapture log;
    void SetUp() override {
        QelVos_useVirtualClock(0);
        ASSERT_NE(sim, nullptr);
        te = ObxFldTe_new(nullptr, mng, phone.sock(), 1, 0, 0, nullptr, 0, 1);
        f = ObxFldTe_toMsFld(te);
    }
    void TearDown() override {
        ObxFldTe_delete(te);
        ItfMng_delete(mng);
        QelVos_setClock(nullptr);
    }
    void control(const std::string &c) {
        char out[4096];
        ASSERT_EQ(HandsetSim_control(sim, c.c_str(), out, sizeof out), 0) << c;
    }
    std::string simFile(const char *path) {
        std::string buf(4 << 20, '\0');
        int n = HandsetSim_fsRead(sim, path, buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : buf.substr(0, n);
    }
};
} // namespace

TEST_F(FldOnSim, BrowsesFetchesStoresAndDeletesOnThePhone) {
    EXPECT_EQ(listing(f), "D Pictures\nD Sounds\nF readme.txt 22\n");
    EXPECT_EQ(fetch(f, "readme.txt"), "Hello from the phone.\n");
    ASSERT_EQ(MsFld_md(f, "New"), 0);
    ASSERT_EQ(MsFld_cd(f, "New"), 0);
    std::string data(5000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 31);
    ASSERT_EQ(store(f, "blob.bin", data, 37), 0);
    ASSERT_EQ(MsFld_md(f, "Inner"), 0);
    EXPECT_EQ(listing(f), "D Inner\nF blob.bin 5000\n");
    EXPECT_EQ(simFile("/New/blob.bin"), data);
    EXPECT_EQ(fetch(f, "blob.bin"), data);
    // Replacing keeps one file of the new content.
    ASSERT_EQ(store(f, "blob.bin", "short"), 0);
    EXPECT_EQ(simFile("/New/blob.bin"), "short");
    ASSERT_EQ(MsFld_cd(f, "Inner"), 0);
    EXPECT_EQ(te->depth, 2);
    ASSERT_EQ(MsFld_cd(f, "/"), 0);
    EXPECT_EQ(te->depth, 0);
    EXPECT_EQ(listing(f, "New"), "D Inner\nF blob.bin 5\n");
    ASSERT_EQ(MsFld_cd(f, "New"), 0);
    EXPECT_EQ(MsFld_del(f, "blob.bin"), 0);
    EXPECT_EQ(MsFld_rd(f, "Inner"), 0); // an empty folder goes too
    EXPECT_EQ(MsFld_del(f, "blob.bin"), ERR_NOTFOUND);
    EXPECT_EQ(listing(f), "");
    EXPECT_EQ(MsFld_cd(f, "missing"), ERR_NOTFOUND);
    EXPECT_EQ(te->depth, 1);
    MsFld_cd(f, "..");
    // At the top the phone refuses to back up; the count stays 0.
    EXPECT_EQ(MsFld_cd(f, ".."), ERR_NOTFOUND);
    EXPECT_EQ(te->depth, 0);
    EXPECT_EQ(MsFld_md(f, ""), ERR_ARG);
    EXPECT_EQ(MsFld_del(f, nullptr), ERR_ARG);
    EXPECT_EQ(MsFld_cd(f, ""), 0);
}

TEST_F(FldOnSim, ListingsOfEveryPhoneShapeDecode) {
    struct Case {
        const char *fault;
    } cases[] = {{"obex prefix \\xEF\\xBB\\xBF"},
                 {"obex prefix junk\\x01\\x00 bytes"},
                 {"obex upper 1"},
                 {"obex notime 1"},
                 {"obex small 7"}};
    for (const Case &c : cases) {
        control(c.fault);
        MsFldItem it;
        ASSERT_EQ(MsFld_listBeg(f, &it, nullptr), 1) << c.fault;
        EXPECT_EQ((char)it.type, 'D');
        EXPECT_STREQ(it.name, "Pictures") << c.fault;
        EXPECT_EQ(it.userPerm, 7);
        EXPECT_EQ(listing(f), "D Pictures\nD Sounds\nF readme.txt 22\n") << c.fault;
    }
}

TEST_F(FldOnSim, NamesTooLongToCarryAreNeverShortened) {
    std::string longName(130, 'x');
    HandsetSim_fsWrite(sim, ("/Sounds/" + longName).c_str(), "z", 1);
    HandsetSim_fsWrite(sim, "/Sounds/ok.txt", "z", 1);
    EXPECT_EQ(listing(f, "Sounds"), "F ok.txt 1\nF ring.mid 3000\n");
    EXPECT_NE(log.all.find("entry left out, its name of 130 bytes"), std::string::npos);
    // An emoji has no UCS-2 form: refused, not sent as "?".
    EXPECT_EQ(MsFld_del(f, "\xF0\x9F\x98\x80.txt"), ERR_ARG);
    EXPECT_EQ(MsFld_putFileBeg(f, std::string(80, 'n').c_str(), 1), ERR_ARG);
}

TEST_F(FldOnSim, AFailedMakeFolderLeavesTheCurrentFolder) {
    ASSERT_EQ(MsFld_cd(f, "Sounds"), 0);
    // ring.mid is a file: the phone refuses to make or enter it.
    EXPECT_EQ(MsFld_md(f, "ring.mid"), ERR_NOTFOUND);
    ASSERT_EQ(store(f, "here.txt", "x"), 0);
    EXPECT_EQ(simFile("/Sounds/here.txt"), "x");
}

TEST_F(FldOnSim, AnAbandonedDownloadIsReadOffBeforeTheNextCommand) {
    HandsetSim_fsWrite(sim, "/big.bin", std::string(20000, 'b').data(), 20000);
    int32_t size;
    ASSERT_EQ(MsFld_getFileBeg(f, "big.bin", &size), 0);
    EXPECT_EQ(size, -1);
    char buf[100];
    ASSERT_EQ(MsFld_read(f, buf, sizeof buf), 100); // the data connection failed here
    EXPECT_EQ(listing(f), "D Pictures\nD Sounds\nF big.bin 20000\nF readme.txt 22\n");
    // An upload given up half-way is aborted: the phone keeps no part of it.
    ASSERT_EQ(MsFld_putFileBeg(f, "part.bin", 20000), 0);
    std::string chunk(3000, 'p');
    ASSERT_EQ(MsFld_write(f, chunk.data(), 3000), 3000);
    EXPECT_EQ(MsFld_cd(f, "Sounds"), 0);
    EXPECT_EQ(simFile("/part.bin"), "<none>");
}

TEST_F(FldOnSim, RefusalsKeepTheConnectionAndAMalformedHeaderIsAConversionError) {
    ASSERT_EQ(MsFld_cd(f, "Sounds"), 0);
    control("obex fail 1 0xC3");
    EXPECT_EQ(MsFld_cd(f, ".."), ERR_REFUSED);
    control("obex fail 1 0xE0");
    EXPECT_EQ(store(f, "full.txt", "x"), ERR_FULL);
    EXPECT_EQ(fetch(f, "ring.mid").size(), 3000u);
    control("obex badhdr 1");
    int rc;
    fetch(f, "ring.mid", &rc);
    EXPECT_EQ(rc, ERR_CONVERT);
    EXPECT_EQ(fetch(f, "ring.mid").size(), 3000u);
}

// A phone whose answer to a GET is faulty, seen through the folder the FTP
// server reads files with: the fetch delivers the file exactly or fails with
// -251, and the next fetch of another file delivers that file exactly.
TEST_F(FldOnSim, AFaultyAnswerNeverHandsOutWrongBytesNorCostsTheNextFetch) {
    std::string big(3000, 0), other = "another file\n";
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)('a' + i % 23);
    HandsetSim_fsWrite(sim, "/big.bin", big.data(), (int)big.size());
    HandsetSim_fsWrite(sim, "/other.txt", other.data(), (int)other.size());
    ASSERT_NE(listing(f), "");
    const std::string readme = "Hello from the phone.\n";
    struct Case {
        const char *fault, *file;
        int rc;
    } cases[] = {
        {"obex extra 1", "readme.txt", 0},         {"obex extra 1", "big.bin", 0},
        {"obex repeat 1", "readme.txt", 0},        {"obex repeat 1", "big.bin", 0},
        {"obex aftereob 1", "readme.txt", ERR_CONVERT}, {"obex aftereob 1", "big.bin", ERR_CONVERT},
        {"obex length 1 15", "big.bin", ERR_CONVERT},   {"obex length 1 -1", "readme.txt", ERR_CONVERT},
        {"obex short 1", "readme.txt", ERR_CONVERT},    {"obex short 1", "big.bin", ERR_CONVERT},
        {"obex badhdr 1", "big.bin", ERR_CONVERT},
    };
    for (const Case &c : cases) {
        control(c.fault);
        int rc = 1;
        std::string got = fetch(f, c.file, &rc);
        EXPECT_EQ(rc, c.rc) << c.fault << " " << c.file;
        if (c.rc == 0) {
            EXPECT_EQ(got, std::string(c.file) == "big.bin" ? big : readme) << c.fault << " " << c.file;
        }
        EXPECT_EQ(fetch(f, "other.txt", &rc), other) << c.fault << " " << c.file;
        EXPECT_EQ(rc, 0) << c.fault << " " << c.file;
    }
    EXPECT_EQ(listing(f), "D Pictures\nD Sounds\nF big.bin 3000\nF other.txt 13\nF readme.txt 22\n");
}

// A phone that keeps putting stray bytes on the line: the drain before a
// request gives up after its bound and the request reaches the phone while it
// still babbles. Answered, the request is done; unanswered, the stray bytes
// read in place of its answer are a link fault, never data. Once the line is
// quiet the folder works as before.
TEST_F(FldOnSim, ABabblingLineDelaysARequestNoLongerThanTheDrainBound) {
    QelVos_useSkippingClock(); // the drain's bound runs on real time, as the phone does
    ASSERT_EQ(listing(f), "D Pictures\nD Sounds\nF readme.txt 22\n");
    struct Case {
        const char *what, *fault;
        int flood;                // stray bytes put on the line at once besides
        std::vector<int> results; // what the change of folder may end with
    } cases[] = {
        // A stray byte can only get in front of the answer when this side
        // stalls between the drain's last byte and the request.
        {"the phone answers between its stray bytes", nullptr, 0, {0, ERR_FORMAT}},
        {"the phone answers nothing", "obex silent 1", 0, {ERR_FORMAT}},
        // More than a drain reads: it stops at its bound with bytes still
        // waiting, whatever the phone's pace, and they spoil the answer.
        {"the phone floods the line", nullptr, 70000, {ERR_FORMAT}},
    };
    // A stray byte every 20 ms until told to stop: far longer than any drain
    // may take, however slowly either side is scheduled, so the request can
    // only reach the phone while it babbles. A phone held up as long as the
    // drain's quiet wait makes a quiet line of its own, so only the flood
    // shows the bound itself.
    const int strays = 1500;
    const std::string flood(70000, '\0');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        log.all.clear();
        if (c.fault) control(c.fault);
        const int requests = std::stoi(phone.control("obex requests"));
        control("obex babble 20 " + std::to_string(strays));
        // The request comes when the line is already busy.
        while (phone.control("obex babble") == std::to_string(strays)) usleep(1000);
        if (c.flood) { ASSERT_EQ(HandsetSim_sendRaw(sim, flood.data(), c.flood), c.flood); }
        int rc = MsFld_cd(f, "Sounds");
        EXPECT_NE(std::find(c.results.begin(), c.results.end(), rc), c.results.end()) << rc;
        // The phone counts the request once its own thread has read it.
        auto reached = [&] { return std::stoi(phone.control("obex requests")) > requests; };
        for (int i = 0; i < 1000 && !reached(); ++i) usleep(10000);
        EXPECT_TRUE(reached()) << "the request never reached the phone";
        EXPECT_GT(std::stoi(phone.control("obex babble")), 0) << "the request waited for the line to fall quiet";
        EXPECT_NE(log.all.find("ObxClt: dropped "), std::string::npos) << log.all;
        if (c.flood) { EXPECT_NE(log.all.find("ObxClt: line not quiet after "), std::string::npos) << log.all; }
        control("obex babble 0");
        ASSERT_EQ(MsFld_cd(f, "/"), 0) << log.all;
        EXPECT_EQ(listing(f, "Sounds"), "F ring.mid 3000\n");
        EXPECT_EQ(listing(f), "D Pictures\nD Sounds\nF readme.txt 22\n");
    }
}

TEST(ObxFldTeHooks, OperationBitsFollowTheHooks) {
    Peer peer;
    struct Case {
        bool ren, info;
        int32_t bits;
    } cases[] = {{false, false, 0x0707}, {true, false, 0x1707}, {false, true, 0x4707}, {true, true, 0x5707}};
    for (const Case &c : cases) {
        ObxFldTe *te = ObxFldTe_new(nullptr, nullptr, peer.sock, 1, 0, 0, nullptr, 0, 1);
        if (c.ren) ObxFldTe_setRen(te, [](ObxClt *, const char *, const char *) { return 0; });
        if (c.info) ObxFldTe_setGetInfo(te, [](ObxClt *, int32_t *, int32_t *, int32_t *, int32_t *) { return 0; });
        MsFld *f = ObxFldTe_toMsFld(te);
        int32_t bits = 0;
        EXPECT_EQ(MsFld_getOpSupp(f, &bits), 0);
        EXPECT_EQ(bits, c.bits);
        if (!c.ren) { EXPECT_EQ(MsFld_ren(f, "/a", "/b"), ERR_NOTSUPP); }
        if (!c.info) { EXPECT_EQ(MsFld_getInfo(f, nullptr, nullptr, nullptr, nullptr), ERR_NOTSUPP); }
        EXPECT_EQ(f->rsv1(f), ERR_NOTSUPP);
        EXPECT_EQ(f->rsv2(f), ERR_NOTSUPP);
        ObxFldTe_delete(te);
    }
}

namespace {
struct FldOnPeer : ::testing::Test {
    Peer peer;
    ItfMng *mng = ItfMng_new(4);
    ObxFldTe *te = nullptr;
    MsFld *f = nullptr;
    LogCapture log;
    void SetUp() override {
        QelVos_useVirtualClock(0);
        te = ObxFldTe_new(nullptr, mng, peer.sock, 0, 0xFFFF, 0, nullptr, 0, 1);
        f = ObxFldTe_toMsFld(te);
        peer.then(connRsp(0xA0, 255, connId(1)));
    }
    void TearDown() override {
        ObxFldTe_delete(te);
        ItfMng_delete(mng);
        QelVos_setClock(nullptr);
    }
    Bytes setPath(int flags, const std::string &ascii = "", bool withName = false) {
        Bytes n;
        if (withName) {
            n = {OBX_HI_NAME};
            Bytes l = be16(5 + 2 * ascii.size());
            n.insert(n.end(), l.begin(), l.end());
            for (char c : ascii) n.insert(n.end(), {0, (uint8_t)c});
            n.insert(n.end(), {0, 0});
        }
        return cat({{0x85}, be16(10 + n.size()), {(uint8_t)flags, 0}, connId(1), n});
    }
};
} // namespace

TEST_F(FldOnPeer, RootIsReachedByBackingUpAsOftenAsItWentDown) {
    for (int i = 0; i < 4; ++i) peer.then(rsp(0xA0));
    ASSERT_EQ(MsFld_cd(f, "a"), 0);
    ASSERT_EQ(MsFld_cd(f, "b"), 0);
    ASSERT_EQ(MsFld_cd(f, "/"), 0);
    ASSERT_EQ(peer.packets.size(), 5u);
    EXPECT_EQ(peer.packets[1], setPath(0x02, "a", true));
    EXPECT_EQ(peer.packets[2], setPath(0x02, "b", true));
    EXPECT_EQ(peer.packets[3], setPath(0x03));
    EXPECT_EQ(peer.packets[4], setPath(0x03));
    EXPECT_EQ(te->depth, 0);
    peer.then(rsp(0xA0));
    EXPECT_EQ(MsFld_cd(f, ".."), 0); // at the top: still one back-up
    EXPECT_EQ(peer.packets.back(), setPath(0x03));
    EXPECT_EQ(te->depth, 0);
}

TEST_F(FldOnPeer, MalformedListingIsAContentErrorAndTheLinkStays) {
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "junk<folder-listing><file name=\"a\"></folder-listing>")));
    MsFldItem it;
    EXPECT_EQ(MsFld_listBeg(f, &it, nullptr), ERR_PARSE);
    EXPECT_NE(log.all.find("parser folder list begin fail\n"), std::string::npos);
    EXPECT_EQ(ObxClt_isConnected(ObxFldTe_getObx(te)), 1);
    peer.then(rsp(0xA0, hdrBytes(OBX_HI_EOB, "<folder-listing><file name=\"RW\" user-perm=\"rW\"/></folder-listing>")));
    ASSERT_EQ(MsFld_listBeg(f, &it, nullptr), 1);
    EXPECT_EQ(it.userPerm, 3);
}

TEST_F(FldOnPeer, ListingsBeyondTheBoundAreGivenUp) {
    std::string piece(60000, ' ');
    for (int i = 0; i < 150; ++i) peer.then(rsp(0x90, hdrBytes(OBX_HI_BODY, i ? piece : "<folder-listing>" + piece)));
    peer.then(rsp(0xA0));
    MsFldItem it;
    EXPECT_EQ(MsFld_listBeg(f, &it, nullptr), ERR_FULL);
    EXPECT_EQ(peer.packets.back(), cat({{0xFF, 0x00, 0x08}, connId(1)})); // aborted, not read to the end
    EXPECT_EQ(ObxClt_isConnected(ObxFldTe_getObx(te)), 1);
    // The megabytes read are given back, not kept for the life of the link.
    EXPECT_LE(MemBuf_capacity(te->listBuf), OBXFLDTE_LISTBUF);
}

TEST_F(FldOnPeer, LeavingTheLinkDisconnectsTheSocketWhateverDisconnectAnswered) {
    peer.then(rsp(0xA0));
    ASSERT_EQ(MsFld_cd(f, "a"), 0);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 1);
    int other = ItfMng_reg(mng, this, nullptr, nullptr);
    peer.then(rsp(0xD0));
    EXPECT_EQ(ItfMng_exec(mng, other), ERR_PEERFAIL);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_DISCONNECT), 1);
    EXPECT_EQ(te->opened, 0);
    // Taking the link back connects again.
    peer.then(connRsp(0xA0, 255, connId(1)));
    peer.then(rsp(0xA0));
    EXPECT_EQ(MsFld_cd(f, "b"), 0);
    EXPECT_EQ(FakeSock_calls(peer.fs, FAKESOCK_CONNECT), 2);
}

TEST_F(FldOnPeer, ConvertersApplyToNamesAndRenamePathsPartByPart) {
    static std::vector<std::string> renamed;
    ObxFldTe_setNameCvt(
        te,
        [](const char *src, char *dst, int size) {
            std::string s = std::string("p_") + src;
            if ((int)s.size() >= size) return -1;
            strcpy(dst, s.c_str());
            return (int)s.size();
        },
        nullptr);
    ObxFldTe_setRen(te, [](ObxClt *, const char *from, const char *to) {
        renamed = {from, to};
        return 0;
    });
    peer.then(rsp(0xA0));
    ASSERT_EQ(MsFld_cd(f, "dir"), 0);
    EXPECT_EQ(peer.packets.back(), setPath(0x02, "p_dir", true));
    ASSERT_EQ(MsFld_ren(f, "/a/b.txt", "/a/c.txt"), 0);
    EXPECT_EQ(renamed, (std::vector<std::string>{"/p_a/p_b.txt", "/p_a/p_c.txt"}));
    // Each side is bounded on its own: a path that does not fit is refused.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "/" + std::string(20, 'd');
    EXPECT_EQ(MsFld_ren(f, deep.c_str(), "/x"), ERR_ARG);
    EXPECT_EQ(MsFld_ren(f, ("/" + std::string(300, 'l')).c_str(), "/x"), ERR_ARG);
}

// The phone as a program on TCP: a connection lost under the terminal is opened again.
TEST(ObxFldTeTcp, ALostConnectionIsReopenedByTheNextCommand) {
    int port = TcpSock_freePort();
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl(QEL_BIN_DIR "/handset-sim", "handset-sim", "--profile", "obex-phone", "--obex-tcp",
              std::to_string(port).c_str(), (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    char line[64] = {0};
    ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
    ASSERT_EQ(std::string(line), "obex-tcp " + std::to_string(port) + "\n");
    LogCapture log;
    Sock *sock = TcpSock_new(("127.0.0.1:" + std::to_string(port)).c_str());
    ObxFldTe *te = ObxFldTe_new(nullptr, nullptr, sock, 0, 0, 0, nullptr, 0, 1);
    MsFld *f = ObxFldTe_toMsFld(te);
    EXPECT_EQ(MsFld_cd(f, "Sounds"), 0);
    // The phone takes its control commands in turn: once the second one has
    // answered, the first is in force.
    std::string cmd = "obex close 1\nobex requests\n";
    ASSERT_EQ(write(in[1], cmd.data(), cmd.size()), (ssize_t)cmd.size());
    std::string answer;
    for (char ch; read(out[0], &ch, 1) == 1 && ch != '\n';) answer += ch;
    ASSERT_FALSE(answer.empty());
    EXPECT_LT(MsFld_cd(f, ".."), 0); // the phone hung up on it
    // The next command connects again, from the phone's default folder.
    EXPECT_EQ(listing(f), "D Pictures\nD Sounds\nF readme.txt 22\n");
    EXPECT_EQ(te->depth, 0);
    ObxFldTe_delete(te);
    sock->del(sock);
    close(in[1]);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
}
