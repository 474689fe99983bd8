// Test helper of the plug-in tests: a plug-in loaded by path with its five
// entry points, a folder MsMngPlugs/ of its own holding copies of built
// libraries, and the symbols a built library exports. Stands on QelDl.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "msoth/msplug.h"
#include "platform/qeldl.h"

// Where the build puts a plug-in or connection library.
inline std::string PlugLoad_built(const char *name) {
    return std::string(QEL_BIN_DIR) + "/MsMngPlugs/lib" + name + ".so";
}

// The names a library defines in its dynamic symbol table, sorted, one a line.
inline std::string PlugLoad_exports(const std::string &path) {
    std::string cmd = "nm -D --defined-only " + path + " | awk '{print $3}' | sort";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "<nm failed>";
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    return pclose(p) == 0 ? out : "<nm failed>";
}

inline const char *PlugLoad_fiveEntryPoints() {
    return "MsPlug_cleanup\nMsPlug_getItf\nMsPlug_getSupp\nMsPlug_getVer\nMsPlug_init\n";
}

// A folder MsMngPlugs/ of its own with copies of the built libraries whose
// file names begin with one of the prefixes ("libSamsung", "libGsmAtBase.so").
struct PlugFolder {
    std::filesystem::path root;
    PlugFolder(std::initializer_list<const char *> prefixes) {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/plugsXXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "MsMngPlugs");
        for (const auto &e : fs::directory_iterator(fs::path(QEL_BIN_DIR) / "MsMngPlugs")) {
            std::string n = e.path().filename().string();
            for (const char *pre : prefixes)
                if (n.rfind(pre, 0) == 0) {
                    fs::copy_file(e.path(), root / "MsMngPlugs" / n);
                    break;
                }
        }
    }
    ~PlugFolder() { std::filesystem::remove_all(root); }
    std::string lib(const char *name) const {
        return (root / "MsMngPlugs" / (std::string("lib") + name + ".so")).string();
    }
};

// A plug-in loaded from a path, with its five entry points.
struct PlugLib {
    QelDl *dl = nullptr;
    MsPlugGetSuppFn getSupp = nullptr;
    MsPlugGetVerFn getVer = nullptr;
    MsPlugInitFn init = nullptr;
    MsPlugGetItfFn getItf = nullptr;
    MsPlugCleanupFn cleanup = nullptr;
    explicit PlugLib(const std::string &path) {
        dl = QelDl_open(path.c_str());
        if (!dl) return;
        getSupp = (MsPlugGetSuppFn)QelDl_sym(dl, "MsPlug_getSupp");
        getVer = (MsPlugGetVerFn)QelDl_sym(dl, "MsPlug_getVer");
        init = (MsPlugInitFn)QelDl_sym(dl, "MsPlug_init");
        getItf = (MsPlugGetItfFn)QelDl_sym(dl, "MsPlug_getItf");
        cleanup = (MsPlugCleanupFn)QelDl_sym(dl, "MsPlug_cleanup");
    }
    ~PlugLib() {
        if (dl) QelDl_close(dl);
    }
    PlugLib(const PlugLib &) = delete;
    PlugLib &operator=(const PlugLib &) = delete;
    bool ok() const { return dl && getSupp && getVer && init && getItf && cleanup; }
};
