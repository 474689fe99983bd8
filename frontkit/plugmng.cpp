// The plug-in registry: a table of connection libraries and plug-ins built by
// asking each library in the plug-in folder, and the three queries over it.
// Stands on the loader (QelDl), the connection records and the log.
#include "frontkit/plugmng.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "base/strutil.h"
#include "msoth/msdefs.h"
#include "msoth/msplug.h"
#include "platform/qeldl.h"
#include "base/qelsys.h"
#include "base/stdout.h"

namespace {

// A library exporting MsMng_getSupp under this signature is recorded as a connection library,
// keyed by the category it reports.
typedef int (*MsMngGetSuppFn)(const char **category, const MsLinkInfo **links);

struct Row {
    std::string maker, model, modelId;
};

// file is the bare name inside plugDir, not a full path, so it can be handed back to callers as
// is.
struct Lib {
    std::string file;
    std::string category;
    std::vector<Row> rows; // empty for a connection library
};

// bases and plugs are rebuilt by PlugMng_refresh in sorted file order, so every lookup that takes
// the first match prefers the alphabetically first file.
struct Registry {
    std::mutex lock;
    bool inited = false;
    std::string plugDir; // native, ends in '/'
    std::vector<Lib> bases;
    std::vector<Lib> plugs;
} g;

bool isPlainName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

bool same(const std::string &a, const std::string &b) { return StrUtil_stricmp(a.c_str(), b.c_str()) == 0; }

// strnlen bounds the read of fixed-width fields that need not be terminated. "  E700\r\n" gives
// "E700", and an all-blank field gives "".
std::string trimmed(const char *text, size_t max) {
    std::string s(text, strnlen(text, max));
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// "SGH-E700" -> "E700": phones put a family prefix before the model the
// plug-ins' tables name.
std::string lastPart(const std::string &model) {
    // "SGH-E700" is cut after the '-' and gives "E700". "E700" (no separator) and "E700-" (nothing
    // after it) both give "", so no partial score is tried.
    size_t cut = model.find_last_of("- ");
    return cut == std::string::npos || cut + 1 >= model.size() ? std::string() : model.substr(cut + 1);
}

std::string copyText(const char *text) { return text ? text : ""; }

// The connection entry point is checked first, so a library exporting both counts only as a
// connection library. The texts are copied into strings before QelDl_close, so nothing points into
// the closed library. A file that does not load is logged and skipped.
void scanOne(const std::string &file) {
    std::string path = g.plugDir + file;
    QelDl *dl = QelDl_open(path.c_str());
    if (!dl) {
        Stdout_printf("PlugMng: cannot load %s (%s)\n", path.c_str(), QelDl_error());
        return;
    }
    Lib lib;
    lib.file = file;
    if (auto base = reinterpret_cast<MsMngGetSuppFn>(QelDl_ownSym(dl, "MsMng_getSupp"))) {
        const char *cat = nullptr;
        const MsLinkInfo *links = nullptr;
        base(&cat, &links);
        lib.category = copyText(cat);
        g.bases.push_back(lib);
    } else if (auto plug = reinterpret_cast<MsPlugGetSuppFn>(QelDl_ownSym(dl, "MsPlug_getSupp"))) {
        const char *cat = nullptr;
        const MsModelRow *rows = nullptr;
        int n = plug(&cat, &rows);
        lib.category = copyText(cat);
        // A plug-in reporting null rows is still registered, with an empty table.
        for (int i = 0; rows && i < n; i++)
            lib.rows.push_back({copyText(rows[i].maker), copyText(rows[i].model), copyText(rows[i].modelId)});
        g.plugs.push_back(lib);
    }
    QelDl_close(dl);
}

// Matching ignores case. The first connection library in file order wins.
const Lib *baseOfCategory(const std::string &category) {
    for (const Lib &b : g.bases)
        if (same(b.category, category)) return &b;
    return nullptr;
}

// The plug-in for a maker and its model texts (most telling first).
const Lib *findPlugOf(const std::string &maker, const std::vector<std::string> &models) {
    // For each model text in turn, a row of the same maker scores 2 on an exact model or modelId
    // match and 1 on a match of the last part. The strict > keeps the first row found at the top
    // score. The next text is tried only when no row matched at all. For example, "SGH-E700"
    // against a row "E700" scores 1. Failing every text, the maker's "Misc" row is taken.
    if (maker.empty()) return nullptr;
    for (const std::string &m : models) {
        if (m.empty()) continue;
        std::string part = lastPart(m);
        const Lib *best = nullptr;
        int bestScore = 0;
        for (const Lib &p : g.plugs)
            for (const Row &r : p.rows) {
                if (!same(r.maker, maker)) continue;
                int score = 0;
                if (same(r.model, m) || (!r.modelId.empty() && same(r.modelId, m)))
                    score = 2;
                else if (!part.empty() && (same(r.model, part) || (!r.modelId.empty() && same(r.modelId, part))))
                    score = 1;
                if (score > bestScore) best = &p, bestScore = score;
            }
        if (best) return best;
    }
    for (const Lib &p : g.plugs)
        for (const Row &r : p.rows)
            if (same(r.maker, maker) && same(r.model, "Misc")) return &p;
    return nullptr;
}

// Phones name their maker in a longer form than the rows do ("SAMSUNG
// ELECTRONICS" for "SamSung") or in two words that are the row's name ("Sony
// Ericsson"): the whole text first, then its first word.
const Lib *findPlug(const std::string &maker, const std::vector<std::string> &models) {
    if (const Lib *p = findPlugOf(maker, models)) return p;
    // "Sony Ericsson" is retried as "Sony". A maker with no blank equals first, so there is no
    // second try.
    std::string first = maker.substr(0, maker.find_first_of(" \t"));
    return first != maker ? findPlugOf(first, models) : nullptr;
}

int copyOut(const std::string &text, char *out, int size) {
    // The text must fit together with its terminator. Otherwise ERR_ARG is returned and out is
    // left untouched.
    if (!out || size <= 0 || static_cast<int>(text.size()) >= size) return ERR_ARG;
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

} // namespace

// A successful init empties both tables, so PlugMng_refresh must run before any query can find
// anything.
int PlugMng_init(void *window, const char *plugDir, const char *dataDir) {
    char native[1024];
    if (!plugDir || QelSys_nativePath(plugDir, native, sizeof native) < 0) return ERR_ARG;
    std::lock_guard<std::mutex> lk(g.lock);
    std::string dir = native;
    if (dir.empty()) dir = "./";
    if (dir.back() != '/') dir += '/';
    // A relative folder is taken from the working folder now, so that the
    // files scanned are the files loaded later.
    if (dir[0] != '/') {
        char cwd[1024];
        // This returns before plugDir or the tables change, so a failure keeps the earlier state.
        if (!getcwd(cwd, sizeof cwd)) return ERR_SYSTEM;
        dir = std::string(cwd) + "/" + dir;
    }
    g.plugDir = dir;
    g.bases.clear();
    g.plugs.clear();
    g.inited = true;
    return 0;
}

int PlugMng_exit(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    g.bases.clear();
    g.plugs.clear();
    g.inited = false;
    return 0;
}

// Returns the total of connection libraries and plug-ins found.
int PlugMng_refresh(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.inited) return ERR_SYSTEM;
    DIR *d = opendir(g.plugDir.c_str());
    if (!d) {
        Stdout_printf("PlugMng: cannot read %s\n", g.plugDir.c_str());
        return ERR_SYSTEM;
    }
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        struct stat st {};
        // Only plain names for which StrUtil_strend with ".so" returns 0, and which stat as
        // regular files, are scanned.
        if (!isPlainName(name) || StrUtil_strend(name.c_str(), ".so") != 0) continue;
        if (stat((g.plugDir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back(name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    // The tables are cleared only after the folder was opened, so an unreadable folder keeps the
    // previous table.
    g.bases.clear();
    g.plugs.clear();
    for (const std::string &f : files) scanOne(f);
    Stdout_printf("PlugMng: %d connection libraries, %d plug-ins\n", static_cast<int>(g.bases.size()),
                  static_cast<int>(g.plugs.size()));
    return static_cast<int>(g.bases.size() + g.plugs.size());
}

// selectPhone is tried as a category, then as a connection library file name, then as "maker
// model" split at the first blank. For example, "Nokia 6230" gives maker "Nokia" and model "6230",
// then that plug-in's category, then its connection library.
int PlugMng_queryBase(const char *selectPhone, char *base, int baseSize) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.inited) return ERR_SYSTEM;
    std::string sel = selectPhone ? trimmed(selectPhone, 256) : "";
    if (sel.empty()) return ERR_NOTFOUND;
    if (const Lib *b = baseOfCategory(sel)) return copyOut(b->file, base, baseSize);
    // The separator check comes after the category match, so only file-name and maker lookups are
    // refused for such text.
    if (sel.find_first_of("/\\") != std::string::npos || sel == "..") return ERR_ARG;
    for (const Lib &b : g.bases)
        if (same(b.file, sel)) return copyOut(b.file, base, baseSize);
    size_t blank = sel.find(' ');
    if (blank == std::string::npos) return ERR_NOTFOUND;
    // The maker part holds no blank, so findPlug makes no first-word retry here.
    const Lib *p = findPlug(sel.substr(0, blank), {trimmed(sel.c_str() + blank, 256)});
    const Lib *b = p ? baseOfCategory(p->category) : nullptr;
    return b ? copyOut(b->file, base, baseSize) : ERR_NOTFOUND;
}

int PlugMng_queryPlug(const char *msId, char *cls, int clsSize, char *plug, int plugSize) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.inited) return ERR_SYSTEM;
    if (!msId) return ERR_ARG;
    // msId is read as an MsId record whose fixed fields are bounded by MSID_FIELD.
    const MsId *id = reinterpret_cast<const MsId *>(msId);
    // model is passed before modelId, so a match on the reported model takes precedence.
    const Lib *p =
        findPlug(trimmed(id->man, MSID_FIELD), {trimmed(id->model, MSID_FIELD), trimmed(id->modelId, MSID_FIELD)});
    const Lib *b = p ? baseOfCategory(p->category) : nullptr;
    if (!b) return ERR_NOTFOUND;
    int rc = copyOut(b->file, cls, clsSize);
    // cls is written even when plug then fails to fit, and that failure is what is returned.
    return rc < 0 ? rc : copyOut(p->file, plug, plugSize);
}

int PlugMng_queryClass(const char *cls, char *selectPhone, int size) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.inited) return ERR_SYSTEM;
    // cls must be a plain file name; it is compared case-insensitively with each connection
    // library's file.
    if (!cls || !isPlainName(cls)) return ERR_ARG;
    for (const Lib &b : g.bases)
        if (same(b.file, cls)) return copyOut(b.category, selectPhone, size);
    return ERR_NOTFOUND;
}
