/*
 * Tests the OBEX header codec against exact wire bytes. Each encoding class is added with
 * ObxHdr_add, compared byte for byte, then pulled back to check the identifier, the value length
 * and that the list ends empty. Further cases check that a full buffer refuses a header and that a
 * packet's length field follows the headers added to it. They also check that malformed or cut
 * headers are refused without reading past the list, that find leaves the list as it was, and the
 * layout of application-parameter triplets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/obex/obxhdr.h"
#include "base/qelerr.h"
#include "platform/testing/testbufs.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The list is the live region from head for len bytes, so headers already pulled are no longer
// part of it.
Bytes listBytes(const SkBuf *skb) { return Bytes(skb->head, skb->head + skb->len); }

struct List {
    SkBuf *skb;
    explicit List(int size = 64) : skb(SkBuf_new(size)) {}
    // Sized exactly to b, so the buffer is full and holds b as its whole content.
    explicit List(const Bytes &b) : skb(SkBuf_new(static_cast<int>(b.size()))) {
        if (!b.empty()) memcpy(SkBuf_put(skb, static_cast<int>(b.size())), b.data(), b.size());
    }
    ~List() { SkBuf_delete(skb); }
};
} // namespace

TEST(ObxHdr, EncodesEachClassAsTheWireWantsIt) {
    uint32_t thousand = 1000, zero = 0;
    uint8_t one = 0x5A;
    const uint8_t a[] = {0x00, 0x61};
    struct Case {
        const char *what;
        int hi;
        const void *data;
        int len;
        Bytes wire;
    } cases[] = {
        {"name a", OBX_HI_NAME, a, 2, {0x01, 0x00, 0x07, 0x00, 0x61, 0x00, 0x00}},
        {"empty name", OBX_HI_NAME, nullptr, 0, {0x01, 0x00, 0x05, 0x00, 0x00}},
        {"length 1000", OBX_HI_LENGTH, &thousand, 4, {0xC3, 0x00, 0x00, 0x03, 0xE8}},
        {"connection id 0", OBX_HI_CONNID, &zero, 4, {0xCB, 0x00, 0x00, 0x00, 0x00}},
        {"type", OBX_HI_TYPE, "x/y", 3, {0x42, 0x00, 0x06, 'x', '/', 'y'}},
        {"empty end of body", OBX_HI_EOB, nullptr, 0, {0x49, 0x00, 0x03}},
        {"one byte", 0x97, &one, 1, {0x97, 0x5A}},
    };
    for (const Case &c : cases) {
        List l;
        EXPECT_EQ(ObxHdr_add(l.skb, c.hi, c.data, c.len), 0) << c.what;
        EXPECT_EQ(listBytes(l.skb), c.wire) << c.what;
        // Decoding gives the value back (Unicode with its terminator).
        int hi = 0, len = -1;
        uint8_t *d = nullptr;
        ASSERT_TRUE(ObxHdr_pull(l.skb, &hi, &d, &len)) << c.what;
        EXPECT_EQ(hi, c.hi);
        // The expected value length is the wire size less the 1-byte identifier for the fixed
        // classes and less 3 for the others; "name a" gives 7 - 3 = 4, the 2 text bytes plus the
        // terminator.
        EXPECT_EQ(len, static_cast<int>(c.wire.size()) - ((c.hi & 0xC0) == 0xC0 ? 1 : (c.hi & 0xC0) == 0x80 ? 1 : 3));
        EXPECT_EQ(l.skb->len, 0) << c.what;
    }
}

TEST(ObxHdr, NoRoomLeavesTheListUnchanged) {
    // Six bytes exactly fit the TYPE header for "abc" (3 + 3), leaving no room for the 5-byte
    // empty name.
    List l(6);
    EXPECT_EQ(ObxHdr_add(l.skb, OBX_HI_TYPE, "abc", 3), 0);
    EXPECT_EQ(ObxHdr_add(l.skb, OBX_HI_NAME, nullptr, 0), -1);
    EXPECT_EQ(l.skb->len, 6);
    List p(8);
    // A 3-byte fixed part: the opcode byte, then a length of 3.
    memcpy(SkBuf_put(p.skb, 3), "\x83\x00\x03", 3);
    EXPECT_EQ(ObxPkt_addHdr(p.skb, 3, OBX_HI_TYPE, "ab", 2), 2);
    EXPECT_EQ(ObxBe_get16(p.skb->head + 1), 8); // the packet length follows the headers
    // The 8-byte buffer is now full, so even a 3-byte empty end-of-body does not fit.
    EXPECT_EQ(ObxPkt_addHdr(p.skb, 3, OBX_HI_EOB, nullptr, 0), ERR_FULL);
}

// Lengths below 3 or past the list are malformed: nothing is read beyond it.
TEST(ObxHdr, MalformedHeadersAreNeverReadPastTheList) {
    const Bytes cases[] = {
        {0x42, 0x00, 0x01},       // length 1
        {0x42, 0x00, 0x02, 0x00}, // length 2
        {0x42, 0x00, 0x09, 'a'},  // longer than the list
        {0x42, 0x00},             // cut inside the length field
        {0xCB, 0x00, 0x01},       // four-byte value cut short
        {0x97},                   // one-byte value missing
    };
    for (const Bytes &b : cases) {
        List l(b);
        int hi;
        uint8_t *d;
        int len;
        EXPECT_EQ(ObxHdr_peek(l.skb, &hi, &d, &len), nullptr);
        EXPECT_EQ(ObxHdr_pull(l.skb, &hi, &d, &len), nullptr);
        // A refused pull leaves every byte in the list.
        EXPECT_EQ(l.skb->len, static_cast<int>(b.size()));
        EXPECT_EQ(ObxPkt_findHdr(l.skb, 0, OBX_HI_BODY, &d, &len), ERR_CONVERT);
    }
}

TEST(ObxHdr, FindLeavesTheListAsItWas) {
    List l;
    uint32_t id = 7;
    ObxHdr_add(l.skb, OBX_HI_CONNID, &id, 4);
    ObxHdr_add(l.skb, OBX_HI_TYPE, "t", 1);
    ObxHdr_add(l.skb, OBX_HI_BODY, "xyz", 3);
    Bytes before = listBytes(l.skb);
    uint8_t *d;
    int len;
    uint8_t *at = ObxHdr_find(l.skb, OBX_HI_BODY, &d, &len);
    ASSERT_NE(at, nullptr);
    // The connection id takes 5 bytes and the "t" TYPE header 4, so BODY starts at offset 9.
    EXPECT_EQ(at, l.skb->head + 9);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), len), "xyz");
    EXPECT_EQ(ObxHdr_find(l.skb, OBX_HI_NAME, &d, &len), nullptr);
    EXPECT_EQ(listBytes(l.skb), before);
    EXPECT_EQ(ObxPkt_findHdr(l.skb, 0, OBX_HI_TYPE, &d, &len), 1);
    EXPECT_EQ(len, 1);
    // A fixed part of 5 skips the connection id header; the TYPE and BODY after it decode cleanly,
    // so the search ends with 0, not an error.
    EXPECT_EQ(ObxPkt_findHdr(l.skb, 5, OBX_HI_CONNID, &d, &len), 0); // only after the fixed part
}

TEST(ObxAppPar, WritesTripletsCutTo255) {
    TextBuf out;
    std::string big(300, 'v');
    // 300 bytes are cut to 255, which with the tag and length bytes makes 257.
    EXPECT_EQ(ObxAppPar_put(out.af, OBX_AP_CMD, big.c_str()), 257);
    EXPECT_EQ(ObxAppPar_put(out.af, OBX_AP_CMDARG, nullptr), 2);
    EXPECT_EQ(ObxAppPar_put(out.af, OBX_AP_MAXCC, "12"), 4);
    // Tag 0x21 with length 0xFF and 255 bytes, then 0x22 with length 0 (built with an explicit
    // size because of the zero byte), then 0x11, 2 and "12".
    std::string want = std::string("\x21\xFF") + std::string(255, 'v') + std::string("\x22\x00", 2) +
                       "\x11\x02"
                       "12";
    EXPECT_EQ(out.text(), want);
}
