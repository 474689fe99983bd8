#include <gtest/gtest.h>

#include <string>

#include "base/qelerr.h"
#include "base/strtab.h"

namespace {
struct Tab {
    StrTab *t;
    Tab(int width, int slots) : t(StrTab_new(width, slots)) {}
    ~Tab() { StrTab_delete(t); }
    std::string at(int i) {
        const char *s = StrTab_get(t, i);
        return s ? s : "<empty>";
    }
};
} // namespace

TEST(StrTab, SlotsFillFromTheLowestEmptyAndKeepTheirIndexes) {
    Tab tab(8, 4);
    int i = -1;
    struct Step {
        const char *text;
        int r, index;
    } adds[] = {{"1A", 0, 0}, {"2B", 0, 1}, {"3C", 0, 2}};
    for (const Step &s : adds) {
        EXPECT_EQ(StrTab_add(tab.t, s.text, &i), s.r) << s.text;
        EXPECT_EQ(i, s.index) << s.text;
    }
    EXPECT_EQ(StrTab_del(tab.t, 1), 0);
    EXPECT_EQ(tab.at(1), "<empty>");
    EXPECT_EQ(tab.at(2), "3C"); // the others keep their slots
    EXPECT_EQ(StrTab_add(tab.t, "4D", &i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(StrTab_add(tab.t, "5E", &i), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(StrTab_count(tab.t), 4);
    EXPECT_EQ(StrTab_add(tab.t, "6F", &i), ERR_FULL);
    EXPECT_EQ(StrTab_findOrAdd(tab.t, "3C", &i), 0);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(StrTab_findOrAdd(tab.t, "7G", &i), ERR_FULL);
    StrTab_clear(tab.t);
    EXPECT_EQ(StrTab_count(tab.t), 0);
    EXPECT_EQ(StrTab_find(tab.t, "3C", &i), ERR_NOTFOUND);
    EXPECT_EQ(StrTab_findOrAdd(tab.t, "3C", &i), 0);
    EXPECT_EQ(i, 0);
}

TEST(StrTab, FindIsExactAndGivesTheLowestSlot) {
    Tab tab(256, 10);
    int i = -1;
    ASSERT_EQ(StrTab_set(tab.t, 7, "abc"), 0);
    ASSERT_EQ(StrTab_set(tab.t, 3, "abc"), 0);
    ASSERT_EQ(StrTab_set(tab.t, 5, "ABC"), 0);
    EXPECT_EQ(StrTab_find(tab.t, "abc", &i), 1);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(StrTab_find(tab.t, "ABC", &i), 1);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(StrTab_find(tab.t, "ab", &i), ERR_NOTFOUND);
    EXPECT_EQ(StrTab_del(tab.t, 3), 0);
    EXPECT_EQ(StrTab_find(tab.t, "abc", &i), 1);
    EXPECT_EQ(i, 7);
    // The slots below the highest used one are found empty by add.
    EXPECT_EQ(StrTab_add(tab.t, "x", &i), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(StrTab_count(tab.t), 3);
}

TEST(StrTab, BadInputNeitherCountsNorHandsOutAnIndexTwice) {
    Tab tab(4, 3);
    int i = -1, j = -1;
    // An empty text would leave the slot empty and the next add would give the same index.
    EXPECT_EQ(StrTab_add(tab.t, "", &i), ERR_ARG);
    EXPECT_EQ(StrTab_count(tab.t), 0);
    // Texts are cut to the width less one.
    ASSERT_EQ(StrTab_add(tab.t, "ABCDEF", &i), 0);
    EXPECT_EQ(tab.at(i), "ABC");
    EXPECT_EQ(StrTab_find(tab.t, "ABC", &j), 1);
    EXPECT_EQ(j, i);
    struct Case {
        int index, r;
    } ranges[] = {{-1, ERR_RANGE}, {3, ERR_RANGE}, {2, 0}};
    for (const Case &c : ranges) {
        EXPECT_EQ(StrTab_set(tab.t, c.index, "z"), c.r) << c.index;
        EXPECT_EQ(StrTab_del(tab.t, c.index), c.r) << c.index;
    }
    EXPECT_EQ(tab.at(3), "<empty>");
    EXPECT_EQ(tab.at(-1), "<empty>");
    // Storing an empty text empties the slot and the count stays true.
    ASSERT_EQ(StrTab_set(tab.t, 1, "q"), 0);
    EXPECT_EQ(StrTab_count(tab.t), 2);
    ASSERT_EQ(StrTab_set(tab.t, 1, ""), 0);
    ASSERT_EQ(StrTab_set(tab.t, 1, ""), 0);
    EXPECT_EQ(StrTab_count(tab.t), 1);
    EXPECT_EQ(StrTab_find(tab.t, "q", &j), ERR_NOTFOUND);
    // Replacing keeps one entry per slot.
    ASSERT_EQ(StrTab_set(tab.t, 0, "new"), 0);
    EXPECT_EQ(StrTab_find(tab.t, "ABC", &j), ERR_NOTFOUND);
    EXPECT_EQ(StrTab_count(tab.t), 1);
    EXPECT_EQ(StrTab_new(0, 5), nullptr);
    EXPECT_EQ(StrTab_new(256, 0), nullptr);
}

TEST(StrTab, AHugeCapacityTakesMemoryOnlyForUsedSlots) {
    // A phone may claim millions of records; the table must not reserve them.
    Tab tab(256, 1 << 30);
    int i;
    ASSERT_NE(tab.t, nullptr);
    ASSERT_EQ(StrTab_add(tab.t, "only", &i), 0);
    EXPECT_EQ(i, 0);
    ASSERT_EQ(StrTab_set(tab.t, 5, "five"), 0);
    EXPECT_EQ(StrTab_add(tab.t, "next", &i), 0);
    EXPECT_EQ(i, 1);
}
