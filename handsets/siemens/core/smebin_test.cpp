// SmeBin: the binary-object commands byte for byte against a scripted phone,
// and objects written and read back on the simulated S45.
#include "handsets/siemens/core/smebin.h"

#include <gtest/gtest.h>

#include <string>

#include "base/qelerr.h"
#include "handsets/siemens/core/testing/s45link.h"
#include "platform/testing/fakeatte.h"
#include "platform/testing/testbufs.h"

namespace {

// Spells each byte as two uppercase digits, so byte 0x1A becomes "1A"; the fake phone's replies
// carry it as is, and the write test lowers it to match the data the writer sends.
std::string hex(const std::string &b) {
    static const char d[] = "0123456789ABCDEF";
    std::string o;
    for (unsigned char c : b) o += d[c >> 4], o += d[c & 15];
    return o;
}

// Byte i is i * seed + 5, cut to a char: seed 3 gives 5, 8, 11 and so on; a second seed makes two
// parts differ, so a swapped or repeated part shows.
std::string bytes(size_t n, int seed = 3) {
    std::string b;
    for (size_t i = 0; i < n; ++i) b += (char)(i * seed + 5);
    return b;
}

using SmeBinFake = FakeAtTeTest;

// Each row is the text after "^SBNR: " and the records the parser must make of it; the over-long
// names in the long row are skipped, so only four of its eight entries are filled.
TEST_F(SmeBinFake, TypeListsTable) {
    struct Row {
        const char *what;
        std::string answer;
        int count;
        int result;
        std::string names; // "name first last;" per record
    } rows[] = {
        {"ranges with parentheses", "(\"bmp\",(0-3)),(\"vcf\",(1-250))", 8, 2, "bmp 0 3;vcf 1 250;"},
        {"ranges without", "(\"bmp\",0-3),(\"vcf\",1-250)", 8, 2, "bmp 0 3;vcf 1 250;"},
        {"an empty and an over-long name passed over", "(\"\",(0-1)),(\"ringtonepreview\",(0-9)),(\"mid\",(0-4))", 8, 1,
         "mid 0 4;"},
        {"a list past 128 characters keeps its last entry",
         "(\"bmp\",(0-3)),(\"mid\",(0-4)),(\"ringtonepreview\",(0-9)),(\"animationlist\",(0-9)),"
         "(\"calendarnotification\",(0-9)),(\"voicememolist\",(0-29)),(\"vcs\",(0-499)),(\"vcf\",(0-249))",
         8, 4, "bmp 0 3;mid 0 4;vcs 0 499;vcf 0 249;"},
        {"a broken entry ends the list", "(\"bmp\",(0-3)),(\"vcf\",(x)),(\"mid\",(0-4))", 8, 1, "bmp 0 3;"},
        {"no more records than asked for", "(\"bmp\",(0-3)),(\"vcf\",(1-250))", 1, 1, "bmp 0 3;"},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        answer("^SBNR=?", ("^SBNR: " + r.answer).c_str());
        SmeBinType t[8];
        // Filling the records with 0x55 first means a name the parser did not clear and terminate
        // would show up in the comparison.
        memset(t, 0x55, sizeof t);
        ASSERT_EQ(SmeBin_readTest(te, t, r.count), r.result);
        std::string got;
        // Only the records the call reports are compared, each as "name first last;".
        for (int i = 0; i < r.result; ++i)
            got += std::string(t[i].name) + " " + std::to_string(t[i].first) + " " + std::to_string(t[i].last) + ";";
        EXPECT_EQ(got, r.names);
    }
    answer("^SBNW=?", "^SBNW: (\"bmp\",(0-3))");
    SmeBinType w[2];
    EXPECT_EQ(SmeBin_writeTest(te, w, 2), 1);
    EXPECT_STREQ(w[0].name, "bmp");
    // A refused test command comes back as ERR_REFUSED, the terminal's error passed through by the
    // parser-free path.
    fail("^SBNR=?");
    EXPECT_EQ(SmeBin_readTest(te, w, 2), ERR_REFUSED);
}

// Answers to AT^SBNR = "vcf",3 and what the read makes of them.
TEST_F(SmeBinFake, ReadAnswersTable) {
    // Part a is exactly one full part of 176 bytes; part b is 30 bytes with another seed, so the
    // order of the two can be checked.
    std::string a = bytes(176), b = bytes(30, 7);
    std::string part1 = "^SBNR: \"vcf\",3,1,2\r\n" + hex(a) + "\r\n",
                part2 = "^SBNR: \"vcf\",3,2,2\r\n" + hex(b) + "\r\n";
    struct Row {
        const char *what;
        std::string reply; // after the echo; "END" the stream ends
        int result;
        std::string data;
    } rows[] = {
        {"two parts", "\r\n" + part1 + part2 + "\r\nOK\r\n", 1, a + b},
        {"an empty slot", "\r\nOK\r\n", 0, ""},
        {"a refusal", "\r\n+CME ERROR: 100\r\n", ERR_REFUSED, ""},
        {"ERROR", "\r\nERROR\r\n", ERR_REFUSED, ""},
        {"a part without its data line", "\r\n^SBNR: \"vcf\",3,1,1\r\n\r\nOK\r\n", ERR_REFUSED, ""},
        {"a part that is not hex", "\r\n^SBNR: \"vcf\",3,1,1\r\n0G12\r\n\r\nOK\r\n", ERR_REFUSED, ""},
        {"an odd number of digits", "\r\n^SBNR: \"vcf\",3,1,1\r\n012\r\n\r\nOK\r\n", ERR_REFUSED, ""},
        {"data, then an error", "\r\n" + part1 + "\r\nERROR\r\n", ERR_REFUSED, ""},
        {"the link drops mid-answer", "\r\n" + part1 + "END", ERR_CLOSED, ""},
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        std::string reply = r.reply, end;
        // A reply ending in "END" loses that marker and instead sets the fake's idle time to zero,
        // so the stream ends right after the first part and the read sees a link fault.
        if (reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "END") == 0) {
            reply.resize(reply.size() - 3);
            end = "END";
        }
        // SmeBin_read formats the command with spaces around '=', and the reply starts with the
        // phone's echo of it.
        FakeSock_replyTo(fs, "AT^SBNR = \"vcf\",3\r", ("AT^SBNR = \"vcf\",3\r" + reply).c_str());
        if (!end.empty()) FakeSock_setIdle(fs, 0);
        TextBuf sink;
        EXPECT_EQ(SmeBin_read(te, "vcf", 3, sink.af), r.result);
        // Data is compared only for a success; a failed read may already have written its first
        // part to the sink.
        if (r.result > 0) { EXPECT_EQ(sink.text(), r.data); }
        // The idle time is restored and the terminal made anew, so a dropped link or unread text
        // from one row cannot reach the next.
        FakeSock_setIdle(fs, FAKESOCK_IDLE_TIMEOUT);
        AtTe_delete(te);
        te = AtTe_new(FakeSock_sock(fs));
    }
}

TEST_F(SmeBinFake, AnObjectPastTheCapIsRefusedAndTheAnswerReadToItsEnd) {
    std::string reply = "AT^SBNR = \"mid\",0\r\r\n";
    std::string part = hex(bytes(176));
    // SMEBIN_MAX_OBJECT is 262144, so this is 262144 / 176 + 2 = 1491 parts, 262416 bytes in all,
    // which passes the cap inside the last parts.
    int parts = SMEBIN_MAX_OBJECT / 176 + 2;
    for (int i = 1; i <= parts; ++i)
        reply += "^SBNR: \"mid\",0," + std::to_string(i) + "," + std::to_string(parts) + "\r\n" + part + "\r\n";
    reply += "\r\nOK\r\n";
    FakeSock_replyTo(fs, "AT^SBNR = \"mid\",0\r", reply.c_str());
    TextBuf sink;
    EXPECT_EQ(SmeBin_read(te, "mid", 0, sink.af), ERR_REFUSED);
    // Parts past the cap are not written, so the sink never grows beyond it.
    EXPECT_LE(MemBuf_len(sink.af), SMEBIN_MAX_OBJECT);
    answer("+CGMI", "SIEMENS");
    char out[32];
    // The next command getting its 7-character answer shows that the refused read still consumed
    // every part up to OK.
    EXPECT_EQ(AtTe_getAny(te, "+CGMI", "", nullptr, out, sizeof out, 0), 7);
}

TEST_F(SmeBinFake, TypesThatCouldChangeTheCommandAreRefusedUnsent) {
    TextBuf b;
    // Each type breaks validType: a quote, a semicolon, a comma, eleven characters, none at all, a
    // space. No bytes may reach the phone.
    for (const char *type : {"v\"cf", "vcf;+CPBW=1", "vcf,1", "toolongname", "", "a b"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SmeBin_read(te, type, 1, b.af), ERR_ARG);
        EXPECT_EQ(SmeBin_clear(te, type, 1), ERR_ARG);
        b.set("x");
        EXPECT_EQ(SmeBin_write(te, type, 1, b.af), ERR_ARG);
    }
    EXPECT_EQ(FakeSock_sendCount(fs), 0);
}

TEST_F(SmeBinFake, WritesGoInPartsOf176AndADeleteIsPartZero) {
    struct Row {
        size_t size;
        std::vector<size_t> parts;
    } rows[] = {{400, {176, 176, 48}}, {352, {176, 176}}, {1, {1}}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.size);
        std::string data = bytes(r.size);
        size_t n = r.parts.size(), at = 0;
        for (size_t i = 1; i <= n; ++i) {
            std::string cmd = "AT^SBNW=\"bmp\",2," + std::to_string(i) + "," + std::to_string(n) + "\r";
            // The phone echoes the command, then sends the "> " prompt the writer waits for before
            // the hex data.
            FakeSock_replyTo(fs, cmd.c_str(), (cmd + "\r\n> ").c_str());
            std::string h = hex(data.substr(at, r.parts[i - 1]));
            at += r.parts[i - 1];
            for (auto &c : h) c = (char)tolower((unsigned char)c);
            // Each part's data is its hex in lowercase, closed by Ctrl-Z (0x1A), and answered with
            // OK.
            FakeSock_replyTo(fs, (h + "\x1A").c_str(), "\r\nOK\r\n");
        }
        TextBuf src;
        src.set(data);
        EXPECT_EQ(SmeBin_write(te, "bmp", 2, src.af), 0);
        // No rule left over means every part was sent, in order and with the right numbering.
        EXPECT_EQ(FakeSock_rulesLeft(fs), 0);
        FakeSock_clearSent(fs);
    }
    TextBuf empty;
    // An empty source returns 0 before any command is sent.
    EXPECT_EQ(SmeBin_write(te, "bmp", 2, empty.af), 0);
    EXPECT_EQ(FakeSock_sendCount(fs), 0);

    // A refusal of the part command is returned at once, before any data is read from the source.
    fail("^SBNW=\"bmp\",2,1,1", "+CME ERROR: 21");
    TextBuf one;
    one.set("z");
    EXPECT_EQ(SmeBin_write(te, "bmp", 2, one.af), ERR_REFUSED);

    // The delete sends the type unquoted and part number 0.
    FakeSock_replyTo(fs, "AT^SBNW = bmp,2,0\r", "AT^SBNW = bmp,2,0\r\r\nOK\r\n");
    EXPECT_EQ(SmeBin_clear(te, "bmp", 2), 0);
}

using SmeBinOnSim = S45Link;

// Against the simulated S45 the type list has four entries, vcf fourth with indexes 0 to 249; the
// 600-byte logo goes as 176 + 176 + 176 + 72.
TEST_F(SmeBinOnSim, ObjectsWrittenComeBackAndDeletedOnesAreEmpty) {
    SmeBinType t[8];
    ASSERT_EQ(SmeBin_readTest(te, t, 8), 4);
    EXPECT_STREQ(t[3].name, "vcf");
    EXPECT_EQ(t[3].last, 249);
    std::string logo = bytes(600);
    TextBuf src, sink;
    src.set(logo);
    ASSERT_EQ(SmeBin_write(te, "bmp", 0, src.af), 0);
    ASSERT_EQ(SmeBin_read(te, "bmp", 0, sink.af), 1);
    EXPECT_EQ(sink.text(), logo);
    ASSERT_EQ(SmeBin_clear(te, "bmp", 0), 0);
    // The sink is emptied so the later comparison sees only the newly read object.
    MemBuf_clear(sink.af);
    EXPECT_EQ(SmeBin_read(te, "bmp", 0, sink.af), 0);
    EXPECT_EQ(SmeBin_read(te, "bmp", 9, sink.af), ERR_REFUSED);
    // With this setting the simulator answers an empty slot with a CME error instead of a bare OK,
    // and the read turns that into ERR_REFUSED, not 0.
    HandsetSim_setValue(sim, "sbnr-empty", "cme");
    EXPECT_EQ(SmeBin_read(te, "bmp", 0, sink.af), ERR_REFUSED);
    // The phonebook's cards are its files.
    MemBuf_clear(sink.af);
    ASSERT_EQ(SmeBin_read(te, "vcf", 1, sink.af), 1);
    EXPECT_EQ(sink.text(), simFile("/telecom/pb/1.vcf"));
}

} // namespace
