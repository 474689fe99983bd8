// The state behind a NokiaCore link over libgammu, shared by the core's
// operations and its file tree. Stands on libgammu and the records.
#pragma once
#include <gammu.h>
#include <locale.h>

#include "handsets/nokia/core/gammu/nkgammu.h"
#include "handsets/nokia/core/nkrec.h"

struct NkTree;

struct NkGammu {
    GSM_StateMachine *s;
    NkConnBlock *block;
    int itfId;
    bool open;  // false after NokiaCore_disc until the link is reopened
    bool dummy; // libgammu's dummy driver: a test phone on a folder
    int memCapacity[3];
    long calls; // libgammu calls made
    NkTree *tree;
    GSM_MultiSMSMessage *multi; // one listing buffer, it is large
    char identity[80];
    locale_t utf8; // libgammu turns the phone's names into host names by the C library's locale
};

// While it lives, libgammu's calls on this thread see UTF-8 names whatever the
// process's locale is (the process's own setting stays untouched).
struct NkUtf8Scope {
    locale_t old = (locale_t)0;
    explicit NkUtf8Scope(NkGammu *g) {
        if (g && g->utf8) old = uselocale(g->utf8);
    }
    ~NkUtf8Scope() {
        if (old) uselocale(old);
    }
    NkUtf8Scope(const NkUtf8Scope &) = delete;
    NkUtf8Scope &operator=(const NkUtf8Scope &) = delete;
};

// Counts the call and turns its result into a phone result.
int NkGammu_call(NkGammu *g, GSM_Error e);
