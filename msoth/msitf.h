// The numbered handset interfaces' shapes: the record store MsRecItf, the
// phone information MsInfo and the records that travel through them. Stands on the object model.
#pragma once
#include <stdint.h>
#include "base/qelobj.h"

QEL_BEGIN_DECLS

// Operation bits of MsRecItf_getOpSupp.
enum {
    MSOP_WRITE = 0x01,
    MSOP_INSERT = 0x02,
    MSOP_READ = 0x04,
    MSOP_LIST = 0x08,
    MSOP_DELETE = 0x10,
    MSOP_DELALL = 0x20,
    MSOP_MEDIA = 0x80
};

// Control operations of the message store.
enum { MSCTRL_SMSC = 201, MSCTRL_SENDSTORED = 202, MSCTRL_ASYNCRX = 203 };

// Storage codes; others are those of MsStor_nameToType.
enum { MS_STOR_SM = 1, MS_STOR_ME = 2 };

// A phone's clock; zone is the offset from GMT in quarter hours.
typedef struct MsClock {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t zone;
} MsClock;

// One received or stored message, handed over as its 308 bytes.
typedef struct MsSmsRec {
    int32_t kind;    // 1 received (deliver or status report), 2 outgoing (submit)
    int32_t content; // 0 8-bit data, 1 text, 2 status report
    int32_t stat;    // 0 REC UNREAD, 1 REC READ, 2 STO UNSENT, 3 STO SENT
    char number[44];
    char text[212];   // UTF-8
    MsClock time;     // service-centre time stamp
    int32_t validity; // relative validity-period octet
    int32_t status;   // TP-ST of a status report
    int32_t ref;      // the reference a status report refers to
} MsSmsRec;

// A message to write or send, 308 bytes.
typedef struct MsSmsSubmit {
    char number[44];  // the first 40 characters are used
    char text[212];   // UTF-8; the first 210 bytes are used
    int32_t validity; // minutes; 0 means three days
    uint16_t reportRequest;
    char smsc[46]; // empty: the phone's own setting; at most 38 characters
} MsSmsSubmit;

// Asynchronous reception switched on with MSCTRL_ASYNCRX (the store copies it).
typedef struct MsSmsAsync {
    void *user;
    void (*onIndex)(void *user, int stor, int index);
    void (*onMessage)(void *user, int index, const MsSmsRec *rec);
} MsSmsAsync;

// One field a phonebook or PIM can hold.
typedef struct VcfFieldInfo {
    int32_t type;   // 3 N, 4 BDAY, 5 TEL, 6 EMAIL, 7 URL, 8 ADR, 10 ORG, 11 TITLE, 12 NOTE
    int32_t params; // 0x1 HOME, 0x2 WORK, 0x40 none, 0x80 PREF, 0x100 CELL, 0x200 PAGER, 0x400 FAX, 0x800 VOICE
    int32_t max[9]; // whole value, then the components in vCard order; 0 no limit
} VcfFieldInfo;

typedef struct VcfFieldList {
    VcfFieldInfo *rows;
    int32_t count;
} VcfFieldList;

// What phonebook stores fill for getExtInfo.
typedef struct MsExtInfo {
    VcfFieldList fields;
    int32_t flag; // 1 for the Nokia phonebooks; nothing acts on it
    int32_t reserved[3];
} MsExtInfo;

// The record store of interfaces 11, 12, 13, 14, 21 and 22. sel is null for
// phonebooks, groups and messages; an MsToneItem or MsLogoItem for media.
typedef struct MsRecItf MsRecItf;
struct MsRecItf {
    void *impl;
    int (*getWorkStor)(MsRecItf *itf, int *stor);
    int (*setWorkStor)(MsRecItf *itf, int stor);
    int (*getOpSupp)(MsRecItf *itf, int *bits);
    int (*getExtInfo)(MsRecItf *itf, void *out);
    int (*getRowInfo)(MsRecItf *itf, void *sel, int *capacity, int *used, int *first, int *last);
    int (*listBeg)(MsRecItf *itf, void *sel, int *index, int first);
    int (*listRead)(MsRecItf *itf, void *buf, int len);
    int (*readBeg)(MsRecItf *itf, void *sel, int index);
    int (*read)(MsRecItf *itf, void *buf, int len);
    int (*writeBeg)(MsRecItf *itf, void *sel, int index, int insert);
    int (*write)(MsRecItf *itf, const void *buf, int len);
    int (*writeEnd)(MsRecItf *itf, int *index);
    int (*del)(MsRecItf *itf, void *sel, int index);
    int (*delAll)(MsRecItf *itf);
    int (*send)(MsRecItf *itf, int unused, const MsSmsSubmit *rec);
    int (*getCtrl)(MsRecItf *itf, int op, void *buf, int len);
    int (*setCtrl)(MsRecItf *itf, int op, void *arg);
};

// Phone information, interface 15. Texts go zero-terminated into the caller's
// buffer; the result is the text length or a negative code.
typedef struct MsInfo MsInfo;
struct MsInfo {
    void *impl;
    int (*getMan)(MsInfo *itf, char *buf, int len);
    int (*getModel)(MsInfo *itf, char *model, int len, char *modelId, int len2);
    int (*getVer)(MsInfo *itf, char *buf, int len);
    int (*getSwVer)(MsInfo *itf, char *buf, int len);
    int (*getImei)(MsInfo *itf, char *buf, int len);
    int (*getImsi)(MsInfo *itf, char *buf, int len);
    int (*getOwnNo)(MsInfo *itf, char *buf, int len);
    int (*getNetCode)(MsInfo *itf, char *buf, int len);
    int (*getNetType)(MsInfo *itf, char *buf, int len);
    int (*getBattery)(MsInfo *itf, int *level);
    int (*getSignal)(MsInfo *itf, int *percent);
    int (*getClock)(MsInfo *itf, MsClock *out);
    int (*setClock)(MsInfo *itf, const MsClock *in);
};

QEL_END_DECLS

// Calling the interfaces through their blocks.
static inline int MsRecItf_getWorkStor(MsRecItf *i, int *stor) { return i->getWorkStor(i, stor); }
static inline int MsRecItf_setWorkStor(MsRecItf *i, int stor) { return i->setWorkStor(i, stor); }
static inline int MsRecItf_getOpSupp(MsRecItf *i, int *bits) { return i->getOpSupp(i, bits); }
static inline int MsRecItf_getExtInfo(MsRecItf *i, void *out) { return i->getExtInfo(i, out); }
static inline int MsRecItf_getRowInfo(MsRecItf *i, void *sel, int *cap, int *used, int *first, int *last) {
    return i->getRowInfo(i, sel, cap, used, first, last);
}
static inline int MsRecItf_listBeg(MsRecItf *i, void *sel, int *index, int first) {
    return i->listBeg(i, sel, index, first);
}
static inline int MsRecItf_listRead(MsRecItf *i, void *buf, int len) { return i->listRead(i, buf, len); }
static inline int MsRecItf_readBeg(MsRecItf *i, void *sel, int index) { return i->readBeg(i, sel, index); }
static inline int MsRecItf_read(MsRecItf *i, void *buf, int len) { return i->read(i, buf, len); }
static inline int MsRecItf_writeBeg(MsRecItf *i, void *sel, int index, int insert) {
    return i->writeBeg(i, sel, index, insert);
}
static inline int MsRecItf_write(MsRecItf *i, const void *buf, int len) { return i->write(i, buf, len); }
static inline int MsRecItf_writeEnd(MsRecItf *i, int *index) { return i->writeEnd(i, index); }
static inline int MsRecItf_del(MsRecItf *i, void *sel, int index) { return i->del(i, sel, index); }
static inline int MsRecItf_delAll(MsRecItf *i) { return i->delAll(i); }
static inline int MsRecItf_send(MsRecItf *i, int unused, const MsSmsSubmit *rec) { return i->send(i, unused, rec); }
static inline int MsRecItf_getCtrl(MsRecItf *i, int op, void *buf, int len) { return i->getCtrl(i, op, buf, len); }
static inline int MsRecItf_setCtrl(MsRecItf *i, int op, void *arg) { return i->setCtrl(i, op, arg); }

static inline int MsInfo_getMan(MsInfo *i, char *buf, int len) { return i->getMan(i, buf, len); }
static inline int MsInfo_getModel(MsInfo *i, char *model, int len, char *modelId, int len2) {
    return i->getModel(i, model, len, modelId, len2);
}
static inline int MsInfo_getVer(MsInfo *i, char *buf, int len) { return i->getVer(i, buf, len); }
static inline int MsInfo_getSwVer(MsInfo *i, char *buf, int len) { return i->getSwVer(i, buf, len); }
static inline int MsInfo_getImei(MsInfo *i, char *buf, int len) { return i->getImei(i, buf, len); }
static inline int MsInfo_getImsi(MsInfo *i, char *buf, int len) { return i->getImsi(i, buf, len); }
static inline int MsInfo_getOwnNo(MsInfo *i, char *buf, int len) { return i->getOwnNo(i, buf, len); }
static inline int MsInfo_getNetCode(MsInfo *i, char *buf, int len) { return i->getNetCode(i, buf, len); }
static inline int MsInfo_getNetType(MsInfo *i, char *buf, int len) { return i->getNetType(i, buf, len); }
static inline int MsInfo_getBattery(MsInfo *i, int *level) { return i->getBattery(i, level); }
static inline int MsInfo_getSignal(MsInfo *i, int *percent) { return i->getSignal(i, percent); }
static inline int MsInfo_getClock(MsInfo *i, MsClock *out) { return i->getClock(i, out); }
static inline int MsInfo_setClock(MsInfo *i, const MsClock *in) { return i->setClock(i, in); }

#ifdef __cplusplus
static_assert(sizeof(MsClock) == 28, "MsClock is seven 32-bit words");
static_assert(sizeof(MsSmsRec) == 308, "MsSmsRec layout");
static_assert(offsetof(MsSmsRec, number) == 12 && offsetof(MsSmsRec, text) == 56, "MsSmsRec texts");
static_assert(offsetof(MsSmsRec, time) == 268 && offsetof(MsSmsRec, validity) == 296, "MsSmsRec time");
static_assert(offsetof(MsSmsRec, status) == 300 && offsetof(MsSmsRec, ref) == 304, "MsSmsRec report");
static_assert(sizeof(MsSmsSubmit) == 308, "MsSmsSubmit layout");
static_assert(offsetof(MsSmsSubmit, text) == 44 && offsetof(MsSmsSubmit, validity) == 256, "MsSmsSubmit text");
static_assert(offsetof(MsSmsSubmit, reportRequest) == 260 && offsetof(MsSmsSubmit, smsc) == 262, "MsSmsSubmit smsc");
static_assert(sizeof(VcfFieldInfo) == 44, "VcfFieldInfo is eleven 32-bit words");
static_assert(offsetof(VcfFieldList, count) == sizeof(void *), "VcfFieldList count follows the rows");
static_assert(offsetof(MsExtInfo, flag) == sizeof(VcfFieldList), "MsExtInfo words follow the list");
static_assert(sizeof(MsSmsAsync) == 3 * sizeof(void *), "MsSmsAsync layout");
static_assert(sizeof(MsRecItf) == 18 * sizeof(void *), "MsRecItf: implementer word and seventeen slots");
static_assert(offsetof(MsRecItf, setCtrl) == 17 * sizeof(void *), "MsRecItf setCtrl slot");
static_assert(sizeof(MsInfo) == 14 * sizeof(void *), "MsInfo: implementer word and thirteen slots");
static_assert(offsetof(MsInfo, setClock) == 13 * sizeof(void *), "MsInfo setClock slot");
#endif
