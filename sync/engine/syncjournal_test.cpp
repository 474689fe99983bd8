#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sync/engine/syncjournal.h"

namespace fs = std::filesystem;

namespace {

SyncJournalStep step(int64_t seq, const std::string &item = "BEGIN:VCARD\r\nN:Ann\r\nEND:VCARD\r\n") {
    SyncJournalStep s;
    s.table = "MapTable000000";
    s.run = 0x1234567890ABCDEFll;
    s.seq = seq;
    s.done = seq - 1;
    s.echo1 = "1" + std::to_string(seq);
    s.echo2 = std::string(200, 'e');
    s.op = seq - 1;
    s.target = seq % 2 ? "" : "target-" + std::to_string(seq);
    s.item = item;
    s.pairs = {{true, 1, "l" + std::to_string(seq), "r" + std::to_string(seq)}, {false, 2, "", std::string(300, 'x')}};
    return s;
}

std::string fields(const SyncJournalStep &s) {
    std::string out = s.table + "|" + std::to_string(s.run) + "|" + std::to_string(s.seq) + "|" +
                      std::to_string(s.done) + "|" + s.echo1 + "|" + s.echo2 + "|" + std::to_string(s.op) + "|" +
                      s.target + "|" + s.item;
    for (const SyncJournalPair &p : s.pairs)
        out += "|" + std::string(p.insert ? "+" : "-") + std::to_string(p.key) + p.uid1 + "," + p.uid2;
    return out;
}

class SyncJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/syncjournalXXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/sync_map.qdb-steps";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The seqs of the whole records a fresh holder reads.
    std::vector<int64_t> seqs() {
        SyncJournal j(path_);
        std::vector<SyncJournalStep> got;
        EXPECT_TRUE(j.Open());
        EXPECT_TRUE(j.Read(got));
        std::vector<int64_t> out;
        for (const SyncJournalStep &s : got) out.push_back(s.seq);
        return out;
    }
    std::string bytes() {
        std::ifstream f(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void put(const std::string &b) {
        std::ofstream f(path_, std::ios::binary | std::ios::trunc);
        f << b;
    }
    // Three records; the offsets where the second and third begin.
    void three(long long *second, long long *third) {
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        ASSERT_TRUE(j.Append(step(1)));
        *second = j.End();
        ASSERT_TRUE(j.Append(step(2)));
        *third = j.End();
        ASSERT_TRUE(j.Append(step(3)));
    }

    std::string dir_, path_;
};

} // namespace

TEST_F(SyncJournalTest, RecordsComeBackWholeAndInOrder) {
    const std::string binary("\0\r\n\xff\x01", 5);
    std::vector<SyncJournalStep> wrote = {step(1), step(2, binary), step(3, std::string(3 << 20, 'p')), step(4, "")};
    wrote[3].pairs.clear();
    {
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        for (const SyncJournalStep &s : wrote) ASSERT_TRUE(j.Append(s));
    }
    SyncJournal j(path_);
    ASSERT_TRUE(j.Open());
    std::vector<SyncJournalStep> got;
    ASSERT_TRUE(j.Read(got));
    ASSERT_EQ(got.size(), wrote.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(fields(got[i]), fields(wrote[i])) << i;
    // Appending goes on after them.
    ASSERT_TRUE(j.Append(step(5)));
    j.Close();
    EXPECT_EQ(seqs(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

// A record cut anywhere (the host killed while storing it, a full disk)
// ends what is read, and the next record appended takes its place.
TEST_F(SyncJournalTest, ARecordCutShortEndsWhatIsRead) {
    long long second = 0, third = 0;
    three(&second, &third);
    const std::string whole = bytes();
    for (long long cut = third; cut < static_cast<long long>(whole.size()); ++cut) {
        put(whole.substr(0, static_cast<size_t>(cut)));
        ASSERT_EQ(seqs(), (std::vector<int64_t>{1, 2})) << "cut at " << cut;
    }
    put(whole.substr(0, static_cast<size_t>(third + 5)));
    {
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        ASSERT_TRUE(j.Append(step(4)));
    }
    EXPECT_EQ(seqs(), (std::vector<int64_t>{1, 2, 4}));
}

// A changed byte anywhere in a record (its length, its body, its CRC) ends
// what is read there: the records after it are not trusted either.
TEST_F(SyncJournalTest, ADamagedRecordEndsWhatIsRead) {
    long long second = 0, third = 0;
    three(&second, &third);
    const std::string whole = bytes();
    const struct {
        const char *what;
        long long at;
    } rows[] = {
        {"length", second},           {"length, high byte", second + 3}, {"layout", second + 4},
        {"table", second + 10},       {"item", third - 60},              {"CRC", third - 1},
        {"next length", third},       {"last body", third + 40},
    };
    for (const auto &r : rows) {
        std::string bad = whole;
        bad[static_cast<size_t>(r.at)] ^= 0x20;
        put(bad);
        const std::vector<int64_t> want = r.at >= third ? std::vector<int64_t>{1, 2} : std::vector<int64_t>{1};
        EXPECT_EQ(seqs(), want) << r.what;
    }
}

TEST_F(SyncJournalTest, OneHolderAtATimeAndClearLeavesNothing) {
    SyncJournal a(path_), b(path_);
    ASSERT_TRUE(a.Open());
    EXPECT_FALSE(b.Open());
    ASSERT_TRUE(a.Append(step(1)));
    ASSERT_TRUE(a.Append(step(2)));
    ASSERT_TRUE(a.Clear());
    ASSERT_TRUE(a.Append(step(3)));
    std::vector<SyncJournalStep> got;
    ASSERT_TRUE(a.Read(got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].seq, 3);
    ASSERT_TRUE(a.Clear());
    a.Close();
    EXPECT_EQ(SyncJournal::Size(path_), 0); // nothing to look at next time
    ASSERT_TRUE(b.Open());
    ASSERT_TRUE(b.Read(got));
    EXPECT_TRUE(got.empty());
}

// What was appended is in the file when the process is killed right after,
// without closing it.
TEST_F(SyncJournalTest, RecordsSurviveTheProcessBeingKilled) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SyncJournal j(path_);
        if (!j.Open()) _exit(1);
        for (int i = 1; i <= 300; ++i)
            if (!j.Append(step(i, std::string(5000, 'k')))) _exit(2);
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<int64_t> got = seqs();
    ASSERT_EQ(got.size(), 300u);
    EXPECT_EQ(got.back(), 300);
}
