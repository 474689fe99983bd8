// Items of a sync parsed once for comparing: the fields the equality test
// looks at, the test itself, and the match keys that equal items always share.
// Stands on the vCard reader, the vCard/vCalendar property codec and the
// stores' field records.
#include "sync/matcher/syncitem.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/csutil.h"
#include "base/stdout.h"
#include "msoth/msitf.h"
#include "msoth/vcard.h"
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

using Text = std::u16string_view;

// The letters of UTF-8 text, ASCII ones in lower case, appended to out:
// never more than the text's bytes.
void decodeInto(std::u16string &out, const std::string &utf8) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    if (ascii) {
        for (unsigned char c : utf8) out += lower(c);
        return;
    }
    std::vector<uint8_t> be(2 * utf8.size() + 2);
    int units = CsUtil_utf8ToUcs2(utf8.c_str(), be.data(), (int)utf8.size() + 1);
    for (int i = 0; i < units; ++i) out += lower(char16_t(be[2 * (size_t)i] << 8 | be[2 * (size_t)i + 1]));
}

// c as one plain lower-case letter where the tables have one, else c.
char16_t plainOf(char16_t c) {
    if (c >= u'A' && c <= u'Z') return char16_t(c - u'A' + u'a');
    if (c < kPlainFirst || c >= kPlainFirst + sizeof kPlainLetters - 1) return c;
    char p = kPlainLetters[c - kPlainFirst];
    return p == '*' || p == '_' ? c : char16_t(p);
}

// Case and marks folded; a letter with two plain letters becomes both.
void foldInto(std::u16string &out, char16_t c) {
    if (c >= kPlainFirst && c < kPlainFirst + sizeof kPlainLetters - 1 && kPlainLetters[c - kPlainFirst] == '*') {
        for (const PlainPair &w : kPlainPairs)
            if (w.letter == c)
                for (const char *q = w.plain; *q; ++q) out += char16_t(*q);
        return;
    }
    out += plainOf(c);
}

// One character as a store may have kept it: the same letter, the same
// letter without its marks, or a '?' where the phone's set lacked a letter.
// A plain ASCII letter is never stored as '?': a '?' does not stand for it.
bool sameChar(char16_t c, char16_t d) {
    if (plainOf(c) == plainOf(d)) return true;
    return (c == kSubstitute && d > 0x7F) || (d == kSubstitute && c > 0x7F);
}

// Whether the first n characters of x and y are the same as stored.
bool agree(Text x, Text y, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!sameChar(x[i], y[i])) return false;
    return true;
}

// German letters with two dots are also written as the letter and an "e"
// ("Mueller" for "Müller"); a name matches in either spelling.
struct TwoLetters {
    char16_t letter;
    char16_t first, second;
};
const TwoLetters kUmlauts[] = {{0xC4, u'a', u'e'}, {0xE4, u'a', u'e'}, {0xD6, u'o', u'e'},
                               {0xF6, u'o', u'e'}, {0xDC, u'u', u'e'}, {0xFC, u'u', u'e'}};

const TwoLetters *umlautOf(char16_t c) {
    for (const TwoLetters &u : kUmlauts)
        if (u.letter == c) return &u;
    return nullptr;
}

// As foldInto, an umlaut becoming its two letters.
void altInto(std::u16string &out, char16_t c) {
    if (const TwoLetters *u = umlautOf(c)) {
        out += u->first;
        out += u->second;
        return;
    }
    foldInto(out, c);
}

// Levels of likeness: the public scale itself.
using Level = int;
constexpr Level NO = SYNCITEM_DIFFERENT, RELAXED = SYNCITEM_RELAXED, EXACT = SYNCITEM_EXACT;
Level weaker(Level a, Level b) { return a < b ? a : b; }
Level stronger(Level a, Level b) { return a > b ? a : b; }

// A name, or one word of it, as a store may have kept it: folded for
// comparing (alt: with umlauts as two letters), as stored for '?' and cuts
// (without the dots and blanks that end an initial, "J."), and whether it
// ends where its field ends, so that a longer name may have been cut there.
// Views of its item's letters.
struct NameText {
    Text raw, folded, alt;
    bool cut = false;
    bool empty() const { return raw.empty(); }
};

// Words are apart at blanks and at hyphens: "Hans-Peter" is "Hans Peter".
bool isBlank(char16_t c) { return c == u' ' || c == u';' || c == u',' || c == u'\t'; }
bool isSeparator(char16_t c) { return isBlank(c) || c == u'-'; }

// One name field read once, its letters and their folded forms appended
// to letters (which must have room for five times the text's bytes more:
// the views point into it), its words to words. fieldLen: what the store's
// field holds (0 unknown); oneShort: a text one letter shorter may be cut
// too. The field as one text into *whole; the number of its words apart at
// blanks only (not hyphens) returned.
size_t readField(std::u16string &letters, std::vector<NameText> &words, const std::string &utf8, int fieldLen,
                 bool oneShort, NameText *whole) {
    const size_t base = letters.size();
    decodeInto(letters, utf8);
    const size_t n = letters.size() - base;
    const Text raw(letters.data() + base, n);
    const bool cut = fieldLen > 0 && ((int)n == fieldLen || (oneShort && (int)n + 1 == fieldLen));
    bool plain = true, umlauts = false;
    for (char16_t c : raw) {
        plain = plain && c < 0x80;
        umlauts = umlauts || umlautOf(c);
    }
    // Where each letter's folded forms start.
    thread_local std::vector<size_t> at, atAlt; // kept: no allocation a field
    auto foldAll = [&](std::vector<size_t> &pos, void (*into)(std::u16string &, char16_t)) {
        const size_t from = letters.size();
        pos.resize(n + 1);
        for (size_t i = 0; i < n; ++i) {
            pos[i] = letters.size() - from;
            into(letters, raw[i]);
        }
        pos[n] = letters.size() - from;
        return Text(letters.data() + from, letters.size() - from);
    };
    const Text folded = plain ? raw : foldAll(at, foldInto);
    const Text alt = umlauts ? foldAll(atAlt, altInto) : folded;
    // A part without the separators around it and the dots that end it.
    auto part = [&](size_t a, size_t b) {
        while (a < b && isSeparator(raw[a])) ++a;
        while (b > a && (isSeparator(raw[b - 1]) || raw[b - 1] == u'.')) --b;
        NameText t;
        t.raw = raw.substr(a, b - a);
        t.folded = plain ? t.raw : folded.substr(at[a], at[b] - at[a]);
        t.alt = umlauts ? alt.substr(atAlt[a], atAlt[b] - atAlt[a]) : t.folded;
        return t;
    };
    *whole = part(0, n);
    whole->cut = cut && !whole->empty();
    size_t blankWords = 0, first = words.size();
    for (size_t i = 0; i < whole->raw.size(); ++i)
        blankWords += !isBlank(whole->raw[i]) && (i == 0 || isBlank(whole->raw[i - 1]));
    for (size_t a = 0; a < n;) {
        size_t b = a;
        while (b < n && !isSeparator(raw[b])) ++b;
        NameText w = part(a, b);
        if (!w.empty()) words.push_back(w);
        a = b + 1;
    }
    if (words.size() > first) words.back().cut = whole->cut;
    return blankWords;
}

using Span = std::span<const NameText>;

// Whether x is an initial (one letter) and y's first letter.
bool initialOf(const NameText &x, const NameText &y) {
    return x.raw.size() == 1 && y.raw.size() > 1 && x.raw[0] != kSubstitute && sameChar(x.raw[0], y.raw[0]);
}

// Two words of a name are one person's when, case and marks folded, they
// are equal letter for letter (exact; an umlaut or its two letters alike),
// or, relaxed: equal but for a '?' standing for a letter the phone's set
// lacks, one is the other's initial (initials), or the shorter begins the
// longer and ends where its field ends (the store cut it). Anything else is
// another name.
Level sameName(const NameText &x, const NameText &y, bool initials) {
    if (x.empty() || y.empty()) return NO;
    if (x.folded == y.folded || x.alt == y.folded || x.folded == y.alt) return EXACT;
    if (initials && (initialOf(x, y) || initialOf(y, x))) return RELAXED;
    const size_t nx = x.raw.size(), ny = y.raw.size();
    if (nx == ny && agree(x.raw, y.raw, nx)) return RELAXED;
    if ((x.cut && nx < ny && agree(x.raw, y.raw, nx)) || (y.cut && ny < nx && agree(x.raw, y.raw, ny)))
        return RELAXED;
    return NO;
}

// Two runs of words in order (given names, family names): the same word by
// word; or, relaxed, the shorter's words found in order in the longer from
// its first word on, where the longer may hold further words between and
// after them only when extra (further given names); else only after a word
// cut at its field's end.
Level runs(Span x, Span y, bool initials, bool extra) {
    if (x.empty() || y.empty()) return NO;
    if (x.size() == y.size()) {
        Level m = EXACT;
        for (size_t i = 0; i < x.size() && m; ++i) m = weaker(m, sameName(x[i], y[i], initials));
        return m;
    }
    const Span s = x.size() < y.size() ? x : y, l = x.size() < y.size() ? y : x;
    if (!sameName(s[0], l[0], initials)) return NO;
    size_t j = 1;
    for (size_t i = 1; i < s.size(); ++i) {
        size_t k = j;
        while (k < l.size() && !sameName(s[i], l[k], initials)) ++k;
        if (k == l.size() || (k > j && !extra)) return NO;
        j = k + 1;
    }
    return j == l.size() || extra || s.back().cut ? RELAXED : NO;
}

// Whether each word of x is one of y's words.
bool among(Span x, Span y) {
    for (const NameText &w : x) {
        bool there = false;
        for (const NameText &v : y) there = there || sameName(w, v, false) != NO;
        if (!there) return false;
    }
    return !x.empty();
}

// Two texts of family names: the same run, or the words of one all in the
// other ("Garcia", "Garcia Lopez").
Level familyWords(Span x, Span y) {
    if (Level m = runs(x, y, false, false)) return m;
    return among(x, y) || among(y, x) ? RELAXED : NO;
}

// Words of a name that say what a person is, not who: a title before the
// name, a generation or a degree after it. Folded, without their dots.
const char16_t *const kTitleWords[] = {u"dr",   u"prof", u"mr",  u"mrs",  u"ms",  u"miss", u"mx",
                                       u"herr", u"frau", u"sir", u"dame", u"ing", u"dipl", u"mag"};
const char16_t *const kSuffixWords[] = {u"jr", u"sr", u"jun", u"sen", u"ii", u"iii", u"iv", u"phd", u"md", u"esq"};
enum { TITLE_WORDS = 1, SUFFIX_WORDS = 2 };

bool known(const NameText &w, int tables) {
    auto in = [&](const auto &table) {
        for (const char16_t *t : table)
            if (w.folded == t) return true;
        return false;
    };
    return ((tables & TITLE_WORDS) && in(kTitleWords)) || ((tables & SUFFIX_WORDS) && in(kSuffixWords));
}

// A text's words in the place of a name's prefix or suffix parts (p, q):
// each one of those parts' words, or a title or suffix word (tables) the
// other lacks. Parts on one side only are optional: exact only when both
// hold the same words.
Level extras(Span t, Span p, Span q, int tables) {
    const size_t n = p.size() + q.size();
    if (n > 32) return NO;
    uint32_t used = 0;
    Level m = EXACT;
    for (const NameText &w : t) {
        bool matched = false;
        for (size_t i = 0; i < n && !matched; ++i) {
            const NameText &v = i < p.size() ? p[i] : q[i - p.size()];
            if (!(used >> i & 1u) && sameName(w, v, false) == EXACT) matched = true, used |= 1u << i;
        }
        if (matched) continue;
        if (!known(w, tables)) return NO;
        m = RELAXED;
    }
    const uint32_t all = n == 32 ? ~0u : (1u << n) - 1;
    return used == all ? m : RELAXED;
}

enum Shape {
    NAMELESS,   // no name at all
    STRUCTURED, // a given name, with or without the rest
    WHOLE,      // one text: a SIM keeps the whole name in the family field, a phone in the given name's field
    COMPANY     // a company's card: no person's name, named by its company
};

} // namespace

// A full comparison holds one of these for every item of both sides at once:
// what was read to fill it is not kept, only what is compared or logged.
struct SyncItem {
    enum PhoneKind { UNTYPED, MOBILE, FIXED };
    struct Phone {
        std::string folded;
        PhoneKind kind;
        bool shared = false; // another contact of this side holds it too
    };

    ItemKind kind;
    // Contacts: the family and given name as read, for the log.
    std::string familyText, givenText;
    // Contacts: the numbers with what kind the store says they are, the
    // e-mails folded, and how many numbers and e-mails the store holds (-1:
    // not known).
    std::vector<Phone> phones;
    std::vector<std::string> emails;
    int phoneRoom = -1, mailRoom = -1;
    // The name fields (and the company) as the store kept them: views of the
    // letters of all; the words of every field in N order, then the
    // company's, and the words in their roles.
    std::u16string letters;
    std::vector<NameText> words;
    Shape shape = NAMELESS;
    Span all;                          // the name's words
    Span run, family, prefix, suffix; // STRUCTURED: given and further given names as one run
    Span text;                         // WHOLE, COMPANY: the words of the one text
    bool textCut = false;              // ... which ends where its field ends
    // Calendar entries: the kind, false after a nesting error, and the
    // texts compared, folded.
    int calKind = VCAL_KIND_NONE;
    bool ok = true;
    std::string summary, description, first, second;
    std::vector<std::string> keys;
};
// 20,000 contacts a side are 40,000 of them at once: no larger than before
// the name rules came.
static_assert(sizeof(SyncItem) <= 1008, "a parsed item's size bounds a full comparison's memory");

namespace {

// What a store's field list says of its items: the lengths of the name
// fields in N order (0 where none is known; a row without lengths of its
// parts holds the whole name as one text, which arrives in the family
// field), how many numbers and e-mails an item holds, and whether the
// numbers have kinds at all (a SIM's one number has none).
struct StoreInfo {
    int lens[VCF_NAME_FIELDS] = {0, 0, 0, 0, 0};
    int text = 0; // a store of one text: its length (0: none, or not known)
    int phoneRoom = -1, mailRoom = -1;
    bool kindless = false;
};

StoreInfo storeOf(const VcfFieldList *fields) {
    StoreInfo st;
    if (!fields || !fields->rows || fields->count <= 0) return st;
    const int kinds = VCARD_HOME | VCARD_WORK | VCARD_CELL | VCARD_PAGER | VCARD_FAX;
    bool name = false, kinded = false;
    st.phoneRoom = st.mailRoom = 0;
    for (int r = 0; r < fields->count; ++r) {
        const VcfFieldInfo &row = fields->rows[r];
        if (row.type == VCARD_TEL) ++st.phoneRoom, kinded = kinded || (row.params & kinds);
        if (row.type == VCARD_EMAIL) ++st.mailRoom;
        if (row.type != VCARD_N || name) continue;
        name = true;
        bool parts = false;
        for (int i = 1; i <= VCF_NAME_FIELDS; ++i) parts = parts || row.max[i] > 0;
        if (parts)
            for (int i = 0; i < VCF_NAME_FIELDS; ++i) st.lens[i] = row.max[i + 1] > 0 ? row.max[i + 1] : 0;
        else
            st.lens[VCF_FAMILY] = st.text = row.max[0] > 0 ? row.max[0] : 0;
    }
    // A list of name lengths alone says nothing of numbers and e-mails.
    if (st.phoneRoom == 0 && st.mailRoom == 0) st.phoneRoom = st.mailRoom = -1;
    st.kindless = st.phoneRoom > 0 && !kinded;
    return st;
}

bool sameWords(Span x, Span y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (sameName(x[i], y[i], false) != EXACT) return false;
    return true;
}

void fillName(SyncItem *it, const ParsedItem &p, const int lens[VCF_NAME_FIELDS], bool oneShort) {
    size_t room = 5 * p.org.size();
    for (const std::string &n : p.name) room += 5 * n.size();
    it->letters.reserve(room); // never grows: the words' views stay good
    // Each field's words: from, count.
    size_t from[VCF_NAME_FIELDS + 1], count[VCF_NAME_FIELDS + 1] = {0, 0, 0, 0, 0, 0};
    size_t givenWords = 0; // apart at blanks
    NameText whole[VCF_NAME_FIELDS + 1];
    int last = -1; // the last field with words
    for (int i = 0; i <= VCF_NAME_FIELDS; ++i) {
        const std::string &text = i < VCF_NAME_FIELDS ? p.name[i] : p.org;
        from[i] = it->words.size();
        if (text.empty()) continue;
        const size_t blankWords = readField(it->letters, it->words, text, i < VCF_NAME_FIELDS ? lens[i] : 0, oneShort,
                                             &whole[i]);
        if (i == VCF_GIVEN) givenWords = blankWords;
        count[i] = it->words.size() - from[i];
        if (count[i] && i < VCF_NAME_FIELDS) last = i;
    }
    // The pool is whole: its spans stay good.
    auto words = [&](int f, int fields = 1) {
        size_t n = 0;
        for (int i = f; i < f + fields; ++i) n += count[i];
        return Span(it->words.data() + from[f], n);
    };
    const Span company = words(VCF_NAME_FIELDS);
    it->all = words(VCF_FAMILY, VCF_NAME_FIELDS);
    if (last < 0) {
        // Nothing of a person's name: a company's card is named by its company.
        if (company.empty()) return;
        it->shape = COMPANY;
        it->text = it->all = company;
        return;
    }
    if (count[VCF_GIVEN] && !(count[VCF_FAMILY] == 0 && givenWords > 1)) {
        it->shape = STRUCTURED;
        it->run = words(VCF_GIVEN, 2); // the given name, then the further ones
        it->family = words(VCF_FAMILY);
        it->prefix = words(VCF_PREFIX);
        it->suffix = words(VCF_SUFFIX);
        return;
    }
    it->text = it->all;
    it->textCut = whole[last].cut;
    // A card whose one name is its company's (a PIM files a company's card
    // under the company) is the company's.
    it->shape = !company.empty() && sameWords(it->text, company) ? COMPANY : WHOLE;
}

// A name's words for its key: folded, every run of "e" after an "a", "o"
// or "u" left out (an umlaut's two letters as the plain letter, "ue" as "u",
// whatever "e" follows: "Rüegg" is "Rueegg"), sorted; UTF-8. Names that are
// the same exactly have the same key (and so may some that are not).
std::string nameKey(Span words) {
    thread_local std::vector<std::string> parts; // kept: no allocation an item
    parts.resize(words.size());
    size_t size = 2;
    for (size_t w = 0; w < words.size(); ++w) {
        std::string &s = parts[w];
        s.clear();
        const Text f = words[w].folded;
        for (size_t i = 0; i < f.size(); ++i) {
            char16_t c = f[i];
            if (c == u'a' || c == u'o' || c == u'u')
                while (i + 1 < f.size() && f[i + 1] == u'e') ++i;
            if (c < 0x80) {
                s += char(c);
            } else if (c < 0x800) {
                s += char(0xC0 | c >> 6);
                s += char(0x80 | (c & 0x3F));
            } else {
                s += char(0xE0 | c >> 12);
                s += char(0x80 | (c >> 6 & 0x3F));
                s += char(0x80 | (c & 0x3F));
            }
        }
        size += s.size() + 1;
    }
    std::sort(parts.begin(), parts.end());
    std::string key;
    key.reserve(size);
    key += "w:";
    for (const std::string &s : parts) key.append(s).push_back(' ');
    return key;
}

// The letters of UTF-8 text as decodeInto counts them (a character beyond
// 16 bits is two).
int unitsOf(const std::string &utf8) {
    int n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

// The lengths the name's fields are read with. A store of one text that
// holds the name's fields joined ("Novak;Jan", "\;" inside a field): a
// text as long as it holds was cut in its last field.
void fieldLengths(const StoreInfo &st, const ParsedItem &p, int lens[VCF_NAME_FIELDS]) {
    int lastSet = -1, joined = 0;
    for (int i = 0; i < VCF_NAME_FIELDS; ++i) {
        lens[i] = st.lens[i];
        if (!p.name[i].empty()) lastSet = i;
    }
    for (int i = 0; i <= lastSet; ++i) {
        joined += unitsOf(p.name[i]) + (i > 0 ? 1 : 0);
        for (char c : p.name[i]) joined += c == ';' || c == '\\';
    }
    if (st.text > 0 && lastSet > VCF_FAMILY && joined == st.text) lens[lastSet] = unitsOf(p.name[lastSet]);
}

void fill(SyncItem *it, ParsedItem &p, const VcfFieldList *fields) {
    if (it->kind == KIND_CONTACT) {
        const StoreInfo st = storeOf(fields);
        int lens[VCF_NAME_FIELDS];
        fieldLengths(st, p, lens);
        // A store of one text: a writer cuts a name to the phone's text length
        // less one (the phone counts one more than it keeps), a name typed on
        // the phone may fill it.
        fillName(it, p, lens, st.text > 0);
        it->familyText = std::move(p.name[VCF_FAMILY]);
        it->givenText = std::move(p.name[VCF_GIVEN]);
        it->phoneRoom = st.phoneRoom;
        it->mailRoom = st.mailRoom;
        for (size_t i = 0; i < p.phones.size(); ++i) {
            const int flags = p.phones[i].flags;
            SyncItem::PhoneKind kind = SyncItem::UNTYPED;
            if (st.kindless)
                kind = SyncItem::UNTYPED;
            else if (flags & VCARD_CELL)
                kind = SyncItem::MOBILE;
            else if (flags & (VCARD_HOME | VCARD_WORK | VCARD_FAX | VCARD_PAGER))
                kind = SyncItem::FIXED;
            it->phones.push_back({fold(p.phones[i].number), kind, false});
        }
        for (const std::string &e : p.emails) it->emails.push_back(fold(e));
        // Contacts that may be the same share a number or an e-mail (any
        // match but one by the exact name needs an own one), or the words of
        // their names: the keys are exactly those.
        for (const SyncItem::Phone &t : it->phones) it->keys.push_back("t:" + t.folded);
        for (const std::string &e : it->emails) it->keys.push_back("e:" + e);
        if (it->shape != NAMELESS) it->keys.push_back(nameKey(it->all));
    } else {
        it->calKind = p.calKind;
        it->ok = p.ok;
        it->summary = fold(p.summary);
        it->description = fold(p.description);
        it->first = fold(dateText(p.first));
        it->second = fold(dateText(p.second));
        // Equal entries agree on kind, summary and first date.
        if (p.ok && (p.calKind == VCAL_KIND_EVENT || p.calKind == VCAL_KIND_TODO))
            it->keys.push_back("c:" + std::to_string(p.calKind) + "\x1f" + it->summary + "\x1f" + it->first);
    }
}

// ---- names ----

// The parts of a whole name in the order a store writes it, each one or
// more of the text's words: "Dr. Hans Peter Mueller Jr." and the fields as
// they stand, "Mueller;Hans;Peter;Dr.;Jr.".
enum Seg { S_TITLES, S_GIVEN, S_FAMILY, S_SUFFIXES, S_EXTRAS };
const Seg kGivenFirst[] = {S_TITLES, S_GIVEN, S_FAMILY, S_SUFFIXES};
const Seg kFamilyFirst[] = {S_FAMILY, S_GIVEN, S_EXTRAS};

// Words of a whole name in the place of one part of contact c's name.
Level segment(Seg s, Span t, const SyncItem *c) {
    switch (s) {
    case S_TITLES: return extras(t, c->prefix, {}, TITLE_WORDS);
    case S_SUFFIXES: return extras(t, c->suffix, {}, SUFFIX_WORDS);
    case S_EXTRAS: return extras(t, c->prefix, c->suffix, TITLE_WORDS | SUFFIX_WORDS);
    case S_GIVEN: return t.empty() ? (c->run.empty() ? EXACT : NO) : runs(t, c->run, true, true);
    case S_FAMILY:
        if (t.empty() || c->family.empty()) return t.empty() == c->family.empty() ? EXACT : NO;
        return familyWords(t, c->family);
    }
    return NO;
}

// The text's words from at on in the parts of order, each part taking the
// words that fit it best. A text that ends where its field ends may have
// lost the parts after its end.
Level fit(Span t, size_t at, std::span<const Seg> order, const SyncItem *c, bool cut) {
    if (order.empty()) return at == t.size() ? EXACT : NO;
    if (at == t.size()) {
        Level m = EXACT;
        for (Seg s : order) m = weaker(m, segment(s, {}, c));
        return m || !cut ? m : RELAXED;
    }
    Level best = NO;
    for (size_t end = at; end <= t.size() && best < EXACT; ++end)
        if (Level m = segment(order[0], t.subspan(at, end - at), c))
            best = stronger(best, weaker(m, fit(t, end, order.subspan(1), c, cut)));
    return best;
}

// A whole name against a contact with a given name: its words in one of
// the orders a name is written in, or it is that contact's family name or
// given names alone. Never one word found inside another.
Level inWhole(const SyncItem *w, const SyncItem *c) {
    const Level m = stronger(fit(w->text, 0, kGivenFirst, c, w->textCut), fit(w->text, 0, kFamilyFirst, c, w->textCut));
    if (m) return m;
    return runs(w->text, c->family, false, false) || runs(w->text, c->run, true, false) ? RELAXED : NO;
}

// A whole text as the title words it begins with, the suffix words it ends
// with and the core between (never empty).
struct Core {
    Span front, mid, back;
};
Core core(Span t) {
    size_t a = 0, b = t.size();
    while (a + 1 < b && known(t[a], TITLE_WORDS)) ++a;
    while (b > a + 1 && known(t[b - 1], SUFFIX_WORDS)) --b;
    return {t.first(a), t.subspan(a, b - a), t.subspan(b)};
}

// Two whole names (or companies): word by word, the shorter one cut; or
// the words of one all among the other's ("Novak" beside "Jana Novak"). A
// title or suffix word on one side only makes the match relaxed.
Level wholes(const SyncItem *a, const SyncItem *b) {
    const Core ca = core(a->text), cb = core(b->text);
    Level m = runs(ca.mid, cb.mid, false, false);
    if (!m && (among(ca.mid, cb.mid) || among(cb.mid, ca.mid))) m = RELAXED;
    if (m && !(sameWords(ca.front, cb.front) && sameWords(ca.back, cb.back))) m = RELAXED;
    return m;
}

// Two contacts with a given name: given and further given names as one run
// of words, then the family names (one missing says nothing against), the
// prefixes; two generations (Jr., Sr.) are two people.
Level structured(const SyncItem *a, const SyncItem *b) {
    Level m = runs(a->run, b->run, true, true);
    if (!m) return NO;
    if (a->family.empty() || b->family.empty())
        m = a->family.empty() && b->family.empty() ? m : weaker(m, RELAXED);
    else
        m = weaker(m, familyWords(a->family, b->family));
    if (!m) return NO;
    if (!a->suffix.empty() && !b->suffix.empty() && !sameWords(a->suffix, b->suffix)) return NO;
    if (!sameWords(a->prefix, b->prefix) || !sameWords(a->suffix, b->suffix)) m = weaker(m, RELAXED);
    return m;
}

// Whether two contacts' names may be one person's, and how surely. Two
// people of one household share a family name and often a number or an
// e-mail: given names that are both there decide, by sameName's rules,
// whatever else they share. A store keeps what fits its fields and its
// character set, an initial, or the whole name in one field. A company is
// no person.
Level sameNames(const SyncItem *a, const SyncItem *b) {
    if (a->shape == NAMELESS || b->shape == NAMELESS) return a->shape == b->shape ? EXACT : RELAXED;
    if ((a->shape == STRUCTURED && b->shape == COMPANY) || (a->shape == COMPANY && b->shape == STRUCTURED)) return NO;
    if (a->shape == STRUCTURED && b->shape == STRUCTURED) return structured(a, b);
    if (a->shape == STRUCTURED) return inWhole(b, a);
    if (b->shape == STRUCTURED) return inWhole(a, b);
    return wholes(a, b);
}

// ---- numbers and e-mails ----

// What two contacts' numbers and e-mails say: whether they share one that
// is a person's own, and whether each holds an own one the other lacks (an
// e-mail only where the other's store holds any).
struct Evidence {
    bool own = false, aLacks = false, bLacks = false;
};

// A number one person holds as their own: a mobile, or one its store does
// not type as a landline (Outlook's Other, a SIM's one number), that no
// other contact of its side holds. A household's line or a company's
// switchboard never tells who.
bool ownNumber(const SyncItem::Phone &p) { return !p.shared && p.kind != SyncItem::FIXED; }

// The same number held by both, as what one person holds: a mobile on
// either side, else typed as a landline on neither; shared on neither side.
bool ownShared(const SyncItem::Phone &p, const SyncItem::Phone &q) {
    if (p.folded != q.folded || p.shared || q.shared) return false;
    if (p.kind == SyncItem::MOBILE || q.kind == SyncItem::MOBILE) return true;
    return p.kind == SyncItem::UNTYPED && q.kind == SyncItem::UNTYPED;
}

Evidence evidence(const SyncItem *a, const SyncItem *b) {
    Evidence e;
    auto lacks = [](const SyncItem *x, const SyncItem *y) {
        for (const SyncItem::Phone &p : x->phones) {
            if (!ownNumber(p)) continue;
            bool there = false;
            for (const SyncItem::Phone &q : y->phones) there = there || q.folded == p.folded;
            if (!there) return true;
        }
        if (y->mailRoom == 0) return false;
        for (const std::string &m : x->emails)
            if (std::find(y->emails.begin(), y->emails.end(), m) == y->emails.end()) return true;
        return false;
    };
    for (const SyncItem::Phone &p : a->phones)
        for (const SyncItem::Phone &q : b->phones) e.own = e.own || ownShared(p, q);
    for (const std::string &m : a->emails)
        e.own = e.own || std::find(b->emails.begin(), b->emails.end(), m) != b->emails.end();
    e.aLacks = lacks(a, b);
    e.bLacks = lacks(b, a);
    return e;
}

// Two contacts without any name hold the same numbers and e-mails: each
// what the other holds, but for what its store, full, has no room for. They
// must hold one in common: a store without room for a kind is full of
// nothing, which says nothing of who.
bool sameHoldings(const SyncItem *a, const SyncItem *b) {
    auto same = [](const std::vector<std::string> &x, int xRoom, const std::vector<std::string> &y, int yRoom) {
        auto within = [](const std::vector<std::string> &s, const std::vector<std::string> &t) {
            for (const std::string &v : s)
                if (std::find(t.begin(), t.end(), v) == t.end()) return false;
            return true;
        };
        const bool xy = within(x, y), yx = within(y, x);
        return (xy && yx) || (xy && xRoom >= 0 && (int)x.size() >= xRoom) ||
               (yx && yRoom >= 0 && (int)y.size() >= yRoom);
    };
    std::vector<std::string> pa, pb;
    for (const SyncItem::Phone &p : a->phones) pa.push_back(p.folded);
    for (const SyncItem::Phone &p : b->phones) pb.push_back(p.folded);
    const bool holdsAny = !pa.empty() || !a->emails.empty(); // SHARE_ALL of nothing is nothing in common
    return holdsAny && SyncItem_shared(a, b) != SYNCITEM_SHARE_NONE &&
           same(pa, a->phoneRoom, pb, b->phoneRoom) && same(a->emails, a->mailRoom, b->emails, b->mailRoom);
}

// Names say who may be the same person; own numbers and e-mails say which.
// The same name is the same contact unless the numbers contradict it: each
// holds an own one the other lacks and they share none (namesakes; a mobile
// changed between two syncs is the change logs' to tell); a name a store
// may have kept so of another is it only when an own number or e-mail
// agrees and neither holds an own one the other lacks. A shared landline or
// switchboard is never enough: a household or a company shares it.
// Contacts without any name are alike only by all they hold. loose: two
// names a store may have kept so of each other, sharing a number or an
// e-mail that is no one's own and contradicted by none, are RELAXED alone
// (without SYNCITEM_OWN) rather than different.
int compareContacts(const SyncItem *a, const SyncItem *b, bool loose) {
    Stdout_printf("VcfCmp: %s,%s; %s,%s\n", a->familyText.c_str(), a->givenText.c_str(), b->familyText.c_str(),
                  b->givenText.c_str());
    Level names = sameNames(a, b);
    if (names && a->shape == NAMELESS && b->shape == NAMELESS) names = sameHoldings(a, b) ? EXACT : NO;
    if (names) {
        const Evidence e = evidence(a, b);
        const int own = e.own ? SYNCITEM_OWN : 0;
        if (names == EXACT && (e.own || !(e.aLacks && e.bLacks))) {
            Stdout_printf("compare no count: %d, %d\n", (int)a->phones.size(), (int)b->phones.size());
            Stdout_printf("VcardCmp: TRUE\n");
            return EXACT | own;
        }
        if (e.own && !(e.aLacks && e.bLacks)) {
            Stdout_printf("VcardCmp: TRUE\n");
            return RELAXED | own;
        }
        if (loose && names == RELAXED && a->shape != NAMELESS && b->shape != NAMELESS && !(e.aLacks && e.bLacks) &&
            SyncItem_shared(a, b) != SYNCITEM_SHARE_NONE) {
            Stdout_printf("VcardCmp: FALSE\n");
            return RELAXED;
        }
    }
    Stdout_printf("VcardCmp: FALSE\n");
    return NO;
}

Level compareEntries(const SyncItem *a, const SyncItem *b, bool log) {
    if (!a->ok || !b->ok) return NO;
    if (a->calKind != b->calKind || a->summary != b->summary || a->description != b->description) return NO;
    bool same;
    switch (a->calKind) {
    case VCAL_KIND_EVENT: same = a->first == b->first && a->second == b->second; break;
    case VCAL_KIND_TODO: same = a->first == b->first; break;
    default: same = false;
    }
    if (!same) return NO;
    if (log) Stdout_printf("Compare OK, Equal\n");
    return EXACT;
}

} // namespace

SyncItem *SyncItem_new(const char *typeName, AbsFile *af) { return SyncItem_newIn(typeName, af, nullptr); }

SyncItem *SyncItem_newIn(const char *typeName, AbsFile *af, const VcfFieldList *fields) {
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
    ParsedItem parsed;
    if (row->kind == KIND_CONTACT)
        ItemRead_contact(af, &parsed);
    else
        ItemRead_calendar(af, &parsed);
    if (pos >= 0) AbsFile_seek(af, pos, ABSFILE_SEEK_SET);
    fill(it, parsed, fields);
    return it;
}

void SyncItem_delete(SyncItem *item) { delete item; }

namespace {

int weighItems(const SyncItem *a, const SyncItem *b, bool loose) {
    if (a && a->kind == KIND_CALENDAR) Stdout_printf("VCalSyncData Compare :\n");
    if (!a || !b || a->kind != b->kind) {
        if (a && a->kind == KIND_CALENDAR) Stdout_printf("Bad Parameter: Not Equal\n");
        return SYNCITEM_DIFFERENT;
    }
    return a->kind == KIND_CONTACT ? compareContacts(a, b, loose) : compareEntries(a, b, true);
}

} // namespace

int SyncItem_weigh(const SyncItem *a, const SyncItem *b) { return weighItems(a, b, false); }

int SyncItem_weighLoose(const SyncItem *a, const SyncItem *b) { return weighItems(a, b, true); }

int SyncItem_match(const SyncItem *a, const SyncItem *b) { return SyncItem_weigh(a, b) & ~SYNCITEM_OWN; }

int SyncItem_compare(const SyncItem *a, const SyncItem *b) { return SyncItem_match(a, b) == SYNCITEM_DIFFERENT; }

int SyncItem_nameMatch(const SyncItem *a, const SyncItem *b) {
    if (!a || !b || a->kind != KIND_CONTACT || b->kind != KIND_CONTACT) return SYNCITEM_DIFFERENT;
    return sameNames(a, b);
}

namespace {

// Whether word x says nothing y does not: the same word, or what a store
// keeps of y (its initial, y cut where x's field ends, a '?' for a letter),
// or y is x cut where y's field ends.
bool keptOf(const NameText &x, const NameText &y) {
    if (x.empty() || y.empty()) return false;
    if (x.folded == y.folded || x.alt == y.folded || x.folded == y.alt) return true;
    const size_t nx = x.raw.size(), ny = y.raw.size();
    if (initialOf(x, y) || (nx == ny && agree(x.raw, y.raw, nx))) return true;
    return (x.cut && nx < ny && agree(x.raw, y.raw, nx)) || (y.cut && ny < nx && agree(x.raw, y.raw, ny));
}

} // namespace

int SyncItem_nameAdds(const SyncItem *a, const SyncItem *b) {
    if (!a || !b || a->kind != KIND_CONTACT || b->kind != KIND_CONTACT) return 0;
    for (const NameText &w : a->all) {
        bool there = false;
        for (const NameText &v : b->all) there = there || keptOf(w, v);
        if (!there) return 1;
    }
    return 0;
}

int SyncItem_shared(const SyncItem *a, const SyncItem *b) {
    if (!a || !b) return SYNCITEM_SHARE_NONE;
    auto phoneIn = [](const SyncItem::Phone &p, const SyncItem *in) {
        for (const SyncItem::Phone &q : in->phones)
            if (q.folded == p.folded) return true;
        return false;
    };
    auto mailIn = [](const std::string &m, const SyncItem *in) {
        return std::find(in->emails.begin(), in->emails.end(), m) != in->emails.end();
    };
    size_t phones[2] = {0, 0}, mails[2] = {0, 0}; // of a's in b, of b's in a
    for (const SyncItem::Phone &p : a->phones) phones[0] += phoneIn(p, b);
    for (const SyncItem::Phone &p : b->phones) phones[1] += phoneIn(p, a);
    for (const std::string &m : a->emails) mails[0] += mailIn(m, b);
    for (const std::string &m : b->emails) mails[1] += mailIn(m, a);
    if (phones[0] == a->phones.size() && phones[1] == b->phones.size() && mails[0] == a->emails.size() &&
        mails[1] == b->emails.size())
        return SYNCITEM_SHARE_ALL;
    return phones[0] || mails[0] ? SYNCITEM_SHARE_SOME : SYNCITEM_SHARE_NONE;
}

int SyncItem_agree(const SyncItem *a, const SyncItem *b) {
    if (!a || !b || a->kind != b->kind) return 0;
    if (a->kind != KIND_CONTACT) return compareEntries(a, b, false) != NO;
    return sameNames(a, b) && (SyncItem_shared(a, b) != SYNCITEM_SHARE_NONE || (a->phones.empty() && b->phones.empty()));
}

int SyncItem_numberCount(const SyncItem *item) {
    return item && item->kind == KIND_CONTACT ? (int)item->phones.size() : 0;
}

const char *SyncItem_number(const SyncItem *item, int i) {
    if (i < 0 || i >= SyncItem_numberCount(item)) return nullptr;
    return item->phones[(size_t)i].folded.c_str();
}

void SyncItem_shareNumber(SyncItem *item, const char *number) {
    if (!item || !number) return;
    for (SyncItem::Phone &p : item->phones)
        if (p.folded == number) p.shared = true;
}

int SyncItem_keyCount(const SyncItem *item) { return item ? (int)item->keys.size() : 0; }

const char *SyncItem_key(const SyncItem *item, int i) {
    if (!item || i < 0 || i >= (int)item->keys.size()) return nullptr;
    return item->keys[(size_t)i].c_str();
}
