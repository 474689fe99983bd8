/*
 * Checks StrBuf's growth and refusal rules through its public calls. Capacity rises in 16-byte
 * steps and the text stays terminated. A StrBuf made without a buffer, or with growth off, drops
 * appends that do not fit. A lent buffer is written but never replaced or freed, and each append
 * form prints as expected.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/strbuf.h"

TEST(StrBuf, GrowsInSteps16AndStaysTerminated) {
    StrBuf *sb = StrBuf_new(16);
    int lastCap = StrBuf_capacity(sb);
    for (int i = 0; i < 100; i++) {
        StrBuf_appendChar(sb, 'a' + i % 26);
        int cap = StrBuf_capacity(sb);
        EXPECT_TRUE(cap == lastCap || cap == lastCap + 16) << i;
        lastCap = cap;
        ASSERT_EQ(StrBuf_buf(sb)[StrBuf_len(sb)], 0);
        ASSERT_LT(StrBuf_len(sb), cap);
    }
    EXPECT_EQ(StrBuf_len(sb), 100);
    // 100 characters need 101 bytes, which round up to 112.
    EXPECT_EQ(StrBuf_capacity(sb), 112);
    StrBuf_delete(sb);
}

TEST(StrBuf, RoundingOfTheNewCapacity) {
    // A need of 32 and one of 33 both give 48.
    for (int have : {31, 32}) {
        StrBuf *sb = StrBuf_new(have);
        std::string s(have - 1, 'x');
        StrBuf_appendChars(sb, s.c_str());
        // With have 31 the need is 32, giving 48; with have 32 the need is 33, also giving 48.
        StrBuf_appendChar(sb, 'y'); // need = have + 1
        EXPECT_EQ(StrBuf_capacity(sb), 48) << have;
        StrBuf_delete(sb);
    }
}

TEST(StrBuf, WithoutBufferStaysEmpty) {
    StrBuf *sb = StrBuf_new(0);
    StrBuf_appendChars(sb, "text");
    StrBuf_appendInt(sb, 5);
    EXPECT_EQ(StrBuf_buf(sb), nullptr);
    EXPECT_EQ(StrBuf_len(sb), 0);
    EXPECT_EQ(StrBuf_capacity(sb), 0);
    // -9 because nothing is owned.
    EXPECT_EQ(StrBuf_growOn(sb), -9);
    StrBuf_delete(sb);
}

TEST(StrBuf, GrowOffStopsAtCurrentCapacity) {
    StrBuf *sb = StrBuf_new(8);
    StrBuf_growOff(sb);
    StrBuf_appendChars(sb, "1234567");
    // "1234567" needs 8 bytes and fits; "8" would need 9 and is dropped, as is '9'.
    StrBuf_appendChars(sb, "8");
    StrBuf_appendChar(sb, '9');
    EXPECT_STREQ(StrBuf_buf(sb), "1234567");
    EXPECT_EQ(StrBuf_capacity(sb), 8);
    EXPECT_EQ(StrBuf_growOn(sb), 0);
    // With growth back on, "89" needs 10 bytes and the buffer is replaced by a 16-byte one.
    StrBuf_appendChars(sb, "89");
    EXPECT_STREQ(StrBuf_buf(sb), "123456789");
    StrBuf_delete(sb);
}

// A lent buffer must never be freed or outgrown: appends that do not fit are
// refused and the caller's memory stays where it was.
TEST(StrBuf, AttachedBufferIsNeverGrownOrFreed) {
    char mine[8];
    memset(mine, 'Q', sizeof mine);
    StrBuf *sb = StrBuf_new(32);
    StrBuf_appendChars(sb, "owned text");
    // Attaching frees the owned 32 bytes and writes a terminator at mine[0].
    StrBuf_attach(sb, mine, sizeof mine, 0);
    EXPECT_EQ(mine[0], 0);
    EXPECT_EQ(StrBuf_buf(sb), mine);
    StrBuf_appendChars(sb, "abcdef");
    StrBuf_appendChars(sb, "too long for the rest");
    EXPECT_EQ(StrBuf_buf(sb), mine);
    EXPECT_STREQ(mine, "abcdef");
    // Still -9 after attach, since the lent buffer is not owned.
    EXPECT_EQ(StrBuf_growOn(sb), -9);
    StrBuf_appendChars(sb, "more");
    EXPECT_EQ(StrBuf_buf(sb), mine);
    // The length stays 6: "abcdef" took 7 of the 8 bytes, and each later append was dropped whole.
    EXPECT_EQ(StrBuf_len(sb), 6);
    StrBuf_delete(sb); // must not free mine (ASan would report it)
    EXPECT_STREQ(mine, "abcdef");
}

TEST(StrBuf, AppendForms) {
    // Four bytes fit "-12" and its terminator; the later appends grow the buffer.
    StrBuf *sb = StrBuf_new(4);
    StrBuf_appendInt(sb, -12);
    StrBuf_appendChar(sb, ' ');
    StrBuf_appendLong(sb, 1234567890L);
    StrBuf_appendChar(sb, ' ');
    StrBuf_appendULong(sb, 4000000000UL);
    StrBuf_appendChar(sb, ' ');
    StrBuf_appendUShort(sb, 0x12345);
    EXPECT_STREQ(StrBuf_buf(sb), "-12 1234567890 4000000000 9029");
    StrBuf *other = StrBuf_new(8);
    StrBuf_appendBuf(other, "a\0b", 3);
    EXPECT_EQ(StrBuf_len(other), 3);
    StrBuf_clear(sb);
    StrBuf_appendStrBuf(sb, other);
    EXPECT_EQ(StrBuf_len(sb), 3);
    // Four bytes are compared, so the terminator after the embedded NUL is checked too.
    EXPECT_EQ(memcmp(StrBuf_buf(sb), "a\0b", 4), 0);
    StrBuf_delete(other);
    StrBuf_delete(sb);
}
