// Test helper of the simulated handset's own tests: the host's end of a link
// as raw bytes, with bounded waits, written without any of our client code.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "sim/handsetsim.h"

// The host's side of the cable: bytes in, bytes out, waits bounded.
struct RawHost {
    int fd = -1;
    std::string pending;

    void put(const std::string &bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

    bool fill(int ms) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, (size_t)n);
        return true;
    }
    // Everything up to and including the first occurrence of mark ("" on time-out).
    std::string until(const std::string &mark, int ms = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t at = pending.find(mark);
            if (at != std::string::npos) {
                std::string out = pending.substr(0, at + mark.size());
                pending.erase(0, at + mark.size());
                return out;
            }
            int left =
                (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0 || !fill(left)) return "";
        }
    }
    std::string exact(size_t n, int ms = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (pending.size() < n) {
            int left =
                (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0 || !fill(left)) return "";
        }
        std::string out = pending.substr(0, n);
        pending.erase(0, n);
        return out;
    }
    // One reply line without its CR LF, empty lines skipped.
    std::string line(int ms = 3000) {
        for (;;) {
            std::string l = until("\r\n", ms);
            if (l.empty()) return "<timeout>";
            if (l != "\r\n") return l.substr(0, l.size() - 2);
        }
    }
    // A whole answer up to its final result.
    std::string ask(const std::string &cmd) {
        put(cmd + "\r");
        std::string all;
        for (;;) {
            std::string l = line();
            all += l + "\n";
            if (l == "OK" || l == "ERROR" || l.rfind("+CME ERROR", 0) == 0 || l == "<timeout>") return all;
        }
    }
    // Lines until the final result, answering each listing entry with "##>".
    std::vector<std::string> list(const std::string &cmd) {
        put(cmd + "\r");
        std::vector<std::string> out;
        for (;;) {
            std::string l = line();
            out.push_back(l);
            if (l == "OK" || l == "ERROR" || l.rfind("+CME ERROR", 0) == 0 || l == "<timeout>") return out;
            // Entries end in the "#OK#" mark (quoted for folders).
            std::string tail = l.substr(l.size() > 6 ? l.size() - 6 : 0);
            if (tail.find("#OK#") != std::string::npos) put("##>\r\n");
        }
    }
};

// Fields of a reply line after its prefix, split at commas outside quotes.
inline std::vector<std::string> fields(const std::string &l) {
    std::vector<std::string> out;
    std::string cur;
    bool q = false;
    for (size_t i = l.find(':') + 1; i < l.size(); i++) {
        char c = l[i];
        if (c == '"') q = !q;
        if (c == ',' && !q) {
            out.push_back(cur);
            cur.clear();
        } else if (c != ' ' || q || !cur.empty()) {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// A file shipped with the simulated handset (below sim/data), as bytes.
inline std::string hostFile(const std::string &rel) {
    std::ifstream f(std::string(QEL_SOURCE_DIR) + "/sim/data/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One model of the simulated handset on a socket pair, echo turned off; the
// answer to that ATE0 is kept for tests that check it.
struct SimHostTest : ::testing::Test {
    HandsetSim *sim = nullptr;
    RawHost host;
    std::string echoOff;
    void start(const char *model) {
        sim = HandsetSim_new(model);
        ASSERT_NE(sim, nullptr);
        host.fd = HandsetSim_startSocketPair(sim);
        ASSERT_GE(host.fd, 0);
        echoOff = host.ask("ATE0");
    }
    void TearDown() override {
        if (host.fd >= 0) close(host.fd);
        HandsetSim_delete(sim);
    }
};
