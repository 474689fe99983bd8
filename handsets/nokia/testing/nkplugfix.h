// What the Nokia plug-in tests share: a plug-in library opened by name over
// the scripted NokiaCore, a connection block, the scripted call log, a scratch
// current folder and the scripted file tree. Stands on the plug-in loader of
// the kit's tests and the scripted core's controls.
#pragma once
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handsets/nokia/core/testing/nkscript.h"
#include "msoth/kit/testing/plugload.h"
#include "msoth/msplug.h"

// One plug-in library by name from the build; the scripted core the test
// program links stands for libNokiaCore.so when it is opened.
struct NkPlugLib : PlugLib {
    explicit NkPlugLib(const std::string &name) : PlugLib(PlugLoad_built(name.c_str())) {
        EXPECT_TRUE(ok()) << name;
    }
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

// A scratch folder as the current one (the plug-ins' temporary files go
// there), removed with everything in it.
struct NkPlugFix_TempCwd {
    std::string dir, old;
    NkPlugFix_TempCwd() {
        char t[] = "/tmp/nkplugXXXXXX";
        dir = mkdtemp(t);
        char cwd[4096];
        old = getcwd(cwd, sizeof cwd);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~NkPlugFix_TempCwd() {
        EXPECT_EQ(chdir(old.c_str()), 0);
        std::filesystem::remove_all(dir);
    }
    NkPlugFix_TempCwd(const NkPlugFix_TempCwd &) = delete;
    NkPlugFix_TempCwd &operator=(const NkPlugFix_TempCwd &) = delete;
};

// One entry of the scripted phone's file tree (ASCII names).
struct NkNode {
    int id, parent;
    bool folder;
    std::string name;
    int type = NK_FILE_OTHER;
    std::string data;
    NkDateTime modified = {0, 5, 4, 3, 2, 1, 2024};
};

// The tree as getNextFileFolder hands it out, in order.
inline void NkPlugFix_pushTree(const std::vector<NkNode> &nodes) {
    for (const NkNode &n : nodes) {
        std::unique_ptr<NkFileRec> r(new NkFileRec());
        memset(r.get(), 0, sizeof *r);
        r->id = n.id;
        r->parentId = n.parent;
        snprintf(r->idText, sizeof r->idText, "%d", n.id);
        r->folder = n.folder;
        r->type = n.type;
        r->used = (int)n.data.size();
        r->modified = n.modified;
        size_t i = 0;
        for (; i < n.name.size() && i < NK_FILE_NAME - 1; i++) r->name[i] = (unsigned char)n.name[i];
        r->name[i] = 0;
        NkScript_pushRecord(110, r.get());
    }
}
