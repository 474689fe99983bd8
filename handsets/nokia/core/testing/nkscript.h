// The scripted NokiaCore for plug-in tests: the same seventeen entry points as
// the real library, with phone operations that answer what the test scripted,
// a log of the calls, and the callbacks fired on cue. Stands on the shared core code.
#pragma once
#include "handsets/nokia/core/nkcore.h"

QEL_BEGIN_DECLS

// Everything back to a fresh phone: no scripted results or records, an empty
// call log, identity {"7210", "NHL-4"}, no features, connects succeeding.
QEL_EXPORT void NkScript_reset(void);
// The phone's model and product code, and its zero-terminated feature list (NULL: none).
QEL_EXPORT void NkScript_setIdentity(const char *model, const char *productCode);
QEL_EXPORT void NkScript_setFeatures(const int *features);
// MsMng_connect and NokiaCore_conn answer this system code (0: succeed).
QEL_EXPORT void NkScript_setConnectResult(int err);
QEL_EXPORT void NkScript_setReopenResult(int err);

// The next `times` calls of slot (its number in NkPhoneOps; < 0: every call
// from now on) answer result without touching their records. 1001 is a lost
// link; results queue up in the order given.
QEL_EXPORT void NkScript_setResult(int slot, int result, int times);
// A record the slot hands out (copied; its size is the slot's record's): each
// call that is not answered by a scripted result takes the next one and
// answers NK_OK. Reading slots without records left answer NK_ERR_EMPTY;
// writing slots answer NK_OK. A file record's data (used bytes) is copied too.
QEL_EXPORT void NkScript_pushRecord(int slot, const void *record);
// The record the slot was last given (what a plug-in wrote); its size, or 0
// when the slot was not called.
QEL_EXPORT int NkScript_lastRecord(int slot, void *record, int size);

// The calls so far, one line each ("getMemory 1 5\n": name and key numbers);
// the number of lines. Copied bounded and terminated.
QEL_EXPORT int NkScript_calls(char *buf, int size);
QEL_EXPORT void NkScript_clearCalls(void);

// Callbacks on cue: after n more NkUtil_wait calls (0: inside the next phone
// call, a wait included) the incoming-message callback gets msg.
QEL_EXPORT void NkScript_incomingSms(const NkSmsMsg *msg, int afterWaits);
// The send report of the next sendSms: after n waits once the send returned (0:
// inside the send), with the failure flag and reference given.
QEL_EXPORT void NkScript_sendReport(int afterWaits, int failed, int reference);
// Ids the scripted phone gives added files and folders, from this number on (decimal ID texts).
QEL_EXPORT void NkScript_setNextFileId(int id);
// Files of getFilePart come in parts of this many bytes, one a call, each
// call logged (0, as after reset: a file in one part).
QEL_EXPORT void NkScript_setFilePart(int bytes);

QEL_END_DECLS
