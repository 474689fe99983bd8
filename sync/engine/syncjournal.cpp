// The step journal's file: records encoded field by field, framed with their
// length and CRC-32, each put at the end of the whole records by one
// positioned write under a flock. Stands on the platform's CRC-32 and the C
// library's file calls.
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

// The body's first byte: its layout. A body of another layout cannot be read.
constexpr uint8_t kLayout = 1;
// No step comes near this; a length beyond it is damage.
constexpr uint32_t kMaxBody = 64u << 20;
// One change makes a pair or two (a write that moved its item drops the old
// pair and makes the new one): a record with more was not written by a run.
constexpr uint32_t kMaxPairs = 64;
// Records are checked piece by piece: opening one of any length takes no
// more memory than this.
constexpr size_t kChunk = 64 << 10;
// Appends between two looks at whether the file is still linked.
constexpr int kLinkCheck = 63;
// The search for whole records past damage checks at most this many bytes
// (a file made to look like records everywhere would take hours).
constexpr long long kSearchBytes = 256ll << 20;

SyncJournal::ReadFn gReadFn = nullptr;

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

// The whole record into out: length, body, CRC.
void encode(const SyncJournalStep &s, std::string &out) {
    out.clear();
    out.reserve(128 + s.item.size());
    putU32(out, 0); // the body's length, known at its end
    std::string &body = out;
    body += static_cast<char>(kLayout);
    putStr(body, s.table);
    putI64(body, s.run);
    putI64(body, s.seq);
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
    std::string len;
    putU32(len, static_cast<uint32_t>(out.size() - 4));
    out.replace(0, 4, len);
    putU32(out, Crc32_calc(0, out.data(), out.size()));
}

bool decode(std::string_view body, SyncJournalStep &s) {
    Reader r{body};
    if (r.u8() != kLayout) return false;
    s.table = r.str();
    s.run = r.i64();
    s.seq = r.i64();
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

void SyncJournal::SetReadFn(ReadFn fn) { gReadFn = fn; }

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
    linkCheck_ = 0;
}

bool SyncJournal::Append(const SyncJournalStep &step) {
    if (fd_ < 0) return false;
    if (step.pairs.size() > kMaxPairs) return refuse("takes no step of that many map changes", false);
    encode(step, rec_);
    // It could not be read back.
    if (rec_.size() - 8 > kMaxBody) return refuse("takes no record that long", false);
    // The lock does not bind others. A file cut short from outside would
    // leave a hole before this record (its length is checked each time: a
    // seek costs little next to the write); one removed from outside would
    // take the records with it (checked now and then).
    const off_t size = lseek(fd_, 0, SEEK_END);
    if (size < 0) return fail("cannot be read", errno);
    if (size != end_) return refuse(size < end_ ? "was cut short from outside" : "was written to from outside", false);
    if (--linkCheck_ < 0) {
        struct stat st;
        if (fstat(fd_, &st) != 0) return fail("cannot be read", errno);
        if (st.st_nlink == 0) return refuse("was removed from outside", false);
        linkCheck_ = kLinkCheck;
    }
    const char *p = rec_.data();
    size_t n = rec_.size();
    long long at = end_;
    while (n > 0) {
        ssize_t w = pwrite(fd_, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : ENOSPC;
            (void)ftruncate(fd_, end_); // no piece of it stays to be taken for a record
            return fail("cannot be written", err);
        }
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    end_ = at;
    return true;
}

// Reads n bytes at at: 1 when all came, 0 when the file ends before, -1 on
// an error (readErr_ says which).
int SyncJournal::readAt(void *buf, size_t n, long long at) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = gReadFn ? gReadFn(fd_, p, n, at) : pread(fd_, p, n, at);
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

// Whether a whole record begins at at: its length within bounds and the
// file, and its CRC right, checked piece by piece. 1 when it does (len is
// its body's length), 0 when not, -1 on a read error.
int SyncJournal::frameAt(long long at, long long size, uint32_t *len, std::vector<char> &chunk) {
    char head[4];
    if (size - at < 9) return 0;
    int rc = readAt(head, sizeof head, at);
    if (rc <= 0) return rc;
    *len = static_cast<uint32_t>(getLe(head, 4));
    if (*len == 0 || *len > kMaxBody || *len > size - at - 8) return 0;
    uint32_t crc = Crc32_calc(0, head, sizeof head);
    for (uint32_t done = 0; done < *len;) {
        const size_t n = std::min<size_t>(chunk.size(), *len - done);
        rc = readAt(chunk.data(), n, at + 4 + done);
        if (rc <= 0) return rc;
        crc = Crc32_calc(crc, chunk.data(), n);
        done += static_cast<uint32_t>(n);
    }
    char tail[4];
    rc = readAt(tail, sizeof tail, at + 4 + *len);
    if (rc <= 0) return rc;
    return crc == static_cast<uint32_t>(getLe(tail, 4)) ? 1 : 0;
}

// The first whole record at from or after: its offset, -1 when there is
// none, -2 on a read error, -3 when the budget (bytes checked) ran out
// first. Only where a body of this layout would begin is a record checked.
long long SyncJournal::findFrame(long long from, long long size, long long *budget, std::vector<char> &chunk) {
    std::vector<char> win(kChunk + 5);
    for (long long base = from; size - base >= 9;) {
        const size_t n = static_cast<size_t>(std::min<long long>(static_cast<long long>(win.size()), size - base));
        if (readAt(win.data(), n, base) < 0) return -2;
        for (size_t i = 0; i + 5 <= n; ++i) {
            const uint32_t len = static_cast<uint32_t>(getLe(win.data() + i, 4));
            const long long at = base + static_cast<long long>(i);
            if (static_cast<uint8_t>(win[i + 4]) != kLayout || len == 0 || len > kMaxBody || len > size - at - 8)
                continue;
            if ((*budget -= len + 8) < 0) return -3;
            uint32_t l = 0;
            int rc = frameAt(at, size, &l, chunk);
            if (rc < 0) return -2;
            if (rc == 1) return at;
        }
        base += static_cast<long long>(n) - 4; // a head across the window's edge is seen in the next one
    }
    return -1;
}

// Notes every whole record from the start. A stretch that is none (a byte
// changed, a hole left by a file cut short from outside) is passed over
// when whole records follow it; after the last whole record nothing is.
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
    long long budget = kSearchBytes;
    bool gap = false;
    for (long long at = 0; at < size;) {
        uint32_t len = 0;
        int rc = frameAt(at, size, &len, chunk);
        if (rc < 0) return false;
        if (rc == 1) {
            frames_.push_back({at, len, gap});
            gap = false;
            at += 8 + static_cast<long long>(len);
            end_ = at;
            continue;
        }
        const long long next = findFrame(at + 1, size, &budget, chunk);
        if (next == -2) return false;
        // Past the last whole record (a record cut short, zeros); or no
        // telling what follows, which is then kept as damage.
        if (next == -1) break;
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
    // What was appended since the opening is read as well.
    if (!scan()) return fail("cannot be read", readErr_);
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
    linkCheck_ = 0;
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
