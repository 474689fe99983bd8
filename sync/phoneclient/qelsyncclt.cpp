// QelSyncClt: a phone's record store as a sync client with its own snapshot
// and change log in "plug_db.qdb". Stands on the record-store interface, the
// database helpers, the client's record sets, the slot set, the vCard merge
// and the item comparison library's rules for telling contacts apart.
#include "sync/phoneclient/qelsyncclt.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/membuf.h"
#include "base/qelerr.h"
#include "base/strbuf.h"
#include "pim/common/dbutil.h"
#include "base/stdout.h"
#include "sync/matcher/syncitem.h"
#include "sync/phoneclient/heldname.h"
#include "sync/phoneclient/qelcltrs.h"
#include "sync/phoneclient/qelslots.h"
#include "sync/phoneclient/vcfmerge.h"

namespace {

const uint32_t kMagic = 0x51534354; // "QSCT"
// The phone is read and written in pieces of these sizes.
const int kReadPiece = 1024;
const int kWritePiece = 1025;
// Changes kept in the log; an anchor older than the oldest kept one calls
// for a full comparison.
const int kLogKeep = 100;
const char *const kConnect = "DRIVER={Microsoft Access Driver (*.mdb)};UID=;PWD=;DBQ=";

struct SlotsDel {
    void operator()(QelSlots *s) const { QelSlots_free(s); }
};

struct MemBufDel {
    void operator()(AbsFile *af) const { MemBuf_delete(af); }
};
using MemBufPtr = std::unique_ptr<AbsFile, MemBufDel>;

struct Client {
    uint32_t magic = kMagic;
    SyncClt itf{};
    int listPos = 0;
    int first = 0;
    int capacity = 0;
    bool open = false;
    int opBits = 0;
    char dataType[16] = {};
    QelDb db;
    MsRecItf *store = nullptr;
    SyncDevInfo dev{};
    SyncProgressFn progress = nullptr;
    void *progressUser = nullptr;
    std::vector<VcfFieldInfo> fieldRows; // a copy: the store may refill its own
    VcfFieldList fields{};
    std::unique_ptr<QelSlots, SlotsDel> slots;
    // Free places whose item's deletion is still in the change log: the
    // engine may not have heard of it yet, so the index is not given to a
    // new item while another place is free.
    std::unique_ptr<QelSlots, SlotsDel> lately;
    AbsFile **itemsIn = nullptr;
    AbsFile **itemsOut = nullptr;
    // A store whose items carry their X-IRMC-LUID (an IrMC phonebook) may
    // number them anew each time it is loaded: the client then keeps its own
    // index for each card (the one of the snapshot row with its LUID) and
    // reaches the card through the store's current index, storeAt[slot]
    // (-1: the slot is free). Otherwise the two are the same.
    bool byLuid = false;
    std::vector<int> storeAt;
    // The name fields written where the store keeps one text given name
    // first, by index, as the Nam table holds them (read at open).
    std::map<int, HeldNameRow> names;
};

Client *clientOf(SyncClt *c) {
    if (!c) return nullptr;
    Client *cl = static_cast<Client *>(c->impl);
    return cl && cl->magic == kMagic ? cl : nullptr;
}

bool isVcard(const char *name) { return name && strcasecmp(name, "vCard") == 0; }

std::string tableBase(const Client &cl) { return std::string(cl.dataType) + cl.dev.sn; }

// The store's change log, snapshot and writes under way, opened together;
// the change log is made only by open, which also gives it its identity.
struct LogTables {
    COLModRS mod;
    SnapshotRS snp;
    COLPndRS pnd;
    explicit LogTables(Client &cl) : mod(cl.db, QELRS_KEY), snp(cl.db), pnd(cl.db, QELRS_KEY) {}
    bool open(const Client &cl) {
        const std::string base = tableBase(cl);
        return mod.OpenExisting(base + "Mod") && snp.Open(base + "Snp") &&
               pnd.Open(base + "Pnd", QELRS_PND_CREATE, mod);
    }
};

void setText(StrBuf *sb, const std::string &text) {
    if (!sb) return;
    StrBuf_clear(sb);
    StrBuf_appendChars(sb, text.c_str());
}

// A uid is the phone index as decimal text; anything else names no item.
bool parseIndex(const char *uid, int *index) {
    if (!uid || !*uid) return false;
    errno = 0;
    char *end = nullptr;
    long v = strtol(uid, &end, 10);
    if (errno || *end || v < -2147483647L || v > 2147483647L) return false;
    *index = static_cast<int>(v);
    return true;
}

bool inRange(const Client &cl, int index) { return index >= cl.first && index - cl.first < cl.capacity; }

// The store's index of the item the client knows at index; for a free
// place of a store numbered by LUID, the lowest index the store leaves free.
// -1 for an item whose place in the store is not known.
int storeIndex(const Client &cl, int index) {
    if (!cl.byLuid || !inRange(cl, index)) return index;
    int at = cl.storeAt[static_cast<size_t>(index - cl.first)];
    if (at >= 0) return at;
    if (QelSlots_test(cl.slots.get(), static_cast<uint32_t>(index - cl.first)) == 1) return -1;
    std::vector<char> used(static_cast<size_t>(cl.capacity), 0);
    for (int a : cl.storeAt)
        if (inRange(cl, a)) used[static_cast<size_t>(a - cl.first)] = 1;
    for (int i = 0; i < cl.capacity; ++i)
        if (!used[static_cast<size_t>(i)]) return i + cl.first;
    return index;
}

// The card at index now lies at the store's index at (-1: gone).
void setStoreIndex(Client &cl, int index, int at) {
    if (!cl.byLuid || !inRange(cl, index)) return;
    for (int &a : cl.storeAt)
        if (at >= 0 && a == at) a = -1;
    cl.storeAt[static_cast<size_t>(index - cl.first)] = at;
}

const char kLuidKey[] = "X-IRMC-LUID";

bool isLuidLine(const std::string &text, size_t at, size_t end) {
    const size_t n = sizeof kLuidKey - 1;
    return end - at > n && strncasecmp(text.c_str() + at, kLuidKey, n) == 0 && text[at + n] == ':';
}

// Calls fn(begin, end, next) for every line of text.
template <typename Fn> void eachLine(const std::string &text, Fn fn) {
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        size_t next = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : end < text.size() ? 1 : 0);
        fn(at, end, next);
        at = next;
    }
}

// The card's X-IRMC-LUID; empty when it has none.
std::string luidOf(const std::string &card) {
    std::string luid;
    eachLine(card, [&](size_t at, size_t end, size_t) {
        if (luid.empty() && isLuidLine(card, at, end))
            luid = card.substr(at + sizeof kLuidKey, end - at - sizeof kLuidKey);
    });
    return luid;
}

// The card without its X-IRMC-LUID line.
std::string withoutLuid(const std::string &card) {
    std::string out;
    eachLine(card, [&](size_t at, size_t end, size_t next) {
        if (!isLuidLine(card, at, end)) out.append(card, at, next - at);
    });
    return out;
}

void step(Client &cl, int value) {
    if (cl.progress) cl.progress(cl.progressUser, value);
}

std::string streamText(AbsFile *af) {
    std::string out;
    if (!af) return out;
    int len = AbsFile_length(af);
    if (len <= 0) return out;
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    out.resize(static_cast<size_t>(len));
    int n = AbsFile_read(af, out.data(), len);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    return out;
}

int putText(AbsFile *af, const std::string &text) {
    if (!af) return ERR_ARG;
    MemBuf_clear(af);
    int n = text.empty() ? 0 : AbsFile_write(af, text.data(), static_cast<int>(text.size()));
    AbsFile_seek(af, 0, ABSFILE_SEEK_SET);
    return n < 0 ? n : ERR_OK;
}

// fn's answer over memory streams of copies of two texts (NULL for a stream
// that cannot be made).
template <typename Fn> auto overStreams(const std::string &x, const std::string &y, Fn fn) {
    std::string a = x, b = y;
    AbsFile *fa = AbsFileMem_new(a.data(), static_cast<int>(a.size()), static_cast<int>(a.size()), 0);
    AbsFile *fb = AbsFileMem_new(b.data(), static_cast<int>(b.size()), static_cast<int>(b.size()), 0);
    auto answer = fn(fa, fb);
    if (fa) AbsFileMem_delete(fa);
    if (fb) AbsFileMem_delete(fb);
    return answer;
}

bool sameCard(const std::string &phone, const std::string &snap) {
    return overStreams(phone, snap, [](AbsFile *a, AbsFile *b) { return a && b && VcfMerge_equal(a, b) == 1; });
}

// How a phone's entry stands to a card it is held against, by the item
// comparison library's rules: how alike their names are and how many of
// their numbers and e-mail addresses they share. The entry is read as the
// store keeps it (a name cut to its field, one text for the whole name); so
// is the card when it came from the phone as well.
struct Likeness {
    int names = SYNCITEM_DIFFERENT;
    int shared = SYNCITEM_SHARE_NONE;
    // Another contact altogether: a name that is not the card's by the rule
    // asked for, and none of its numbers or addresses.
    bool another(int sameBy) const { return names < sameBy && shared == SYNCITEM_SHARE_NONE; }
    // All the card held, in the store's form.
    bool carries() const { return names != SYNCITEM_DIFFERENT && shared == SYNCITEM_SHARE_ALL; }
};

Likeness likeness(const Client &cl, const std::string &card, bool cardFromPhone, const std::string &entry) {
    return overStreams(card, entry, [&](AbsFile *fa, AbsFile *fb) {
        SyncItem *ia = fa ? SyncItem_newIn("vCard", fa, cardFromPhone ? &cl.fields : nullptr) : nullptr;
        SyncItem *ib = fb ? SyncItem_newIn("vCard", fb, &cl.fields) : nullptr;
        Likeness l;
        if (ia && ib) {
            l.names = SyncItem_nameMatch(ia, ib);
            l.shared = SyncItem_shared(ia, ib);
        }
        SyncItem_delete(ia);
        SyncItem_delete(ib);
        return l;
    });
}

// Reads the item the store has ready (after listBeg or readBeg) until the
// store has no more; a failure of the store is an error, never an end.
int readReady(Client &cl, bool listing, std::string *out) {
    out->clear();
    char buf[kReadPiece];
    for (;;) {
        int n = listing ? MsRecItf_listRead(cl.store, buf, sizeof buf) : MsRecItf_read(cl.store, buf, sizeof buf);
        if (n < 0) return n;
        if (n == 0) return ERR_OK;
        out->append(buf, static_cast<size_t>(n > kReadPiece ? kReadPiece : n));
    }
}

// The text to send: the item fitted into the phone's fields.
int outgoingText(Client &cl, AbsFile *item, std::string *text) {
    if (!item) return ERR_ARG;
    if (!isVcard(cl.dataType)) {
        *text = streamText(item);
        return ERR_OK;
    }
    MemBufPtr out(MemBuf_new(1024, 0));
    if (!out) return ERR_NOMEM;
    int r = VcfMerge_merge(item, out.get(), &cl.fields);
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    if (r < 0) return r;
    *text = std::string(MemBuf_buf(out.get()), static_cast<size_t>(MemBuf_len(out.get())));
    return ERR_OK;
}

// Sends text in pieces after writeBeg. A piece the store does not take whole
// ends the write before writeEnd, so nothing half-written is stored.
int sendPieces(Client &cl, const std::string &text) {
    size_t off = 0;
    while (off < text.size()) {
        int len =
            static_cast<int>(text.size() - off < static_cast<size_t>(kWritePiece) ? text.size() - off : kWritePiece);
        int n = MsRecItf_write(cl.store, text.data() + off, len);
        if (n != len) {
            Stdout_printf("QelSyncClt:\tWrite Refused at %d of %d, RetCode %d\n", static_cast<int>(off),
                          static_cast<int>(text.size()), n);
            return n < 0 ? n : ERR_SHORTWRITE;
        }
        off += static_cast<size_t>(len);
    }
    return ERR_OK;
}

// The item as the phone now holds it at index: 1 when read back, else 0 or
// the store's error (a store that cannot read, an empty index, a lost link).
int readBack(Client &cl, int index, std::string *out) {
    int r = MsRecItf_readBeg(cl.store, nullptr, index);
    if (r == 1)
        r = readReady(cl, false, out);
    else
        return r;
    return r < 0 ? r : 1;
}

std::string anchorText(int64_t id) { return std::to_string(static_cast<long long>(id)); }

std::string namesTable(const Client &cl) { return tableBase(cl) + "Nam"; }

// What a write to a store that keeps a name as one text, given name first,
// leaves to remember: the text the phone gave back and the fields sent. A
// phone's entry is known by its place (a store numbered by LUID writes its
// names in their fields). False when the store kept the fields.
bool nameWritten(const Client &cl, const std::string &sent, const std::string &stored, HeldNameRow *row) {
    if (cl.byLuid || !isVcard(cl.dataType)) return false;
    row->wrote = HeldName_wrote(sent, stored);
    if (row->wrote.empty()) return false;
    row->held = HeldName_of(stored);
    return true;
}

// The item at index as the client hands it out: a name the phone still holds
// as the client wrote it there comes back in the fields it was written in.
std::string shownItem(const Client &cl, int index, const std::string &text) {
    auto it = cl.names.find(index);
    if (it == cl.names.end() || HeldName_of(text) != it->second.held) return text;
    return HeldName_show(text, it->second.wrote);
}

// Forgets the names of places whose item the phone no longer holds, or
// holds with another name text than the one written (its user's edit: the
// text reads as the store shows it from then on), and reads what is left.
int keepHeldNames(Client &cl, SnapshotRS &snp) {
    NameRS nam(cl.db);
    std::vector<std::pair<int, HeldNameRow>> rows;
    if (!nam.Open(namesTable(cl)) || nam.All(&rows) != ERR_OK) return ERR_SYSTEM;
    cl.names.clear();
    for (auto &[idx, row] : rows) {
        std::string snap;
        int f = snp.Find(idx, &snap);
        if (f < 0) return ERR_SYSTEM;
        if (f == 1 && HeldName_of(snap) == row.held)
            cl.names.emplace(idx, std::move(row));
        else if (nam.Remove(idx) != ERR_OK)
            return ERR_SYSTEM;
    }
    return ERR_OK;
}

// The phone's field list, copied whole so the list handed out stays valid
// whatever the store does with its own rows. The store's answer.
int takeFields(Client &cl) {
    MsExtInfo ext;
    memset(&ext, 0, sizeof ext);
    int r = MsRecItf_getExtInfo(cl.store, &ext);
    cl.fieldRows.clear();
    if (r >= 0 && ext.fields.rows && ext.fields.count > 0)
        cl.fieldRows.assign(ext.fields.rows, ext.fields.rows + ext.fields.count);
    cl.fields.rows = cl.fieldRows.empty() ? nullptr : cl.fieldRows.data();
    cl.fields.count = static_cast<int32_t>(cl.fieldRows.size());
    return r;
}

// ---- the change-log refresh ------------------------------------------------

// The phone's items by slot, from itemsIn or from a listing of the phone.
int collectItems(Client &cl, int used, std::vector<std::optional<std::string>> &items) {
    items.assign(static_cast<size_t>(cl.capacity), std::nullopt);
    if (cl.itemsIn) {
        for (int i = 0; i < cl.capacity; ++i) {
            AbsFile *af = cl.itemsIn[i];
            if (af && AbsFile_length(af) > 0) items[static_cast<size_t>(i)] = streamText(af);
        }
        return ERR_OK;
    }
    int listed = 0;
    int index = -1;
    for (int firstCall = 1;; firstCall = 0) {
        int r = MsRecItf_listBeg(cl.store, nullptr, &index, firstCall);
        if (r == 0) break;
        if (r < 0) {
            // A listing cut short says nothing about the items not reached:
            // they must not be taken for deleted.
            Stdout_printf("QelSyncClt:\tUpdateChangeLog, List Failed\n");
            return r;
        }
        step(cl, -1);
        if (!inRange(cl, index)) {
            Stdout_printf("QelSyncClt:\tUpdateChangeLog, Index %d Out of Range\n", index);
            return ERR_ARG;
        }
        std::string text;
        r = readReady(cl, true, &text);
        if (r < 0) {
            Stdout_printf("QelSyncClt:\tUpdateChangeLog, Read Failed, RetCode %d\n", r);
            return r;
        }
        items[static_cast<size_t>(index - cl.first)] = std::move(text);
        ++listed;
    }
    if (used >= 0 && listed < used) {
        // The phone said it holds more than it listed: the listing ended early.
        Stdout_printf("QelSyncClt:\tUpdateChangeLog, Listed %d of %d\n", listed, used);
        return ERR_LINKLOST;
    }
    return ERR_OK;
}

int markLatelyFreed(Client &cl);

// The places of a store's items that carry LUIDs, whatever indexes the store
// gives them this time: a card keeps the place of the snapshot row with its
// LUID; a card whose LUID no row holds takes the place of a row without one
// that holds the same card (written before its LUID was known), else a place
// no row holds, its own index when that is free. items: by the store's index
// in, by place out.
int placeByLuid(Client &cl, SnapshotRS &snp, std::vector<std::optional<std::string>> &items) {
    const size_t n = static_cast<size_t>(cl.capacity);
    std::vector<std::optional<std::string>> placed(n);
    std::vector<char> held(n, 0);
    std::map<std::string, size_t> rowOf;              // LUID -> place
    std::vector<std::pair<size_t, std::string>> bare; // rows without a LUID: place, card
    std::vector<int> rows;
    if (snp.Indexes(-1, &rows) != ERR_OK) return ERR_SYSTEM;
    for (int idx : rows) {
        if (!inRange(cl, idx)) continue;
        const size_t slot = static_cast<size_t>(idx - cl.first);
        std::string card;
        if (snp.Find(idx, &card) != 1) return ERR_SYSTEM;
        held[slot] = 1;
        std::string luid = luidOf(card);
        if (luid.empty())
            bare.emplace_back(slot, std::move(card));
        else
            rowOf.emplace(std::move(luid), slot);
    }
    auto place = [&](size_t slot, size_t k) {
        placed[slot] = std::move(items[k]);
        items[k].reset();
        cl.storeAt[slot] = static_cast<int>(k) + cl.first;
    };
    std::vector<size_t> unknown;
    for (size_t k = 0; k < n; ++k) {
        if (!items[k]) continue;
        auto row = rowOf.find(luidOf(*items[k]));
        if (row != rowOf.end() && !placed[row->second])
            place(row->second, k);
        else
            unknown.push_back(k);
    }
    std::vector<size_t> fresh;
    for (size_t k : unknown) {
        const std::string card = withoutLuid(*items[k]);
        auto row = std::find_if(bare.begin(), bare.end(),
                                [&](const auto &b) { return !placed[b.first] && sameCard(card, b.second); });
        if (row != bare.end())
            place(row->first, k);
        else
            fresh.push_back(k);
    }
    // A place whose deletion the engine may not have heard of yet, or that a
    // row still holds, is taken only when nothing else is free.
    int r = markLatelyFreed(cl);
    if (r < 0) return r;
    auto lately = [&](size_t i) { return QelSlots_test(cl.lately.get(), static_cast<uint32_t>(i)) == 1; };
    auto vacant = [&](size_t i, int strictness) {
        return !placed[i] && (strictness < 1 || !held[i]) && (strictness < 2 || !lately(i));
    };
    for (size_t k : fresh) {
        size_t slot = vacant(k, 2) ? k : n;
        for (int strictness = 2; slot == n && strictness >= 0; --strictness)
            for (size_t i = 0; i < n && slot == n; ++i)
                if (vacant(i, strictness)) slot = i;
        if (slot == n) return ERR_FULL; // more cards than places: cannot be
        place(slot, k);
    }
    items.swap(placed);
    return ERR_OK;
}

// Gives each of the phone's items its place and marks it in the slot set.
int placeItems(Client &cl, SnapshotRS &snp, std::vector<std::optional<std::string>> &items) {
    cl.byLuid = false;
    cl.storeAt.assign(static_cast<size_t>(cl.capacity), -1);
    if (!cl.itemsIn)
        for (const auto &item : items)
            if (item && !luidOf(*item).empty()) {
                cl.byLuid = true;
                break;
            }
    if (cl.byLuid) {
        int r = placeByLuid(cl, snp, items);
        if (r < 0) return r;
    }
    for (int i = 0; i < cl.capacity; ++i)
        if (items[static_cast<size_t>(i)]) QelSlots_set(cl.slots.get(), static_cast<uint32_t>(i));
    return ERR_OK;
}

// The writes logged before the phone was given their items, settled by what
// the phone holds now: a place a write may have gone to that holds an item
// its snapshot row does not is where it landed, and the change logged for it
// names that place (the phone's item becomes the row); otherwise it never
// landed and its change goes. An empty place cannot tell, nor can a place
// that was empty and now holds another contact altogether (the phone's user
// may have added it there): the write is taken as not landed and is sent
// again, which at worst leaves a contact twice, never two people as one. A
// write that landed is that item from then on: an item there that no longer
// carries what was sent was edited on the phone since, which is a change of
// its own after the write's. A store that numbers its cards anew each time
// has no place to look at: its writes are taken as not landed, and a card
// the phone did take is new to the refresh.
int settlePending(Client &cl, LogTables &t, SentRS &sent, const std::vector<std::optional<std::string>> &items) {
    std::vector<PndRow> rows;
    if (t.pnd.All(&rows) != ERR_OK) return ERR_SYSTEM;
    NameRS nam(cl.db);
    if (!rows.empty() && !nam.Open(namesTable(cl))) return ERR_SYSTEM;
    std::vector<char> claimed(static_cast<size_t>(cl.capacity), 0);
    const bool vcard = isVcard(cl.dataType);
    for (const PndRow &p : rows) {
        std::string text;
        int known = vcard ? sent.Find(p.Id, &text) : 0;
        if (known < 0) return ERR_SYSTEM;
        int at = -1;
        for (int c : {static_cast<int>(strtol(p.EntryID.c_str(), nullptr, 10)), static_cast<int>(p.Alt)}) {
            if (cl.byLuid || at >= 0 || !inRange(cl, c)) continue;
            const size_t slot = static_cast<size_t>(c - cl.first);
            if (claimed[slot] || !items[slot]) continue;
            std::string snap;
            int f = t.snp.Find(c, &snap);
            if (f < 0) return ERR_SYSTEM;
            if (f == 1 && vcard && sameCard(*items[slot], snap)) continue;
            if (f == 0 && known == 1 && likeness(cl, text, false, *items[slot]).another(SYNCITEM_RELAXED)) continue;
            at = c;
        }
        if (at < 0) {
            if (t.pnd.Withdraw(p.Id) != ERR_OK) return ERR_SYSTEM;
            continue;
        }
        const size_t slot = static_cast<size_t>(at - cl.first);
        claimed[slot] = 1;
        Stdout_printf("QelSyncClt:\tWrite Logged as %lld Landed at %d\n", static_cast<long long>(p.Id), at);
        if (t.snp.Put(at, *items[slot], 1) != ERR_OK || t.pnd.Settle(p.Id, at) != ERR_OK) return ERR_SYSTEM;
        HeldNameRow name;
        if (known == 1 && nameWritten(cl, text, *items[slot], &name) && nam.Put(at, name.held, name.wrote) != ERR_OK)
            return ERR_SYSTEM;
        if (known == 1 && !likeness(cl, text, false, *items[slot]).carries()) {
            Stdout_printf("QelSyncClt:\tLanded at %d, Edited Since\n", at);
            if (t.mod.Add(at, SYNC_ACT_CHANGED, nullptr) != ERR_OK) return ERR_SYSTEM;
        }
    }
    return sent.Clear() == ERR_OK ? ERR_OK : ERR_SYSTEM;
}

// Whether the item now in slot is another than the one the log last saw
// there, which the phone's user deleted: the phone gives a new entry the
// first free place, and the index is all a phone's entry is known by. An
// entry that names another person (not the same by the exact rule, as the
// phone keeps both) and holds none of the numbers and addresses the last one
// held is that; so is any entry where the log's last word was a deletion
// (snap: none), whatever the engine has heard of it. A store that numbers
// its cards by LUID tells its cards apart itself.
bool replaces(const Client &cl, int slot, const std::string *snap, const std::string &item) {
    if (cl.byLuid || !isVcard(cl.dataType)) return false;
    if (!snap) return QelSlots_test(cl.lately.get(), static_cast<uint32_t>(slot)) == 1;
    return likeness(cl, *snap, true, item).another(SYNCITEM_EXACT);
}

int refresh(Client &cl, int used) {
    int r = takeFields(cl);
    if (r < 0) {
        Stdout_printf("QelSyncClt:\tUpdateChangeLog, GetExtInfo Failed\n");
        return r;
    }
    std::vector<std::optional<std::string>> items;
    r = collectItems(cl, used, items);
    if (r < 0) return r;
    step(cl, -1);

    LogTables t(cl);
    COLModRS &mod = t.mod;
    SnapshotRS &snp = t.snp;
    if (!t.open(cl)) return ERR_SYSTEM;
    if ((r = placeItems(cl, snp, items)) < 0) return r;
    QelDbTxn txn(cl.db);
    if (!txn.ok()) return ERR_SYSTEM;
    if (snp.SetAllChecked(0) != ERR_OK) return ERR_SYSTEM;
    SentRS sent(cl.db);
    if (!sent.Open(tableBase(cl) + "Snt")) return ERR_SYSTEM;
    if ((r = settlePending(cl, t, sent, items)) < 0) return r;
    if (!cl.byLuid && (r = markLatelyFreed(cl)) < 0) return r;
    const bool vcard = isVcard(cl.dataType);
    for (int i = 0; i < cl.capacity; ++i) {
        const auto &item = items[static_cast<size_t>(i)];
        if (!item) continue;
        const int index = i + cl.first;
        std::string snap;
        int f = snp.Find(index, &snap);
        if (f < 0) return ERR_SYSTEM;
        if (f == 1 && vcard && sameCard(*item, snap)) {
            if (snp.SetChecked(index, 1) != ERR_OK) return ERR_SYSTEM;
        } else if (f == 1 && vcard && cl.byLuid && sameCard(withoutLuid(*item), withoutLuid(snap))) {
            // The same card, now with the LUID the phone gave it.
            if (snp.Put(index, *item, 1) != ERR_OK) return ERR_SYSTEM;
        } else {
            const int action = replaces(cl, i, f == 1 ? &snap : nullptr, *item) ? static_cast<int>(QELRS_ACT_REPLACED)
                                                                                : static_cast<int>(SYNC_ACT_CHANGED);
            if (mod.Add(index, action, nullptr) != ERR_OK || snp.Put(index, *item, 1) != ERR_OK) return ERR_SYSTEM;
        }
        step(cl, -1);
    }
    items.clear();

    std::vector<int> gone;
    if (snp.Indexes(0, &gone) != ERR_OK) return ERR_SYSTEM;
    for (int index : gone)
        if (mod.Add(index, SYNC_ACT_HARD_DELETED, nullptr) != ERR_OK) return ERR_SYSTEM;
    if (snp.RemoveChecked(0) != ERR_OK) return ERR_SYSTEM;
    if ((r = keepHeldNames(cl, snp)) < 0) return r;

    if (mod.TrimToNewest(kLogKeep) != ERR_OK) return ERR_SYSTEM;
    return txn.commit() == ERR_OK ? ERR_OK : ERR_SYSTEM;
}

// The indexes whose newest change in the log is a deletion.
int markLatelyFreed(Client &cl) {
    cl.lately.reset(QelSlots_new(static_cast<uint32_t>(cl.capacity)));
    if (!cl.lately) return ERR_NOMEM;
    COLModRS mod(cl.db, QELRS_KEY);
    std::vector<ModRow> rows;
    if (!mod.OpenExisting(tableBase(cl) + "Mod") || mod.Newest(kLogKeep, &rows) != ERR_OK) return ERR_SYSTEM;
    std::vector<char> seen(static_cast<size_t>(cl.capacity), 0);
    for (const ModRow &row : rows) { // newest first
        const int idx = QelRs_index(row);
        if (!inRange(cl, idx) || seen[static_cast<size_t>(idx - cl.first)]) continue;
        seen[static_cast<size_t>(idx - cl.first)] = 1;
        if (row.Action == SYNC_ACT_HARD_DELETED) QelSlots_set(cl.lately.get(), static_cast<uint32_t>(idx - cl.first));
    }
    return ERR_OK;
}

// The place for a new item: the lowest free one, passing over places freed
// lately while any other is free; capacity when the store is full.
int64_t freePlace(Client &cl) {
    int64_t slot = QelSlots_firstFree(cl.slots.get());
    if (slot < 0 || slot >= cl.capacity || !cl.lately ||
        QelSlots_test(cl.lately.get(), static_cast<uint32_t>(slot)) != 1)
        return slot;
    for (int i = static_cast<int>(slot) + 1; i < cl.capacity; ++i)
        if (QelSlots_test(cl.slots.get(), static_cast<uint32_t>(i)) == 0 &&
            QelSlots_test(cl.lately.get(), static_cast<uint32_t>(i)) == 0)
            return i;
    return slot;
}

// ---- slots -------------------------------------------------------------------

void closeDb(Client &cl) { cl.db.close(); }

// The change-log identity: the local time the log was made.
std::string newDid() {
    char did[32];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(did, sizeof did, "%Y%m%dT%H%M%S00Z", &tmv);
    return did;
}

int opOpen(SyncClt *c) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    Stdout_printf("QelSyncClt:\tOpen\n");
    if (!cl->dataType[0]) return ERR_ARG;
    if (cl->open) {
        Stdout_printf("QelSyncClt:\tAlreay Opened\n");
        return ERR_OK;
    }
    const std::string path = GetPlugDbPath();
    Stdout_printf("QelSyncClt:\t%s%s;\n", kConnect, path.c_str());
    int fail = ERR_SYSTEM;
    auto failed = [&]() {
        cl->slots.reset();
        cl->lately.reset();
        cl->names.clear();
        closeDb(*cl);
        cl->open = false;
        ReportDamagedDb(cl->db);
        return fail;
    };
    if (OpenLogDb(cl->db, path, QELDB_CREATE) != ERR_OK) return failed();

    const std::string base = tableBase(*cl);
    const int typeCode = SyncClt_typeCode(cl->dataType);
    COLModRS mod(cl->db, QELRS_KEY);
    DidRS dids(cl->db);
    if (!mod.OpenExisting(base + "Mod")) {
        // A new change log and its new identity, together or not at all:
        // anchors given out before mean nothing now, and writes logged ahead
        // into the old log go with it (the new one counts from 1 again).
        QelDbTxn txn(cl->db);
        COLPndRS pnd(cl->db, QELRS_KEY);
        SentRS sent(cl->db);
        if (!txn.ok() || !mod.Open(base + "Mod", QELRS_MOD_CREATE) || !pnd.Open(base + "Pnd", QELRS_PND_CREATE, mod) ||
            pnd.Clear() != ERR_OK || !sent.Open(base + "Snt") || sent.Clear() != ERR_OK) {
            Stdout_printf("QelSyncPlug:\tModify Table Create Failed\n");
            return failed();
        }
        if (dids.Store(cl->dev.sn, typeCode, newDid()) != ERR_OK || txn.commit() != ERR_OK) {
            Stdout_printf("QelSyncPlug:\tStore DID Failed\n");
            return failed();
        }
    } else if (dids.Find(cl->dev.sn, typeCode, nullptr) != 1) {
        // A log whose identity is lost cannot vouch for its anchors either.
        if (dids.Store(cl->dev.sn, typeCode, newDid()) != ERR_OK) {
            Stdout_printf("QelSyncPlug:\tStore DID Failed\n");
            return failed();
        }
    }
    SnapshotRS snp(cl->db);
    if (!snp.Open(base + "Snp")) {
        Stdout_printf("QelSyncPlug:\tSnapShot Table Create Failed\n");
        return failed();
    }
    int capacity = -1, used = -1, first = -1, last = -1;
    int r = MsRecItf_getRowInfo(cl->store, nullptr, &capacity, &used, &first, &last);
    if (r < 0 || capacity < 0 || (capacity > 0 && first < 0)) {
        Stdout_printf("QelSyncPlug:\tGetRowInfo Failed\n");
        if (r < 0) fail = r;
        return failed();
    }
    cl->capacity = capacity;
    cl->first = first < 0 ? 0 : first;
    cl->slots.reset(QelSlots_new(static_cast<uint32_t>(capacity)));
    if (!cl->slots) {
        Stdout_printf("QelSyncPlug:\tInit Slots Failed\n");
        return failed();
    }
    if (cl->progress) cl->progress(cl->progressUser, used);
    r = refresh(*cl, used);
    if (r < 0) {
        Stdout_printf("QelSyncPlug:\tUpdate ChangeLog Failed, RetCode %d\n", r);
        fail = r;
        return failed();
    }
    r = markLatelyFreed(*cl);
    if (r < 0) {
        fail = r;
        return failed();
    }
    cl->open = cl->db.isOpen();
    return ERR_OK;
}

int opClose(SyncClt *c) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    if (cl->open) {
        if (cl->itemsOut) {
            SnapshotRS snp(cl->db);
            std::vector<int> idx;
            if (snp.Open(tableBase(*cl) + "Snp") && snp.Indexes(-1, &idx) == ERR_OK) {
                for (int index : idx) {
                    int i = storeIndex(*cl, index) - cl->first;
                    if (i < 0 || i >= cl->capacity) {
                        if (cl->byLuid) continue;
                        break;
                    }
                    std::string text;
                    if (cl->itemsOut[i] && snp.Find(index, &text) == 1) putText(cl->itemsOut[i], text);
                }
            }
        }
        cl->slots.reset();
        cl->lately.reset();
        cl->names.clear();
    }
    closeDb(*cl);
    cl->progress = nullptr;
    cl->progressUser = nullptr;
    memset(cl->dataType, 0, sizeof cl->dataType);
    cl->open = false;
    return ERR_OK;
}

int opSetDataType(SyncClt *c, const char *typeName) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    cl->fieldRows.clear();
    cl->fields = VcfFieldList{};
    if (!isVcard(typeName)) return ERR_NOTSUPP;
    takeFields(*cl);
    memset(cl->dataType, 0, sizeof cl->dataType);
    strncpy(cl->dataType, typeName, sizeof cl->dataType - 1);
    return ERR_OK;
}

int opSetAnchorType(SyncClt *c, int type) {
    if (!clientOf(c)) return ERR_BADTAG;
    return type == SYNC_ANCH_CC ? ERR_OK : ERR_NOTSUPP;
}

int opGetInfoLog(SyncClt *c, SyncInfoLog *info) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    int capacity = -1, used = -1;
    int r = MsRecItf_getRowInfo(cl->store, nullptr, &capacity, &used, nullptr, nullptr);
    if (r < 0) return r;
    if (info) {
        info->maxRecords = capacity;
        info->usedRecords = used;
        info->anchorTypes = SYNC_ANCH_CC;
    }
    return ERR_OK;
}

int opGetChangeLog(SyncClt *c, const char *since, StrBuf *sn, StrBuf *did, int *maxRecords, int *usedRecords,
                   int *complete, AbsFile *sink) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    // An anchor this log never gave out (negative, beyond any Id, or text
    // that only starts with digits) is refused, never read as a number.
    long long sinceId = 0;
    int r = SyncClt_anchorParse(since, &sinceId);
    if (r < 0) {
        Stdout_printf("QelSyncClt: anchor %.40s cannot be read\n", since);
        return r;
    }
    int capacity = -1, used = -1;
    r = MsRecItf_getRowInfo(cl->store, nullptr, &capacity, &used, nullptr, nullptr);
    if (r < 0) return r;
    if (maxRecords) *maxRecords = capacity;
    if (usedRecords) *usedRecords = used;
    auto dbErr = [&]() {
        Stdout_printf("LoadChangeLog Failed: DBErr\n");
        ReportDamagedDb(cl->db);
        return ERR_SYSTEM;
    };
    setText(sn, cl->dev.sn);
    std::string didText;
    DidRS dids(cl->db);
    if (dids.Find(cl->dev.sn, SyncClt_typeCode(cl->dataType), &didText) != 1) return dbErr();
    setText(did, didText);

    COLModRS mod(cl->db, QELRS_KEY);
    std::vector<ModRow> rows;
    if (!mod.OpenExisting(tableBase(*cl) + "Mod") || mod.Newest(kLogKeep, &rows) != ERR_OK) return dbErr();
    int whole = 0;
    if (rows.empty())
        whole = sinceId == 0;
    else if (rows.front().Id < sinceId)
        whole = 0;
    else
        whole = rows.back().Id <= sinceId + 1;
    // An anchor above every Id: a power cut took rows this log gave out.
    // Those Ids are not given again, and what they told is compared anew.
    if ((rows.empty() ? 0 : rows.front().Id) < sinceId && mod.ContinueAbove(sinceId) != ERR_OK) return dbErr();
    // A log that no longer reaches back still hands out the changes it kept:
    // a full comparison takes them as known changes of the phone.
    if (sink) {
        AbsFile_seek(sink, 0, ABSFILE_SEEK_SET);
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            if (it->Id <= sinceId) continue;
            const std::string anchor = std::to_string(static_cast<long long>(it->Id));
            const std::string uid = std::to_string(QelRs_index(*it));
            auto put = [&](int action) {
                SyncChangeRec rec;
                SyncChangeRec_set(&rec, action, anchor.c_str(), uid.c_str());
                return AbsFile_write(sink, &rec, sizeof rec) == static_cast<int>(sizeof rec);
            };
            // Both under one anchor: the engine keeps every record of an
            // item's newest anchor, in order.
            bool ok = it->Action == QELRS_ACT_REPLACED ? put(SYNC_ACT_HARD_DELETED) && put(SYNC_ACT_CHANGED)
                                                       : put(it->Action);
            if (!ok) return ERR_NOMEM;
        }
        AbsFile_seek(sink, 0, ABSFILE_SEEK_SET);
    }
    if (complete) *complete = whole;
    return ERR_OK;
}

int currentAnchor(Client &cl, std::string *anchor) {
    COLModRS mod(cl.db, QELRS_KEY);
    int64_t id = 0;
    if (!mod.OpenExisting(tableBase(cl) + "Mod") || mod.MaxId(&id) != ERR_OK) return ERR_SYSTEM;
    *anchor = anchorText(id);
    return ERR_OK;
}

int opGetAnchor(SyncClt *c, StrBuf *anchor) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    std::string text;
    // The engine stores what it is given: the rows it covers are on the
    // disk first, so that no anchor outlives the rows it names.
    if (cl->db.syncCommits() != ERR_OK || currentAnchor(*cl, &text) != ERR_OK) return ERR_SYSTEM;
    setText(anchor, text);
    return ERR_OK;
}

int opGetDevInfo(SyncClt *c, SyncDevInfo *info) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    if (info) *info = cl->dev;
    return ERR_OK;
}

int opList(SyncClt *c, StrBuf *uid, AbsFile *item, int first) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    if (first == 1) cl->listPos = 0;
    if (!cl->slots) return 0;
    int slot = cl->listPos;
    while (slot < cl->capacity && QelSlots_test(cl->slots.get(), static_cast<uint32_t>(slot)) != 1) ++slot;
    if (slot >= cl->capacity) {
        cl->listPos = slot;
        return 0;
    }
    cl->listPos = slot + 1;
    const int index = slot + cl->first;
    setText(uid, std::to_string(index));
    SnapshotRS snp(cl->db);
    std::string text;
    if (!snp.Open(tableBase(*cl) + "Snp") || snp.Find(index, &text) != 1) return ERR_SYSTEM;
    if (item && putText(item, shownItem(*cl, index, text)) < 0) return ERR_SYSTEM;
    return 1;
}

int opClear(SyncClt *c) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    if (!(cl->opBits & MSOP_DELALL) || !cl->store->delAll) return ERR_NOTSUPP;
    int r = MsRecItf_delAll(cl->store);
    if (r < 0) return r;
    for (int i = 0; cl->slots && i < cl->capacity; ++i) QelSlots_clear(cl->slots.get(), static_cast<uint32_t>(i));
    cl->storeAt.assign(cl->storeAt.size(), -1);
    LogTables t(*cl);
    NameRS nam(cl->db);
    if (!t.open(*cl) || !nam.Open(namesTable(*cl))) return ERR_SYSTEM;
    QelDbTxn txn(cl->db);
    std::vector<int> idx;
    if (!txn.ok() || t.snp.Indexes(-1, &idx) != ERR_OK) return ERR_SYSTEM;
    for (int index : idx)
        if (t.mod.Add(index, SYNC_ACT_HARD_DELETED, nullptr) != ERR_OK) return ERR_SYSTEM;
    if (t.snp.RemoveChecked(-1) != ERR_OK || nam.Clear() != ERR_OK || txn.commit() != ERR_OK) return ERR_SYSTEM;
    cl->names.clear();
    return ERR_OK;
}

int opRead(SyncClt *c, const char *uid, AbsFile *item) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    int index = 0;
    if (!parseIndex(uid, &index) || !inRange(*cl, index)) return ERR_ARG;
    SnapshotRS snp(cl->db);
    std::string text;
    if (!snp.Open(tableBase(*cl) + "Snp")) return ERR_SYSTEM;
    int r = snp.Find(index, &text);
    if (r < 0) return ERR_SYSTEM;
    if (r == 0) return ERR_ARG;
    text = shownItem(*cl, index, text);
    if (!item || putText(item, text) < 0) return ERR_ARG;
    Stdout_printf("QelSyncClt:\tRead %d\n%s\n", index, text.c_str());
    return ERR_OK;
}

// Records a change at index with its snapshot row (the text now held, or
// none after a deletion) and the name fields written there (name: none) in
// one transaction; the change's Id becomes the new anchor. A write logged
// ahead (pending) has its change already: it is settled at index instead.
int recordChange(Client &cl, int index, int action, const std::string *text, StrBuf *newAnchor, int64_t pending = 0,
                 const HeldNameRow *name = nullptr) {
    LogTables t(cl);
    NameRS nam(cl.db);
    if (!t.open(cl) || !nam.Open(namesTable(cl))) return ERR_SYSTEM;
    QelDbTxn txn(cl.db);
    if (!txn.ok()) return ERR_SYSTEM;
    int snap = text ? t.snp.Put(index, *text, 1) : t.snp.Remove(index);
    int named = name ? nam.Put(index, name->held, name->wrote) : nam.Remove(index);
    int64_t id = pending;
    int logged = pending ? t.pnd.Settle(pending, index) : t.mod.Add(index, action, &id);
    if (snap < 0 || named < 0 || logged != ERR_OK || txn.commit() != ERR_OK) return ERR_SYSTEM;
    if (name)
        cl.names[index] = *name;
    else
        cl.names.erase(index);
    setText(newAnchor, anchorText(id));
    return ERR_OK;
}

// Records what the phone now holds at index, and the name fields sent there
// when the phone keeps them as one text.
int recordStored(Client &cl, int index, const std::string &sent, const std::string &text, StrBuf *newAnchor,
                 int64_t pending) {
    HeldNameRow name;
    const bool named = nameWritten(cl, sent, text, &name);
    int r = recordChange(cl, index, SYNC_ACT_CHANGED, &text, newAnchor, pending, named ? &name : nullptr);
    if (r == ERR_OK) QelSlots_set(cl.slots.get(), static_cast<uint32_t>(index - cl.first));
    return r;
}

// Logs a write before the phone is given its item (text), with the places
// it may take (idx, the one asked for, and alt): a host killed after the
// phone took it, before the write returned, leaves its change in the log for
// the next refresh to settle where the item is, rather than an item nobody
// logged; what it sent tells that refresh whether the item was edited there
// since. *pending: the change's Id; 0 for a store that numbers its cards
// anew, whose places are not known ahead.
int logAhead(Client &cl, int idx, int alt, const std::string &text, int64_t *pending) {
    *pending = 0;
    if (cl.byLuid) return ERR_OK;
    LogTables t(cl);
    SentRS sent(cl.db);
    if (!t.open(cl) || !sent.Open(tableBase(cl) + "Snt")) return ERR_SYSTEM;
    // Outlives the host being killed once the phone has the item; a power
    // cut that takes it leaves the item to the next refresh, and the
    // engine's record of what it sent (on the disk before the write) finds
    // it there: no disk sync per write.
    QelDbTxn txn(cl.db);
    int64_t id = 0;
    if (!txn.ok() || t.pnd.LogAhead(idx, alt, &id) != ERR_OK || sent.Put(id, text) != ERR_OK ||
        txn.commit() != ERR_OK)
        return ERR_SYSTEM;
    *pending = id;
    return ERR_OK;
}

// A write that ends before the phone was given the whole item, or in an
// answer from the phone (a refusal, an item it cannot show), withdraws what
// it logged ahead; a link lost once the item was given (given: the phone may
// or may not have taken it) leaves that for the next refresh to settle.
// Should the withdrawal fail, that refresh settles it as well.
int failAhead(Client &cl, int64_t pending, int rc, bool given = true) {
    if (!pending || (given && NetUtil_isFaultErr(rc))) return rc;
    LogTables t(cl);
    QelDbTxn txn(cl.db);
    if (t.open(cl) && txn.ok() && t.pnd.Withdraw(pending) == ERR_OK) txn.commit();
    return rc;
}

int doRemove(Client &cl, int index, StrBuf *newAnchor);
int doInsert(Client &cl, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor);

// Replaces the item at index through the store's replace operation.
int doWrite(Client &cl, int index, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid) {
    const int at = storeIndex(cl, index);
    if (at < 0) return ERR_NOITEM;
    std::string text;
    int r = outgoingText(cl, item, &text);
    if (r < 0) return r;
    int64_t pending = 0;
    if (logAhead(cl, index, -1, text, &pending) < 0) return ERR_SYSTEM;
    r = MsRecItf_writeBeg(cl.store, nullptr, at, 0);
    if (r >= 0) r = sendPieces(cl, text);
    if (r < 0) return failAhead(cl, pending, r, false);
    int reported = at;
    r = MsRecItf_writeEnd(cl.store, &reported);
    if (r < 0) return failAhead(cl, pending, r);
    // A store that does not tell the index kept the one it was given.
    if (reported < 0) reported = at;
    if (!inRange(cl, reported)) {
        Stdout_printf("QelSyncClt:\tWrite Stored at %d, Out of Range\n", reported);
        return failAhead(cl, pending, ERR_RANGE);
    }
    // The phone has stored it: when it cannot be read back, what was sent
    // stands for it rather than leaving a stored item unrecorded.
    std::string stored;
    if (readBack(cl, reported, &stored) != 1) stored = text;
    if (stored.empty()) return failAhead(cl, pending, ERR_NOREADBACK);
    const int mine = cl.byLuid ? index : reported;
    r = recordStored(cl, mine, text, stored, newAnchor, pending);
    if (r < 0) return r;
    setStoreIndex(cl, mine, reported);
    setText(newUid, std::to_string(mine));
    return ERR_OK;
}

int doInsert(Client &cl, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor) {
    setText(newUid, "");
    int64_t slot = freePlace(cl);
    if (slot < 0) return static_cast<int>(slot);
    if (slot >= cl.capacity) return ERR_REFUSED;
    const int guess = static_cast<int>(slot) + cl.first;
    if (!(cl.opBits & MSOP_INSERT)) {
        if (cl.opBits & MSOP_WRITE) return doWrite(cl, guess, item, newAnchor, newUid);
        Stdout_printf("QelSyncClt:\tInsert Not Supported. Operation Supported: %d\n", cl.opBits);
        return ERR_NOTSUPP;
    }
    std::string text;
    int r = outgoingText(cl, item, &text);
    if (r < 0) return r;
    const int at = storeIndex(cl, guess);
    // A phone that chooses the place itself writes a new entry to its first
    // free one; a store that takes the place asked for puts it at at.
    const int64_t lowest = QelSlots_firstFree(cl.slots.get());
    const int alt =
        lowest >= 0 && lowest < cl.capacity && lowest + cl.first != at ? static_cast<int>(lowest) + cl.first : -1;
    int64_t pending = 0;
    if (logAhead(cl, at, alt, text, &pending) < 0) return ERR_SYSTEM;
    r = MsRecItf_writeBeg(cl.store, nullptr, at, 1);
    if (r >= 0) r = sendPieces(cl, text);
    if (r < 0) return failAhead(cl, pending, r, false);
    int reported = -1;
    r = MsRecItf_writeEnd(cl.store, &reported);
    if (r < 0) return failAhead(cl, pending, r);
    // The phone chose the place: the item is paired with the index the phone
    // reports, not with the place guessed before the write (a store numbered
    // by LUID: the client's own place stands, the store's index is noted). A
    // store that does not tell must show the item at the guessed place.
    const bool told = reported >= 0;
    const int where = told ? reported : at;
    const int index = cl.byLuid ? guess : where;
    if (!inRange(cl, where)) {
        Stdout_printf("QelSyncClt:\tInsert Stored at %d, Out of Range\n", where);
        return failAhead(cl, pending, ERR_RANGE);
    }
    std::string stored;
    r = readBack(cl, where, &stored);
    if (r != 1) {
        if (!told) {
            Stdout_printf("QelSyncClt:\tInsert Not Found at %d, RetCode %d\n", where, r);
            return failAhead(cl, pending, r < 0 ? r : ERR_NOREADBACK);
        }
        stored = text;
    }
    if (stored.empty()) return failAhead(cl, pending, ERR_NOREADBACK);
    r = recordStored(cl, index, text, stored, newAnchor, pending);
    if (r < 0) return r;
    setStoreIndex(cl, index, where);
    setText(newUid, std::to_string(index));
    return ERR_OK;
}

int doRemove(Client &cl, int index, StrBuf *newAnchor) {
    if (QelSlots_test(cl.slots.get(), static_cast<uint32_t>(index - cl.first)) != 1) {
        std::string anchor;
        if (currentAnchor(cl, &anchor) == ERR_OK) setText(newAnchor, anchor);
        return ERR_OK;
    }
    const int at = storeIndex(cl, index);
    if (at < 0) return ERR_NOITEM;
    int r = MsRecItf_del(cl.store, nullptr, at);
    if (r < 0) return r;
    setStoreIndex(cl, index, -1);
    QelSlots_clear(cl.slots.get(), static_cast<uint32_t>(index - cl.first));
    return recordChange(cl, index, SYNC_ACT_HARD_DELETED, nullptr, newAnchor);
}

int opWrite(SyncClt *c, const char *uid, int maxCc, AbsFile *item, StrBuf *newAnchor, StrBuf *newUid) {
    (void)maxCc;
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    int index = 0;
    if (!parseIndex(uid, &index) || !inRange(*cl, index) || !cl->slots) return ERR_ARG;
    if (cl->opBits & MSOP_WRITE) {
        setText(newUid, uid);
        return doWrite(*cl, index, item, newAnchor, newUid);
    }
    if (cl->opBits & MSOP_INSERT) {
        // A store that only adds: the new version goes in first and the old
        // one goes after, so a link lost in between leaves both rather than
        // neither. Only a full store has to make room first.
        if (QelSlots_firstFree(cl->slots.get()) < cl->capacity) {
            int r = doInsert(*cl, item, newUid, newAnchor);
            if (r < 0) return r;
            if (newUid && strcmp(StrBuf_buf(newUid), uid) == 0)
                return ERR_OK; // the phone put it in the old place after all
            StrBuf *keep = StrBuf_new(SYNC_TEXT_SIZE);
            if (!keep) return ERR_NOMEM;
            r = doRemove(*cl, index, keep);
            if (r >= 0) setText(newAnchor, StrBuf_buf(keep));
            StrBuf_delete(keep);
            return r;
        }
        int r = doRemove(*cl, index, newAnchor);
        return r < 0 ? r : doInsert(*cl, item, newUid, newAnchor);
    }
    Stdout_printf("QelSyncClt:\tWrite Not Supported, Operation Supported : %d", cl->opBits);
    return ERR_NOTSUPP;
}

int opRemove(SyncClt *c, const char *uid, int maxCc, StrBuf *newAnchor) {
    (void)maxCc;
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    int index = 0;
    if (!parseIndex(uid, &index) || !inRange(*cl, index) || !cl->slots) return ERR_ARG;
    return doRemove(*cl, index, newAnchor);
}

int opInsert(SyncClt *c, AbsFile *item, StrBuf *newUid, StrBuf *newAnchor) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->slots) return ERR_NOTOPEN;
    return doInsert(*cl, item, newUid, newAnchor);
}

int opSetProgress(SyncClt *c, void *user, SyncProgressFn cb) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    cl->progress = cb;
    cl->progressUser = user;
    return ERR_OK;
}

int opGetFieldInfo(SyncClt *c, VcfFieldList **list) {
    Client *cl = clientOf(c);
    if (!cl) return ERR_BADTAG;
    if (!cl->dataType[0]) return ERR_NOTOPEN;
    if (!isVcard(cl->dataType)) return ERR_NOTIMPL;
    if (list) *list = &cl->fields;
    return ERR_OK;
}

} // namespace

void QelSyncClt_normSerial(const char *sn, char out[SYNC_TEXT_SIZE]) {
    memset(out, 0, SYNC_TEXT_SIZE);
    if (!sn) return;
    const size_t n = strnlen(sn, SYNC_TEXT_SIZE - 1);
    auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const char ch = sn[i];
        if (blank(ch) || ch == '-') {
            size_t j = i + 1;
            while (j < n && blank(sn[j])) ++j;
            if (j < n) {
                i = j;
                continue;
            }
        }
        out[o++] = ch;
        ++i;
    }
}

SyncClt *QelSyncClt_new(MsRecItf *store, const SyncDevInfo *dev) {
    if (!store || !dev) {
        Stdout_printf("QelSyncPlug:\tQelSyncClt_new: Wrong Parameters\n");
        return nullptr;
    }
    if (!CreateDB(GetPlugDbPath())) return nullptr;
    std::unique_ptr<Client> cl(new (std::nothrow) Client);
    if (!cl) return nullptr;
    int bits = 0;
    // The client lists the phone at open and reads an item back after
    // writing it; a store that can do neither cannot serve.
    if (MsRecItf_getOpSupp(store, &bits) < 0 || !(bits & (MSOP_READ | MSOP_LIST))) return nullptr;
    cl->opBits = bits;
    cl->store = store;
    cl->dev = *dev;
    cl->dev.manufacture[SYNC_TEXT_SIZE - 1] = '\0';
    cl->dev.model[SYNC_TEXT_SIZE - 1] = '\0';
    QelSyncClt_normSerial(dev->sn, cl->dev.sn);

    SyncClt &itf = cl->itf;
    itf.impl = cl.get();
    itf.open = opOpen;
    itf.close = opClose;
    itf.setDataType = opSetDataType;
    itf.setAnchorType = opSetAnchorType;
    itf.getInfoLog = opGetInfoLog;
    itf.getChangeLog = opGetChangeLog;
    itf.getAnchor = opGetAnchor;
    itf.getDevInfo = opGetDevInfo;
    itf.list = opList;
    itf.clear = opClear;
    itf.read = opRead;
    itf.write = opWrite;
    itf.remove = opRemove;
    itf.insert = opInsert;
    itf.setProgressCallback = opSetProgress;
    itf.getFieldInfo = opGetFieldInfo;
    itf.setNullItemTemplate = nullptr;
    itf.chooseFolders = nullptr;
    Client *raw = cl.release();
    Stdout_printf("QelSyncClt_new:\t Itf : %p\tImplementer :%p\n", static_cast<void *>(&raw->itf),
                  static_cast<void *>(raw));
    return &raw->itf;
}

int QelSyncClt_setParam(SyncClt *clt, const QelSyncCltParam *param) {
    Client *cl = clientOf(clt);
    if (!cl) return ERR_BADTAG;
    if (!param) return ERR_ARG;
    cl->itemsIn = param->itemsIn;
    cl->itemsOut = param->itemsOut;
    return ERR_OK;
}

void QelSyncClt_delete(SyncClt *clt) {
    Client *cl = clientOf(clt);
    if (!cl) return;
    const std::string path = cl->db.path().empty() ? GetPlugDbPath() : cl->db.path();
    cl->db.close();
    cl->magic = 0;
    delete cl;
    CompactDB(path);
}
