// NokiaCore's records: the connection block, the phone operation table, its
// records and result codes, without the system's result names. Stands on ItfMng and the object model.
#pragma once
#include <stdint.h>
#include "base/itfmng.h"
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Result codes of every phone operation (positive; NK_OK is success).
enum NkResult {
    NK_OK = 1,
    NK_ERR_DEVOPEN = 2,
    NK_ERR_DEVLINES = 9,
    NK_ERR_DEVSPEED = 10,
    NK_ERR_DEVWRITE = 11,
    NK_ERR_DEVREAD = 12,
    NK_ERR_TIMEOUT = 14,
    NK_ERR_FRAME = 15,
    NK_ERR_RESPONSE = 16,
    NK_ERR_UNKNOWNFRAME = 17,
    NK_ERR_CONNTYPE = 18,
    NK_ERR_MODEL = 19,
    NK_ERR_SOURCE = 20,
    NK_ERR_NOTSUPPORTED = 21,
    NK_ERR_EMPTY = 22,
    NK_ERR_SECURITY = 23,
    NK_ERR_LOCATION = 24,
    NK_ERR_NOTIMPLEMENTED = 25,
    NK_ERR_FULL = 26,
    NK_ERR_UNKNOWN = 27,
    NK_ERR_CANTOPENFILE = 28,
    NK_ERR_MOREMEMORY = 29,
    NK_ERR_PERMISSION = 30,
    NK_ERR_EMPTYSMSC = 31,
    NK_ERR_NOTCONNECTED = 33,
    NK_ERR_BUSY = 34,
    NK_ERR_LINKLOST = 1001 // the device went away under a call
};

// Model features the plug-ins test.
enum { NK_F_NOPICTURE = 9, NK_F_NOFILESYSTEM = 29, NK_MAX_FEATURES = 20 };

// Values the plug-ins compare.
enum { NK_PDU_DELIVER = 1, NK_PDU_STATUSREPORT = 2, NK_PDU_SUBMIT = 3 };
// Message states, numbered as MsSmsRec's.
enum { NK_SMS_UNREAD = 0, NK_SMS_READ = 1, NK_SMS_UNSENT = 2, NK_SMS_SENT = 3 };
enum { NK_CODING_UCS2 = 1, NK_CODING_DEFAULT = 2, NK_CODING_8BIT = 3 };
enum { NK_UDH_NONE = 1, NK_UDH_CONCAT = 2, NK_UDH_OTHER = 3 };
enum { NK_SMSC_TEXT = 4 };
enum { NK_VALIDITY_NONE = 1, NK_VALIDITY_RELATIVE = 2 };
enum {
    NK_PBK_GENERAL = 1,
    NK_PBK_MOBILE = 2,
    NK_PBK_WORK = 3,
    NK_PBK_FAX = 4,
    NK_PBK_HOME = 5,
    NK_PBK_NOTE = 8,
    NK_PBK_POSTAL = 9,
    NK_PBK_EMAIL = 10,
    NK_PBK_URL = 12,
    NK_PBK_GROUP = 14,
    NK_PBK_NAME = 15
};
enum { NK_MEM_ME = 1, NK_MEM_SM = 2 };
enum { NK_BMP_STARTUP = 3, NK_BMP_OPERATOR = 5, NK_BMP_CALLERGROUP = 7, NK_BMP_PICTURE = 10 };
enum {
    NK_FILE_JPEG = 2,
    NK_FILE_BMP = 3,
    NK_FILE_GIF = 4,
    NK_FILE_PNG = 5,
    NK_FILE_WBMP = 6,
    NK_FILE_MIDI = 7,
    NK_FILE_OTHER = 8
};
enum { NK_RING_NOTETONE = 1, NK_RING_NOKIABINARY = 2, NK_RING_MIDI = 3, NK_RING_MMF = 4 };
// Picture file format NkPic_save writes for format words 256 and up (WBMP).
enum { NK_PIC_WBMP = 256 };

// Sizes of the records' fixed parts.
enum {
    NK_SMS_NUMBER = 52,     // UCS-2 units: 50 and the terminator, padded
    NK_SMS_TEXT = 256,      // UCS-2 units of one part's text
    NK_SMS_UDH = 140,       // bytes
    NK_MULTI_SMS = 10,      // parts of one NkMultiSms
    NK_MEM_SUBENTRIES = 28, // sub-entries of one NkMemEntry
    NK_MEM_TEXT = 202,      // UCS-2 units: 200 and the terminator, padded
    NK_BITMAP_TEXT = 130,   // UCS-2 units: 128 and the terminator, padded
    NK_BITMAP_POINTS = 864, // bytes of points
    NK_MULTI_BITMAP = 6,
    NK_RING_NAME = 32, // UCS-2 units: 30 and the terminator, padded
    NK_RING_NOTES = 255,
    NK_RING_DATA = 29984,
    NK_FILE_NAME = 152, // UCS-2 units: 150 and the terminator, padded
    NK_FILE_ID = 32     // the decimal ID text
};

// A date and time; the zone is the offset from GMT in quarter hours (as MsClock).
typedef struct NkDateTime {
    int32_t zone;
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t day;
    int32_t month;
    int32_t year;
} NkDateTime;

// A service-centre set.
typedef struct NkSmsc {
    int32_t location;               // 1 the phone's first set; 0 the number below
    int32_t format;                 // NK_SMSC_TEXT
    int32_t validityFormat;         // NK_VALIDITY_NONE or NK_VALIDITY_RELATIVE
    int32_t validity;               // the relative validity code
    uint16_t number[NK_SMS_NUMBER]; // UCS-2, zero-terminated
} NkSmsc;

// One message part.
typedef struct NkSmsMsg {
    int32_t pduType; // NK_PDU_*
    int32_t state;   // NK_SMS_*
    int32_t folder;
    int32_t inbox; // 1 in an inbox folder
    int32_t location;
    int32_t memory; // NK_MEM_*
    int32_t coding; // NK_CODING_*
    int32_t udhType;
    int32_t msgClass; // -1 none
    int32_t replyPath;
    int32_t messageRef;
    int32_t deliveryStatus;
    int32_t length; // text units
    NkDateTime dateTime;
    NkDateTime smscTime;
    NkSmsc smsc;
    uint16_t number[NK_SMS_NUMBER];
    int32_t udhLength;
    uint8_t udh[NK_SMS_UDH];
    uint16_t text[NK_SMS_TEXT]; // UCS-2, zero-terminated
    int32_t reserved[16];
} NkSmsMsg;

typedef struct NkMultiSms {
    int32_t count;
    NkSmsMsg sms[NK_MULTI_SMS];
} NkMultiSms;

// The seven message counters of getSmsStatus.
typedef struct NkSmsStatus {
    int32_t simUnread, simUsed, simSize, templates, phoneUnread, phoneUsed, phoneSize;
} NkSmsStatus;

typedef struct NkMemSub {
    int32_t type;   // NK_PBK_*
    int32_t number; // the group number of NK_PBK_GROUP
    uint16_t text[NK_MEM_TEXT];
} NkMemSub;

// One phonebook entry.
typedef struct NkMemEntry {
    int32_t memoryType; // NK_MEM_*
    int32_t location;
    int32_t count; // sub-entries in use
    int32_t reserved[2];
    NkMemSub entries[NK_MEM_SUBENTRIES];
} NkMemEntry;

typedef struct NkMemStatus {
    int32_t memoryType;
    int32_t used;
    int32_t free;
} NkMemStatus;

// A logo, caller group or picture; points one bit each, row by row.
typedef struct NkBitmap {
    int32_t type; // NK_BMP_*
    int32_t location;
    int32_t width;
    int32_t height;
    int32_t defaultBitmap;
    int32_t defaultName;
    int32_t enabled;
    int32_t ringtone;
    int32_t defaultRingtone;
    char netCode[8]; // "244 05"
    uint16_t text[NK_BITMAP_TEXT];
    int32_t reserved[20];
    uint8_t points[NK_BITMAP_POINTS];
} NkBitmap;

typedef struct NkMultiBitmap {
    int32_t count;
    NkBitmap bitmap[NK_MULTI_BITMAP];
} NkMultiBitmap;

// One command of a note tone: type 1 is a note.
typedef struct NkRingCommand {
    int32_t type;
    int32_t value;
    int32_t duration; // 1/64 notes: 64 whole ... 2 1/32
    int32_t durationSpec;
    int32_t note; // 0 pause, 1 C ... 12 H
    int32_t style;
    int32_t scale;
    int32_t tempo; // beats per minute
} NkRingCommand;

typedef struct NkRingtone {
    int32_t format; // NK_RING_*
    int32_t location;
    uint16_t name[NK_RING_NAME];
    int32_t allNotesScale;
    int32_t count;
    NkRingCommand commands[NK_RING_NOTES];
    int32_t length; // bytes of data (binary and MIDI tones)
    uint8_t data[NK_RING_DATA];
} NkRingtone;

// One file or folder of the phone's file system. Kept at 4-byte packing: the
// record's size is fixed across builds.
#pragma pack(push, 4)
typedef struct NkFileRec {
    int32_t used; // bytes
    uint16_t name[NK_FILE_NAME];
    int32_t folder;
    int32_t level;
    int32_t type; // NK_FILE_*
    int32_t id;
    int32_t parentId;
    char idText[NK_FILE_ID]; // the id in decimal
    NkDateTime modified;
    int32_t modifiedEmpty;
    uint8_t protect, readOnly, hidden, system;
    int32_t reserved[89];
    uint8_t *data; // owned: NkFile_allocBuf, NkFile_delete; 8-aligned in an allocated record
    int32_t reserved2;
} NkFileRec;
#pragma pack(pop)

typedef struct NkFsStatus {
    int32_t free;
    int32_t used;
} NkFsStatus;

typedef struct NkBatteryCharge {
    int32_t percent;
    int32_t state;
} NkBatteryCharge;

typedef struct NkSignalQuality {
    int32_t strength; // dBm, -1 unknown
    int32_t percent;
    int32_t errorRate;
} NkSignalQuality;

typedef struct NkNetworkInfo {
    char netCode[8]; // "MCC MNC"
    char cid[12];
    char lac[12];
    int32_t state;
} NkNetworkInfo;

// What the phone is: its model texts and a zero-terminated feature list.
typedef struct NkModelInfo {
    char model[32];
    char number[32]; // product code
    int32_t features[NK_MAX_FEATURES + 1];
} NkModelInfo;

// The link, first argument of every phone operation.
typedef struct NkLink {
    struct NkConnBlock *block;
    char productCode[32];
    char imei[36];
    char firmware[64];
    NkModelInfo modelInfo;
    void *core; // NokiaCore's own state
} NkLink;

typedef int (*NkUnsupportedFn)(NkLink *link); // answers NK_ERR_NOTSUPPORTED

// The phone operations, at their slot numbers; every other slot answers
// NK_ERR_NOTSUPPORTED.
typedef struct NkPhoneOps {
    NkUnsupportedFn rsv0[8];
    int (*getFirmware)(NkLink *link); // 8: into link->firmware
    int (*getImei)(NkLink *link);     // 9: into link->imei
    NkUnsupportedFn rsv10[3];
    int (*getHardware)(NkLink *link, char *text); // 13: 32 bytes
    NkUnsupportedFn rsv14[2];
    int (*getDateTime)(NkLink *link, NkDateTime *dt); // 16
    int (*setDateTime)(NkLink *link, NkDateTime *dt); // 17
    NkUnsupportedFn rsv18[11];
    int (*getBatteryCharge)(NkLink *link, NkBatteryCharge *bat); // 29
    int (*getSignalQuality)(NkLink *link, NkSignalQuality *sig); // 30
    int (*getNetworkInfo)(NkLink *link, NkNetworkInfo *net);     // 31
    NkUnsupportedFn rsv32[3];
    int (*getMemoryStatus)(NkLink *link, NkMemStatus *st);            // 35
    int (*getMemory)(NkLink *link, NkMemEntry *entry);                // 36
    int (*getNextMemory)(NkLink *link, NkMemEntry *entry, int start); // 37
    int (*setMemory)(NkLink *link, NkMemEntry *entry);                // 38
    NkUnsupportedFn rsv39;
    int (*deleteMemory)(NkLink *link, NkMemEntry *entry); // 40
    NkUnsupportedFn rsv41[3];
    int (*getSmsc)(NkLink *link, NkSmsc *smsc); // 44
    NkUnsupportedFn rsv45;
    int (*getSmsStatus)(NkLink *link, NkSmsStatus *st); // 46
    NkUnsupportedFn rsv47;
    int (*getNextSms)(NkLink *link, NkMultiSms *sms, int start); // 48
    NkUnsupportedFn rsv49;
    int (*addSms)(NkLink *link, NkSmsMsg *sms);    // 50: location and folder out
    int (*deleteSms)(NkLink *link, NkSmsMsg *sms); // 51
    int (*sendSms)(NkLink *link, NkSmsMsg *sms);   // 52
    NkUnsupportedFn rsv53;
    int (*setIncomingSms)(NkLink *link, int enable); // 54
    NkUnsupportedFn rsv55[19];
    int (*getRingtone)(NkLink *link, NkRingtone *tone, int phoneTone);  // 74
    int (*setRingtone)(NkLink *link, NkRingtone *tone, int *maxLength); // 75
    NkUnsupportedFn rsv76[2];
    int (*playTone)(NkLink *link, int herz, int volume, int start); // 78
    NkUnsupportedFn rsv79[7];
    int (*getBitmap)(NkLink *link, NkBitmap *bmp); // 86
    int (*setBitmap)(NkLink *link, NkBitmap *bmp); // 87
    NkUnsupportedFn rsv88[22];
    int (*getNextFileFolder)(NkLink *link, NkFileRec *file, int start);                // 110
    // 111: NK_OK with more to come, NK_ERR_EMPTY after the last part; after
    // each the record holds the bytes come so far (data, used), *size the
    // file's size when the phone tells it. A record without data starts the file anew.
    int (*getFilePart)(NkLink *link, NkFileRec *file, int32_t *handle, int32_t *size);
    // 112: NK_ERR_EMPTY when the whole file is in (its id in id and idText).
    // Refused with part of it kept on the phone, the file gets that part's id
    // and size (used) for the caller to delete; else id stays as given.
    int (*addFilePart)(NkLink *link, NkFileRec *file, int32_t *pos, int32_t *handle);
    int (*getFileSystemStatus)(NkLink *link, NkFsStatus *st);                          // 113
    int (*deleteFile)(NkLink *link, const char *idText);                               // 114
    int (*addFolder)(NkLink *link, NkFileRec *folder);                                 // 115: id out
} NkPhoneOps;

// An interface record: the word back to the block, the seventeen slots the
// plug-in fills, one reserved word. MsRecItf, MsInfo and MsFld lie over it.
typedef struct NkItfRec {
    struct NkConnBlock *self;
    QelVFunc slots[17];
    void *reserved;
} NkItfRec;

typedef struct NkConnBlock NkConnBlock;
typedef void (*NkIncomingSmsFn)(NkConnBlock *block, NkSmsMsg *sms);
typedef void (*NkSendStatusFn)(NkConnBlock *block, int failed, int reference);

enum { NK_SCRATCH = 16384 };

// The connection record MsMng_connect hands out and MsPlug_init receives.
struct NkConnBlock {
    NkConnBlock *self;
    NkItfRec sms, pb, card, grp, info, logo, tone, fld;
    int32_t lastResult;
    NkLink link;
    const NkPhoneOps *ops;
    const NkPhoneOps *ops2; // its playTone stops a tone
    NkIncomingSmsFn incomingSms;
    NkSendStatusFn sendStatus;
    union {
        uint8_t bytes[NK_SCRATCH];
        void *align;
    } scratch;         // the plug-in's
    char family[16];   // set by the plug-in
    char linkType[16]; // "irda", "bluetooth" or "cable"
    ItfMng *itfMng;
    void *core; // NokiaCore's own
};

// Closes the phone link so another user (OBEX over infrared) may take the
// port; NokiaCore_conn reopens it. Both answer 0 or a negative code.
QEL_EXPORT int NokiaCore_disc(NkConnBlock *block);
QEL_EXPORT int NokiaCore_conn(NkConnBlock *block);

// File records: size >= 0 gives a data buffer of that many bytes, -1 none.
QEL_EXPORT NkFileRec *NkFile_new(int size);
// Replaces the record's buffer by a zeroed one of size bytes; NK_OK or NK_ERR_MOREMEMORY.
QEL_EXPORT int NkFile_allocBuf(NkFileRec *file, int size);
QEL_EXPORT void NkFile_delete(NkFileRec *file);

// Picture files: load reads WBMP and BMP, save writes WBMP. NK results.
QEL_EXPORT int NkPic_load(const char *path, NkMultiBitmap *bitmaps);
QEL_EXPORT int NkPic_save(const char *path, NkMultiBitmap *bitmaps);
// Tone files: note tones as RTTTL, MIDI tones as MIDI. NK results.
QEL_EXPORT int NkTone_load(const char *path, NkRingtone *tone);
QEL_EXPORT int NkTone_save(const char *path, NkRingtone *tone);
// Converts src into dst of the given format (NK_RING_NOTETONE ...).
QEL_EXPORT int NkTone_cvt(NkRingtone *dst, const NkRingtone *src, int format);
// Plays one note command (first: the first note of a tune).
QEL_EXPORT int NkTone_play(NkLink *link, const NkRingCommand *note, int first);
// Reads what the phone sent once, running the callbacks it calls for.
QEL_EXPORT int NkUtil_wait(NkLink *link, int unused);

// Fills every slot of ops that holds no operation with the one that answers
// NK_ERR_NOTSUPPORTED (both builds of the core; not exported).
void NkBlock_fillUnsupported(NkPhoneOps *ops);

// The named slots, for a core that implements each as a function of the same
// name: NK_PHONE_SLOTS(X) runs X(name) once per slot.
#define NK_PHONE_SLOTS(X)                                                                                              \
    X(getFirmware)                                                                                                     \
    X(getImei)                                                                                                         \
    X(getHardware) X(getDateTime) X(setDateTime) X(getBatteryCharge) X(getSignalQuality) X(getNetworkInfo)             \
        X(getMemoryStatus) X(getMemory) X(getNextMemory) X(setMemory) X(deleteMemory) X(getSmsc) X(getSmsStatus)       \
            X(getNextSms) X(addSms) X(deleteSms) X(sendSms) X(setIncomingSms) X(getRingtone) X(setRingtone)            \
                X(playTone) X(getBitmap) X(setBitmap) X(getNextFileFolder) X(getFilePart) X(addFilePart)               \
                    X(getFileSystemStatus) X(deleteFile) X(addFolder)
#define NK_PHONE_SLOT_SET(name) ops.name = name;
// A table of those functions, the second table's play slot being stop, the
// rest refusing.
#define NK_PHONE_OPS_MAKE(second, stop)                                                                                \
    [] {                                                                                                               \
        NkPhoneOps ops = {};                                                                                           \
        NK_PHONE_SLOTS(NK_PHONE_SLOT_SET)                                                                              \
        if (second) ops.playTone = stop;                                                                               \
        NkBlock_fillUnsupported(&ops);                                                                                 \
        return ops;                                                                                                    \
    }()

QEL_END_DECLS

// Calling the phone operations through a block.
static inline int NkPhone_getFirmware(NkConnBlock *b) { return b->ops->getFirmware(&b->link); }
static inline int NkPhone_getImei(NkConnBlock *b) { return b->ops->getImei(&b->link); }
static inline int NkPhone_getHardware(NkConnBlock *b, char *t) { return b->ops->getHardware(&b->link, t); }
static inline int NkPhone_getDateTime(NkConnBlock *b, NkDateTime *d) { return b->ops->getDateTime(&b->link, d); }
static inline int NkPhone_setDateTime(NkConnBlock *b, NkDateTime *d) { return b->ops->setDateTime(&b->link, d); }
static inline int NkPhone_getBatteryCharge(NkConnBlock *b, NkBatteryCharge *c) {
    return b->ops->getBatteryCharge(&b->link, c);
}
static inline int NkPhone_getSignalQuality(NkConnBlock *b, NkSignalQuality *q) {
    return b->ops->getSignalQuality(&b->link, q);
}
static inline int NkPhone_getNetworkInfo(NkConnBlock *b, NkNetworkInfo *n) {
    return b->ops->getNetworkInfo(&b->link, n);
}
static inline int NkPhone_getMemoryStatus(NkConnBlock *b, NkMemStatus *s) {
    return b->ops->getMemoryStatus(&b->link, s);
}
static inline int NkPhone_getMemory(NkConnBlock *b, NkMemEntry *e) { return b->ops->getMemory(&b->link, e); }
static inline int NkPhone_getNextMemory(NkConnBlock *b, NkMemEntry *e, int start) {
    return b->ops->getNextMemory(&b->link, e, start);
}
static inline int NkPhone_setMemory(NkConnBlock *b, NkMemEntry *e) { return b->ops->setMemory(&b->link, e); }
static inline int NkPhone_deleteMemory(NkConnBlock *b, NkMemEntry *e) { return b->ops->deleteMemory(&b->link, e); }
static inline int NkPhone_getSmsc(NkConnBlock *b, NkSmsc *s) { return b->ops->getSmsc(&b->link, s); }
static inline int NkPhone_getSmsStatus(NkConnBlock *b, NkSmsStatus *s) { return b->ops->getSmsStatus(&b->link, s); }
static inline int NkPhone_getNextSms(NkConnBlock *b, NkMultiSms *m, int start) {
    return b->ops->getNextSms(&b->link, m, start);
}
static inline int NkPhone_addSms(NkConnBlock *b, NkSmsMsg *m) { return b->ops->addSms(&b->link, m); }
static inline int NkPhone_deleteSms(NkConnBlock *b, NkSmsMsg *m) { return b->ops->deleteSms(&b->link, m); }
static inline int NkPhone_sendSms(NkConnBlock *b, NkSmsMsg *m) { return b->ops->sendSms(&b->link, m); }
static inline int NkPhone_setIncomingSms(NkConnBlock *b, int on) { return b->ops->setIncomingSms(&b->link, on); }
static inline int NkPhone_getRingtone(NkConnBlock *b, NkRingtone *t, int phoneTone) {
    return b->ops->getRingtone(&b->link, t, phoneTone);
}
static inline int NkPhone_setRingtone(NkConnBlock *b, NkRingtone *t, int *maxLength) {
    return b->ops->setRingtone(&b->link, t, maxLength);
}
static inline int NkPhone_playTone(NkConnBlock *b, int herz, int volume, int start) {
    return b->ops->playTone(&b->link, herz, volume, start);
}
static inline int NkPhone_getBitmap(NkConnBlock *b, NkBitmap *m) { return b->ops->getBitmap(&b->link, m); }
static inline int NkPhone_setBitmap(NkConnBlock *b, NkBitmap *m) { return b->ops->setBitmap(&b->link, m); }
static inline int NkPhone_getNextFileFolder(NkConnBlock *b, NkFileRec *f, int start) {
    return b->ops->getNextFileFolder(&b->link, f, start);
}
static inline int NkPhone_getFilePart(NkConnBlock *b, NkFileRec *f, int32_t *handle, int32_t *size) {
    return b->ops->getFilePart(&b->link, f, handle, size);
}
static inline int NkPhone_addFilePart(NkConnBlock *b, NkFileRec *f, int32_t *pos, int32_t *handle) {
    return b->ops->addFilePart(&b->link, f, pos, handle);
}
static inline int NkPhone_getFileSystemStatus(NkConnBlock *b, NkFsStatus *s) {
    return b->ops->getFileSystemStatus(&b->link, s);
}
static inline int NkPhone_deleteFile(NkConnBlock *b, const char *id) { return b->ops->deleteFile(&b->link, id); }
static inline int NkPhone_addFolder(NkConnBlock *b, NkFileRec *f) { return b->ops->addFolder(&b->link, f); }

#ifdef __cplusplus
static_assert(sizeof(NkDateTime) == 28, "NkDateTime: seven ints, zone to year");
static_assert(sizeof(NkSmsMsg) == 1052, "NkSmsMsg record");
static_assert(sizeof(NkMultiSms) == 4 + 10 * 1052, "NkMultiSms: up to ten parts");
static_assert(sizeof(NkMemSub) == 412, "NkMemSub: type, number, 200 UCS-2");
static_assert(sizeof(NkMemEntry) == 11556, "NkMemEntry record");
static_assert(offsetof(NkMemEntry, entries) == 20, "NkMemEntry head");
static_assert(sizeof(NkBitmap) == 1248, "NkBitmap record");
static_assert(offsetof(NkBitmap, points) == 1248 - 864, "NkBitmap points close the record");
static_assert(sizeof(NkMultiBitmap) == 4 + 6 * 1248, "NkMultiBitmap: up to six");
static_assert(sizeof(NkRingCommand) == 32, "NkRingCommand");
static_assert(sizeof(NkRingtone) == 38228, "NkRingtone record");
static_assert(sizeof(NkFileRec) == 764, "NkFileRec record");
static_assert(offsetof(NkFileRec, name) == 4 && offsetof(NkFileRec, idText) == 328, "NkFileRec head");
static_assert(offsetof(NkFileRec, data) == 752, "NkFileRec data pointer");
static_assert(sizeof(NkItfRec) == 19 * sizeof(void *), "NkItfRec: self, 17 slots, reserved");
static_assert(offsetof(NkConnBlock, self) == 0, "the block's first word points to the block");
static_assert(offsetof(NkConnBlock, sms) == sizeof(void *), "the eight records follow the first word");
static_assert(offsetof(NkConnBlock, fld) == sizeof(void *) + 7 * sizeof(NkItfRec), "file-folder record last");
#define NK_SLOT(name, n) static_assert(offsetof(NkPhoneOps, name) == (n) * sizeof(void *), "NkPhoneOps slot " #name)
NK_SLOT(getFirmware, 8);
NK_SLOT(getImei, 9);
NK_SLOT(getHardware, 13);
NK_SLOT(getDateTime, 16);
NK_SLOT(setDateTime, 17);
NK_SLOT(getBatteryCharge, 29);
NK_SLOT(getSignalQuality, 30);
NK_SLOT(getNetworkInfo, 31);
NK_SLOT(getMemoryStatus, 35);
NK_SLOT(getMemory, 36);
NK_SLOT(getNextMemory, 37);
NK_SLOT(setMemory, 38);
NK_SLOT(deleteMemory, 40);
NK_SLOT(getSmsc, 44);
NK_SLOT(getSmsStatus, 46);
NK_SLOT(getNextSms, 48);
NK_SLOT(addSms, 50);
NK_SLOT(deleteSms, 51);
NK_SLOT(sendSms, 52);
NK_SLOT(setIncomingSms, 54);
NK_SLOT(getRingtone, 74);
NK_SLOT(setRingtone, 75);
NK_SLOT(playTone, 78);
NK_SLOT(getBitmap, 86);
NK_SLOT(setBitmap, 87);
NK_SLOT(getNextFileFolder, 110);
NK_SLOT(getFilePart, 111);
NK_SLOT(addFilePart, 112);
NK_SLOT(getFileSystemStatus, 113);
NK_SLOT(deleteFile, 114);
NK_SLOT(addFolder, 115);
#undef NK_SLOT
static_assert(sizeof(NkPhoneOps) == 116 * sizeof(void *), "NkPhoneOps ends at slot 115");
#endif
