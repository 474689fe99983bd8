// Benchmark helper: copies between two descriptors both ways, each direction
// paced like a serial line of the given speed (10 bit times a byte; 0: as fast
// as it goes), counting the bytes. Stands on poll and threads.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

struct BenchRelay {
    int baud;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    std::thread up, down;
    BenchRelay(int a, int b, int baud) : baud(baud) {
        up = std::thread([=, this] { pump(a, b); });
        down = std::thread([=, this] { pump(b, a); });
    }
    ~BenchRelay() {
        stop = true;
        up.join();
        down.join();
    }
    void pump(int from, int to) {
        char buf[64];
        auto start = std::chrono::steady_clock::now();
        uint64_t sent = 0;
        while (!stop) {
            pollfd p = {from, POLLIN, 0};
            // Bytes already queued follow the ones before on the running clock
            // (a sleep that overran is caught up, as a UART sends its FIFO back
            // to back); a line that had to wait for bytes starts its clock again.
            bool idle = poll(&p, 1, 0) <= 0;
            if (idle && poll(&p, 1, 50) <= 0) continue;
            ssize_t n = read(from, buf, baud ? std::min<int>(sizeof buf, baud / 1000 + 1) : sizeof buf);
            if (n <= 0) return;
            if (baud) {
                if (idle) start = std::chrono::steady_clock::now(), sent = 0;
                sent += n;
                // The far side has a piece only once its last byte crossed the line.
                std::this_thread::sleep_until(start + std::chrono::microseconds(sent * 10 * 1000000 / baud));
            }
            for (ssize_t off = 0; off < n;) {
                ssize_t w = write(to, buf + off, n - off);
                if (w <= 0) return;
                off += w;
            }
            bytes += n;
        }
    }
};
