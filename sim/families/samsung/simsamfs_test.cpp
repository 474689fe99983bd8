// Tests of the E700-family file system of the simulated handset, driven over a
// socket pair by a small raw-descriptor client written here.
#include "sim/simtree.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

namespace {

// Each test starts the samsung-e700 profile; when start has failed fatally the echo check is
// skipped, as there is nothing to compare.
struct E700 : SimHostTest {
    void SetUp() override {
        start("samsung-e700");
        if (HasFatalFailure()) return;
        EXPECT_EQ(echoOff.substr(0, 5), "ATE0\r");
    }
    // +FSFR of a file in the current folder: the content, after the CRC check.
    std::string get(const std::string &name, std::string *final = nullptr, unsigned long *announced = nullptr) {
        host.put("AT+FSFR=-1, \"" + name + "\"\r");
        std::string head = host.line();
        // A first line other than the +FSFR header, such as "+CME ERROR: 22" for a missing name,
        // is already the final result, so no handshake follows and the content is empty.
        if (head.rfind("+FSFR:", 0) != 0) {
            if (final) *final = head;
            return "";
        }
        // The header has eleven comma fields: field 5 is the size, and field 10 is the CRC with
        // "#OK#" joined to it; stoul stops reading at the '#'.
        auto f = fields(head);
        EXPECT_EQ(f.size(), 11u) << head;
        size_t size = std::stoul(f[5]);
        unsigned long crc = std::stoul(f[10]);
        EXPECT_EQ(f[10].substr(f[10].find('#')), "#OK#");
        std::string data;
        // Each block's length is read from its own header rather than taken as 512, so the loop
        // follows any fs.block setting; a zero-length block ends it so the loop cannot spin.
        for (int n = 0; data.size() < size; n++) {
            host.put("##>\r\n");
            // Block bytes may hold commas or CR LF, so only the two comma-ended header fields are
            // read as text and the data by its exact length.
            std::string hdr = host.until(",");
            EXPECT_EQ(hdr.rfind("+FSFR: ", 0), 0u) << hdr;
            size_t len = std::stoul(hdr.substr(7));
            EXPECT_EQ(host.until(","), std::to_string(n) + ",");
            data += host.exact(len);
            EXPECT_EQ(host.exact(2), "\r\n");
            if (len == 0) break;
        }
        // One more "##>" after the last block fetches the final result.
        host.put("##>\r\n");
        std::string fin = host.line();
        if (final) *final = fin;
        if (announced) *announced = crc;
        return data;
    }
    // +FSFW in blocks of 512, each after the phone's go-ahead line.
    std::string put(const std::string &name, const std::string &data, unsigned long crc) {
        // The phone answers every full 512-byte block with "+FSFW: <count>" and the block that
        // completes the length with the final result. Any line not starting "+FSFW:" is therefore
        // returned at once; an empty upload gets its result with no go-ahead line.
        host.put("AT+FSFW=-1, \"" + name + "\", 0, \"\"," + std::to_string(data.size()) + "," + std::to_string(crc) +
                 "\r");
        std::string l = host.line();
        if (l.rfind("+FSFW:", 0) != 0) return l;
        for (size_t off = 0; off < data.size(); off += 512) {
            host.put(data.substr(off, 512));
            l = host.line();
            if (l.rfind("+FSFW:", 0) != 0) return l;
        }
        return host.line();
    }
};

TEST(SamFsCrc, StandardCheckValue) {
    // The header of +FSFR and the CRC argument of +FSFW both use SimTree_crc32, so it must give
    // the usual CRC-32 check value; empty input gives 0.
    EXPECT_EQ(SimTree_crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(SimTree_crc32(""), 0u);
}

TEST_F(E700, ListsFoldersThenFilesWithHandshakes) {
    auto dirs = host.list("AT+FSDI=\"/\"");
    // Four folders plus the closing OK. Each folder line has 19 fields, with the write attribute
    // in field 7 and the "#OK#" mark last.
    ASSERT_EQ(dirs.size(), 5u);
    const char *names[] = {"Images", "Others", "Photos", "Sounds"};
    for (int i = 0; i < 4; i++) {
        auto f = fields(dirs[i]);
        ASSERT_EQ(f.size(), 19u) << dirs[i];
        EXPECT_EQ(f[1], std::string("\"") + names[i] + "\"");
        // The phone's read-only folders carry the attribute 0.
        EXPECT_EQ(f[7], std::string(names[i]) == "Sounds" ? "\"0\"" : "\"1;2\"");
        EXPECT_EQ(f[18], "\"#OK#\"");
    }
    EXPECT_EQ(dirs[4], "OK");

    auto files = host.list("AT+FSDL=\"/Others\"");
    ASSERT_EQ(files.size(), 3u);
    // File lines have 12 fields; field 6 is the byte count, compared with the host copy of the
    // same file.
    auto f = fields(files[0]);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[1], "\"Grüße.txt\"");
    EXPECT_EQ(f[6], std::to_string(hostFile("e700-files/Others/Grüße.txt").size()));
    EXPECT_EQ(f[11], "#OK#");
    EXPECT_EQ(files[2], "OK");
    // A folder without sub-folders answers OK at once; a missing one is refused.
    EXPECT_EQ(host.list("AT+FSDI=\"/Others\""), std::vector<std::string>{"OK"});
    EXPECT_EQ(host.ask("AT+FSDL=\"/Nowhere\""), "+CME ERROR: 22\n");
}

TEST_F(E700, NextEntryOnlyAfterHandshake) {
    host.put("AT+FSDI=\"/\"\r");
    EXPECT_EQ(host.line().rfind("+FSDI: 1,\"Images\"", 0), 0u);
    // Without a "##>" nothing more comes; the short wait must time out.
    EXPECT_EQ(host.line(200), "<timeout>");
    host.put("##>\r\n");
    EXPECT_EQ(host.line().rfind("+FSDI: 2,\"Others\"", 0), 0u);
    // Any other line breaks the listing off and is read as a command again.
    host.put("AT+FSCD?\r");
    // The line that breaks the listing off is answered with +CME ERROR: 3 and put back as input,
    // so the query then runs normally.
    EXPECT_EQ(host.line(), "+CME ERROR: 3");
    EXPECT_EQ(host.line(), "+FSCD: \"/\"");
    EXPECT_EQ(host.line(), "OK");
}

TEST_F(E700, FetchesFileInBlocksWithItsCrc) {
    EXPECT_EQ(host.ask("AT+FSCD=\"/Photos/My photos\""), "OK\n");
    std::string fin;
    unsigned long crc = 0;
    std::string data = get("Photo001.jpg", &fin, &crc);
    std::string want = hostFile("e700-files/Photos/My photos/Photo001.jpg");
    EXPECT_GT(want.size(), 1024u);
    EXPECT_EQ(data, want);
    EXPECT_EQ(crc, SimTree_crc32(want));
    EXPECT_EQ(fin, "OK");
    // Names are looked up without regard to case, as on the phone.
    EXPECT_EQ(get("photo001.JPG"), want);
    EXPECT_EQ(get("missing.jpg", &fin), "");
    EXPECT_EQ(fin, "+CME ERROR: 22");
}

TEST_F(E700, WrongCrcOnRequest) {
    // fs.badcrc is a countdown: announcedCrc spoils the CRC of this many downloads and lowers the
    // value each time. The data itself is sent unchanged, so the second get announces the true
    // CRC.
    HandsetSim_setValue(sim, "fs.badcrc", "1");
    EXPECT_EQ(host.ask("AT+FSCD=\"/Sounds/My sounds\""), "OK\n");
    unsigned long crc = 0;
    std::string data = get("Ring01.mid", nullptr, &crc);
    EXPECT_EQ(data, hostFile("e700-files/Sounds/My sounds/Ring01.mid"));
    EXPECT_NE(crc, SimTree_crc32(data));
    get("Ring01.mid", nullptr, &crc);
    EXPECT_EQ(crc, SimTree_crc32(data));
}

TEST_F(E700, StoresUploadInBlocksAfterCrcCheck) {
    std::string data;
    // Bytes i*7 modulo 256 take all 256 values in the first 256 steps, CR, LF and commas among
    // them, so the upload must be handled as raw bytes.
    for (int i = 0; i < 1025; i++) data += (char)(i * 7);
    EXPECT_EQ(host.ask("AT+FSCD=\"/Others\""), "OK\n");
    // 1025 bytes: go-ahead, then lines after 512 and 1024 bytes, then the result.
    host.put("AT+FSFW=-1, \"up.bin\", 0, \"\",1025," + std::to_string(SimTree_crc32(data)) + "\r");
    EXPECT_EQ(host.line(), "+FSFW: 0");
    host.put(data.substr(0, 512));
    EXPECT_EQ(host.line(), "+FSFW: 512");
    host.put(data.substr(512, 512));
    EXPECT_EQ(host.line(), "+FSFW: 1024");
    host.put(data.substr(1024));
    EXPECT_EQ(host.line(), "OK");
    char buf[2048];
    // HandsetSim_fsRead returns the file's length, here 512 + 512 + 1.
    ASSERT_EQ(HandsetSim_fsRead(sim, "/Others/up.bin", buf, sizeof buf), 1025);
    EXPECT_EQ(std::string(buf, 1025), data);
    EXPECT_EQ(get("up.bin"), data);

    // A wrong CRC keeps the old content; an empty file needs no block.
    EXPECT_EQ(put("up.bin", "other", 12345), "+CME ERROR: 100");
    EXPECT_EQ(HandsetSim_fsRead(sim, "/Others/up.bin", nullptr, 0), 1025);
    // With length 0 fsfw checks the CRC of the empty string, which is 0, and stores the file at
    // once.
    EXPECT_EQ(put("empty.txt", "", 0), "OK");
    EXPECT_EQ(HandsetSim_fsRead(sim, "/Others/empty.txt", nullptr, 0), 0);
    // The command line after an upload is a command again.
    EXPECT_EQ(host.ask("AT"), "OK\n");
}

TEST_F(E700, RefusesWritesWhereThePhoneDoes) {
    struct Case {
        const char *cd;
        const char *cmd;
        const char *answer;
    } cases[] = {
        {"/", "AT+FSFW=-1, \"a.txt\", 0, \"\",1,0", "+CME ERROR: 3\n"},
        {"/Sounds", "AT+FSFW=-1, \"a.txt\", 0, \"\",1,0", "+CME ERROR: 3\n"},
        {"/Others", "AT+FSFW=-1, \"a.txt\", 0, \"\",4294967295,0", "+CME ERROR: 20\n"},
        {"/Others", "AT+FSFW=-1, \"/Sounds/a.txt\", 0, \"\",1,0", "+CME ERROR: 3\n"},
        {"/Others", "AT+FSFW=-1, \"../../Sounds/a.txt\", 0, \"\",1,0", "+CME ERROR: 3\n"},
        {"/", "AT+FSFE=0,\"Others\"", "+CME ERROR: 3\n"},
        {"/Sounds/My sounds", "AT+FSFE=0,\"nothing.mid\"", "+CME ERROR: 22\n"},
    };
    for (auto &c : cases) {
        // Each case changes to its folder first; the rejected commands leave the tree and the
        // current folder as they were.
        EXPECT_EQ(host.ask(std::string("AT+FSCD=\"") + c.cd + "\""), "OK\n");
        EXPECT_EQ(host.ask(c.cmd), c.answer) << c.cmd;
    }
    EXPECT_EQ(host.ask("AT+FSCD=\"/Sounds/My sounds\""), "OK\n");
    // readOnly compares the resolved folder exactly, so a sub-folder of the read-only /Sounds can
    // still be written and deleted.
    EXPECT_EQ(host.ask("AT+FSFE=0,\"Ring01.mid\""), "OK\n");
    EXPECT_EQ(HandsetSim_fsRead(sim, "/Sounds/My sounds/Ring01.mid", nullptr, 0), -1);
    // With Ring01.mid gone the folder has no files, so the listing is only OK.
    EXPECT_EQ(host.list("AT+FSDL=\"/Sounds/My sounds\""), std::vector<std::string>{"OK"});
}

TEST_F(E700, PathsStayInsideTheRoot) {
    struct Case {
        const char *cmd;
        const char *answer;
    } cases[] = {
        {"AT+FSCD=\"/..\"", "OK\n"},
        {"AT+FSCD?", "+FSCD: \"/\"\nOK\n"},
        {"AT+FSCD=\"Sounds/../../../Others\"", "OK\n"},
        {"AT+FSCD?", "+FSCD: \"/Others\"\nOK\n"},
        {"AT+FSCD=\"../../etc\"", "+CME ERROR: 22\n"},
        {"AT+FSCD?", "+FSCD: \"/Others\"\nOK\n"},
        // Quotes inside a name, names that are not quoted, control bytes, junk.
        {"AT+FSCD=\"/Oth\"ers\"", "ERROR\n"},
        {"AT+FSCD=/Others", "ERROR\n"},
        {"AT+FSFR=-1, \"read\"me.txt\"", "ERROR\n"},
        {"AT+FSFE=0,\"a\x01.txt\"", "ERROR\n"},
        {"AT+FSFW=-1, \"x.txt\", 0, \"\",12,abc", "ERROR\n"},
        {"AT+FSFW=-1, \"x.txt\", 0, \"\",12", "ERROR\n"},
        {"AT+FSDI=\"/a\",\"/b\"", "ERROR\n"},
    };
    // A ".." at the root stays at the root, so climbing too far ends at "/". A path into a missing
    // folder gives 22 and keeps the current folder. Inner quotes, unquoted names, control bytes, a
    // non-numeric CRC, a missing argument or an extra path are all plain ERROR.
    for (auto &c : cases) EXPECT_EQ(host.ask(c.cmd), c.answer) << c.cmd;
    // "/Sounds/../.." resolves to the root, so four folders plus OK.
    auto root = host.list("AT+FSDI=\"/Sounds/../..\"");
    EXPECT_EQ(root.size(), 5u);
}

TEST_F(E700, DatesFollowThePhoneClockEvenAtMidnight) {
    // The clock "yy/mm/dd,hh:mm:ss+zz" becomes the file date "2005-03-07 00:30:15" with the hour
    // 00 kept.
    HandsetSim_setValue(sim, "clock", "05/03/07,00:30:15+04");
    ASSERT_EQ(HandsetSim_fsWrite(sim, "/Others/late.txt", "x", 1), 0);
    // A write below a file fails with -1.
    EXPECT_EQ(HandsetSim_fsWrite(sim, "/Others/readme.txt/x", "x", 1), -1);
    auto files = host.list("AT+FSDL=\"/Others\"");
    // late.txt sorts second among the three files, then OK.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(fields(files[1])[8], "\"2005-03-07 00:30:15\"");
}

TEST_F(E700, PlugInResetLineWithDoubledA) {
    // The E700 plug-ins open with the raw bytes "AATZ\r": the phone takes the
    // command from "AT" on, and ATZ turns the profile's echo back on.
    EXPECT_EQ(host.ask("AATZ"), "OK\n");
    // After ATZ the echo is on, so the command comes back before its answer.
    EXPECT_EQ(host.ask("AT+CGMM"), "AT+CGMM\r\nSGH-E700\nOK\n");
}

TEST(E700Folder, ChineseModelProfile) {
    HandsetSim *sim = HandsetSim_new("samsung-e708");
    ASSERT_NE(sim, nullptr);
    RawHost host;
    host.fd = HandsetSim_startSocketPair(sim);
    host.ask("ATE0");
    EXPECT_EQ(host.ask("AT+CGMM"), "SGH-E708\nOK\n");
    // The e708 tree has three folders, and its third folder is read-only.
    auto dirs = host.list("AT+FSDI=\"/\"");
    ASSERT_EQ(dirs.size(), 4u);
    EXPECT_EQ(fields(dirs[2])[1], "\"铃声\"");
    EXPECT_EQ(fields(dirs[2])[7], "\"0\"");
    EXPECT_EQ(host.ask("AT+FSCD=\"/铃声/我的铃声\""), "OK\n");
    // The exec form of +FSDL lists the current folder.
    EXPECT_EQ(fields(host.list("AT+FSDL")[0])[1], "\"铃声1.mid\"");
    close(host.fd);
    HandsetSim_delete(sim);
}

TEST(E700Folder, ChosenFolderAndChineseNames) {
    HandsetSim *sim = HandsetSim_new("samsung-e700");
    ASSERT_NE(sim, nullptr);
    // setFsRoot loads another folder's tree into the running profile; a missing folder gives -1.
    EXPECT_EQ(HandsetSim_setFsRoot(sim, (std::string(QEL_SOURCE_DIR) + "/sim/data/e708-files").c_str()), 0);
    EXPECT_EQ(HandsetSim_setFsRoot(sim, "/no/such/folder"), -1);
    RawHost host;
    host.fd = HandsetSim_startSocketPair(sim);
    host.ask("ATE0");
    EXPECT_EQ(host.ask("AT+FSCD=\"/相片/我的相片\""), "OK\n");
    auto files = host.list("AT+FSDL");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fields(files[0])[1], "\"照片1.jpg\"");
    close(host.fd);
    HandsetSim_delete(sim);

    // A phone of another family has no file system to load.
    sim = HandsetSim_new("generic");
    // A profile of a family without this file system refuses a tree with -1.
    EXPECT_EQ(HandsetSim_setFsRoot(sim, (std::string(QEL_SOURCE_DIR) + "/sim/data/e708-files").c_str()), -1);
    HandsetSim_delete(sim);
}

} // namespace
