// NokiaCore's records and results to and from libgammu 1.42's, where the two
// differ (sizes, numbering, text units). The only module besides the core that sees gammu's headers.
#pragma once
#include <gammu.h>

#include "handsets/nokia/core/nkrec.h"

// A libgammu result as a phone result (the lost device is NK_ERR_LINKLOST).
int NkConv_result(GSM_Error e);

// UCS-2 texts: gammu's are big-endian byte pairs, ours host units. Both
// copies stop at the terminator or the room (units, terminator included) and
// always terminate.
void NkConv_fromGammuText(uint16_t *dst, int units, const unsigned char *src);
void NkConv_toGammuText(unsigned char *dst, int units, const uint16_t *src);

void NkConv_fromGammuTime(NkDateTime *dst, const GSM_DateTime *src);
void NkConv_toGammuTime(GSM_DateTime *dst, const NkDateTime *src);

void NkConv_fromGammuSms(NkSmsMsg *dst, const GSM_SMSMessage *src);
void NkConv_toGammuSms(GSM_SMSMessage *dst, const NkSmsMsg *src);
void NkConv_fromGammuSmsc(NkSmsc *dst, const GSM_SMSC *src);
// Parts beyond NK_MULTI_SMS are dropped with a log line.
void NkConv_fromGammuMultiSms(NkMultiSms *dst, const GSM_MultiSMSMessage *src);

// Sub-entries of kinds we do not carry, past NK_MEM_SUBENTRIES, or repeated
// (same kind and text) are dropped, with a log line for the overflow.
void NkConv_fromGammuMemory(NkMemEntry *dst, const GSM_MemoryEntry *src);
void NkConv_toGammuMemory(GSM_MemoryEntry *dst, const NkMemEntry *src);
int NkConv_toGammuMemoryType(int nkType);

// File type numbers both ways; the rest of a file record is the tree's.
int NkConv_fromGammuFileType(int t);
int NkConv_toGammuFileType(int t);

void NkConv_fromGammuBitmap(NkBitmap *dst, const GSM_Bitmap *src);
void NkConv_toGammuBitmap(GSM_Bitmap *dst, const NkBitmap *src);
void NkConv_fromGammuRingtone(NkRingtone *dst, const GSM_Ringtone *src);
// The tone's binary data goes to a buffer the caller frees (*data).
void NkConv_toGammuRingtone(GSM_Ringtone *dst, const NkRingtone *src);
void NkConv_freeGammuRingtone(GSM_Ringtone *tone);

// The model's features by meaning: those we carry, zero-terminated.
void NkConv_fromGammuFeatures(int32_t *dst, int room, const GSM_Feature *src);
