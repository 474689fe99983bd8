// What the Nokia plug-ins' interfaces share: the plug-in state the block's
// scratch area points to, result mapping, texts between UTF-8 and the phone's
// UCS-2, and the temporary files. Stands on NokiaCore's contract (nkcore.h).
#pragma once
#include <stdint.h>
#include <stdio.h>

#include "handsets/nokia/core/nkcore.h"

// What a plug-in variant is, as the interfaces need it.
struct NkVariant {
    const char *family;       // the block's family text: "6230", "6510", "7110", "9110", "6110"
    int pbPermission;         // phonebook phone-memory permission at init
    const MsModelRow *rows;   // the plug-in's model table (getModel)
    int rowCount;
};

struct NkSms;
struct NkPbState;
struct NkFldState;
struct NkLogoState;
struct NkObexState;
struct NkRingState;
struct NkGalleryState;

// The plug-in's state for one block; the block's scratch area holds a pointer
// to it while the plug-in lives.
struct NkPlugState {
    NkConnBlock *block;
    const NkVariant *variant;
    int pbStorage;            // 0 none yet, 1 SIM, 2 phone
    int pbPermission;
    int grpFirst, grpLast;    // caller-group range
    int grpAvailable;
    NkSms *sms;
    NkPbState *pb;
    NkFldState *fld;
    NkLogoState *logo;
    NkRingState *ring;       // the ring-tone record's
    NkObexState *obex;       // the OBEX link of the infrared plug-ins
    NkGalleryState *gallery; // their tone and picture folders
};

// The state behind a block (null when no plug-in holds it).
NkPlugState *NkUtil_state(NkConnBlock *block);
void NkUtil_setState(NkConnBlock *block, NkPlugState *st);
// The block an interface record belongs to.
static inline NkConnBlock *NkUtil_blockOf(const void *itf) {
    return itf ? *static_cast<NkConnBlock *const *>(itf) : nullptr;
}
// The state behind an interface record, or null.
NkPlugState *NkUtil_stateOf(const void *itf);

// A phone result: kept in the block's last-result word, then as a system code (NK_OK is 0).
int NkUtil_map(NkConnBlock *block, int result);
// True when the model's feature list holds code.
bool NkUtil_hasFeature(const NkConnBlock *block, int code);
// True when the product code is one of the null-terminated list.
bool NkUtil_codeIn(const NkConnBlock *block, const char *const *codes);

// The local time as the phone keeps it.
void NkUtil_localTime(NkDateTime *dt);
// A dialling number as a phone stores it: digits, "+" first only, and the
// dialling controls "*", "#", "p", "w" (a pause or a code after the number).
void NkUtil_cleanNumber(const char *in, char *out, int size);
// Leading blanks removed in place.
void NkUtil_trimLeft(char *text);
// The phone's file type from its first bytes (NK_FILE_*).
int NkUtil_sniff(const uint8_t *data, int len);

// UCS-2 into UTF-8 of at most size - 1 bytes, cut at a whole character; bytes.
int NkUtil_toUtf8(const uint16_t *ucs2, char *out, int size);
// UTF-8 into at most units - 1 UCS-2 units and the terminator; units written.
int NkUtil_toUcs2(const char *utf8, uint16_t *out, int units);
// At most size - 1 bytes of a UTF-8 text, ending at a whole character, terminated.
void NkUtil_cutUtf8(char *out, int size, const char *in);
// Characters in a UTF-8 text.
int NkUtil_chars(const char *utf8);

// A temporary file of the current folder ("rpbtemp.tmp" and its siblings).
// Opened for writing it is created afresh: mode 0600, never through a link,
// never an existing file.
struct NkTmp {
    const char *name;
    FILE *f;
};
// -151 when it cannot be made.
int NkTmp_openWrite(NkTmp *t);
// -151 when it cannot be opened.
int NkTmp_openRead(NkTmp *t);
// Bytes read; 0 at the end (the file is then closed); -23 when not open.
int NkTmp_read(NkTmp *t, void *buf, int len);
// Bytes written; -103 on a failed write (closed); -23 when not open.
int NkTmp_write(NkTmp *t, const void *buf, int len);
void NkTmp_close(NkTmp *t);
// Closed and removed.
void NkTmp_remove(NkTmp *t);
// The names cleanup removes.
extern const char *const kNkTmpNames[10];
