// Test helper: a bad line on one direction of a ZMODEM session, aimed by
// position in the stream (a data subpacket, a header's bytes, a byte range)
// so a case hits the same spot however the bytes are chunked. Standard library only.
#pragma once
#include <cstdint>
#include <random>
#include <set>
#include <string>

class ZmLineFault {
  public:
    // Data subpackets removed whole, numbered as they pass (0: the file
    // header's); the bytes since the previous subpacket end go with them, so
    // 0 also takes the file header and a mid-stream one leaves clean edges.
    std::set<int> dropPackets;
    // The first occurrence of these bytes is removed (a header by its start).
    std::string dropText;
    // Bytes from cutFrom on, cutLen of them, never arrive.
    long cutFrom = -1, cutLen = 0;
    // One bit flipped at each of these offsets.
    std::set<long> flips;
    // From noiseFrom on, each byte is flipped with the chance 1/noiseOneIn
    // (a fixed seed: the same bytes of the same stream).
    long noiseFrom = -1, noiseOneIn = 0;
    // Binary headers are numbered as they pass (0: the file header's); this
    // one vanishes but for its leading "*" ZDLE, and the receiver meets the
    // data after it without a header.
    int dropHeader = -1;

    // Bytes that reached this end of the line: what goes on.
    std::string pass(const std::string &in) {
        std::string out;
        for (char ch : in) {
            uint8_t b = uint8_t(ch);
            long at = seen_++;
            int region = packet_;
            bool inHeader = headerLeft_ > 0;
            if (inHeader) {
                // An escaped byte is ZDLE and one more.
                headerEsc_ = !headerEsc_ && b == kZdle;
                if (!headerEsc_) headerLeft_--;
            }
            follow(b);
            if (headerStarts_) {
                headerStarts_ = false;
                continue;
            }
            if (inHeader) continue;
            if (flips.count(at) || (noiseFrom >= 0 && at >= noiseFrom && rng_() % noiseOneIn == 0)) b ^= 0x01;
            if (dropPackets.count(region)) continue;
            if (cutFrom >= 0 && at >= cutFrom && at < cutFrom + cutLen) continue;
            held_ += char(b);
            out += release();
        }
        return out;
    }
    // The line went quiet: bytes kept back for dropText go on.
    std::string flush() {
        std::string out;
        out.swap(held_);
        return out;
    }
    long seen() const { return seen_; }

  private:
    static constexpr uint8_t kZpad = '*', kZdle = 0x18;
    // Subpacket ends: ZDLE and one of h..k, then the CRC (2 bytes, or 4 after a
    // binary-32 header), each byte possibly escaped.
    void follow(uint8_t b) {
        if (esc_) {
            esc_ = false;
            if (crcLeft_ > 0) {
                if (--crcLeft_ == 0) packet_++;
            } else if (b >= 'h' && b <= 'k') {
                crcLeft_ = wide_ ? 4 : 2;
            } else if (padBefore_ && (b == 'A' || b == 'C')) {
                wide_ = b == 'C';
                if (headers_++ == dropHeader) {
                    // Type, four position bytes and the CRC go with it.
                    headerStarts_ = true;
                    headerLeft_ = wide_ ? 9 : 7;
                }
            }
        } else if (b == kZdle) {
            esc_ = true;
            padBefore_ = last_ == kZpad;
        } else if (crcLeft_ > 0 && --crcLeft_ == 0) {
            packet_++;
        }
        last_ = b;
    }
    // held_ keeps what may begin dropText; the rest goes on.
    std::string release() {
        if (dropText.empty() || dropped_) return flush();
        std::string out;
        while (!held_.empty() && dropText.compare(0, held_.size(), held_) != 0) {
            out += held_[0];
            held_.erase(0, 1);
        }
        if (held_ == dropText) {
            held_.clear();
            dropped_ = true;
        }
        return out;
    }

    long seen_ = 0;
    int packet_ = 0, crcLeft_ = 0;
    bool esc_ = false, wide_ = false, padBefore_ = false, dropped_ = false;
    int headers_ = 0, headerLeft_ = 0;
    bool headerEsc_ = false, headerStarts_ = false;
    uint8_t last_ = 0;
    std::string held_;
    std::mt19937 rng_{1000};
};
