// NokiaCore over libgammu 1.42: the phone of a configured link and the
// operations of its connection block. Stands on the records; its callers never see libgammu.
#pragma once
#include "handsets/nokia/core/nkrec.h"

struct NkGammu;

// How to reach the phone.
struct NkGammuSetup {
    const char *rcPath;     // a gammurc used as it is, or NULL for the two below
    const char *device;     // a serial device, or "" (infrared)
    const char *connection; // libgammu's connection name ("fbus" ...)
    const char *debugFile;  // libgammu's log; "" keeps it off (it prints phone data)
    const char *identity;   // "model,code" in place of the dummy driver's own, or ""
};

// The state of a block's link, configured, not connected; NK_OK or a phone result.
int NkGammu_new(NkConnBlock *block, const NkGammuSetup *setup, NkGammu **out);
// InitConnection and the phone's identity into the link.
int NkGammu_connect(NkGammu *g);
void NkGammu_delete(NkGammu *g);
// The entry under which the core holds the block's link (ItfMng).
void NkGammu_setItfId(NkGammu *g, int id);
int NkGammu_itfId(NkGammu *g);
// Closing and reopening the link (NokiaCore_disc, NokiaCore_conn, enter).
int NkGammu_disc(NkGammu *g);
int NkGammu_reopen(NkGammu *g);
bool NkGammu_isOpen(NkGammu *g);
// One read of the device; the callbacks run inside.
int NkGammu_wait(NkLink *link);
int NkGammu_playNote(NkLink *link, const NkRingCommand *note, int first);
// libgammu calls made so far on this link.
long NkGammu_calls(NkGammu *g);

const NkPhoneOps *NkGammu_ops(void);
const NkPhoneOps *NkGammu_ops2(void);
