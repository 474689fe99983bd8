// SyncDiff: a side's change against its base, field by field in its own
// form, applied to the other side's item. Stands on the card items.
#include "sync/engine/syncdiff.h"

#include <stdint.h>

#include <algorithm>

namespace {

const char kVersion = 1;

const uint32_t kFnvBasis = 2166136261u;
inline uint32_t fnvStep(uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }

uint32_t fnv(const std::string &s) {
    uint32_t h = kFnvBasis;
    for (char c : s) h = fnvStep(h, c);
    return h;
}

// Plain small letters of U+00C0 to U+00FF ('*': kept as it is).
const char kPlain[] = "aaaaaaaceeeeiiiidnooooo*ouuuuytsaaaaaaaceeeeiiiidnooooo*ouuuuyty";
static_assert(sizeof kPlain - 1 == 64, "one plain letter per code point");

// Each byte of a word as a store that drops accents or case would keep it,
// handed to out: made into a text or digested as it comes (a base digests
// every word and address of every changed card).
template <typename Out> void foldEach(const std::string &s, Out &&out) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out(static_cast<char>(c - 'A' + 'a'));
        } else if (c == 0xC3 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // U+00C0 to U+00FF: two bytes, C3 and 80 to BF.
            const char p = kPlain[static_cast<unsigned char>(s[i + 1]) & 0x3F];
            if (p == '*')
                out(s[i]), out(s[i + 1]);
            else
                out(p);
            ++i;
        } else {
            out(static_cast<char>(c));
        }
    }
}

// A word as a store that drops accents or case would keep it.
std::string fold(const std::string &s) {
    std::string out;
    foldEach(s, [&](char c) { out += c; });
    return out;
}

uint16_t fold16(const std::string &s) {
    uint32_t h = kFnvBasis;
    foldEach(s, [&](char c) { h = fnvStep(h, c); });
    return static_cast<uint16_t>((h ^ (h >> 16)) & 0xFFFF);
}

size_t chars(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string prefixChars(const std::string &s, size_t n) {
    size_t at = 0, seen = 0;
    for (; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && seen++ == n) break;
    }
    return s.substr(0, at);
}

// Numbers and e-mail addresses are matched by value, whatever slot holds them.
bool byValue(int type) { return type == VCARD_TEL || type == VCARD_EMAIL; }

// A value as it is compared: a number's digits and dial characters (letters
// small: phones keep them so), an address without regard to case.
template <typename Out> void valueKeyEach(const VcfItem &it, Out &&out) {
    if (it.type == VCARD_EMAIL) return foldEach(it.text, out);
    for (char c : it.text) {
        if (it.type != VCARD_TEL) out(c);
        else if ((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#') out(c);
        else if (c >= 'a' && c <= 'z') out(c);
        else if (c >= 'A' && c <= 'Z') out(static_cast<char>(c - 'A' + 'a'));
    }
}

std::string valueKey(const VcfItem &it) {
    std::string out;
    valueKeyEach(it, [&](char c) { out += c; });
    return out;
}

// The digest of valueKey(it), without making the key.
uint32_t valueHash(const VcfItem &it) {
    uint32_t h = kFnvBasis;
    valueKeyEach(it, [&](char c) { h = fnvStep(h, c); });
    return h;
}

int bitsOf(const VcfItem &it) {
    const int b = it.type == VCARD_TEL ? VcfItems_telBits(it.flags) : it.flags;
    return b & ~(VCARD_PREF | VCARD_INTERNET);
}

// ---- a name's words ----

struct Word {
    std::string text;
    int comp = 0; // its part of N: family, given, additional, prefix, suffix
};

// N's words part by part; a separator escaped with '\' belongs to its word.
// A word is the run of bytes between two separators, its escapes as written.
std::vector<Word> wordsOf(const std::string &n, int *comps = nullptr) {
    std::vector<Word> out;
    size_t start = 0;
    int comp = 0;
    auto flush = [&](size_t end) {
        if (end > start) out.push_back({n.substr(start, end - start), comp});
        start = end + 1;
    };
    for (size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        if (c == '\\' && i + 1 < n.size()) {
            ++i;
        } else if (c == ';') {
            flush(i);
            ++comp;
        } else if (c == ' ' || c == ',') {
            flush(i);
        }
    }
    flush(n.size());
    if (comps) *comps = comp + 1;
    return out;
}

std::string nameOf(const std::vector<Word> &words, int comps) {
    std::string out;
    for (int c = 0; c < comps; ++c) {
        if (c) out += ';';
        bool first = true;
        for (const Word &w : words)
            if (w.comp == c) {
                if (!first) out += ' ';
                out += w.text;
                first = false;
            }
    }
    return out;
}

bool isSuffix(const std::string &w) {
    static const char *const kSuffixes[] = {"jr", "jr.", "sr", "sr.", "ii", "iii", "iv"};
    const std::string f = fold(w);
    for (const char *s : kSuffixes)
        if (f == s) return true;
    return false;
}

// ---- a base ----

struct Field {
    int type = 0, bits = 0;
    bool conflict = false;    // a skipped conflict's: the side's value differs from it
    std::vector<uint32_t> h;  // the value's, or each word's of a name
    std::vector<uint16_t> f;  // each word's folded
    std::vector<uint8_t> p;   // each word's part of N
    std::vector<uint32_t> c;  // the value as a store that cut it at its row's length holds it
};
using Digest = std::vector<Field>;

// A value of separators only (an address or name of empty parts) holds nothing.
bool blank(const std::string &text) { return text.find_first_not_of("; ") == std::string::npos; }

// The items a store keeps of a card, each with the row that takes it (none
// for a store without rows).
using KeptItems = std::vector<std::pair<const VcfItem *, const VcfFieldInfo *>>;
KeptItems keptOf(const SyncDiffCard &card, const VcfFieldList *fields) {
    KeptItems out;
    if (fields && fields->rows && fields->count > 0) {
        const std::vector<int> at = VcfItems_fit(card, fields);
        for (size_t r = 0; r < at.size(); ++r)
            if (at[r] >= 0 && !blank(card[static_cast<size_t>(at[r])].text))
                out.push_back({&card[static_cast<size_t>(at[r])], &fields->rows[r]});
        return out;
    }
    for (const VcfItem &it : card)
        if (it.type != VCARD_OTHER && !blank(it.text)) out.push_back({&it, nullptr});
    return out;
}

std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == ';')) s.pop_back();
    return s;
}

// What a store whose row is max long keeps of a text longer than it holds:
// the text cut at that length, or one short of it where the store counts a
// terminator in the length it reports.
void cutForms(const std::string &text, int max, std::vector<uint32_t> &out) {
    if (max <= 0) return;
    const size_t n = chars(text), m = static_cast<size_t>(max);
    for (size_t at : {m - 1, m})
        if (n > at) {
            const uint32_t h = fnv(rtrim(prefixChars(text, at)));
            if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
        }
}

// A name's one text as a store that holds it whole may write it: given
// name first, family name first, or its parts as N has them.
std::vector<std::string> oneTexts(const std::string &n) {
    std::string given, family, rest;
    for (const Word &w : wordsOf(n)) {
        std::string &part = w.comp == 0 ? family : w.comp == 1 ? given : rest;
        part += (part.empty() ? "" : " ") + w.text;
    }
    auto join = [](const std::string &a, const std::string &b) { return a.empty() ? b : b.empty() ? a : a + " " + b; };
    return {join(join(given, rest), family), join(family, join(given, rest)), rtrim(n)};
}

Field fieldOf(const VcfItem &it, const VcfFieldInfo *row) {
    Field f;
    f.type = it.type;
    f.bits = bitsOf(it);
    const int rowMax = row ? row->max[0] : 0;
    if (it.type == VCARD_N) {
        for (const Word &w : wordsOf(it.text)) {
            f.h.push_back(fnv(w.text));
            f.f.push_back(fold16(w.text));
            f.p.push_back(static_cast<uint8_t>(std::min(w.comp, 255)));
        }
        // A store without a row length keeps the name whole: no cut forms.
        if (rowMax > 0)
            for (const std::string &t : oneTexts(it.text)) cutForms(t, rowMax, f.c);
        return f;
    }
    if (byValue(it.type)) {
        f.h.push_back(valueHash(it));
        return f;
    }
    f.h.push_back(fnv(it.text));
    cutForms(it.text, rowMax, f.c);
    return f;
}

// Whether a value is the one a base field holds, or what its store kept of it.
bool holds(const Field &f, const VcfItem &it) {
    if (f.h.empty()) return false;
    if (byValue(it.type)) return valueHash(it) == f.h[0];
    if (fnv(it.text) == f.h[0]) return true;
    const uint32_t h = fnv(rtrim(it.text));
    return std::find(f.c.begin(), f.c.end(), h) != f.c.end();
}

Digest digestOf(const SyncDiffCard &card, const VcfFieldList *fields) {
    Digest d;
    for (const auto &k : keptOf(card, fields)) d.push_back(fieldOf(*k.first, k.second));
    return d;
}

void putVar(std::string &out, uint32_t v) {
    do {
        out += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
        v >>= 7;
    } while (v);
}

bool getVar(const std::string &in, size_t &at, uint32_t &v) {
    v = 0;
    for (int shift = 0; at < in.size() && shift < 35; shift += 7) {
        const unsigned char c = static_cast<unsigned char>(in[at++]);
        v |= static_cast<uint32_t>(c & 0x7F) << shift;
        if (!(c & 0x80)) return true;
    }
    return false;
}

void putLe(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t getLe(const std::string &in, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// Per field: its kind (0x40 added for a skipped conflict's, 0x80 when cut
// forms follow), its type bits, the
// count of cut forms and their 4-byte digests, the count of values; then
// each value's 4-byte digest (a name's words each with their 2-byte folded
// one and their part of N).
std::string pack(const Digest &d) {
    std::string out(1, kVersion);
    for (const Field &f : d) {
        out += static_cast<char>((f.type & 0x3F) | (f.conflict ? 0x40 : 0) | (f.c.empty() ? 0 : 0x80));
        putVar(out, static_cast<uint32_t>(f.bits));
        if (!f.c.empty()) {
            putVar(out, static_cast<uint32_t>(f.c.size()));
            for (uint32_t h : f.c) putLe(out, h, 4);
        }
        putVar(out, static_cast<uint32_t>(f.h.size()));
        for (size_t i = 0; i < f.h.size(); ++i) {
            putLe(out, f.h[i], 4);
            if (f.type == VCARD_N) putLe(out, f.f[i], 2), out += static_cast<char>(f.p[i]);
        }
    }
    return out;
}

// The fields of a base into d, when given; whether one is a skipped
// conflict's into conflict, when given. False: not a base.
bool walk(const std::string &in, Digest *d, bool *conflict) {
    if (d) d->clear();
    if (conflict) *conflict = false;
    if (in.empty() || in[0] != kVersion) return false;
    for (size_t at = 1; at < in.size();) {
        Field f;
        const unsigned char head = static_cast<unsigned char>(in[at++]);
        f.type = head & 0x3F;
        f.conflict = (head & 0x40) != 0;
        if (conflict && f.conflict) *conflict = true;
        uint32_t bits = 0, n = 0;
        if (!getVar(in, at, bits)) return false;
        f.bits = static_cast<int>(bits);
        if (head & 0x80) {
            uint32_t k = 0;
            if (!getVar(in, at, k) || k > (in.size() - at) / 4) return false;
            if (d)
                for (uint32_t i = 0; i < k; ++i) f.c.push_back(getLe(in, at + 4 * i, 4));
            at += 4 * static_cast<size_t>(k);
        }
        if (!getVar(in, at, n)) return false;
        const size_t each = f.type == VCARD_N ? 7 : 4;
        if (n > (in.size() - at) / each) return false;
        if (!d) {
            at += each * n;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i, at += each) {
            f.h.push_back(getLe(in, at, 4));
            if (f.type == VCARD_N) {
                f.f.push_back(static_cast<uint16_t>(getLe(in, at + 4, 2)));
                f.p.push_back(static_cast<uint8_t>(in[at + 6]));
            }
        }
        d->push_back(std::move(f));
    }
    return true;
}

bool unpack(const std::string &in, Digest &d) { return walk(in, &d, nullptr); }

// ---- a side's change ----

struct NameOp {
    enum Kind { REPLACE, ADD, REMOVE } kind = REPLACE;
    uint32_t oh = 0; // the base word's
    uint16_t of = 0;
    std::string text;      // the word now
    bool foldOnly = false; // only its accents or case changed
    std::string anchor;    // an added word's neighbour now
    bool before = false;   // it stands before its neighbour
    int part = -1;         // an added word's part of N beyond the given name (-1: none)
};

// A value that changed: the base's (had: its digest oh) and the one now (has: text).
struct ValChange {
    int type = 0, bits = 0, occ = 0;
    bool had = false, has = false;
    uint32_t oh = 0;
    VcfItem now;
};

struct Delta {
    bool name = false;           // the name changed
    const VcfItem *nameNow = nullptr;
    std::vector<NameOp> ops;
    std::vector<ValChange> vals;
};

const Field *nameField(const Digest &d) {
    for (const Field &f : d)
        if (f.type == VCARD_N) return &f;
    return nullptr;
}

// The base's words against the words now: the same words kept (wherever
// they stand), then a word whose accents or case changed, then the others
// paired from the end (a name's last word is the one a further given name
// is put before); the words left over are added or removed. A name its
// store cut where its row ends is no change.
void nameChange(const Field &base, const VcfItem &now, Delta &d) {
    if (std::find(base.c.begin(), base.c.end(), fnv(rtrim(now.text))) != base.c.end()) return;
    const std::vector<Word> w = wordsOf(now.text);
    const size_t nb = base.h.size(), nw = w.size();
    std::vector<int> pairOf(nw, -1);
    std::vector<char> usedB(nb, 0);
    std::vector<char> foldOnly(nw, 0);
    for (size_t i = 0; i < nw; ++i)
        for (size_t j = 0; j < nb; ++j)
            if (!usedB[j] && base.h[j] == fnv(w[i].text)) {
                pairOf[i] = static_cast<int>(j), usedB[j] = 1;
                break;
            }
    for (size_t i = 0; i < nw; ++i)
        for (size_t j = 0; pairOf[i] < 0 && j < nb; ++j)
            if (!usedB[j] && base.f[j] == fold16(w[i].text)) pairOf[i] = static_cast<int>(j), usedB[j] = 1, foldOnly[i] = 1;
    std::vector<size_t> restW, restB;
    for (size_t i = 0; i < nw; ++i)
        if (pairOf[i] < 0) restW.push_back(i);
    for (size_t j = 0; j < nb; ++j)
        if (!usedB[j]) restB.push_back(j);
    // A name typed as one text stands given name first: the base's words
    // are lined up so before they pair.
    int comps = 1;
    wordsOf(now.text, &comps);
    if (comps == 1) {
        static const int kRank[] = {3, 1, 2, 0, 4}; // family, given, additional, prefix, suffix
        auto rank = [&](size_t j) { return base.p[j] < 5 ? kRank[base.p[j]] : 5; };
        std::stable_sort(restB.begin(), restB.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    }
    while (!restW.empty() && !restB.empty()) {
        pairOf[restW.back()] = static_cast<int>(restB.back());
        usedB[restB.back()] = 1;
        restW.pop_back(), restB.pop_back();
    }
    for (size_t i = 0; i < nw; ++i) {
        NameOp op;
        if (pairOf[i] >= 0) {
            const size_t j = static_cast<size_t>(pairOf[i]);
            if (base.h[j] == fnv(w[i].text)) continue;
            op.kind = NameOp::REPLACE, op.oh = base.h[j], op.of = base.f[j], op.foldOnly = foldOnly[i];
        } else {
            op.kind = NameOp::ADD;
            if (comps > 1 && w[i].comp >= 2) op.part = w[i].comp;
            size_t k = i;
            while (k > 0 && pairOf[k - 1] < 0) --k;
            if (k > 0) {
                op.anchor = w[k - 1].text;
            } else {
                for (k = i + 1; k < nw && pairOf[k] < 0; ++k) {
                }
                op.before = true;
                if (k < nw) op.anchor = w[k].text;
            }
        }
        op.text = w[i].text;
        d.ops.push_back(op);
    }
    // A middle name, title or suffix the store shows nothing of is one it
    // cannot hold: gone from it, it is no edit.
    std::vector<char> shows(8, 0);
    for (const Word &x : w) shows[static_cast<size_t>(std::min(x.comp, 7))] = 1;
    for (size_t j = 0; j < nb; ++j)
        if (!usedB[j] && (base.p[j] < 2 || shows[std::min<size_t>(base.p[j], 7)])) {
            NameOp op;
            op.kind = NameOp::REMOVE, op.oh = base.h[j], op.of = base.f[j];
            d.ops.push_back(op);
        }
    d.name = !d.ops.empty();
}

// Numbers and addresses of one kind by value: those gone and those new are
// paired as edits, first within one slot kind, then in order.
void valueChanges(int type, const Digest &base, const KeptItems &kept, Delta &d) {
    std::vector<const Field *> gone;
    for (const Field &f : base)
        if (f.type == type && !f.h.empty()) gone.push_back(&f);
    std::vector<const VcfItem *> fresh;
    for (const auto &k : kept) {
        if (k.first->type != type) continue;
        const uint32_t h = valueHash(*k.first);
        auto it = std::find_if(gone.begin(), gone.end(), [h](const Field *f) { return f->h[0] == h; });
        if (it != gone.end())
            gone.erase(it);
        else
            fresh.push_back(k.first);
    }
    std::vector<char> taken(fresh.size(), 0);
    auto change = [&](const Field *g, const VcfItem *now) {
        ValChange v;
        v.type = type;
        v.bits = g ? g->bits : bitsOf(*now);
        v.had = g != nullptr, v.oh = g ? g->h[0] : 0;
        v.has = now != nullptr;
        if (now) v.now = *now;
        d.vals.push_back(v);
    };
    std::vector<const Field *> left;
    for (const Field *g : gone) {
        size_t k = 0;
        while (k < fresh.size() && (taken[k] || bitsOf(*fresh[k]) != g->bits)) ++k;
        if (k < fresh.size()) {
            taken[k] = 1;
            change(g, fresh[k]);
        } else {
            left.push_back(g);
        }
    }
    size_t k = 0;
    for (const Field *g : left) {
        while (k < fresh.size() && taken[k]) ++k;
        if (k < fresh.size()) taken[k] = 1;
        change(g, k < fresh.size() ? fresh[k] : nullptr);
    }
    for (size_t i = 0; i < fresh.size(); ++i)
        if (!taken[i]) change(nullptr, fresh[i]);
}

// Any other field by its kind, type bits and place among its like.
void slotChanges(const Digest &base, const KeptItems &kept, Delta &d) {
    std::vector<std::pair<int, int>> keys;
    auto keyOf = [](int type, int bits) { return std::make_pair(type, bits); };
    for (const Field &f : base)
        if (!byValue(f.type) && f.type != VCARD_N) keys.push_back(keyOf(f.type, f.bits));
    for (const auto &k : kept)
        if (!byValue(k.first->type) && k.first->type != VCARD_N) keys.push_back(keyOf(k.first->type, bitsOf(*k.first)));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto &key : keys) {
        std::vector<const Field *> was;
        std::vector<const VcfItem *> is;
        for (const Field &f : base)
            if (keyOf(f.type, f.bits) == key) was.push_back(&f);
        for (const auto &k : kept)
            if (keyOf(k.first->type, bitsOf(*k.first)) == key) is.push_back(k.first);
        for (size_t i = 0; i < std::max(was.size(), is.size()); ++i) {
            const Field *g = i < was.size() ? was[i] : nullptr;
            const VcfItem *now = i < is.size() ? is[i] : nullptr;
            if (g && now && holds(*g, *now)) continue;
            ValChange v;
            v.type = key.first, v.bits = key.second, v.occ = static_cast<int>(i);
            v.had = g != nullptr && !g->h.empty(), v.oh = v.had ? g->h[0] : 0;
            v.has = now != nullptr;
            if (now) v.now = *now;
            d.vals.push_back(v);
        }
    }
}

// Only the fields of skipped conflicts: a side its log says did not change
// may differ from its base in its store's own form, but where a conflict
// was skipped its value is its own.
void conflictsOnly(const Digest &base, Delta &d) {
    const Field *bn = nameField(base);
    if (!bn || !bn->conflict) d.name = false, d.ops.clear();
    std::vector<ValChange> kept;
    for (const ValChange &v : d.vals) {
        int seen = 0;
        for (const Field &f : base) {
            const bool same = byValue(v.type) ? (v.had && f.type == v.type && !f.h.empty() && f.h[0] == v.oh)
                                              : (f.type == v.type && f.bits == v.bits && seen++ == v.occ);
            if (same) {
                if (f.conflict) kept.push_back(v);
                break;
            }
        }
    }
    d.vals.swap(kept);
}

Delta deltaOf(const Digest &base, bool known, bool changed, const SyncDiffCard &now, const VcfFieldList *fields) {
    Delta d;
    if (!known) return d;
    const auto kept = keptOf(now, fields);
    for (const auto &k : kept)
        if (k.first->type == VCARD_N) d.nameNow = k.first;
    const Field *bn = nameField(base);
    if (bn && d.nameNow)
        nameChange(*bn, *d.nameNow, d);
    else if (!bn && d.nameNow)
        d.name = true; // a name where the base had none: it goes whole
    for (int type : {VCARD_TEL, VCARD_EMAIL}) valueChanges(type, base, kept, d);
    slotChanges(base, kept, d);
    if (!changed) conflictsOnly(base, d);
    return d;
}

// ---- applying a change ----

const VcfItem *findValue(const SyncDiffCard &card, int type, uint32_t h) {
    for (const VcfItem &it : card)
        if (it.type == type && valueHash(it) == h) return &it;
    return nullptr;
}

long findWord(const std::vector<Word> &w, uint32_t h, uint16_t f, bool *exact) {
    for (size_t i = 0; i < w.size(); ++i)
        if (fnv(w[i].text) == h) return *exact = true, static_cast<long>(i);
    for (size_t i = 0; i < w.size(); ++i)
        if (fold16(w[i].text) == f) return *exact = false, static_cast<long>(i);
    return -1;
}

// Whether a store keeps a name's suffix in a part of its own: one with no
// rows, a name row without limits on its parts, or one that names the suffix's.
bool holdsSuffix(const VcfFieldList *fields) {
    if (!fields || !fields->rows) return true;
    for (int r = 0; r < fields->count; ++r) {
        const VcfFieldInfo &row = fields->rows[r];
        if (row.type != VCARD_N) continue;
        bool parts = false;
        for (int k = 1; k < 9; ++k) parts = parts || row.max[k] != 0;
        return !parts || row.max[5] > 0;
    }
    return false;
}

void addWord(std::vector<Word> &w, int &comps, const NameOp &op, const VcfFieldList *fields) {
    // A part beyond the given name goes to that part, where the target's
    // name has it, or where its store keeps every part as given.
    if (op.part >= 2 && !isSuffix(op.text)) {
        bool has = !fields || !fields->rows;
        for (const Word &x : w) has = has || x.comp == op.part;
        if (has) {
            comps = std::max(comps, op.part + 1);
            w.push_back({op.text, op.part});
        }
        return;
    }
    if (isSuffix(op.text) && holdsSuffix(fields)) {
        comps = std::max(comps, 5);
        w.push_back({op.text, 4});
        return;
    }
    long at = -1;
    for (size_t i = 0; at < 0 && i < w.size(); ++i)
        if (w[i].text == op.anchor) at = static_cast<long>(i);
    for (size_t i = 0; at < 0 && i < w.size(); ++i)
        if (fold(w[i].text) == fold(op.anchor)) at = static_cast<long>(i);
    if (at < 0) {
        w.push_back({op.text, w.empty() ? 0 : w.back().comp});
        return;
    }
    const Word word{op.text, w[static_cast<size_t>(at)].comp};
    w.insert(w.begin() + at + (op.before ? 0 : 1), word);
}

// The source's words placed into the target's name.
void applyName(SyncDiffCard &out, const Delta &d, const VcfFieldList *fields) {
    auto it = std::find_if(out.begin(), out.end(), [](const VcfItem &i) { return i.type == VCARD_N; });
    if (it == out.end()) {
        if (d.nameNow) out.insert(out.begin(), *d.nameNow);
        return;
    }
    if (d.ops.empty()) return;
    int comps = 1;
    std::vector<Word> w = wordsOf(it->text, &comps);
    for (const NameOp &op : d.ops) {
        bool exact = false;
        const long at = op.kind == NameOp::ADD ? -1 : findWord(w, op.oh, op.of, &exact);
        if (op.kind == NameOp::REMOVE) {
            if (at >= 0) w.erase(w.begin() + at);
        } else if (at >= 0) {
            // The target's own form of a word (its case, its letters) stays
            // when the source only changed the word's accents or case.
            if (exact || !op.foldOnly) w[static_cast<size_t>(at)].text = op.text;
        } else if (op.kind == NameOp::ADD || !op.foldOnly) {
            addWord(w, comps, op, fields);
        }
    }
    it->text = nameOf(w, comps);
}

void applyValue(SyncDiffCard &out, const ValChange &v) {
    if (byValue(v.type)) {
        VcfItem *at = nullptr;
        if (v.had)
            for (VcfItem &i : out)
                if (!at && i.type == v.type && valueHash(i) == v.oh) at = &i;
        if (v.has && findValue(out, v.type, valueHash(v.now))) {
            if (at) out.erase(out.begin() + (at - out.data())); // the target holds the new value already
            return;
        }
        if (at && v.has)
            at->text = v.now.text;
        else if (at)
            out.erase(out.begin() + (at - out.data()));
        else if (v.has)
            out.push_back(v.now);
        return;
    }
    int seen = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].type != v.type || bitsOf(out[i]) != v.bits || seen++ != v.occ) continue;
        if (v.has)
            out[i].text = v.now.text;
        else
            out.erase(out.begin() + static_cast<long>(i));
        return;
    }
    if (v.has) out.push_back(v.now);
}

// ---- conflicts ----

bool sameWords(const VcfItem *a, const VcfItem *b) {
    if (!a || !b) return a == b;
    std::vector<std::string> x, y;
    for (const Word &w : wordsOf(a->text)) x.push_back(w.text);
    for (const Word &w : wordsOf(b->text)) y.push_back(w.text);
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// The target's change of the field a source's change touches, or null.
const ValChange *sameField(const Delta &dst, const ValChange &v) {
    for (const ValChange &o : dst.vals) {
        if (o.type != v.type) continue;
        if (byValue(v.type) ? (v.had && o.had && o.oh == v.oh) : (o.bits == v.bits && o.occ == v.occ)) return &o;
    }
    return nullptr;
}

bool sameValue(const ValChange &a, const ValChange &b) {
    if (a.has != b.has) return false;
    if (!a.has) return true;
    return byValue(a.type) ? valueKey(a.now) == valueKey(b.now) : a.now.text == b.now.text;
}

// A field of a skipped conflict: each side's base keeps what it was.
struct Kept {
    bool name = false;
    ValChange src, dst; // the two changes of the field
};

// A side's new base with the fields of skipped conflicts as its old base
// had them.
void keepOld(Digest &d, const Digest &old, const std::vector<Kept> &kept, bool src) {
    for (const Kept &k : kept) {
        if (k.name) {
            const Field *o = nameField(old);
            auto it = std::find_if(d.begin(), d.end(), [](const Field &f) { return f.type == VCARD_N; });
            if (it != d.end()) d.erase(it);
            if (o) d.push_back(*o), d.back().conflict = true;
            continue;
        }
        const ValChange &v = src ? k.src : k.dst;
        if (byValue(v.type)) {
            const uint32_t nowH = v.has ? valueHash(v.now) : 0;
            auto it = std::find_if(d.begin(), d.end(),
                                   [&](const Field &f) { return v.has && f.type == v.type && f.h[0] == nowH; });
            if (it != d.end()) d.erase(it);
            if (v.had) d.push_back(Field{v.type, v.bits, true, {v.oh}, {}, {}});
            continue;
        }
        auto nth = [&](Digest &in) {
            int seen = 0;
            for (auto it = in.begin(); it != in.end(); ++it)
                if (it->type == v.type && it->bits == v.bits && seen++ == v.occ) return it;
            return in.end();
        };
        auto at = nth(d);
        if (at != d.end()) d.erase(at);
        Digest o = old;
        auto was = nth(o);
        if (was != o.end()) d.push_back(*was), d.back().conflict = true;
    }
}

// ---- a pair found again ----

// What a base holds for a field whose conflict was skipped when the pair
// was found again by content: a value neither side holds, so that each
// side's own value there is its change until the two agree.
const uint32_t kUnagreed = 0;

bool nameLike(int type) { return type == VCARD_N || type == VCARD_FN; }

// Where in a card the item of a slot item's kind, type bits and place
// among its like stands (-1: none).
long slotOf(const SyncDiffCard &card, const VcfItem &it, int occ) {
    int seen = 0;
    for (size_t i = 0; i < card.size(); ++i)
        if (card[i].type == it.type && bitsOf(card[i]) == bitsOf(it) && seen++ == occ) return static_cast<long>(i);
    return -1;
}

// Whether two values of one slot are the same as their stores keep them:
// equal, or one cut at the other's store's row (row: the row of the store
// that keeps b, then of the one that keeps a).
bool alike(const VcfItem &a, const VcfFieldInfo *aRow, const VcfItem &b, const VcfFieldInfo *bRow) {
    return a.text == b.text || fold(a.text) == fold(b.text) || holds(fieldOf(a, bRow), b) || holds(fieldOf(b, aRow), a);
}

const VcfFieldInfo *rowOf(const KeptItems &kept, const VcfItem *it) {
    for (const auto &k : kept)
        if (k.first == it) return k.second;
    return nullptr;
}

const int kTelKinds = VCARD_HOME | VCARD_WORK | VCARD_CELL | VCARD_VOICE | VCARD_FAX | VCARD_PAGER;

// A number of no kind (a SIM entry's one number) stands for the one its
// store was given: the mobile, else business, home, other, a fax or pager
// last. Lower comes first.
int slotRank(const VcfItem &it) {
    const int b = bitsOf(it);
    if (b & VCARD_CELL) return 0;
    if (b & (VCARD_FAX | VCARD_PAGER)) return 4;
    return b & VCARD_WORK ? 1 : b & VCARD_HOME ? 2 : 3;
}

std::string keptKey(const VcfItem &it) { return std::to_string(it.type) + ':' + std::to_string(bitsOf(it)) + ':' + it.text; }

// Both sides' items as the pair was found, neither a change of the other:
// a field only the source holds goes where the target's store has room for
// it without pushing out one of the target's own; a field both hold with
// values their stores do not keep alike is a conflict for decide; a name
// the comparison found alike is the same name in each store's form.
SyncDiffResult mergeFound(const SyncDiffSide &src, const SyncDiffSide &dst, const std::function<int()> &decide) {
    SyncDiffResult r;
    r.card = dst.now;
    const KeptItems sk = keptOf(src.now, src.fields), dk = keptOf(dst.now, dst.fields);
    std::vector<std::string> had;
    for (const auto &k : dk) had.push_back(keptKey(*k.first));
    // The target's fields its store keeps of a card: the first of had it
    // no longer keeps ("" for none), and whether it keeps item.
    auto check = [&](const SyncDiffCard &card, const VcfItem &item, std::string &lost, const std::string &gone = "") {
        std::vector<std::string> now;
        for (const auto &k : keptOf(card, dst.fields)) now.push_back(keptKey(*k.first));
        lost.clear();
        for (const std::string &h : had)
            if (lost.empty() && h != gone && std::find(now.begin(), now.end(), h) == now.end()) lost = h;
        return std::find(now.begin(), now.end(), keptKey(item)) != now.end();
    };
    std::vector<std::string> claimed; // the target's values already stood against one of the source's
    // The target's values of a kind the source lacks, which its store keeps:
    // each can stand against one of the source's.
    auto own = [&](size_t i, int type) {
        const VcfItem &t = r.card[i];
        return t.type == type && std::find(claimed.begin(), claimed.end(), keptKey(t)) == claimed.end() &&
               !findValue(src.now, t.type, valueHash(t)) &&
               std::find(had.begin(), had.end(), keptKey(t)) != had.end();
    };
    std::vector<VcfItem> skippedSrc, skippedDst;
    auto conflict = [&](const VcfItem &mine, const VcfItem &theirs) {
        ++r.conflicts;
        const int who = decide();
        if (who == SYNCDIFF_SKIP) skippedSrc.push_back(mine), skippedDst.push_back(theirs);
        return who == SYNCDIFF_SOURCE;
    };
    // A field the target lacks: added where its store keeps it; one that
    // would push out a field of the target's is a conflict with that field.
    auto add = [&](const VcfItem &it) {
        SyncDiffCard more = r.card;
        more.push_back(it);
        std::string lost;
        if (!check(more, it, lost)) {
            // No room but where a value of the target's own stands (a SIM's
            // one number): the two are one field held otherwise.
            for (size_t i = 0; byValue(it.type) && i < r.card.size(); ++i) {
                if (!own(i, it.type)) continue;
                SyncDiffCard instead = more;
                instead.erase(instead.begin() + static_cast<long>(i));
                if (!check(instead, it, lost, keptKey(r.card[i])) || !lost.empty()) continue;
                claimed.push_back(keptKey(r.card[i]));
                if (conflict(it, r.card[i])) r.card.swap(instead);
                return;
            }
            return;
        }
        if (lost.empty()) {
            r.card.swap(more);
            return;
        }
        auto out = std::find_if(more.begin(), more.end(), [&](const VcfItem &i) { return keptKey(i) == lost; });
        if (out == more.end() || !conflict(it, *out)) return;
        more.erase(out);
        r.card.swap(more);
    };
    std::vector<std::pair<int, int>> places; // (type, bits) of slot items seen, each counted
    for (const auto &k : sk) {
        const VcfItem &it = *k.first;
        if (nameLike(it.type)) {
            if (std::none_of(r.card.begin(), r.card.end(), [&](const VcfItem &i) { return i.type == it.type && !blank(i.text); }))
                add(it);
            continue;
        }
        if (byValue(it.type)) {
            if (findValue(r.card, it.type, valueHash(it))) continue;
            // The target's own value in the same slot; for a number of no
            // kind, the one its store would have been given.
            long at = -1;
            for (size_t i = 0; at < 0 && i < r.card.size(); ++i)
                if (own(i, it.type) && bitsOf(r.card[i]) == bitsOf(it)) at = static_cast<long>(i);
            const bool noKind = at < 0 && it.type == VCARD_TEL && !(bitsOf(it) & kTelKinds);
            for (size_t i = 0; noKind && i < r.card.size(); ++i)
                if (own(i, it.type) && (at < 0 || slotRank(r.card[i]) < slotRank(r.card[static_cast<size_t>(at)])))
                    at = static_cast<long>(i);
            if (at < 0) {
                add(it);
            } else {
                claimed.push_back(keptKey(r.card[static_cast<size_t>(at)]));
                if (conflict(it, r.card[static_cast<size_t>(at)])) r.card[static_cast<size_t>(at)].text = it.text;
            }
            continue;
        }
        const std::pair<int, int> place(it.type, bitsOf(it));
        const int occ = static_cast<int>(std::count(places.begin(), places.end(), place));
        places.push_back(place);
        const long at = slotOf(r.card, it, occ), was = slotOf(dst.now, it, occ);
        if (at < 0) {
            add(it);
            continue;
        }
        VcfItem &t = r.card[static_cast<size_t>(at)];
        if (alike(it, k.second, t, was < 0 ? nullptr : rowOf(dk, &dst.now[static_cast<size_t>(was)]))) continue;
        if (conflict(it, t)) t.text = it.text;
    }
    // Each side's base: its item, but a skipped field's value is neither's,
    // so that the next change of the pair asks again.
    auto baseOf = [](const SyncDiffCard &card, const VcfFieldList *fields, const std::vector<VcfItem> &skipped) {
        Digest d = digestOf(card, fields);
        for (const VcfItem &s : skipped)
            for (Field &f : d)
                if (f.type == s.type && f.bits == bitsOf(s) && !f.conflict && holds(f, s)) {
                    f.h.assign(1, kUnagreed);
                    f.c.clear();
                    f.conflict = true;
                    break;
                }
        return pack(d);
    };
    r.changed = pack(digestOf(r.card, dst.fields)) != pack(digestOf(dst.now, dst.fields));
    r.srcBase = baseOf(src.now, src.fields, skippedSrc);
    r.dstBase = baseOf(r.card, dst.fields, skippedDst);
    return r;
}

} // namespace

std::string SyncDiff_foundBase() { return pack(Digest()); }

bool SyncDiff_isFound(const std::string &bytes) { return bytes == SyncDiff_foundBase(); }

std::string SyncDiff_base(const SyncDiffCard &card, const VcfFieldList *fields) {
    return pack(digestOf(card, fields));
}

bool SyncDiff_isBase(const std::string &bytes) { return walk(bytes, nullptr, nullptr); }

bool SyncDiff_inConflict(const std::string &bytes) {
    bool conflict = false;
    return walk(bytes, nullptr, &conflict) && conflict;
}

SyncDiffResult SyncDiff_merge(const SyncDiffSide &src, const SyncDiffSide &dst, const std::function<int()> &decide) {
    SyncDiffResult r;
    Digest sb, db;
    const bool sk = unpack(src.base, sb), dk = unpack(dst.base, db);
    if (sk && dk && sb.empty() && db.empty()) return mergeFound(src, dst, decide);
    const Delta sd = deltaOf(sb, sk, true, src.now, src.fields), dd = deltaOf(db, dk, dst.changed, dst.now, dst.fields);
    // Where the target differs from its base though its log says it did not
    // change (a write of a run cut short landed there), its value now is
    // the one the source's change replaces.
    const Delta drift = dst.changed ? Delta() : deltaOf(db, dk, true, dst.now, dst.fields);
    r.card = dst.now;
    std::vector<Kept> kept;
    // A field both changed to different values: whether the source's goes.
    auto wins = [&](const Kept &k) {
        ++r.conflicts;
        const int who = decide();
        if (who == SYNCDIFF_SKIP) kept.push_back(k);
        return who == SYNCDIFF_SOURCE;
    };
    if (sd.name) {
        Kept k;
        k.name = true;
        if (!dd.name) {
            applyName(r.card, sd, dst.fields);
        } else if (!sameWords(sd.nameNow, dd.nameNow) && wins(k) && dd.nameNow && sd.nameNow) {
            // The source's name over the one the target's user typed: its
            // words against the target's own, into the target's fields.
            Delta over;
            nameChange(fieldOf(*dd.nameNow, nullptr), *sd.nameNow, over);
            applyName(r.card, over, dst.fields);
        }
    }
    for (const ValChange &v : sd.vals) {
        const ValChange *mine = sameField(dd, v);                    // the target's own change of the field
        const ValChange *there = mine ? mine : sameField(drift, v); // or how it differs from its base
        if (there && sameValue(v, *there)) continue;
        if (!there) {
            applyValue(r.card, v);
            continue;
        }
        Kept k;
        k.src = v, k.dst = *there;
        if (mine && !wins(k)) continue;
        // In place of the value the target holds there now.
        ValChange over = v;
        over.had = there->has;
        if (there->has) over.oh = byValue(v.type) ? valueHash(there->now) : fnv(there->now.text);
        applyValue(r.card, over);
    }
    Digest ns = digestOf(src.now, src.fields), nd = digestOf(r.card, dst.fields);
    // Only what the target's store keeps of the card is written there.
    r.changed = pack(nd) != pack(digestOf(dst.now, dst.fields));
    keepOld(ns, sb, kept, true);
    keepOld(nd, db, kept, false);
    r.srcBase = pack(ns);
    r.dstBase = pack(nd);
    return r;
}
