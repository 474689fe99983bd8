// Language texts: the language folder, the chosen language's file and the
// lookups into its [Texts] section. Stands on the ini accessor.
#include "frontkit/langmng.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/qelerr.h"
#include "platform/inifile.h"
#include "base/qelsys.h"

namespace {
// Process-wide state shared by every LangMng call and guarded by lock. file is non-empty only
// after a successful LangMng_setLang; init, exit and a failed setLang all clear it.
struct Lang {
    std::mutex lock;
    bool inited = false;
    std::string dir;  // native, ends in '/'
    std::string ext;  // without the dot
    std::string file; // the chosen language's file, empty when none
} g;
} // namespace

// The folder goes through QelSys_nativePath first, so a path it cannot convert is ERR_ARG before
// any state changes. A re-init replaces dir and ext and forgets the chosen language.
int LangMng_init(void *window, const char *langDir, const char *ext) {
    char native[1024];
    if (!langDir || !ext || QelSys_nativePath(langDir, native, sizeof native) < 0) return ERR_ARG;
    std::lock_guard<std::mutex> lk(g.lock);
    g.dir = native;
    if (!g.dir.empty() && g.dir.back() != '/') g.dir += '/';
    // A leading dot is dropped, so ".dat" and "dat" both give ext "dat", and names are later built
    // as dir + name + ".dat".
    g.ext = ext[0] == '.' ? ext + 1 : ext;
    g.file.clear();
    g.inited = true;
    return 0;
}

int LangMng_exit(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    g.inited = false;
    g.file.clear();
    return 0;
}

int LangMng_listLang(char *out, int size) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.inited) return ERR_SYSTEM;
    std::vector<std::string> names;
    // An empty dir means the working folder. A folder that cannot be opened yields zero names, not
    // an error.
    if (DIR *d = opendir(g.dir.empty() ? "." : g.dir.c_str())) {
        std::string tail = "." + g.ext;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The strict > skips a file named only ".dat". For example, "english.dat" gives
            // "english".
            if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
                names.push_back(n.substr(0, n.size() - tail.size()));
        }
        closedir(d);
    }
    // Sorting makes the list independent of readdir order, e.g. "deutsch,english".
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &n : names) joined += (joined.empty() ? "" : ",") + n;
    // The joined text is cut to size-1 characters, but the return is still the number of names, so
    // a caller cannot see that it was truncated.
    if (out && size > 0) {
        size_t n = std::min(joined.size(), static_cast<size_t>(size - 1));
        memcpy(out, joined.data(), n);
        out[n] = 0;
    }
    return static_cast<int>(names.size());
}

int LangMng_setLang(const char *name) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.inited) return ERR_SYSTEM;
    // Names with a separator, or exactly "..", are refused, so the file stays inside dir.
    // "../english" fails on its '/'.
    if (!name || !*name || strchr(name, '/') || strchr(name, '\\') || !strcmp(name, "..")) return ERR_ARG;
    std::string file = g.dir + name + "." + g.ext;
    struct stat st {};
    // Only a regular file counts. On failure the earlier choice is dropped too, so the texts fall
    // back to their defaults.
    g.file = stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? file : "";
    return g.file.empty() ? ERR_NOTFOUND : 0;
}

int LangMng_get(const char *key, const char *def, char *out, int size) {
    std::string file;
    {
        // The file name is copied under the lock and the ini file is read without it, so a slow
        // read does not block other calls.
        std::lock_guard<std::mutex> lk(g.lock);
        file = g.file;
    }
    if (!out || size <= 0) return ERR_ARG;
    // With no language chosen or a null key, def (or "") is copied, cut to size-1, and its copied
    // length is returned.
    if (file.empty() || !key) {
        const char *d = def ? def : "";
        int n = std::min(static_cast<int>(strlen(d)), size - 1);
        memcpy(out, d, n);
        out[n] = 0;
        return n;
    }
    return IniFile_getString("Texts", key, def, out, size, file.c_str());
}
