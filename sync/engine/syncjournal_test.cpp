#include <gtest/gtest.h>

#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "sync/engine/syncjournal.h"
#include "sync/engine/testing/journalbytes.h"
#include "sync/engine/testing/journalio.h"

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

// A refusal recorded ahead of step seq.
SyncJournalStep refusal(int64_t seq, const std::string &uid) {
    SyncJournalStep s;
    s.refused = true;
    s.table = "MapTable000000";
    s.run = 0x1234567890ABCDEFll;
    s.seq = seq;
    s.sn = "PC-1";
    s.uid = uid;
    s.action = 3;
    return s;
}

std::string fields(const SyncJournalStep &s) {
    if (s.refused)
        return "refused " + s.table + "|" + std::to_string(s.run) + "|" + std::to_string(s.seq) + "|" + s.sn + "|" +
               s.uid + "|" + std::to_string(s.action);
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
    // Three records; the offsets where the second and third begin (when asked).
    void three(long long *second, long long *third) {
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        ASSERT_TRUE(j.Append(step(1)));
        if (second) *second = j.End();
        ASSERT_TRUE(j.Append(step(2)));
        if (third) *third = j.End();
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

// A change a target refused comes back with its own fields, in its place
// among the steps, and is found again past damage before it.
TEST_F(SyncJournalTest, ARefusalComesBackInItsPlaceAndIsFoundPastDamage) {
    std::vector<SyncJournalStep> wrote = {step(1), refusal(2, std::string("\0uid\xff", 5)), refusal(2, ""), step(2)};
    {
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        ASSERT_TRUE(j.Append(wrote[0]));
        ASSERT_TRUE(j.Append(wrote.data() + 1, 3));
    }
    std::vector<std::string> want;
    for (const SyncJournalStep &s : wrote) want.push_back(fields(s));
    auto read = [&](long long *damagedAt) {
        SyncJournal j(path_);
        std::vector<SyncJournalStep> got;
        EXPECT_TRUE(j.Open());
        EXPECT_TRUE(j.Read(got));
        *damagedAt = j.DamagedAt();
        std::vector<std::string> out;
        for (const SyncJournalStep &s : got) out.push_back(fields(s));
        return out;
    };
    long long damagedAt = 0;
    EXPECT_EQ(read(&damagedAt), want);
    EXPECT_EQ(damagedAt, -1);
    std::string b = bytes();
    b[20] ^= 0x20;
    put(b);
    want.erase(want.begin());
    EXPECT_EQ(read(&damagedAt), want);
    EXPECT_EQ(damagedAt, 0);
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

namespace {

// A record's bytes framed anew around a body with another first byte: whole,
// but no step this layout knows.
void reframe(std::string &b, long long at) {
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    b[static_cast<size_t>(at + 4)] = 2;
    const uint32_t crc = Crc32_calc(0, b.data() + at, 4 + len);
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + 8 + len - 4 + i)] = static_cast<char>(crc >> (8 * i));
}

struct Damage {
    const char *what;
    std::function<void(std::string &b, long long second, long long third)> make;
    std::vector<int64_t> seqs; // the steps read
    int damaged;               // the record the damage is reported at (1 to 3), 0: none
    bool cut;                  // the file is cut back to the whole records
};

} // namespace

// A step and the changes recorded ahead with it go in by one write; each
// comes back as its own record, whether ahead, in order. A batch is taken
// whole or not at all, and a batch cut short by a kill keeps the records
// of it that are whole.
TEST_F(SyncJournalTest, ABatchGoesInByOneWrite) {
    std::vector<SyncJournalStep> batch = {step(1), step(2), step(3)};
    batch[1].ahead = batch[2].ahead = true;
    batch[1].pairs.clear();
    batch[2].pairs.clear();
    SyncJournal j(path_);
    ASSERT_TRUE(j.Open());
    const long writes = JournalIo_writes();
    ASSERT_TRUE(j.Append(batch.data(), batch.size()));
    EXPECT_EQ(JournalIo_writes() - writes, 1);
    const long long end = j.End();
    std::vector<SyncJournalStep> over = {step(4), step(5)};
    over[1].pairs.assign(SyncJournal::kMaxPairs + 1, SyncJournalPair{true, 1, "l", "r"});
    EXPECT_FALSE(j.Append(over.data(), over.size()));
    EXPECT_EQ(j.End(), end);
    EXPECT_EQ(JournalIo_writes() - writes, 1) << "nothing of a batch refused is written";
    std::vector<SyncJournalStep> got;
    ASSERT_TRUE(j.Read(got));
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(fields(got[i]), fields(batch[i])) << i;
        EXPECT_EQ(got[i].ahead, batch[i].ahead) << i;
    }
    j.Close();
    const std::string whole = bytes();
    const std::vector<long long> at = JournalBytes_records(whole);
    ASSERT_EQ(at.size(), 3u);
    put(whole.substr(0, static_cast<size_t>(at[2]) + 9));
    EXPECT_EQ(seqs(), (std::vector<int64_t>{1, 2}));
}

// A file of 128 MiB made to look like records everywhere opens and reads in
// a bounded number of reads: the places checked are counted, not the bytes,
// a record that lies in the piece read is checked there, and what the
// opening found is not looked for again. Places too short for a step are no
// record (the file is then no journal's and goes); places that could be one
// stop the search when they run out, and the file is kept as damage.
TEST_F(SyncJournalTest, AFileMadeToLookLikeRecordsEverywhereOpensInBoundedReads) {
    const struct {
        const char *what;
        std::string word; // repeated over the file
        long long damagedAt;
        bool kept;
    } rows[] = {
        {"bodies of one byte", std::string("\x01\x00\x00\x00", 4), -1, false},
        {"bodies of a step's length", std::string("\x01\x01\x00\x00", 4), 0, true},
    };
    const long long size = 128ll << 20;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        {
            std::string piece;
            while (piece.size() < (1u << 20)) piece += r.word;
            std::ofstream f(path_, std::ios::binary | std::ios::trunc);
            for (long long n = 0; n < size; n += static_cast<long long>(piece.size())) f << piece;
        }
        const long reads = JournalIo_reads();
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        std::vector<SyncJournalStep> got;
        ASSERT_TRUE(j.Read(got));
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(j.DamagedAt(), r.damagedAt);
        // 2,048 pieces of 64 KiB, and the few places past a piece's end read whole.
        EXPECT_LT(JournalIo_reads() - reads, 20000);
        EXPECT_EQ(SyncJournal::Size(path_), r.kept ? size : 0);
    }
}

// A changed byte anywhere in a record (its length, its body, its CRC) or a
// hole of zeros makes it unreadable; the whole records after it are still
// read, the first of them marked, and the file stays as it is until it is
// kept under another name. The last record is damaged as well when it ends
// where the file ends, or short of it with bytes after it, but does not
// check (its steps are no kill's to drop); a record cut short (a kill or a
// power cut: the file ends before its length says) or the zeros of room
// taken ahead go.
TEST_F(SyncJournalTest, DamageFollowedByWholeRecordsIsPassedOverAndKept) {
    auto flip = [](long long (*where)(long long, long long)) {
        return [where](std::string &b, long long second, long long third) {
            b[static_cast<size_t>(where(second, third))] ^= 0x20;
        };
    };
    // The last record's length moved by delta.
    auto lengthBy = [](int delta) {
        return [delta](std::string &b, long long, long long t) {
            uint32_t len = 0;
            for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<uint8_t>(b[t + i])) << (8 * i);
            len = static_cast<uint32_t>(static_cast<int64_t>(len) + delta);
            for (int i = 0; i < 4; ++i) b[static_cast<size_t>(t + i)] = static_cast<char>(len >> (8 * i));
        };
    };
    const Damage rows[] = {
        {"first body", flip([](long long, long long) { return 20LL; }), {2, 3}, 1, false},
        {"length", flip([](long long s, long long) { return s; }), {1, 3}, 2, false},
        {"length, high byte", flip([](long long s, long long) { return s + 3; }), {1, 3}, 2, false},
        {"layout", flip([](long long s, long long) { return s + 4; }), {1, 3}, 2, false},
        {"table", flip([](long long s, long long) { return s + 10; }), {1, 3}, 2, false},
        {"item", flip([](long long, long long t) { return t - 60; }), {1, 3}, 2, false},
        {"CRC", flip([](long long, long long t) { return t - 1; }), {1, 3}, 2, false},
        {"whole but of another layout", [](std::string &b, long long s, long long) { reframe(b, s); }, {1, 3}, 2,
         false},
        {"a hole of zeros before the second",
         [](std::string &b, long long s, long long) { std::fill(b.begin(), b.begin() + s, '\0'); }, {2, 3}, 1, false},
        {"last, whole but of another layout", [](std::string &b, long long, long long t) { reframe(b, t); }, {1, 2}, 3,
         false},
        // Cut short by the file's end (a torn write) against whole bytes
        // after a length made shorter (damage).
        {"last length, one beyond the file's end", lengthBy(1), {1, 2}, 0, true},
        {"last length, one short of the file's end", lengthBy(-1), {1, 2}, 3, false},
        {"last body", flip([](long long, long long t) { return t + 40; }), {1, 2}, 3, false},
        {"last CRC", [](std::string &b, long long, long long) { b.back() ^= 0x20; }, {1, 2}, 3, false},
        {"zeros after the last", [](std::string &b, long long, long long) { b.append(1 << 20, '\0'); }, {1, 2, 3}, 0,
         true},
    };
    long long second = 0, third = 0;
    three(&second, &third);
    const std::string whole = bytes();
    const long long starts[] = {0, 0, second, third};
    for (const Damage &r : rows) {
        SCOPED_TRACE(r.what);
        for (const char *suffix : {".damaged", ".damaged-2"}) fs::remove(path_ + suffix);
        std::string bad = whole;
        r.make(bad, second, third);
        put(bad);
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        std::vector<SyncJournalStep> got;
        ASSERT_TRUE(j.Read(got));
        std::vector<int64_t> seqs;
        for (const SyncJournalStep &s : got) seqs.push_back(s.seq);
        EXPECT_EQ(seqs, r.seqs);
        EXPECT_EQ(j.DamagedAt(), r.damaged ? starts[r.damaged] : -1);
        int after = 0;
        for (int64_t s : r.seqs) after += r.damaged && s > r.damaged ? 1 : 0;
        EXPECT_EQ(j.ReadAfterDamage(), after);
        for (const SyncJournalStep &s : got) EXPECT_EQ(s.afterDamage, r.damaged && s.seq == r.damaged + 1) << s.seq;
        if (r.cut) {
            EXPECT_EQ(bytes(), whole.substr(0, static_cast<size_t>(r.seqs.size() == 3 ? whole.size() : third)));
            continue;
        }
        EXPECT_EQ(bytes(), bad) << "nothing is cut";
        std::string kept;
        ASSERT_TRUE(j.Keep(kept));
        EXPECT_EQ(kept, path_ + ".damaged");
        ASSERT_TRUE(j.Keep(kept));
        EXPECT_EQ(kept, path_ + ".damaged-2") << "a copy kept before stays";
        std::ifstream f(kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), bad);
    }
}

// A read that fails anywhere, opening or reading, leaves the file as it was
// and says so; the next opening reads every record.
TEST_F(SyncJournalTest, AReadErrorLeavesTheFileAsItWas) {
    long long second = 0, third = 0;
    three(&second, &third);
    const std::string records = bytes();
    // Room an earlier version took ahead: an opening that read it all cuts it.
    const std::string whole = records + std::string(100, '\0');
    int failAt = 1;
    for (;; ++failAt) {
        put(whole);
        JournalIo_failRead(failAt);
        SyncJournal j(path_);
        std::vector<SyncJournalStep> got;
        const bool opened = j.Open();
        if (opened && j.Read(got)) break;
        EXPECT_EQ(j.Error(), "cannot be read: Input/output error") << "read " << failAt;
        EXPECT_TRUE(j.MayHoldSteps());
        j.Close();
        ASSERT_EQ(bytes(), opened ? records : whole) << "read " << failAt;
    }
    JournalIo_failRead(-1);
    EXPECT_GT(failAt, 4);
    EXPECT_EQ(seqs(), (std::vector<int64_t>{1, 2, 3}));
}

namespace {

// Takes this thread's power to pass over file modes (root's), for a file
// that is to be unreadable; gives it back when it goes. Nothing to take
// from a user without it.
class NoFileOverride {
public:
    NoFileOverride() {
        hdr_.version = _LINUX_CAPABILITY_VERSION_3;
        hdr_.pid = 0;
        if (syscall(SYS_capget, &hdr_, had_) != 0) return;
        __user_cap_data_struct less[2];
        memcpy(less, had_, sizeof less);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) less[cap / 32].effective &= ~(1u << (cap % 32));
        taken_ = syscall(SYS_capset, &hdr_, less) == 0;
    }
    ~NoFileOverride() {
        if (taken_) (void)syscall(SYS_capset, &hdr_, had_);
    }

private:
    __user_cap_header_struct hdr_{};
    __user_cap_data_struct had_[2]{};
    bool taken_ = false;
};

struct OddFile {
    const char *what;
    std::function<void(const std::string &path, const std::string &dir)> make;
    std::string error;
    bool mayHold;
};

} // namespace

// Only a regular file is the journal: nothing is read, cut or made through
// a link, and whatever else stands there is named by its kind. Whether it
// may hold steps decides what a run does (it stops when it may).
TEST_F(SyncJournalTest, OnlyARegularFileIsOpenedNeverThroughALink) {
    const std::string notes = "somebody's notes\n";
    auto file = [](const std::string &p, const std::string &text, mode_t mode) {
        std::ofstream(p, std::ios::binary) << text;
        chmod(p.c_str(), mode);
    };
    const OddFile rows[] = {
        {"a link to a file", [&](const std::string &p, const std::string &d) { file(d + "/notes", notes, 0644);
             ASSERT_EQ(symlink((d + "/notes").c_str(), p.c_str()), 0); }, "is a symbolic link", true},
        {"a link to nothing", [](const std::string &p, const std::string &d) {
             ASSERT_EQ(symlink((d + "/nowhere").c_str(), p.c_str()), 0); }, "is a symbolic link", false},
        {"a directory", [](const std::string &p, const std::string &) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
         "is a directory", false},
        {"a pipe", [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
         "is a pipe", false},
        {"an unreadable file", [&](const std::string &p, const std::string &) { file(p, notes, 0); },
         "cannot be opened: Permission denied", true},
        {"an unreadable empty file", [&](const std::string &p, const std::string &) { file(p, "", 0); },
         "cannot be opened: Permission denied", false},
    };
    for (const OddFile &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        r.make(path_, dir_);
        {
            NoFileOverride modes;
            SyncJournal j(path_);
            EXPECT_FALSE(j.Open());
            EXPECT_EQ(j.Error(), r.error);
            EXPECT_EQ(j.MayHoldSteps(), r.mayHold);
            EXPECT_FALSE(j.Append(step(1)));
        }
        struct stat st;
        EXPECT_NE(stat((dir_ + "/nowhere").c_str(), &st), 0) << "made through the link";
        if (fs::exists(dir_ + "/notes")) {
            std::ifstream f(dir_ + "/notes", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), notes);
        }
    }
}

namespace {

struct Outside {
    const char *what;
    std::function<void(const std::string &path, long long second)> act;
    const char *error;
    bool next;       // told at the next append
    bool takesAgain; // once emptied by its holder
};

} // namespace

// Another process changing the file behind the lock (which binds only those
// who take it) is told at an append (the next one when the file's length
// changed), which then takes nothing: the records it had may be gone, and
// the transfer has to commit instead.
TEST_F(SyncJournalTest, AFileChangedFromOutsideTakesNoMoreRecords) {
    const Outside rows[] = {
        {"emptied", [](const std::string &p, long long) { ASSERT_EQ(truncate(p.c_str(), 0), 0); },
         "was cut short from outside", true, true},
        {"cut inside a record", [](const std::string &p, long long s) { ASSERT_EQ(truncate(p.c_str(), s + 7), 0); },
         "was cut short from outside", true, true},
        {"removed", [](const std::string &p, long long) { ASSERT_EQ(unlink(p.c_str()), 0); },
         "was removed from outside", false, false},
        {"written to", [](const std::string &p, long long) { std::ofstream(p, std::ios::app) << "more"; },
         "was written to from outside", true, true},
    };
    for (const Outside &r : rows) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        SyncJournal j(path_);
        ASSERT_TRUE(j.Open());
        ASSERT_TRUE(j.Append(step(1)));
        const long long second = j.End();
        ASSERT_TRUE(j.Append(step(2)));
        r.act(path_, second);
        int taken = 0;
        while (taken < 64 && j.Append(step(3))) ++taken;
        if (r.next) {
            EXPECT_EQ(taken, 0) << "taken after the change";
        }
        EXPECT_LT(taken, 64);
        EXPECT_EQ(j.Error(), r.error);
        EXPECT_FALSE(j.Append(step(4)));
        // Emptied by its holder (the map has the steps), a file still there
        // takes records again.
        ASSERT_TRUE(j.Clear());
        ASSERT_EQ(j.Append(step(5)), r.takesAgain);
        j.Close();
        if (r.takesAgain) {
            EXPECT_EQ(seqs(), std::vector<int64_t>{5});
        }
    }
}

// A record holds no more than one step can: a run's map changes between two
// steps, an item up to 64 MiB. One beyond (written by no run) is found at
// opening by its length and CRC alone and is not taken; the records before
// it are.
TEST_F(SyncJournalTest, ARecordHoldsNoMoreThanAStepCan) {
    SyncJournalStep most = step(2);
    most.pairs.assign(SyncJournal::kMaxPairs, SyncJournalPair{true, 1, "l", "r"});
    SyncJournalStep more = step(3);
    more.pairs.assign(SyncJournal::kMaxPairs + 1, SyncJournalPair{true, 1, "l", "r"});
    SyncJournal j(path_);
    ASSERT_TRUE(j.Open());
    ASSERT_TRUE(j.Append(step(1)));
    ASSERT_TRUE(j.Append(most));
    EXPECT_FALSE(j.Append(more));
    EXPECT_FALSE(j.Append(step(3, std::string((64 << 20) + 1, 'p'))));
    const long long end = j.End();
    j.Close();

    // 6.7 million empty map changes in one body of 64 MiB, framed whole.
    const std::string rec = JournalBytes_oversized();
    std::ofstream(path_, std::ios::binary | std::ios::app) << rec;

    ASSERT_TRUE(j.Open());
    std::vector<SyncJournalStep> got;
    ASSERT_TRUE(j.Read(got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].pairs.size(), SyncJournal::kMaxPairs);
    EXPECT_EQ(j.DamagedAt(), end);
    EXPECT_EQ(SyncJournal::Size(path_), end + static_cast<long long>(rec.size())) << "kept whole";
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
