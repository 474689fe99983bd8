/*
 * Drives the simulated Symbian agent's packet mode from a raw host on the wire. Frames go out
 * through SimTcom_frame and come back through frame(), which reads a three-byte head and then
 * exactly the payload that head announces. OBEX packets and headers are built by hand with obexPkt
 * and hdr, and each connect is answered with the nonce from the 0xCD refusal, hashed by md5 after
 * kSeed. The tests cover the challenge loop, a rename action, leaving packet mode, a host falling
 * back to plain AT, and the profile's framing faults.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "sim/families/tcom/simtcom.h"
#include "sim/handsetsim.h"
#include "sim/testrawhost.h"

// The Symbian agent's packet mode as a host sees it on the wire, written from
// the frame layout and the OBEX packet format alone.
namespace {
// High byte first; a value above 0xFFFF loses its upper bits.
std::string be16(size_t v) { return std::string{(char)(v >> 8), (char)v}; }
// The length counts the opcode and itself: obexPkt(0x80, seven bytes) carries the length 10.
std::string obexPkt(int op, const std::string &rest) { return std::string(1, (char)op) + be16(3 + rest.size()) + rest; }
// A header is laid out like a packet: id, a two-byte length that counts these three head bytes,
// then the value.
std::string hdr(int hi, const std::string &v) { return std::string(1, (char)hi) + be16(3 + v.size()) + v; }
// The 16-byte value sent in the 0x46 header of every connect.
const std::string kFb("\xF9\xEC\x7B\xC4\x95\x3C\x11\xD2\x98\x4E\x52\x54\x00\xDC\x9E\x09", 16);
const std::string kSeed = "QEL/OBEX agent key 7f3a-29c1";

std::string md5(const std::string &s) {
    unsigned char d[16];
    unsigned int n = 0;
    // The digest length n is not checked; the result is always taken as 16 bytes.
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    return std::string((char *)d, 16);
}

struct TcomHost : SimHostTest {
    void SetUp() override { start("symbian"); }
    // One frame from the agent: type and payload ("<timeout>" when none comes).
    std::pair<int, std::string> frame() {
        std::string head = host.exact(3);
        if (head.size() < 3) return {-1, "<timeout>"};
        size_t len = (uint8_t)head[1] << 8 | (uint8_t)head[2];
        // A length under 3 leaves no payload, so no payload is read and the length is reported as
        // text; the "tcom-short" case compares against this.
        if (len < 3) return {(uint8_t)head[0], "<short " + std::to_string(len) + ">"};
        return {(uint8_t)head[0], host.exact(len - 3)};
    }
    void enter() {
        host.put("AT+TCOM=1\r");
        // The step fails when the agent answers with a final OK instead, which is why the
        // tcom-finalok check at the end of Faults does not call enter().
        ASSERT_NE(host.until("\r\nCONNECT\r\n"), "");
    }
    std::string connectPkt(const std::string &extra = "") {
        // Version 0x10, flags 0 and a maximum packet size of 255, then the 0x46 header and any
        // extra headers.
        return obexPkt(0x80, std::string{0x10, 0x00} + be16(255) + hdr(0x46, kFb) + extra);
    }
    // The nonce of a 0x4D answer (its 0x4E header, tag 0, 16 bytes); "" when there is none.
    static std::string nonceOf(const std::string &a) {
        // Headers start at 7, after the three-byte head and four more answer bytes; a length under
        // 3 still moves on by 3, so a broken header cannot stall the walk.
        for (size_t i = 7; i + 3 <= a.size();) {
            size_t l = (uint8_t)a[i + 1] << 8 | (uint8_t)a[i + 2];
            // 21 bytes: three head bytes, tag 0, length 16 and the 16-byte nonce.
            if ((uint8_t)a[i] == 0x4E && l == 21 && a[i + 3] == 0 && a[i + 4] == 16) return a.substr(i + 5, 16);
            i += l < 3 ? 3 : l;
        }
        return "";
    }
    std::string connectAnswered() {
        host.put(SimTcom_frame(3, connectPkt()));
        auto [type, refusal] = frame();
        EXPECT_EQ(type, 3);
        EXPECT_EQ((uint8_t)refusal[0], 0xCD);
        // The digest header repeats tag 0 and length 16, followed by md5 of kSeed and the nonce.
        std::string answer = hdr(0x4E, std::string{0, 16} + md5(kSeed + nonceOf(refusal)));
        host.put(SimTcom_frame(3, connectPkt(answer)));
        return frame().second;
    }
};

TEST_F(TcomHost, ChallengeUntilTheDigestFitsThenFolderBrowsing) {
    enter();
    // A wrong digest is challenged again with a fresh nonce.
    host.put(SimTcom_frame(3, connectPkt(hdr(0x4E, std::string{0, 16} + std::string(16, 'x')))));
    auto [type, first] = frame();
    ASSERT_EQ(type, 3);
    EXPECT_EQ((uint8_t)first[0], 0xCD);
    EXPECT_EQ(nonceOf(first).size(), 16u);
    std::string ok = connectAnswered();
    ASSERT_EQ((uint8_t)ok[0], 0xA0) << ok.size();
    // The agent's rename moves a file given from the top.
    std::string ap = std::string{0x21, 3} + "ren";
    for (std::string p : {"/Documents/readme.txt", "/Images/note.txt"}) ap += std::string{0x22, (char)p.size()} + p;
    host.put(SimTcom_frame(3, obexPkt(0x82, std::string("\xCB\x00\x00\x00\x01", 5) + hdr(0x4C, ap))));
    EXPECT_EQ((uint8_t)frame().second[0], 0xA0);
    char buf[64];
    // -1: the old path is gone from the file tree.
    EXPECT_EQ(HandsetSim_fsRead(sim, "/Documents/readme.txt", buf, sizeof buf), -1);
    EXPECT_GT(HandsetSim_fsRead(sim, "/Images/note.txt", buf, sizeof buf), 0);
}

TEST_F(TcomHost, LeaveAnswersAnOkFrameAndAtModeReturns) {
    enter();
    host.put(SimTcom_frame(2, "AT+TCOM=0\r"));
    auto [type, text] = frame();
    EXPECT_EQ(type, 2);
    EXPECT_EQ(text, "\r\nOK\r\n");
    host.put("AT+CGMI\r");
    EXPECT_NE(host.until("Korvane"), "");
}

TEST_F(TcomHost, AHostThatTalksAtAfterANewOpenFindsAtMode) {
    enter();
    // No leave frame is sent: 'A' is neither type 2 nor type 3, so the agent leaves packet mode
    // and reads this line as a command.
    host.put("AT+CGMM\r");
    EXPECT_NE(host.until("Symbian"), "");
}

TEST_F(TcomHost, Faults) {
    struct Case {
        const char *key;
        const char *expect;
    } cases[] = {{"obex-nononce", "no nonce"}, {"tcom-split", "split"}, {"tcom-empty", "empty"}, {"tcom-short", "short"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.key);
        HandsetSim_setValue(sim, c.key, "1");
        enter();
        host.put(SimTcom_frame(3, connectPkt()));
        auto [t1, p1] = frame();
        std::string what = c.expect;
        if (what == "no nonce") {
            EXPECT_EQ((uint8_t)p1[0], 0xCD);
            EXPECT_EQ(nonceOf(p1), "");
        } else if (what == "split") {
            // Together the two payloads form one packet whose own length field equals their total
            // size.
            auto [t2, p2] = frame();
            EXPECT_EQ(t2, 3);
            std::string whole = p1 + p2;
            EXPECT_EQ((size_t)((uint8_t)whole[1] << 8 | (uint8_t)whole[2]), whole.size());
            EXPECT_NE(nonceOf(whole), "");
        } else if (what == "empty") {
            EXPECT_EQ(p1, "");
            // After the empty frame, the real refusal follows in a frame of its own.
            EXPECT_EQ((uint8_t)frame().second[0], 0xCD);
        } else {
            EXPECT_EQ(p1, "<short 2>");
        }
        HandsetSim_setValue(sim, c.key, "0");
        // Bytes the host still holds are dropped before and after fill(100), so nothing left over
        // from this case is read by the next one.
        host.pending.clear();
        host.fill(100);
        host.pending.clear();
        // Leaves packet mode so the next enter() can send "AT+TCOM=1" as plain text.
        host.put(SimTcom_frame(2, "AT+TCOM=0\r"));
        host.until("\r\nOK\r\n");
    }
    HandsetSim_setValue(sim, "tcom-finalok", "1");
    host.put("AT+TCOM=1\r");
    EXPECT_EQ(host.until("\r\nOK\r\n"), "\r\nOK\r\n");
    host.put(SimTcom_frame(2, "AT+TCOM=0\r"));
    // Even after a final OK, the agent is in packet mode: the leave line is answered with a
    // control frame.
    EXPECT_EQ(frame().first, 2);
}
} // namespace
