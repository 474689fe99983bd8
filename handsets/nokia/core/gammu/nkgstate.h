// The state behind a NokiaCore link over libgammu, shared by the core's
// operations and its file tree. Stands on libgammu and the records.
#pragma once
#include <gammu.h>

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
};

// Counts the call and turns its result into a phone result.
int NkGammu_call(NkGammu *g, GSM_Error e);
