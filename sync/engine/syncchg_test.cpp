/*
 * Checks the change-log layer from the record up: the client's anchor order and type names, the
 * byte layout of a change record, decoding of whole, filled and short records, reduction to each
 * item's newest entry, and the conflict kinds. Records are built with SyncChangeRec_set. Logs are
 * compared through show, which prints each entry as (uid,anchor,action).
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/qelerr.h"
#include "sync/engine/syncchg.h"

namespace {

// Lays records end to end as a sink's bytes. Each set must return 0, so a text longer than its
// field fails the test here.
std::vector<char> encode(const std::vector<SyncChange> &log) {
    std::vector<char> out(log.size() * sizeof(SyncChangeRec));
    for (size_t i = 0; i < log.size(); ++i) {
        SyncChangeRec rec;
        EXPECT_EQ(SyncChangeRec_set(&rec, log[i].action, log[i].anchor.c_str(), log[i].uid.c_str()), 0);
        memcpy(out.data() + i * sizeof rec, &rec, sizeof rec);
    }
    return out;
}

std::string show(const SyncChangeLog &log) {
    std::string s;
    for (const SyncChange &c : log) s += "(" + c.uid + "," + c.anchor + "," + std::to_string(c.action) + ")";
    return s;
}

} // namespace

TEST(SyncClt, AnchorOrderAndTypeNames) {
    struct Case {
        const char *a, *b;
        int type, newer;
    } cases[] = {
        {"10", "9", SYNC_ANCH_CC, 1},
        {"9", "10", SYNC_ANCH_CC, 0},
        {"9", "10", SYNC_ANCH_TS, 1},
        {"10", "9", SYNC_ANCH_TS, 0},
        {"", "0", SYNC_ANCH_CC, 0},
        {"12x", "11", SYNC_ANCH_CC, 1},
        {"abc", "ab", SYNC_ANCH_TS, 1},
        {"\xff", "a", SYNC_ANCH_TS, 1},
        {"5", "4", 0, -1},
        {"99999999999999999999999", "1", SYNC_ANCH_CC, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(SyncClt_anchorNewer(c.a, c.b, c.type), c.newer) << c.a << " vs " << c.b;
    EXPECT_EQ(SyncClt_typeCode("VCARD"), SYNC_OBJ_VCARD);
    EXPECT_EQ(SyncClt_typeCode("vcalendar"), SYNC_OBJ_VCALENDAR);
    EXPECT_EQ(SyncClt_typeCode("vNote"), 0);
    EXPECT_STREQ(SyncClt_typeName(SYNC_OBJ_VTODO), "vTodo");
    EXPECT_STREQ(SyncClt_typeName(3), "Unknown");
}

// Pins the record's offsets: the action at byte 0, the anchor at 4, the uid at 259, and bytes 514
// and 515 zero. A uid of 254 characters fits, and 255 is refused with ERR_RANGE.
TEST(SyncClt, ChangeRecordKeepsItsLayoutAndRefusesOverlongText) {
    SyncChangeRec rec;
    ASSERT_EQ(SyncChangeRec_set(&rec, SYNC_ACT_DELETED, "17", "abc"), 0);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&rec);
    EXPECT_EQ(p[0], 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 4), "17");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 259), "abc");
    EXPECT_EQ(p[514] | p[515], 0);
    EXPECT_EQ(SyncChangeRec_set(&rec, 1, "1", std::string(254, 'u').c_str()), 0);
    EXPECT_EQ(SyncChangeRec_set(&rec, 1, "1", std::string(255, 'u').c_str()), ERR_RANGE);
}

TEST(SyncChg, DecodeReadsWholeAndShortRecords) {
    std::vector<char> bytes = encode({{1, "4", "a"}, {2, "5", "b"}});
    // A record whose texts fill their fields has no terminator of its own.
    SyncChangeRec full;
    memset(&full, 'x', sizeof full);
    uint32_put(1, &full.action);
    bytes.insert(bytes.end(), reinterpret_cast<char *>(&full), reinterpret_cast<char *>(&full) + sizeof full);
    // A short last piece: the missing bytes count as zero.
    SyncChangeRec tail;
    SyncChangeRec_set(&tail, 3, "77", "zz");
    bytes.insert(bytes.end(), reinterpret_cast<char *>(&tail), reinterpret_cast<char *>(&tail) + 262);
    SyncChangeLog log;
    SyncChg_decode(bytes.data(), bytes.size(), log);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(show({log[0], log[1]}), "(a,4,1)(b,5,2)");
    EXPECT_EQ(log[2].anchor, std::string(255, 'x'));
    EXPECT_EQ(log[2].uid, std::string(255, 'x'));
    EXPECT_EQ(log[3].action, 3);
    EXPECT_EQ(log[3].anchor, "77");
    EXPECT_EQ(log[3].uid, "zz"); // three bytes of the uid field arrived
}

TEST(SyncChg, ReduceKeepsNewestEntryPerItem) {
    struct Case {
        const char *name;
        SyncChangeLog in;
        int type;
        bool reduced;
        const char *out;
    } cases[] = {
        {"counters", {{1, "10", "5"}, {1, "12", "5"}, {1, "11", "7"}}, SYNC_ANCH_CC, true, "(5,12,1)(7,11,1)"},
        {"counter text order differs", {{1, "9", "5"}, {3, "10", "5"}}, SYNC_ANCH_CC, true, "(5,10,3)"},
        {"time stamps", {{1, "9", "5"}, {3, "10", "5"}}, SYNC_ANCH_TS, true, "(5,9,1)"},
        {"same newest anchor twice",
         {{1, "4", "5"}, {3, "4", "5"}, {1, "2", "5"}},
         SYNC_ANCH_CC,
         true,
         "(5,4,1)(5,4,3)"},
        {"empty anchor", {{1, "10", "5"}, {1, "", "6"}, {1, "12", "5"}}, SYNC_ANCH_CC, false, "(5,10,1)(6,,1)(5,12,1)"},
        {"repeat without order", {{1, "10", "5"}, {1, "12", "5"}}, 0, false, "(5,10,1)(5,12,1)"},
        {"no repeat without order", {{1, "10", "5"}, {1, "12", "6"}}, 0, true, "(5,10,1)(6,12,1)"},
    };
    // Each case checks both the return and the log. When reduce returns false, the log must come
    // back unchanged and in its original order. The same pair "9" and "10" keeps "10" as counters
    // and "9" as time stamps.
    for (Case &c : cases) {
        EXPECT_EQ(SyncChg_reduce(c.in, c.type), c.reduced) << c.name;
        EXPECT_EQ(show(c.in), c.out) << c.name;
    }
}

TEST(SyncChg, ConflictKinds) {
    // r-hard is at positions 1 and 3. The index keeps position 1, action 2, so pairing with r-hard
    // meets a delete, not the later change.
    SyncChangeLog remote = {
        {1, "3", "r-changed"}, {2, "4", "r-hard"}, {3, "5", "r-deleted"}, {1, "6", "r-hard"}, {4, "7", "r-added"}};
    SyncChgIndex idx(remote);
    struct Case {
        int localAction;
        const char *paired;
        int kind;
    } cases[] = {
        {1, "", SYNC_KIND_NONE},
        {1, "nobody", SYNC_KIND_NONE},
        {1, "r-changed", SYNC_KIND_CHG_CHG},
        {1, "r-hard", SYNC_KIND_CHG_DEL},
        {1, "r-deleted", SYNC_KIND_CHG_DEL},
        {2, "r-changed", SYNC_KIND_DEL_CHG},
        {3, "r-changed", SYNC_KIND_DEL_CHG},
        {2, "r-deleted", SYNC_KIND_AGREE},
        {3, "r-hard", SYNC_KIND_AGREE},
        {7, "r-changed", SYNC_KIND_AGREE},
        // An added item counts as a change on either side.
        {4, "r-changed", SYNC_KIND_CHG_CHG},
        {1, "r-added", SYNC_KIND_CHG_CHG},
        {4, "r-hard", SYNC_KIND_CHG_DEL},
        {2, "r-added", SYNC_KIND_DEL_CHG},
    };
    for (const Case &c : cases) {
        // Only the local entry's action is read; its anchor and uid play no part in the kind.
        SyncChange local{c.localAction, "1", "l"};
        EXPECT_EQ(SyncChg_conflictKind(local, c.paired, remote, idx), c.kind) << c.localAction << " " << c.paired;
    }
}
