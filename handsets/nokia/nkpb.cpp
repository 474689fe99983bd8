// The Nokia plug-ins' phonebook (12), contacts (13) and caller groups (14) in
// the block's records: vCards to and from NokiaCore's memory entries and
// caller-group bitmaps, and the walks over a memory. Stands on nkutil.h and the vCard reader.
#include "handsets/nokia/nkpb.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "base/absfile.h"
#include "base/membuf.h"
#include "base/stdout.h"
#include "base/vcardaddr.h"
#include "base/vcardname.h"
#include "msoth/kit/storekit.h"
#include "msoth/vcard.h"

namespace {

// RETRIES is the number of retries of a format error within one walk step. VALUE sizes the vCard
// value buffers, one byte of which is kept for the terminator. TEXT_UNITS and GROUP_UNITS are the
// UCS-2 limits for entry texts and group names, and GROUP_NAME is the UTF-8 byte limit for a group
// name.
enum { RETRIES = 3, VALUE = 2048, TEXT_UNITS = 201, GROUP_NAME = 32, GROUP_UNITS = 129 };

// A walk over one memory from used entry to used entry: with getNextMemory
// where NokiaCore answers it, else location by location.
struct Walk {
    // The walk is inactive before walkStart, once it has ended, and from the start when the memory
    // has no used entries.
    bool active = false;
    int memType = 0;
    // The cursor is the last location reached, 0 before the first step.
    int cursor = 0;
    // used and capacity are taken once, at walkStart. listed counts the entries returned so far,
    // and the location-by-location walk stops when it reaches used.
    int used = 0, capacity = 0, listed = 0;
};

} // namespace

// One state serves the phonebook, contacts and caller groups of a connection. All of them share a
// single entry buffer, so each operation overwrites whatever the previous one left there.
struct NkPbState {
    // Set on the first answer to getNextMemory and kept for every later walk on this connection.
    int nextMode = 0; // 1 getNextMemory answers, -1 it does not, 0 not known yet
    Walk pbWalk, cardWalk;
    NkMemEntry entry;
    // The vCard being read (phonebook and groups) and written.
    std::string pbRead, grpRead;
    // The read position within pbRead and grpRead. pbHave and grpHave mark a text ready to read.
    size_t pbPos = 0, grpPos = 0;
    bool pbHave = false, grpHave = false;
    std::string pbWrite, grpWrite;
    bool pbWriting = false, grpWriting = false;
    // The locations given to writeBeg, applied at writeEnd.
    int pbWriteLoc = 0, cardWriteLoc = 0;
    // Contacts go through temporary files rather than strings: rcardtemp.tmp for reading and
    // tcardtemp.tmp for writing.
    NkTmp cardRead{"rcardtemp.tmp", nullptr}, cardWrite{"tcardtemp.tmp", nullptr};
    // The last group number the group listing returned.
    int grpCursor = 0;
};

namespace {

// Gives null when there is no plug state or no phonebook state. Every entry point below turns that
// into ERR_NOTOPEN.
NkPbState *pbOf(MsRecItf *itf, NkPlugState **st) {
    *st = NkUtil_stateOf(itf);
    return *st ? (*st)->pb : nullptr;
}

// ---- field lists --------------------------------------------------------

struct Row {
    // One field row: the vCard field type, its parameters, the first two maximum lengths and the
    // value copied into max[8].
    int type, params, len0, len1, last;
};
// Lists are tried in order and the first one whose product codes, family and storage all match
// wins. A null code list, a null family or storage 0 matches anything.
struct FieldList {
    const char *const *codes; // product codes, or null
    const char *family;       // or null
    int storage;              // 0 any
    const Row *rows;
    int count;
};

// Expands to a row array followed by its element count, filling the last two FieldList fields.
#define LIST(r) r, (int)(sizeof r / sizeof r[0])

const Row kCard7110[] = {{3, 0, 50, 0, 1},     {6, 0x40, 60, 0, 0},  {8, 0x40, 60, 60, 0},
                         {5, 0x840, 48, 0, 0}, {5, 0x801, 48, 0, 0}, {5, 0x802, 48, 0, 0},
                         {5, 0x140, 48, 0, 0}, {5, 0x440, 48, 0, 0}, {61, 0, 10, 0, 1}};
const Row kCard6510[] = {{3, 0, 50, 0, 0},     {6, 0x40, 60, 0, 0},  {8, 0x40, 60, 60, 0}, {12, 0, 60, 0, 0},
                         {5, 0x840, 48, 0, 0}, {5, 0x801, 48, 0, 0}, {5, 0x802, 48, 0, 0}, {5, 0x140, 48, 0, 0},
                         {5, 0x440, 48, 0, 0}, {61, 0, 10, 0, 1}};
const Row kCardOther[] = {{3, 0, 20, 0, 0}, {5, 0x840, 30, 0, 0}, {61, 0, 10, 0, 1}};
// The final list has no conditions, so the search in extInfo always stops at it at the latest.
// Families 6510 and 6230 share one row array.
const FieldList kCardLists[] = {
    {nullptr, "7110", 0, LIST(kCard7110)},
    {nullptr, "6510", 0, LIST(kCard6510)},
    {nullptr, "6230", 0, LIST(kCard6510)},
    {nullptr, nullptr, 0, LIST(kCardOther)},
};

const char *const kNse5[] = {"NSE-5", nullptr};
const Row kGrpNse5[] = {{3, 0, 50, 0, 1}, {61, 0, 10, 0, 0}};
const Row kGrpOther[] = {{3, 0, 10, 0, 1}, {61, 0, 10, 0, 0}};
// NSE-5 gets a longer name field than every other model.
const FieldList kGrpLists[] = {{kNse5, nullptr, 0, LIST(kGrpNse5)}, {nullptr, nullptr, 0, LIST(kGrpOther)}};

const char *const kNse89[] = {"NSE-8", "NSE-9", nullptr};
const char *const kNhm5[] = {"NHM-5", nullptr};
const char *const kNse1[] = {"NSE-1", nullptr};
const char *const kNsm5[] = {"NSM-5", nullptr};
const char *const kNhl4j[] = {"NHL-4J", nullptr};
const char *const kNsm2[] = {"NSM-2", nullptr};
const Row kPbNse89[] = {{3, 0, 16, 0, 1}, {5, 0x880, 30, 0, 0}};
const Row kPbNhm5[] = {{3, 0, 13, 0, 0}, {5, 0x880, 20, 0, 1}};
const Row kPbNse1[] = {{3, 0, 12, 0, 1}, {5, 0x880, 30, 0, 0}};
const Row kPbNsm5[] = {{3, 0, 18, 0, 1}, {5, 0x880, 30, 0, 0}, {61, 0, 10, 0, 1}};
const Row kPbNhl4j[] = {{3, 0, 10, 0, 1}, {5, 0x880, 20, 0, 0}, {61, 0, 10, 0, 1}};
const Row kPbNse5[] = {{3, 0, 14, 0, 0}, {5, 0x880, 48, 0, 0}, {61, 0, 50, 0, 1}};
const Row kPbNsm2Sim[] = {{3, 0, 12, 0, 1}, {5, 0x880, 30, 0, 0}, {61, 0, 10, 0, 1}};
const Row kPbOther[] = {{3, 0, 20, 0, 1}, {5, 0x880, 30, 0, 0}, {61, 0, 10, 0, 1}};
// The NSM-2 list applies only while the phonebook's work storage is 1. Otherwise NSM-2 falls
// through to the last, unconditional list.
const FieldList kPbLists[] = {
    {kNse89, nullptr, 0, LIST(kPbNse89)}, {kNhm5, nullptr, 0, LIST(kPbNhm5)},
    {kNse1, nullptr, 0, LIST(kPbNse1)},   {kNsm5, nullptr, 0, LIST(kPbNsm5)},
    {kNhl4j, nullptr, 0, LIST(kPbNhl4j)}, {kNse5, nullptr, 0, LIST(kPbNse5)},
    {kNsm2, nullptr, 1, LIST(kPbNsm2Sim)}, {nullptr, nullptr, 0, LIST(kPbOther)},
};

// The rows as the host reads them, built once per list.
struct Built {
    // Room for 12 rows. The longest list here has 10.
    VcfFieldInfo rows[12];
};

// Finds the first matching list, then gives the host a pointer to rows built once per row array
// and kept in static storage, so the pointer stays valid after the call returns. Null out gives
// ERR_ARG.
int extInfo(NkPlugState *st, const FieldList *lists, int storage, void *out) {
    if (!out) return ERR_ARG;
    const FieldList *l = lists;
    for (;; l++) {
        bool code = !l->codes || NkUtil_codeIn(st->block, l->codes);
        bool family = !l->family || strcmp(st->block->family, l->family) == 0;
        bool stor = !l->storage || l->storage == storage;
        if (code && family && stor) break;
    }
    // One row store per list: the host keeps the pointer.
    static Built built[16];
    static const Row *builtFor[16];
    int slot = 0;
    while (slot < 15 && builtFor[slot] && builtFor[slot] != l->rows) slot++;
    if (!builtFor[slot]) {
        for (int i = 0; i < l->count; i++) {
            VcfFieldInfo &f = built[slot].rows[i];
            memset(&f, 0, sizeof f);
            f.type = l->rows[i].type;
            f.params = l->rows[i].params;
            f.max[0] = l->rows[i].len0;
            f.max[1] = l->rows[i].len1;
            // Each row's last value goes into max[8]. The other max entries stay zero from the
            // memset.
            f.max[8] = l->rows[i].last;
        }
        builtFor[slot] = l->rows;
    }
    MsExtInfo *info = static_cast<MsExtInfo *>(out);
    memset(info, 0, sizeof *info);
    info->fields.rows = built[slot].rows;
    info->fields.count = l->count;
    info->flag = 1;
    return 0;
}

// ---- vCards and entries -------------------------------------------------

std::string escapeName(const char *text) {
    std::string out;
    // Puts a backslash before every ';' and '\\', so "Smith;Jo" becomes "Smith\;Jo" and the name
    // is not split at the semicolon.
    for (const char *p = text; *p; p++) {
        if (*p == ';' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// The entry's sub-entries as vCard properties.
int addSubs(Vcard *vc, const NkMemEntry *e) {
    // Maps each telephone sub-entry type to its vCard TEL flags. The general number carries none.
    static const struct {
        int sub, flags;
    } kTel[] = {{NK_PBK_GENERAL, 0}, {NK_PBK_MOBILE, VCARD_CELL}, {NK_PBK_WORK, VCARD_WORK},
                {NK_PBK_FAX, VCARD_FAX}, {NK_PBK_HOME, VCARD_HOME}};
    int r = 0;
    // Three UTF-8 bytes for each text unit, plus the terminator.
    char text[NK_MEM_TEXT * 3 + 1];
    // Stops at the first failed add, at the entry's count, or at NK_MEM_SUBENTRIES, whichever
    // comes first.
    for (int i = 0; r >= 0 && i < e->count && i < NK_MEM_SUBENTRIES; i++) {
        const NkMemSub &s = e->entries[i];
        NkUtil_toUtf8(s.text, text, sizeof text);
        bool tel = false;
        for (const auto &t : kTel)
            if (t.sub == s.type) {
                r = Vcard_addTel(vc, t.flags, text);
                tel = true;
            }
        if (tel) continue;
        switch (s.type) {
        case NK_PBK_NOTE: r = Vcard_addNote(vc, text); break;
        case NK_PBK_POSTAL: {
            VcardAddr a;
            VcardAddr_clear(&a);
            // The whole postal text goes into the address's P.O. box part. No other address part
            // is filled.
            NkUtil_toUtf8(s.text, a.pobox, sizeof a.pobox);
            r = Vcard_addAddr(vc, 0, &a);
            break;
        }
        case NK_PBK_EMAIL: r = Vcard_addMail(vc, 0, text); break;
        case NK_PBK_URL: r = Vcard_addWeb(vc, 0, text); break;
        case NK_PBK_GROUP:
            // A group with no text is written as its number, for example "3", which fromVcard
            // reads back with atoi.
            if (!text[0]) snprintf(text, sizeof text, "%d", s.number);
            r = Vcard_addGrp(vc, text);
            break;
        case NK_PBK_NAME: r = Vcard_addName(vc, escapeName(text).c_str()); break;
        default: break;
        }
    }
    return r;
}

// A vCard written by fill into out (between BEGIN and END); 0 or the first failure.
template <class F> int writeCard(std::string *out, F fill) {
    // The vCard is built in a memory buffer and copied out only after END has been added.
    AbsFile *mb = MemBuf_new(512, 1024);
    if (!mb) return ERR_NOMEM;
    Vcard *vc = Vcard_new(mb);
    if (!vc) {
        MemBuf_delete(mb);
        return ERR_NOMEM;
    }
    int r = Vcard_addBeg(vc);
    if (r >= 0) r = fill(vc);
    if (r >= 0) r = Vcard_addEnd(vc);
    // out is replaced only when every step succeeded. On failure it keeps its earlier contents.
    if (r >= 0) out->assign(MemBuf_buf(mb), (size_t)MemBuf_len(mb));
    Vcard_delete(vc);
    MemBuf_delete(mb);
    return r < 0 ? r : 0;
}

// The entry as a vCard text.
int toVcard(const NkMemEntry *e, std::string *out) {
    return writeCard(out, [e](Vcard *vc) { return addSubs(vc, e); });
}


// Appends one sub-entry unless the entry already holds max of them. Callers ignore the false
// result, so fields past the limit are dropped without error.
bool addSub(NkMemEntry *e, int max, int type, const char *text, int number = 0) {
    if (e->count >= max) return false;
    NkMemSub &s = e->entries[e->count++];
    s.type = type;
    s.number = number;
    NkUtil_toUcs2(text, s.text, TEXT_UNITS);
    return true;
}

// The first flag found in the order fax, work, cell, home decides the type. For WORK|FAX that is
// NK_PBK_FAX, and with no flag set it is the general number.
int telType(int flags) {
    static const struct {
        int flag, type;
    } kOrder[] = {{VCARD_FAX, NK_PBK_FAX}, {VCARD_WORK, NK_PBK_WORK}, {VCARD_CELL, NK_PBK_MOBILE},
                  {VCARD_HOME, NK_PBK_HOME}};
    for (const auto &o : kOrder)
        if (flags & o.flag) return o.type;
    return NK_PBK_GENERAL;
}

// A vCard into an entry (zeroed first); -125 when it holds no field the phone keeps.
int fromVcard(NkPlugState *st, const std::string &card, NkMemEntry *e, bool contacts) {
    // The caller's memory type and location survive the zeroing of the entry.
    int memType = e->memoryType, location = e->location;
    memset(e, 0, sizeof *e);
    e->memoryType = memType;
    e->location = location;
    AbsFile *af = AbsFileMem_new(const_cast<char *>(card.data()), (int)card.size(), (int)card.size(), 0);
    if (!af) return ERR_NOMEM;
    Vcard *vc = Vcard_new(af);
    if (!vc) {
        AbsFileMem_delete(af);
        return ERR_NOMEM;
    }
    // A contact keeps up to 28 sub-entries and a phonebook entry up to 26.
    int max = contacts ? 28 : 26;
    std::string value(VALUE, '\0');
    char text[VALUE];
    int type, flags, len, r;
    // len is reset to VALUE-1 before each get, because Vcard_get overwrites it with the value's
    // length.
    while ((len = VALUE - 1, r = Vcard_get(vc, &type, &flags, &value[0], &len, nullptr, 0)) == 1) {
        // The value is terminated at its reported length, clipped to the buffer.
        value[len < VALUE ? len : VALUE - 1] = 0;
        const char *v = value.c_str();
        // Only contacts skip empty values. A phonebook entry also keeps empty ones.
        if (contacts && !*v) continue;
        switch (type) {
        case VCARD_N: {
            VcardName n;
            VcardName_dec(&n, v);
            // The structured name is joined with spaces, and any leading space left by an empty
            // first part is trimmed.
            VcardName_fmt(&n, text, sizeof text, " ", 0);
            NkUtil_trimLeft(text);
            addSub(e, max, NK_PBK_NAME, text);
            break;
        }
        case VCARD_TEL:
            NkUtil_cleanNumber(v, text, sizeof text);
            addSub(e, max, telType(flags), text);
            break;
        case VCARD_EMAIL: addSub(e, max, NK_PBK_EMAIL, v); break;
        case VCARD_NOTE: addSub(e, max, NK_PBK_NOTE, v); break;
        case VCARD_URL: addSub(e, max, NK_PBK_URL, v); break;
        case VCARD_ADR: {
            VcardAddr a;
            VcardAddr_dec(&a, v);
            VcardAddr_fmt(&a, text, sizeof text, " ", 0);
            NkUtil_trimLeft(text);
            addSub(e, max, NK_PBK_POSTAL, text);
            break;
        }
        case VCARD_GRP: {
            int g = atoi(v);
            // Group numbers outside the connection's group range are dropped.
            if (g >= st->grpFirst && g <= st->grpLast) addSub(e, max, NK_PBK_GROUP, "", g);
            break;
        }
        default: break;
        }
    }
    Vcard_delete(vc);
    AbsFileMem_delete(af);
    if (r < 0) return r;
    // A card that parsed but yielded no sub-entry is refused rather than written.
    return e->count ? 0 : ERR_EMPTY;
}

// ---- walks ----------------------------------------------------------------

int memTypeOf(const NkPlugState *st) { return st->pbStorage == MS_STOR_ME ? NK_MEM_ME : NK_MEM_SM; }

// The capacity is used plus free. A core failure is returned mapped, and then the outputs are left
// unset.
int memStatus(NkPlugState *st, int memType, int *used, int *capacity) {
    NkMemStatus ms = {};
    ms.memoryType = memType;
    int r = NkPhone_getMemoryStatus(st->block, &ms);
    if (r != NK_OK) return NkUtil_map(st->block, r);
    *used = ms.used;
    *capacity = ms.used + ms.free;
    return 0;
}

// Resets the walk and reads the memory status. A memory with no used entries leaves the walk
// inactive, so the first walkNext returns 0.
int walkStart(NkPlugState *st, Walk *w, int memType) {
    w->active = false;
    w->memType = memType;
    w->cursor = 0;
    w->listed = 0;
    if (int r = memStatus(st, memType, &w->used, &w->capacity); r < 0) return r;
    w->active = w->used > 0;
    return 0;
}

// The end of a walk: 0, or a link fault.
int walkEnd(Walk *w, int err) {
    // Only errors that NetUtil_isFaultErr calls link faults come back. Every other error ends the
    // walk as 0.
    w->active = false;
    return err < 0 && NetUtil_isFaultErr(err) ? err : 0;
}

// The next used entry into e: 1, 0 at the end, or a link fault. Every walk
// stops at the memory's capacity: some phones answer "empty" past it for ever.
int walkNext(NkPlugState *st, Walk *w, NkMemEntry *e) {
    // The retry count is kept per call, so each step may retry a format error up to RETRIES times.
    NkPbState *pb = st->pb;
    int retries = 0;
    while (w->active) {
        // getNextMemory is tried while its support is still unknown as well as once it is known to
        // answer.
        if (pb->nextMode >= 0) {
            memset(e, 0, sizeof *e);
            e->memoryType = w->memType;
            e->location = w->cursor;
            // The last argument marks the first step of the walk, when the cursor is still 0.
            int r = NkPhone_getNextMemory(st->block, e, w->cursor == 0);
            int err = NkUtil_map(st->block, r);
            if (r == NK_OK) {
                pb->nextMode = 1;
                // An answer at or before the cursor (no progress) or beyond the capacity ends the
                // walk.
                if (e->location <= w->cursor || e->location > w->capacity) return walkEnd(w, 0);
                w->cursor = e->location;
                // An empty entry moves the cursor past it, and the loop asks for the next one.
                if (e->count <= 0) continue;
                w->listed++;
                return 1;
            }
            // Only the first unsupported answer switches this connection to location-by-location,
            // and that same call continues the walk in the new mode.
            if (pb->nextMode == 0 && (err == ERR_NOTSUPP || err == ERR_NOTIMPL)) {
                pb->nextMode = -1;
                continue;
            }
            if (err == ERR_FORMAT && retries++ < RETRIES) continue;
            // An empty or out-of-range answer is the normal end of the memory.
            return walkEnd(w, err == ERR_EMPTY || err == ERR_RANGE ? 0 : err);
        }
        // Example: used 2, capacity 50, entries at 4 and 9. Locations 1 to 3 are skipped, 4 and
        // then 9 are returned, and the next call ends because listed has reached used, without
        // reading 10 to 50.
        if (w->listed >= w->used || w->cursor >= w->capacity) return walkEnd(w, 0);
        w->cursor++;
        memset(e, 0, sizeof *e);
        e->memoryType = w->memType;
        e->location = w->cursor;
        int r = NkPhone_getMemory(st->block, e);
        if (r == NK_OK) {
            if (e->count <= 0) continue;
            // The location is set back to the cursor after the read.
            e->location = w->cursor;
            w->listed++;
            return 1;
        }
        int err = NkUtil_map(st->block, r);
        // An empty location is passed over.
        if (err == ERR_EMPTY) continue;
        if (err == ERR_FORMAT && retries++ < RETRIES) continue;
        return walkEnd(w, err);
    }
    return 0;
}

// Every used entry of a memory emptied; stops at a link fault.
int clearAll(NkPlugState *st, int memType, bool viaSet) {
    // The walk reads into the shared entry, which is then zeroed and written back at the same
    // location. viaSet writes that empty entry with setMemory instead of deleting it. Failures
    // other than link faults on a single entry are passed over.
    Walk w;
    if (int r = walkStart(st, &w, memType); r < 0) return r;
    NkMemEntry *e = &st->pb->entry;
    int r;
    while ((r = walkNext(st, &w, e)) == 1) {
        int loc = e->location;
        memset(e, 0, sizeof *e);
        e->memoryType = memType;
        e->location = loc;
        int d = viaSet ? NkPhone_setMemory(st->block, e) : NkPhone_deleteMemory(st->block, e);
        int err = d == NK_OK ? 0 : NkUtil_map(st->block, d);
        if (err < 0 && NetUtil_isFaultErr(err)) return err;
    }
    return r < 0 ? r : 0;
}

// ---- phonebook (12) -------------------------------------------------------

int pbGetWorkStor(MsRecItf *itf, int *stor) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // stor may be null, and then only the state check happens.
    if (stor) *stor = st->pbStorage;
    return 0;
}

// Phones and families whose phone memory is reached through contacts only.
const char *const kMeRefused[] = {"NSE-8", "NSE-9", "NSE-1", "NHM-7", "NSE-5", "NHL-4J", "NHM-5", nullptr};

// Phone memory needs pbPermission; without it the storage stays as it was. The models and families
// in kMeRefused are switched to the SIM and still refused. Any other storage value is taken as
// given.
int pbSetWorkStor(MsRecItf *itf, int stor) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    if (stor == MS_STOR_ME) {
        if (!st->pbPermission) return ERR_NOTSUPP;
        const char *f = st->block->family;
        if (NkUtil_codeIn(st->block, kMeRefused) || !strcmp(f, "7110") || !strcmp(f, "6510") || !strcmp(f, "6230")) {
            st->pbStorage = MS_STOR_SM;
            return ERR_NOTSUPP;
        }
    }
    st->pbStorage = stor;
    return 0;
}

int opSupp3D(MsRecItf *itf, int *bits) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // The phonebook and contacts share this one answer.
    if (bits) *bits = MSOP_WRITE | MSOP_READ | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

int pbGetExtInfo(MsRecItf *itf, void *out) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return extInfo(st, kPbLists, st->pbStorage, out);
}

// First and last are always 1 and the capacity, for example 1 and 200 for a memory of 200 entries.
int rowInfoOf(NkPlugState *st, int memType, int *capacity, int *used, int *first, int *last) {
    int u = 0, c = 0;
    if (int r = memStatus(st, memType, &u, &c); r < 0) return r;
    return StoreKit_rowInfo(capacity, used, first, last, c, u, 1, c);
}

int pbGetRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return rowInfoOf(st, memTypeOf(st), capacity, used, first, last);
}

// first restarts the walk, and later calls continue it from the state kept in pbWalk. Returns 1
// with a vCard ready to read, 0 at the end, or an error.
int pbListBeg(MsRecItf *itf, void *, int *location, int first) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    if (first)
        if (int r = walkStart(st, &pb->pbWalk, memTypeOf(st)); r < 0) return r;
    int r = walkNext(st, &pb->pbWalk, &pb->entry);
    if (r != 1) return r;
    if (int e = toVcard(&pb->entry, &pb->pbRead); e < 0) return e;
    pb->pbPos = 0;
    pb->pbHave = true;
    if (location) *location = pb->entry.location;
    return 1;
}

// Reads the current vCard text; it is dropped at its end.
int readText(std::string *text, size_t *pos, bool *have, void *buf, int len) {
    // Copies up to len bytes from the read position. A read that copies nothing, at the end or
    // with a null buffer or a non-positive len, drops the text, and further reads give
    // ERR_NOTOPEN. A 10-byte text read 4 bytes at a time gives 4, 4, 2, then 0.
    if (!*have) return ERR_NOTOPEN;
    size_t left = text->size() - *pos;
    size_t n = len > 0 && buf ? ((size_t)len < left ? (size_t)len : left) : 0;
    if (n) memcpy(buf, text->data() + *pos, n);
    *pos += n;
    if (n == 0) {
        *have = false;
        text->clear();
    }
    return (int)n;
}

int pbRead(MsRecItf *itf, void *buf, int len) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    return readText(&pb->pbRead, &pb->pbPos, &pb->pbHave, buf, len);
}

int pbReadBeg(MsRecItf *itf, void *, int location) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    NkMemEntry *e = &pb->entry;
    memset(e, 0, sizeof *e);
    e->memoryType = memTypeOf(st);
    e->location = location;
    int r = NkPhone_getMemory(st->block, e);
    if (r != NK_OK) {
        int err = NkUtil_map(st->block, r);
        // An empty or out-of-range location means nothing to read (0), not an error. So does an
        // entry without sub-entries.
        return err == ERR_EMPTY || err == ERR_RANGE ? 0 : err;
    }
    if (e->count <= 0) return 0;
    if (int err = toVcard(e, &pb->pbRead); err < 0) return err;
    pb->pbPos = 0;
    pb->pbHave = true;
    return 1;
}

int pbWriteBeg(MsRecItf *itf, void *, int location, int insert) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    // Only writes to a given location are supported, never inserts.
    if (insert) return ERR_NOTSUPP;
    pb->pbWrite.clear();
    pb->pbWriting = true;
    pb->pbWriteLoc = location;
    return 0;
}

// Refuses a null buffer or a negative length. A length of 0 appends nothing and returns 0.
int appendText(std::string *text, bool writing, const void *buf, int len) {
    if (!writing) return ERR_NOTOPEN;
    if (!buf || len < 0) return ERR_ARG;
    text->append(static_cast<const char *>(buf), (size_t)len);
    return len;
}

int pbWrite(MsRecItf *itf, const void *buf, int len) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    int r = appendText(&pb->pbWrite, pb->pbWriting, buf, len);
    // A failed append ends the write, so the later writeEnd gives ERR_NOTOPEN.
    if (r < 0) {
        pb->pbWriting = false;
        pb->pbWrite.clear();
    }
    return r;
}

int setEntry(NkPlugState *st, NkMemEntry *e) {
    int r = NkPhone_setMemory(st->block, e);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

int pbWriteEnd(MsRecItf *itf, int *location) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    if (!pb->pbWriting) return ERR_NOTOPEN;
    std::string card;
    // Taking the text and closing the write before parsing means that a failed parse or set leaves
    // no write open.
    card.swap(pb->pbWrite);
    pb->pbWriting = false;
    NkMemEntry *e = &pb->entry;
    e->memoryType = memTypeOf(st);
    e->location = pb->pbWriteLoc;
    // A card with nothing the phone keeps returns ERR_EMPTY and is never written.
    if (int r = fromVcard(st, card, e, false); r < 0) return r;
    if (int r = setEntry(st, e); r < 0) return r;
    if (location) *location = e->location;
    return 0;
}

// Uses the shared entry buffer, so whatever the last read put there is lost.
int deleteAt(NkPlugState *st, int memType, int location) {
    NkMemEntry *e = &st->pb->entry;
    memset(e, 0, sizeof *e);
    e->memoryType = memType;
    e->location = location;
    int r = NkPhone_deleteMemory(st->block, e);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

int pbDel(MsRecItf *itf, void *, int location) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return deleteAt(st, memTypeOf(st), location);
}

int pbDelAll(MsRecItf *itf) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return clearAll(st, memTypeOf(st), false);
}

// pbRead fills both read slots of the table, the one after listBeg and the one after readBeg.
const MsRecItf kPbItf = {
    nullptr,     pbGetWorkStor, pbSetWorkStor, opSupp3D,   pbGetExtInfo, pbGetRowInfo, pbListBeg,
    pbRead,      pbReadBeg,     pbRead,        pbWriteBeg, pbWrite,      pbWriteEnd,   pbDel,
    pbDelAll,    nullptr,       nullptr,       nullptr,
};

// ---- contacts (13) ----------------------------------------------------------

int cardGetWorkStor(MsRecItf *itf, int *stor) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // Contacts always live in phone memory, whatever storage the host sets.
    if (stor) *stor = MS_STOR_ME;
    return 0;
}

// Any storage is accepted and ignored.
int cardSetWorkStor(MsRecItf *itf, int) {
    NkPlugState *st;
    return pbOf(itf, &st) ? 0 : ERR_NOTOPEN;
}

int cardGetExtInfo(MsRecItf *itf, void *out) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return extInfo(st, kCardLists, 0, out);
}

int cardGetRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return rowInfoOf(st, NK_MEM_ME, capacity, used, first, last);
}

// The entry into "rcardtemp.tmp", open for reading.
int cardToFile(NkPbState *pb, const NkMemEntry *e) {
    // Writes the card, closes the file and reopens it for reading. A failed write gives ERR_FILE.
    std::string card;
    if (int r = toVcard(e, &card); r < 0) return r;
    if (int r = NkTmp_openWrite(&pb->cardRead); r < 0) return r;
    int w = NkTmp_write(&pb->cardRead, card.data(), (int)card.size());
    NkTmp_close(&pb->cardRead);
    if (w < 0) return ERR_FILE;
    return NkTmp_openRead(&pb->cardRead);
}

int cardListBeg(MsRecItf *itf, void *, int *location, int first) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    // The previous card's file is removed before every listing step, so no earlier card stays
    // readable once the listing has moved on or ended.
    NkTmp_remove(&pb->cardRead);
    if (first)
        if (int r = walkStart(st, &pb->cardWalk, NK_MEM_ME); r < 0) return r;
    int r = walkNext(st, &pb->cardWalk, &pb->entry);
    if (r != 1) return r;
    if (int e = cardToFile(pb, &pb->entry); e < 0) return e;
    if (location) *location = pb->entry.location;
    return 1;
}

int cardRead(MsRecItf *itf, void *buf, int len) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    return NkTmp_read(&pb->cardRead, buf, len);
}

int cardReadBeg(MsRecItf *itf, void *, int location) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    NkMemEntry *e = &pb->entry;
    memset(e, 0, sizeof *e);
    e->memoryType = NK_MEM_ME;
    e->location = location;
    int r = NkPhone_getMemory(st->block, e);
    // Unlike the phonebook, every core failure, empty locations included, is returned as mapped.
    if (r != NK_OK) return NkUtil_map(st->block, r);
    // An entry without sub-entries is reported as empty.
    if (e->count <= 0) return ERR_EMPTY;
    if (int err = cardToFile(pb, e); err < 0) return err;
    // An item ready to read is 1, as from the phonebook: a host reads 0 as none.
    return 1;
}

// The insert flag is ignored, so every write goes to the given location.
int cardWriteBeg(MsRecItf *itf, void *, int location, int) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    if (int r = NkTmp_openWrite(&pb->cardWrite); r < 0) return r;
    pb->cardWriteLoc = location;
    return 0;
}

int cardWrite(MsRecItf *itf, const void *buf, int len) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    return NkTmp_write(&pb->cardWrite, buf, len);
}

int cardWriteEnd(MsRecItf *itf, int *location) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    // A write is open only while the write file is open.
    if (!pb->cardWrite.f) return ERR_NOTOPEN;
    NkTmp_close(&pb->cardWrite);
    if (NkTmp_openRead(&pb->cardWrite) < 0) return ERR_FILE;
    std::string card;
    char buf[4096];
    int n;
    while ((n = NkTmp_read(&pb->cardWrite, buf, sizeof buf)) > 0) card.append(buf, (size_t)n);
    NkTmp_close(&pb->cardWrite);
    NkMemEntry *e = &pb->entry;
    e->memoryType = NK_MEM_ME;
    e->location = pb->cardWriteLoc;
    // A card with nothing the phone keeps would erase the contact: refused.
    if (int r = fromVcard(st, card, e, true); r < 0) return r;
    if (int r = setEntry(st, e); r < 0) return r;
    if (location) *location = e->location;
    return 0;
}

int cardDel(MsRecItf *itf, void *, int location) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    int capacity = 0, first = 0, last = 0;
    if (int r = rowInfoOf(st, NK_MEM_ME, &capacity, nullptr, &first, &last); r < 0) return r;
    // The location must lie within 1 to the capacity from the memory status, otherwise ERR_ARG.
    if (location < first || location > last) return ERR_ARG;
    return deleteAt(st, NK_MEM_ME, location);
}

int cardDelAll(MsRecItf *itf) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // Contacts are cleared by writing empty entries rather than by delete calls.
    return clearAll(st, NK_MEM_ME, true);
}

const MsRecItf kCardItf = {
    nullptr,  cardGetWorkStor, cardSetWorkStor, opSupp3D,     cardGetExtInfo, cardGetRowInfo, cardListBeg,
    cardRead, cardReadBeg,     cardRead,        cardWriteBeg, cardWrite,      cardWriteEnd,   cardDel,
    cardDelAll, nullptr,       nullptr,         nullptr,
};

// ---- caller groups (14) -------------------------------------------------------

int grpGetWorkStor(MsRecItf *itf, int *stor) { return cardGetWorkStor(itf, stor); }

int grpOpSupp(MsRecItf *itf, int *bits) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // Reports write, list, delete and delete-all; the read bit is not set.
    if (bits) *bits = MSOP_WRITE | MSOP_LIST | MSOP_DELETE | MSOP_DELALL;
    return 0;
}

int grpGetExtInfo(MsRecItf *itf, void *out) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return extInfo(st, kGrpLists, 0, out);
}

int grpGetRowInfo(MsRecItf *itf, void *, int *capacity, int *used, int *first, int *last) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // Capacity and used are both fixed at 5, and the rows run from grpFirst to grpLast.
    return StoreKit_rowInfo(capacity, used, first, last, 5, 5, st->grpFirst, st->grpLast);
}

// Asks the core for the caller-group bitmap at the group's location. Failures are mapped.
int getGroup(NkPlugState *st, int group, NkBitmap *bmp) {
    memset(bmp, 0, sizeof *bmp);
    bmp->type = NK_BMP_CALLERGROUP;
    bmp->location = group;
    int r = NkPhone_getBitmap(st->block, bmp);
    return r == NK_OK ? 0 : NkUtil_map(st->block, r);
}

// The card holds the group's name, escaped as for contacts, and its number as the GRP value.
int groupCard(const NkBitmap &bmp, int group, std::string *out) {
    char name[NK_BITMAP_TEXT * 3 + 1], num[16];
    NkUtil_toUtf8(bmp.text, name, sizeof name);
    snprintf(num, sizeof num, "%d", group);
    return writeCard(out, [&](Vcard *vc) {
        int r = Vcard_addName(vc, escapeName(name).c_str());
        return r < 0 ? r : Vcard_addGrp(vc, num);
    });
}

// Steps through every group from grpFirst to grpLast, named or not, and returns 0 past grpLast.
int grpListBeg(MsRecItf *itf, void *, int *index, int first) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    if (!st->grpAvailable) return ERR_NOTSUPP;
    pb->grpCursor = first ? st->grpFirst : pb->grpCursor + 1;
    if (pb->grpCursor > st->grpLast) return 0;
    NkBitmap bmp;
    if (int r = getGroup(st, pb->grpCursor, &bmp); r < 0) return r;
    if (int r = groupCard(bmp, pb->grpCursor, &pb->grpRead); r < 0) return r;
    pb->grpPos = 0;
    pb->grpHave = true;
    if (index) *index = pb->grpCursor;
    return 1;
}

int grpRead(MsRecItf *itf, void *buf, int len) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    return readText(&pb->grpRead, &pb->grpPos, &pb->grpHave, buf, len);
}

int grpReadBeg(MsRecItf *itf, void *, int group) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    if (!st->grpAvailable) return ERR_NOTSUPP;
    if (group < st->grpFirst || group > st->grpLast) return ERR_RANGE;
    NkBitmap bmp;
    if (int r = getGroup(st, group, &bmp); r < 0) return r;
    // A bitmap for another location, or one with no name, counts as an empty group.
    if (bmp.location != group || !bmp.text[0]) return ERR_EMPTY;
    if (int r = groupCard(bmp, group, &pb->grpRead); r < 0) return r;
    pb->grpPos = 0;
    pb->grpHave = true;
    // The card is ready to read, yet 0 is returned here, unlike the 1 from the phonebook's
    // readBeg.
    return 0;
}

int grpWriteBeg(MsRecItf *itf, void *, int group, int) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    // The group argument is only range-checked. The group actually written comes from the card's
    // GRP value.
    if (group < st->grpFirst || group > st->grpLast) return ERR_ARG;
    pb->grpWrite.clear();
    pb->grpWriting = true;
    return 0;
}

int grpWrite(MsRecItf *itf, const void *buf, int len) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    int r = appendText(&pb->grpWrite, pb->grpWriting, buf, len);
    if (r < 0) {
        pb->grpWriting = false;
        pb->grpWrite.clear();
    }
    return r;
}

int grpWriteEnd(MsRecItf *itf, int *groupOut) {
    NkPlugState *st;
    NkPbState *pb = pbOf(itf, &st);
    if (!pb) return ERR_NOTOPEN;
    if (!pb->grpWriting) return ERR_NOTOPEN;
    std::string card;
    card.swap(pb->grpWrite);
    pb->grpWriting = false;
    AbsFile *af = AbsFileMem_new(&card[0], (int)card.size(), (int)card.size(), 0);
    if (!af) return ERR_NOMEM;
    Vcard *vc = Vcard_new(af);
    if (!vc) {
        AbsFileMem_delete(af);
        return ERR_NOMEM;
    }
    // Without an N field the name stays empty. When a card repeats N or GRP, the last one wins.
    char name[GROUP_NAME] = "", value[VALUE];
    int group = 0, type, flags, len, r;
    while ((len = VALUE - 1, r = Vcard_get(vc, &type, &flags, value, &len, nullptr, 0)) == 1) {
        value[len < VALUE ? len : VALUE - 1] = 0;
        if (type == VCARD_N) {
            VcardName n;
            VcardName_dec(&n, value);
            char full[VALUE];
            VcardName_fmt(&n, full, sizeof full, " ", 0);
            NkUtil_trimLeft(full);
            // The name is cut to GROUP_NAME bytes of UTF-8.
            NkUtil_cutUtf8(name, sizeof name, full);
        } else if (type == VCARD_GRP) {
            group = atoi(value);
        }
    }
    Vcard_delete(vc);
    AbsFileMem_delete(af);
    if (r < 0) return r;
    // A card without GRP leaves group 0, which passes only if 0 lies in the group range.
    if (group < st->grpFirst || group > st->grpLast) return ERR_RANGE;
    NkBitmap bmp;
    // The bitmap is read first, so only its name and default-name flag are changed before it is
    // written back.
    if (int e = getGroup(st, group, &bmp); e < 0) return e;
    NkUtil_toUcs2(name, bmp.text, GROUP_UNITS);
    bmp.defaultName = 0;
    int s = NkPhone_setBitmap(st->block, &bmp);
    if (s != NK_OK) return NkUtil_map(st->block, s);
    if (groupOut) *groupOut = group;
    return 0;
}

// Deleting a group writes its bitmap back with the name cleared and the default name flag set.
int grpDelOne(NkPlugState *st, int group) {
    NkBitmap bmp;
    if (int r = getGroup(st, group, &bmp); r < 0) return r;
    bmp.defaultName = 1;
    memset(bmp.text, 0, sizeof bmp.text);
    int s = NkPhone_setBitmap(st->block, &bmp);
    return s == NK_OK ? 0 : NkUtil_map(st->block, s);
}

int grpDel(MsRecItf *itf, void *, int group) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    return grpDelOne(st, group);
}

int grpDelAll(MsRecItf *itf) {
    NkPlugState *st;
    if (!pbOf(itf, &st)) return ERR_NOTOPEN;
    // Groups that fail without a link fault are passed over, and the loop goes on.
    for (int g = st->grpFirst; g <= st->grpLast; g++)
        if (int r = grpDelOne(st, g); r < 0 && NetUtil_isFaultErr(r)) return r;
    return 0;
}

const MsRecItf kGrpItf = {
    nullptr,    grpGetWorkStor, cardSetWorkStor, grpOpSupp,   grpGetExtInfo, grpGetRowInfo, grpListBeg,
    grpRead,    grpReadBeg,     grpRead,         grpWriteBeg, grpWrite,      grpWriteEnd,   grpDel,
    grpDelAll,  nullptr,        nullptr,         nullptr,
};

} // namespace

// With no bits set no state is made and 0 is returned. Otherwise a single state is made, and each
// bit binds its interface table to its record in the block.
int NkPb_attach(NkPlugState *st, unsigned which) {
    if (!which) return 0;
    NkPbState *pb = new (std::nothrow) NkPbState();
    if (!pb) return ERR_NOMEM;
    st->pb = pb;
    NkConnBlock *b = st->block;
    if (which & NKPB_PB) StoreKit_bindRec(reinterpret_cast<MsRecItf *>(&b->pb), kPbItf, b);
    if (which & NKPB_CARD) StoreKit_bindRec(reinterpret_cast<MsRecItf *>(&b->card), kCardItf, b);
    if (which & NKPB_GRP) StoreKit_bindRec(reinterpret_cast<MsRecItf *>(&b->grp), kGrpItf, b);
    return 0;
}

// The temporary card files are closed before the state is freed.
void NkPb_detach(NkPlugState *st) {
    if (!st->pb) return;
    NkTmp_close(&st->pb->cardRead);
    NkTmp_close(&st->pb->cardWrite);
    delete st->pb;
    st->pb = nullptr;
}
