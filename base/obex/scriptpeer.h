// Test helper of the OBEX tests: a phone scripted packet by packet over the
// fake socket, and builders for the packets it answers. Stands on FakeSock.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "base/obex/obxhdr.h"
#include "platform/testing/fakesock.h"

namespace obxtest {
using Bytes = std::vector<uint8_t>;

inline Bytes be16(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes hdrBytes(int hi, const std::string &v) {
    return cat({{static_cast<uint8_t>(hi)}, be16(3 + v.size()), Bytes(v.begin(), v.end())});
}
inline Bytes connId(uint32_t id) {
    return {OBX_HI_CONNID, uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
}
// A response packet: code, length, then the given fixed fields and headers.
inline Bytes rsp(int code, const Bytes &rest = {}) {
    return cat({{static_cast<uint8_t>(code)}, be16(3 + rest.size()), rest});
}
inline Bytes connRsp(int code, int max, const Bytes &hdrs = {}) {
    return rsp(code, cat({{0x10, 0x00}, be16(max), hdrs}));
}

// A phone answering whole packets from a script: every complete packet the
// client sends is recorded and answered with the next scripted reply (an
// empty reply: silence; thenEnd: the link closes).
struct Peer {
    FakeSock *fs = FakeSock_new();
    Sock *sock = FakeSock_sock(fs);
    Bytes pending;
    std::vector<Bytes> packets;
    std::deque<Bytes> replies;
    Peer() {
        FakeSock_onSend(
            fs,
            [](FakeSock *f, const uint8_t *d, int n, void *ctx) {
                Peer *p = static_cast<Peer *>(ctx);
                p->pending.insert(p->pending.end(), d, d + n);
                while (p->pending.size() >= 3) {
                    size_t len = (p->pending[1] << 8) | p->pending[2];
                    if (len < 3 || p->pending.size() < len) break;
                    p->packets.emplace_back(p->pending.begin(), p->pending.begin() + len);
                    p->pending.erase(p->pending.begin(), p->pending.begin() + len);
                    if (p->replies.empty()) continue;
                    Bytes r = p->replies.front();
                    p->replies.pop_front();
                    if (r == endOfLink())
                        FakeSock_feedEnd(f);
                    else if (!r.empty())
                        FakeSock_feed(f, r.data(), static_cast<int>(r.size()));
                }
            },
            this);
    }
    ~Peer() { FakeSock_delete(fs); }
    void then(const Bytes &r) { replies.push_back(r); }
    void thenEnd() { replies.push_back(endOfLink()); }
    // No OBEX packet is this short: the script's mark for a closed link.
    static const Bytes &endOfLink() {
        static const Bytes mark{0xFF};
        return mark;
    }
};

} // namespace obxtest
