// Test helper: a serial line whose far end stops taking our bytes (a phone
// holding CTS low, or no longer reading): a pty nobody reads on the far side
// unless told, our link on the near side, both raw at a phone cable's speed.
// Stands on POSIX ptys, threads and Qel232.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/qel232.h"

class StuckLine {
  public:
    static constexpr int kBaud = 115200;
    // What a pty may hold (a few KiB; 64 KiB at most) could still be crossing
    // the line for this long at its speed: the link cannot tell a far end
    // that stopped reading from a slow one before.
    static constexpr int kHoldsMs = 64 * 1024 * 10 * 1000 / kBaud;

    StuckLine() {
        far_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (far_ < 0 || grantpt(far_) != 0 || unlockpt(far_) != 0) return;
        near_ = open(ptsname(far_), O_RDWR | O_NOCTTY);
        if (near_ < 0) return;
        for (int fd : {far_, near_}) {
            termios tio;
            tcgetattr(fd, &tio);
            cfmakeraw(&tio);
            cfsetispeed(&tio, B115200);
            cfsetospeed(&tio, B115200);
            tcsetattr(fd, TCSANOW, &tio);
        }
        link_ = Qel232_newFd(near_, 1);
    }
    ~StuckLine() {
        stopReading();
        Qel232_delete(link_);
        if (far_ >= 0) close(far_);
    }
    StuckLine(const StuckLine &) = delete;
    StuckLine &operator=(const StuckLine &) = delete;

    bool ok() const { return link_ != nullptr; }
    Sock *sock() { return Qel232_toSock(link_); }

    // What the far end says before it stops reading (a receiver's first answers).
    bool says(const std::string &bytes) {
        return write(far_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The far end holds the line (CTS low, or an XOFF it never takes back):
    // not one more byte goes, as no write can tell from a line that is full.
    void hold() { tcflow(near_, TCOOFF); }
    // The far end reads after all, chunk bytes every pauseMs: a line that is
    // slow, not stuck; with stopAfter, it stops reading for good once it has
    // read that many bytes and they could have crossed.
    void readSlowly(int chunk, int pauseMs, long stopAfter = -1) {
        reader_ = std::thread([this, chunk, pauseMs, stopAfter] {
            std::string buf(size_t(chunk), '\0');
            long got = 0;
            while (!quit_) {
                pollfd p = {far_, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                size_t want = stopAfter >= 0 ? std::min<size_t>(buf.size(), size_t(stopAfter - got)) : buf.size();
                ssize_t n = read(far_, &buf[0], want);
                if (n <= 0) return;
                got += n;
                if (stopAfter >= 0 && got >= stopAfter) {
                    stoppedAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
        });
    }
    // ms from the far end's last read before it stopped for good to t (-1: it did not stop).
    long msSinceStopped(std::chrono::steady_clock::time_point t) const {
        long long at = stoppedAt_;
        if (at < 0) return -1;
        auto stopped = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(t - stopped).count());
    }

    struct Outcome {
        int result = 1;
        long ms = 0;        // from the call to its end
        bool ended = false; // by itself, within the time given
        std::chrono::steady_clock::time_point end;
    };
    // op on a thread of its own. One still running after giveUpMs is freed by
    // the far end hanging up (its write then fails), so a write that would
    // wait for good shows as a late end instead of a test that never ends.
    Outcome run(const std::function<int()> &op, int giveUpMs) {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        Outcome o;
        std::thread t([&] {
            auto t0 = std::chrono::steady_clock::now();
            int r = op();
            auto end = std::chrono::steady_clock::now();
            long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(end - t0).count());
            std::lock_guard<std::mutex> lk(mu);
            o.result = r;
            o.ms = ms;
            o.end = end;
            done = true;
            cv.notify_all();
        });
        bool inTime;
        {
            std::unique_lock<std::mutex> lk(mu);
            inTime = cv.wait_for(lk, std::chrono::milliseconds(giveUpMs), [&] { return done; });
        }
        if (!inTime) hangUp();
        t.join();
        o.ended = inTime;
        return o;
    }

  private:
    void stopReading() {
        quit_ = true;
        if (reader_.joinable()) reader_.join();
    }
    void hangUp() {
        if (far_ >= 0) close(far_);
        far_ = -1;
    }

    int far_ = -1, near_ = -1;
    Qel232 *link_ = nullptr;
    std::thread reader_;
    std::atomic<bool> quit_{false};
    std::atomic<long long> stoppedAt_{-1}; // steady clock ticks
};
