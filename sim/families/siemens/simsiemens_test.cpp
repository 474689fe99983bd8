/*
 * Drives the simulated S45 ("siemens-s45") as a raw host would, over a socket pair or a pty: AT
 * commands, the binary cable mode entered with AT^SBFB=1, and the frames and blocks that the
 * helpers below build byte by byte. The S45Host fixture owns the simulator and a RawHost whose
 * reads time out, so an empty read proves the phone sent nothing. HandsetSim_control asks for
 * statistics ("bfb stats") or injects faults ("bfb resend 1"). HandsetSim_setValue changes profile
 * keys in the middle of a test. HandsetSim_fsRead checks what reached the phone's file tree.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <string>

#include "sim/families/siemens/simbfb.h"
#include "sim/families/siemens/simsiemens.h"
#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

// The simulated S45 as a host sees it on the wire, written from the framing
// the phone uses: frames, blocks and acknowledgements, the binary objects and
// the phone's file names.
namespace {
using Bytes = std::string;

// A frame is its type, the payload length and the XOR of the two, then the payload; frame(0x02,
// "\x14") is 02 01 03 14. The length is a single byte, so block keeps each payload to at most 32
// bytes.
Bytes frame(int type, const Bytes &p) { return Bytes{(char)type, (char)p.size(), (char)(type ^ (int)p.size())} + p; }
// A block is its type and the type's complement, a sequence byte, a big-endian length, the data,
// and the complemented FCS stored low byte first. It travels as 0x16 frames of at most 32 bytes
// each. The 26-byte connect packet gives a 33-byte block, sent as frames of 32 and 1.
Bytes block(int type, int seq, const Bytes &data) {
    Bytes head{(char)seq, (char)(data.size() >> 8), (char)data.size()};
    // The check covers the sequence, the length and the data, not the two type bytes.
    uint16_t chk = (uint16_t)~SimBfb_fcs(head + data);
    Bytes b = Bytes{(char)type, (char)~type} + head + data + Bytes{(char)chk, (char)(chk >> 8)};
    Bytes out;
    for (size_t at = 0; at < b.size(); at += 32) out += frame(0x16, b.substr(at, 32));
    return out;
}
// An acknowledgement is a single 0x16 frame carrying 01 FE, and the phone sends it in exactly this
// form.
const Bytes kAck = frame(0x16, Bytes("\x01\xFE", 2));
const Bytes kTarget("\x6B\x01\xCB\x31\x41\x06\x11\xD4\x9A\x77\x00\x50\xDA\x3F\x47\x1F", 16);
Bytes be16(size_t v) { return Bytes{(char)(v >> 8), (char)v}; }
// An OBEX CONNECT (0x80) whose length is 7 + 19 = 26: version 0x10, flags 0 and a maximum packet
// of 1000, then a Target header (0x46, its 19-byte length, and the 16 bytes of kTarget).
Bytes connectPkt() {
    return Bytes("\x80", 1) + be16(7 + 19) + Bytes("\x10\x00", 2) + be16(1000) + "\x46" + be16(19) + kTarget;
}

struct S45Host : ::testing::Test {
    HandsetSim *sim = HandsetSim_new("siemens-s45");
    RawHost host;
    void SetUp() override {
        ASSERT_NE(sim, nullptr);
        host.fd = HandsetSim_startSocketPair(sim);
    }
    void TearDown() override {
        close(host.fd);
        HandsetSim_delete(sim);
    }
    std::string at(const std::string &cmd) {
        host.put("AT" + cmd + "\r");
        // until returns "" on a time-out, so a command that gets no OK yields an empty string.
        return host.until("OK\r\n", 2000) + "";
    }
    void enter() {
        host.put("AT^SBFB=1\r");
        ASSERT_NE(host.until("\r\nOK\r\n"), "");
    }
    // One frame from the phone ("" on time-out).
    Bytes frameIn() {
        // Reads the three header bytes, then as many payload bytes as header byte 1 gives.
        Bytes h = host.exact(3, 1000);
        return h.size() < 3 ? "" : h + host.exact((uint8_t)h[1], 1000);
    }
    // The phone's next block, whole, from its frames.
    Bytes blockIn() {
        Bytes f = frameIn(), b;
        // A usable first frame holds its 3 header bytes and at least the 5 leading block bytes
        // that carry the length.
        if (f.size() < 8) return "";
        b = f.substr(3);
        // Seven bytes of overhead are the two type bytes, the sequence, the two length bytes and
        // the two check bytes.
        size_t need = 7 + ((uint8_t)b[3] << 8 | (uint8_t)b[4]);
        while (b.size() < need) {
            f = frameIn();
            if (f.empty()) return "";
            b += f.substr(3);
        }
        return b;
    }
    std::string control(const std::string &c) {
        char out[4096] = "";
        EXPECT_EQ(HandsetSim_control(sim, c.c_str(), out, sizeof out), 0) << c;
        return out;
    }
};

TEST_F(S45Host, HelloAndLeaveFramesAndTheModeSwitchAnswers) {
    std::string test = at("^SBFB=?");
    EXPECT_NE(test.find("^SBFB:"), std::string::npos);
    // The answer to the test form is present, but it offers no "(0-3" range.
    EXPECT_EQ(test.find("(0-3"), std::string::npos);
    enter();
    host.put(frame(0x02, "\x14"));
    EXPECT_EQ(frameIn(), frame(0x02, Bytes("\x14\xAA", 2)));
    host.put(frame(0x06, "at^sbfb=0\r"));
    // The line leaves BFB mode in a 0x06 frame of length 6, whose check byte is 06 ^ 06 = 00,
    // carrying "\r\nOK\r\n". After that, plain AT works again.
    EXPECT_EQ(frameIn(), Bytes("\x06\x06\x00\r\nOK\r\n", 9));
    EXPECT_NE(at("+CGMI").find("SIEMENS"), std::string::npos);
}

// On a pty the phone sees a port opened afresh (flushed both ways) as its line
// dropped, and falls back to AT mode; a host that only empties its own receive
// queue (obexftp does before its first BFB frame) sends nothing to the phone.
TEST(SimSiemensCable, OnlyAFlushBothWaysDropsTheLine) {
    struct {
        int flush;
        bool stillBfb;
    } cases[] = {{TCIFLUSH, true}, {TCOFLUSH, true}, {TCIOFLUSH, false}};
    for (auto &c : cases) {
        HandsetSim *sim = HandsetSim_new("siemens-s45");
        ASSERT_NE(sim, nullptr);
        char path[128];
        ASSERT_EQ(HandsetSim_startPty(sim, path, sizeof path), 0);
        RawHost host;
        host.fd = open(path, O_RDWR | O_NOCTTY);
        ASSERT_GE(host.fd, 0);
        termios t;
        tcgetattr(host.fd, &t);
        cfmakeraw(&t);
        tcsetattr(host.fd, TCSANOW, &t);
        // Every case starts from a port flushed both ways, and the phone still answers ATE0 after
        // it, so this opening flush does not count as the drop under test.
        tcflush(host.fd, TCIOFLUSH);
        EXPECT_NE(host.ask("ATE0").find("OK"), std::string::npos);
        host.put("AT^SBFB=1\r");
        ASSERT_NE(host.until("\r\nOK\r\n"), "");
        // The flush under test. Only TCIOFLUSH should send the phone back to AT mode, so that the
        // hello goes unanswered.
        tcflush(host.fd, c.flush);
        host.put(frame(0x02, "\x14"));
        Bytes hello = frame(0x02, Bytes("\x14\xAA", 2));
        EXPECT_EQ(host.exact(hello.size(), 1000) == hello, c.stillBfb) << "flush " << c.flush;
        close(host.fd);
        HandsetSim_delete(sim);
    }
}

TEST_F(S45Host, GoodBlocksAreAcknowledgedRepeatsDroppedAndBadOnesIgnored) {
    enter();
    // Noise before a frame is passed over.
    host.put(Bytes("\x55\x00", 2) + block(0x02, 0, connectPkt()));
    EXPECT_EQ(frameIn(), kAck);
    Bytes answer = blockIn();
    ASSERT_GE(answer.size(), 8u);
    // The answer block is type 02, its complement FD, and sequence 0.
    EXPECT_EQ(answer.substr(0, 3), Bytes("\x02\xFD\x00", 3));
    // Byte 5 is the first OBEX byte of the block, the 0xA0 success response.
    EXPECT_EQ((uint8_t)answer[5], 0xA0);
    host.put(kAck);
    // The same block again (our side missed the acknowledgement): acknowledged, not answered twice.
    host.put(block(0x02, 0, connectPkt()));
    EXPECT_EQ(frameIn(), kAck);
    EXPECT_EQ(frameIn(), "");
    // A block whose check is wrong gets nothing.
    Bytes bad = block(0x03, 1, Bytes("\x81\x00\x03", 3));
    // Flips one bit of the last byte, the high byte of the check.
    bad[bad.size() - 1] ^= 1;
    host.put(bad);
    EXPECT_EQ(frameIn(), "");
    host.put(block(0x03, 1, Bytes("\x81\x00\x03", 3)));
    EXPECT_EQ(frameIn(), kAck);
    Bytes disc = blockIn();
    EXPECT_EQ(disc.substr(0, 3), Bytes("\x03\xFC\x01", 3));
    // The counts match the trace above: the phone answered two packets and took three good host
    // blocks, one of them the repeat. The block with the broken check is not among them.
    EXPECT_EQ(control("bfb stats"), "phone 2 host 3 repeats 1 acks 3 taken 1 bfb");
}

TEST_F(S45Host, APacketMayTakeSeveralBlocks) {
    enter();
    Bytes c = connectPkt();
    // The 26-byte packet goes out as 10 bytes under sequence 0 and the other 16 under sequence 1.
    // Each part is acknowledged, and only the whole packet is answered.
    host.put(block(0x02, 0, c.substr(0, 10)));
    EXPECT_EQ(frameIn(), kAck);
    EXPECT_EQ(frameIn(), "") << "half a packet gets no answer";
    host.put(block(0x03, 1, c.substr(10)));
    EXPECT_EQ(frameIn(), kAck);
    Bytes answer = blockIn();
    ASSERT_GE(answer.size(), 6u);
    EXPECT_EQ((uint8_t)answer[5], 0xA0);
}

TEST_F(S45Host, ThePhoneResendsABlockWhoseAcknowledgementItMissed) {
    enter();
    // Makes the phone send its next block a second time even after the host has acknowledged it.
    // The test expects an identical copy once, then silence.
    control("bfb resend 1");
    host.put(block(0x02, 0, connectPkt()));
    EXPECT_EQ(frameIn(), kAck);
    Bytes first = blockIn();
    host.put(kAck);
    EXPECT_EQ(blockIn(), first);
    host.put(kAck);
    EXPECT_EQ(frameIn(), "");
}

TEST_F(S45Host, BinaryObjectsAnswerInHexPartsAndTheLastCardIndexMakesANewEntry) {
    std::string list = at("^SBNR=?");
    size_t head = list.find("^SBNR: "), vcf = list.find("(\"vcf\",(0-249))");
    ASSERT_NE(head, std::string::npos);
    ASSERT_NE(vcf, std::string::npos);
    // This is the offset of the "vcf" entry past "^SBNR: " (7 characters), so the list must be
    // longer than 128 characters.
    EXPECT_GT(vcf - head - 7, 128u) << "the list reaches past 128 characters";
    host.put("AT^SBNW=\"bmp\",1,1,2\r");
    EXPECT_NE(host.until("> "), "");
    // 352 hex digits are 176 bytes, exactly one full part. Part 2 then adds 2 bytes, and the read
    // gives both parts back as written.
    host.put(std::string(352, 'A') + "\x1A");
    EXPECT_NE(host.until("OK\r\n"), "");
    host.put("AT^SBNW=\"bmp\",1,2,2\r");
    EXPECT_NE(host.until("> "), "");
    host.put("0102\x1A");
    EXPECT_NE(host.until("OK\r\n"), "");
    std::string read = at("^SBNR = \"bmp\",1");
    EXPECT_NE(read.find("^SBNR: \"bmp\",1,1,2\r\n" + std::string(352, 'A') + "\r\n"), std::string::npos) << read;
    EXPECT_NE(read.find("^SBNR: \"bmp\",1,2,2\r\n0102\r\n"), std::string::npos) << read;
    // Part number 0 with three arguments deletes the object, and the unquoted type is accepted on
    // this path.
    EXPECT_NE(at("^SBNW = bmp,1,0").find("OK"), std::string::npos);
    EXPECT_EQ(at("^SBNR = \"bmp\",1").find("^SBNR:"), std::string::npos);
    // With sbnr-empty = cme, an empty object answers +CME ERROR: 100 instead of a bare OK.
    HandsetSim_setValue(sim, "sbnr-empty", "cme");
    host.put("AT^SBNR=\"bmp\",1\r");
    EXPECT_NE(host.until("+CME ERROR: 100\r\n"), "");

    // Cards 0 and 1 exist: a card written under 249 becomes card 2.
    host.put("AT^SBNW=\"vcf\",249,1,1\r");
    EXPECT_NE(host.until("> "), "");
    // 48 hex digits, so 24 bytes of card.
    host.put("424547494E3A56434152440D0A454E443A56434152440D0A\x1A");
    EXPECT_NE(host.until("OK\r\n"), "");
    char buf[256];
    // The card written under index 249 landed in the lowest free slot, 2, and no file 249.vcf
    // exists.
    EXPECT_EQ(HandsetSim_fsRead(sim, "/telecom/pb/2.vcf", buf, sizeof buf), 24);
    EXPECT_EQ(HandsetSim_fsRead(sim, "/telecom/pb/249.vcf", buf, sizeof buf), -1);

    // A phone without OBEX phonebook neither lists nor serves "vcf".
    HandsetSim_setValue(sim, "sbn-vcf", "0");
    list = at("^SBNR=?");
    EXPECT_EQ(list.find("vcf"), std::string::npos) << list;
    // Without "vcf", the list now ends with the "vcs" entry.
    EXPECT_NE(list.find("(\"vcs\",(0-499))\r\n"), std::string::npos) << list;
    EXPECT_EQ(at("^SBNW=?").find("vcf"), std::string::npos);
    host.put("AT^SBNR=\"vcf\",1\r");
    EXPECT_NE(host.until("+CME ERROR:"), "");
}

TEST(SimSiemensNames, ThePhonesFormBothWays) {
    struct Row {
        std::string utf8, phone;
    } rows[] = {
        {"bells.mid", "bells.mid"},
        {"\xE4\xB8\xAD.mid", "\x1F\xC3\xA4\xC2\xB8\xC2\xAD.mid"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e.bmp",
         "\x1FGr\xC2\xA3\xC2\xBC\xC2\xA3\xC2\x9F"
         "e.bmp"},
        {"\xD0\x96", "\x1F\xC2\xA0\xC2\x96"},
    };
    for (auto &r : rows) {
        EXPECT_EQ(SimSiemens_encodeName(r.utf8), r.phone);
        EXPECT_EQ(SimSiemens_decodeName(r.phone), r.utf8);
    }
}
} // namespace
