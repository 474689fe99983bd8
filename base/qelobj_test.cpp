/*
 * Checks parts of the shared object model: the numbers of the result codes and which of them
 * NetUtil_isFaultErr treats as link faults, the little-endian accessors at unaligned addresses,
 * how QelStack and TimerList mark records built in caller memory or on the heap, and that the slot
 * trap ends the process with status 101 and its message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/qelerr.h"
#include "base/qelobj.h"
#include "base/qelstack.h"
#include "base/timer.h"

// The shared result codes travel between separately built libraries: their
// numbers are part of the wire between them.
TEST(ResultCodes, NumbersAndLinkFaults) {
    struct Row {
        int code;
        int value;
        int fault;
    };
    const Row rows[] = {
        {ERR_OK, 0, 0},          {ERR_FAIL, -1, 0},         {ERR_NOMEM, -2, 0},        {ERR_ENDED, -5, 1},
        {ERR_BUSY, -6, 0},       {ERR_NOLINK, -7, 1},       {ERR_LINKLOST, -8, 0},     {ERR_REFUSED, -9, 0},
        {ERR_TIMEOUT, -12, 1},   {ERR_NOTOPEN, -23, 0},     {ERR_BADTAG, -24, 0},      {ERR_NOTFOUND, -25, 0},
        {ERR_RANGE, -36, 0},     {ERR_CRC, -41, 0},         {ERR_NONAME, -44, 0},      {ERR_SYSTEM, -51, 0},
        {ERR_UNKNOWN, -53, 0},   {ERR_CHALLENGE, -55, 0},   {ERR_PEERFAIL, -57, 0},    {ERR_NOPIM, -64, 0},
        {ERR_CLOSED, -71, 1},    {ERR_ARG, -81, 0},         {ERR_FORMAT, -92, 1},      {ERR_NOTSUPP, -94, 0},
        {ERR_NOTIMPL, -95, 0},   {ERR_PATHLEN, -101, 0},    {ERR_SHORTWRITE, -103, 0}, {ERR_NOITEM, -112, 0},
        {ERR_EMPTY, -125, 0},    {ERR_SECURITY, -126, 0},   {ERR_PERMISSION, -130, 0}, {ERR_DEVOPEN, -131, 0},
        {ERR_DEVLINES, -132, 0}, {ERR_DEVSPEED, -133, 0},   {ERR_FILE, -151, 0},       {ERR_FULL, -201, 0},
        {ERR_EOF, -202, 0},      {ERR_NOREADBACK, -212, 0}, {ERR_PARSE, -221, 0},      {ERR_CONFLICT, -232, 0},
        {ERR_CONVERT, -251, 0},  {ERR_DISABLED, -261, 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.code, r.value);
        EXPECT_EQ(NetUtil_isFaultErr(r.code), r.fault) << r.value;
    }
    int faults = 0;
    // Scanning -300 to 300 shows that no value besides the five listed counts as a fault.
    for (int v = -300; v <= 300; v++) faults += NetUtil_isFaultErr(v);
    EXPECT_EQ(faults, 5); // exactly -5, -7, -12, -71, -92 in the whole range
}

TEST(Unaligned, ReadsAndWritesLittleEndianAtAnyAddress) {
    // Offsets 1, 3, 5 and 7 into this 8-aligned array are unaligned addresses for 16- and 32-bit
    // values.
    alignas(8) uint8_t bytes[9] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0, 0};
    // The bytes 78 56 34 12, read lowest first, give 0x12345678.
    EXPECT_EQ(uint32_get(bytes + 1), 0x12345678u);
    EXPECT_EQ(uint16_get(bytes + 5), 0xABCDu);
    // The write covers bytes 3 to 6, with the lowest byte 0xD4 at 3 and 0xA1 at 6.
    uint32_put(0xA1B2C3D4u, bytes + 3);
    EXPECT_EQ(bytes[3], 0xD4);
    EXPECT_EQ(bytes[6], 0xA1);
    EXPECT_EQ(bytes[2], 0x56); // neighbours untouched
    EXPECT_EQ(bytes[7], 0);
    uint16_put(0x0102, bytes + 7);
    EXPECT_EQ(bytes[7], 0x02);
    EXPECT_EQ(bytes[8], 0x01);
}

TEST(ObjectHeader, DeletingOverCallerMemoryKeepsItAndClearsTheTag) {
    QelStack mem;
    // Filling with 0xAB ensures that own and magic come from QelStack_new and not from whatever
    // the memory held.
    memset(&mem, 0xAB, sizeof mem);
    QelStack *s = QelStack_new(&mem, 4);
    ASSERT_EQ(s, &mem);
    EXPECT_EQ(s->own, 0);
    EXPECT_NE(s->magic, 0u);
    QelStack_delete(s);
    EXPECT_EQ(mem.magic, 0u); // still our memory: readable after delete

    TimerList lmem;
    TimerList *l = TimerList_new(&lmem);
    EXPECT_EQ(l->own, 0);
    EXPECT_NE(l->magic, 0u);
    TimerList_delete(l);
    EXPECT_EQ(lmem.magic, 0u);

    // With no memory given, the record is allocated and own is 1, so delete frees it.
    QelStack *heap = QelStack_new(nullptr, 4);
    EXPECT_EQ(heap->own, 1);
    QelStack_delete(heap);
}

TEST(NullSlotTrapDeathTest, LogsAndEndsTheProcessWith101) {
    Sock s{};
    s.rsv1 = &ObjUtil_vfuncNull;
    // The trap is cast to the send slot's own type, so it can be called with send's arguments.
    auto call = qel_nullSlot<int (*)(Sock *, const void *, int, int)>();
    s.send = call;
    EXPECT_EXIT(s.send(&s, "x", 1, 0), ::testing::ExitedWithCode(101), "exit program for NULL virtual func call");
    EXPECT_EXIT(s.rsv1(), ::testing::ExitedWithCode(101), "NULL virtual func");
}
