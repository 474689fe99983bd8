// Items of a sync parsed once for comparing: the fields the equality test
// looks at, the test itself, and the match keys that equal items always share.
// Stands on the vCard reader and the vCard/vCalendar property codec.
#include "sync/matcher/syncitem.h"

#include <stdint.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "base/csutil.h"
#include "base/stdout.h"
#include "sync/matcher/itemread.h"

namespace {

enum ItemKind { KIND_CALENDAR = 1, KIND_CONTACT = 2 };

// Data type names, searched in order and compared ignoring case.
struct TypeRow {
    const char *name;
    ItemKind kind;
};
const TypeRow kTypes[] = {
    {"vCalendar", KIND_CALENDAR},
    {"vCard", KIND_CONTACT},
};

char foldChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Texts compare ignoring ASCII case; keeping the folded form beside each
// field makes every test a plain comparison and lets keys use the same rule.
std::string fold(const std::string &s) {
    std::string out(s);
    for (char &c : out) c = foldChar(c);
    return out;
}

// A calendar date without one trailing "Z": one PIM writes it, the other
// does not, and both read the time as local either way.
std::string dateText(const std::string &d) {
    if (!d.empty() && (d.back() == 'Z' || d.back() == 'z')) return d.substr(0, d.size() - 1);
    return d;
}

// Latin letters with marks, U+00C0 to U+017F, as the plain letters a phone
// whose character set lacks them stores instead; '*' stands for two letters
// (kPlainPairs), '_' for a sign that is no letter.
const char kPlainLetters[] = "aaaaaa*ceeeeiiii"  // U+00C0
                             "dnooooo_ouuuuy**"  // U+00D0
                             "aaaaaa*ceeeeiiii"  // U+00E0
                             "dnooooo_ouuuuy*y"  // U+00F0
                             "aaaaaaccccccccdd"  // U+0100
                             "ddeeeeeeeeeegggg"  // U+0110
                             "gggghhhhiiiiiiii"  // U+0120
                             "ii**jjkkklllllll"  // U+0130
                             "lllnnnnnnnnnoooo"  // U+0140
                             "oo**rrrrrrssssss"  // U+0150
                             "ssttttttuuuuuuuu"  // U+0160
                             "uuuuwwyyyzzzzzzs"; // U+0170
constexpr char16_t kPlainFirst = 0xC0;
static_assert(sizeof kPlainLetters - 1 == 0x180 - kPlainFirst, "one plain form per letter");
struct PlainPair {
    char16_t letter;
    const char *plain;
};
const PlainPair kPlainPairs[] = {{0xC6, "ae"}, {0xE6, "ae"}, {0xDE, "th"}, {0xFE, "th"}, {0xDF, "ss"},
                                 {0x132, "ij"}, {0x133, "ij"}, {0x152, "oe"}, {0x153, "oe"}};
// What a phone stores for a character its set cannot hold.
constexpr char16_t kSubstitute = u'?';

// A given name as both sides can hold it: case and marks folded, and
// without the dots and blanks that end an initial ("J.").
std::u16string givenKey(const std::string &utf8) {
    std::vector<uint8_t> be(2 * utf8.size() + 2);
    int units = CsUtil_utf8ToUcs2(utf8.c_str(), be.data(), (int)utf8.size() + 1);
    std::u16string out;
    for (int i = 0; i < units; ++i) {
        char16_t c = char16_t(be[2 * (size_t)i] << 8 | be[2 * (size_t)i + 1]);
        if (c >= u'A' && c <= u'Z') {
            out += char16_t(c - u'A' + u'a');
        } else if (c < kPlainFirst || c >= kPlainFirst + sizeof kPlainLetters - 1) {
            out += c;
        } else if (char p = kPlainLetters[c - kPlainFirst]; p == '*') {
            for (const PlainPair &w : kPlainPairs)
                if (w.letter == c)
                    for (const char *q = w.plain; *q; ++q) out += char16_t(*q);
        } else {
            out += p == '_' ? c : char16_t(p);
        }
    }
    while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
    return out;
}

// Whether p begins s, a substituted character on either side standing for any.
bool begins(const std::u16string &p, const std::u16string &s) {
    if (p.size() > s.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] != s[i] && p[i] != kSubstitute && s[i] != kSubstitute) return false;
    return true;
}

struct Field {
    std::string text, folded;
    void set(std::string v) {
        text = std::move(v);
        folded = fold(text);
    }
    bool empty() const { return text.empty(); }
};

} // namespace

struct SyncItem {
    ItemKind kind;
    ParsedItem parsed;
    // Contacts: the five name fields, phones, e-mails; calendar entries: the
    // summary, description and the two dates. Folded forms for comparing.
    Field name[VCF_NAME_FIELDS];
    std::vector<Field> phones, emails;
    std::u16string given; // the given name as givenKey folds it
    Field summary, description, first, second;
    std::vector<std::string> keys;
};

namespace {

void fill(SyncItem *it) {
    const ParsedItem &p = it->parsed;
    if (it->kind == KIND_CONTACT) {
        for (int i = 0; i < VCF_NAME_FIELDS; ++i) it->name[i].set(p.name[i]);
        it->given = givenKey(p.name[VCF_GIVEN]);
        for (const std::string &t : p.phones) it->phones.emplace_back().set(t);
        for (const std::string &e : p.emails) it->emails.emplace_back().set(e);
        // Equal contacts share a phone or an e-mail, or, when neither has a
        // phone, one name field: the keys are exactly those.
        for (const Field &f : it->phones) it->keys.push_back("t:" + f.folded);
        for (const Field &f : it->emails) it->keys.push_back("e:" + f.folded);
        if (it->phones.empty())
            for (const Field &f : it->name)
                if (!f.empty()) it->keys.push_back("n:" + f.folded);
    } else {
        it->summary.set(p.summary);
        it->description.set(p.description);
        it->first.set(dateText(p.first));
        it->second.set(dateText(p.second));
        // Equal entries agree on kind, summary and first date.
        if (p.ok && (p.calKind == VCAL_KIND_EVENT || p.calKind == VCAL_KIND_TODO))
            it->keys.push_back("c:" + std::to_string(p.calKind) + "\x1f" + it->summary.folded + "\x1f" +
                               it->first.folded);
    }
}

// A name part is found in a contact when it equals one of its five fields,
// or, loosely, when it occurs inside one of them.
bool found(const Field &part, const SyncItem *in, bool loose) {
    for (const Field &f : in->name) {
        if (loose ? f.folded.find(part.folded) != std::string::npos : f.folded == part.folded) return true;
    }
    return false;
}

// Whether every non-empty name field of x is found in y; *some tells whether
// x had any name field at all.
bool allFound(const SyncItem *x, const SyncItem *y, bool loose, bool *some) {
    *some = false;
    for (const Field &f : x->name) {
        if (f.empty()) continue;
        *some = true;
        if (!found(f, y, loose)) return false;
    }
    return true;
}

bool shareAny(const std::vector<Field> &a, const std::vector<Field> &b) {
    for (const Field &x : a)
        for (const Field &y : b)
            if (x.folded == y.folded) return true;
    return false;
}

int compareContacts(const SyncItem *a, const SyncItem *b) {
    Stdout_printf("VcfCmp: %s,%s; %s,%s\n", a->name[VCF_FAMILY].text.c_str(), a->name[VCF_GIVEN].text.c_str(),
                  b->name[VCF_FAMILY].text.c_str(), b->name[VCF_GIVEN].text.c_str());
    // Two people of one household share a family name and often a number:
    // given names that are both there and differ make them two contacts,
    // whatever else they have in common. A phone keeps what fits its field
    // and its character set, an initial, or the whole name in one field: a
    // given name that begins the other is the same person's.
    const std::u16string &ga = a->given, &gb = b->given;
    if (!ga.empty() && !gb.empty() && !begins(ga, gb) && !begins(gb, ga)) {
        Stdout_printf("VcardCmp: FALSE\n");
        return 1;
    }
    bool someA = false, someB = false;
    bool aInB = allFound(a, b, false, &someA);
    bool bInA = allFound(b, a, false, &someB);
    // Two missing family names are no evidence: only a family name that is
    // there, or name fields that are there and all found, make the names match.
    bool family = !a->name[VCF_FAMILY].empty() && a->name[VCF_FAMILY].folded == b->name[VCF_FAMILY].folded;
    bool real = family || (aInB && someA) || (bInA && someB);
    bool exact = family || aInB || bInA;
    if (exact) {
        Stdout_printf("compare no count: %d, %d\n", (int)a->phones.size(), (int)b->phones.size());
        if (real && a->phones.empty() && b->phones.empty()) {
            Stdout_printf("VcardCmp: TRUE\n");
            return 0;
        }
    } else if (!allFound(a, b, true, &someA) && !allFound(b, a, true, &someB)) {
        Stdout_printf("VcardCmp: FALSE\n");
        return 1;
    }
    if (shareAny(a->phones, b->phones) || shareAny(a->emails, b->emails)) {
        Stdout_printf("VcardCmp: TRUE\n");
        return 0;
    }
    Stdout_printf("VcardCmp: FALSE\n");
    return 1;
}

int compareEntries(const SyncItem *a, const SyncItem *b) {
    if (!a->parsed.ok || !b->parsed.ok) return 1;
    if (a->parsed.calKind != b->parsed.calKind || a->summary.folded != b->summary.folded ||
        a->description.folded != b->description.folded)
        return 1;
    bool same;
    switch (a->parsed.calKind) {
    case VCAL_KIND_EVENT: same = a->first.folded == b->first.folded && a->second.folded == b->second.folded; break;
    case VCAL_KIND_TODO: same = a->first.folded == b->first.folded; break;
    default: same = false;
    }
    if (!same) return 1;
    Stdout_printf("Compare OK, Equal\n");
    return 0;
}

} // namespace

SyncItem *SyncItem_new(const char *typeName, AbsFile *af) {
    if (!typeName || !af) return nullptr;
    const TypeRow *row = nullptr;
    for (const TypeRow &t : kTypes)
        if (strcasecmp(t.name, typeName) == 0) {
            row = &t;
            break;
        }
    if (!row) return nullptr;
    SyncItem *it = new (std::nothrow) SyncItem();
    if (!it) return nullptr;
    it->kind = row->kind;
    int pos = AbsFile_tell(af);
    if (row->kind == KIND_CONTACT)
        ItemRead_contact(af, &it->parsed);
    else
        ItemRead_calendar(af, &it->parsed);
    if (pos >= 0) AbsFile_seek(af, pos, ABSFILE_SEEK_SET);
    fill(it);
    return it;
}

void SyncItem_delete(SyncItem *item) { delete item; }

int SyncItem_compare(const SyncItem *a, const SyncItem *b) {
    if (a && a->kind == KIND_CALENDAR) Stdout_printf("VCalSyncData Compare :\n");
    if (!a || !b || a->kind != b->kind) {
        if (a && a->kind == KIND_CALENDAR) Stdout_printf("Bad Parameter: Not Equal\n");
        return 1;
    }
    return a->kind == KIND_CONTACT ? compareContacts(a, b) : compareEntries(a, b);
}

int SyncItem_keyCount(const SyncItem *item) { return item ? (int)item->keys.size() : 0; }

const char *SyncItem_key(const SyncItem *item, int i) {
    if (!item || i < 0 || i >= (int)item->keys.size()) return nullptr;
    return item->keys[(size_t)i].c_str();
}
