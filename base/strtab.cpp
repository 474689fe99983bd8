// Text slots with an index from text to the used slots holding it, and the
// free slots below the highest one ever used kept in order. Stands on the C++ library.
#include "base/strtab.h"

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/qelerr.h"

// Lookups by the caller's text without copying it.
struct TextHash {
    using is_transparent = void;
    // With is_transparent here and std::equal_to<> in the map, the map can be searched with a
    // string_view of the caller's text, so find builds no std::string.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct StrTab {
    // width counts the terminator, so texts keep width - 1 bytes. slots is the capacity checked by
    // add, set and del. count is the number of non-empty entries in text.
    int width;
    int slots;
    int count = 0;
    // An empty string marks an empty slot. After a trailing slot is emptied, the vector ends at
    // the highest used slot.
    std::vector<std::string> text;                       // grows to the highest slot used
    // Ordered, so begin() is the lowest empty slot, which add reuses.
    std::set<int> holes;                                 // empty slots below text.size()
    // Each set is ordered, so begin() gives the lowest slot holding the text.
    std::unordered_map<std::string, std::set<int>, TextHash, std::equal_to<>> where; // text -> its used slots
};

namespace {
std::string cut(const StrTab *t, const char *s) {
    // Stops at width - 1 bytes or at the terminator: width 4 turns "ABCDEF" into "ABC".
    size_t n = strnlen(s, static_cast<size_t>(t->width - 1));
    return std::string(s, n);
}

void empty(StrTab *t, int i) {
    std::string &old = t->text[i];
    // Emptying an already empty slot changes nothing, so repeating set with "" keeps count true.
    if (old.empty()) return;
    auto it = t->where.find(old);
    it->second.erase(i);
    if (it->second.empty()) t->where.erase(it);
    old.clear();
    t->count--;
    // Emptying the last slot pops it and every empty slot before it. With slots 0 and 3 used and
    // holes {1, 2}, emptying 3 leaves one entry and no holes.
    if (i + 1 == static_cast<int>(t->text.size())) {
        // Trailing empty slots are given back.
        while (!t->text.empty() && t->text.back().empty()) {
            t->holes.erase(static_cast<int>(t->text.size()) - 1);
            t->text.pop_back();
        }
    } else {
        t->holes.insert(i);
    }
}

// Expects slot i to be empty. Writing past the end records the skipped indexes as holes: set(5) on
// one entry adds holes 1 to 4.
void fill(StrTab *t, int i, std::string s) {
    if (i >= static_cast<int>(t->text.size())) {
        for (int k = static_cast<int>(t->text.size()); k < i; ++k) t->holes.insert(k);
        t->text.resize(i + 1);
    } else {
        t->holes.erase(i);
    }
    t->where[s].insert(i);
    t->text[i] = std::move(s);
    t->count++;
}
} // namespace

StrTab *StrTab_new(int slotWidth, int slotCount) {
    if (slotWidth < 1 || slotCount < 1) return nullptr;
    StrTab *t = new (std::nothrow) StrTab;
    if (!t) return nullptr;
    t->width = slotWidth;
    t->slots = slotCount;
    return t;
}

void StrTab_delete(StrTab *tab) { delete tab; }

void StrTab_clear(StrTab *tab) {
    if (!tab) return;
    tab->text.clear();
    tab->holes.clear();
    tab->where.clear();
    tab->count = 0;
}

int StrTab_add(StrTab *tab, const char *str, int *index) {
    if (!tab || !str) return ERR_ARG;
    // Checked before cutting, so a full table gives ERR_FULL even for an empty text.
    if (tab->count >= tab->slots) return ERR_FULL;
    std::string s = cut(tab, str);
    if (s.empty()) return ERR_ARG;
    // Takes the lowest hole first, else the next index past the end.
    int i = tab->holes.empty() ? static_cast<int>(tab->text.size()) : *tab->holes.begin();
    if (i >= tab->slots) return ERR_SYSTEM;
    fill(tab, i, std::move(s));
    if (index) *index = i;
    return 0;
}

int StrTab_find(StrTab *tab, const char *str, int *index) {
    if (!tab || !str) return ERR_ARG;
    // The caller's text is not cut, so a text longer than the width less one is never found.
    auto it = tab->where.find(std::string_view(str));
    if (it == tab->where.end()) return ERR_NOTFOUND;
    if (index) *index = *it->second.begin();
    // Returns 1, not 0, on success; findOrAdd maps it to 0.
    return 1;
}

int StrTab_findOrAdd(StrTab *tab, const char *str, int *index) {
    int r = StrTab_find(tab, str, index);
    if (r == 1) return 0;
    // Any other result, ERR_ARG included, falls through to add, which gives the error again.
    return StrTab_add(tab, str, index);
}

const char *StrTab_get(StrTab *tab, int index) {
    // Indexes past the highest used slot are empty, even when they are below the capacity.
    if (!tab || index < 0 || index >= static_cast<int>(tab->text.size())) return nullptr;
    const std::string &s = tab->text[index];
    return s.empty() ? nullptr : s.c_str();
}

int StrTab_set(StrTab *tab, int index, const char *str) {
    if (!tab) return ERR_ARG;
    // The range is the capacity, not the number of stored entries.
    if (index < 0 || index >= tab->slots) return ERR_RANGE;
    // Emptying first drops the old text from the index, so a replaced text is no longer found.
    if (index < static_cast<int>(tab->text.size())) empty(tab, index);
    std::string s = cut(tab, str ? str : "");
    if (!s.empty()) fill(tab, index, std::move(s));
    return 0;
}

int StrTab_del(StrTab *tab, int index) {
    if (!tab) return ERR_ARG;
    if (index < 0 || index >= tab->slots) return ERR_RANGE;
    // An index past the stored entries is already empty, and the call succeeds.
    if (index < static_cast<int>(tab->text.size())) empty(tab, index);
    return 0;
}

int StrTab_count(StrTab *tab) { return tab ? tab->count : 0; }
