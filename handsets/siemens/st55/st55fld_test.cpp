// The ST55 file folder against the simulated ST55: paths, listings, transfers
// in parts, and the phone's malformed or refused answers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/at/atte.h"
#include "base/qelerr.h"
#include "base/qelvos.h"
#include "handsets/siemens/st55/st55fld.h"
#include "platform/qel232.h"
#include "platform/testing/testbufs.h"
#include "handsets/siemens/st55/testing/st55link.h"
#include "sim/handsetsim.h"

namespace {

struct St55Sim : ::testing::Test, St55Link {
    St55Fld *fld = St55Fld_new(nullptr, mng, te);
    MsFld *f = St55Fld_toMsFld(fld);
    LogCapture log;

    void SetUp() override { ASSERT_NE(fld, nullptr); }
    void TearDown() override { St55Fld_delete(fld); }
    std::string simFile(const char *path) {
        std::string buf(1 << 20, '\0');
        int n = HandsetSim_fsRead(sim, path, buf.data(), (int)buf.size());
        return n < 0 ? "<none>" : buf.substr(0, n);
    }
    // Reads what is left of an answer the folder gave up on.
    void drain() {
        int old = 0, errNo = 0;
        AtTe_setRxTimeout(te, 100, &old);
        AtTe_recvRsp(te, "+CME", nullptr, 0, nullptr, &errNo);
        AtTe_setRxTimeout(te, old, nullptr);
    }
    void reply(const char *prefix, const std::string &raw) { HandsetSim_setReply(sim, prefix, raw.c_str(), 1); }
};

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
    int32_t size = -7;
    int r = MsFld_getFileBeg(f, name, &size);
    std::string data;
    char buf[999];
    while (r >= 0 && (r = MsFld_read(f, buf, sizeof buf)) > 0) data.append(buf, r);
    if (rc) *rc = r;
    if (r >= 0) {
        EXPECT_EQ(size, (int32_t)data.size()) << name;
    }
    return data;
}

int store(MsFld *f, const char *name, const std::string &data) {
    int r = MsFld_putFileBeg(f, name, (int32_t)data.size());
    for (size_t at = 0; r >= 0 && at < data.size(); at += 4000)
        r = MsFld_write(f, data.data() + at, (int)std::min<size_t>(4000, data.size() - at));
    return r < 0 ? r : MsFld_putFileEnd(f);
}

} // namespace

TEST_F(St55Sim, TheFolderPathLivesInTheHostOnly) {
    struct Case {
        std::vector<const char *> steps;
        const char *path;
    } cases[] = {
        {{".."}, ""},
        {{"ml", "ri"}, "/ml/ri"},
        {{"ml", "ri", ".."}, "/ml"},
        {{"ml", "ri", "/"}, ""},
        {{"ml", "\\"}, ""},
        {{"ml", ""}, "/ml"},
        {{"ml", "LONG"}, "/ml"}, // a name that would not fit leaves the path
    };
    std::string longName(1100, 'x');
    for (const Case &c : cases) {
        MsFld_cd(f, "/");
        for (const char *s : c.steps) EXPECT_EQ(MsFld_cd(f, strcmp(s, "LONG") == 0 ? longName.c_str() : s), 0);
        EXPECT_STREQ(fld->path, c.path);
    }
    EXPECT_EQ(received(), ""); // nothing of it reached the phone
    int32_t bits = 0;
    EXPECT_EQ(MsFld_getOpSupp(f, &bits), 0);
    EXPECT_EQ(bits, 0x703);
    EXPECT_EQ(MsFld_md(f, "x"), ERR_NOTIMPL);
    EXPECT_EQ(MsFld_ren(f, "/a", "/b"), ERR_NOTSUPP);
    EXPECT_EQ(MsFld_getInfo(f, nullptr, nullptr, nullptr, nullptr), ERR_NOTSUPP);
}

TEST_F(St55Sim, ListsFetchesStoresAndDeletesWithHexNames) {
    EXPECT_EQ(listing(f), "D Documents\nD ml\n");
    EXPECT_EQ(listing(f, "Documents"), "F Grüße.txt 21\n");
    ASSERT_EQ(MsFld_cd(f, "Documents"), 0);
    EXPECT_EQ(fetch(f, "Grüße.txt"), "Notizen vom Telefon.\n");
    // "/Documents" and "Grüße.txt" went as UCS-2 in hexadecimal.
    EXPECT_NE(received().find("+QFRF=\"002f0044006f00630075006d0065006e00740073\",0,"
                              "\"0047007200fc00df0065002e007400780074\",1"),
              std::string::npos);
    MsFldItem it;
    ASSERT_EQ(MsFld_listBeg(f, &it, nullptr), 1);
    EXPECT_GT(it.modified.year, 2000); // "yy/MM/dd,hh:mm:ss" read
    EXPECT_EQ(MsFld_listNext(f, &it), 0);
    EXPECT_EQ(MsFld_listNext(f, &it), 0); // after the end nothing more is read

    // 25000 bytes go in parts of 10240, 10240 and 4520, each announcing three parts.
    std::string data(25000, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + (i >> 8));
    data[100] = '\r';
    data[101] = '\n';
    ASSERT_EQ(store(f, "Ölbild.bin", data), 0);
    std::string cmds = received();
    for (const char *part : {",3,10240,1,0\n", ",3,10240,1,1\n", ",3,4520,1,2\n"})
        EXPECT_NE(cmds.find(part), std::string::npos) << part << cmds;
    EXPECT_EQ(simFile("/Documents/Ölbild.bin"), data);
    EXPECT_EQ(fetch(f, "Ölbild.bin"), data);
    // An empty file is still made.
    ASSERT_EQ(store(f, "empty.txt", ""), 0);
    EXPECT_EQ(simFile("/Documents/empty.txt"), "");
    EXPECT_EQ(MsFld_del(f, "Ölbild.bin"), 0);
    EXPECT_EQ(simFile("/Documents/Ölbild.bin"), "<none>");
    EXPECT_EQ(MsFld_del(f, "Ölbild.bin"), ERR_REFUSED);
    // Without a name nothing is sent.
    received();
    EXPECT_EQ(MsFld_del(f, ""), ERR_ARG);
    EXPECT_EQ(MsFld_getFileBeg(f, "", nullptr), ERR_ARG);
    EXPECT_EQ(MsFld_putFileBeg(f, "", 0), ERR_ARG);
    EXPECT_EQ(MsFld_putFileEnd(f), ERR_NOTOPEN);
    EXPECT_EQ(received(), "");
}

TEST_F(St55Sim, MalformedOrRefusedDownloadsAreErrorsAndDropTheLastFile) {
    ASSERT_EQ(MsFld_cd(f, "Documents"), 0);
    struct Case {
        const char *raw;
        int want;
    } cases[] = {
        {"\r\n+QFRF: \"0041\",-5,0,0\r\nOK\r\n", ERR_PARSE},          // negative size
        {"\r\n+QFRF: \"0041\",99999999999,0,0\r\n", ERR_PARSE},       // beyond any phone
        {"\r\n+QFRF: \"0041\",abc,0,0\r\nOK\r\n", ERR_PARSE},         // no number
        {"\r\n+QFRF: \"0041\",5\r\nOK\r\n", ERR_SYSTEM},              // cut line
        {"\r\n+QFRX: \"0041\",5,0,0\r\nhello\r\nOK\r\n", ERR_SYSTEM}, // another command's line
        {"\r\nERROR\r\n", ERR_REFUSED},
        {"\r\n+CME ERROR: 22\r\n", ERR_REFUSED},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(fetch(f, "Grüße.txt"), "Notizen vom Telefon.\n");
        reply("+QFRF", c.raw);
        int32_t size = 0;
        EXPECT_EQ(MsFld_getFileBeg(f, "Grüße.txt", &size), c.want) << c.raw;
        char buf[64];
        // The file fetched before is no answer to this request.
        EXPECT_EQ(MsFld_read(f, buf, sizeof buf), ERR_NOTOPEN) << c.raw;
        drain();
    }
    // A final OK without a header is an empty file.
    reply("+QFRF", "\r\nOK\r\n");
    int32_t size = -1;
    EXPECT_EQ(MsFld_getFileBeg(f, "Grüße.txt", &size), 0);
    EXPECT_EQ(size, 0);
    char buf[8];
    EXPECT_EQ(MsFld_read(f, buf, sizeof buf), 0);
}

// The phone's cable holds it back while the host does not read, so the
// blocks it has read tell how far ahead of the reader the folder has pulled
// the file: a block or two and what the AT terminal reads ahead, never the
// whole file before its first bytes are handed out.
TEST_F(St55Sim, AFileIsHandedOutAsItComesAndWhatAReaderLeftIsReadOutFirst) {
    const int kBlocks = 256; // of the phone's 1 KiB
    std::string big(kBlocks * 1024, 0);
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 131 + (i >> 9));
    ASSERT_EQ(HandsetSim_fsWrite(sim, "/Documents/big.bin", big.data(), (int)big.size()), 0);
    ASSERT_EQ(MsFld_cd(f, "Documents"), 0);
    auto blocks = [&] { return std::stol(value("qf.blocks")); };
    const long kAhead = 12;
    int32_t size = 0;
    ASSERT_EQ(MsFld_getFileBeg(f, "big.bin", &size), 1);
    EXPECT_EQ(size, (int32_t)big.size());
    EXPECT_LE(blocks(), kAhead) << "read before the first byte was handed out";
    std::string got;
    char buf[460];
    for (size_t want : {(size_t)1, (size_t)10000, (size_t)50000}) {
        while (got.size() < want) {
            int n = MsFld_read(f, buf, sizeof buf);
            ASSERT_GT(n, 0);
            got.append(buf, n);
        }
        EXPECT_LE(blocks(), (long)(got.size() / 1024) + kAhead) << got.size() << " bytes handed out";
    }
    EXPECT_EQ(got, big.substr(0, got.size()));
    // The reader stops; the phone sends the rest unasked, and the folder's
    // next command reads it out first.
    EXPECT_EQ(listing(f), "F big.bin " + std::to_string(big.size()) + "\nF Grüße.txt 21\n");
    EXPECT_EQ(blocks(), kBlocks);
    EXPECT_EQ(fetch(f, "big.bin"), big);
    EXPECT_EQ(fetch(f, "Grüße.txt"), "Notizen vom Telefon.\n");
    // Another object taking the link meanwhile finds it lost (its answers
    // would be the file's bytes); the folder's own next command still reads
    // the rest out and goes on.
    ASSERT_EQ(MsFld_getFileBeg(f, "big.bin", &size), 1);
    ASSERT_GT(MsFld_read(f, buf, sizeof buf), 0);
    int other = 0;
    int id = ItfMng_reg(mng, &other, nullptr, nullptr);
    EXPECT_EQ(ItfMng_exec(mng, id), ERR_CLOSED);
    EXPECT_LT(blocks(), kBlocks);
    EXPECT_EQ(fetch(f, "Grüße.txt"), "Notizen vom Telefon.\n");
    EXPECT_EQ(blocks(), 1) << "a new file";
    EXPECT_EQ(ItfMng_exec(mng, id), 0);
    ItfMng_unreg(mng, id);
}

TEST_F(St55Sim, ListingLinesThePhoneCutAreSkippedAndARefusalIsNoEmptyFolder) {
    reply("+QFSL", "\r\n+QFSL: \"0041\",0,0\r\nQFSL: \"0042\",0,0,5,0,\"05/06/20,09:30:00\",0,0\r\n"
                   "+QFSL: \"0043002e006d006d0066\",0,0,7,0,\"05/06/20,09:30:00\",0,0\r\n+QFSL: \"zz\",0,0,7,0,\"\",0,0\r\nOK\r\n");
    int rc = 1;
    EXPECT_EQ(listing(f, nullptr, &rc), "F C.mmf 7\n");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.all.find("LIST line crashed, skip!!!!!\n"), std::string::npos);
    EXPECT_EQ(listing(f, "missing", &rc), "");
    EXPECT_EQ(rc, ERR_REFUSED);
}

// Cut to the 127 bytes an item holds, the first name would list as the
// second: it is left out.
TEST_F(St55Sim, ANameLongerThanAnItemHoldsIsLeftOutNotCut) {
    std::string fits(127, 'a'), hexFits;
    for (size_t i = 0; i < fits.size(); i++) hexFits += "0061";
    reply("+QFSL", "\r\n+QFSL: \"" + hexFits + "005a\",0,0,7,0,\"05/06/20,09:30:00\",0,0\r\n+QFSL: \"" + hexFits +
                       "\",0,0,5,0,\"05/06/20,09:30:00\",0,0\r\nOK\r\n");
    EXPECT_EQ(listing(f), "F " + fits + " 5\n");
}

TEST(St55Hex, NamesConvertBothWays) {
    struct Case {
        const char *utf8, *hex;
    } cases[] = {{"", ""}, {"/ml/ri", "002f006d006c002f00720069"}, {"Grüße", "0047007200fc00df0065"}, {"€", "20ac"}};
    for (const Case &c : cases) {
        char hex[64], back[64];
        EXPECT_EQ(St55_toHex(c.utf8, hex, sizeof hex), (int)strlen(c.hex));
        EXPECT_STREQ(hex, c.hex);
        EXPECT_GE(St55_fromHex(c.hex, back, sizeof back), 0);
        EXPECT_STREQ(back, c.utf8);
    }
    char out[8];
    for (const char *bad : {"004", "00zz", "0041004"}) EXPECT_EQ(St55_fromHex(bad, out, sizeof out), ERR_PARSE) << bad;
    EXPECT_EQ(St55_toHex("abcdef", out, sizeof out), ERR_PATHLEN);
}
