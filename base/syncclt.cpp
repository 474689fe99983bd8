// Data type codes, anchor order and change records of the sync-client
// interface. Stands on the C library and the base string helpers.
#include "base/syncclt.h"

#include <climits>
#include <cstring>

#include "base/absfile.h"
#include "base/qelerr.h"
#include "base/strutil.h"

namespace {
struct TypeRow {
    const char *name;
    int code;
};
const TypeRow kTypes[] = {
    {"vCalendar", SYNC_OBJ_VCALENDAR},
    {"vCard", SYNC_OBJ_VCARD},
    {"vTodo", SYNC_OBJ_VTODO},
    {"vEvent", SYNC_OBJ_VEVENT},
};
} // namespace

// Compares case-insensitively against each row in table order, so "VCARD" and "vcard" both give
// SYNC_OBJ_VCARD; a null or unmatched name gives 0, a code no row uses.
int SyncClt_typeCode(const char *typeName) {
    if (!typeName) return 0;
    for (const TypeRow &t : kTypes)
        if (StrUtil_stricmp(typeName, t.name) == 0) return t.code;
    return 0;
}

// Looks for an exact code only, so a combined code such as SYNC_OBJ_VCALENDAR | SYNC_OBJ_VCARD (3)
// matches no row and yields "Unknown".
const char *SyncClt_typeName(int code) {
    for (const TypeRow &t : kTypes)
        if (t.code == code) return t.name;
    return "Unknown";
}

long long SyncClt_anchorValue(const char *anchor) {
    if (!anchor) return 0;
    const char *p = anchor;
    while (*p == ' ' || *p == '\t') ++p;
    // After leading blanks and tabs, one optional sign is taken, and reading stops at the first
    // non-digit, so " -12ab" gives -12 and "x5" gives 0.
    bool neg = false;
    if (*p == '+' || *p == '-') neg = (*p++ == '-');
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        // Saturate: a counter text longer than 18 digits still orders sensibly.
        v = (v > (LLONG_MAX - d) / 10) ? LLONG_MAX : v * 10 + d;
    }
    // The sign is applied after saturation, so "-" followed by twenty digits gives -LLONG_MAX.
    return neg ? -v : v;
}

// Every character must be a digit here, so "12" gives 12 while "+12" and " 12" give ERR_ARG.
// *value is zeroed first, so it reads 0 after any error.
int SyncClt_anchorParse(const char *anchor, long long *value) {
    if (value) *value = 0;
    if (!anchor) return ERR_OK;
    long long v = 0;
    for (const char *p = anchor; *p; ++p) {
        if (*p < '0' || *p > '9') return ERR_ARG;
        int d = *p - '0';
        // The bound is checked before multiplying, so v * 10 + d never overflows, and the first
        // digit that would pass LLONG_MAX returns ERR_RANGE.
        if (v > (LLONG_MAX - d) / 10) return ERR_RANGE;
        v = v * 10 + d;
    }
    if (value) *value = v;
    return ERR_OK;
}

// Null anchors count as empty text. The two types can disagree: "10" against "9" gives 1 for
// SYNC_ANCH_CC (10 > 9) but 0 for SYNC_ANCH_TS, since byte '1' sorts before '9'.
int SyncClt_anchorNewer(const char *a, const char *b, int anchorType) {
    if (!a) a = "";
    if (!b) b = "";
    switch (anchorType) {
    case SYNC_ANCH_CC: return SyncClt_anchorValue(a) > SyncClt_anchorValue(b) ? 1 : 0;
    case SYNC_ANCH_TS: return strcmp(a, b) > 0 ? 1 : 0; // strcmp orders bytes as unsigned
    default: return -1;
    }
}

int SyncChangeRec_set(SyncChangeRec *rec, int action, const char *anchor, const char *uid) {
    if (!rec) return ERR_ARG;
    if (!anchor) anchor = "";
    if (!uid) uid = "";
    size_t na = strlen(anchor), nu = strlen(uid);
    // Both texts need room for their terminator, so 254 characters fit and 255 give ERR_RANGE
    // before the record is touched.
    if (na >= SYNC_TEXT_SIZE || nu >= SYNC_TEXT_SIZE) return ERR_RANGE;
    // Zeroing first leaves every byte after the copied texts zero, which gives the terminators and
    // the zero tail.
    memset(rec, 0, sizeof *rec);
    uint32_put(static_cast<uint32_t>(action), &rec->action);
    memcpy(rec->anchor, anchor, na);
    memcpy(rec->uid, uid, nu);
    return 0;
}

std::string SyncClt_itemText(AbsFile *item) {
    std::string out;
    if (!item) return out;
    // The position is saved so the caller's stream position survives the read from the start; a
    // negative tell is not restored.
    int pos = AbsFile_tell(item);
    AbsFile_seek(item, 0, ABSFILE_SEEK_SET);
    char buf[1024];
    int n;
    while ((n = AbsFile_read(item, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    if (pos >= 0) AbsFile_seek(item, pos, ABSFILE_SEEK_SET);
    return out;
}
