#include "platform/testing/tcpsock.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/qelerr.h"

namespace {

// A peer that accepts and never reads: once the kernel's buffers on both
// sides are full the link's send ends with -12 after the receive time-out,
// and the link is closed (the stream is cut somewhere in the middle).
TEST(TcpSock, APeerThatNeverReadsHoldsASendNoLongerThanTheTimeOut) {
    int port = TcpSock_freePort();
    ASSERT_GT(port, 0);
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    Sock *s = TcpSock_new(("127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_EQ(s->connect(s, 0, 0, 0), 0);
    int peer = accept(lfd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    Sock_setOptInt(s, SOCKOPT_RXTIMEOUT, 300);
    // More than loopback buffers grow to on both sides together.
    const std::string big(64 << 20, 'x');
    std::atomic<int> r{1};
    std::thread sender([&] { r = Sock_send(s, big.data(), int(big.size())); });
    // Freed by the peer going away should the send wait for good.
    for (int i = 0; i < 1000 && r == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(peer);
    sender.join();
    EXPECT_EQ(r.load(), ERR_TIMEOUT);
    EXPECT_FALSE(TcpSock_isOpen(s));
    s->del(s);
    close(lfd);
}

} // namespace
