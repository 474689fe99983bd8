// Items of a sync parsed once for comparing: the fields the equality test
// looks at, the test itself, and the match keys that equal items always share.
// Stands on the vCard reader, the vCard/vCalendar property codec and the
// stores' field records.
#include "sync/matcher/syncitem.h"

#include <stdint.h>
#include <string.h>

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

enum Match { NO_MATCH = 0, RELAXED = 1, EXACT = 2 };

Match weaker(Match a, Match b) { return a < b ? a : b; }
Match stronger(Match a, Match b) { return a > b ? a : b; }

// A name, or one word of it, as a store may have kept it: folded for
// comparing, as stored for '?' and cuts (without the dots and blanks that
// end an initial, "J."), and whether it ends where its field ends, so that
// a longer name may have been cut there. Views of its field's letters.
struct NameText {
    Text folded, raw;
    bool cut = false;
    bool empty() const { return raw.empty(); }
};

bool isSeparator(char16_t c) { return c == u' ' || c == u';' || c == u',' || c == u'\t'; }

// One name field, read once: the field as one text and its words, as views
// of its letters as stored and, where any is not plain ASCII, folded.
struct NameField {
    NameText whole;
    std::vector<NameText> split; // the words, when there are more than one

    std::span<const NameText> words() const {
        if (!split.empty()) return split;
        return {&whole, whole.empty() ? 0u : 1u};
    }
    // Appends the field's letters, then their folded forms, to letters,
    // which must have room for three times the text's bytes more: the views
    // point into it. fieldLen: what the store's field holds (0 unknown).
    void read(std::u16string &letters, const std::string &utf8, int fieldLen) {
        const size_t base = letters.size();
        decodeInto(letters, utf8);
        const size_t n = letters.size() - base;
        const Text raw(letters.data() + base, n);
        const bool cut = fieldLen > 0 && (int)n == fieldLen;
        bool plain = true;
        for (char16_t c : raw) plain = plain && c < 0x80;
        std::vector<size_t> at; // where each letter's folded form starts
        const size_t fbase = letters.size();
        if (!plain) {
            at.resize(n + 1);
            for (size_t i = 0; i < n; ++i) {
                at[i] = letters.size() - fbase;
                foldInto(letters, raw[i]);
            }
            at[n] = letters.size() - fbase;
        }
        const Text folded(letters.data() + fbase, letters.size() - fbase);
        // A part without the separators around it and the dots that end it.
        auto part = [&](size_t a, size_t b, bool atEnd) {
            while (a < b && isSeparator(raw[a])) ++a;
            while (b > a && (isSeparator(raw[b - 1]) || raw[b - 1] == u'.')) --b;
            NameText t;
            t.raw = raw.substr(a, b - a);
            t.folded = plain ? t.raw : folded.substr(at[a], at[b] - at[a]);
            t.cut = atEnd && !t.empty();
            return t;
        };
        whole = part(0, n, cut);
        size_t count = 0;
        for (size_t i = 0; i < whole.raw.size(); ++i)
            count += !isSeparator(whole.raw[i]) && (i == 0 || isSeparator(whole.raw[i - 1]));
        if (count < 2) return;
        split.reserve(count);
        for (size_t a = 0; a < n;) {
            size_t b = a;
            while (b < n && !isSeparator(raw[b])) ++b;
            NameText w = part(a, b, false);
            if (!w.empty()) split.push_back(w);
            a = b + 1;
        }
        if (!split.empty()) split.back().cut = cut;
    }
};

// Whether x is an initial (one letter) and y's first letter.
bool initialOf(const NameText &x, const NameText &y) {
    return x.raw.size() == 1 && y.raw.size() > 1 && x.raw[0] != kSubstitute && sameChar(x.raw[0], y.raw[0]);
}

// Two given names, or two words of a name, are one person's when, case and
// marks folded, they are equal letter for letter (a '?' standing only for a
// letter the phone's set lacks), one is the other's initial (initials), or
// the shorter begins the longer and ends where its field ends: the store
// cut it. Anything else is another name.
Match sameName(const NameText &x, const NameText &y, bool initials) {
    if (x.empty() || y.empty()) return NO_MATCH;
    if (x.folded == y.folded) return EXACT;
    if (initials && (initialOf(x, y) || initialOf(y, x))) return RELAXED;
    const size_t nx = x.raw.size(), ny = y.raw.size();
    if (nx == ny && agree(x.raw, y.raw, nx)) return RELAXED;
    if ((x.cut && nx < ny && agree(x.raw, y.raw, nx)) || (y.cut && ny < nx && agree(x.raw, y.raw, ny)))
        return RELAXED;
    return NO_MATCH;
}

struct Field {
    std::string text, folded;
    void set(std::string v) {
        text = std::move(v);
        folded = fold(text);
    }
    bool empty() const { return text.empty(); }
};

// A word of a name in an order a store writes a whole name in.
struct OrderWord {
    const NameText *word;
    bool given;    // of the given name: its initial stands for it
    bool optional; // a prefix, a further given name, a suffix: often left out
};

// The orders a whole name is written in: "Dr. Hans Peter Mueller Jr." and
// the fields as they stand, "Mueller;Hans;Peter;Dr.;Jr.".
const int kOrders[2][VCF_NAME_FIELDS] = {
    {VCF_PREFIX, VCF_GIVEN, VCF_ADDITIONAL, VCF_FAMILY, VCF_SUFFIX},
    {VCF_FAMILY, VCF_GIVEN, VCF_ADDITIONAL, VCF_PREFIX, VCF_SUFFIX},
};

// How a contact holds its name: none at all; a given name (with or without
// the rest); or one text, the whole name in one field, as a SIM keeps it in
// the family field or a phone in the given name's field.
enum Shape { NAMELESS, STRUCTURED, WHOLE };

// The lengths of the store's name fields in N order, 0 where none is known.
// A row without lengths of its parts holds the whole name as one text, of
// the length returned (0: none): a text of its own arrives in the family
// field, one the suite wrote in the name's fields ("Novak;Jan") in those.
int nameLengths(const VcfFieldList *fields, int out[VCF_NAME_FIELDS]) {
    for (int i = 0; i < VCF_NAME_FIELDS; ++i) out[i] = 0;
    if (!fields || !fields->rows) return 0;
    for (int r = 0; r < fields->count; ++r) {
        const VcfFieldInfo &row = fields->rows[r];
        if (row.type != VCARD_N) continue;
        bool parts = false;
        for (int i = 1; i <= VCF_NAME_FIELDS; ++i) parts = parts || row.max[i] > 0;
        if (parts) {
            for (int i = 0; i < VCF_NAME_FIELDS; ++i) out[i] = row.max[i + 1] > 0 ? row.max[i + 1] : 0;
            return 0;
        }
        out[VCF_FAMILY] = row.max[0] > 0 ? row.max[0] : 0;
        return out[VCF_FAMILY];
    }
    return 0;
}

// The letters of UTF-8 text as decodeInto counts them (a character beyond
// 16 bits is two).
int unitsOf(const std::string &utf8) {
    int n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return n;
}

} // namespace

struct SyncItem {
    ItemKind kind;
    ParsedItem parsed;
    // Contacts: the five name fields, phones, e-mails; calendar entries: the
    // summary, description and the two dates. Folded forms for comparing.
    Field name[VCF_NAME_FIELDS];
    std::vector<Field> phones, emails;
    // Each name field as the store kept it, views of the letters of all.
    std::u16string letters;
    NameField names[VCF_NAME_FIELDS];
    Shape shape = NAMELESS;
    std::vector<const NameText *> text; // WHOLE: the words of its one text
    bool textCut = false;               // WHOLE: the text ends where its field ends
    Field summary, description, first, second;
    std::vector<std::string> keys;

    const NameText &whole(int f) const { return names[f].whole; }
};

namespace {

void fillName(SyncItem *it, const VcfFieldList *fields) {
    int lens[VCF_NAME_FIELDS];
    const int text = nameLengths(fields, lens);
    // A store of one text that holds the name's fields joined ("Novak;Jan",
    // "\;" inside a field): a text as long as it holds was cut in its last field.
    int lastSet = -1, joined = 0;
    for (int i = 0; i < VCF_NAME_FIELDS; ++i)
        if (!it->parsed.name[i].empty()) lastSet = i;
    for (int i = 0; i <= lastSet; ++i) {
        const std::string &f = it->parsed.name[i];
        joined += unitsOf(f) + (i > 0 ? 1 : 0);
        for (char c : f) joined += c == ';' || c == '\\';
    }
    if (text > 0 && lastSet > VCF_FAMILY && joined == text) lens[lastSet] = unitsOf(it->parsed.name[lastSet]);
    size_t room = 0;
    for (const std::string &n : it->parsed.name) room += 3 * n.size();
    it->letters.reserve(room); // never grows: the fields' views stay good
    int last = -1;             // the last field with text
    for (int i = 0; i < VCF_NAME_FIELDS; ++i) {
        if (it->parsed.name[i].empty()) continue;
        it->names[i].read(it->letters, it->parsed.name[i], lens[i]);
        if (!it->whole(i).empty()) last = i;
    }
    if (last < 0) return;
    if (!it->whole(VCF_GIVEN).empty() &&
        !(it->whole(VCF_FAMILY).empty() && it->names[VCF_GIVEN].words().size() > 1)) {
        it->shape = STRUCTURED;
        return;
    }
    it->shape = WHOLE;
    for (const NameField &f : it->names)
        for (const NameText &w : f.words()) it->text.push_back(&w);
    it->textCut = it->whole(last).cut;
}

void fill(SyncItem *it, const VcfFieldList *fields) {
    const ParsedItem &p = it->parsed;
    if (it->kind == KIND_CONTACT) {
        for (int i = 0; i < VCF_NAME_FIELDS; ++i) it->name[i].set(p.name[i]);
        fillName(it, fields);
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

// A name part is found in a contact when it equals one of its five fields.
bool found(const Field &part, const SyncItem *in) {
    for (const Field &f : in->name)
        if (f.folded == part.folded) return true;
    return false;
}

// Whether every non-empty name field of x is found in y; *some tells whether
// x had any name field at all.
bool allFound(const SyncItem *x, const SyncItem *y, bool *some) {
    *some = false;
    for (const Field &f : x->name) {
        if (f.empty()) continue;
        *some = true;
        if (!found(f, y)) return false;
    }
    return true;
}

bool shareAny(const std::vector<Field> &a, const std::vector<Field> &b) {
    for (const Field &x : a)
        for (const Field &y : b)
            if (x.folded == y.folded) return true;
    return false;
}

const NameText &textOf(const NameText &w) { return w; }
const NameText &textOf(const NameText *w) { return *w; }

// Whether each word of x is one of y's words.
template <class Words>
bool wordsAmong(const Words &x, const Words &y) {
    for (const auto &w : x) {
        bool there = false;
        for (const auto &v : y) there = there || sameName(textOf(w), textOf(v), false) != NO_MATCH;
        if (!there) return false;
    }
    return !x.empty();
}

// Two family names: the same as stored, or the words of one all in the
// other ("Smith", "Smith Jones"); one missing says nothing against.
Match families(const SyncItem *a, const SyncItem *b) {
    const NameText &fa = a->whole(VCF_FAMILY), &fb = b->whole(VCF_FAMILY);
    if (fa.empty() || fb.empty()) return fa.empty() && fb.empty() ? EXACT : RELAXED;
    if (Match m = sameName(fa, fb, false)) return m;
    std::span<const NameText> wa = a->names[VCF_FAMILY].words(), wb = b->names[VCF_FAMILY].words();
    return wordsAmong(wa, wb) || wordsAmong(wb, wa) ? RELAXED : NO_MATCH;
}

// A whole name's words (the last one cut when the text is) against words
// in an order, word by word: never one word found inside another. Optional
// words may be left out; when the text was cut, everything after its end.
Match walk(const std::vector<const NameText *> &text, bool textCut, const std::vector<OrderWord> &order) {
    Match m = EXACT;
    size_t j = 0;
    for (size_t i = 0; i < text.size();) {
        if (j == order.size()) return NO_MATCH;
        const OrderWord &o = order[j];
        if (Match s = sameName(*text[i], *o.word, o.given)) {
            m = weaker(m, s);
            ++i, ++j;
        } else if (o.optional) {
            m = RELAXED;
            ++j;
        } else {
            return NO_MATCH;
        }
    }
    for (; j < order.size(); ++j) {
        if (!order[j].optional && !textCut) return NO_MATCH;
        m = RELAXED;
    }
    return m;
}

// The one text of a whole name.
const NameText &oneText(const SyncItem *w) {
    return w->whole(VCF_FAMILY).empty() ? w->whole(VCF_GIVEN) : w->whole(VCF_FAMILY);
}

// A whole name against a contact with a given name: its words in one of
// the orders a name is written in, or it is that contact's family name or
// given name alone.
Match inWhole(const SyncItem *w, const SyncItem *c) {
    Match m = NO_MATCH;
    thread_local std::vector<OrderWord> order; // kept: no allocation a comparison
    for (const auto &fields : kOrders) {
        order.clear();
        for (int f : fields)
            for (const NameText &word : c->names[f].words())
                order.push_back({&word, f == VCF_GIVEN, f != VCF_GIVEN && f != VCF_FAMILY});
        m = stronger(m, walk(w->text, w->textCut, order));
    }
    if (m) return m;
    const NameText &t = oneText(w);
    return sameName(t, c->whole(VCF_FAMILY), false) || sameName(t, c->whole(VCF_GIVEN), true) ? RELAXED : NO_MATCH;
}

// Two whole names, word by word, either the shorter one cut; or the words
// of one all among the other's ("Novak" beside "Jana Novak").
Match wholes(const SyncItem *a, const SyncItem *b) {
    thread_local std::vector<OrderWord> order; // kept: no allocation a comparison
    auto along = [&](const SyncItem *x, const SyncItem *y) {
        order.clear();
        for (const NameText *word : y->text) order.push_back({word, false, false});
        return walk(x->text, x->textCut, order);
    };
    if (Match m = stronger(along(a, b), along(b, a))) return m;
    return wordsAmong(a->text, b->text) || wordsAmong(b->text, a->text) ? RELAXED : NO_MATCH;
}

// Whether two contacts' names may be one person's, and how surely. Two
// people of one household share a family name and often a number or an
// e-mail: given names that are both there decide, by sameName's rules,
// whatever else they share. A store keeps what fits its fields and its
// character set, an initial, or the whole name in one field.
Match sameNames(const SyncItem *a, const SyncItem *b) {
    if (a->shape == NAMELESS || b->shape == NAMELESS) return a->shape == b->shape ? EXACT : RELAXED;
    if (a->shape == WHOLE && b->shape == WHOLE) return wholes(a, b);
    if (a->shape == WHOLE) return inWhole(a, b);
    if (b->shape == WHOLE) return inWhole(b, a);
    Match m = sameName(a->whole(VCF_GIVEN), b->whole(VCF_GIVEN), true);
    if (m) m = weaker(m, families(a, b));
    for (int f : {VCF_ADDITIONAL, VCF_PREFIX, VCF_SUFFIX})
        if (m == EXACT && a->whole(f).folded != b->whole(f).folded) m = RELAXED;
    return m;
}

Match compareContacts(const SyncItem *a, const SyncItem *b) {
    Stdout_printf("VcfCmp: %s,%s; %s,%s\n", a->name[VCF_FAMILY].text.c_str(), a->name[VCF_GIVEN].text.c_str(),
                  b->name[VCF_FAMILY].text.c_str(), b->name[VCF_GIVEN].text.c_str());
    const Match names = sameNames(a, b);
    if (!names) {
        Stdout_printf("VcardCmp: FALSE\n");
        return NO_MATCH;
    }
    bool someA = false, someB = false;
    bool aInB = allFound(a, b, &someA);
    bool bInA = allFound(b, a, &someB);
    // Two missing family names are no evidence: only a family name that is
    // there, or name fields that are there and all found, make the names match.
    bool family = !a->name[VCF_FAMILY].empty() && a->name[VCF_FAMILY].folded == b->name[VCF_FAMILY].folded;
    bool real = family || (aInB && someA) || (bInA && someB);
    if (family || aInB || bInA) {
        Stdout_printf("compare no count: %d, %d\n", (int)a->phones.size(), (int)b->phones.size());
        if (real && a->phones.empty() && b->phones.empty()) {
            Stdout_printf("VcardCmp: TRUE\n");
            return names;
        }
    }
    if (shareAny(a->phones, b->phones) || shareAny(a->emails, b->emails)) {
        Stdout_printf("VcardCmp: TRUE\n");
        return names;
    }
    Stdout_printf("VcardCmp: FALSE\n");
    return NO_MATCH;
}

Match compareEntries(const SyncItem *a, const SyncItem *b) {
    if (!a->parsed.ok || !b->parsed.ok) return NO_MATCH;
    if (a->parsed.calKind != b->parsed.calKind || a->summary.folded != b->summary.folded ||
        a->description.folded != b->description.folded)
        return NO_MATCH;
    bool same;
    switch (a->parsed.calKind) {
    case VCAL_KIND_EVENT: same = a->first.folded == b->first.folded && a->second.folded == b->second.folded; break;
    case VCAL_KIND_TODO: same = a->first.folded == b->first.folded; break;
    default: same = false;
    }
    if (!same) return NO_MATCH;
    Stdout_printf("Compare OK, Equal\n");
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
    if (row->kind == KIND_CONTACT)
        ItemRead_contact(af, &it->parsed);
    else
        ItemRead_calendar(af, &it->parsed);
    if (pos >= 0) AbsFile_seek(af, pos, ABSFILE_SEEK_SET);
    fill(it, fields);
    return it;
}

void SyncItem_delete(SyncItem *item) { delete item; }

int SyncItem_match(const SyncItem *a, const SyncItem *b) {
    if (a && a->kind == KIND_CALENDAR) Stdout_printf("VCalSyncData Compare :\n");
    if (!a || !b || a->kind != b->kind) {
        if (a && a->kind == KIND_CALENDAR) Stdout_printf("Bad Parameter: Not Equal\n");
        return SYNCITEM_DIFFERENT;
    }
    static_assert(int(SYNCITEM_RELAXED) == int(RELAXED) && int(SYNCITEM_EXACT) == int(EXACT), "one scale");
    return a->kind == KIND_CONTACT ? compareContacts(a, b) : compareEntries(a, b);
}

int SyncItem_compare(const SyncItem *a, const SyncItem *b) { return SyncItem_match(a, b) == SYNCITEM_DIFFERENT; }

int SyncItem_nameMatch(const SyncItem *a, const SyncItem *b) {
    if (!a || !b || a->kind != KIND_CONTACT || b->kind != KIND_CONTACT) return SYNCITEM_DIFFERENT;
    return sameNames(a, b);
}

int SyncItem_shared(const SyncItem *a, const SyncItem *b) {
    if (!a || !b) return SYNCITEM_SHARE_NONE;
    auto within = [](const std::vector<Field> &x, const std::vector<Field> &y) {
        for (const Field &f : x) {
            bool held = false;
            for (const Field &g : y) held = held || g.folded == f.folded;
            if (!held) return false;
        }
        return true;
    };
    if (within(a->phones, b->phones) && within(b->phones, a->phones) && within(a->emails, b->emails) &&
        within(b->emails, a->emails))
        return SYNCITEM_SHARE_ALL;
    return shareAny(a->phones, b->phones) || shareAny(a->emails, b->emails) ? SYNCITEM_SHARE_SOME
                                                                             : SYNCITEM_SHARE_NONE;
}

int SyncItem_keyCount(const SyncItem *item) { return item ? (int)item->keys.size() : 0; }

const char *SyncItem_key(const SyncItem *item, int i) {
    if (!item || i < 0 || i >= (int)item->keys.size()) return nullptr;
    return item->keys[(size_t)i].c_str();
}
