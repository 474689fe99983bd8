// The E365 file folder against the simulated E365, whose transfers run
// lrzsz's sz and rz: listings, fetches and uploads, refused names, and a
// transfer that dies half-way.
#include "handsets/other/motorola/pctlfld.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "base/stdout.h"
#include "base/zmodem/zmodem.h"
#include "platform/qel232.h"
#include "sim/handsetsim.h"

namespace {

// Reads a file of the simulator's data tree whole and in binary, so the bytes compare exactly with
// what a fetch returns; a file that cannot be opened yields an empty string.
std::string dataFile(const std::string &rel) {
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/sim/data/e365-files/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One listing row in a form gtest can compare and print; type holds the item's type character, 'F'
// or 'D' in the expectations below.
struct Entry {
    int type;
    std::string name;
    uint32_t size;
    bool operator==(const Entry &o) const { return type == o.type && name == o.name && size == o.size; }
};
// Prints type as a character, so a failed comparison shows rows such as "F 001.vcf 110".
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << (char)e.type << ' ' << e.name << ' ' << e.size;
}

class PctlFldTest : public ::testing::Test {
  protected:
    HandsetSim *sim = nullptr;
    Qel232 *link = nullptr;
    AtTe *te = nullptr;
    ItfMng *mng = nullptr;
    PctlFld *pf = nullptr;
    MsFld *fld = nullptr;
    int oldTimeout = 0;

    // Runs on the virtual clock and silences the log. The ZMODEM receive time-out is set to 2000
    // ms and the old value kept for TearDown. The simulated E365 sits on one end of a socket pair.
    // The link gets a 3000 ms read time-out and RAWAUX 1, which expectRawOptionsBack later
    // requires to survive each transfer. Echo goes off with E0 before the folder is made.
    void SetUp() override {
        QelVos_useVirtualClock(0);
        Stdout_enable(0);
        oldTimeout = Zm_setRxTimeout(2000);
        sim = HandsetSim_new("e365");
        ASSERT_NE(sim, nullptr);
        int fd = HandsetSim_startSocketPair(sim);
        ASSERT_GE(fd, 0);
        link = Qel232_newFd(fd, 1);
        Sock *s = Qel232_toSock(link);
        Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 3000);
        Sock_setOptInt(s, SOCKOPT_RAWAUX, 1);
        te = AtTe_new(s);
        int errNo = 0;
        ASSERT_EQ(AtTe_setAny(te, "E0", nullptr, &errNo), 0);
        mng = ItfMng_new(8);
        pf = PctlFld_new(nullptr, mng, te);
        fld = PctlFld_toMsFld(pf);
        ASSERT_NE(fld, nullptr);
    }
    // Releases in reverse order of creation: the folder before the manager it registered with and
    // the terminal it uses, the terminal before its link, the link before the simulator.
    void TearDown() override {
        PctlFld_delete(pf);
        ItfMng_delete(mng);
        AtTe_delete(te);
        Qel232_delete(link);
        HandsetSim_delete(sim);
        Zm_setRxTimeout(oldTimeout);
        Stdout_enable(1);
        QelVos_setClock(nullptr);
    }
    // Collects rows while listBeg and listNext return 1. The last result goes to *result, so an
    // empty vector with 0 is an empty folder, and with a negative value a failed listing.
    std::vector<Entry> list(const char *dir, int *result) {
        std::vector<Entry> out;
        MsFldItem it;
        int r = MsFld_listBeg(fld, &it, dir);
        while (r == 1) {
            out.push_back({it.type, it.name, it.size});
            r = MsFld_listNext(fld, &it);
        }
        *result = r;
        return out;
    }
    // getFileBeg reports size -1 here. Reading goes on until read returns 0 or less. One more read
    // must give ERR_NOTOPEN, because the fetched file is released once drained.
    std::string fetch(const char *name, int *result) {
        int32_t size = 0;
        *result = MsFld_getFileBeg(fld, name, &size);
        if (*result < 0) return "";
        EXPECT_EQ(size, -1);
        std::string got;
        char buf[1000];
        for (int n; (n = MsFld_read(fld, buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
        EXPECT_EQ(MsFld_read(fld, buf, sizeof buf), ERR_NOTOPEN) << "the file is handed out once";
        return got;
    }
    std::string phoneFile(const char *path) {
        std::vector<char> buf(1 << 20);
        int n = HandsetSim_fsRead(sim, path, buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : std::string(buf.data(), (size_t)n);
    }
    // After any transfer, the link must be back to RAW 0 and must still have the RAWAUX 1 that
    // SetUp gave it.
    void expectRawOptionsBack() {
        int32_t raw = -1, aux = -1;
        Sock_getOptInt(Qel232_toSock(link), SOCKOPT_RAW, &raw);
        Sock_getOptInt(Qel232_toSock(link), SOCKOPT_RAWAUX, &aux);
        EXPECT_EQ(raw, 0);
        EXPECT_EQ(aux, 1);
    }
};

TEST_F(PctlFldTest, ListsFoldersAndFilesAndRefusesAMissingFolder) {
    int r = 0;
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(fld, &bits), 0);
    EXPECT_EQ(bits, 0x0702);
    // The simulated phone's /PB, in the order the phone lists it, with sizes in bytes.
    EXPECT_EQ(list("/PB", &r), (std::vector<Entry>{{'F', "001.vcf", 110},
                                                   {'F', "300.vcf", 126},
                                                   {'F', "301.vcf", 65},
                                                   {'F', "readme.txt", 43}}));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(list("/", &r).size(), 4u);
    // A missing folder gives no rows and ends with ERR_REFUSED, not with 0.
    EXPECT_EQ(list("/Nowhere", &r).size(), 0u);
    EXPECT_EQ(r, ERR_REFUSED);
    // The reserved slots are called straight through the folder's function pointers.
    for (int (*op)(MsFld *) : {fld->rsv1, fld->rsv2}) EXPECT_EQ(op(fld), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_cd(fld, "/PB"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_getInfo(fld, nullptr, nullptr, nullptr, nullptr), ERR_NOTSUPP);
}

TEST_F(PctlFldTest, ListingLinesThatAreNoEntryOrWouldMisnameOneAreSkipped) {
    // Kept are a directory with size 0, a plain file, a size of 4294967295 followed by extra text,
    // and a lower-case 'f' with spaces trimmed around the name. Dropped are a line without a bar,
    // a 128-character name (over PCTLFLD_NAME_MAX), 4294967296 (past 32 bits), a negative size,
    // "12abc" and a file row without a size.
    std::string raw = "\r\nMelody | D\r\nring.mid | F | 1234\r\nno bar here\r\n" + std::string(128, 'a') +
                      " | F | 5\r\nhuge | F | 4294967296\r\nneg | F | -5\r\nodd | F | 12abc\r\n"
                      "max | F | 4294967295 extra\r\n a,b c.mid |f| 7\r\nnosize | F\r\n\r\nOK\r\n";
    HandsetSim_setReply(sim, "%PCTL=DIR /X", raw.c_str(), 1);
    int r = 0;
    EXPECT_EQ(list("/X", &r), (std::vector<Entry>{{'D', "Melody", 0},
                                                  {'F', "ring.mid", 1234},
                                                  {'F', "max", 4294967295u},
                                                  {'F', "a,b c.mid", 7}}));
    EXPECT_EQ(r, 0);
}

TEST_F(PctlFldTest, NamesThatWouldChangeTheCommandAreRefusedUnsent) {
    char before[4096];
    // The count of lines the simulator has received, compared at the end to prove that no refused
    // name reached the phone.
    int lines = HandsetSim_received(sim, before, sizeof before);
    for (const char *name : {"a|b", "x\"y", "a\rAT+CMGD=1", "", (const char *)nullptr}) {
        SCOPED_TRACE(name ? name : "(null)");
        MsFldItem it;
        int32_t size;
        // listBeg is not tried with a null name; the other three operations are.
        if (name) {
            EXPECT_EQ(MsFld_listBeg(fld, &it, name), ERR_ARG);
        }
        EXPECT_EQ(MsFld_getFileBeg(fld, name, &size), ERR_ARG);
        EXPECT_EQ(MsFld_putFileBeg(fld, name, 1), ERR_ARG);
        EXPECT_EQ(MsFld_del(fld, name), ERR_ARG);
    }
    EXPECT_EQ(HandsetSim_received(sim, before, sizeof before), lines);
}

TEST_F(PctlFldTest, FilesGoBothWaysAndTheLinkIsGivenBack) {
    int r = 0;
    EXPECT_EQ(fetch("/Melody/Ring.mid", &r), dataFile("Melody/Ring.mid"));
    EXPECT_EQ(r, 0);
    expectRawOptionsBack();

    // A fixed seed makes the 70000 bytes the same on every run. They go in 4096-byte pieces: 17
    // full ones, then 70000 − 69632 = 368 bytes.
    std::mt19937 rng(365);
    std::string tone(70000, 0);
    for (char &c : tone) c = (char)rng();
    ASSERT_EQ(MsFld_putFileBeg(fld, "/Melody/New tone.mid", (int32_t)tone.size()), 0);
    for (size_t at = 0; at < tone.size(); at += 4096) {
        int n = (int)std::min<size_t>(4096, tone.size() - at);
        ASSERT_EQ(MsFld_write(fld, tone.data() + at, n), n);
    }
    EXPECT_EQ(MsFld_putFileEnd(fld), 0);
    EXPECT_EQ(phoneFile("/Melody/New tone.mid"), tone);
    expectRawOptionsBack();
    // After putFileEnd no upload is open, so a further write is refused.
    EXPECT_EQ(MsFld_write(fld, "x", 1), ERR_NOTOPEN);

    EXPECT_EQ(MsFld_del(fld, "/Melody/New tone.mid"), 0);
    EXPECT_EQ(phoneFile("/Melody/New tone.mid"), "<none>");
    // Deleting the same file a second time is refused by the phone.
    EXPECT_EQ(MsFld_del(fld, "/Melody/New tone.mid"), ERR_REFUSED);
}

TEST_F(PctlFldTest, AnUploadIntoAMissingFolderIsRefused) {
    // putFileBeg and write succeed for a missing folder. The phone's refusal shows only at
    // putFileEnd, and the later listing proves that nothing was created.
    ASSERT_EQ(MsFld_putFileBeg(fld, "/Nowhere/x.mid", 3), 0);
    ASSERT_EQ(MsFld_write(fld, "abc", 3), 3);
    EXPECT_EQ(MsFld_putFileEnd(fld), ERR_REFUSED);
    int r = 0;
    EXPECT_EQ(list("/Melody", &r).size(), 1u);
    EXPECT_EQ(r, 0);
}

TEST_F(PctlFldTest, ATransferThatBreaksIsRepairedOrEndsWithTheLinkUsable) {
    char out[64];
    const std::string photo = dataFile("Dcim/Album01/Photo001.jpg");
    int r = 0;
    // The simulator damages the transfer, yet the fetch must still return the exact file bytes.
    HandsetSim_control(sim, "pctl corrupt 900", out, sizeof out);
    EXPECT_EQ(fetch("/Dcim/Album01/Photo001.jpg", &r), photo);
    EXPECT_EQ(r, 0);

    // sz dies half-way: the phone goes quiet, then back to AT.
    Zm_setRxTimeout(500);
    HandsetSim_control(sim, "pctl kill 1500", out, sizeof out);
    int32_t size = 0;
    r = MsFld_getFileBeg(fld, "/Dcim/Album01/Photo001.jpg", &size);
    EXPECT_TRUE(r == ERR_TIMEOUT || r == ERR_REFUSED) << r;
    char buf[16];
    EXPECT_EQ(MsFld_read(fld, buf, sizeof buf), ERR_NOTOPEN) << "nothing of a broken file is handed out";
    expectRawOptionsBack();
    // A listing afterwards proves that the AT terminal is usable again.
    EXPECT_EQ(list("/PB", &r).size(), 4u);
    EXPECT_EQ(r, 0);

    // sz dies and the phone is back in command mode with echo on: the host
    // hears its own headers, which are no answer, and gives up within the
    // receive time-outs.
    HandsetSim_control(sim, "pctl echo 1", out, sizeof out);
    HandsetSim_control(sim, "pctl kill 1500", out, sizeof out);
    auto t0 = std::chrono::steady_clock::now();
    r = MsFld_getFileBeg(fld, "/Dcim/Album01/Photo001.jpg", &size);
    double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r, ERR_TIMEOUT);
    // The protocol's bound is ZM_RETRIES + 1 time-outs of 500 ms; a host that
    // takes its own echo for an answer never ends at all, so a wide margin
    // keeps a loaded machine from failing the check without hiding that.
    EXPECT_LT(took, 4 * (ZM_RETRIES + 1) * 500) << "ms";
    // The echo case too must hand out nothing, restore the link options and leave listings
    // working.
    EXPECT_EQ(MsFld_read(fld, buf, sizeof buf), ERR_NOTOPEN);
    expectRawOptionsBack();
    EXPECT_EQ(list("/PB", &r).size(), 4u);
    EXPECT_EQ(r, 0);
}

} // namespace
