// Tests of the Samsung AT-family media stores of the simulated handset, driven
// over a socket pair by the raw-descriptor client of testrawhost.h.
#include "sim/families/samsung/simsammedia.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "sim/handsetsim.h"
#include "sim/simtree.h"
#include "sim/testrawhost.h"

namespace {

// Drives the upload side the way slotWrite expects it. The first line is the slot, sent alone in
// this profile. After that, the helper waits for a '>' before each piece of up to 512 bytes and
// sends the next piece. The last '>' comes once the whole content is in, and the line after it is
// the final result.
struct P408 : SimHostTest {
    void SetUp() override { start("samsung-p408"); }
    // An upload as the phone expects it: the slot line, then a piece of up
    // to 512 bytes after each '>', one more '>' and the final result.
    std::string upload(const std::string &cmd, const std::string &data, std::string *slotLine = nullptr) {
        host.put(cmd + "\r");
        std::string l = host.line();
        if (slotLine) *slotLine = l;
        // A first line that is not a digit means the phone refused before any prompt, so that line
        // is the answer. Examples are "ERROR" or a "+CME ERROR" line.
        if (l.empty() || !std::isdigit((unsigned char)l[0])) return l;
        // Trace for 1025 bytes: prompt, bytes 0-511; prompt, bytes 512-1023; prompt, byte 1024.
        // Then comes the closing prompt, and the loop breaks because off 1536 is past the data.
        // For empty data the single prompt slotWrite sends is the closing one.
        for (size_t off = 0;; off += 512) {
            if (host.until(">").empty()) return "<no prompt>";
            if (off >= data.size()) break;
            host.put(data.substr(off, 512));
        }
        return host.line();
    }
    std::string slotName(int store, int slot) {
        char name[128];
        // A negative answer is read as an empty slot, giving "".
        return HandsetSim_mediaSlot(sim, store, slot, name, sizeof name, nullptr, 0) < 0 ? "" : name;
    }
};

// The profile's folders fill melody slots 1 and 2 and picture slot 1. Slot 3 is empty, so slotRead
// answers CME_NOT_FOUND. Slots 0 and 26 fall outside 1-25, and "a" fails number(), so it gets a
// plain ERROR.
TEST_F(P408, SlotQueriesAnswerUsedSlotsOnly) {
    struct Case {
        const char *cmd;
        std::string answer;
    } cases[] = {
        {"AT+MELR?", "+MELR: (1-25),2\nOK\n"},
        {"AT+MELR=?", "+MELR: (1-25)\nOK\n"},
        {"AT+MELR=1",
         "+MELR: 1,\"Bell.mmf\"," + std::to_string(hostFile("p408-media/melodies/Bell.mmf").size()) + "\nOK\n"},
        {"AT+MELR=2", "+MELR: 2,\"Classic.mid\",34\nOK\n"},
        {"AT+MELR=3", "+CME ERROR: 22\n"},
        {"AT+MELR=26", "+CME ERROR: 21\n"},
        {"AT+MELR=0", "+CME ERROR: 21\n"},
        {"AT+MELR=a", "ERROR\n"},
        {"AT+IMGR?", "+IMGR: (1-25),1\nOK\n"},
        {"AT+IMGR=1", "+IMGR: 1,\"Wallpaper.bmp\",202\nOK\n"},
    };
    for (auto &c : cases) EXPECT_EQ(host.ask(c.cmd), c.answer) << c.cmd;
}

TEST_F(P408, UploadsInPiecesAfterPromptsAndChecksTheCrc) {
    std::string data;
    // 1025 bytes make two full 512-byte pieces and a one-byte third piece, which exercises a
    // partial last piece.
    for (int i = 0; i < 1025; i++) data += (char)(i * 13 + 1);
    std::string slot;
    // The host may leave the slot to the phone (0): the first free one.
    EXPECT_EQ(upload("AT+MELW=0,\"song\",4,1025, " + std::to_string(SimTree_crc32(data)) + " ", data, &slot), "OK");
    // Slot 0 takes the first free slot; slots 1 and 2 hold the folder's melodies.
    EXPECT_EQ(slot, "3");
    char buf[2048];
    ASSERT_EQ(HandsetSim_mediaSlot(sim, SIM_MEDIA_MELODY, 3, nullptr, 0, buf, sizeof buf), 1025);
    EXPECT_EQ(std::string(buf, 1025), data);
    EXPECT_EQ(host.ask("AT+MELR=3"), "+MELR: 3,\"song\",1025\nOK\n");

    // Exactly two pieces, into a chosen picture slot; then a wrong CRC.
    std::string pic(1024, 'p');
    // Exactly 1024 bytes: got reaches len right after the second piece. The phone then sends only
    // the closing '>', not an extra piece prompt.
    EXPECT_EQ(upload("AT+IMGW=7,\"logo\",2,0,0,0,0,100,1024," + std::to_string(SimTree_crc32(pic)) + " ", pic, &slot),
              "OK");
    EXPECT_EQ(slot, "7");
    EXPECT_EQ(slotName(SIM_MEDIA_PICTURE, 7), "logo");
    // CRC 1 does not match "abc", so finish answers CME 100 and stores nothing.
    EXPECT_EQ(upload("AT+IMGW=8,\"bad\",2,0,0,0,0,100,3,1 ", "abc"), "+CME ERROR: 100");
    EXPECT_EQ(slotName(SIM_MEDIA_PICTURE, 8), "");
    // An empty content: one prompt and the result.
    EXPECT_EQ(upload("AT+MELW=9,\"quiet\",4,0, 0 ", ""), "OK");
    EXPECT_EQ(slotName(SIM_MEDIA_MELODY, 9), "quiet");
    // A plain OK shows no takeOver handler is still eating the input.
    EXPECT_EQ(host.ask("AT"), "OK\n");
}

// Each case fails in slotWrite before sendInfo, so no slot line or prompt appears. The causes are:
// a bad quote, an unquoted name, the wrong argument count, a CRC that is too long, an empty name,
// slot 26 beyond 25, a length over media.maxsize, and a non-digit field.
TEST_F(P408, MalformedUploadsAreRefusedBeforeAnyPrompt) {
    struct Case {
        const char *cmd;
        const char *answer;
    } cases[] = {
        {"AT+MELW=0,\"a\"b\",4,3, 0 ", "ERROR\n"},
        {"AT+MELW=0,song,4,3, 0 ", "ERROR\n"},
        {"AT+MELW=0,\"song\",4,3", "ERROR\n"},
        {"AT+MELW=0,\"song\",4,3,99999999999", "ERROR\n"},
        {"AT+MELW=0,\"\",4,3, 0 ", "ERROR\n"},
        {"AT+MELW=26,\"song\",4,3, 0 ", "+CME ERROR: 21\n"},
        {"AT+MELW=0,\"song\",4,4000000000, 0 ", "+CME ERROR: 20\n"},
        {"AT+IMGW=0,\"pic\",2,0,0,0,0,100,3", "ERROR\n"},
        {"AT+IMGW=0,\"pic\",2,0,0,x,0,100,3,0", "ERROR\n"},
    };
    for (auto &c : cases) EXPECT_EQ(host.ask(c.cmd), c.answer) << c.cmd;
    EXPECT_EQ(slotName(SIM_MEDIA_MELODY, 3), "");
}

// The simulator is rebuilt with media.slots = 2, so the two folder melodies fill every slot. Slot
// 0 then finds no free one and gets CME_MEMORY_FULL.
TEST_F(P408, FullStoreRefusesNewItems) {
    HandsetSim_delete(sim);
    close(host.fd);
    sim = HandsetSim_new("samsung-p408");
    HandsetSim_setValue(sim, "media.slots", "2");
    host.fd = HandsetSim_startSocketPair(sim);
    host.pending.clear();
    host.ask("ATE0");
    EXPECT_EQ(host.ask("AT+MELW=0,\"x\",4,1, 0 "), "+CME ERROR: 20\n");
}

// Photo download: description line, blocks behind "+UPLU:<len>,<n>\"" headers.
struct Photo {
    std::string line, data, final;
};
// Reads the description line and takes the size from its fourth field. It then reads blocks until
// that many bytes are in, checking that block numbers count 0, 1, 2 in order. In long form it also
// checks the index in front of each block; the header's length says how many raw bytes follow the
// '"'.
Photo fetch(RawHost &host, int index, bool longForm) {
    Photo p;
    host.put("AT+UPLU=" + std::to_string(index) + "\r");
    p.line = host.line();
    if (p.line.rfind("+UPLU:", 0) != 0) return p;
    auto f = fields(p.line);
    size_t size = std::stoul(f[3]);
    for (int n = 0; p.data.size() < size; n++) {
        std::string hdr = host.until("\"");
        std::string want = "+UPLU:" + (longForm ? std::to_string(index) + "," : "");
        EXPECT_EQ(hdr.substr(0, want.size()), want) << hdr;
        std::string rest = hdr.substr(want.size());
        size_t comma = rest.find(',');
        EXPECT_EQ(rest.substr(comma + 1), std::to_string(n) + "\"");
        p.data += host.exact(std::stoul(rest.substr(0, comma)));
    }
    p.final = host.line();
    return p;
}

TEST_F(P408, PhotosListAndDownloadWithTheirCrc) {
    // Both folder photos load under numbers 1 and 2, in load order, and 100 is kMaxPhotos.
    EXPECT_EQ(host.ask("AT+UPLL?"), "+UPLL: 100,2\nOK\n");
    std::string listing = host.ask("AT+UPLL");
    std::istringstream lines(listing);
    std::string l;
    const char *names[] = {"\"Photo001\"", "\"Photo002\""};
    for (int i = 0; i < 2; i++) {
        std::getline(lines, l);
        auto f = fields(l);
        ASSERT_EQ(f.size(), 4u) << l;
        EXPECT_EQ(f[0], std::to_string(i + 1));
        // dd/MM/yyyy hh:mm:ss
        ASSERT_EQ(f[1].size(), 19u);
        EXPECT_EQ(f[1][2], '/');
        EXPECT_EQ(f[1][13], ':');
        // loadPhotos strips ".jpg", so the listed name has no extension.
        EXPECT_EQ(f[2], names[i]);
    }
    std::getline(lines, l);
    EXPECT_EQ(l, "OK");

    std::string want = hostFile("p408-media/photos/Photo002.jpg");
    Photo p = fetch(host, 2, false);
    auto f = fields(p.line);
    ASSERT_EQ(f.size(), 5u) << p.line;
    EXPECT_EQ(f[2], "\"Photo002\"");
    EXPECT_EQ(std::stoul(f[4]), SimTree_crc32(want));
    EXPECT_EQ(p.data, want);
    EXPECT_EQ(p.final, "OK");
    // There is no photo 3, so uplu answers CME_INVALID_INDEX. A quoted index fails number() and
    // gets a plain ERROR.
    EXPECT_EQ(host.ask("AT+UPLU=3"), "+CME ERROR: 21\n");
    EXPECT_EQ(host.ask("AT+UPLU=\"1\""), "ERROR\n");
}

// Block 100 splits the photo into many blocks, each headed "+UPLU:1,<len>,<n>\"". media.badcrc = 1
// flips only the announced CRC, and only on the next download. countDown leaves it at 0, so the
// second fetch announces the true CRC.
TEST_F(P408, PhotoFaultsOnRequest) {
    HandsetSim_setValue(sim, "photo.header", "long");
    HandsetSim_setValue(sim, "photo.block", "100");
    HandsetSim_setValue(sim, "media.badcrc", "1");
    std::string want = hostFile("p408-media/photos/Photo001.jpg");
    Photo p = fetch(host, 1, true);
    EXPECT_EQ(p.data, want);
    EXPECT_NE(std::stoul(fields(p.line)[4]), SimTree_crc32(want));
    p = fetch(host, 1, true);
    EXPECT_EQ(std::stoul(fields(p.line)[4]), SimTree_crc32(want));
    EXPECT_EQ(p.final, "OK");
}

} // namespace
