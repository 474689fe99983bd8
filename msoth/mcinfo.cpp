// IrMC information log decoder: key lines, the IEL level table, the SAT
// anchor types and the X-IRMC-FIELDS rows. Stands on the IrMC line reader.
#include "msoth/mcinfo.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/obex/mcdevinfo.h"
#include "base/qelerr.h"
#include "base/strutil.h"

namespace {
// The level a phone names in IEL and every level it implies.
struct LevelRow {
    int iel;
    int levels;
};
const LevelRow kLevels[] = {{0x02, 0x03}, {0x04, 0x07}, {0x08, 0x0B}, {0x10, 0x0F}};

struct KindRow {
    const char *name;
    int kind;
    bool located; // a parameter without a location means "none" (0x40)
};
const KindRow kKinds[] = {{"N", 3, false},    {"BDAY", 4, false},  {"TEL", 5, true},     {"EMAIL", 6, true},
                          {"URL", 7, true},   {"ADR", 8, true},    {"ORG", 10, false},   {"TITLE", 11, false},
                          {"NOTE", 12, false}};
constexpr int kTel = 5, kBday = 4, kEmail = 6;

struct BitRow {
    const char *word;
    int bits;
};
// Tried in order: the first word a parameter contains gives its bits.
const BitRow kLocations[] = {{"WORK", 0x2}, {"HOME", 0x1}, {"PREF", 0x80}};
const BitRow kTelKinds[] = {{"CELL", 0x100}, {"PAGER", 0x200}, {"FAX", 0x400}};
constexpr int kNoLocation = 0x40, kVoice = 0x800, kHome = 0x1;

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

const char *skipBlanks(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// "*" is -1; false when the text is no number. base 0: C's prefixes (0x, 0).
bool number(const char *text, int32_t *out, int base = 0) {
    const char *p = skipBlanks(text);
    if (*p == '*') {
        *out = -1;
        return true;
    }
    char *end;
    if (base == 16 && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) base = 10;
    long v = strtol(p, &end, base);
    if (end == p) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// "[1=20;2=30]" from p at '[': component lengths; p ends after ']'.
bool componentList(const char *&p, VcfFieldInfo *row) {
    ++p;
    for (;;) {
        p = skipBlanks(p);
        char *end;
        long idx = strtol(p, &end, 10);
        if (end == p || *(end = const_cast<char *>(skipBlanks(end))) != '=') return false;
        p = skipBlanks(end + 1);
        long len = strtol(p, &end, 10);
        if (end == p) return false;
        if (idx >= 1 && idx <= 7) row->max[idx] = static_cast<int32_t>(len);
        p = skipBlanks(end);
        if (*p == ';') {
            ++p;
            continue;
        }
        if (*p != ']') return false;
        ++p;
        return true;
    }
}

// One X-IRMC-FIELDS line into row; false when the property is not one we keep
// or the line breaks the grammar.
bool fieldRow(const char *line, VcfFieldInfo *row, const McVar *var) {
    memset(row, 0, sizeof *row);
    const char *p = skipBlanks(line);
    size_t n = strcspn(p, ";:[");
    std::string name = upper(std::string(p, n));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    const KindRow *kind = nullptr;
    for (const KindRow &k : kKinds)
        if (name == k.name) kind = &k;
    if (!kind) return false;
    row->type = kind->kind;
    p += n;
    // A line with several parameters (TEL;WORK;FAX) names its location and
    // its kind once: "none" and "voice" only stand when no parameter named one.
    int loc = 0, telKind = 0;
    bool anyParam = false;
    while (*p && *p != ':') {
        if (*p == '[') {
            if (!componentList(p, row)) return false;
            continue;
        }
        if (*p != ';') return false;
        ++p;
        size_t m = strcspn(p, ";:[");
        std::string param = upper(std::string(p, m));
        p += m;
        anyParam = true;
        for (const BitRow &b : kLocations)
            if (param.find(b.word) != std::string::npos) {
                loc |= kind->kind == kEmail && b.bits == kHome ? var->emailHomeBits : b.bits;
                break;
            }
        if (kind->kind == kTel)
            for (const BitRow &b : kTelKinds)
                if (param.find(b.word) != std::string::npos) {
                    telKind |= b.bits;
                    break;
                }
    }
    if (*p != ':') return false;
    int bits = loc;
    if (anyParam && kind->located && !loc) bits |= kNoLocation;
    if (anyParam && kind->kind == kTel) bits |= telKind ? telKind : kVoice;
    row->params = bits;
    // After ':' the total length follows '=', at once or after one token.
    p = skipBlanks(p + 1);
    const char *eq = nullptr;
    if (*p == '=') {
        eq = p;
    } else if (*p) {
        const char *q = p + strcspn(p, "= \t");
        q = skipBlanks(q);
        if (*q == '=') eq = q;
    }
    if (eq) {
        const char *v = skipBlanks(eq + 1);
        char *end;
        long total = strtol(v, &end, 10);
        if (end == v) return false;
        row->max[0] = static_cast<int32_t>(total);
    } else {
        int sum = 0;
        for (int i = 1; i <= 7; ++i) sum += row->max[i];
        row->max[0] = sum ? sum : kind->kind == kBday ? 10 : -1;
    }
    row->max[8] = 0;
    return true;
}

void resetInfo(McInfo *info) {
    info->capacity = info->used = -1;
    info->free = 0;
    info->levels = 0;
    info->fieldCount = 0;
    info->anchorTypes = 0;
}

// The field list: rows up to the line holding <END>; the first line read may
// still hold <BEGIN>'s own line's rest. 0, or a source error.
int fieldList(McInfo *info, AbsFile *src, const char *rest, const McVar *var) {
    char line[MCLINE_MAX];
    bool begun = strstr(rest, "<BEGIN>") != nullptr;
    for (;;) {
        int r = McLine_read(src, line, sizeof line);
        if (r == ERR_EOF) return 0;
        if (r < 0) return r;
        if (!begun) {
            begun = strstr(line, "<BEGIN>") != nullptr;
            continue;
        }
        if (strstr(line, "<END>")) return 0;
        VcfFieldInfo row;
        if (!fieldRow(line, &row, var)) continue;
        if (info->fieldCount < info->maxFields) info->fields[info->fieldCount++] = row;
    }
}
} // namespace

McInfo *McInfo_new(int maxFields) {
    McInfo *info = static_cast<McInfo *>(calloc(1, sizeof(McInfo)));
    if (!info) return nullptr;
    if (maxFields > 0) {
        info->fields = static_cast<VcfFieldInfo *>(calloc(maxFields, sizeof(VcfFieldInfo)));
        if (!info->fields) {
            free(info);
            return nullptr;
        }
        info->maxFields = maxFields;
    }
    resetInfo(info);
    return info;
}

void McInfo_delete(McInfo *info) {
    if (!info) return;
    free(info->fields);
    free(info);
}

int McInfo_dec(McInfo *info, AbsFile *src) { return McInfo_decVar(info, src, nullptr); }

int McInfo_decVar(McInfo *info, AbsFile *src, const McVar *var) {
    if (!info || !src) return ERR_ARG;
    if (!var) var = McVar_std();
    resetInfo(info);
    char line[MCLINE_MAX];
    for (;;) {
        int r = McLine_read(src, line, sizeof line);
        if (r == ERR_EOF) return 0;
        if (r < 0) return r;
        char *colon = strchr(line, ':');
        if (!colon) continue;
        *colon = 0;
        const char *key = StrUtil_strtrim(line);
        const char *value = colon + 1;
        int32_t v;
        if (StrUtil_stricmp(key, "Total-Records") == 0) {
            if (number(value, &v)) info->used = v;
        } else if (StrUtil_stricmp(key, "Maximum-Records") == 0) {
            if (number(value, &v)) info->capacity = v;
        } else if (StrUtil_stricmp(key, "Free-Records") == 0) {
            if (number(value, &v)) info->free = v;
        } else if (StrUtil_stricmp(key, "IEL") == 0) {
            // IEL is decimal or "0x" hexadecimal; a leading 0 is no octal here.
            if (!number(value, &v, 16)) continue;
            info->levels = MCINFO_LEVEL1;
            for (const LevelRow &l : kLevels)
                if (l.iel == v) info->levels = l.levels;
        } else if (StrUtil_stricmp(key, "SAT") == 0) {
            std::string sat = upper(skipBlanks(value));
            if (sat.rfind("CC", 0) == 0) info->anchorTypes = MCINFO_SAT_CC;
            else if (sat.rfind("TS", 0) == 0) info->anchorTypes = MCINFO_SAT_TS;
            else if (sat.rfind("CT", 0) == 0) info->anchorTypes |= MCINFO_SAT_CC | MCINFO_SAT_TS;
        } else if (StrUtil_stricmp(key, "X-IRMC-FIELDS") == 0) {
            if ((r = fieldList(info, src, value, var)) < 0) return r;
        }
    }
}

int McClt_getInfo(McClt *clt, int store, McInfo *info) {
    if (!clt || !info) return ERR_ARG;
    struct Target {
        McInfo *info;
        const McVar *var;
    } t{info, clt->var};
    return McClt_getDecoded(
        clt, store, "info.log",
        [](void *rec, AbsFile *src) {
            Target *t = static_cast<Target *>(rec);
            return McInfo_decVar(t->info, src, t->var);
        },
        &t);
}
