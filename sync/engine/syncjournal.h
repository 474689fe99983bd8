// SyncJournal: the sync map's step journal, a file beside it (the map's name
// plus "-steps") that takes one framed record per change a transfer sends,
// each stored before the change goes out, so that a host killed between two
// commits of the map leaves the next run every step since the last one.
// Stands on the platform's CRC-32 and the C library's file calls.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// One change of a map table: the row keyed by column key (1: UID1, 2: UID2)
// replaced by (uid1, uid2), or the row (uid1, uid2) removed.
struct SyncJournalPair {
    bool insert = true;
    int key = 1;
    std::string uid1, uid2;
};

// A transfer's step as the pair's SyncStep row holds it after the step (its
// columns 1 and 2 as the map's), with the map changes made since the step
// before. run and seq tell which row a step belongs to and where: the run
// that made the row and the step's number in it, from 1.
struct SyncJournalStep {
    std::string table; // the map table
    int64_t run = 0, seq = 0;
    int64_t done = 0;
    std::string echo1, echo2;
    int64_t op = -1;
    std::string target, item; // the digest is the item's
    std::vector<SyncJournalPair> pairs;
};

// The file. A record: the body's length (4 bytes), the body, and the CRC-32
// of length and body (4 bytes), little-endian. A record cut short (a write
// the host was killed in, a full disk) or damaged ends what is read: no
// record after it was ever followed by a change sent.
class SyncJournal {
public:
    explicit SyncJournal(std::string path);
    ~SyncJournal();
    SyncJournal(const SyncJournal &) = delete;
    SyncJournal &operator=(const SyncJournal &) = delete;

    const std::string &path() const { return path_; }

    // Opens the file (made when missing) and takes its lock: one holder at a
    // time, in this or another process, may read it for replay, append to it
    // or empty it. False when another holder has it or it cannot be opened.
    bool Open();
    // Gives the file and its lock back.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Appends one record after the whole records there are; false when the
    // disk has no room for it or it is beyond what a record may hold (64 MiB).
    bool Append(const SyncJournalStep &step);
    // Every whole record from the start, in order, up to the first one cut
    // short or damaged; false when the file is not open or cannot be read.
    bool Read(std::vector<SyncJournalStep> &out);
    // Empties the file; appending goes on from its start.
    bool Clear();
    // Where the whole records end.
    long long End() const { return end_; }
    // The file's length (0 when it is missing).
    static long long Size(const std::string &path);

private:
    std::string path_;
    std::string rec_; // the record being appended
    int fd_ = -1;
    long long end_ = 0; // where the whole records end
    char *map_ = nullptr;
    long long cap_ = 0; // bytes mapped (and taken on the disk)

    bool grow(long long need);
    int readAt(void *buf, size_t n, long long at) const;
    bool scan(std::vector<SyncJournalStep> *out);
};
