#include <gtest/gtest.h>

#include <cstring>

#include "base/crc16.h"
#include "base/inet.h"

// RFC 1662: the check value of "123456789" and the good-FCS residue of a frame
// carrying its complemented FCS low byte first, with either table.
TEST(Crc16, Rfc1662Vectors) {
    for (int mode : {0, 1}) {
        ASSERT_EQ(Crc16_init(mode), 0);
        const char *msg = "123456789";
        uint16_t fcs = Crc16_fcsBuf(CRC16_INITFCS, msg, 9);
        EXPECT_EQ(static_cast<uint16_t>(~fcs), 0x906E);
        uint8_t frame[11];
        memcpy(frame, msg, 9);
        uint16_t sent = static_cast<uint16_t>(~fcs);
        frame[9] = static_cast<uint8_t>(sent);
        frame[10] = static_cast<uint8_t>(sent >> 8);
        EXPECT_EQ(Crc16_fcsBuf(CRC16_INITFCS, frame, 11), CRC16_GOODFCS);
        uint16_t byByte = CRC16_INITFCS;
        for (int i = 0; i < 9; ++i) byByte = Crc16_fcsByte(byByte, msg[i]);
        EXPECT_EQ(byByte, fcs);
    }
    Crc16_cleanup();
    EXPECT_EQ(static_cast<uint16_t>(~Crc16_fcsBuf(CRC16_INITFCS, "123456789", 9)), 0x906E);
}

// RFC 1071 section 3 example: bytes 00 01 f2 03 f4 f5 f6 f7 sum to ddf2; the
// checksum stored in the same byte order reads 22 0d.
TEST(InetChecksum, Rfc1071Example) {
    const uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    uint16_t c = Inet_cksum(data, sizeof data);
    uint8_t stored[2];
    memcpy(stored, &c, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0d);
    // A datagram with its own checksum inside sums to zero; an odd tail byte counts as is.
    uint8_t withSum[10];
    memcpy(withSum, data, 8);
    memcpy(withSum + 8, &c, 2);
    EXPECT_EQ(Inet_cksum(withSum, 10), 0);
    EXPECT_EQ(Inet_cksum("\x01", 1), static_cast<uint16_t>(~0x0001));
}

// The pseudo header is summed as if it stood in front of the data.
TEST(InetChecksum, PseudoHeaderEqualsExplicitPrefix) {
    const uint8_t udp[] = {0x04, 0xd2, 0x16, 0x2e, 0x00, 0x0b, 0x00, 0x00, 'h', 'e', 'y'};
    uint32_t src, dst;
    const uint8_t s[4] = {192, 168, 0, 1}, d[4] = {10, 0, 0, 7};
    memcpy(&src, s, 4);
    memcpy(&dst, d, 4);
    uint8_t whole[12 + sizeof udp] = {192, 168, 0, 1, 10, 0, 0, 7, 0, 17, 0, sizeof udp};
    memcpy(whole + 12, udp, sizeof udp);
    EXPECT_EQ(Inet_cksumPseudo(udp, sizeof udp, src, dst, 17), Inet_cksum(whole, sizeof whole));
}
