// Picture and tone files of NokiaCore (NkPic_*, NkTone_*): WBMP and BMP
// pictures, RTTTL note tones and MIDI tones, in both builds of the core. Stands on nkcore.h and stdio.
#pragma once
#include "handsets/nokia/core/nkcore.h"

// RTTTL text of a note tone ("name:d=4,o=5,b=63:8c6,..."); bytes written
// (terminated), or -1 when it does not fit.
int NkMedia_toRtttl(const NkRingtone *tone, char *out, int size);
// Parses RTTTL text into a note tone; NK_OK or NK_ERR_UNKNOWN.
int NkMedia_fromRtttl(const char *text, NkRingtone *tone);
