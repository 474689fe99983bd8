// The shared connection sequence: process-wide handles of FrontKit, the
// connection library and the plug-in, and the connection object.
// Stands on the ini accessor, the loader, FrontKit and the entry points.
#include "linkkeeper/linkcore.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/qelerr.h"
#include "base/strutil.h"
#include "msoth/msdefs.h"
#include "msoth/msplug.h"
#include "platform/inifile.h"
#include "platform/qeldl.h"
#include "base/stdout.h"

namespace {

// These backslash paths are passed as they stand to the ini accessor and FrontKit. openPlugFile
// builds its own slash path for loading.
const char kIni[] = "ini\\set.ini";
const char kPlugDir[] = "MsMngPlugs\\";

typedef int (*MsMngConnectFn)(MsMng **out, const MsLinkCfg *cfg, MsId *id);
typedef int (*MsMngDisconnectFn)(MsMng *conn);
typedef int (*MsMngIsConnectedFn)(MsMng *conn);
typedef int (*MsMngGetSuppFn)(const char **category, const MsLinkInfo **links);
typedef int (*MsMngGetVerFn)(int *major, int *minor, int *build);

// started and langStarted record which init succeeded, so LinkCore_exit calls only the matching
// exit functions.
struct FrontKit {
    QelDl *dl = nullptr;
    bool started = false;     // PlugMng_init done
    bool langStarted = false; // LangMng_init done
    int (*plugInit)(void *, const char *, const char *);
    int (*plugExit)(void);
    int (*plugRefresh)(void);
    int (*queryPlug)(const char *, char *, int, char *, int);
    int (*queryBase)(const char *, char *, int);
    int (*queryClass)(const char *, char *, int);
    int (*langInit)(void *, const char *, const char *);
    int (*langExit)(void);
    int (*langList)(char *, int);
    int (*langSet)(const char *);
    int (*langGet)(const char *, const char *, char *, int);
};

// Base and Plug are reset to their empty value on unload, so a null dl or null function pointer
// means not loaded. LinkCore_getItf and failConn test for exactly that.
struct Base {
    QelDl *dl = nullptr;
    MsMngConnectFn connect;
    MsMngDisconnectFn disconnect;
    MsMngIsConnectedFn isConnected;
    MsMngGetSuppFn getSupp;
    MsMngGetVerFn getVer;
};

struct Plug {
    QelDl *dl = nullptr;
    MsPlugInitFn init;
    MsPlugCleanupFn cleanup;
    MsPlugGetItfFn getItf;
    MsPlugGetSuppFn getSupp;
    MsPlugGetVerFn getVer;
};

// The one process-wide state. conn is non-null only from a good connect until LinkCore_disc or
// failConn. The switch loop in LinkCore_conn may overwrite selectPhone.
struct State {
    FrontKit fk;
    Base base;
    Plug plug;
    MsMng *conn = nullptr;
    char selectPhone[32], comType[32], comPort[16], comBaud[16];
    char baseName[256], plugName[256];
} g;

struct Sym {
    const char *name;
    void **slot;
};

// Resolves names in order; the first missing one is logged and fails.
int resolve(QelDl *dl, const Sym *syms, int n) {
    // Slots filled before a missing name keep their values. Every caller therefore clears its
    // whole struct when this fails.
    for (int i = 0; i < n; i++) {
        *syms[i].slot = QelDl_sym(dl, syms[i].name);
        if (!*syms[i].slot) {
            Stdout_printf("dll func %s() not found\n", syms[i].name);
            return ERR_SYSTEM;
        }
    }
    return 0;
}

// Takes the address of a typed function-pointer field as void ** so resolve can write through it.
#define SYM(name, field)                                                                                               \
    { name, reinterpret_cast<void **>(&(field)) }

// Libraries named by the registry are loaded from the plug-in folder of the
// working folder, the folder the registry scanned. The log names the kind of
// library and says "fail" when it cannot be loaded.
QelDl *openPlugFile(const char *kind, const char *name) {
    Stdout_printf("Load %s library MsMngPlugs\\%s...", kind, name);
    QelDl *dl = nullptr;
    char cwd[1024];
    // If getcwd fails, for example because the path is longer than 1024 bytes, dl stays null and
    // the load is logged as "fail".
    if (getcwd(cwd, sizeof cwd)) dl = QelDl_open((std::string(cwd) + "/MsMngPlugs/" + name).c_str());
    Stdout_printf(dl ? "\n" : "fail\n");
    return dl;
}

void unloadBase() {
    if (g.base.dl) QelDl_close(g.base.dl);
    g.base = Base{};
}

void unloadPlug() {
    if (g.plug.dl) QelDl_close(g.plug.dl);
    g.plug = Plug{};
}

// Either every export is resolved or the library is unloaded again, so g.base is never left
// half-filled.
int loadBase(const char *name) {
    g.base.dl = openPlugFile("MsMng", name);
    if (!g.base.dl) return ERR_SYSTEM;
    const Sym syms[] = {SYM("MsMng_connect", g.base.connect), SYM("MsMng_disconnect", g.base.disconnect),
                        SYM("MsMng_isConnected", g.base.isConnected), SYM("MsMng_getSupp", g.base.getSupp),
                        SYM("MsMng_getVer", g.base.getVer)};
    int rc = resolve(g.base.dl, syms, 5);
    if (rc < 0) unloadBase();
    return rc;
}

int loadPlug(const char *name) {
    g.plug.dl = openPlugFile("MsPlug", name);
    if (!g.plug.dl) return ERR_SYSTEM;
    const Sym syms[] = {SYM("MsPlug_init", g.plug.init), SYM("MsPlug_cleanup", g.plug.cleanup),
                        SYM("MsPlug_getItf", g.plug.getItf), SYM("MsPlug_getSupp", g.plug.getSupp),
                        SYM("MsPlug_getVer", g.plug.getVer)};
    int rc = resolve(g.plug.dl, syms, 5);
    if (rc < 0) unloadPlug();
    return rc;
}

// Only SelectPhone and ComType must be non-empty. ComPort may be empty, and ComBaud falls back to
// "0".
int readConfig() {
    IniFile_getString("comset", "SelectPhone", "", g.selectPhone, sizeof g.selectPhone, kIni);
    IniFile_getString("comset", "ComType", "", g.comType, sizeof g.comType, kIni);
    IniFile_getString("comset", "ComPort", "", g.comPort, sizeof g.comPort, kIni);
    IniFile_getString("comset", "ComBaud", "0", g.comBaud, sizeof g.comBaud, kIni);
    return g.selectPhone[0] && g.comType[0] ? 0 : ERR_SYSTEM;
}

void logMobile(const char *msId) {
    const MsId *id = reinterpret_cast<const MsId *>(msId);
    // The caller's buffer is read as an MsId. Each field is printed up to 32 characters, so an
    // unterminated field still stops.
    Stdout_printf("Mobile: %.32s(%.32s,%.32s)\n", id->man, id->model, id->modelId);
}

// Both libraries unloaded and the connection gone, whatever was reached.
int failConn(int err) {
    // disconnect is called only when both the connection and the library's disconnect exist. The
    // plug-in is unloaded before the connection library.
    if (g.conn && g.base.disconnect) g.base.disconnect(g.conn);
    g.conn = nullptr;
    unloadPlug();
    unloadBase();
    return err;
}

// FrontKit is loaded and the registry initialised only once. A language init that fails is not
// fatal; the language then stays unset. CurLangType defaults to "english".
int startFtpdFrontKit() {
    if (g.fk.started) return 0;
    int rc = LinkCore_loadFrontKit();
    if (rc < 0) return rc;
    rc = g.fk.plugInit(nullptr, kPlugDir, "Database\\");
    if (rc < 0) return rc;
    g.fk.started = true;
    if (g.fk.langInit(nullptr, "language\\", "dat") >= 0) {
        g.fk.langStarted = true;
        char lang[32];
        IniFile_getString("comset", "CurLangType", "english", lang, sizeof lang, kIni);
        g.fk.langSet(lang);
    }
    return 0;
}

} // namespace

void LinkCore_setEnv(int setRoot) {
    if (setRoot) {
        char cwd[4096];
        const char *root = getcwd(cwd, sizeof cwd) ? cwd : nullptr;
        if (root) setenv("KORVANE_HVK_ROOT", root, 1);
        const char *v = getenv("KORVANE_HVK_ROOT");
        Stdout_printf("FldMng(%d): set-cwd-env: %s\n", 497, v ? v : "unknown");
    }
    // Plug-ins find the libraries they link against beside them.
    const char *path = getenv("PATH");
    // The plug-in folder is appended to PATH. PATH is left unchanged if the result would reach
    // 4096 bytes.
    std::string value = std::string(path ? path : "") + ":MsMngPlugs/";
    if (value.size() < 4096) setenv("PATH", value.c_str(), 1);
}

int LinkCore_loadFrontKit(void) {
    // Nothing is done while FrontKit is loaded.
    if (g.fk.dl) return 0;
    g.fk.dl = QelDl_open("FrontKit.dll");
    if (!g.fk.dl) {
        Stdout_printf("cannot load FrontKit (%s)\n", QelDl_error());
        return ERR_SYSTEM;
    }
    const Sym syms[] = {SYM("PlugMng_init", g.fk.plugInit),       SYM("PlugMng_exit", g.fk.plugExit),
                        SYM("PlugMng_refresh", g.fk.plugRefresh), SYM("PlugMng_queryPlug", g.fk.queryPlug),
                        SYM("PlugMng_queryBase", g.fk.queryBase), SYM("PlugMng_queryClass", g.fk.queryClass),
                        SYM("LangMng_init", g.fk.langInit),       SYM("LangMng_exit", g.fk.langExit),
                        SYM("LangMng_listLang", g.fk.langList),   SYM("LangMng_setLang", g.fk.langSet),
                        SYM("LangMng_get", g.fk.langGet)};
    int rc = resolve(g.fk.dl, syms, 11);
    if (rc < 0) {
        // Unloaded again so that a later init starts afresh.
        QelDl_close(g.fk.dl);
        g.fk = FrontKit{};
    }
    return rc;
}

int LinkCore_initRegistry(int refresh) {
    // Calls into FrontKit without checking that it is loaded, so LinkCore_loadFrontKit must have
    // succeeded first. Unlike startFtpdFrontKit, this runs plugInit on every call.
    int rc = g.fk.plugInit(nullptr, kPlugDir, "Database\\");
    if (rc < 0) return rc;
    g.fk.started = true;
    if (refresh) {
        rc = g.fk.plugRefresh();
        if (rc < 0) return rc;
    }
    return 0;
}

int LinkCore_conn(char *msId, int mode) {
    char ownId[sizeof(MsId)] = {};
    // With no buffer from the caller, the phone identity goes into a zeroed local MsId-sized
    // buffer.
    if (!msId) msId = ownId;
    // One connection at a time: a second connect must neither open another
    // link nor reach the live plug-in (its init refuses, and its cleanup
    // would tear down the connection in use).
    if (g.conn) {
        Stdout_printf("already connected\n");
        return ERR_SYSTEM;
    }
    if (readConfig() < 0) return ERR_SYSTEM;
    // FTPD mode starts FrontKit itself and refreshes the registry. Every other mode needs
    // LinkCore_initRegistry to have run before.
    if (mode == LINKCORE_FTPD) {
        int rc = startFtpdFrontKit();
        if (rc < 0) return rc;
        rc = g.fk.plugRefresh();
        if (rc < 0) return rc;
    } else if (!g.fk.started) {
        return ERR_SYSTEM;
    }
    const MsLinkCfg cfg = {g.comType, g.comPort, g.comBaud};
    // Each pass loads the library registered for selectPhone, connects, and asks which plug-in and
    // class the phone found belongs to. If the class names a different library, the pass
    // disconnects, unloads, and looks up that class's phone type. pass runs from 0 up to
    // LINKCORE_MAX_SWITCH, so at most LINKCORE_MAX_SWITCH + 1 connects are tried.
    for (int pass = 0;; pass++) {
        int rc = g.fk.queryBase(g.selectPhone, g.baseName, sizeof g.baseName);
        // Nothing is loaded or connected at this point in any pass, so there is nothing to clean
        // up.
        if (rc < 0) return rc;
        if (loadBase(g.baseName) < 0) return failConn(ERR_SYSTEM);
        Stdout_printf("connecting(%s)(%s, %s, %s)...", g.baseName, g.comType, g.comPort, g.comBaud);
        rc = g.base.connect(&g.conn, &cfg, reinterpret_cast<MsId *>(msId));
        if (rc < 0) {
            Stdout_printf("fail(%d)\n", rc);
            // conn is cleared first so failConn does not disconnect a connection that never
            // opened.
            g.conn = nullptr;
            return failConn(rc);
        }
        logMobile(msId);
        char cls[256];
        rc = g.fk.queryPlug(msId, cls, sizeof cls, g.plugName, sizeof g.plugName);
        if (rc < 0) {
            Stdout_printf("cannot found MsPlug by MsId\n");
            return failConn(rc);
        }
        if (StrUtil_stricmp(cls, g.baseName) == 0) break;
        // The phone belongs to another connection library: start again there.
        g.base.disconnect(g.conn);
        g.conn = nullptr;
        unloadBase();
        if (pass >= LINKCORE_MAX_SWITCH) return failConn(ERR_SYSTEM);
        rc = g.fk.queryClass(cls, g.selectPhone, sizeof g.selectPhone);
        if (rc < 0) return failConn(rc);
    }
    if (loadPlug(g.plugName) < 0) return failConn(ERR_SYSTEM);
    Stdout_printf("init plug-in(%s)...\n", g.plugName);
    int rc = g.plug.init(g.conn, nullptr, 0);
    if (rc < 0) {
        Stdout_printf("fail(%d)\n", rc);
        // cleanup runs even after a failed init, before the libraries are unloaded.
        g.plug.cleanup();
        return failConn(rc);
    }
    if (mode == LINKCORE_FTPD) {
        void *fld = nullptr;
        // Folder service needs the folder interface; a plug-in without it fails the connect with
        // ERR_NOTSUPP.
        if (g.plug.getItf(MSITF_FLD, &fld) < 0 || !fld) {
            g.plug.cleanup();
            return failConn(ERR_NOTSUPP);
        }
    }
    logMobile(msId);
    return 0;
}

int LinkCore_getItf(int type, void **itf) {
    // Before a connection exists, *itf is set to null so callers never see a stale pointer.
    if (!g.conn || !g.plug.getItf) {
        if (itf) *itf = nullptr;
        return ERR_SYSTEM;
    }
    return g.plug.getItf(type, itf);
}

int LinkCore_isConnected(void) { return g.conn != nullptr; }

int LinkCore_disc(void) {
    if (!g.conn) return 0;
    // Taking the link for the connection object makes the active interface
    // object leave its mode (OBEX back to AT) before the plug-in goes.
    g.base.isConnected(g.conn);
    // The plug-in is cleaned up before the connection is closed and before either library is
    // unloaded.
    g.plug.cleanup();
    int rc = g.base.disconnect(g.conn);
    g.conn = nullptr;
    unloadPlug();
    unloadBase();
    return rc;
}

void LinkCore_exit(void) {
    // Exit functions are called only for the inits that succeeded; FrontKit is then unloaded and
    // its state cleared.
    if (!g.fk.dl) return;
    if (g.fk.langStarted) g.fk.langExit();
    if (g.fk.started) g.fk.plugExit();
    QelDl_close(g.fk.dl);
    g.fk = FrontKit{};
}
