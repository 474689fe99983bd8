/*
 * Exercises the log through its hook: a Capture installs a hook that collects each handed-over
 * text and silences the sink, so lines reach only its vector, and its destructor removes the hook
 * and restores the sink for the next test. The tests check that each call reaches the hook whole
 * and unmixed across threads, that nothing is formatted when nobody takes a line, that a named
 * file receives text and a stream's whole content, and that the virtual clock advances by delays
 * without waiting.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/membuf.h"
#include "base/qelvos.h"
#include "base/stdout.h"

namespace {
struct Capture {
    std::vector<std::string> lines;
    Capture() {
        // The lambda captures nothing, so it converts to the plain StdoutHook function pointer;
        // the Capture itself travels as ctx.
        Stdout_setHook([](const char *t, void *c) { static_cast<Capture *>(c)->lines.push_back(t); }, this);
        Stdout_enable(0);
    }
    ~Capture() {
        Stdout_setHook(nullptr, nullptr);
        Stdout_enable(1);
    }
};
} // namespace

TEST(Stdout, HookSeesEachCallWhole) {
    Capture cap;
    Stdout_printf("%d: %s\n", 497, "set-cwd-env");
    std::string longText(2000, 'L');
    Stdout_printf("%s\n", longText.c_str());
    // Eighteen bytes, only the first two set, make two dump lines: sixteen bytes at offset 0000
    // and the last two at 0010 (hex). Each is handed to the hook as its own text, hence four
    // captured entries.
    unsigned char d[18] = {0xde, 0xad};
    Stdout_dump(d, 18);
    ASSERT_EQ(cap.lines.size(), 4u);
    EXPECT_EQ(cap.lines[0], "497: set-cwd-env\n");
    // 2000 letters plus the newline: a long line arrives in one piece.
    EXPECT_EQ(cap.lines[1].size(), 2001u);
    EXPECT_EQ(cap.lines[2].rfind("0000: de ad", 0), 0u);
    EXPECT_EQ(cap.lines[3], "0010: 00 00\n");
}

TEST(Stdout, ThreadsNeverInterleaveInsideALine) {
    Capture cap;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([t] {
            for (int i = 0; i < 200; i++) Stdout_printf("thread %d line %d\n", t, i);
        });
    for (auto &t : ts) t.join();
    ASSERT_EQ(cap.lines.size(), 800u);
    // Every entry starting with "thread " shows that no text from another thread landed inside a
    // line.
    for (const std::string &l : cap.lines) EXPECT_EQ(l.rfind("thread ", 0), 0u);
}

// A line nobody takes (the sink off and no hook) is never formatted: "%n"
// shows whether the formatting ran. Any taker makes it run.
TEST(Stdout, ALineThatGoesNowhereIsNotFormatted) {
    struct Row {
        bool sink, hook, formatted;
    } rows[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
    // /dev/null keeps the rows with the sink on from writing anything visible.
    ASSERT_EQ(Stdout_setFile("/dev/null"), 0);
    for (const Row &r : rows) {
        std::string heard;
        if (r.hook) Stdout_setHook([](const char *t, void *c) { *static_cast<std::string *>(c) += t; }, &heard);
        Stdout_enable(r.sink);
        int at = -1;
        // "line text" is nine characters, so %n stores 9, and the line with its newline counts 10.
        // With no taker, at stays -1 and the return is 0.
        const int n = Stdout_printf("line %s%n\n", "text", &at);
        unsigned char d[2] = {0x01, 0x02};
        Stdout_dump(d, 2);
        Stdout_setHook(nullptr, nullptr);
        Stdout_enable(1);
        EXPECT_EQ(at, r.formatted ? 9 : -1) << r.sink << r.hook;
        EXPECT_EQ(n, r.formatted ? 10 : 0) << r.sink << r.hook;
        EXPECT_EQ(heard, r.hook ? "line text\n0000: 01 02\n" : "") << r.sink;
    }
    Stdout_setFile(nullptr);
}

TEST(Stdout, WritesToTheNamedFileAndStreams) {
    char path[] = "/tmp/logXXXXXX";
    int fd = mkstemp(path);
    close(fd);
    ASSERT_EQ(Stdout_setFile(path), 0);
    Stdout_printf("first %s\n", "line");
    AbsFile *mb = MemBuf_new(32, 0);
    AbsFile_write(mb, "BEGIN:VCARD\r\n", 13);
    AbsFile_seek(mb, 3, ABSFILE_SEEK_SET);
    // All 13 bytes are written though the position is 3, and the position is put back afterwards.
    EXPECT_EQ(Stdout_writeAbsFile(mb), 13);
    EXPECT_EQ(AbsFile_tell(mb), 3);
    MemBuf_delete(mb);
    Stdout_setFile(nullptr);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "first line\nBEGIN:VCARD\r\n");
    // A path that cannot be opened gives -151.
    EXPECT_EQ(Stdout_setFile("/nonexistent-folder/log"), -151);
    Stdout_setFile(nullptr);
    unlink(path);
}

TEST(QelVos, VirtualClockAbsorbsDelays) {
    QelVos_useVirtualClock(100);
    EXPECT_EQ(QelVos_ticks(), 100u);
    QelVos_delay(30000); // costs no wall time
    // A negative delay adds nothing, so the ticks end at 100 + 30000.
    QelVos_delay(-5);
    EXPECT_EQ(QelVos_ticks(), 30100u);
    EXPECT_EQ(QelVos_virtualElapsed(), 30000u);
    // NULL returns to the wall clock, so a delay of 2 takes at least two real ticks.
    QelVos_setClock(nullptr);
    uint32_t a = QelVos_ticks();
    QelVos_delay(2);
    EXPECT_GE(QelVos_ticks() - a, 2u);
}
