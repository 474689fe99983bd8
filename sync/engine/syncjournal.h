// SyncJournal: the sync map's step journal, a file beside it (the map's name
// plus "-steps") that takes one framed record per change a transfer sends
// (and per change a target refused), written in batches, each before any
// change it records goes out, so that a host killed between two commits of
// the map leaves the next run every step since the last one. Stands on the
// platform's CRC-32 and the C library's file calls.
#pragma once
#include <stdint.h>
#include <stddef.h>
#include <sys/types.h>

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
    // A further change recorded with the step before it, by the same write,
    // ahead of its turn: only its op, target and item count (its done, echoes
    // and pairs are the step's); whether it went out is for the next run to find.
    bool ahead = false;
    // A change a target refused, recorded by the write of the step after it,
    // ahead of that step's record: only its table, run and seq (the step's)
    // count besides the side it came from (that device's serial), its item
    // there and its action. Read back, it makes the map's mark that offers
    // the change again.
    bool refused = false;
    std::string sn, uid;
    int64_t action = 0;
    // Not stored: set by Read on the first step after records it could not
    // read (the steps between are lost, their map changes with them).
    bool afterDamage = false;
};

// The file. A record: the body's length (4 bytes), the body, and the CRC-32
// of length and body (4 bytes), little-endian; a batch of them goes in by one
// write at the end of the whole records, on the disk (fdatasync) before
// Append returns: a power cut keeps every batch whose changes may have gone
// out. A record cut short at the end (a write the host was killed in or the
// power cut, a full disk: the file ends before its length says) was never
// followed by a change sent and goes at the next opening. Damage (a record
// of its whole length that does not check, anywhere, or a last one whose
// length ends short of the file's end with bytes after it) is no kill's
// work: it is passed over, and the file is left as it is until it is kept
// under another name (Keep).
class SyncJournal {
public:
    // The map changes one step's record takes at most.
    static constexpr size_t kMaxPairs = 64;

    explicit SyncJournal(std::string path);
    ~SyncJournal();
    SyncJournal(const SyncJournal &) = delete;
    SyncJournal &operator=(const SyncJournal &) = delete;

    const std::string &path() const { return path_; }

    // Opens the file (made when missing) and takes its lock: one holder at a
    // time, in this or another process, may read it for replay, append to it
    // or empty it. Only a regular file is opened, never through a link.
    // False when it cannot be had: Error() says why ("is in use", "is a
    // directory", "cannot be read: ..."), and MayHoldSteps() whether the
    // file may hold steps nobody can read now.
    bool Open();
    // Gives the file and its lock back; the file stays as it is.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Why the last Open, Read, Append, Keep or Clear failed.
    const std::string &Error() const { return error_; }
    bool MayHoldSteps() const { return mayHold_; }

    // Appends the records of n steps after the whole records there are, by
    // one write and one disk sync; false (and none of them there, or none
    // sure to be there after a power cut) when the disk has no room or
    // cannot sync,
    // when one holds more than a step can (64 MiB, kMaxPairs map changes), or when
    // the file was cut short, removed or written to from outside since (what
    // it held is then no longer sure to be there).
    bool Append(const SyncJournalStep *steps, size_t n);
    bool Append(const SyncJournalStep &step) { return Append(&step, 1); }
    // Every record that can be read, in order (those the opening found and
    // those appended since); false when the file is not open or cannot be read.
    bool Read(std::vector<SyncJournalStep> &out);
    // After Read: where the first record that could not be read begins
    // (-1: none but a record cut short at the end) and how many records were
    // read after it.
    long long DamagedAt() const { return damagedAt_; }
    int ReadAfterDamage() const { return afterDamage_; }
    // Copies the file beside itself under the first free name of
    // path + ".damaged", ".damaged-2", ... and says which in name.
    bool Keep(std::string &name);
    // Empties the file; appending goes on from its start.
    bool Clear();
    // Where the whole records end.
    long long End() const { return end_; }
    // The file's length (0 when it is missing).
    static long long Size(const std::string &path);
    // Nothing to replay at a glance: no file there, or an empty regular one.
    static bool Empty(const std::string &path);

private:
    struct Frame {
        long long at;
        uint32_t len;     // the body's
        bool afterDamage; // bytes that are no whole record come before it
    };

    std::string path_;
    std::string rec_; // the records being appended
    int fd_ = -1;
    long long end_ = 0; // where the whole records end
    std::vector<Frame> frames_; // the whole records the opening found, and those appended since
    long long brokenAt_ = -1;   // where it found the first stretch passed over
    long long damagedAt_ = -1;
    int afterDamage_ = 0;
    int readErr_ = 0;
    std::string error_;
    bool mayHold_ = false;

    bool refuse(const std::string &why, bool mayHold);
    bool fail(const char *what, int err);
    int readAt(void *buf, size_t n, long long at);
    struct Budget;
    int frameAt(long long at, long long size, uint32_t *len, std::vector<char> &chunk);
    long long findFrame(long long from, long long size, Budget &budget, std::vector<char> &chunk);
    int endsShort(long long at, long long size);
    bool scan();
};
