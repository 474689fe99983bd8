// Library loading by Windows-style names: folder separators, ".dll" endings
// and the "lib" prefix mapped to shared objects. Stands on dlopen.
#include "platform/qeldl.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "base/qelerr.h"
#include "base/strutil.h"
#include "base/qelsys.h"

// Owns one dlopen handle; QelDl_close closes it and frees the wrapper.
struct QelDl {
    void *handle;
};

namespace {
// Per thread, so QelDl_error shows the failure of the calling thread only; QelDl_open clears it, a
// lookup that succeeds leaves it as it was.
thread_local std::string t_error;

std::string mapName(const char *name) {
    std::string s(name);
    for (char &c : s)
        if (c == '\\') c = '/';
    size_t slash = s.rfind('/');
    std::string dir = slash == std::string::npos ? "" : s.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
    // A ".dll" ending in any letter case is dropped, so "SamsungE700.DLL" becomes "SamsungE700"; a
    // base of only four characters is kept whole.
    if (base.size() > 4 && !StrUtil_striend(base.c_str(), ".dll")) base.resize(base.size() - 4);
    // A name already ending in ".so", such as "libx.so", is kept as it stands.
    bool hasSo = base.size() > 3 && !StrUtil_strend(base.c_str(), ".so");
    if (!hasSo) {
        // The prefix is added only when missing, so "libfoo.dll" maps to "libfoo.so", not
        // "liblibfoo.so".
        if (base.compare(0, 3, "lib") != 0) base = "lib" + base;
        base += ".so";
    }
    return dir + base;
}
} // namespace

int QelDl_fileName(const char *name, char *out, int size) {
    if (!name || !out) return ERR_ARG;
    std::string m = mapName(name);
    // The buffer must also hold the terminator, so a size equal to the length is refused.
    if (static_cast<int>(m.size()) >= size) return ERR_ARG;
    memcpy(out, m.c_str(), m.size() + 1);
    return static_cast<int>(m.size());
}

QelDl *QelDl_open(const char *name) {
    t_error.clear();
    if (!name || !*name) {
        t_error = "no library name";
        return nullptr;
    }
    std::string file = mapName(name);
    void *h = nullptr;
    // A non-empty name maps to a non-empty file, so reading the first character is in range.
    if (file[0] == '/') {
        h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        // Like the host's loader: the program's folder first, then the current one.
        char dir[4096];
        // The program folder ends in '/', so the file name is appended directly.
        if (QelSys_exeDir(dir, sizeof dir) > 0) h = dlopen((std::string(dir) + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) h = dlopen(("./" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!h) {
        const char *e = dlerror();
        t_error = e ? e : "cannot load";
        return nullptr;
    }
    QelDl *dl = new (std::nothrow) QelDl{h};
    if (!dl) dlclose(h);
    return dl;
}

void *QelDl_sym(QelDl *dl, const char *symbol) {
    if (!dl || !symbol) return nullptr;
    // dlsym may return null for a symbol that exists, so the old error is cleared and the
    // following dlerror describes only this lookup.
    dlerror();
    void *p = dlsym(dl->handle, symbol);
    if (!p) {
        const char *e = dlerror();
        t_error = e ? e : "no such symbol";
    }
    return p;
}

void *QelDl_ownSym(QelDl *dl, const char *symbol) {
    void *p = QelDl_sym(dl, symbol);
    if (!p) return nullptr;
    link_map *own = nullptr, *found = nullptr;
    Dl_info info;
    // dladdr1 gives the link map of the object that holds the address; differing from the
    // library's own map means the symbol came from a library it links against.
    if (dlinfo(dl->handle, RTLD_DI_LINKMAP, &own) != 0 ||
        !dladdr1(p, &info, reinterpret_cast<void **>(&found), RTLD_DL_LINKMAP) || found != own) {
        t_error = std::string(symbol) + " is not defined in the library itself";
        return nullptr;
    }
    return p;
}

void QelDl_close(QelDl *dl) {
    if (!dl) return;
    dlclose(dl->handle);
    delete dl;
}

const char *QelDl_error(void) { return t_error.c_str(); }
