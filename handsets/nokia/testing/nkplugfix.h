// What the Nokia plug-in tests share: a plug-in library opened by name over
// the scripted NokiaCore, a connection block, and the scripted call log.
// Standard library, dlopen and the scripted core's controls.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "handsets/nokia/core/testing/nkscript.h"
#include "msoth/msplug.h"

// One plug-in library; the scripted core the test program links stands for
// libNokiaCore.so when it is opened.
struct NkPlugLib {
    void *h = nullptr;
    MsPlugGetSuppFn getSupp = nullptr;
    MsPlugGetVerFn getVer = nullptr;
    MsPlugInitFn init = nullptr;
    MsPlugGetItfFn getItf = nullptr;
    MsPlugCleanupFn cleanup = nullptr;

    explicit NkPlugLib(const std::string &name) {
        std::string path = std::string(QEL_PLUGS_DIR) + "/lib" + name + ".so";
        h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        if (!h) return;
        getSupp = reinterpret_cast<MsPlugGetSuppFn>(dlsym(h, "MsPlug_getSupp"));
        getVer = reinterpret_cast<MsPlugGetVerFn>(dlsym(h, "MsPlug_getVer"));
        init = reinterpret_cast<MsPlugInitFn>(dlsym(h, "MsPlug_init"));
        getItf = reinterpret_cast<MsPlugGetItfFn>(dlsym(h, "MsPlug_getItf"));
        cleanup = reinterpret_cast<MsPlugCleanupFn>(dlsym(h, "MsPlug_cleanup"));
    }
    ~NkPlugLib() {
        if (h) dlclose(h);
    }
    NkPlugLib(const NkPlugLib &) = delete;
    NkPlugLib &operator=(const NkPlugLib &) = delete;
};

// A scripted phone (identity and features as given) connected over a cable.
inline NkConnBlock *NkPlugFix_connect(const char *model, const char *code, const int *features = nullptr,
                                      const char *type = "Cable") {
    NkScript_reset();
    NkScript_setIdentity(model, code);
    NkScript_setFeatures(features);
    MsLinkCfg cfg = {type, "COM1", "115200"};
    MsMng *m = nullptr;
    EXPECT_EQ(MsMng_connect(&m, &cfg, nullptr), 0);
    return reinterpret_cast<NkConnBlock *>(m);
}

inline std::string NkPlugFix_calls() {
    static char buf[1 << 20];
    NkScript_calls(buf, sizeof buf);
    return buf;
}

// Lines of the call log that start with name.
inline int NkPlugFix_count(const std::string &calls, const std::string &name) {
    int n = 0;
    size_t pos = 0;
    while ((pos = calls.find(name, pos)) != std::string::npos) {
        if (pos == 0 || calls[pos - 1] == '\n') n++;
        pos += name.size();
    }
    return n;
}

// A plug-in initialised on a scripted phone; cleanup and disconnect at the end.
struct NkPlugged {
    NkConnBlock *b = nullptr;
    NkPlugLib lib;
    NkPlugged(const char *plug, const char *model, const char *code, const int *features = nullptr)
        : b(NkPlugFix_connect(model, code, features)), lib(plug) {
        if (lib.init) {
            EXPECT_EQ(lib.init(reinterpret_cast<MsMng *>(b), nullptr, 0), 0);
        }
        NkScript_clearCalls();
    }
    ~NkPlugged() {
        if (lib.cleanup) lib.cleanup();
        MsMng_disconnect(reinterpret_cast<MsMng *>(b));
    }
    template <class T> T *itf(int type) {
        void *p = nullptr;
        EXPECT_EQ(lib.getItf(type, &p), 0) << type;
        return static_cast<T *>(p);
    }
};
