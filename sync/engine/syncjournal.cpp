// The step journal's file: records encoded field by field, framed with their
// length and CRC-32, stored into a shared mapping of the file under a flock.
// Stands on the platform's CRC-32 and the C library's file calls.
#include "sync/engine/syncjournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/crc32.h"

namespace {

// The body's first byte: its layout. A body of another layout ends reading.
constexpr uint8_t kLayout = 1;
// No step comes near this; a length beyond it is damage.
constexpr uint32_t kMaxBody = 64u << 20;
// The file's first room; it doubles when a record does not fit.
constexpr long long kRoom = 1 << 20;

// Numbers are little-endian, n bytes wide.
void putLe(std::string &out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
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

} // namespace

SyncJournal::SyncJournal(std::string path) : path_(std::move(path)) {}

SyncJournal::~SyncJournal() { Close(); }

bool SyncJournal::Open() {
    if (fd_ >= 0) return true;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // What follows the whole records (a record cut short, the zeros of room
    // taken ahead) goes: past the end the file holds nothing but zeros.
    struct stat st;
    if (!scan(nullptr) || fstat(fd_, &st) != 0 || (st.st_size > end_ && ftruncate(fd_, end_) != 0)) {
        Close();
        return false;
    }
    return true;
}

void SyncJournal::Close() {
    if (fd_ < 0) return;
    if (map_) munmap(map_, cap_);
    map_ = nullptr;
    cap_ = 0;
    // The room taken ahead goes; an empty journal has no length either, so
    // that the next opening of the map sees at a glance there is nothing
    // to replay.
    (void)ftruncate(fd_, end_);
    ::close(fd_); // the lock goes with it
    fd_ = -1;
    end_ = 0;
}

// The records go into a shared mapping of the file: a store there is in the
// page cache at once, as a write would be, and survives the process being
// killed, without a system call per record.
bool SyncJournal::grow(long long need) {
    long long cap = cap_ ? cap_ * 2 : kRoom;
    while (cap < need) cap *= 2;
    // The disk's room is taken now: a store into a page it had no room for
    // would end the process.
    if (posix_fallocate(fd_, 0, cap) != 0) return false;
    void *m = mmap(nullptr, static_cast<size_t>(cap), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return false;
    if (map_) munmap(map_, cap_);
    map_ = static_cast<char *>(m);
    cap_ = cap;
    return true;
}

bool SyncJournal::Append(const SyncJournalStep &step) {
    if (fd_ < 0) return false;
    encode(step, rec_);
    if (rec_.size() - 8 > kMaxBody) return false; // it could not be read back
    const long long n = static_cast<long long>(rec_.size());
    if (end_ + n > cap_ && !grow(end_ + n)) return false;
    memcpy(map_ + end_, rec_.data(), rec_.size());
    end_ += n;
    return true;
}

// Reads n bytes at at: 1 when all came, 0 when the file ends before, -1 on an error.
int SyncJournal::readAt(void *buf, size_t n, long long at) const {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t r = pread(fd_, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return 1;
}

bool SyncJournal::scan(std::vector<SyncJournalStep> *out) {
    long long at = 0;
    std::string rec;
    for (;;) {
        char head[4];
        int rc = readAt(head, sizeof head, at);
        if (rc < 0) return false;
        if (rc == 0) break;
        const uint32_t len = static_cast<uint32_t>(getLe(head, 4));
        if (len > kMaxBody) break;
        rec.assign(head, sizeof head);
        rec.resize(8 + static_cast<size_t>(len));
        rc = readAt(rec.data() + 4, len + 4, at + 4);
        if (rc < 0) return false;
        if (rc == 0) break;
        if (Crc32_calc(0, rec.data(), 4 + len) != getLe(rec.data() + 4 + len, 4)) break;
        SyncJournalStep step;
        if (!decode(std::string_view(rec).substr(4, len), step)) break;
        if (out) out->push_back(std::move(step));
        at += 8 + len;
    }
    end_ = at;
    return true;
}

bool SyncJournal::Read(std::vector<SyncJournalStep> &out) {
    out.clear();
    return fd_ >= 0 && scan(&out);
}

bool SyncJournal::Clear() {
    if (fd_ < 0) return false;
    // Forward, so that a kill half way leaves zeros at the start: nothing.
    if (map_)
        memset(map_, 0, static_cast<size_t>(end_));
    else if (ftruncate(fd_, 0) != 0)
        return false;
    end_ = 0;
    return true;
}

long long SyncJournal::Size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}
