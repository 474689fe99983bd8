// The step journal's file: records encoded field by field, framed with their
// length and CRC-32, a batch of them put at the end of the whole records by
// one positioned write under a flock. Stands on the platform's CRC-32 and the
// C library's file calls.
#include "sync/engine/syncjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/crc32.h"

namespace {

// The body's first byte: its layout, which says what it holds, a step or a
// change recorded ahead with the step before it (the same fields), or a
// change a target refused (fields of its own); a reader that knows steps
// alone keeps the others aside as damage. A body of another layout cannot
// be read.
constexpr uint8_t kLayoutStep = 1;
constexpr uint8_t kLayoutAhead = 'A';
constexpr uint8_t kLayoutRefused = 'R';
bool knownLayout(uint8_t layout) {
    return layout == kLayoutStep || layout == kLayoutAhead || layout == kLayoutRefused;
}
// No step comes near this; a length beyond it is damage.
constexpr uint32_t kMaxBody = 64u << 20;
// Nor under this: a refusal's body of empty texts (a step's of empty texts
// and no map changes is longer).
constexpr uint32_t kMinBody = 1 + 4 + 2 * 8 + 2 * 4 + 8;
// One change makes a pair or two (a write that moved its item drops the old
// pair and makes the new one): a record with more was not written by a run.
constexpr uint32_t kMaxPairs = SyncJournal::kMaxPairs;
// Records are checked piece by piece: opening one of any length takes no
// more memory than this.
constexpr size_t kChunk = 64 << 10;
// The search for whole records past damage checks at most so many places
// that look like one, and reads at most so many bytes for those that do not
// lie in the piece at hand (a file made to look like records everywhere
// would take hours otherwise).
constexpr long long kSearchCandidates = 1ll << 20;
constexpr long long kSearchBytes = 256ll << 20;

// Numbers are little-endian, n bytes wide (put in one piece: a record is
// encoded before every change a transfer sends).
void putLe(std::string &out, uint64_t v, int n) {
    char b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, static_cast<size_t>(n));
}
uint64_t getLe(const char *p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return v;
}
void putU32(std::string &out, uint32_t v) { putLe(out, v, 4); }
void putI64(std::string &out, int64_t v) { putLe(out, static_cast<uint64_t>(v), 8); }
void putStr(std::string &out, const std::string &s) {
    putU32(out, static_cast<uint32_t>(s.size()));
    out += s;
}

// Reads fields from a body; a field beyond its end fails the reader for good.
struct Reader {
    std::string_view in;
    size_t at = 0;
    bool ok = true;
    bool take(size_t n) {
        ok = ok && in.size() - at >= n;
        return ok;
    }
    uint64_t le(int n) {
        if (!take(static_cast<size_t>(n))) return 0;
        at += static_cast<size_t>(n);
        return getLe(in.data() + at - n, n);
    }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    int64_t i64() { return static_cast<int64_t>(le(8)); }
    uint8_t u8() {
        if (!take(1)) return 0;
        return static_cast<uint8_t>(in[at++]);
    }
    std::string str() {
        uint32_t n = u32();
        if (!take(n)) return std::string();
        std::string s(in.substr(at, n));
        at += n;
        return s;
    }
};

// The fields a step and a refusal share come first: the map table, the run
// and the step's number; then a refusal's side, item and action, or a
// step's own fields.
void encodeRefused(const SyncJournalStep &s, std::string &body) {
    putStr(body, s.sn);
    putStr(body, s.uid);
    putI64(body, s.action);
}

void encodeStep(const SyncJournalStep &s, std::string &body) {
    putI64(body, s.done);
    putStr(body, s.echo1);
    putStr(body, s.echo2);
    putI64(body, s.op);
    putStr(body, s.target);
    putStr(body, s.item);
    putU32(body, static_cast<uint32_t>(s.pairs.size()));
    for (const SyncJournalPair &p : s.pairs) {
        body += static_cast<char>(p.insert ? 1 : 0);
        body += static_cast<char>(p.key == 2 ? 2 : 1);
        putStr(body, p.uid1);
        putStr(body, p.uid2);
    }
}

// The whole record appended to out: length, body, CRC.
void encode(const SyncJournalStep &s, std::string &out) {
    const size_t at = out.size();
    out.reserve(at + 128 + s.item.size());
    putU32(out, 0); // the body's length, known at its end
    out += static_cast<char>(s.refused ? kLayoutRefused : s.ahead ? kLayoutAhead : kLayoutStep);
    putStr(out, s.table);
    putI64(out, s.run);
    putI64(out, s.seq);
    if (s.refused)
        encodeRefused(s, out);
    else
        encodeStep(s, out);
    const uint32_t len = static_cast<uint32_t>(out.size() - at - 4);
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<char>((len >> (8 * i)) & 0xFF);
    putU32(out, Crc32_calc(0, out.data() + at, out.size() - at));
}

bool decodeRefused(Reader &r, SyncJournalStep &s) {
    s.sn = r.str();
    s.uid = r.str();
    s.action = r.i64();
    return r.ok && r.at == r.in.size();
}

bool decode(std::string_view body, SyncJournalStep &s) {
    Reader r{body};
    const uint8_t layout = r.u8();
    if (!knownLayout(layout)) return false;
    s.refused = layout == kLayoutRefused;
    s.ahead = layout == kLayoutAhead;
    s.table = r.str();
    s.run = r.i64();
    s.seq = r.i64();
    if (s.refused) return decodeRefused(r, s);
    s.done = r.i64();
    s.echo1 = r.str();
    s.echo2 = r.str();
    s.op = r.i64();
    s.target = r.str();
    s.item = r.str();
    uint32_t n = r.u32();
    s.pairs.clear();
    if (n > kMaxPairs) return false;
    for (uint32_t i = 0; r.ok && i < n; ++i) {
        SyncJournalPair p;
        uint8_t kind = r.u8(), key = r.u8();
        if (kind > 1 || key < 1 || key > 2) return false;
        p.insert = kind == 1;
        p.key = key;
        p.uid1 = r.str();
        p.uid2 = r.str();
        s.pairs.push_back(std::move(p));
    }
    return r.ok && r.at == body.size();
}

// What a path that is no regular file is, for the log.
const char *kindOf(mode_t m) {
    if (S_ISLNK(m)) return "a symbolic link";
    if (S_ISDIR(m)) return "a directory";
    if (S_ISFIFO(m)) return "a pipe";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISCHR(m)) return "a character device";
    if (S_ISBLK(m)) return "a block device";
    return "no regular file";
}

// A regular file with something in it, reached through links as well: it
// may hold steps.
bool holdsBytes(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

SyncJournal::SyncJournal(std::string path) : path_(std::move(path)) {}

SyncJournal::~SyncJournal() { Close(); }

bool SyncJournal::refuse(const std::string &why, bool mayHold) {
    error_ = why;
    mayHold_ = mayHold;
    return false;
}

bool SyncJournal::fail(const char *what, int err) { return refuse(std::string(what) + ": " + strerror(err), true); }

bool SyncJournal::Open() {
    if (fd_ >= 0) return true;
    error_.clear();
    mayHold_ = false;
    // Never through a link (the file it names would be read, cut and
    // written as ours), and without blocking on a pipe or taking a terminal.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat st;
    if (fd < 0) {
        const int err = errno;
        if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return refuse(std::string("is ") + kindOf(st.st_mode), S_ISLNK(st.st_mode) && holdsBytes(path_));
        return refuse(std::string("cannot be opened: ") + strerror(err), holdsBytes(path_));
    }
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail("cannot be opened", err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(std::string("is ") + kindOf(st.st_mode), false);
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return refuse("is in use", true);
        return fail("cannot be locked", err);
    }
    fd_ = fd;
    if (!scan()) {
        Close();
        return fail("cannot be read", readErr_);
    }
    // A record cut short at the end, or the zeros of room an earlier version
    // took ahead, goes; past damage nothing is cut.
    if (brokenAt_ < 0 && fstat(fd_, &st) == 0 && st.st_size > end_ && ftruncate(fd_, end_) != 0) {
        const int err = errno;
        Close();
        return fail("cannot be written", err);
    }
    return true;
}

void SyncJournal::Close() {
    if (fd_ < 0) return;
    ::close(fd_); // the lock goes with it
    fd_ = -1;
    end_ = 0;
    frames_.clear();
    brokenAt_ = -1;
}

bool SyncJournal::Append(const SyncJournalStep *steps, size_t n) {
    if (fd_ < 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (steps[i].pairs.size() > kMaxPairs) return refuse("takes no step of that many map changes", false);
    rec_.clear();
    const size_t first = frames_.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t at = rec_.size();
        encode(steps[i], rec_);
        const size_t len = rec_.size() - at - 8;
        // It could not be read back.
        if (len > kMaxBody) {
            frames_.resize(first);
            return refuse("takes no record that long", false);
        }
        frames_.push_back({end_ + static_cast<long long>(at), static_cast<uint32_t>(len), false});
    }
    // The lock does not bind others. A file cut short from outside would
    // leave a hole before these records, one removed from outside would take
    // them with it: one look at the file for the batch.
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        frames_.resize(first);
        return fail("cannot be read", errno);
    }
    const char *outside = st.st_nlink == 0        ? "was removed from outside"
                          : st.st_size < end_     ? "was cut short from outside"
                          : st.st_size != end_    ? "was written to from outside"
                                                  : nullptr;
    if (outside) {
        frames_.resize(first);
        return refuse(outside, false);
    }
    const char *p = rec_.data();
    size_t left = rec_.size();
    long long at = end_;
    while (left > 0) {
        ssize_t w = pwrite(fd_, p, left, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : ENOSPC;
            (void)ftruncate(fd_, end_); // no piece of them stays to be taken for a record
            frames_.resize(first);
            return fail("cannot be written", err);
        }
        p += w;
        left -= static_cast<size_t>(w);
        at += w;
    }
    // The first change of the batch goes out once this returns: the records
    // must outlive a power cut, not only the process.
    if (fdatasync(fd_) != 0) {
        const int err = errno;
        (void)ftruncate(fd_, end_);
        frames_.resize(first);
        return fail("cannot be written", err);
    }
    end_ = at;
    return true;
}

// Reads n bytes at at: 1 when all came, 0 when the file ends before, -1 on
// an error (readErr_ says which).
int SyncJournal::readAt(void *buf, size_t n, long long at) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = pread(fd_, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            readErr_ = errno;
            return -1;
        }
        if (r == 0) return 0;
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return 1;
}

// What frameAt finds.
enum { FRAME_NONE = 0, FRAME_WHOLE = 1, FRAME_BAD_LAST = 2 };

// Whether a whole record begins at at: its length within bounds and the
// file, and its CRC right, checked piece by piece. FRAME_WHOLE when it does
// (len is its body's length), FRAME_BAD_LAST when a record that ends exactly
// where the file ends does not check (damage: a write cut by a kill leaves
// the file shorter than the length says), FRAME_NONE when there is no
// record, -1 on a read error.
int SyncJournal::frameAt(long long at, long long size, uint32_t *len, std::vector<char> &chunk) {
    char head[4];
    if (size - at < 9) return FRAME_NONE;
    int rc = readAt(head, sizeof head, at);
    if (rc <= 0) return rc;
    *len = static_cast<uint32_t>(getLe(head, 4));
    if (*len < kMinBody || *len > kMaxBody || *len > size - at - 8) return FRAME_NONE;
    const int bad = at + 8 + static_cast<long long>(*len) == size ? FRAME_BAD_LAST : FRAME_NONE;
    uint32_t crc = Crc32_calc(0, head, sizeof head);
    for (uint32_t done = 0; done < *len;) {
        const size_t n = std::min<size_t>(chunk.size(), *len - done);
        rc = readAt(chunk.data(), n, at + 4 + done);
        if (rc < 0) return rc;
        if (rc == 0) return FRAME_NONE;
        crc = Crc32_calc(crc, chunk.data(), n);
        done += static_cast<uint32_t>(n);
    }
    char tail[4];
    rc = readAt(tail, sizeof tail, at + 4 + *len);
    if (rc < 0) return rc;
    if (rc == 0) return FRAME_NONE;
    return crc == static_cast<uint32_t>(getLe(tail, 4)) ? FRAME_WHOLE : bad;
}

// What the search for whole records past damage may still spend.
struct SyncJournal::Budget {
    long long candidates = kSearchCandidates;
    long long bytes = kSearchBytes;
    // Takes one candidate of a body of len bytes; false when spent.
    bool take(uint32_t len) { return --candidates >= 0 && (bytes -= len + 8) >= 0; }
};

// The first whole record at from or after: its offset, -1 when there is
// none, -2 on a read error, -3 when the budget ran out first. Only where a
// body of a known layout and of a length a step can have would begin is a
// record checked; one that lies in the piece read is checked there.
long long SyncJournal::findFrame(long long from, long long size, Budget &budget, std::vector<char> &chunk) {
    std::vector<char> win(kChunk + 5);
    for (long long base = from; size - base >= 9;) {
        const size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(win.size()), size - base));
        if (readAt(win.data(), n, base) < 0) return -2;
        for (size_t i = 0; i + 5 <= n; ++i) {
            const uint32_t len = static_cast<uint32_t>(getLe(win.data() + i, 4));
            const long long at = base + static_cast<long long>(i);
            const uint8_t layout = static_cast<uint8_t>(win[i + 4]);
            if (!knownLayout(layout) || len < kMinBody || len > kMaxBody ||
                len > size - at - 8)
                continue;
            if (!budget.take(len)) return -3;
            if (i + 8 + len <= n) {
                const uint32_t crc = Crc32_calc(0, win.data() + i, 4 + static_cast<size_t>(len));
                if (crc == static_cast<uint32_t>(getLe(win.data() + i + 4 + len, 4))) return at;
                continue;
            }
            uint32_t l = 0;
            int rc = frameAt(at, size, &l, chunk);
            if (rc < 0) return -2;
            if (rc == FRAME_WHOLE) return at;
        }
        base += static_cast<long long>(n) - 4; // a head across the window's edge is seen in the next one
    }
    return -1;
}

// Whether the bytes at at begin a record whose length (one a step can have)
// ends it before the file does: 1 when they do, 0 when not, -1 on a read error.
int SyncJournal::endsShort(long long at, long long size) {
    char head[4];
    if (size - at < 9) return 0;
    const int rc = readAt(head, sizeof head, at);
    if (rc <= 0) return rc;
    const uint32_t len = static_cast<uint32_t>(getLe(head, 4));
    return len >= kMinBody && len <= kMaxBody && static_cast<long long>(len) < size - at - 8 ? 1 : 0;
}

// Notes every whole record from the start. A stretch that is none (a byte
// changed, a hole left by a file cut short from outside) is passed over
// when whole records follow it; after the last whole record only a record
// that ends where the file ends and does not check is damage, anything
// else (a record cut short, zeros) is not.
bool SyncJournal::scan() {
    frames_.clear();
    brokenAt_ = -1;
    end_ = 0;
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        readErr_ = errno;
        return false;
    }
    const long long size = st.st_size;
    std::vector<char> chunk(kChunk);
    Budget budget;
    bool gap = false;
    for (long long at = 0; at < size;) {
        uint32_t len = 0;
        int rc = frameAt(at, size, &len, chunk);
        if (rc < 0) return false;
        if (rc == FRAME_WHOLE) {
            frames_.push_back({at, len, gap});
            gap = false;
            at += 8 + static_cast<long long>(len);
            end_ = at;
            continue;
        }
        if (rc == FRAME_BAD_LAST) {
            if (brokenAt_ < 0) brokenAt_ = at;
            break;
        }
        const long long next = findFrame(at + 1, size, budget, chunk);
        if (next == -2) return false;
        // Past the last whole record: a record cut short by the file's end,
        // or zeros, went with a write that was never followed by a change;
        // a length that ends short of the file's end with bytes after it
        // was written whole and then damaged. Or no telling what follows,
        // which is then kept as damage.
        if (next == -1) {
            const int rc = endsShort(at, size);
            if (rc < 0) return false;
            if (rc == 1) brokenAt_ = at;
            break;
        }
        if (brokenAt_ < 0) brokenAt_ = at;
        if (next == -3) break;
        gap = true;
        at = next;
    }
    return true;
}

bool SyncJournal::Read(std::vector<SyncJournalStep> &out) {
    out.clear();
    damagedAt_ = -1;
    afterDamage_ = 0;
    if (fd_ < 0) return false;
    // The opening found the records there were; appending noted its own.
    damagedAt_ = brokenAt_;
    std::vector<long long> read; // where the steps read begin
    bool gap = false;
    std::string body;
    for (const Frame &f : frames_) {
        body.resize(f.len);
        int rc = readAt(body.data(), f.len, f.at + 4);
        if (rc < 0) return fail("cannot be read", readErr_);
        if (rc == 0) return refuse("was cut short from outside", true);
        SyncJournalStep step;
        // Whole, but no step a run of this layout writes.
        if (!decode(body, step)) {
            if (damagedAt_ < 0 || f.at < damagedAt_) damagedAt_ = f.at;
            gap = true;
            continue;
        }
        step.afterDamage = gap || f.afterDamage;
        gap = false;
        out.push_back(std::move(step));
        read.push_back(f.at);
    }
    if (damagedAt_ >= 0)
        for (long long at : read) afterDamage_ += at > damagedAt_ ? 1 : 0;
    return true;
}

bool SyncJournal::Keep(std::string &name) {
    if (fd_ < 0) return false;
    struct stat st;
    if (fstat(fd_, &st) != 0) return fail("cannot be read", errno);
    for (int n = 1; n <= 99; ++n) {
        name = path_ + ".damaged" + (n > 1 ? "-" + std::to_string(n) : std::string());
        int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0 && errno == EEXIST) continue;
        if (out < 0) return fail("cannot be kept", errno);
        std::vector<char> chunk(kChunk);
        int err = 0;
        for (long long at = 0; at < st.st_size && !err;) {
            const size_t len = static_cast<size_t>(std::min<long long>(kChunk, st.st_size - at));
            int rc = readAt(chunk.data(), len, at);
            if (rc <= 0) {
                err = rc < 0 ? readErr_ : EIO;
                break;
            }
            for (size_t done = 0; done < len && !err;) {
                ssize_t w = write(out, chunk.data() + done, len - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    err = w < 0 ? errno : ENOSPC;
                } else {
                    done += static_cast<size_t>(w);
                }
            }
            at += static_cast<long long>(len);
        }
        if (::close(out) != 0 && !err) err = errno;
        if (!err) return true;
        unlink(name.c_str());
        return fail("cannot be kept", err);
    }
    return refuse("cannot be kept: every name for it is taken", true);
}

bool SyncJournal::Clear() {
    if (fd_ < 0) return false;
    if (ftruncate(fd_, 0) != 0) return fail("cannot be emptied", errno);
    end_ = 0;
    frames_.clear();
    brokenAt_ = -1;
    return true;
}

long long SyncJournal::Size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

bool SyncJournal::Empty(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_size == 0;
}
